#pragma once
// The library's console: the traces it prints while it works (search walks,
// firmware loads, port dumps, reader traces). They all go through one sink
// that the application can replace for the whole process; by default they go
// to standard output, byte for byte as printf would write them.
#include <kavex/export.h>
#include <functional>
#include <string_view>

namespace DOZ {

// Receives each trace text as the library writes it (a whole line or a piece
// of one; the texts joined are what standard output would show).
using Console_Sink = std::function<void(std::string_view)>;

// Replaces the sink for the whole process. An empty function drops every
// trace; reset_console_sink() puts standard output back. Not thread-safe
// against concurrent traces: set it before the library works.
KAVEX_API void set_console_sink(Console_Sink sink);
KAVEX_API void reset_console_sink();

// Writes text to the sink.
KAVEX_API void console_write(std::string_view text);
// printf into the sink.
KAVEX_API void console_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Flushes standard output when it is the sink (the library flushed it there).
KAVEX_API void console_flush();

}  // namespace DOZ
