#pragma once
// The waveform codes of the current record (Common_API::set_code / get_code).
#include <cstdint>
#include <string>

#include <kavex/export.h>

namespace DOZ {

// The AWG family's styles.
enum WAVEFORM_CODE : uint32_t {
    SINE = 1,
    SIN_AB = 2,
    TWO_TONE = 3,
    N_TONE = 4,
    SIN_AB_PHASED = 5,
    CHIRP_PCH = 21,
    CHIRP_PCT = 22,
    RAMP = 31,
    SINC = 32,
    PULSE = 50,
    PNS = 100,
    CONSTANT = 101,
    PNS_WORD = 102,
    FREQ_HOP = 201,
    DC_SCREEN = 202,
    TEST_PATTERN = 255,
    USER_DEFINED = 256,
    USER_DATA_TABLE = 512,
};

// Why `code` cannot be a waveform's code: "" for the codes the styles are
// kept for (0..511, most of them "Unknown" styles that play the sample
// index) and USER_DATA_TABLE; otherwise the reason in one line ("-1 is
// negative: ...", "99999 is no style's code: ..."). Front ends check a code
// from a file or a client through it; Common_API::wf_load does.
KAVEX_API std::string waveform_code_problem(int64_t code);

}  // namespace DOZ

namespace DOZ::DSM {

// The DSM waveform codes.
enum WAVEFORM_CODE : int32_t {
    LINEAR_CHIRP = 0,
    TRIANGLE_CHIRP = 1,
    LINEAR_CHIRP_DOWN = 2,
    USER_DEFINED = 256,
};

}  // namespace DOZ::DSM
