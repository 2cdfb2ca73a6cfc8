#pragma once
// Warnings about the files the library reads (a value that is not a number,
// a key hidden by a brace comment that is never closed, a default used for a
// missing key), for the application: one line per warning, without a line
// end, naming the file. The library's own logs keep their texts; this is a
// view beside them. Process-wide; none by default.
#include <kavex/export.h>
#include <functional>
#include <string_view>

namespace DOZ {

using Warning_Sink = std::function<void(std::string_view line)>;

// Replaces the sink (an empty function: none). Set it before the library
// reads files; not thread-safe against concurrent reads.
KAVEX_API void set_warning_sink(Warning_Sink sink);
// True when a sink is set (the reader then builds its warning lines).
KAVEX_API bool warning_sink_set();
// Hands one line to the sink, if any.
KAVEX_API void warn(std::string_view line);

}  // namespace DOZ
