#pragma once
// Fatal_Error: what the library throws for a condition it cannot continue
// from (a reader that cannot open its file, a module that never returns after
// a boot, an allocation that fails), after printing its message on standard
// error. The library never ends its client's process; a program catches it
// and decides (the kavex tool exits with the carried status).
#include <stdexcept>
#include <string>

#include <kavex/export.h>

namespace DOZ {

class KAVEX_API Fatal_Error : public std::runtime_error {
public:
    Fatal_Error(int status, const std::string& message) : std::runtime_error(message), status(status) {}
    int status;  // the exit status the condition carries
};

}  // namespace DOZ
