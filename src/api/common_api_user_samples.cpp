// User samples through the user data path: checked, loaded for the selected
// channel, and the current record set to play them.
#include <kavex/common_api.h>
#include "device/doz_common_parser.h"
#include "memory/user_samples.h"
#include "support/format.h"
#include "waveform/waveform.h"

namespace DOZ {

// The capacity in samples is pages times words per page times samples per word. Widening the first
// factor makes the whole product 64-bit: 1,000 pages of 1,024 words at 2 samples per word give
// 2,048,000.
uint64_t Common_API::user_sample_capacity() const {
    const DOZ_Common_Parser& d = dev();
    return static_cast<uint64_t>(d.pages.total_pn) * d.pages.upage_size_get() * samples_per_word(d.common.module_id);
}

// Common end of the user_samples overloads. A conversion problem takes precedence, and the marker
// check then does not run. Every refusal is noted and returned before the dump, so the current
// record set keeps its code and length.
bool Common_API::load_user_codes(const std::string& problem, const std::vector<uint32_t>& codes,
                                 std::span<const uint8_t> markers) {
    DOZ_Common_Parser& d = dev();
    std::string why = problem.empty() ? check_user_markers(markers, codes.size()) : problem;
    if (why.empty()) {
        const uint64_t capacity = user_sample_capacity();
        // The delay takes up sample memory too: 4,000 codes after a delay of 100 need 4,100.
        // Exactly filling the memory is allowed.
        const uint64_t need = static_cast<uint64_t>(d.wave.wf->delay) + codes.size();
        if (need > capacity)
            why = sformat("%zu samples after a delay of %u exceed the memory of module %u (%llu samples: %u uPages "
                          "of %u words)",
                          codes.size(), d.wave.wf->delay, d.usb.di.sn, static_cast<unsigned long long>(capacity),
                          d.pages.total_pn, d.pages.upage_size_get());
    }
    if (!why.empty()) {
        note(Outcome_Code::bad_argument, "user samples: " + why + "; nothing loaded");
        return false;
    }
    const uint32_t n = static_cast<uint32_t>(codes.size());
    if (markers.empty()) {
        d.common.bulk_dump(d.channel_select, codes.data(), n);
    } else {
        // bulk_dump takes its control data as 32-bit words, so each marker byte is widened to a
        // word of its own.
        const std::vector<uint32_t> control(markers.begin(), markers.end());
        d.common.bulk_dump(d.channel_select, codes.data(), control.data(), n);
    }
    // The record set is switched only after the dump, so it does not select user data before the
    // samples have been sent.
    d.wave.wf_code(USER_DEFINED);
    d.wave.wf->data_length = n;
    return true;
}

bool Common_API::user_samples(std::span<const int16_t> samples, std::span<const uint8_t> markers) {
    const Operation scope(*this);
    std::vector<uint32_t> codes;
    const std::string problem = user_codes(samples, codes);
    return load_user_codes(problem, codes, markers);
}

bool Common_API::user_samples(std::span<const double> samples, std::span<const uint8_t> markers) {
    const Operation scope(*this);
    std::vector<uint32_t> codes;
    const std::string problem = user_codes(samples, codes);
    return load_user_codes(problem, codes, markers);
}

bool Common_API::user_samples(std::span<const float> samples, std::span<const uint8_t> markers) {
    const Operation scope(*this);
    std::vector<uint32_t> codes;
    const std::string problem = user_codes(samples, codes);
    return load_user_codes(problem, codes, markers);
}

}  // namespace DOZ
