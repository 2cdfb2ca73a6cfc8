// The internal harness's list of its targets.
#include "harness.h"

namespace kavex_fuzz {

const std::vector<Target>& targets() {
#define KAVEX_FUZZ_ROW(name) Target{#name, kavex_fuzz_##name},
    static const std::vector<Target> list = {KAVEX_FUZZ_TARGETS(KAVEX_FUZZ_ROW)};
#undef KAVEX_FUZZ_ROW
    return list;
}

}  // namespace kavex_fuzz
