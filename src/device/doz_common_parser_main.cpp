// The '!' action table, the memory flush, the '@' ASIC line table and the
// letter commands.
#include <array>

#include "device/doz_common_parser.h"
#include "device/doz_common_parser_args.h"
#include "support/format.h"

namespace DOZ {

namespace {

using P = DOZ_Common_Parser;

// Decimal argument as an unsigned value: missing or unreadable gives 0, and "-1" wraps to
// 0xFFFFFFFF.
uint32_t d_arg(const char* a) { return static_cast<uint32_t>(Command_Args(a).d()); }
// Any non-zero number switches on; a missing, unreadable or too large one counts as off.
bool flag_arg(const char* a) { return Command_Args(a).d() != 0; }

// "mask_bank" / "mask_ram": index and value; an index outside the 16 entries
// changes nothing.
void set_mask(P& p, std::array<uint32_t, 16>& masks, const char* label, const char* a) {
    // One reader takes both values in turn, the index in decimal and the value in hex, so "3 1F"
    // puts 0x1F into entry 3. With no arguments both read as 0, and entry 0 is cleared.
    Command_Args args(a);
    const int32_t i = args.d();
    const uint32_t v = args.x();
    // Tested while still signed, so a negative index is refused here before the cast to size_t
    // could turn it into a huge one.
    if (i < 0 || i > 15) {
        p.log.report(sformat("%s[%d]: index out of range\n", label, i));
        // The refusal is recorded in the outcome, because the parser still returns 1 for a command
        // whose keyword was found.
        p.outcome.note(Outcome_Code::bad_argument, sformat("%s index %d out of range (0..15)", label, i));
        return;
    }
    masks[static_cast<std::size_t>(i)] = v;
    p.log.report(sformat("%s[%d]: ", label, i));
    p.log.report(sformat("%03X\n", v));
}

// Without a number it triggers once; with a number it triggers that many times, and 0 or a
// negative count does nothing.
void trigger(P& p, const char* a) {
    int32_t count = 0;
    // Uses read_int and not d(), which would give 0 both for a missing number and for a typed 0.
    if (!Command_Args(a).read_int(count)) {
        p.module.module_trigger();
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        p.module.module_trigger();
        my_delay(10);
    }
}

// Rows are tried from the top and match as prefixes, so the longer keyword must come first:
// "synci_ki" before "synci", "trigger_auto" before "trigger", "vref_write" before "vref",
// "mask_bank" and "mask_ram" before "mask". The other way round, "!vref_write 5" would run the
// "vref" action with "_write 5", which reads as 0. The lambdas must not capture anything, as the
// rows hold plain function pointers.
const P::Keyword_Row MAIN_ROWS[] = {
    {"download", 0, [](P& p, const char*) { p.dump_data(); }},
    {"ckrst", 0, [](P& p, const char* a) { p.module.ckrst(d_arg(a)); }},
    {"sleep", 0, [](P& p, const char* a) { p.module.sleep(d_arg(a)); }},
    {"synci_ki", 0, [](P& p, const char* a) { p.module.synci_ki(d_arg(a)); }},
    {"slave", 0, [](P& p, const char* a) { p.module.module_slave(d_arg(a)); }},
    {"datalengthenable", 0, [](P& p, const char* a) { p.module.data_length_enable(d_arg(a)); }},
    {"restart", 0,
     [](P& p, const char*) {
         // Waveform codes 253 to 255 go to free run; every other code takes the normal restart.
         const int32_t code = p.wave.wf->code;
         if (code >= 253 && code <= 255)
             p.module.module_free_run();
         else
             p.module.module_restart();
     }},
    {"stop", 0, [](P& p, const char*) { p.module.module_stop(); }},
    {"flush", 0, [](P& p, const char*) { p.memory_flush(); }},
    {"arm", 0, [](P& p, const char*) { p.module.module_arm(); }},
    {"?status", 0, [](P& p, const char*) { p.module.module_status(); }},
    {"loop_count", 0, [](P& p, const char* a) { p.module.set_loop_count(d_arg(a)); }},
    // The sync rows cross over: T1 keywords set T2 and T2 keywords set T1.
    {"sync_T1", 0, [](P& p, const char* a) { p.module.set_sync_T2(d_arg(a)); }},
    {"sync_T2", 0, [](P& p, const char* a) { p.module.set_sync_T1(d_arg(a)); }},
    {"wait_synci", 0, [](P& p, const char* a) { p.module.set_sync_T2(d_arg(a)); }},
    {"wait_synco", 0, [](P& p, const char* a) { p.module.set_sync_T1(d_arg(a)); }},
    {"marker", 0, [](P& p, const char* a) { p.module.marker_enable(d_arg(a)); }},
    {"trigger_auto", 0, [](P& p, const char* a) { p.module.trigger_auto(d_arg(a)); }},
    {"trigger", 0, trigger},
    {"synco", 0, [](P& p, const char* a) { p.module.synco_enable(d_arg(a)); }},
    {"synci", 0, [](P& p, const char* a) { p.module.synci_enable(d_arg(a)); }},
    {"module_id", 0,
     [](P& p, const char*) { p.log.report(sformat("Module_ID: %d\n", static_cast<int>(p.common.module_id))); }},
    {"vref_write", 0, [](P& p, const char* a) { p.module.module_vref_write(d_arg(a)); }},
    {"vref", 0, [](P& p, const char* a) { p.module.module_vref(d_arg(a)); }},
    {"datan", 0, [](P& p, const char* a) { p.module.module_datan(d_arg(a)); }},
    {"page", 0, [](P& p, const char* a) { p.module.module_page(d_arg(a)); }},
    {"mask_bank", 0, [](P& p, const char* a) { set_mask(p, p.wave.mask_bank, "Mask_Bank", a); }},
    {"mask_ram", 0, [](P& p, const char* a) { set_mask(p, p.wave.mask_ram, "Mask_RAM", a); }},
    {"mask", 0,
     [](P& p, const char* a) {
         // The mask is read as hex and stored whole, but the log shows only its low 12 bits: 1ABC
         // is logged as ABC.
         const uint32_t v = Command_Args(a).x();
         p.wave.function_mask = v;
         p.log.report(sformat("Masak: %03X\n", v & 0xFFF));
     }},
    {"resel", 0, [](P& p, const char* a) { p.module.module_gal_resel(d_arg(a)); }},
    {"sesel", 0, [](P& p, const char* a) { p.module.module_gal_sesel(d_arg(a)); }},
    {"rsel", 0, [](P& p, const char* a) { p.module.module_gal_rsel(d_arg(a)); }},
    {"rst", 0, [](P& p, const char* a) { p.module.module_gal_rst(d_arg(a)); }},
    {"pre", 0, [](P& p, const char* a) { p.module.module_gal_pre(d_arg(a)); }},
    {"mrkoe", 0, [](P& p, const char* a) { p.module.multi_marker_enable(1, flag_arg(a)); }},
    {"mrksel", 0, [](P& p, const char* a) { p.module.multi_marker_polarity(1, flag_arg(a)); }},
    {"user_file", 0,
     [](P& p, const char* a) {
         // The file name comes first and ends at a blank, so it cannot contain spaces. If the name
         // is missing, the clock read fails as well, and the import is called with an empty name
         // and clock 0.
         Command_Args args(a);
         std::string name;
         double clock = 0.0;
         args.read_word(name, 1023);
         args.read_double(clock);
         p.common.import_user_data(0, name, clock);
     }},
    {"ckm_start", 0, [](P& p, const char* a) { p.clock_module.set_start(Command_Args(a).lf()); }},
    {"ckm_stop", 0, [](P& p, const char* a) { p.clock_module.set_stop(Command_Args(a).lf()); }},
    {"ckm_step", 0, [](P& p, const char* a) { p.clock_module.set_step(Command_Args(a).lf()); }},
    {"ckm_addr", 0,
     [](P& p, const char* a) {
         // Assigned here as well as in redirect_by_sn(), so the address can be set before the logs
         // have been redirected.
         p.clock_module.assign_usb(p.usb);
         p.clock_module.set_addr(d_arg(a));
     }},
    {"ckm_channel", 0,
     [](P& p, const char* a) { p.clock_module.set_channel(static_cast<double>(Command_Args(a).d())); }},
};

// No keyword here begins another, so the order of the rows does not matter. Arguments start right
// after the keyword, with or without a blank: "@div2" and "@div 2" both pass 2.
const P::Keyword_Row ASIC_ROWS[] = {
    {"doff", 0, [](P& p, const char* a) { p.module.set_doff(flag_arg(a)); }},
    {"conf", 0, [](P& p, const char* a) { p.asic.set_conf(flag_arg(a)); }},
    {"reset", 0, [](P& p, const char* a) { p.asic.reset(flag_arg(a)); }},
    {"stop", 0, [](P& p, const char* a) { p.asic.stop(flag_arg(a)); }},
    {"ks", 0, [](P& p, const char* a) { p.asic.ks(flag_arg(a)); }},
    {"wr", 0, [](P& p, const char* a) { p.asic.wr(flag_arg(a)); }},
    {"ate", 0, [](P& p, const char* a) { p.asic.ate(flag_arg(a)); }},
    {"ke", 0, [](P& p, const char* a) { p.asic.ke(flag_arg(a)); }},
    {"div", 0, [](P& p, const char* a) { p.asic.div(d_arg(a)); }},
    {"ip", 0, [](P& p, const char* a) { p.asic.ip(d_arg(a)); }},
    {"pe", 0, [](P& p, const char* a) { p.asic.pe(flag_arg(a)); }},
    {"hspc", 0, [](P& p, const char* a) { p.asic.hspc(flag_arg(a)); }},
    {"hstc", 0, [](P& p, const char* a) { p.asic.hstc(flag_arg(a)); }},
    {"ckie", 0, [](P& p, const char* a) { p.asic.ckie(flag_arg(a)); }},
    {"rpss", 0, [](P& p, const char* a) { p.asic.rpss(flag_arg(a)); }},
    {"ck2s", 0, [](P& p, const char* a) { p.asic.ck2s(flag_arg(a)); }},
    {"null", 0, [](P& p, const char* a) { p.asic.set_null(d_arg(a)); }},
};

}  // namespace

std::vector<std::string> service_keywords();  // the service and FPGA tables' keywords

// The two tables here hold bare keywords, so the class character is put in front; the service
// keywords are taken over as they come.
std::vector<std::string> DOZ_Common_Parser::keywords() {
    std::vector<std::string> out;
    for (const auto& r : MAIN_ROWS) out.push_back(std::string("!") + r.keyword);
    for (const auto& r : ASIC_ROWS) out.push_back(std::string("@") + r.keyword);
    for (auto& k : service_keywords()) out.push_back(std::move(k));
    return out;
}

// The caller has seen '!' at text[0], so text + 1 is at worst the terminating NUL. The result
// tells only that a keyword matched, not that its action succeeded.
int DOZ_Common_Parser::parser_main(const char* text) {
    const char* args = nullptr;
    const Keyword_Row* row = match_row(MAIN_ROWS, text + 1, args);
    if (!row) return 0;
    row->action(*this, args);
    return 1;
}

// Works like parser_main, on the text after '@'. A 0 sends parser() on to the FPGA table.
int DOZ_Common_Parser::parser_asic(const char* text) {
    const char* args = nullptr;
    const Keyword_Row* row = match_row(ASIC_ROWS, text + 1, args);
    if (!row) return 0;
    row->action(*this, args);
    return 1;
}

// Picks one of three sequences by module id; two ids have their own and return early, and all
// others run the last one. The steps drive hardware lines directly, so their order is part of the
// sequence.
void DOZ_Common_Parser::memory_flush() {
    if (common.module_id == 0x1400) {
        // Eight K cycles run with reset on, KE on and register 1 at 0. KE is then off while
        // register 1 goes to 1 and reset is released, and the closing cycles run with KE on again.
        asic.ate(false);
        asic.ke(true);
        asic.reset(true);
        asic.set_reg1(0);
        asic.set_k(0);
        asic.cycle_k(8);
        asic.ke(false);
        asic.set_reg1(1);
        asic.reset(false);
        asic.ke(true);
        asic.cycle_k(2);
        asic.cycle_k(5);
        return;
    }
    if (common.module_id == 0x3300) {
        // This model leaves the whole flush to the module part and touches no ASIC line from here.
        module.module_flush();
        return;
    }
    // Here the first four K cycles come before KE goes off and reset goes on. The ATE pulse falls
    // inside the reset, and KE is back on before the reset ends.
    asic.set_reg1(0);
    asic.cycle_k(4);
    asic.ke(false);
    asic.reset(true);
    asic.set_k(0);
    // A pulse on ATE that ends where the line was.
    const bool ate_was = asic.ate_state;
    asic.ate(!ate_was);
    asic.ate(ate_was);
    asic.set_reg1(1);
    asic.ke(true);
    asic.reset(false);
    // ASIC version 0x0AC gets six closing cycles, all other versions four.
    asic.cycle_k(common.version_asic == 0x0AC ? 6 : 4);
}

// The letter is the whole keyword and its argument may follow directly, as in "a1" or "a 1". Any
// text starting with a, d, i, k or r is accepted, so "abc" has no readable number and switches ATE
// off. Reading text[1] is within bounds because text[0] is a letter, so at worst it is the NUL.
int DOZ_Common_Parser::parser_letter(const char* text) {
    const char second = text[1];
    switch (text[0]) {
        case 'a': asic.ate(Command_Args(text + 1).d() != 0); return 1;
        // The value is hex, unlike the decimal flags of a and i: "d10" sets 16.
        case 'd': asic.set_di(Command_Args(text + 1).x()); return 1;
        case 'i': asic.ie(Command_Args(text + 1).d() != 0); return 1;
        case 'k':
            // The second character decides before any count is read: "k1" and "k10" both set K to
            // 1, while "k 10" runs 16 cycles because the count is hex. In the same way "kb"
            // selects the bus form, and eleven cycles need "k b".
            if (second == '0') asic.set_k(0);
            else if (second == '1') asic.set_k(1);
            else if (second == 'k') asic.toggle_k();
            else if (second == 'b') asic.kbus(Command_Args(text + 2).x() != 0);
            else asic.cycle_k(Command_Args(text + 1).x());
            return 1;
        case 'm':
            if (second == '0') {
                // KE is switched off before WR changes; m0 turns it on again afterwards, while m1
                // leaves it off.
                asic.ke(false);
                asic.wr(true);
                asic.ke(true);
                return 1;
            }
            if (second == '1') {
                asic.ke(false);
                asic.wr(false);
                return 1;
            }
            // Any other m command counts as not handled, so parser() still offers it to the FPGA
            // table.
            return 0;
        case 'r':
            // The register number is the character right after r and the hex value follows it: "r2
            // 1F" writes 0x1F to register 2, and "r2" alone writes 0.
            if (second == '0') asic.set_reg0(Command_Args(text + 2).x());
            else if (second == '1') asic.set_reg1(Command_Args(text + 2).x());
            else if (second == '2') asic.set_reg2(Command_Args(text + 2).x());
            else if (second == 'r') asic.set_reg1(0);
            else {
                // Reached by a plain "r" and by any other second character. Register 1 is held at
                // 0 while KE goes off and WR goes on, with a delay after each of the first two
                // steps, and is then set back to 1.
                asic.set_reg1(0);
                my_delay(1);
                asic.ke(false);
                my_delay(1);
                asic.wr(true);
                asic.set_reg1(1);
                asic.wr(true);
            }
            return 1;
        // parser() sends only the six letters above, so this serves just to give every path a
        // result.
        default: return 0;
    }
}

}  // namespace DOZ
