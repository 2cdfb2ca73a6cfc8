#include "families/awg/awg_parser.h"

#include <cstdint>
#include <cstring>

#include "device/doz_common_parser_args.h"
#include "support/format.h"

namespace DOZ::AWG {

double aliasing_factor = 0.0;

namespace {

// The characters after `text` when it starts with `keyword`, else null.
const char* after(const char* text, const char* keyword) {
    const std::size_t n = std::strlen(keyword);
    return std::strncmp(text, keyword, n) == 0 ? text + n : nullptr;
}

// Numbers as the common interpreter reads "%d", "%x" and "%lf": a missing
// or unreadable number, or one beyond 32 bits, reads as 0.
int one_int(const char* s) { return Command_Args(s).d(); }
unsigned one_hex(const char* s) { return Command_Args(s).x(); }
double one_real(const char* s) { return Command_Args(s).lf(); }

struct Two {
    int a = 0, b = 0;
};

// "%d %d": the second number only when the first was read.
Two two_ints(const char* s) {
    Command_Args args(s);
    Two t;
    t.a = args.d();
    t.b = args.d();
    return t;
}

}  // namespace

bool AWG_Parser::bang_keyword(const char* rest) {
    const char* a = nullptr;
    if ((a = after(rest, "mux_selx"))) {
        const Two t = two_ints(a);
        module.module_mux_sel(static_cast<uint32_t>(t.a), static_cast<uint32_t>(t.b));
    } else if ((a = after(rest, "mux_sel"))) {
        module.module_mux_sel(static_cast<uint32_t>(one_int(a)));
    } else if ((a = after(rest, "mux_rstx"))) {
        const Two t = two_ints(a);
        module.module_mux_rst(static_cast<uint32_t>(t.a), t.b != 0);
    } else if ((a = after(rest, "mux_rst"))) {
        module.module_mux_rst(one_int(a) != 0);
    } else if ((a = after(rest, "mux_ckoe"))) {
        module.module_mux_ckoe(one_int(a) != 0);
    } else if ((a = after(rest, "muxdac_ckoe"))) {
        module.module_muxdac_ckoe(one_int(a) != 0);
    } else if ((a = after(rest, "la_oex"))) {
        const Two t = two_ints(a);
        module.module_la_oe(static_cast<uint32_t>(t.a), t.b != 0);
    } else if ((a = after(rest, "la_oe"))) {
        module.module_la_oe(one_int(a) != 0);
    } else if ((a = after(rest, "la_polx"))) {
        const Two t = two_ints(a);
        module.module_la_pol(static_cast<uint32_t>(t.a), t.b != 0);
    } else if ((a = after(rest, "la_pol"))) {
        module.module_la_pol(one_int(a) != 0);
    } else if ((a = after(rest, "aaa"))) {
        aliasing_factor = one_real(a);
    } else if ((a = after(rest, "filter_on"))) {
        wave.isinc_on = one_int(a) != 0;
    } else if ((a = after(rest, "filter_n"))) {
        wave.filter_isinc_ini(one_int(a));
    } else {
        return false;
    }
    return true;
}

bool AWG_Parser::at_keyword(const char* rest) {
    const char* a = nullptr;
    if ((a = after(rest, "kc1"))) {
        module.set_kc1(static_cast<uint32_t>(one_int(a)));
    } else if ((a = after(rest, "doff"))) {
        module.set_doff(one_int(a));
    } else if ((a = after(rest, "dac_reset"))) {
        DAC_reset(static_cast<uint32_t>(one_int(a)));
        log.report(sformat("AWG_CLR::DAC Reset::is_fpga_exist: %s\n", fpga.fpga_exist ? "true" : "false"));
    } else if ((a = after(rest, "bws1"))) {
        module.set_bws1(static_cast<uint32_t>(one_int(a)));
    } else if ((a = after(rest, "bws0"))) {
        module.set_bws0(static_cast<uint32_t>(one_int(a)));
    } else {
        return false;
    }
    return true;
}

bool AWG_Parser::awg_keyword(const std::string& cmd) {
    if (cmd.empty()) return false;
    const char* rest = cmd.c_str() + 1;
    switch (cmd[0]) {
        case '!': return bang_keyword(rest);
        case '@': return at_keyword(rest);
        case 'W':
            if (rest[0] == 'F') {
                wave.full_scale = one_hex(rest + 1);
                return true;
            }
            if (rest[0] == 'S') {
                wave_setting_s = one_real(rest + 1);
                return true;
            }
            return false;
        case 'm':
            if (rest[0] == '0') {
                asic.ke(false);
                asic.wr(true);
                asic.ke(true);
                return true;
            }
            if (rest[0] == '1') {
                asic.ke(false);
                asic.wr(false);
                return true;
            }
            return false;
        case 's': DAC_select(static_cast<uint32_t>(one_int(rest))); return true;
        default: return false;
    }
}

int32_t AWG_Parser::parser(const char* command) {
    std::string cmd = command ? command : "";
    const std::size_t end = cmd.find_first_of("\r\n");
    if (end != std::string::npos) cmd.resize(end);
    log.report(cmd, "AWG_Parser::parser( %s )\n");

    const bool caught = awg_keyword(cmd);
    const int common_result = DOZ_Common_Parser::parser(cmd.c_str());
    if (!caught) return common_result;
    log.report(cmd, "AWG_Parser catches: ( %s )\n");
    return 1;
}

}  // namespace DOZ::AWG
