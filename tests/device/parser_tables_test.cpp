// Every keyword of every command table with its argument forms: the bytes on
// the wire (simulated bus transcript), the log line for log-only rows, the
// family hook for the hook rows, and which table caught the command.
#include <gtest/gtest.h>

#include "device/parser_fixture.h"
#include "sim/sim_hardware.h"
#include "sim/sim_module_common.h"

using namespace kavex_test;

namespace {

// The value says which parser stage must report the command. catch_line() turns it into the exact
// log text, so a keyword that moves to another stage fails its row.
enum class Table { main, service, fpga };

// Wire of rows whose traffic a separate test checks.
const Packets OWN_TRAFFIC = {Packet{}};

// One command and what it must leave behind. Command and log are stored as pointers, so strings
// built at run time must outlive the rows, as id_command and id_log do in ServiceTable.
struct Row {
    const char* command;
    Table table;
    // An empty list is a real expectation: nothing may be sent. OWN_TRAFFIC holds one empty
    // packet, so it differs from that list and walk() can tell "sends nothing" from "not
    // compared".
    Packets wire;  // OWN_TRAFFIC: not compared
    const char* log = nullptr;            // must appear in the function log
    // Compared even when left out, so a row without hooks also shows that no family hook ran.
    std::vector<std::string> calls = {};  // family hooks called
};

class Parser_Table_Test : public Parser_Test {
protected:
    // Runs the rows in order (the ASIC shadow carries over from row to row).
    void walk(const std::vector<Row>& rows) {
        for (const Row& r : rows) {
            SCOPED_TRACE(r.command);
            // Without this the exact comparisons below would see the packets and hook calls of
            // earlier rows as well.
            mark();
            EXPECT_EQ(dev->parser(r.command), 1);
            if (r.wire != OWN_TRAFFIC) {
                EXPECT_EQ(sent(), r.wire);
            }
            const std::string log = logged();
            // The log is searched rather than compared as a whole, because a command may write
            // more than its catch line.
            EXPECT_NE(log.find(catch_line(r)), std::string::npos) << log;
            if (r.log) {
                EXPECT_NE(log.find(r.log), std::string::npos) << log;
            }
            EXPECT_EQ(dev->calls, r.calls);
            EXPECT_EQ(dev->messages.Message_function_get().find("NULL"), std::string::npos);
        }
    }

    // Builds the expected line. The service stage logs without the leading character, so
    // "%eprom_exist" must appear as "parser_common0( eprom_exist )", while the other two stages
    // show the command whole.
    static std::string catch_line(const Row& r) {
        const std::string c = r.command;
        switch (r.table) {
            case Table::main: return "DOZ_Common_Parser::parser catches: ( " + c + " )\n";
            case Table::service: return "DOZ_Common_Parser::parser_common0( " + c.substr(1) + " )\n";
            case Table::fpga: return "DOZ_Common_Parser::parser_fpga catches: ( " + c + " )\n";
        }
        // No enumerator gets here; the line gives the function a value on the path after the
        // switch.
        return {};
    }
};

const Table M = Table::main;
const Table S = Table::service;
const Table F = Table::fpga;

}  // namespace

// Several arguments reach the wire changed. The sync and wait_sync rows send the argument plus one
// (5 gives 6, 1 gives 2). The ckm start, stop and step rows send the value divided by 1000, high
// byte first: 1e6 becomes 1000 = 0x03 0xE8, and 2e6 becomes 2000 = 0x07 0xD0. A bare "!trigger"
// fires once, but "!trigger 0" sends nothing.
TEST_F(Parser_Table_Test, MainActionTable) {
    // 4096 in decimal, the number the "!module_id" row looks for in the log.
    dev->common.module_id = 0x1000;
    walk({
        {"!download", M, {}, nullptr, {"dump_data"}},
        {"!ckrst 1", M, {{91, 1, 0}}},
        {"!sleep 1", M, {{90, 1, 0}}},
        {"!synci_ki 4", M, {{25, 4, 0}}},
        {"!slave 1", M, {{52, 1, 0}, {122, 1, 0}}},
        {"!datalengthenable 5", M, {{18, 5, 0}}},
        {"!restart", M, {{52, 1, 0}, {120, 0}}},
        {"!stop", M, {{121, 1, 0}, {52, 0, 0}}},
        {"!arm", M, {{52, 1, 0}, {21, 0}}},
        {"!?status", M, {{20, 0}}},
        {"!loop_count 3", M, {{24, 3, 0}}},
        // The sync rows cross: T1 keywords set T2 (23), T2 keywords T1 (22).
        {"!sync_T1 5", M, {{23, 6, 0}}},
        {"!sync_T2 5", M, {{22, 6, 0}}},
        {"!wait_synci 1", M, {{23, 2, 0}}},
        {"!wait_synco 1", M, {{22, 2, 0}}},
        {"!marker 1", M, {{13, 1, 0}}},
        {"!trigger_auto 1", M, {{19, 1, 0}}, "Module: trigger_auto: 1\n"},
        {"!trigger", M, {{123, 0}}},
        {"!trigger 3", M, {{123, 0}, {123, 0}, {123, 0}}},
        {"!trigger 0", M, {}},
        {"!synco 3", M, {{15, 3, 0}}},
        {"!synci 2", M, {{14, 2, 0}}},
        {"!module_id", M, {}, "Module_ID: 4096\n"},
        {"!vref_write 900", M, {}},
        {"!vref 750", M, {{60, 58, 0}}},
        {"!datan 1650", M, {{61, 128, 0}}},
        {"!page 3", M, {{70, 3, 0}}},
        {"!mask_bank 2 1ab", M, {}, "Mask_Bank[2]: 1AB\n"},
        {"!mask_ram 15 fff", M, {}, "Mask_RAM[15]: FFF\n"},
        {"!mask 1fff", M, {}, "Masak: FFF\n"},
        {"!resel 1", M, {{83, 1, 0}}},
        {"!sesel 1", M, {{84, 1, 0}}},
        {"!rsel 1", M, {{82, 1, 0}}},
        {"!rst 1", M, {{80, 1, 0}}},
        {"!pre 1", M, {{81, 1, 0}}},
        {"!mrkoe 5", M, {{200, 1, 1, 1, 0}}},
        {"!mrksel 0", M, {{200, 2, 1, 0, 0}}},
        {"!user_file no_such_file.dat 1e9", M, {}, "import_user_data filename: no_such_file.dat\n"},
        // Unbound, the clock module sends nothing; ckm_addr binds it.
        {"!ckm_start 1e6", M, {}},
        {"!ckm_addr 5", M, {}},
        {"!ckm_start 1e6", M, {{251, 5, 4, 0x13, 0x00, 0x03, 0xE8, 0}}},
        {"!ckm_stop 2e6", M, {{251, 5, 4, 0x23, 0x00, 0x07, 0xD0, 0}}},
        {"!ckm_step 1000", M, {{251, 5, 4, 0x33, 0x00, 0x00, 0x01, 0}}},
        {"!ckm_channel 2", M, {{251, 5, 4, 0x03, 0x00, 0x00, 0x02, 0}}},
    });
    // Rows that send nothing are checked by the value they store. In the mask rows the index is
    // decimal and the mask hex: "15 fff" puts 0xFFF into entry 15.
    EXPECT_EQ(dev->module.VREF_write, 900u);
    EXPECT_EQ(dev->wave.mask_bank[2], 0x1ABu);
    EXPECT_EQ(dev->wave.mask_ram[15], 0xFFFu);
    // The log line shows FFF, the low 12 bits, but the stored mask keeps bit 12 as well.
    EXPECT_EQ(dev->wave.function_mask, 0x1FFFu);
    EXPECT_EQ(dev->clock_module.addr, 5u);
    // Three triggers 10 ms apart, on the virtual clock.
    mark();
    // Waits are counted, not timed. Three triggers need three waits, so there is one per trigger
    // and not just one between neighbours.
    const auto waits = bus->clock().wait_count();
    dev->parser("!trigger 3");
    EXPECT_EQ(bus->clock().wait_count() - waits, 3u);
}

// Codes 253 to 255 must send 124 where the others tested send 120; the {52, 1, 0} packet before it
// stays the same.
TEST_F(Parser_Table_Test, RestartOfTheFreeRunningCodesRunsFree) {
    for (int code : {253, 254, 255}) {
        // Written straight into the wave record. walk() does not reset it, so it holds for the
        // "!restart" that follows.
        dev->wave.wf->code = code;
        walk({{"!restart", M, {{52, 1, 0}, {124, 0}}}});
    }
    // 252 is the neighbour just below the range and must still give 120, which pins the lower
    // boundary.
    dev->wave.wf->code = 252;
    walk({{"!restart", M, {{52, 1, 0}, {120, 0}}}});
}

// A packet byte holds the low eight bits of an argument, so "@ip 300" sends 300 - 256 = 44. That
// row also expects the whole run of packets that follows the value, in this order.
TEST_F(Parser_Table_Test, AsicLineTable) {
    walk({
        {"@doff 1", M, {{9, 1, 0}}},
        {"@conf 0", M, {full(2, {0})}},
        {"@reset 1", M, {{40, 1, 0}}},
        {"@stop 1", M, {{41, 1, 0}}},
        {"@ks 1", M, {{46, 1, 0}}},
        {"@wr 1", M, {{42, 1, 0}}},
        {"@ate 2", M, {{43, 1, 0}}},
        {"@ke 1", M, {{44, 1, 0}}},
        {"@div 2", M, {{45, 2, 0}}},
        {"@ip 300", M, {{71, 44, 0}, {52, 0, 0}, {40, 1, 0}, {40, 0, 0}, {52, 0, 0}}},
        {"@pe 1", M, {{52, 1, 0}}},
        {"@hspc 1", M, {{47, 1, 0}}},
        {"@hstc 1", M, {{48, 1, 0}}},
        {"@ckie 1", M, {{51, 1, 0}}},
        {"@rpss 1", M, {{49, 1, 0}}},
        {"@ck2s 1", M, {{50, 1, 0}}},
        {"@null 7", M, {{53, 7, 0}}},
    });
    EXPECT_TRUE(dev->module.doff_state);
    EXPECT_FALSE(dev->asic.conf_state);
    // The host keeps the full 300 although the wire carried 44.
    EXPECT_EQ(dev->asic.ip_state, 300);
}

// Numbers here are hex. "d 30012" splits into 0x12, 0x00 and the remaining 3 moved up six bits, 3
// << 6 = 0xC0. "r2 1ff" sends the low byte 0xFF and then 2. A lone "k" counts as a cycle count of
// zero, not as a clock switch.
TEST_F(Parser_Table_Test, LetterCommands) {
    walk({
        {"a1", M, {{43, 1, 0}}},
        {"a0", M, {{43, 0, 0}}},
        {"d 30012", M, {full(3, {0x12, 0x00, 0xC0})}},
        {"i1", M, {{12, 1, 0}}},
        {"k0", M, {full(1, {0})}},
        {"k1", M, {full(1, {1})}},
        {"kk", M, {full(1, {0})}},
        {"kb 1", M, {full(6, {1})}},
        {"kb0", M, {full(6, {0})}},
        // A cycle count after a blank; "k10" is still the clock switched on.
        {"k 10", M, {full(8, {0x10})}},
        {"k10", M, {full(1, {1})}},
        {"kf", M, {full(8, {0x0F})}},
        {"k", M, {full(8, {0})}},
        {"m0", M, {{44, 0, 0}, {42, 1, 0}, {44, 1, 0}}},
        {"m1", M, {{44, 0, 0}, {42, 0, 0}}},
        {"r0 5", M, {full(4, {5, 0})}},
        {"r1 5", M, {full(4, {5, 1})}},
        {"r2 1ff", M, {full(4, {0xFF, 2})}},
        {"rr", M, {full(4, {0, 1})}},
        {"r", M, {full(4, {0, 1}), {44, 0, 0}, {42, 1, 0}, full(4, {1, 1}), {42, 1, 0}}},
    });
    // "r" waits 1 ms twice.
    const auto waits = bus->clock().wait_count();
    // Sent once more outside walk(), whose rows check packets but not waits.
    dev->parser("r");
    EXPECT_EQ(bus->clock().wait_count() - waits, 2u);
}

// These rows carry M because the main stage logs its catch line for them, even though
// parser_general logs them too. The jtag numbers do not follow the row order: tdo is 13 and tdi is
// 12.
TEST_F(Parser_Table_Test, GeneralTable) {
    walk({
        {"%aux_upage 3 4", M, {}, "AUX uPage: 3 4\n", {"dump_data_aux(3, 4)"}},
        {"%jtag_tms 1", M, {{200, 10, 1, 0}}},
        {"%jtag_tck 1", M, {{200, 11, 1, 0}}},
        {"%jtag_tdo 1", M, {{200, 13, 1, 0}}},
        {"%jtag_tdi 1", M, {{200, 12, 1, 0}}},
    });
    // walk() knows three catch lines and parser_general's is not among them, so it is looked up
    // here, for the last row.
    EXPECT_NE(read_file(dev->log.file_name()).find("DOZ_Common_Parser::parser_general( %jtag_tdi 1 )\n"),
              std::string::npos);
}

// "!debug" must not swallow the longer dump keywords. Its log text ends in "Debug\n", which a
// heading such as "Debug Dump RAM\n" does not contain. "%eprom_signature_update 300" sends the low
// byte, 300 - 256 = 44.
TEST_F(Parser_Table_Test, ServiceTable) {
    // The file must exist before the last row runs. The command names it without ".id", and the
    // expected log line shows the ending added.
    write_file(dir / "alpha.id", "model=Alpha\n");
    const std::string id_base = (dir / "alpha").string();
    const std::string id_command = "%eprom_id_file " + id_base;
    const std::string id_log = "EPROM ID File: " + id_base + ".id\n";
    walk({
        {"%eprom_exist", S, {{249, 0}}, "EPROM Eixst: true\n"},
        {"%eprom_id_model Model 9", S, {}},
        {"%eprom_id_company Kavex Test Labs", S, {}},
        {"%eprom_set 3", S, OWN_TRAFFIC},  // wire checked below
        {"%eprom_get 3", S, {{200, 241, 3, 0}}, "EPROM Waveform [3]\n"},
        {"%eprom_load 3", S, {{200, 242, 3, 0, 0}}, "EPROM Waveform [3] Load Read Back\n"},
        {"%fw_data", S, {}, nullptr, {"fw_data"}},
        {"%eprom_signature_update 300", S, {{200, 247, 44}}},
        {"!debug_dump_ram 0 80", S, OWN_TRAFFIC, "\nDOZ_Common_Parser -- Debug Dump RAM\n"},
        {"!debug_dump_rom 0 40", S, OWN_TRAFFIC, "\nDOZ_Common_Parser -- Debug Dump ROM\n"},
        {"!debug", S, OWN_TRAFFIC, "DOZ_Common_Parser -- Debug\n"},
        {"!bootup", S, OWN_TRAFFIC},
        {"!logcomment a note\n", S, {}, "a note\n"},
        {id_command.c_str(), S, {}, id_log.c_str()},
    });
    EXPECT_EQ(dev->common.model, "Alpha");  // the file replaced the model text
    // The file holds just a model line, yet the text typed in the company row does not last to the
    // end of the walk either.
    EXPECT_EQ(dev->common.company, "Kavex Inc.");
    EXPECT_EQ(sim->state<DOZ::Sim::Sim_Module_Common_State>().bootups, 1);
    // A single load, of waveform 3: "%eprom_get 3" does not count as one.
    EXPECT_EQ(sim->state<DOZ::Sim::Sim_Module_Common_State>().loads, (std::vector<uint8_t>{3}));
    EXPECT_EQ(DOZ::Sim::sim_eprom_record(*bus, *sim, 3).size(), 128u);
}

TEST_F(Parser_Table_Test, ServiceRowsWithTheirOwnTraffic) {
    // These rows send requests and read answers; their first packet and the
    // module's state show that the right operation ran.
    struct Case {
        const char* command;
        Packet first;
    } cases[] = {
        {"%eprom_set 3", {202, 24, 43}},  // SFR 43 first, for HW_CONTROL
        {"%eprom_id_set", {249, 0}},
        {"%eprom_id_get", {249, 0}},
        {"!debug_dump_ram 0 80", {230, 2, 0, 0}},
        {"!debug", {230, 0}},
        {"!bootup", {230, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        mark();
        EXPECT_EQ(dev->parser(c.command), 1);
        // This has to stop the test, because front() on an empty list is undefined.
        ASSERT_FALSE(sent().empty());
        const Packet p = sent().front();
        // Compares as many leading bytes as the case lists, two for {230, 6}. min() keeps the
        // range inside a shorter packet, which then fails by its length.
        EXPECT_EQ(Packet(p.begin(), p.begin() + static_cast<long>(std::min(p.size(), c.first.size()))), c.first);
    }
    EXPECT_EQ(DOZ::Sim::sim_eprom_record(*bus, *sim, 7).size(), 128u);
}

TEST_F(Parser_Table_Test, LoggingSwitchesAndPurge) {
    EXPECT_EQ(dev->parser("!logoff"), 1);
    dev->parser("!arm");
    // The whole file is searched, so the command must not show up anywhere in it while logging is
    // off.
    EXPECT_EQ(read_file(dev->log.file_name()).find("!arm"), std::string::npos);
    EXPECT_EQ(dev->parser("!logon"), 1);
    // "!logon" records itself, so the switch takes effect before its own line is written.
    EXPECT_NE(read_file(dev->log.file_name()).find("parser_common0( logon )"), std::string::npos);
    EXPECT_EQ(dev->parser("!logpurge"), 1);
    // Exact equality: the file is emptied first and the purge's own line is written afterwards.
    EXPECT_EQ(read_file(dev->log.file_name()), "DOZ_Common_Parser::parser_common0( logpurge )\n");
    // Drops the packets of "!arm", which would otherwise stand before the purge packet in sent().
    mark();
    EXPECT_EQ(dev->parser("!usb_purge"), 1);
    EXPECT_EQ(sent(), (Packets{{239, 0}}));
    // Exactly one: "!logpurge" empties the log file without purging the module.
    EXPECT_EQ(sim->state<DOZ::Sim::Sim_Module_Common_State>().purges, 1);
}

// The reaX and reaZ rows show that the last letter of those keywords is not compared. "!cpu_c 1ab"
// sends the low byte 0xAB. "!clock_freq_detect_enable 301" sends 1, the low byte of 0x301; read as
// decimal, 301 would give 45.
TEST_F(Parser_Table_Test, FpgaTable) {
    auto& fpga = sim->state<DOZ::Sim::Sim_Fpga_State>();
    walk({{"!sfrmap_set", F, OWN_TRAFFIC}});  // wire checked below; it overwrites the SFR bank
    // Planted after "!sfrmap_set"; set earlier, the value would be overwritten and "SFR[11] = 5A"
    // could not be expected.
    fpga.sfr[0x11] = 0x5A;
    fpga.hsr[6] = 0xC3;
    walk({
        {"!hsrmap_read", F, {{202, 27, 0}}},
        {"!hsrmap_reaX", F, {{202, 27, 0}}},
        {"!sfrmap_read", F, {{202, 28, 0}}},
        {"!cpu_sfrmap_read", F, {{202, 29, 0}}},
        {"!cpu_sfrmap_reaZ", F, {{202, 29, 0}}},
        {"!sfr_read 11", F, {{202, 24, 0x11}}, "SFR[11] = 5A\n"},
        {"!hsr_read 6", F, {{202, 25, 6}}, "HSR[06] = C3\n"},
        {"!sfr_write 12 a5", F, {{202, 23, 0x12, 0xA5, 0}}},
        {"!sfr_set 13 7", F, {}},
    });
    // "!sfr_set" changes the host's copy and sends nothing. It is checked before the second walk,
    // whose "!!" row requests the SFR map again.
    EXPECT_EQ(dev->fpga.sfr[0x13], 7);
    walk({
        {"!sfrmap_report", F, {}, "In parser_fpga ...\nReporting SFR ...\n"},
        {"!cpu_c 1ab", F, {{202, 1, 0xAB, 0}}},
        {"!cpu_d 2", F, {{202, 2, 2, 0}}},
        {"!cpu_e_oe 4", F, {{202, 4, 4, 0}}},
        {"!cpu_e 3", F, {{202, 3, 3, 0}}},
        {"!clock_freq_detect_enable 301", F, {{203, 4, 1, 0}}},
        {"%sgn_auto 1", F, {{200, 20, 1}}},
        {"!!", F, {{202, 28, 0}, {202, 29, 0}, {202, 27, 0}}},
    });
    // This is the simulated module's register, changed by "!sfr_write 12 a5", not the host's copy.
    EXPECT_EQ(fpga.sfr[0x12], 0xA5);
    EXPECT_TRUE(fpga.auto_sgn);
    EXPECT_EQ(*fpga.clock_detect_enable, 1);

    mark();
    EXPECT_EQ(dev->parser("!sfrmap_set"), 1);
    const Packets wire = sent();
    ASSERT_EQ(wire.size(), 1u);
    EXPECT_EQ(Packet(wire[0].begin(), wire[0].begin() + 2), (Packet{202, 21}));
    // Two, because the row at the top of the test has already sent the map once.
    EXPECT_EQ(fpga.sfr_map_sets, 2u);

    // "!!!" purges the function log first.
    dev->parser("!arm");
    EXPECT_EQ(dev->parser("!!!"), 1);
    const std::string log = read_file(dev->log.file_name());
    EXPECT_EQ(log.find("!arm"), std::string::npos);
    // The catch line survives the purge, so it is written after the file has been emptied.
    EXPECT_NE(log.find("parser_fpga catches: ( !!! )"), std::string::npos);
}

TEST_F(Parser_Table_Test, FpgaStatusDnaAndSignatureReport) {
    auto& fpga = sim->state<DOZ::Sim::Sim_Fpga_State>();
    const uint8_t dna[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    std::copy(std::begin(dna), std::end(dna), fpga.dna);
    // The DNA is read even while the host thinks there is no FPGA; the flag
    // comes back afterwards.
    dev->fpga.fpga_exist = false;
    EXPECT_EQ(dev->parser("!fpga_dna"), 1);
    EXPECT_FALSE(dev->fpga.fpga_exist);
    EXPECT_EQ(dev->messages.Message_function_get(), "\n 01 23 45 67 89 AB CD EF\n");
    EXPECT_NE(logged().find("\n 01 23 45 67 89 AB CD EF\n"), std::string::npos);
    dev->fpga.fpga_exist = true;

    mark();
    EXPECT_EQ(dev->parser("!fpga_status"), 1);
    EXPECT_NE(logged().find("FPGA Status: "), std::string::npos);
    EXPECT_FALSE(sent().empty());

    mark();
    EXPECT_EQ(dev->parser("%eprom_sgn_report"), 1);
    // One packet per slot. At 100 MHz a slot, the last of the 128 is 127 * 100 = 12700, the
    // heading looked for below.
    EXPECT_EQ(sent().size(), 128u);
    EXPECT_NE(read_file(dir / "Eprom_Signature.log").find("[12700 MHz] "), std::string::npos);
}

// module_id chooses the sequence. The packets are compared in order, so swapping two steps of a
// flush fails the test even if the lines end up in the same state.
TEST_F(Parser_Table_Test, MemoryFlushPerModel) {
    dev->common.module_id = 0x1400;
    walk({{"!flush", M,
           {{43, 0, 0}, {44, 1, 0}, {40, 1, 0}, full(4, {0, 1}), full(1, {0}), full(8, {8}), {44, 0, 0},
            full(4, {1, 1}), {40, 0, 0}, {44, 1, 0}, full(8, {2}), full(8, {5})}}});
    dev->common.module_id = 0x3300;
    walk({{"!flush", M, {{54, 1, 0}}}});
    // Any other model: the ATE pulse ends in the line's previous state, and
    // the last cycle count follows the ASIC version.
    dev->common.module_id = 0x1000;
    // With the line off before, the pulse runs 1, then 0; version 0x0A0 ends with a cycle count of
    // 4.
    dev->asic.ate_state = false;
    dev->common.version_asic = 0x0A0;
    walk({{"!flush", M,
           {full(4, {0, 1}), full(8, {4}), {44, 0, 0}, {40, 1, 0}, full(1, {0}), {43, 1, 0}, {43, 0, 0},
            full(4, {1, 1}), {44, 1, 0}, {40, 0, 0}, full(8, {4})}}});
    // With the line on before, the pulse runs 0, then 1; version 0x0AC ends with a cycle count of
    // 6.
    dev->asic.ate_state = true;
    dev->common.version_asic = 0x0AC;
    walk({{"!flush", M,
           {full(4, {0, 1}), full(8, {4}), {44, 0, 0}, {40, 1, 0}, full(1, {0}), {43, 0, 0}, {43, 1, 0},
            full(4, {1, 1}), {44, 1, 0}, {40, 0, 0}, full(8, {6})}}});
    // The host's record of the line must be restored too, not just the wire.
    EXPECT_TRUE(dev->asic.ate_state);
}
