#pragma once
// The version of the library as it was built ("0.1.0"), for programs that
// link it and may have been built against other headers.

namespace DOZ {

const char* library_version();

}  // namespace DOZ
