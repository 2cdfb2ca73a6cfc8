// The AWG command keywords, one row each, tried in this order.
#include "families/awg/awg_parser.h"
#include "families/kit/keyword_table.h"
#include "support/format.h"

namespace DOZ::AWG {

// Kept outside the parser object, which is why the "!aaa" handler ignores its parser argument.
double aliasing_factor = 0.0;

namespace {

using Kit::AFTER_KEYWORD;
using Kit::Keyword_Values;
using Kit::Match;
using Kit::Parse;
using Row = Kit::Keyword_Row<AWG_Parser>;

// Parsed numbers are signed, while many device calls take unsigned ones. A negative number wraps:
// -1 becomes 0xFFFFFFFF.
uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }

// Row order matters because a prefix match also accepts longer words. "!mux_selx" must stand
// before "!mux_sel", or "!mux_selx 1 2" would reach the one-number handler and lose its second
// value; the other pairs ending in x follow the same rule. The one-letter "s" row comes last,
// since it matches whatever begins with that letter, so a new keyword starting with s belongs
// above it. Each handler gets the parser and the values its Parse kind asks for.
const Row AWG_ROWS[] = {
    {"!mux_selx", Match::prefix, AFTER_KEYWORD, Parse::two_ints,
     [](AWG_Parser& p, const Keyword_Values& v) { p.module.module_mux_sel(u(v.a), u(v.b)); }},
    {"!mux_sel", Match::prefix, AFTER_KEYWORD, Parse::one_int,
     [](AWG_Parser& p, const Keyword_Values& v) { p.module.module_mux_sel(u(v.a)); }},
    {"!mux_rstx", Match::prefix, AFTER_KEYWORD, Parse::two_ints,
     [](AWG_Parser& p, const Keyword_Values& v) { p.module.module_mux_rst(u(v.a), v.b != 0); }},
    {"!mux_rst", Match::prefix, AFTER_KEYWORD, Parse::one_int,
     [](AWG_Parser& p, const Keyword_Values& v) { p.module.module_mux_rst(v.a != 0); }},
    {"!mux_ckoe", Match::prefix, AFTER_KEYWORD, Parse::one_int,
     [](AWG_Parser& p, const Keyword_Values& v) { p.module.module_mux_ckoe(v.a != 0); }},
    {"!muxdac_ckoe", Match::prefix, AFTER_KEYWORD, Parse::one_int,
     [](AWG_Parser& p, const Keyword_Values& v) { p.module.module_muxdac_ckoe(v.a != 0); }},
    {"!la_oex", Match::prefix, AFTER_KEYWORD, Parse::two_ints,
     [](AWG_Parser& p, const Keyword_Values& v) { p.module.module_la_oe(u(v.a), v.b != 0); }},
    {"!la_oe", Match::prefix, AFTER_KEYWORD, Parse::one_int,
     [](AWG_Parser& p, const Keyword_Values& v) { p.module.module_la_oe(v.a != 0); }},
    {"!la_polx", Match::prefix, AFTER_KEYWORD, Parse::two_ints,
     [](AWG_Parser& p, const Keyword_Values& v) { p.module.module_la_pol(u(v.a), v.b != 0); }},
    {"!la_pol", Match::prefix, AFTER_KEYWORD, Parse::one_int,
     [](AWG_Parser& p, const Keyword_Values& v) { p.module.module_la_pol(v.a != 0); }},
    {"!aaa", Match::prefix, AFTER_KEYWORD, Parse::one_real,
     [](AWG_Parser&, const Keyword_Values& v) { aliasing_factor = v.real; }},
    {"!filter_on", Match::prefix, AFTER_KEYWORD, Parse::one_int,
     [](AWG_Parser& p, const Keyword_Values& v) { p.wave.isinc_on = v.a != 0; }},
    {"!filter_n", Match::prefix, AFTER_KEYWORD, Parse::one_int,
     [](AWG_Parser& p, const Keyword_Values& v) { p.wave.filter_isinc_ini(v.a); }},

    {"@kc1", Match::prefix, AFTER_KEYWORD, Parse::one_int,
     [](AWG_Parser& p, const Keyword_Values& v) { p.module.set_kc1(u(v.a)); }},
    {"@doff", Match::prefix, AFTER_KEYWORD, Parse::one_int,
     [](AWG_Parser& p, const Keyword_Values& v) { p.module.set_doff(v.a); }},
    {"@dac_reset", Match::prefix, AFTER_KEYWORD, Parse::one_int,
     [](AWG_Parser& p, const Keyword_Values& v) {
         // A bare "@dac_reset" counts as 0 and makes the same call as the download prelude; the
         // finale uses 1.
         p.DAC_reset(u(v.a));
         p.log.report(sformat("AWG_CLR::DAC Reset::is_fpga_exist: %s\n", p.fpga.fpga_exist ? "true" : "false"));
     }},
    {"@bws1", Match::prefix, AFTER_KEYWORD, Parse::one_int,
     [](AWG_Parser& p, const Keyword_Values& v) { p.module.set_bws1(u(v.a)); }},
    {"@bws0", Match::prefix, AFTER_KEYWORD, Parse::one_int,
     [](AWG_Parser& p, const Keyword_Values& v) { p.module.set_bws0(u(v.a)); }},

    {"WF", Match::prefix, AFTER_KEYWORD, Parse::one_hex,
     [](AWG_Parser& p, const Keyword_Values& v) { p.wave.full_scale = v.hex; }},
    {"WS", Match::prefix, AFTER_KEYWORD, Parse::one_real,
     [](AWG_Parser& p, const Keyword_Values& v) { p.wave_setting_s = v.real; }},
    {"m0", Match::prefix, AFTER_KEYWORD, Parse::none,
     [](AWG_Parser& p, const Keyword_Values&) {
         // ke is taken low while wr changes and raised again afterwards, so m0 ends with both on.
         p.asic.ke(false);
         p.asic.wr(true);
         p.asic.ke(true);
     }},
    {"m1", Match::prefix, AFTER_KEYWORD, Parse::none,
     [](AWG_Parser& p, const Keyword_Values&) {
         // Here ke stays low after wr is cleared, so m1 ends with both off. A later m0 turns them
         // on again.
         p.asic.ke(false);
         p.asic.wr(false);
     }},
    {"s", Match::prefix, AFTER_KEYWORD, Parse::one_int,
     [](AWG_Parser& p, const Keyword_Values& v) { p.DAC_select(u(v.a)); }},
};

}  // namespace

// Built from the table on each call, so a new row shows up here without further change. The order
// is the matching order.
std::vector<std::string> AWG_Parser::keywords() {
    std::vector<std::string> out;
    for (const Row& r : AWG_ROWS) out.emplace_back(r.keyword);
    return out;
}

// Passes this object to the handler of the matching row. The result says only that a row matched,
// not that the device accepted the command.
bool AWG_Parser::awg_keyword(const std::string& cmd) { return Kit::run_keyword_row(AWG_ROWS, *this, cmd.c_str()); }

}  // namespace DOZ::AWG
