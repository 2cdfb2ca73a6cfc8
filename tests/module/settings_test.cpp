// Module::set checks each value against the family's settings table and the
// rules between settings: a value that does not fit is refused with
// bad_argument naming the key, the value and the range, and nothing reaches
// the module. Values that fit go where the table says.
#include <gtest/gtest.h>

#include <kavex/awg_api.h>

#include <map>

#include "module/module_fixture.h"

using namespace kavex_test;

namespace {

using Values = std::vector<std::pair<std::string, std::string>>;

class Settings_Test : public Module_Test {};

TEST_F(Settings_Test, InvalidSettingsAreRefusedWithTheirRangeAndSendNothing) {
    const struct {
        uint32_t sn;
        Values before;  // set first (and accepted)
        Values values;
        std::vector<const char*> said;  // in the message
    } cases[] = {
        // AWG: out of range, wrong kind, a unit that does not fit.
        {1, {}, {{"code", "999"}}, {"code", "999", "0..512"}},
        {1, {}, {{"code", "squiggle"}}, {"code", "squiggle", "sine, sin_ab"}},
        {1, {}, {{"data_length", "0"}}, {"data_length 0 is out of range: 1..16777216"}},
        {1, {}, {{"data_length", "1.5"}}, {"data_length takes a number 1..16777216", "'1.5'"}},
        {1, {}, {{"sine.freq", "5 GHz"}}, {"sine.freq 5 GHz is out of range: Hz, 0 < f <= clock/2 (1 GHz at a clock of 2 GHz)"}},
        {1, {}, {{"sine.freq", "1mHz"}}, {"sine.freq 1mHz", "did you mean MHz?"}},
        {1, {}, {{"sine.freq", "1 V"}}, {"sine.freq takes a finite real number", "'1 V'"}},
        {1, {}, {{"sine.freq", "10K"}}, {"'K' is no SI prefix (k is kilo)"}},
        // A count takes no prefix: the refusal names the SI prefixes and the number meant.
        {1, {}, {{"data_length", "10K"}},
         {"data_length takes a number 1..16777216", "not '10K': a count takes no SI prefix ('K' is none in any case: "
                                                    "k is kilo); write 10000"}},
        {1, {}, {{"data_length", "4k"}}, {"not '4k': a count takes no SI prefix; write 4000"}},
        {1, {}, {{"code", "constant"}, {"constant.value", "0x1000"}}, {"constant.value 0x1000", "12-bit code 0..0xFFF"}},
        {1, {}, {{"code", "pulse"}, {"pulse.amp", "1.5"}}, {"pulse.amp 1.5", "fraction of full scale, 0..1"}},
        {1, {}, {{"code", "ramp"}, {"ramp.div_b", "0"}}, {"ramp.div_b 0", "divisor, 1..0xFFFFFFFF"}},
        {1, {}, {{"clock", "50 GHz"}}, {"clock 50 GHz", "Hz, 1 MHz..12.799 GHz"}},
        {1, {}, {{"loop_count", "-1"}}, {"loop_count takes a number 0..4294967295", "'-1'"}},
        {1, {}, {{"marker1_enabled", "maybe"}}, {"marker1_enabled takes on or off", "'maybe'"}},
        {1, {}, {{"nosuch", "1"}}, {"the AWG table has no setting 'nosuch'"}},
        // AWG: rules between settings.
        {1, {}, {{"ramp.div_a", "3"}}, {"ramp.div_a is a parameter of style ramp; the style is sine"}},
        {1, {}, {{"clock", "1e9"}, {"sine.freq", "600 MHz"}}, {"sine.freq 600 MHz", "500 MHz at a clock of 1 GHz"}},
        // The sine's frequency through its record slot.
        {1, {}, {{"para_d0", "5e9"}}, {"para_d0 5 GHz is above half the clock 2 GHz"}},
        {1, {{"sine.freq", "900 MHz"}}, {{"clock", "1 GHz"}}, {"sine.freq 900 MHz is above half the clock 1 GHz"}},
        {1, {}, {{"marker1_width", "6"}}, {"marker1_width 6 is finer than one memory word", "4 samples"}},
        {1, {}, {{"code", "n_tone"}}, {"style n_tone plays the tones it is given"}},
        {1, {}, {{"code", "n_tone"}, {"n_tone.tones", "1e6,x"}}, {"n_tone.tones takes rows of frequency (Hz)"}},
        // DSM: a raw word, the frequency it stands for, one of the two.
        {2, {}, {{"chirp1", "0x200000000"}}, {"chirp1 0x200000000 is out of range: 0..0xFFFFFFFF"}},
        {2, {}, {{"start_frequency", "3 GHz"}}, {"start_frequency 3 GHz", "Hz, 0 <= f < clock (2 GHz)"}},
        {2, {}, {{"start_frequency", "1 mHz"}}, {"did you mean MHz?"}},
        {2, {}, {{"chirp1", "1"}, {"start_frequency", "1 MHz"}}, {"chirp1 and start_frequency set the same chirp word"}},
        {2, {}, {{"code", "sideways"}}, {"code takes linear, triangle, down"}},
        // DSM2: the bytes the registers keep.
        {3, {}, {{"reset_t1", "256"}}, {"reset_t1 256 is out of range: 0..255"}},
        {3, {}, {{"marker_width", "300"}}, {"marker_width 300 is out of range: 0..255"}},
        {3, {}, {{"chirp3", "-1"}}, {"chirp3 takes a number 0..0xFFFFFFFF", "'-1'"}},
        // SYN: a 12-bit phase code, a 32-bit frequency code.
        {4, {}, {{"phase_code_a", "70000"}}, {"phase_code_a 70000 is out of range: 0..0xFFF"}},
        {4, {}, {{"freq_code_b", "0x100000000"}}, {"freq_code_b 0x100000000 is out of range: 0..0xFFFFFFFF"}},
        // WM: a divisor of 0, a style it does not play, a 2-bit select.
        {5, {}, {{"freq_b", "0"}}, {"freq_b 0 is out of range: 1..0xFFFFFFFF"}},
        {5, {}, {{"style", "pulse"}}, {"style takes sine, ramp, not 'pulse'"}},
        {5, {}, {{"sel", "4"}}, {"sel 4 is out of range: 0..3"}},
    };
    std::map<uint32_t, std::unique_ptr<DOZ::Driver::Module>> modules;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values.back().first + " " + c.values.back().second);
        std::unique_ptr<DOZ::Driver::Module>& m = modules[c.sn];
        if (!m) m = open(c.sn, DOZ::Open_Kind::configure);
        ASSERT_TRUE(m);
        if (!c.before.empty()) {
            ASSERT_TRUE(m->set_many(c.before).ok()) << m->outcome().message;
        }
        bus->clear_transcript();
        const DOZ::Outcome o = m->set_many(c.values);
        EXPECT_EQ(o.code, DOZ::Outcome_Code::bad_argument) << o.message;
        for (const char* s : c.said) EXPECT_NE(o.message.find(s), std::string::npos) << o.message;
        EXPECT_EQ(m->outcome().message, o.message);
        EXPECT_TRUE(bus->transcript().empty()) << bus->transcript().size() << " transfers";
    }
    // A value refused as a number (set with a double) says the same.
    const DOZ::Outcome o = modules[2]->set("chirp1", 8589934592.0);
    EXPECT_EQ(o.message, "chirp1 8589934592 is out of range: 0..0xFFFFFFFF");
}

// The SCPI headers are the keys' words as SCPI makes mnemonics: four
// letters, three when the fourth is a vowel, the whole of a short word,
// digits a suffix; longer short forms where two rows would share one.
TEST(Settings_Table_Test, TheScpiHeadersAreTheKeysMnemonics) {
    const struct {
        DOZ::Family family;
        const char* key;
        const char* header;
    } cases[] = {
        {DOZ::Family::awg, "marker1_start", "MARKer1:STARt"},
        {DOZ::Family::awg, "data_length", "DATA:LENGth"},
        {DOZ::Family::awg, "delay", "DELay"},
        {DOZ::Family::awg, "sine.freq", "SINE:FREQ"},
        {DOZ::Family::awg, "auto_armed", "AUTO:ARMed"},
        {DOZ::Family::awg, "para_u0", "PARA:U0"},
        {DOZ::Family::awg, "chirp_pch.fstart", "CHIRp:PCH:FSTArt"},
        {DOZ::Family::awg, "chirp_pch.fstop", "CHIRp:PCH:FSTOp"},
        {DOZ::Family::dsm, "reset_t1", "RESet:T1"},
        {DOZ::Family::dsm, "start_frequency", "STARt:FREQuency"},
        {DOZ::Family::dsm2, "datalength", "DATalength"},
        {DOZ::Family::syn, "freq_code_a", "FREQ:CODE:A"},
        {DOZ::Family::wm, "dac_reset", "DAC:RESet"},
    };
    for (const auto& c : cases) {
        const DOZ::Settings_Table t = DOZ::settings_table(c.family);
        ASSERT_NE(t.find(c.key), nullptr) << c.key;
        EXPECT_EQ(t.find(c.key)->scpi, c.header) << c.key;
    }
}

// A range follows the values the other settings hold now.
TEST_F(Settings_Test, ARangeFollowsTheOtherSettings) {
    const std::unique_ptr<DOZ::Driver::Module> m = open(1, DOZ::Open_Kind::configure);
    std::optional<DOZ::Setting_Range> r = m->range("sine.freq");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->max, 1e9);
    EXPECT_TRUE(r->min_exclusive);
    EXPECT_EQ(r->smallest, 2e9 / 16777216);  // one period over the longest waveform
    ASSERT_TRUE(m->set("clock", "1 GHz").ok());
    r = m->range("sine.freq");
    EXPECT_EQ(r->max, 5e8);
    EXPECT_EQ(r->text, "Hz, 0 < f <= clock/2 (500 MHz at a clock of 1 GHz)");
    EXPECT_FALSE(m->range("code"));  // not a number
    EXPECT_FALSE(m->range("nosuch"));
}

// A batch is checked whole first: a refusal in its last value sends none of
// the values before it.
TEST_F(Settings_Test, ABatchIsCheckedWholeBeforeAnythingIsSent) {
    const std::unique_ptr<DOZ::Driver::Module> m = open(3, DOZ::Open_Kind::configure);
    const DOZ::Setting_Reading before = m->get("chirp1");
    bus->clear_transcript();
    EXPECT_EQ(m->set_many({{"chirp1", "1000"}, {"chirp2", "2000"}, {"reset_t3", "999"}}).code,
              DOZ::Outcome_Code::bad_argument);
    EXPECT_TRUE(bus->transcript().empty());
    EXPECT_EQ(m->get("chirp1").value, before.value);
    EXPECT_TRUE(m->set_many({{"chirp1", "1000"}, {"chirp2", "2000"}, {"reset_t3", "7"}}).ok());
    // The reported settings read back from the module: the data length the
    // chirp setters computed, (2000 - 1000) / 0x1000000 + 1.
    EXPECT_EQ(m->get("chirp1").value, 1000);
    EXPECT_EQ(m->get("reset_t3").value, 7);
    EXPECT_EQ(m->get("datalength").value, 1);
}

// Each style's named parameter lands in the record slot the style table
// gives it: real parameters fill para_d in their order, the others para_u in
// theirs. Written out from the style table.
TEST_F(Settings_Test, EveryStyleParameterSetsItsRecordSlot) {
    const struct {
        const char* style;
        const char* param;
        char kind;  // 'u' or 'd'
        int32_t index;
    } slots[] = {
        {"constant", "value", 'u', 0},
        {"sine", "freq", 'd', 0},
        {"sin_ab", "div_a", 'u', 0},          {"sin_ab", "div_b", 'u', 1},
        {"sin_ab_phased", "div_a", 'u', 0},   {"sin_ab_phased", "div_b", 'u', 1},
        {"sin_ab_phased", "ini_phase", 'd', 0},
        {"two_tone", "div_a", 'u', 0},        {"two_tone", "div_b", 'u', 1},
        {"two_tone", "div_c", 'u', 2},        {"two_tone", "div_d", 'u', 3},
        {"chirp_pch", "fstart", 'd', 0},      {"chirp_pch", "fstop", 'd', 1},
        {"chirp_pch", "t1", 'u', 0},          {"chirp_pch", "t2", 'u', 1},
        {"chirp_pct", "fstart", 'd', 0},      {"chirp_pct", "fstop", 'd', 1},
        {"chirp_pct", "t1", 'u', 0},          {"chirp_pct", "t2", 'u', 1},
        {"pns", "order", 'u', 0},             {"pns", "seed", 'u', 1},
        {"pns", "tr_fraction_of_to", 'd', 0}, {"pns", "tf_fraction_of_to", 'd', 1},
        {"pns", "to", 'u', 2},                {"pns", "amp", 'd', 2},
        {"pulse", "tini", 'u', 0},            {"pulse", "tr", 'u', 1},
        {"pulse", "tw", 'u', 2},              {"pulse", "tf", 'u', 3},
        {"pulse", "amp", 'd', 0},
        {"ramp", "div_a", 'u', 0},            {"ramp", "div_b", 'u', 1},
        {"sinc", "amp", 'd', 0},              {"sinc", "offset", 'd', 1},
        {"sinc", "x_scaling_factor", 'd', 2},
    };
    const std::unique_ptr<DOZ::Driver::Module> m = open(1, DOZ::Open_Kind::configure);
    auto& awg = static_cast<DOZ::AWG::AWG_API&>(m->api());
    for (const auto& s : slots) {
        const std::string key = std::string(s.style) + "." + s.param;
        SCOPED_TRACE(key);
        const char* value = s.kind == 'u' ? "3" : "0.25";
        ASSERT_TRUE(m->set_many({{"code", s.style}, {key, value}}).ok()) << m->outcome().message;
        if (s.kind == 'u') {
            EXPECT_EQ(awg.get_para_u(s.index), 3u);
        } else {
            EXPECT_EQ(awg.get_para_d(s.index), 0.25);
        }
        EXPECT_EQ(m->get(key).value, s.kind == 'u' ? 3.0 : 0.25);
    }
    // Every named parameter of the table is in the list above.
    std::size_t named = 0;
    for (const DOZ::Setting& s : m->settings()) named += !s.style.empty() && s.kind != DOZ::Setting_Kind::list;
    EXPECT_EQ(named, std::size(slots));
    // Choosing a style gives its other parameters their defaults: the slot a
    // sine's frequency left holds the pulse's amplitude default.
    ASSERT_TRUE(m->set_many({{"code", "sine"}, {"sine.freq", "1 MHz"}}).ok());
    ASSERT_TRUE(m->set("code", "pulse").ok());
    EXPECT_EQ(awg.get_para_d(0), 1.0);
    EXPECT_EQ(m->get("pulse.amp").text, "1");
}

}  // namespace
