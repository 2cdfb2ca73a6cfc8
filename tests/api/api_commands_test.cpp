// The API operations that hand command lines to the common interpreter: the
// text each one hands over (as the interpreter logs it), and the wire bytes
// where the line itself is not logged.
#include <cmath>
#include <functional>

#include "api/api_fixture.h"
#include "common/temp_dir.h"
#include "device/signature_manager.h"

using namespace kavex_test;

namespace {

// The text that opens a log entry for a line handed to the common interpreter. handed() depends on
// this exact spelling, up to the blank after the bracket.
const std::string PARSER_LINE = "DOZ_Common_Parser::parser( ";

// One row of a command table: act runs on the open API object, texts lists the lines it must hand
// over, in order, and check looks at the state afterwards. A null check is skipped.
struct Command_Case {
    const char* name;
    std::function<void(Test_AWG_API&)> act;
    std::vector<std::string> texts;
    std::function<void(Test_AWG_API&)> check;
};

}  // namespace

// Judges an operation from two sides: handed() recovers the command lines from the function log,
// and expect_wire() compares the packets on the bus. Both look at a stretch that the test marks
// off first, with a log size for the one and clear() for the other.
class Api_Commands_Test : public Api_Test {
protected:
    // The lines handed to the interpreter since the log had `from` bytes.
    std::vector<std::string> handed(std::size_t from) const {
        // Reads the log anew on each call, so a caller takes the size first, runs the operation
        // and then passes that size as `from`.
        const std::string log = function_log();
        std::vector<std::string> out;
        for (std::size_t at = log.find(PARSER_LINE, from); at != std::string::npos;
             at = log.find(PARSER_LINE, at + 1)) {
            const std::size_t begin = at + PARSER_LINE.size();
            // The entry ends at the closing bracket, not at the first line break, so a text with
            // its own line break, such as "!ckrst 1\n", comes back whole.
            const std::size_t end = log.find(" )\n", begin);
            // An entry without its closing bracket ends the search, and the texts found so far are
            // returned.
            if (end == std::string::npos) break;
            out.push_back(log.substr(begin, end - begin));
        }
        return out;
    }
    void run(const Command_Case& c) {
        SCOPED_TRACE(c.name);
        // Taken before act, so the lines of the opening and of earlier rows stay out of the
        // comparison.
        const std::size_t mark = function_log().size();
        c.act(*api);
        EXPECT_EQ(handed(mark), c.texts);
        if (c.check) c.check(*api);
    }
    // The EP1 packets since the last clear(), as far as each expected one goes.
    void expect_wire(const Packets& want) {
        const Packets got = sent();
        // The count must match exactly and stops the helper if it does not, since the loop indexes
        // both lists by the same i.
        ASSERT_EQ(got.size(), want.size());
        // Only the first want[i].size() bytes of a packet are compared, so what follows them is
        // ignored. The packet sent must be at least as long as the expected one.
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(hex(Packet(got[i].begin(), got[i].begin() + static_cast<long>(want[i].size()))), hex(want[i]))
                << "packet " << i;
    }
};

TEST_F(Api_Commands_Test, PropertiesSendTheirCommandTexts) {
    using A = Test_AWG_API;
    // The rows run in order on one API object, so state set by a row is still there for the next.
    // Rows with two texts also fix their order: the signature's RSEL line goes out before the
    // slave, arm or restart line, and stop sends "!rsel 1" before "!stop".
    const Command_Case cases[] = {
        {"download", [](A& a) { a.download(); }, {"!download"}, [](A& a) { EXPECT_EQ(a.family->downloads, 1); }},
        {"flush", [](A& a) { a.flush(); }, {"!flush"}, nullptr},
        {"memory_clock_toggle", [](A& a) { a.memory_clock_toggle(); }, {"kk"}, nullptr},
        {"auto_armed on", [](A& a) { a.set_auto_armed(true); }, {"!trigger_auto 1"},
         [](A& a) { EXPECT_TRUE(a.get_auto_armed()); }},
        {"auto_armed off", [](A& a) { a.set_auto_armed(false); }, {"!trigger_auto 0"},
         [](A& a) { EXPECT_FALSE(a.get_auto_armed()); }},
        {"synci on", [](A& a) { a.set_synci_enable(true); }, {"!synci 1"},
         [](A& a) { EXPECT_TRUE(a.get_synci_enable()); }},
        {"synci off", [](A& a) { a.set_synci_enable(false); }, {"!synci 0"}, nullptr},
        {"synco on", [](A& a) { a.set_synco_enable(true); }, {"!synco 1"},
         [](A& a) { EXPECT_TRUE(a.get_synco_enable()); }},
        {"synco off", [](A& a) { a.set_synco_enable(false); }, {"!synco 0"},
         [](A& a) { EXPECT_FALSE(a.get_synco_enable()); }},
        {"slave on applies the signature first", [](A& a) { a.set_slave_mode(true); }, {"!rsel 0", "!slave 1"},
         [](A& a) { EXPECT_TRUE(a.get_slave_mode()); }},
        {"slave off", [](A& a) { a.set_slave_mode(false); }, {"!slave 0"},
         [](A& a) { EXPECT_FALSE(a.get_slave_mode()); }},
        {"marker on", [](A& a) { a.set_marker_enable(true); }, {"!marker 1"},
         [](A& a) { EXPECT_TRUE(a.get_marker_enable()); }},
        {"marker off", [](A& a) { a.set_marker_enable(false); }, {"!marker 0"}, nullptr},
        {"asic_reset on", [](A& a) { a.set_asic_reset(true); }, {"@reset 1"}, nullptr},
        {"asic_reset off", [](A& a) { a.set_asic_reset(false); }, {"@reset 0"}, nullptr},
        {"asic_ckrst on", [](A& a) { a.set_asic_ckrst(true); }, {"!ckrst 1\n"}, nullptr},
        {"asic_ckrst off", [](A& a) { a.set_asic_ckrst(false); }, {"!ckrst 0\n"}, nullptr},
        {"gal_rst true sends 0", [](A& a) { a.set_gal_rst(true); }, {"!rst 0"}, nullptr},
        {"gal_rst false sends 1", [](A& a) { a.set_gal_rst(false); }, {"!rst 1"}, nullptr},
        {"gal_pre true sends 0", [](A& a) { a.set_gal_pre(true); }, {"!pre 0"}, nullptr},
        {"gal_pre false sends 1", [](A& a) { a.set_gal_pre(false); }, {"!pre 1"}, nullptr},
        {"gal_rsel on", [](A& a) { a.set_gal_rsel(true); }, {"!rsel 1"}, nullptr},
        {"gal_rsel off", [](A& a) { a.set_gal_rsel(false); }, {"!rsel 0"}, nullptr},
        {"gal_resel on", [](A& a) { a.set_gal_resel(true); }, {"!resel 1"}, nullptr},
        {"gal_resel off", [](A& a) { a.set_gal_resel(false); }, {"!resel 0"}, nullptr},
        {"gal_sesel on", [](A& a) { a.set_gal_sesel(true); }, {"!sesel 1"}, nullptr},
        {"gal_sesel off", [](A& a) { a.set_gal_sesel(false); }, {"!sesel 0"}, nullptr},
        {"memory_clock non-zero", [](A& a) { a.set_memory_clock(-3); }, {"k1"}, nullptr},
        {"memory_clock zero", [](A& a) { a.set_memory_clock(0); }, {"k0"}, nullptr},
        {"memory_clock_advance in hex", [](A& a) { a.set_memory_clock_advance(0x1F); }, {"k 1f"}, nullptr},
        {"aux_length", [](A& a) { a.set_aux_length(40); }, {"%aux_upage 12 40\n"},
         [](A& a) {
             // The line went through the interpreter to the recording hook of Test_Family, which
             // keeps both numbers: "%aux_upage 12 40" arrives as the pair 12 and 40.
             ASSERT_EQ(a.family->aux_pages.size(), 1u);
             EXPECT_EQ(a.family->aux_pages[0], std::make_pair(12u, 40u));
         }},
        {"VREF_write", [](A& a) { a.set_VREF_write(900); }, {"!vref_write 900"},
         [](A& a) { EXPECT_EQ(a.get_VREF_write(), 900); }},
        {"stop", [](A& a) { a.stop(); }, {"!rsel 1", "!stop"}, [](A& a) { EXPECT_FALSE(a.get_ate()); }},
        {"arm", [](A& a) { a.arm(); }, {"!rsel 0", "!arm"}, [](A& a) { EXPECT_TRUE(a.get_ate()); }},
        {"restart", [](A& a) { a.restart(); }, {"!rsel 0", "!restart"}, nullptr},
    };
    for (const auto& c : cases) run(c);
}

TEST_F(Api_Commands_Test, OverSamplingRate) {
    // Only 2 and 4 are kept as rates besides 1; 3, 0 and -2 fall back to 1, both in the text and
    // in the stored value. The number sent is not the rate itself: rate 4 goes out as "@div 3".
    const struct {
        int16_t v;
        const char* text;
        int16_t stored;
    } cases[] = {{1, "@div 1", 1}, {2, "@div 2", 2}, {3, "@div 1", 1}, {4, "@div 3", 4}, {0, "@div 1", 1}, {-2, "@div 1", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v);
        run({"rate", [&](Test_AWG_API& a) { a.set_over_sampling_rate(c.v); }, {c.text},
             [&](Test_AWG_API& a) { EXPECT_EQ(a.get_over_sampling_rate(), c.stored); }});
    }
}

TEST_F(Api_Commands_Test, MemoryDepthForEachAsicVersion) {
    // Upper limits are inclusive: 16 gives the lowest code and 17 already the next. For 0x0A0 the
    // code gains one low bit with each fourfold step, so 64 gives 1, 256 gives 3 and 1024 gives 7,
    // until depths over 0x40000 give FF. For 0x0AC the steps are sixteenfold and 8 is set
    // throughout: 256 gives 9, 4096 gives B, and 65536 and more give F.
    const struct {
        uint32_t asic;
        uint32_t v;
        const char* text;  // nullptr: nothing sent
    } cases[] = {
        {0x0A0, 16, "r2 0"},        {0x0A0, 17, "r2 1"},       {0x0A0, 64, "r2 1"},
        {0x0A0, 256, "r2 3"},       {0x0A0, 1024, "r2 7"},     {0x0A0, 4096, "r2 F"},
        {0x0A0, 16384, "r2 1F"},    {0x0A0, 65536, "r2 3F"},   {0x0A0, 0x40000, "r2 7F"},
        {0x0A0, 0x40001, "r2 FF"},  {0x0A0, 0, "r2 0"},        {0x0A0, 0xFFFFFFFF, "r2 FF"},
        {0x0AC, 16, "r2 8"},        {0x0AC, 17, "r2 9"},       {0x0AC, 256, "r2 9"},
        {0x0AC, 4096, "r2 B"},      {0x0AC, 65536, "r2 F"},    {0x0AC, 65537, "r2 F"},
        {0x123, 17, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.asic) + " " + std::to_string(c.v));
        api->set_version_asic(c.asic);
        // Stays empty for an ASIC version without a depth code, which makes run() demand that no
        // line was handed over. The getter must return v even then.
        std::vector<std::string> texts;
        if (c.text) texts.push_back(c.text);
        run({"depth", [&](Test_AWG_API& a) { a.set_memory_depth(c.v); }, texts,
             [&](Test_AWG_API& a) { EXPECT_EQ(a.get_memory_depth(), c.v); }});
    }
    // Without an ASIC the interpreter sees nothing, and the record still takes v.
    api->set_version_asic(0);
    clear();
    api->set_memory_depth(17);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(fam().wave.wf->memory_depth, 17u);
}

TEST_F(Api_Commands_Test, RestoreGalSignatureUsesTheEntryOfTheClock) {
    DOZ::SIGNATURE low;  // 1000 MHz: RSEL on, ATE off, CK2S on
    low.freq = 1000;
    low.rsel = true;
    low.ate = false;
    low.ck2s = true;
    // Only freq is set here, so the test relies on the defaults of SIGNATURE being RSEL off, ATE
    // on and CK2S off, as the packets for 2200 MHz show.
    DOZ::SIGNATURE high;  // 2000 MHz: the opposite
    high.freq = 2000;
    api->sgn_manager->push_file(low);
    api->sgn_manager->push_file(high);
    // 1500 MHz lies between the two entries, and the lower one applies: the entry chosen is the
    // highest that is not above the clock. At 2200 MHz that is the 2000 MHz entry.
    fam().wave.clock = 1.5e9;

    const std::size_t mark = function_log().size();
    clear();
    api->arm();
    // Of the three signature lines only RSEL passes through the interpreter. ATE and CK2S show up
    // on the wire alone, which is why both are compared.
    EXPECT_EQ(handed(mark), (std::vector<std::string>{"!rsel 1", "!arm"}));
    // RSEL (82), ATE (43), CK2S (50), then the arm: PE on (52) and 21.
    expect_wire({cmd(82, 1), cmd(43, 0), cmd(50, 1), cmd(52, 1), cmd(21)});
    EXPECT_NE(function_log().find("Clock=1500\n", mark), std::string::npos);
    // Arming leaves ATE as the signature entry set it, here off. Without entries, as in the arm
    // row of the command table, it ends up on.
    EXPECT_FALSE(api->get_ate());

    fam().wave.clock = 2.2e9;
    clear();
    api->restore_gal_signature();
    expect_wire({cmd(82, 0), cmd(43, 1), cmd(50, 0)});
    EXPECT_NE(function_log().find("Clock=2200\n"), std::string::npos);

    // The index keeps 16 bits of the MHz value (4464 MHz: the 2000 entry); a
    // clock without one gives 0 (below the first entry: the 1000 MHz entry).
    const struct {
        // 70e9 Hz is 70000 MHz, and 70000 - 65536 = 4464, which selects the 2000 MHz entry with
        // RSEL off.
        double hz;
        const char* line;
        bool rsel;
    } odd[] = {{70e9, "Clock=4464\n", false}, {std::nan(""), "Clock=0\n", true}, {-5e9, "Clock=0\n", true}};
    for (const auto& c : odd) {
        SCOPED_TRACE(c.line);
        fam().wave.clock = c.hz;
        // Two rows log the same "Clock=0" line, so the search has to start behind the earlier one
        // or the last row would find its predecessor's.
        const std::size_t at = function_log().size();
        clear();
        api->restore_gal_signature();
        EXPECT_NE(function_log().find(c.line, at), std::string::npos);
        ASSERT_FALSE(sent().empty());
        // RSEL is the first signature packet, and its byte 1 carries the value, enough to tell the
        // two entries apart.
        EXPECT_EQ(sent()[0][1], c.rsel ? 1 : 0);
    }
}

TEST_F(Api_Commands_Test, StopSendsAteCk2sAndRselBeforeTheStop) {
    clear();
    // The order differs from restoring a signature, where RSEL goes first; here it follows ATE and
    // CK2S.
    api->stop();
    // ATE off, CK2S off, RSEL on, then 121 with 1 and PE off.
    expect_wire({cmd(43, 0), cmd(50, 0), cmd(82, 1), cmd(121, 1), cmd(52, 0)});
}

TEST_F(Api_Commands_Test, StoredWaveformRecordZero) {
    clear();
    api->save_eprom_waveform();
    Packets p = sent();
    ASSERT_EQ(p.size(), 3u);  // the request and the record's two packets
    // Packets are compared on their leading bytes only; C8 is opcode 200 in hex.
    EXPECT_EQ(hex(Packet(p[0].begin(), p[0].begin() + 4)), "C8 F0 00 00");
    clear();
    api->run_eprom_waveform();
    p = sent();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(hex(Packet(p[0].begin(), p[0].begin() + 5)), "C8 F2 00 00 00");
}

TEST_F(Api_Commands_Test, SetUserPageEndsWithTheModuleRestarted) {
    // Page 1 is accepted and 99 is not, yet both go through the same stop and restart, so a
    // refused page does not leave the module stopped.
    for (int16_t page : {int16_t{1}, int16_t{99}}) {
        SCOPED_TRACE(page);
        const std::size_t mark = function_log().size();
        clear();
        api->set_user_page(page);
        EXPECT_EQ(handed(mark), (std::vector<std::string>{"!rsel 1", "!stop", "!rsel 0", "!restart"}));
        const Packets p = sent();
        ASSERT_FALSE(p.empty());
        // For page 99 no page packets precede the stop, so the first packet is ATE (43), the one a
        // stop begins with.
        EXPECT_EQ(p.back()[0], 120);  // the restart is the last thing sent
        // A valid page tells the module its count (26) and start (72) first.
        EXPECT_EQ(p.front()[0], page == 1 ? 26 : 43);
    }
    // Page 99 was asked for last, so reading 1 shows that a refused page does not replace the
    // current one.
    EXPECT_EQ(api->get_user_page(), 1);
}

TEST_F(Api_Commands_Test, MyIntepreterCutsAt255Characters) {
    const std::size_t mark = function_log().size();
    // The text has 401 characters, and the 255 kept are the "!" and 254 of the x's.
    api->My_Intepreter("!" + std::string(400, 'x'));
    const auto texts = handed(mark);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "!" + std::string(254, 'x'));
    // A family keyword is unknown to the common interpreter: a null command.
    api->update();
    api->My_Intepreter(std::string("xdlen 5"));
    api->update();
    EXPECT_NE(api->Talk.find("NULL command: xdlen 5"), std::string::npos) << api->Talk;
}

TEST_F(Api_Commands_Test, UpdateCarriesTheConnectionReport) {
    // The 7 is the serial number the fixture opened the module with.
    api->update();
    EXPECT_NE(api->Talk2.find("SN: 7\n"), std::string::npos) << api->Talk2;
}
