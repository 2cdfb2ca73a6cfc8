/*
 * Waits through the shared time source and takes the environment snapshot, whose directory stays
 * empty if it cannot be read.
 */
#include "support/common.h"

#include <system_error>

#include <kavex/time_source.h>

namespace DOZ {

void my_delay(uint32_t ms) {
    if (ms == 0) return;
    time_source().sleep_ms(ms);
}

Common_ENV::Common_ENV() {
    time = std::time(nullptr);
    localtime_r(&time, &local);
    std::error_code ec;
    current_directory = std::filesystem::current_path(ec);
}

}  // namespace DOZ
