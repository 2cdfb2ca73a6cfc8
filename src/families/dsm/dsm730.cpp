/*
 * Computes the memory words of a chirp or of user data, sample by sample, with the flag bits that
 * travel with them. wave_function1 is the generator; half_words turns its 32-bit results into
 * packed halves for the user-page download, while write_data and fw_data walk it to make files.
 * The sweep value and direction are members shared by these walks, so two walks must not be
 * interleaved.
 */
#include "families/dsm/dsm730.h"

#include <memory>

#include "families/dsm/dsm_models.h"
#include "families/kit/clr_steps.h"
#include "families/kit/dump_file.h"
#include "support/format.h"
#include "support/paths.h"

namespace DOZ::DSM {

DSM730::DSM730() {
    common.set_dump_directory(".");
    module.status = 0;
    page_size = 0x80000;
    wave.clock = 2000000000.0;
    Kit::open_function_log(*this, "DSM_module_function", "DSM generic function log file initiated\n");
    common.module_id = 0x3000;
    dds_reset_bit = 0x4000;
}

// The checks follow the time order of a record: delay, T1, the rest of the reset window, sweep
// start, sweep steps. A step builds on the chirp_value left by the previous call, so a skipped or
// repeated t shifts the words after it.
uint32_t DSM730::wave_function1(uint32_t user, uint32_t t) {
    const WF& r = *wave.wf;
    if (user == 1) {
        const unsigned ch = r.channel;
        if (ch >= 2) return 0;
        const std::vector<uint32_t>& data = common.user_data[ch];
        // Past the declared size or the end of the array the sample is 0, so a short array is
        // padded with zeros.
        return (t < common.user_data_size[ch] && t < data.size()) ? data[t] : 0;
    }
    const uint32_t D = r.delay, L = r.data_length;
    const uint32_t T1 = r.reset_t1, T = r.reset_t1 + r.reset_t2 + r.reset_t3;
    const uint32_t C1 = r.chirp1, C2 = r.chirp2, C3 = r.chirp3;
    uint32_t& F = chirp_value;
    if (t < D) {
        F = 0;
        return 0;
    }
    const uint32_t tt = t - D;
    if (tt < T1) {
        F = C1;
        return C1;
    }
    // The word is 0 here while chirp_value is held at C1. Below version 3.0 this window is not
    // blanked, and the code goes on to the sweep steps until tt reaches T.
    if (tt < T && common.version_app >= 3.0) {
        F = C1;
        return 0;
    }
    if (tt > L) {
        F = C1;
        return C1;
    }
    // The sweep proper starts here: with a delay of 16 and T = 12 that is t = 28, at C1 and with
    // the triangle direction set to up.
    if (tt - T == 0) {
        F = C1;
        chirp_down = 0;
        return C1;
    }
    switch (r.code) {
        case 1:
        case 254:
            // Triangle: the direction turns when the last word has reached a limit, before the
            // next step is taken. With C1 = 100, C2 = 130 and C3 = 10 the words run 100, 110, 120,
            // 130, 120, 110, 100, 110.
            if (F >= C2 && chirp_down == 0) chirp_down = 1;
            if (F <= C1 && chirp_down != 0) chirp_down = 0;
            F = chirp_down != 0 ? F - C3 : F + C3;
            return F;
        case 2:
        case 253:
            // Adding NOT C3 steps by C3 + 1, as the module's firmware tables do.
            F = F + ~C3;
            // Falling ramp: with C1 = 100, C2 = 80 and C3 = 9 the words run 100, 90, 80, and then
            // 70 is below C2 and becomes 100.
            if (F < C2) F = C1;
            return F;
        default:
            F = F + C3;
            // Rising ramp: C2 itself is still played. With C1 = 100, C2 = 120 and C3 = 10 the
            // words run 100, 110, 120, 100.
            if (F > C2) F = C1;
            return F;
    }
}

uint32_t DSM730::wave_function(uint32_t user, uint32_t t) {
    const uint32_t v = wave_function1(user, t);
    const DSM_Model* m = dsm_model_of_id(common.module_id);
    return (m && m->word_shift8) ? v >> 8 : v;
}

void DSM730::half_words(uint32_t user, bool high, uint32_t from, uint32_t n, uint32_t* out) {
    const DSM_Model* m = dsm_model_of_id(common.module_id);
    // The model is looked up once for the whole run instead of once per sample as in
    // wave_function; an id without a table row leaves the words unshifted.
    const unsigned shift = (m && m->word_shift8) ? 8 : 0;
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t t = from + k;
        const uint32_t v = wave_function1(user, t) >> shift;
        // The low half carries bits 0-17 of the sample and the high half bits 18-31, which leaves
        // bits 14-17 for flags. A low half of 0x3FFFF packs to 0xC0FFFF, since pack moves bits
        // 16-17 up to 22-23.
        out[k] = high ? pack(INT1(t) | marker_bits(user, t) | ((v >> 18) & 0x3FFF)) : pack(v & 0x3FFFF);
    }
}

uint32_t DSM730::fc(uint32_t t) { return wave_function(wave.wf->code == USER_DEFINED ? 1 : 0, t); }

uint32_t DSM730::marker(uint32_t t) const {
    const WF& r = *wave.wf;
    const uint32_t tt = t - r.delay;
    const uint32_t S = r.marker[1].start, W = r.marker[1].width;
    // The window is half open: with delay 16, start 4 and width 2 the marker is set at t = 20 and
    // 21. During the delay tt wraps round to a very large number.
    return (S <= tt && tt < S + W) ? MARKER_BIT : 0;
}

uint32_t DSM730::bit_dds_reset(uint32_t t) const {
    const WF& r = *wave.wf;
    const uint32_t tt = t - r.delay;
    // The bit is held through the delay and the T2 window: with delay 16, T1 = 8 and T2 = 4 it is
    // set for t = 0-15 and 24-27.
    if (t < r.delay || (r.reset_t1 <= tt && tt < r.reset_t1 + r.reset_t2)) return dds_reset_bit;
    return 0;
}

uint32_t DSM730::marker_bits(uint32_t user, uint32_t t) const {
    const unsigned ch = wave.wf->channel;
    if (user == 1 && ch < 2 && !common.user_control[ch].empty()) {
        const std::vector<uint32_t>& c = common.user_control[ch];
        if (t >= common.user_data_size[ch] || t >= c.size()) return 0;
        // Control bit 0 becomes the marker bit and control bit 1 becomes bit 14, so a control
        // value of 3 gives 0x24000. The record's marker and reset windows play no part on this
        // path.
        return ((c[t] & 1u) << 17) | (((c[t] >> 1) & 1u) << 14);
    }
    return marker(t) | bit_dds_reset(t);
}

void DSM730::dds_reset_memory(uint32_t on) {
    uint8_t& mode = module.control_flags[0];
    mode = static_cast<uint8_t>(on != 0 ? (mode | 2u) : (mode & ~2u));
    usb.cpu_command1(107, on);
}

std::string DSM730::parameter_report() {
    const WF& r = *wave.wf;
    const unsigned ch = r.channel;
    // The channel is compared with 2 before it indexes the two user arrays, here and for the size
    // line below.
    const bool control = ch < 2 && !common.user_control[ch].empty();
    std::string s;
    s += "\n-----------------------------------------\n";
    s += "Writing Parameter Report\n";
    s += "-----------------------------------------\n";
    s += sformat("page_size: %X\n", page_size);
    s += sformat("code: %d\n", r.code);
    s += sformat("memory_depth: %X\n", r.memory_depth);
    s += sformat("data_length: %X\n", r.data_length);
    s += sformat("marker start: %X\n", r.marker[1].start);
    s += sformat("marker width: %X\n", r.marker[1].width);
    s += sformat("RESET_T1: %X\n", r.reset_t1);
    s += sformat("RESET_T2: %X\n", r.reset_t2);
    s += sformat("RESET_T3: %X\n", r.reset_t3);
    s += sformat("chirp1: %X\n", r.chirp1);
    s += sformat("chirp2: %X\n", r.chirp2);
    s += sformat("chirp3: %X\n", r.chirp3);
    s += sformat("User Control Exist: %s\n", control ? "true" : "false");
    s += sformat("User Data Size: %X\n", ch < 2 ? common.user_data_size[ch] : 0u);
    return s;
}

void DSM730::write_data(uint32_t user) {
    const WF& r = *wave.wf;
    const std::string name = r.name.value_or(std::string());
    Kit::Dump_File f = Kit::open_dump_file(common.dump_directory, "DSM_" + name + ".dat");
    if (!f) {
        messages.Message_error_send(
            sformat("No such file or directory: %s\\%s\n", common.dump_directory.c_str(), name.c_str()));
        return;
    }
    if (user == 1) {
        std::fputs("User Defined Data\n", f.get());
    } else {
        std::fprintf(f.get(), "Waveform File: %s\n", r.filename.value_or(std::string()).c_str());
        std::fprintf(f.get(), "Waveform Name: %s\n", name.c_str());
        std::fprintf(f.get(), "Code: %d\n", r.code);
        std::fprintf(f.get(), "Delay: %X\n", r.delay);
        std::fprintf(f.get(), "Data Length: %X\n", r.data_length);
        std::fprintf(f.get(), "Memory Depth: %X\n", r.memory_depth);
        std::fprintf(f.get(), "Chirp1: %X\n", r.chirp1);
        std::fprintf(f.get(), "Chirp2: %X\n", r.chirp2);
        std::fprintf(f.get(), "Chirp3: %X\n", r.chirp3);
    }
    const uint32_t n = r.delay + r.data_length;
    // Starting at t = 0 and taking each t once keeps the generator in step; the delay samples are
    // listed too.
    for (uint32_t t = 0; t < n; ++t) {
        const uint32_t v = wave_function(user, t);
        std::fprintf(f.get(), "%05X %08X %05X\n", t, v, INT1(t) | marker(t) | bit_dds_reset(t));
    }
}

void DSM730::fw_data() {
    const auto path = output_path("DSM_FW.c");
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.string().c_str(), "w+"), &std::fclose);
    if (!f) return;
    const uint32_t L = wave.wf->data_length;
    for (int half = 0; half < 2; ++half) {
        std::fprintf(f.get(), "BYTE\txdata\tRAM_DATA_%c[] = {", half == 0 ? 'L' : 'H');
        int k = 0;
        for (uint32_t t = 0; t < L; ++t) {
            const uint32_t v = wave_function(0, t);
            const uint32_t w = half == 0 ? pack(v & 0x3FFFF) : pack(marker(t) | INT1(t) | ((v >> 18) & 0x3FFF));
            // Breaks the list into lines: the first holds samples 0-4 and each later one up to
            // six, as the sample that causes the break does not count towards k.
            if (k > 4) {
                std::fputs(", \n\t", f.get());
                k = 0;
            } else {
                ++k;
                if (t != 0) std::fputs(" , ", f.get());
            }
            // Each packed word is written as three bytes, lowest byte first.
            std::fprintf(f.get(), "0x%02X, 0x%02X, 0x%02X", w & 0xFF, (w >> 8) & 0xFF, (w >> 16) & 0xFF);
        }
        std::fputs("\t};\n\n", f.get());
    }
}

}  // namespace DOZ::DSM
