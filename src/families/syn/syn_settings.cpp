// The SYN settings table, as data: the frequency and phase codes of the two
// channels. The registers take a code and the module then takes it over;
// the module cannot report them, so the library remembers what was written.
#include <kavex/syn_api.h>

#include "families/syn/syn_module.h"
#include "support/format.h"

namespace DOZ::SYN {

namespace {

SYN& syn(Common_API& a) { return static_cast<SYN&>(a); }

struct Code_Row {
    const char* key;
    const char* label;
    double max;
    const char* help;
    void (SYN::*set)(uint32_t);
};
constexpr Code_Row CODES[] = {
    {"freq_code_a", "Frequency code A", 4294967295.0, "channel A's 32-bit frequency code, taken over at once",
     &SYN::set_frequency_code_cha},
    {"freq_code_b", "Frequency code B", 4294967295.0, "channel B's 32-bit frequency code, taken over at once",
     &SYN::set_frequency_code_chb},
    {"phase_code_a", "Phase code A", 4095.0, "channel A's 12-bit phase code, taken over at once",
     &SYN::set_phase_code_cha},
    {"phase_code_b", "Phase code B", 4095.0, "channel B's 12-bit phase code, taken over at once",
     &SYN::set_phase_code_chb},
};

}  // namespace

void build_syn_table(Settings_Table::Impl& t) {
    for (const Code_Row& c : CODES) {
        Setting_Row r = Table::row(c.key, c.label, Setting_Kind::raw_word, 0, c.max, "", c.help);
        r.s.at_once = true;
        r.s.default_of = "none: the module keeps the code it has";
        const auto set = c.set;
        r.set = [set](Common_API& a, double x) { (syn(a).*set)(static_cast<uint32_t>(x)); };
        t.rows.push_back(std::move(r));
    }
}

}  // namespace DOZ::SYN
