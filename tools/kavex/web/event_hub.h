#pragma once
// The events the page's live streams carry: each event is numbered, the
// last ones are kept, and a stream waits for the next number it has not sent.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace kavex_web {

struct Event {
    uint64_t seq = 0;
    std::string type;  // the SSE event name ("modules", "progress", "outcome")
    std::string data;  // one line of JSON
};

class Event_Hub {
public:
    explicit Event_Hub(std::size_t keep = 256) : keep_(keep) {}
    void publish(std::string type, std::string data);
    // The events numbered after `after`, waiting up to `timeout` for one;
    // empty on timeout or once closed. A stream that fell more than `keep`
    // events behind gets the oldest ones kept.
    std::vector<Event> wait(uint64_t after, std::chrono::milliseconds timeout);
    uint64_t last() const;
    // Wakes every waiting stream for good.
    void close();
    bool closed() const;

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<Event> events_;
    uint64_t next_ = 1;
    std::size_t keep_;
    bool closed_ = false;
};

}  // namespace kavex_web
