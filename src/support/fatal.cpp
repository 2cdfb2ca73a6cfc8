/*
 * Puts the message out before throwing, so it shows even if uncaught.
 */
#include "support/fatal.h"

#include <cstdio>

namespace DOZ {

void fatal(int status, const std::string& message) {
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fflush(stderr);
    throw Fatal_Error(status, message);
}

}  // namespace DOZ
