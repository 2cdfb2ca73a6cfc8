/*
 * Passes events from publishers to waiting streams through one numbered, bounded queue. publish
 * numbers and stores an event under the mutex and then wakes the waiters, wait hands out what lies
 * after the caller's last number, and close ends the waiting for good.
 */
#include "web/event_hub.h"

namespace kavex_web {

void Event_Hub::publish(std::string type, std::string data) {
    {
        std::lock_guard<std::mutex> lock(m_);
        events_.push_back(Event{next_++, std::move(type), std::move(data)});
        while (events_.size() > keep_) events_.pop_front();
    }
    cv_.notify_all();
}

std::vector<Event> Event_Hub::wait(uint64_t after, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_);
    // next_ - 1 is the newest number given out, so a caller that is already behind returns at
    // once.
    cv_.wait_for(lock, timeout, [&] { return closed_ || next_ - 1 > after; });
    std::vector<Event> out;
    if (closed_) return out;
    for (const Event& e : events_)
        if (e.seq > after) out.push_back(e);
    return out;
}

uint64_t Event_Hub::last() const {
    std::lock_guard<std::mutex> lock(m_);
    return next_ - 1;
}

void Event_Hub::close() {
    {
        std::lock_guard<std::mutex> lock(m_);
        closed_ = true;
    }
    cv_.notify_all();
}

bool Event_Hub::closed() const {
    std::lock_guard<std::mutex> lock(m_);
    return closed_;
}

}  // namespace kavex_web
