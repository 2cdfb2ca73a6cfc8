#include "serve/scpi_device.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string_view>

#include <kavex/awg_api.h>
#include <kavex/command_policy.h>
#include <kavex/dsm2_api.h>
#include <kavex/dsm_api.h>
#include <kavex/module_status.h>
#include <kavex/outcome.h>
#include <kavex/sim.h>
#include <kavex/syn_api.h>
#include <kavex/wm_api.h>

namespace kavex_serve {

namespace {

constexpr unsigned bit(Family f) { return 1u << static_cast<unsigned>(f); }
constexpr unsigned AWG = bit(Family::awg), DSM = bit(Family::dsm), DSM2 = bit(Family::dsm2), SYN = bit(Family::syn),
                   WM = bit(Family::wm), ALL = AWG | DSM | DSM2 | SYN | WM;

struct Ctx {
    Served_Module& m;
    Scpi_Status& status;  // the client's
    const Module_Registry& registry;
    const Program_Unit& u;
    int suffix;  // the header's numeric suffix, 0 when none was given
    std::vector<std::string>& answers;

    Family family() const { return m.info().family; }
    DOZ::Common_API& api() { return m.api(); }
    void error(int code, const std::string& detail = {}) { status.add(code, detail); }
    void answer(std::string a) { answers.push_back(std::move(a)); }

    // The outcome of the module operation just run: ok, or its error queued.
    bool check() {
        const DOZ::Outcome& o = api().get_outcome();
        if (o.ok()) return true;
        std::string text = std::string(DOZ::outcome_name(o.code)) + ": " + o.message;
        if (o.later_failures) text += " (" + std::to_string(o.later_failures) + " more failure(s) after it)";
        error(outcome_error_code(static_cast<int>(o.code)), text);
        return false;
    }
    bool count(std::size_t n) {
        if (u.params.size() < n) return error(ERR_MISSING_PARAMETER, u.header), false;
        if (u.params.size() > n) return error(ERR_PARAMETER_NOT_ALLOWED, u.header), false;
        return true;
    }
    // Parameter i as a number in lo..hi.
    bool number(std::size_t i, double lo, double hi, double& v, bool hz = false) {
        if (i >= u.params.size()) return error(ERR_MISSING_PARAMETER, u.header), false;
        if (u.params[i].kind != Param_Kind::token || !parse_number(u.params[i].value, v, hz))
            return error(ERR_DATA_TYPE, u.header + " takes a number"), false;
        if (v < lo || v > hi) {
            char range[96];
            std::snprintf(range, sizeof range, " takes %.10g..%.10g", lo, hi);
            return error(ERR_DATA_OUT_OF_RANGE, u.header + range), false;
        }
        return true;
    }
    bool integer(std::size_t i, double lo, double hi, uint64_t& v) {
        double d = 0;
        if (!number(i, lo, hi, d)) return false;
        if (d != std::floor(d)) return error(ERR_DATA_TYPE, u.header + " takes an integer"), false;
        v = static_cast<uint64_t>(d);
        return true;
    }
    bool boolean(std::size_t i, bool& v) {
        if (i >= u.params.size()) return error(ERR_MISSING_PARAMETER, u.header), false;
        if (u.params[i].kind != Param_Kind::token || !parse_bool(u.params[i].value, v))
            return error(ERR_DATA_TYPE, u.header + " takes ON, OFF, 1 or 0"), false;
        return true;
    }
    // The suffix in 1..max (1 when none was given).
    bool index(int max, int& i) {
        i = suffix == 0 ? 1 : suffix;
        if (i > max) return error(ERR_UNDEFINED_HEADER, u.header + " (suffix 1.." + std::to_string(max) + ")"), false;
        return true;
    }
};

std::string num(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.12g", v);
    return b;
}
std::string num(uint64_t v) { return std::to_string(v); }

std::string no_commas(std::string s) {
    for (char& c : s)
        if (c == ',' || c == ';' || static_cast<unsigned char>(c) < 0x20) c = ' ';
    return s;
}

// A command-language line through the family's entry (which drops the
// caller's line end).
void family_command(Ctx& c, const std::string& line) {
    const std::string text = line + "\n";
    switch (c.family()) {
        case Family::awg: c.m.awg()->parser(text); break;
        case Family::dsm: c.m.dsm()->parser(text); break;
        case Family::dsm2: c.m.dsm2()->parser(text); break;
        case Family::syn: c.m.syn()->parser(text); break;
        case Family::wm: c.m.wm()->parser(text); break;
    }
}

// --- actions shared by several headers -----------------------------------------

void stop_module(Ctx& c) {
    switch (c.family()) {
        case Family::awg:
        case Family::dsm: c.api().stop(); break;
        case Family::dsm2: c.m.dsm2()->set_abort(true); break;
        case Family::syn: c.m.syn()->set_reset(true); break;
        case Family::wm: c.m.wm()->reset_master(); break;
    }
    c.check();
}

void trigger_module(Ctx& c) {
    if (c.family() != Family::awg && c.family() != Family::dsm)
        return c.error(ERR_EXECUTION, std::string("a ") + family_name(c.family()) + " module has no trigger");
    c.api().set_trigger(true);
    c.check();
}

void download(Ctx& c) {
    if (c.family() == Family::wm)
        c.m.wm()->go();
    else
        c.api().download();
    c.check();
}

// --- the common commands ----------------------------------------------------------

void common_command(Ctx& c) {
    const std::string name = c.u.path.empty() ? "" : c.u.path[0];
    Scpi_Status& s = c.status;
    const bool q = c.u.query;
    auto is = [&](const char* n, bool query) { return iequal(name, n) && q == query; };
    auto no_params = [&] { return c.count(0); };
    if (is("IDN", true)) {
        if (!no_params()) return;
        const Module_Info& i = c.m.info();
        c.answer("Kavex," + no_commas(i.model.empty() ? family_name(i.family) : i.model) + "," +
                 std::to_string(i.sn) + "," + no_commas(i.firmware.empty() ? "unknown" : i.firmware));
    } else if (is("RST", false)) {
        if (no_params()) stop_module(c);
    } else if (is("CLS", false)) {
        if (!no_params()) return;
        s.errors.clear();
        s.esr = 0;
    } else if (is("OPC", false)) {
        // Commands run one after the other: everything before is done.
        if (no_params()) s.esr |= ESR_OPC;
    } else if (is("OPC", true)) {
        if (no_params()) c.answer("1");
    } else if (is("WAI", false)) {
        (void)no_params();
    } else if (is("TRG", false)) {
        if (no_params()) trigger_module(c);
    } else if (is("ESR", true)) {
        if (!no_params()) return;
        c.answer(std::to_string(s.esr));
        s.esr = 0;
    } else if (is("ESE", false) || is("SRE", false)) {
        uint64_t v = 0;
        if (!c.count(1) || !c.integer(0, 0, 255, v)) return;
        (iequal(name, "ESE") ? s.ese : s.sre) = static_cast<uint8_t>(v);
    } else if (is("ESE", true)) {
        if (no_params()) c.answer(std::to_string(s.ese));
    } else if (is("SRE", true)) {
        if (no_params()) c.answer(std::to_string(s.sre));
    } else if (is("STB", true)) {
        if (!no_params()) return;
        unsigned stb = 0;
        if (s.errors.size()) stb |= 0x04;
        if (s.esr & s.ese) stb |= 0x20;
        if (stb & s.sre) stb |= 0x40;
        c.answer(std::to_string(stb));
    } else if (is("TST", true)) {
        if (!no_params()) return;
        // The module answers a status request: 0, else 1.
        (void)c.api().get_status();
        c.answer(c.api().get_outcome().ok() ? "0" : "1");
    } else {
        c.error(ERR_UNDEFINED_HEADER, c.u.header);
    }
}

// --- the tree -----------------------------------------------------------------------

struct Entry {
    Header_Pattern pattern;
    unsigned families;
    bool set, query;
    std::function<void(Ctx&)> run;
};

void awg_style(Ctx& c) {
    DOZ::AWG::AWG_API& a = *c.m.awg();
    if (c.u.query) {
        if (c.count(0)) c.answer(a.style());
        return;
    }
    if (!c.count(1)) return;
    const std::string& v = c.u.params[0].value;
    double code = 0;
    if (parse_number(v, code)) {
        if (code < 0 || code > 511 || code != std::floor(code))
            return c.error(ERR_DATA_OUT_OF_RANGE, c.u.header + " takes a style name or a code 0..511");
        a.set_code(static_cast<int32_t>(code));
        c.check();
        return;
    }
    // A style by name: the code whose style has it.
    const int32_t before = a.get_code();
    for (int32_t k = 0; k <= 511; ++k) {
        a.set_code(k);
        if (iequal(a.style(), v)) return void(c.check());
    }
    a.set_code(before);
    c.error(ERR_ILLEGAL_VALUE, "no waveform style is called '" + v + "'");
}

// The index of the current style's frequency parameter, or -1.
int32_t frequency_parameter(DOZ::AWG::AWG_API& a) {
    const int32_t n = static_cast<int32_t>(a.para_n());
    for (int32_t i = 0; i < n && i < 8; ++i) {
        std::string name = a.para_name(i);
        for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (name.find("freq") != std::string::npos) return i;
    }
    return -1;
}

void awg_parameter(Ctx& c, int32_t i) {
    DOZ::AWG::AWG_API& a = *c.m.awg();
    const bool real = a.get_need_double();
    if (c.u.query) {
        if (c.count(0)) c.answer(real ? num(a.get_para_d(i)) : num(a.get_para_u(i)));
        return;
    }
    if (!c.count(1)) return;
    if (real) {
        double v = 0;
        if (!c.number(0, -1e300, 1e300, v, true)) return;
        a.set_para_d(i, v);
    } else {
        uint64_t v = 0;
        if (!c.integer(0, 0, 4294967295.0, v)) return;
        a.set_para_u(i, v);
    }
    c.check();
}

void awg_data(Ctx& c) {
    DOZ::AWG::AWG_API& a = *c.m.awg();
    if (c.u.query) {
        if (!c.count(0)) return;
        if (!c.registry.simulated())
            return c.error(ERR_HARDWARE_MISSING, "the memory is read back on the simulated bus only");
        DOZ::Sim::Awg_Memory mem;
        std::string error;
        if (!DOZ::Sim::read_awg_memory(a, false, mem, error)) return c.error(ERR_EXECUTION, error);
        const std::size_t delay = a.get_delay(), length = a.get_data_length();
        const std::vector<uint16_t>& all = mem.codes[0];
        if (all.size() < delay + length) return c.error(ERR_EXECUTION, "the memory holds fewer samples than played");
        c.answer(codes_block(std::vector<uint16_t>(all.begin() + static_cast<std::ptrdiff_t>(delay),
                                                   all.begin() + static_cast<std::ptrdiff_t>(delay + length))));
        return;
    }
    if (!c.count(1)) return;
    if (c.u.params[0].kind != Param_Kind::block)
        return c.error(ERR_DATA_TYPE, c.u.header + " takes a definite-length block of int16 codes");
    std::vector<int16_t> codes;
    if (!block_codes(c.u.params[0].value, codes))
        return c.error(ERR_INVALID_BLOCK, "the block holds an odd number of bytes (int16 codes are two each)");
    // The codes are checked whole and loaded, then downloaded.
    if (!a.user_samples(codes)) return void(c.check());
    a.download();
    c.check();
}

void markers(Ctx& c, const std::string& what) {
    DOZ::Common_API& a = c.api();
    const int max = c.family() == Family::dsm2 ? 1 : 3;
    int i = 0;
    if (!c.index(max, i)) return;
    const bool is_bool = what == "state" || what == "polarity";
    if (c.u.query) {
        if (!c.count(0)) return;
        if (c.family() == Family::dsm2) {
            // Read from the module's registers: no answer when the read failed.
            DOZ::DSM2::DSMX2& d = *c.m.dsm2();
            uint64_t v = 0;
            if (what == "start") v = d.get_marker_start();
            if (what == "width") v = d.get_marker_width();
            if (what == "state") v = d.get_marker_enable();
            if (what == "polarity") v = d.get_marker_polarity();
            if (c.check()) c.answer(num(v));
            return;
        }
        uint64_t v = 0;
        if (what == "start") v = i == 1 ? a.get_marker1_start() : i == 2 ? a.get_marker2_start() : a.get_marker3_start();
        if (what == "width") v = i == 1 ? a.get_marker1_width() : i == 2 ? a.get_marker2_width() : a.get_marker3_width();
        if (what == "state")
            v = i == 1 ? a.get_marker1_enabled() : i == 2 ? a.get_marker2_enabled() : a.get_marker3_enabled();
        if (what == "polarity")
            v = i == 1 ? a.get_marker1_polarity() : i == 2 ? a.get_marker2_polarity() : a.get_marker3_polarity();
        c.answer(num(v));
        return;
    }
    if (!c.count(1)) return;
    bool b = false;
    uint64_t v = 0;
    if (is_bool ? !c.boolean(0, b) : !c.integer(0, 0, c.family() == Family::dsm2 ? 255 : 4294967295.0, v)) return;
    const auto n = static_cast<uint32_t>(v);
    if (c.family() == Family::dsm2) {
        DOZ::DSM2::DSMX2& d = *c.m.dsm2();
        if (what == "start") d.set_marker_start(static_cast<uint8_t>(n));
        if (what == "width") d.set_marker_width(static_cast<uint8_t>(n));
        if (what == "state") d.set_marker_enable(b);
        if (what == "polarity") d.set_marker_polarity(b);
    } else if (what == "start") {
        i == 1 ? a.set_marker1_start(n) : i == 2 ? a.set_marker2_start(n) : a.set_marker3_start(n);
    } else if (what == "width") {
        i == 1 ? a.set_marker1_width(n) : i == 2 ? a.set_marker2_width(n) : a.set_marker3_width(n);
    } else if (what == "state") {
        i == 1 ? a.set_marker1_enabled(b) : i == 2 ? a.set_marker2_enabled(b) : a.set_marker3_enabled(b);
    } else {
        i == 1 ? a.set_marker1_polarity(b) : i == 2 ? a.set_marker2_polarity(b) : a.set_marker3_polarity(b);
    }
    c.check();
}

void chirp(Ctx& c, bool reset_time) {
    int i = 0;
    if (!c.index(3, i)) return;
    if (c.u.query) {
        if (!c.count(0)) return;
        uint64_t v = 0;
        if (c.family() == Family::dsm) {
            DOZ::DSM::DSMX& d = *c.m.dsm();
            if (reset_time)
                v = i == 1 ? d.get_RESET_T1() : i == 2 ? d.get_RESET_T2() : d.get_RESET_T3();
            else
                v = i == 1 ? d.get_chirp1() : i == 2 ? d.get_chirp2() : d.get_chirp3();
        } else {
            DOZ::DSM2::DSMX2& d = *c.m.dsm2();
            if (reset_time)
                v = i == 1 ? d.get_reset_t1() : i == 2 ? d.get_reset_t2() : d.get_reset_t3();
            else
                v = i == 1 ? d.get_chirp1() : i == 2 ? d.get_chirp2() : d.get_chirp3();
            if (!c.check()) return;  // the registers could not be read
        }
        c.answer(num(v));
        return;
    }
    uint64_t v = 0;
    if (!c.count(1) || !c.integer(0, 0, 4294967295.0, v)) return;
    if (c.family() == Family::dsm) {
        DOZ::DSM::DSMX& d = *c.m.dsm();
        const auto n = static_cast<uint32_t>(v);
        if (reset_time)
            i == 1 ? d.set_RESET_T1(n) : i == 2 ? d.set_RESET_T2(n) : d.set_RESET_T3(n);
        else
            i == 1 ? d.set_chirp1(v) : i == 2 ? d.set_chirp2(v) : d.set_chirp3(v);
    } else {
        DOZ::DSM2::DSMX2& d = *c.m.dsm2();
        if (reset_time)
            i == 1 ? d.set_reset_t1(v) : i == 2 ? d.set_reset_t2(v) : d.set_reset_t3(v);
        else
            i == 1 ? d.set_chirp1(v) : i == 2 ? d.set_chirp2(v) : d.set_chirp3(v);
    }
    c.check();
}

void module_language(Ctx& c) {
    if (!c.count(1)) return;
    if (c.u.params[0].kind != Param_Kind::string)
        return c.error(ERR_DATA_TYPE, c.u.header + " takes a quoted command line");
    const DOZ::Command_Check check = DOZ::check_remote_command(c.u.params[0].value, c.registry.policy());
    if (check.refusal != DOZ::Command_Refusal::none) {
        // 201: file access refused, 202: a name outside the data folder,
        // 203: a permanent change not allowed.
        const int code = check.refusal == DOZ::Command_Refusal::file_access          ? 201
                         : check.refusal == DOZ::Command_Refusal::outside_data_folder ? 202
                                                                                      : 203;
        return c.error(code, check.message);
    }
    family_command(c, check.line);
    // A line that failed answers nothing, as every failed query.
    if (!c.check() || !c.u.query) return;
    c.api().update();
    c.answer(kavex_serve::quoted(c.api().Talk));
}

const std::vector<Entry>& tree() {
    static const std::vector<Entry> t = [] {
        std::vector<Entry> e;
        auto add = [&](const char* p, unsigned fam, bool set, bool query, std::function<void(Ctx&)> run) {
            e.push_back(Entry{Header_Pattern(p), fam, set, query, std::move(run)});
        };
        add("SYSTem:ERRor[:NEXT]", ALL, false, true, [](Ctx& c) {
            if (c.count(0)) c.answer(format_error(c.status.errors.pop()));
        });
        add("SYSTem:ERRor:COUNt", ALL, false, true, [](Ctx& c) {
            if (c.count(0)) c.answer(std::to_string(c.status.errors.size()));
        });
        add("SYSTem:VERSion", ALL, false, true, [](Ctx& c) {
            if (c.count(0)) c.answer("1999.0");
        });
        add("SYSTem:COMMand", ALL, true, true, module_language);
        add("STATus:MODule", ALL, false, true, [](Ctx& c) {
            if (!c.count(0)) return;
            const uint32_t w = c.api().get_status();
            if (c.check()) c.answer(std::to_string(w) + "," + kavex_serve::quoted(DOZ::status_text(w)));
        });
        add("ARM", AWG | DSM | DSM2, true, false, [](Ctx& c) {
            if (!c.count(0)) return;
            if (c.family() == Family::dsm2)
                c.m.dsm2()->set_arm(true);
            else
                c.api().arm();
            c.check();
        });
        add("RUN", AWG | DSM | DSM2 | SYN, true, false, [](Ctx& c) {
            if (!c.count(0)) return;
            if (c.family() == Family::dsm2)
                c.m.dsm2()->set_free_run(true);
            else if (c.family() == Family::syn)
                c.m.syn()->set_reset(false);
            else
                c.api().restart();
            c.check();
        });
        add("STOP", ALL, true, false, [](Ctx& c) {
            if (c.count(0)) stop_module(c);
        });
        add("DOWNload", AWG | DSM | WM, true, false, [](Ctx& c) {
            if (c.count(0)) download(c);
        });
        add("TRIGger[:IMMediate]", AWG | DSM, true, false, [](Ctx& c) {
            if (c.count(0)) trigger_module(c);
        });
        add("TRIGger:AUTO[:STATe]", AWG | DSM, true, true, [](Ctx& c) {
            bool b = false;
            if (c.u.query) {
                if (!c.count(0)) return;
                b = c.api().get_auto_trig_enable();
                if (c.check()) c.answer(b ? "1" : "0");
                return;
            }
            if (!c.count(1) || !c.boolean(0, b)) return;
            c.api().set_auto_trig_enable(b);
            c.check();
        });
        add("TRIGger:AUTO:PERiod", AWG | DSM, true, true, [](Ctx& c) {
            if (c.u.query) {
                if (!c.count(0)) return;
                const double v = c.api().get_auto_trig_period();
                if (c.check()) c.answer(num(v));
                return;
            }
            double v = 0;
            if (!c.count(1) || !c.number(0, 0, 1e6, v)) return;
            c.api().set_auto_trig_period(v);
            c.check();
        });
        add("CLOCk[:FREQuency]", AWG | DSM, true, true, [](Ctx& c) {
            if (c.u.query) {
                if (c.count(0)) c.answer(num(c.api().get_Clock_Frequency()));
                return;
            }
            double v = 0;
            if (!c.count(1) || !c.number(0, 1.0, 1e11, v, true)) return;
            if (c.family() == Family::awg)
                c.m.awg()->set_Clock_Frequency(v);
            else
                c.api().set_Clock_Frequency(v);
            c.check();
        });
        add("[SOURce:]DATA:LENGth", AWG | DSM | DSM2, true, true, [](Ctx& c) {
            if (c.u.query) {
                if (!c.count(0)) return;
                if (c.family() == Family::dsm2) {
                    const uint32_t v = c.m.dsm2()->get_datalength();
                    if (c.check()) c.answer(num(uint64_t{v}));
                } else {
                    c.answer(num(uint64_t{c.api().get_data_length()}));
                }
                return;
            }
            uint64_t v = 0;
            if (!c.count(1) || !c.integer(0, 1, 4294967295.0, v)) return;
            if (c.family() == Family::dsm2)
                c.m.dsm2()->set_datalength(static_cast<uint32_t>(v));
            else
                c.api().set_data_length(static_cast<uint32_t>(v));
            c.check();
        });
        add("[SOURce:]DELay", AWG | DSM, true, true, [](Ctx& c) {
            if (c.u.query) {
                if (c.count(0)) c.answer(num(uint64_t{c.api().get_delay()}));
                return;
            }
            uint64_t v = 0;
            if (!c.count(1) || !c.integer(0, 0, 4294967295.0, v)) return;
            c.api().set_delay(static_cast<uint32_t>(v));
            c.check();
        });
        add("MARKer#:STARt", AWG | DSM | DSM2, true, true, [](Ctx& c) { markers(c, "start"); });
        add("MARKer#:WIDTh", AWG | DSM | DSM2, true, true, [](Ctx& c) { markers(c, "width"); });
        add("MARKer#[:STATe]", AWG | DSM | DSM2, true, true, [](Ctx& c) { markers(c, "state"); });
        add("MARKer#:POLarity", AWG | DSM | DSM2, true, true, [](Ctx& c) { markers(c, "polarity"); });
        add("[SOURce:]FUNCtion[:SHAPe]", AWG | WM, true, true, [](Ctx& c) {
            if (c.family() == Family::awg) return awg_style(c);
            if (c.u.query) return c.error(ERR_UNDEFINED_HEADER, c.u.header + " (a WM module does not tell its table)");
            if (!c.count(1)) return;
            const std::string& v = c.u.params[0].value;
            if (!iequal(v, "SINE") && !iequal(v, "SIN") && !iequal(v, "RAMP"))
                return c.error(ERR_ILLEGAL_VALUE, "a WM module plays SINE or RAMP");
            family_command(c, iequal(v, "RAMP") ? "!ramp" : "!sine");
            c.check();
        });
        add("[SOURce:]FUNCtion:CODE", AWG, true, true, [](Ctx& c) {
            if (c.u.query) {
                if (c.count(0)) c.answer(std::to_string(c.api().get_code()));
                return;
            }
            uint64_t v = 0;
            if (!c.count(1) || !c.integer(0, 0, 511, v)) return;
            c.api().set_code(static_cast<int32_t>(v));
            c.check();
        });
        add("[SOURce:]FUNCtion:PARameter#", AWG, true, true, [](Ctx& c) {
            const int n = static_cast<int>(c.m.awg()->para_n());
            int i = 0;
            if (n == 0) return c.error(ERR_SETTINGS_CONFLICT, "the waveform style takes no parameters");
            if (c.index(n < 8 ? n : 8, i)) awg_parameter(c, i - 1);
        });
        add("[SOURce:]FUNCtion:PARameter#:NAME", AWG, false, true, [](Ctx& c) {
            const int n = static_cast<int>(c.m.awg()->para_n());
            int i = 0;
            if (n == 0) return c.error(ERR_SETTINGS_CONFLICT, "the waveform style takes no parameters");
            if (c.count(0) && c.index(n < 8 ? n : 8, i)) c.answer(kavex_serve::quoted(c.m.awg()->para_name(i - 1)));
        });
        add("[SOURce:]FREQuency", AWG, true, true, [](Ctx& c) {
            const int32_t i = frequency_parameter(*c.m.awg());
            if (i < 0)
                return c.error(ERR_SETTINGS_CONFLICT, "the style " + c.m.awg()->style() + " has no frequency");
            awg_parameter(c, i);
        });
        add("[SOURce:]DATA[:DAC]", AWG, true, true, awg_data);
        add("[SOURce:]CHIRp#", DSM | DSM2, true, true, [](Ctx& c) { chirp(c, false); });
        add("[SOURce:]RTIMe#", DSM | DSM2, true, true, [](Ctx& c) { chirp(c, true); });
        add("[SOURce:]TRIangle", DSM2, true, false, [](Ctx& c) {
            bool b = false;
            if (!c.count(1) || !c.boolean(0, b)) return;
            c.m.dsm2()->set_triangle_chirp(b);
            c.check();
        });
        add("[SOURce:]FREQuency:CODE#", SYN, true, false, [](Ctx& c) {
            int i = 0;
            uint64_t v = 0;
            if (!c.index(2, i) || !c.count(1) || !c.integer(0, 0, 4294967295.0, v)) return;
            const auto n = static_cast<uint32_t>(v);
            i == 1 ? c.m.syn()->set_frequency_code_cha(n) : c.m.syn()->set_frequency_code_chb(n);
            c.check();
        });
        add("[SOURce:]PHASe:CODE#", SYN, true, false, [](Ctx& c) {
            int i = 0;
            uint64_t v = 0;
            if (!c.index(2, i) || !c.count(1) || !c.integer(0, 0, 0xFFFF, v)) return;
            const auto n = static_cast<uint32_t>(v);
            i == 1 ? c.m.syn()->set_phase_code_cha(n) : c.m.syn()->set_phase_code_chb(n);
            c.check();
        });
        add("[SOURce:]RATE:A", WM, true, false, [](Ctx& c) {
            uint64_t v = 0;
            if (!c.count(1) || !c.integer(0, 0, 4294967295.0, v)) return;
            c.m.wm()->set_freq_A(static_cast<uint32_t>(v));
            c.check();
        });
        add("[SOURce:]RATE:B", WM, true, false, [](Ctx& c) {
            uint64_t v = 0;
            if (!c.count(1) || !c.integer(0, 1, 4294967295.0, v)) return;
            c.m.wm()->set_freq_B(static_cast<uint32_t>(v));
            c.check();
        });
        return e;
    }();
    return t;
}

const Entry* lookup(const std::vector<std::string>& path, int& suffix) {
    for (const Entry& e : tree())
        if (e.pattern.match(path, suffix)) return &e;
    return nullptr;
}

}  // namespace

int outcome_error_code(int outcome_code) {
    switch (static_cast<DOZ::Outcome_Code>(outcome_code)) {
        case DOZ::Outcome_Code::ok: return 0;
        case DOZ::Outcome_Code::bad_argument: return ERR_DATA_OUT_OF_RANGE;
        case DOZ::Outcome_Code::out_of_pages: return ERR_OUT_OF_MEMORY;
        default: return 100 + outcome_code;
    }
}

std::string execute_message(Served_Module& m, Scpi_Status& status, const Module_Registry& registry,
                            const std::string& message) {
    std::vector<std::string> answers;
    std::vector<std::string_view> units;
    int error = 0;
    std::string detail;
    if (!split_units(message, units, error, detail)) {
        status.add(error, detail);
        return {};
    }
    // A header without a leading ':' after the first unit is looked up below
    // the previous unit's node first.
    std::vector<std::string> prefix;
    for (std::string_view text : units) {
        Program_Unit u;
        if (!parse_unit(text, u, error, detail)) {
            status.add(error, detail);
            continue;
        }
        if (u.path.empty()) continue;
        int suffix = 0;
        if (u.common) {
            Ctx c{m, status, registry, u, 0, answers};
            common_command(c);
            continue;
        }
        const Entry* e = nullptr;
        std::vector<std::string> path = u.path;
        if (!u.absolute && !prefix.empty()) {
            std::vector<std::string> joined = prefix;
            joined.insert(joined.end(), u.path.begin(), u.path.end());
            if ((e = lookup(joined, suffix))) path = joined;
        }
        if (!e) e = lookup(u.path, suffix);
        if (!e || !(e->families & bit(m.info().family)) || (u.query ? !e->query : !e->set)) {
            std::string why = u.header;
            if (e && !(e->families & bit(m.info().family)))
                why += std::string(" (not a command of a ") + family_name(m.info().family) + " module)";
            else if (e)
                why += u.query ? " (no query form)" : " (query only)";
            status.add(ERR_UNDEFINED_HEADER, why);
            continue;
        }
        prefix.assign(path.begin(), path.end() - 1);
        Ctx c{m, status, registry, u, suffix, answers};
        e->run(c);
    }
    std::string out;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        if (i) out += ';';
        out += answers[i];
    }
    return out;
}

}  // namespace kavex_serve
