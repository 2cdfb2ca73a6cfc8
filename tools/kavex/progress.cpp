#include "progress.h"

#include <unistd.h>

#include <algorithm>

namespace kavex_tool {

namespace {
constexpr int BAR_WIDTH = 30;
}

Progress_Bar::Progress_Bar(std::string label, std::FILE* f)
    : Progress_Bar(std::move(label), f, f && ::isatty(::fileno(f))) {}

Progress_Bar::Progress_Bar(std::string label, std::FILE* f, bool tty) : label_(std::move(label)), f_(f), tty_(tty) {}

Progress_Bar::~Progress_Bar() { finish(); }

void Progress_Bar::update(uint32_t percent) {
    if (done_ || !f_) return;
    const int p = static_cast<int>(std::min<uint32_t>(percent, 100));
    if (p == last_) return;
    last_ = p;
    if (tty_) {
        const int filled = p * BAR_WIDTH / 100;
        std::fprintf(f_, "\r%s [%s%s] %3d%%", label_.c_str(), std::string(static_cast<std::size_t>(filled), '#').c_str(),
                     std::string(static_cast<std::size_t>(BAR_WIDTH - filled), '.').c_str(), p);
    } else {
        std::fprintf(f_, "%s: %d%%\n", label_.c_str(), p);
    }
    std::fflush(f_);
}

void Progress_Bar::finish() {
    if (done_) return;
    update(100);
    if (tty_ && f_) std::fputc('\n', f_);
    if (f_) std::fflush(f_);
    done_ = true;
}

Progress_Watch::Progress_Watch(std::string label, const uint32_t& value, std::shared_ptr<DOZ::Time_Source> inner)
    : bar_(std::move(label)), inner_(inner) {
    // Until the operation starts the value still says idle (100): not shown.
    DOZ::install_time_source(std::make_shared<Ticking_Time>(inner, [this, &value, started = false]() mutable {
        started = started || value < 100;
        if (started) bar_.update(value);
    }));
}

Progress_Watch::~Progress_Watch() { DOZ::install_time_source(inner_); }

}  // namespace kavex_tool
