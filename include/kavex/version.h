#pragma once
#include <kavex/export.h>
// The version of the library as it was built ("0.1.0"), for programs that
// link it and may have been built against other headers.

namespace DOZ {

KAVEX_API const char* library_version();

}  // namespace DOZ
