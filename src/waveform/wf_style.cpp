/*
 * Builds the table that gives each waveform code its display name and parameter fields.
 * setup_style() first resets every entry to "Unknown" and then overwrites the codes that have a
 * style. Each entry passes through fill(), which clears the record, sizes its arrays and then sets
 * the parameters one by one. The sizing has to come before the setting, because set() ignores an
 * index at or beyond n. Running the setup again rebuilds the same table.
 */
#include "waveform/wf_style.h"

namespace DOZ {

void WF_style::ini(int32_t count) {
    // A negative count is taken as 0. All three arrays get the same length n, which lets set()
    // guard them with one check.
    n = count < 0 ? 0 : static_cast<uint32_t>(count);
    para_name.assign(n, std::string());
    para_width.assign(n, 0);
    para_type.assign(n, static_cast<uint8_t>(Waveform_Parameter_Type::u));
}

void WF_style::kill() {
    name.clear();
    flags = 0;
    ini(0);
}

void WF_style::set(uint32_t j, const char* label, uint8_t type, uint32_t width) {
    if (j >= n) return;
    para_name[j] = label;
    para_type[j] = type;
    para_width[j] = width;
}

namespace {

struct Para {
    const char* label;
    Waveform_Parameter_Type type;
    uint32_t width;
};

void fill(WF_style& s, const char* name, uint32_t flags, std::initializer_list<Para> paras) {
    s.kill();
    s.name = name;
    s.flags = flags;
    // The count comes from the list itself, so adding a parameter to a style needs no separate
    // number to be kept in step.
    s.ini(static_cast<int32_t>(paras.size()));
    uint32_t j = 0;
    for (const Para& p : paras) s.set(j++, p.label, static_cast<uint8_t>(p.type), p.width);
}

}  // namespace

void setup_style(Style_Table& styles) {
    using T = Waveform_Parameter_Type;
    // This has to run before the named fills, which it would otherwise erase. Codes not filled
    // below, such as 6, keep no parameters.
    for (WF_style& s : styles) fill(s, "Unknown", 0, {});
    fill(styles[256], "User Defined", 0, {});
    fill(styles[101], "Constant", 0, {{"Value (Hex)", T::h, 35}});
    fill(styles[1], "Sine", WF_style::need_double, {{"Freq. (Hz) (Dec)", T::d, 35}});
    fill(styles[2], "Sine A/B", 0, {{"DIV A (Hex)", T::h, 35}, {"DIV B (Hex)", T::h, 35}});
    fill(styles[5], "Sine A/B phased", 0,
         {{"DIV A (Hex)", T::h, 35}, {"DIV B (Hex)", T::h, 35}, {"Ini Phase (Deg) (Dec)", T::d, 35}});
    fill(styles[3], "Two Tones A/B + C/D", 0,
         {{"DIV A (Hex)", T::h, 35}, {"DIV B (Hex)", T::h, 35}, {"DIV C (Hex)", T::h, 35},
          {"DIV D (Hex)", T::h, 35}});
    for (uint32_t code : {21u, 22u})
        fill(styles[code], code == 21 ? "Chirp Phase Coherent" : "Chirp Phase Continuous",
             WF_style::need_double,
             {{"Fstart (ck) (Dec)", T::d, 45}, {"Fstop (ck) (Dec)", T::d, 45},
              {"T1 (n) (Int)", T::u, 45}, {"T2 (n) (Int)", T::u, 45}});
    // The three entries are columns of a tone list, so n is 3 however many tones there are.
    fill(styles[4], "N Tones", WF_style::need_list,
         {{"Freq (Hz)", T::u, 85}, {"Att. (dB)", T::u, 45}, {"Phase (deg)", T::u, 45}});
    fill(styles[100], "PNS", 0,
         {{"Order (Int)", T::u, 35}, {"Seed (Hex)", T::h, 35}, {"Tr, Fraction of To (Dec)", T::d, 35},
          {"Tf, Fraction of To (Dec)", T::d, 35}, {"To (samples) (Int)", T::u, 35},
          {"Amp (full scale) (Dec)", T::d, 35}});
    fill(styles[50], "Pulse", 0,
         {{"Tini (samples) (Int)", T::u, 35}, {"Tr (samples) (Int)", T::u, 35},
          {"Tw (samples) (Int)", T::u, 35}, {"Tf (samples) (Int)", T::u, 35},
          {"Amp (full scale) (Dec)", T::d, 35}});
    fill(styles[31], "RAMP", 0, {{"DIV A (Hex)", T::h, 55}, {"DIV B (Hex)", T::h, 55}});
    fill(styles[32], "SINC", WF_style::need_double,
         {{"Amp (Dec)", T::d, 55}, {"Offset (Dec)", T::d, 55}, {"X Scaling Factor (Dec)", T::d, 55}});
}

}  // namespace DOZ
