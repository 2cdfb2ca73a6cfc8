#pragma once
// The progress display of long operations (downloads, EEPROM writes), driven
// by the library's progress value (percent; 100 means idle).
//
// On a terminal it is one bar redrawn in place; otherwise (a log, a pipe) one
// plain line per step, so scripts can follow it.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <kavex/progress_observer.h>
#include <kavex/time_source.h>

namespace kavex_tool {

class Progress_Bar {
public:
    // Writes to `f` (stderr by default); `tty` chooses the bar form (by default
    // whether f is a terminal).
    explicit Progress_Bar(std::string label, std::FILE* f = stderr);
    Progress_Bar(std::string label, std::FILE* f, bool tty);
    ~Progress_Bar();
    Progress_Bar(const Progress_Bar&) = delete;
    Progress_Bar& operator=(const Progress_Bar&) = delete;

    // Shows the value (clamped to 0..100) when it differs from the last shown.
    void update(uint32_t percent);
    // Shows 100 and ends the line (once; the destructor calls it).
    void finish();

private:
    std::string label_;
    std::FILE* f_;
    bool tty_;
    bool done_ = false;
    int last_ = -1;
};

// A time source that calls `tick` at every wait the library makes, then waits
// on `inner`. The library waits between the steps of a download, so the tick
// sees every step's progress value without a second thread.
class Ticking_Time : public DOZ::Time_Source {
public:
    Ticking_Time(std::shared_ptr<DOZ::Time_Source> inner, std::function<void()> tick)
        : inner_(std::move(inner)), tick_(std::move(tick)) {}
    uint64_t now_ms() override { return inner_->now_ms(); }
    void sleep_ms(uint32_t ms) override {
        if (tick_) tick_();
        inner_->sleep_ms(ms);
    }

private:
    std::shared_ptr<DOZ::Time_Source> inner_;
    std::function<void()> tick_;
};

// While alive, every library wait shows value() on a bar; the time source in
// place before is put back at the end (`inner` is that source, kept alive).
class Progress_Watch {
public:
    Progress_Watch(std::string label, std::function<uint32_t()> value, std::shared_ptr<DOZ::Time_Source> inner);
    ~Progress_Watch();
    Progress_Watch(const Progress_Watch&) = delete;
    Progress_Watch& operator=(const Progress_Watch&) = delete;
    void finish() { bar_.finish(); }

private:
    Progress_Bar bar_;
    std::shared_ptr<DOZ::Time_Source> inner_;
};

// One display over a whole download, fed by the library's progress observer:
// a single bar that never moves back, with the phase, the RAM pass, the uPage,
// the bytes sent, the rate and (on a terminal) the time left.
//
// The bar's position: prelude and pages take the first 5 %, the data (by
// bytes) up to 95 %, the finale the rest; done is 100 %. Off a terminal it
// writes one plain line at each change of phase, so a pipe gets a short log.
class Download_Progress {
public:
    // `now_ms` reads the clock the rate is measured on (the library's time
    // source by default).
    Download_Progress(std::string label, std::FILE* f, bool tty, std::function<uint64_t()> now_ms = {});
    ~Download_Progress();
    Download_Progress(const Download_Progress&) = delete;
    Download_Progress& operator=(const Download_Progress&) = delete;

    // The observer call.
    void show(const DOZ::Progress_Report& r);
    // Ends the display (a terminal's line is closed); the destructor calls it.
    void finish();
    // The last position shown, in per mille.
    int position() const { return shown_; }

    // The line shown for a report (without "\r" or line end), for tests.
    std::string text(const DOZ::Progress_Report& r, int permille, uint64_t elapsed_ms) const;

private:
    std::string label_;
    std::FILE* f_;
    bool tty_;
    std::function<uint64_t()> now_ms_;
    uint64_t start_ms_ = 0;
    bool started_ = false;
    bool done_ = false;
    int shown_ = 0;
    std::size_t width_ = 0;  // length of the last bar line, to blank what is left of it
    std::optional<DOZ::Progress_Phase> last_phase_;
};

// "12.0 KiB", "3.5 MiB": a byte count as the display shows it.
std::string byte_text(uint64_t bytes);

}  // namespace kavex_tool
