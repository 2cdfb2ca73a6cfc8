// The DSM2 settings table, as data: the chirp registers of the FPGA (the
// module reports them: get reads the registers), written at once by the
// family's setters; the triangle bit, which the module cannot report.
#include <kavex/dsm2_api.h>

#include "families/dsm2/dsm2_module.h"
#include "support/format.h"

namespace DOZ::DSM2 {

namespace {

constexpr double WORD_MAX = 4294967295.0;
const char* const AFTER_OPEN = "the module after opening (the DSM2 start-up defaults)";

DSMX2& dsm2(Common_API& a) { return static_cast<DSMX2&>(a); }

struct Register_Row {
    const char* key;
    const char* label;
    Setting_Kind kind;
    double max;
    std::optional<double> start;  // after the start-up
    const char* help;
    uint64_t (*get)(DSMX2&);
    void (*set)(DSMX2&, uint64_t);
};

const Register_Row REGISTERS[] = {
    {"chirp1", "Chirp start word", Setting_Kind::raw_word, WORD_MAX, 0x1000000,
     "the chirp's start word (registers 10..13); the data length and marker width follow the three words",
     [](DSMX2& d) { return d.get_chirp1(); }, [](DSMX2& d, uint64_t v) { d.set_chirp1(v); }},
    {"chirp2", "Chirp stop word", Setting_Kind::raw_word, WORD_MAX, 0x10000000, "the chirp's stop word (registers 14..17)",
     [](DSMX2& d) { return d.get_chirp2(); }, [](DSMX2& d, uint64_t v) { d.set_chirp2(v); }},
    {"chirp3", "Chirp step word", Setting_Kind::raw_word, WORD_MAX, 0x1000000, "the chirp's step word (registers 18..21)",
     [](DSMX2& d) { return d.get_chirp3(); }, [](DSMX2& d, uint64_t v) { d.set_chirp3(v); }},
    {"reset_t1", "Reset time T1", Setting_Kind::integer, 255, 0, "reset time T1 (register 30: one byte)",
     [](DSMX2& d) { return d.get_reset_t1(); }, [](DSMX2& d, uint64_t v) { d.set_reset_t1(v); }},
    {"reset_t2", "Reset time T2", Setting_Kind::integer, 255, 0, "reset time T2 (register 31: one byte)",
     [](DSMX2& d) { return d.get_reset_t2(); }, [](DSMX2& d, uint64_t v) { d.set_reset_t2(v); }},
    {"reset_t3", "Reset time T3", Setting_Kind::integer, 255, 0, "reset time T3 (register 32: one byte)",
     [](DSMX2& d) { return d.get_reset_t3(); }, [](DSMX2& d, uint64_t v) { d.set_reset_t3(v); }},
    {"datalength", "Data length", Setting_Kind::integer, WORD_MAX, 16,
     "the chirp's samples (registers 24..27; a chirp word written sets it from the three words)",
     [](DSMX2& d) { return uint64_t{d.get_datalength()}; },
     [](DSMX2& d, uint64_t v) { d.set_datalength(static_cast<uint32_t>(v)); }},
    {"marker_start", "Marker start", Setting_Kind::integer, 255, 0, "the marker's first sample (register 28: one byte)",
     [](DSMX2& d) { return uint64_t{d.get_marker_start()}; },
     [](DSMX2& d, uint64_t v) { d.set_marker_start(static_cast<uint8_t>(v)); }},
    {"marker_width", "Marker width", Setting_Kind::integer, 255, 7, "the marker's samples (register 29: one byte)",
     [](DSMX2& d) { return uint64_t{d.get_marker_width()}; },
     [](DSMX2& d, uint64_t v) { d.set_marker_width(static_cast<uint8_t>(v)); }},
    {"marker_enable", "Marker enabled", Setting_Kind::boolean, 1, std::nullopt, "the marker is played (register 23 bit 0)",
     [](DSMX2& d) { return uint64_t{d.get_marker_enable()}; }, [](DSMX2& d, uint64_t v) { d.set_marker_enable(v != 0); }},
};

}  // namespace

void build_dsm2_table(Settings_Table::Impl& t) {
    for (const Register_Row& g : REGISTERS) {
        Setting_Row r = Table::row(g.key, g.label, g.kind, 0, g.max, g.kind == Setting_Kind::boolean ? "on or off" : "",
                                   g.help);
        if (g.key[0] == 'r' || g.key[0] == 'd' || (g.key[0] == 'm' && g.kind != Setting_Kind::boolean))
            r.s.unit = "samples";
        r.s.default_value = g.start;
        r.s.default_of = AFTER_OPEN;
        r.s.reported = true;
        r.s.at_once = true;
        const auto get = g.get;
        const auto set = g.set;
        r.get = [get](Common_API& a) { return static_cast<double>(get(dsm2(a))); };
        r.set = [set](Common_API& a, double x) { set(dsm2(a), static_cast<uint64_t>(x)); };
        t.rows.push_back(std::move(r));
    }
    Setting_Row triangle = Table::row("triangle", "Triangle chirp", Setting_Kind::boolean, 0, 1, "on or off",
                                      "the chirp runs up and down (register 9 bit 6); the module cannot report it");
    triangle.s.at_once = true;
    triangle.s.default_of = AFTER_OPEN;
    triangle.set = [](Common_API& a, double x) { dsm2(a).set_triangle_chirp(x != 0); };
    t.rows.push_back(std::move(triangle));
}

}  // namespace DOZ::DSM2
