#pragma once
// The one time source behind every wait of the library (my_delay, the boot's
// 1000 ms sleeps, the download polls). Real modules use the steady clock; the
// simulated bus installs virtual time, where a wait advances the clock at once.
#include <kavex/export.h>
#include <cstdint>
#include <functional>
#include <memory>

namespace DOZ {

class KAVEX_API Time_Source {
public:
    virtual ~Time_Source() = default;
    // Milliseconds since an arbitrary, fixed start; never goes back.
    virtual uint64_t now_ms() = 0;
    // Returns once at least `ms` milliseconds have passed; 0 returns at once.
    virtual void sleep_ms(uint32_t ms) = 0;
};

// Sleeps on std::chrono::steady_clock (it does not spin).
class KAVEX_API Steady_Time : public Time_Source {
public:
    uint64_t now_ms() override;
    void sleep_ms(uint32_t ms) override;
};

// Virtual time: sleep_ms advances the clock by ms at once and counts the wait.
// An observer (the simulator) may be told of every advance.
class KAVEX_API Virtual_Time : public Time_Source {
public:
    uint64_t now_ms() override { return now_; }
    void sleep_ms(uint32_t ms) override;
    // Moves the clock forward without counting a wait.
    void advance(uint64_t ms);
    uint64_t wait_count() const { return waits_; }
    uint64_t waited_ms() const { return waited_; }
    void reset_counts() { waits_ = 0; waited_ = 0; }
    // Called after each change of the clock with the new time.
    void set_observer(std::function<void(uint64_t)> observer) { observer_ = std::move(observer); }

private:
    uint64_t now_ = 0;
    uint64_t waits_ = 0;
    uint64_t waited_ = 0;
    std::function<void(uint64_t)> observer_;
};

// The installed time source (a Steady_Time until something else is installed).
KAVEX_API Time_Source& time_source();
// The same, shared: for a wrapper that watches the waits and puts it back after.
KAVEX_API std::shared_ptr<Time_Source> installed_time_source();
// Installs `source` for the whole process; null puts the steady clock back.
KAVEX_API void install_time_source(std::shared_ptr<Time_Source> source);

}  // namespace DOZ
