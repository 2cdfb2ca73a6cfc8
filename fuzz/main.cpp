// The libFuzzer main of one target: KAVEX_FUZZ_ENTRY names its entry point.
#include <cstdlib>

#include "harness/harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kavex_fuzz::scratch_dir();
    if (!std::getenv("KAVEX_FUZZ_VERBOSE")) kavex_fuzz::silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return KAVEX_FUZZ_ENTRY(data, size); }
