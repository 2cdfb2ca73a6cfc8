#pragma once
// A view of a long operation's progress, beside the `progress` percent value
// (which keeps its own steps: 100 there means finished, not succeeded).
//
// The operation calls the observer on the calling thread, at its phase
// changes and after each block of data it sends. With no observer set the
// operation builds no report.
#include <kavex/export.h>
#include <cstdint>
#include <functional>

namespace DOZ {

enum class Progress_Phase : uint8_t {
    prelude,  // the module is being put into its download state
    pages,    // uPages are being allocated and the auxiliary page written
    data,     // waveform words are being sent
    waiting,  // waiting for the module to report a RAM as written
    finale,   // the module's state before the download is being restored
    done,     // the operation ended (succeeded or not: see the outcome)
};

// The phase's name in lower case ("prelude", "pages", ...).
KAVEX_API const char* phase_name(Progress_Phase phase);

struct KAVEX_API Progress_Report {
    Progress_Phase phase = Progress_Phase::prelude;
    uint32_t pass = 0;         // RAM pass under way, 1 .. passes (0 before the first)
    uint32_t passes = 0;       // RAM passes the operation writes (RAM ports times banks)
    uint32_t ram = 0;          // RAM port of the pass under way
    int32_t upage = -1;        // uPage being filled (absolute number; -1 when none)
    uint64_t bytes_done = 0;   // waveform data bytes sent so far (3 per word, headers not counted)
    uint64_t bytes_total = 0;  // waveform data bytes of the whole operation
};

using Progress_Observer = std::function<void(const Progress_Report&)>;

}  // namespace DOZ
