/*
 * Draws progress on a stdio stream in two independent ways. Progress_Bar takes a bare percentage;
 * Progress_Watch feeds one by installing a time source that samples a value at every library wait.
 * Download_Progress takes whole reports instead: show() maps the report to per mille, lets text()
 * build the line, then redraws it or logs it. Both displays remember what they drew last, and both
 * end through a finish() that acts once and also runs from the destructor.
 */
#include "progress.h"

#include <unistd.h>

#include <algorithm>

namespace kavex_tool {

namespace {
constexpr int BAR_WIDTH = 30;
}

// The stream is tested before fileno(), which must not get a null pointer. Without a stream the
// display stays silent.
Progress_Bar::Progress_Bar(std::string label, std::FILE* f)
    : Progress_Bar(std::move(label), f, f && ::isatty(::fileno(f))) {}

Progress_Bar::Progress_Bar(std::string label, std::FILE* f, bool tty) : label_(std::move(label)), f_(f), tty_(tty) {}

Progress_Bar::~Progress_Bar() { finish(); }

void Progress_Bar::update(uint32_t percent) {
    if (done_ || !f_) return;
    // Clamped while still unsigned, so a huge value becomes 100 and cannot turn negative in the
    // cast.
    const int p = static_cast<int>(std::min<uint32_t>(percent, 100));
    if (p == last_) return;
    last_ = p;
    if (tty_) {
        // Rounds down: 45 % gives 45 * 30 / 100 = 13 marks and 17 dots, and 99 % still leaves one
        // dot.
        const int filled = p * BAR_WIDTH / 100;
        std::fprintf(f_, "\r%s [%s%s] %3d%%", label_.c_str(), std::string(static_cast<std::size_t>(filled), '#').c_str(),
                     std::string(static_cast<std::size_t>(BAR_WIDTH - filled), '.').c_str(), p);
    } else {
        std::fprintf(f_, "%s: %d%%\n", label_.c_str(), p);
    }
    // The bar form has no newline, so a line-buffered stream would hold it back without the flush.
    std::fflush(f_);
}

void Progress_Bar::finish() {
    if (done_) return;
    // Must come before done_ is set, since update() ignores calls after that. If 100 was already
    // shown, nothing is drawn twice.
    update(100);
    if (tty_ && f_) std::fputc('\n', f_);
    if (f_) std::fflush(f_);
    done_ = true;
}

Progress_Watch::Progress_Watch(std::string label, std::function<uint32_t()> value,
                               std::shared_ptr<DOZ::Time_Source> inner)
    : bar_(std::move(label)), inner_(inner) {
    // Until the operation starts the value still says idle (100): not shown.
    DOZ::install_time_source(std::make_shared<Ticking_Time>(inner, [this, value = std::move(value), started = false]() mutable {
        const uint32_t v = value();
        // Latches at the first value below 100: of 100, 100, 0, 40, 100 the first two are skipped
        // and the closing 100 is shown.
        started = started || v < 100;
        if (started) bar_.update(v);
    }));
}

// Runs before the members are destroyed, so the ticking source, whose callback uses bar_, is
// replaced while bar_ still exists.
Progress_Watch::~Progress_Watch() { DOZ::install_time_source(inner_); }

}  // namespace kavex_tool

namespace kavex_tool {

namespace {

int permille_of(const DOZ::Progress_Report& r) {
    using P = DOZ::Progress_Phase;
    switch (r.phase) {
    case P::prelude: return 0;
    case P::pages: return 25;
    case P::data:
    case P::waiting:
        if (r.bytes_total == 0) return 50;
        // The min keeps an overshoot at 950. With 512 of 2048 bytes sent: 50 + 900 * 512 / 2048 =
        // 275.
        return 50 + static_cast<int>(900 * std::min(r.bytes_done, r.bytes_total) / r.bytes_total);
    case P::finale: return 950;
    case P::done: return 1000;
    }
    return 0;
}

}  // namespace

std::string byte_text(uint64_t bytes) {
    char buf[32];
    if (bytes < 1024)
        std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(bytes));
    else if (bytes < 1024 * 1024)
        std::snprintf(buf, sizeof buf, "%.1f KiB", static_cast<double>(bytes) / 1024.0);
    else
        std::snprintf(buf, sizeof buf, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return buf;
}

Download_Progress::Download_Progress(std::string label, std::FILE* f, bool tty, std::function<uint64_t()> now_ms)
    : label_(std::move(label)), f_(f), tty_(tty), now_ms_(std::move(now_ms)) {
    // Looks the time source up at each call, so one installed later is followed.
    if (!now_ms_) now_ms_ = [] { return DOZ::time_source().now_ms(); };
}

Download_Progress::~Download_Progress() { finish(); }

std::string Download_Progress::text(const DOZ::Progress_Report& r, int permille, uint64_t elapsed_ms) const {
    std::string t = label_;
    if (tty_) {
        const int filled = permille * BAR_WIDTH / 1000;
        t += " [" + std::string(static_cast<std::size_t>(filled), '#') +
             std::string(static_cast<std::size_t>(BAR_WIDTH - filled), '.') + "]";
    } else {
        t += ":";
    }
    char buf[160];
    std::snprintf(buf, sizeof buf, " %3d%% %s", permille / 10, DOZ::phase_name(r.phase));
    t += buf;
    if (r.pass) {
        std::snprintf(buf, sizeof buf, ", RAM pass %u/%u", r.pass, r.passes);
        t += buf;
    }
    if (r.upage >= 0) {
        std::snprintf(buf, sizeof buf, ", uPage %d", r.upage);
        t += buf;
    }
    if (r.bytes_total) t += ", " + byte_text(r.bytes_done) + " of " + byte_text(r.bytes_total);
    if (elapsed_ms > 0 && r.bytes_done > 0) {
        const double rate = static_cast<double>(r.bytes_done) * 1000.0 / static_cast<double>(elapsed_ms);
        t += ", " + byte_text(static_cast<uint64_t>(rate)) + "/s";
        // The first test also keeps the unsigned subtraction below from wrapping.
        if (tty_ && r.bytes_done < r.bytes_total && rate > 0) {
            const double left = static_cast<double>(r.bytes_total - r.bytes_done) / rate;
            std::snprintf(buf, sizeof buf, ", ETA %.0f s", left);
            t += buf;
        }
    }
    return t;
}

void Download_Progress::show(const DOZ::Progress_Report& r) {
    if (done_ || !f_) return;
    const uint64_t now = now_ms_();
    // The clock starts at the first report, not at construction, so that report has zero elapsed
    // time and shows no rate.
    if (!started_) {
        started_ = true;
        start_ms_ = now;
    }
    shown_ = std::max(shown_, permille_of(r));  // the bar never moves back
    const uint64_t elapsed = now - start_ms_;
    if (tty_) {
        std::string line = text(r, shown_, elapsed);
        const std::size_t len = line.size();
        if (len < width_) line += std::string(width_ - len, ' ');
        // Keeps the length without padding, or the blanks would be carried into every later line.
        width_ = len;
        std::fprintf(f_, "\r%s", line.c_str());
    } else {
        if (last_phase_ == r.phase) return;
        std::fprintf(f_, "%s\n", text(r, shown_, elapsed).c_str());
    }
    last_phase_ = r.phase;
    std::fflush(f_);
}

void Download_Progress::finish() {
    if (done_) return;
    done_ = true;
    // Unlike Progress_Bar, no 100 % is forced: an aborted download keeps its last position on
    // screen.
    if (tty_ && f_ && started_) std::fputc('\n', f_);
    if (f_) std::fflush(f_);
}

}  // namespace kavex_tool
