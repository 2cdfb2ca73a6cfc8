/*
 * Supplies time through one replaceable source. Steady_Time reads a monotonic clock and really
 * sleeps; Virtual_Time only moves a counter, so its sleeps return at once.
 */
#include <kavex/time_source.h>

#include <chrono>
#include <thread>

namespace DOZ {

uint64_t Steady_Time::now_ms() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void Steady_Time::sleep_ms(uint32_t ms) {
    if (ms == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void Virtual_Time::sleep_ms(uint32_t ms) {
    ++waits_;
    waited_ += ms;
    advance(ms);
}

// Moves time without counting a wait, unlike sleep_ms().
void Virtual_Time::advance(uint64_t ms) {
    now_ += ms;
    if (observer_) observer_(now_);
}

namespace {
std::shared_ptr<Time_Source>& installed() {
    static std::shared_ptr<Time_Source> source = std::make_shared<Steady_Time>();
    return source;
}
}  // namespace

// The reference does not keep the source alive across an install; installed_time_source() shares
// ownership.
Time_Source& time_source() { return *installed(); }

std::shared_ptr<Time_Source> installed_time_source() { return installed(); }

void install_time_source(std::shared_ptr<Time_Source> source) {
    installed() = source ? std::move(source) : std::make_shared<Steady_Time>();
}

}  // namespace DOZ
