// The waveform codes a record can take (kavex/waveform_codes.h).
#include <kavex/waveform_codes.h>

#include "support/format.h"
#include "waveform/wf_style.h"

namespace DOZ {

// Checks a code against the style table's range and the user data table, returning an empty string
// if it is accepted, else a message quoting it.
std::string waveform_code_problem(int64_t code) {
    // 511 passes the range test, 512 only the second one; 513 and -1 fail both.
    if ((code >= 0 && code < static_cast<int64_t>(style_count)) || code == USER_DATA_TABLE) return {};
    const char* codes = "a waveform code is 0..511 (the style table) or 512 (the user data table)";
    if (code < 0) return sformat("%lld is negative: %s", static_cast<long long>(code), codes);
    return sformat("%lld is no style's code: %s", static_cast<long long>(code), codes);
}

}  // namespace DOZ
