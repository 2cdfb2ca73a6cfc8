#pragma once
// The one way the library gives up on a condition it cannot continue from
// (a reader that cannot open its file, a module that never returns after a
// boot, an allocation that fails). The library never ends its client's
// process: fatal() prints the message and throws; the tool catches the error
// at its top and exits with the carried status. Fatal_Error is public:
// kavex/fatal.h.
#include <string>

#include <kavex/fatal.h>

namespace DOZ {

// Writes `message` to standard error as given (no newline added) and throws
// Fatal_Error{status, message}.
[[noreturn]] void fatal(int status, const std::string& message);

}  // namespace DOZ
