/*
 * Returns the version text that was compiled into the library itself.
 */
#include <kavex/version.h>

namespace DOZ {

const char* library_version() { return KAVEX_VERSION; }

}  // namespace DOZ
