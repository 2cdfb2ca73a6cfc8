/*
 * Sends console text to stdout or to a sink, depending on one process-wide state that the
 * functions here reach through state(). Setting a sink turns stdout off, so a null sink means
 * silence and not a return to stdout; only reset_console_sink() brings stdout back.
 */
#include <kavex/console.h>

#include <cstdarg>
#include <cstdio>

#include "support/format.h"

namespace DOZ {

namespace {

struct Console_State {
    bool to_stdout = true;
    Console_Sink sink;
};

Console_State& state() {
    static Console_State s;
    return s;
}

}  // namespace

void set_console_sink(Console_Sink sink) {
    Console_State& s = state();
    s.to_stdout = false;
    s.sink = std::move(sink);
}

void reset_console_sink() {
    Console_State& s = state();
    s.to_stdout = true;
    s.sink = nullptr;
}

void console_write(std::string_view text) {
    Console_State& s = state();
    if (s.to_stdout) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return;
    }
    if (s.sink) s.sink(text);
}

void console_printf(const char* fmt, ...) {
    Console_State& s = state();
    if (!s.to_stdout && !s.sink) return;  // dropped: no formatting cost
    va_list args;
    va_start(args, fmt);
    const std::string text = vsformat(fmt, args);
    va_end(args);
    console_write(text);
}

void console_flush() {
    // Text handed to a sink is passed on at once, so nothing waits here for a flush.
    if (state().to_stdout) std::fflush(stdout);
}

}  // namespace DOZ
