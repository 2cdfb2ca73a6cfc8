// The setting headers of the command tree are the settings tables' rows:
// each header, short or long, reaches its own row; MIN, MAX and DEF are the
// table's; *RST writes every default and stops the output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include <kavex/module.h>
#include <kavex/sim.h>

#include "common/temp_dir.h"
#include "serve/module_registry.h"
#include "serve/scpi_device.h"
#include "serve/scpi_protocol.h"

namespace kavex_serve {
namespace {

// A header's short form ("MARK1:STAR") or long form ("MARKER1:START").
std::vector<std::string> header_path(const std::string& header, bool long_form) {
    // Starts with one empty node, so the characters before the first colon have a place to go;
    // each colon then opens the next.
    std::vector<std::string> path(1);
    for (char c : header) {
        if (c == ':') {
            path.emplace_back();
        } else if (long_form || !std::isalpha(static_cast<unsigned char>(c)) ||
                   std::isupper(static_cast<unsigned char>(c))) {
            // The short form drops lowercase letters only. Digits stay in both forms, because
            // without them MARKer1 and MARKer2 would give the same path. The casts to unsigned
            // char matter since the character functions are undefined for negative values.
            path.back() += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return path;
}

std::string joined(const std::vector<std::string>& path) {
    std::string s;
    // The colon goes in front of a node once there is text before it, so the result has none at
    // either end.
    for (const std::string& p : path) s += (s.empty() ? "" : ":") + p;
    return s;
}

TEST(Scpi_Tree_Test, EveryHeaderShortOrLongReachesItsOwnRow) {
    // Works on the tables of the known families alone, so it needs neither a bus nor a module.
    for (const DOZ::Family_Identity& f : DOZ::FAMILY_IDENTITIES) {
        const DOZ::Settings_Table table = DOZ::settings_table(f.family);
        for (const DOZ::Setting& s : table.settings()) {
            for (const bool long_form : {false, true}) {
                std::vector<std::string> path = header_path(s.scpi, long_form);
                // The plain path has to be tried first: the second pass puts the source node in
                // front of the same vector, which is built anew for each form.
                for (const bool source : {false, true}) {
                    if (source) path.insert(path.begin(), long_form ? "SOURCE" : "SOUR");
                    SCOPED_TRACE(std::string(f.name) + " " + s.key + " as " + joined(path));
                    // Takes the first row in table order whose header accepts the path. If an
                    // earlier row's header accepted it too, that row would be reached instead, and
                    // the key comparison below would fail with both keys in the message.
                    const DOZ::Setting* reached = nullptr;
                    for (const DOZ::Setting& r : table.settings())
                        if (!reached && setting_header_matches(r.scpi, path)) reached = &r;
                    ASSERT_NE(reached, nullptr);
                    EXPECT_EQ(reached->key, s.key);
                }
            }
        }
    }
}

TEST(Scpi_Tree_Test, AHeaderMatchesAsScpiReadsMnemonics) {
    // The suffix is compared as a number, so 01 equals 1. A leading source node is accepted
    // although the header does not spell it, but it does not replace the nodes that follow, and a
    // node too many is refused as well.
    const struct {
        const char* header;
        std::vector<std::string> path;
        bool matches;
    } cases[] = {
        {"MARKer1:STARt", {"mark", "star"}, true},  // no suffix stands for 1
        {"MARKer1:STARt", {"MARKER1", "START"}, true},
        {"MARKer1:STARt", {"MARK01", "STAR"}, true},
        {"MARKer2:STARt", {"MARK", "STAR"}, false},
        {"MARKer1:STARt", {"MARKE", "STAR"}, false},  // neither form
        {"MARKer1:STARt", {"SOUR", "MARK", "STAR"}, true},
        {"MARKer1:STARt", {"SOUR"}, false},
        {"MARKer1:STARt", {"MARK", "STAR", "X"}, false},
        {"PARA:U0", {"PARA", "U"}, false},  // suffix 0 must be given
        {"PARA:U0", {"PARA", "U0"}, true},
        {"SINE:FREQ", {"SINE", "FREQ1"}, false},  // no suffix in the header: none taken
        {"DELay", {"DEL"}, true},
        {"DELay", {"DELA"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.header) + " <- " + joined(c.path));
        EXPECT_EQ(setting_header_matches(c.header, c.path), c.matches);
    }
}

// Serves the modules of a simulated bus from one registry, each with a folder of its own under the
// temporary directory. The tests loop over the modules and send them messages under a single
// client status, so errors left unread by one module would show up at the next.
class Scpi_Table_Test : public kavex_test::Temp_Dir_Test {
protected:
    void SetUp() override {
        Temp_Dir_Test::SetUp();
        std::string error;
        ASSERT_TRUE(DOZ::Sim::install_simulated_bus({}, error)) << error;
        // The bus must be installed before this point, since discover below lists what is on it.
        registry = std::make_unique<Module_Registry>(DOZ::Remote_Policy{}, true);
        for (const Module_Registry::Found& f : Module_Registry::discover()) {
            const std::string folder = std::string(family_name(f.info.family)) + "-SN" + std::to_string(f.info.sn);
            ASSERT_TRUE(registry->add(f.info, dir / folder, error)) << error;
        }
    }
    void TearDown() override {
        // The order is the reverse of SetUp: the registry lets go of its modules while their bus
        // still exists, and the temporary directory that holds their folders goes last.
        registry.reset();
        DOZ::Sim::uninstall_simulated_bus();
        Temp_Dir_Test::TearDown();
    }
    std::string send(Served_Module& m, const std::string& message) {
        std::string answer;
        // The message runs through the module's run, as a connection's would. The lambda writes
        // answer by reference, so the code relies on run having finished it before it returns.
        m.run([&] { answer = execute_message(m, status, *registry, message); });
        return answer;
    }
    std::string errors(Served_Module& m) {
        std::string all;
        // Reading an error takes it off the queue, so the loop ends at the first No error answer
        // and leaves the queue empty for the next check. An empty result means nothing was queued.
        for (;;) {
            const std::string e = send(m, "SYST:ERR?");
            if (e == "0,\"No error\"") return all;
            all += e + "\n";
        }
    }
    std::vector<DOZ::Setting> rows(Served_Module& m) {
        std::vector<DOZ::Setting> r;
        // Copies the rows out inside run, so the tests can loop over them and send messages in
        // between without touching the module's own table.
        m.run([&] { r = m.module().settings(); });
        return r;
    }
    std::unique_ptr<Module_Registry> registry;
    Scpi_Status status;
};

// The kinds for which MIN and MAX make sense. Booleans, enumerations and lists are left out.
bool numeric(const DOZ::Setting& s) {
    return s.kind == DOZ::Setting_Kind::integer || s.kind == DOZ::Setting_Kind::real ||
           s.kind == DOZ::Setting_Kind::raw_word;
}

// The answer as a number, equal to `want` to the 15 digits an answer has.
void expect_number(const std::string& answer, double want) {
    char* end = nullptr;
    // strtod stops at the first character it cannot use, so the check on end refuses an answer
    // with anything after the number. The assertion leaves only this helper; the calling test goes
    // on.
    const double got = std::strtod(answer.c_str(), &end);
    ASSERT_TRUE(!answer.empty() && *end == '\0') << answer;
    // The tolerance is relative, so it follows the size of the value; for a wanted 0 it is 0 and
    // the answer must be exact.
    EXPECT_NEAR(got, want, std::fabs(want) * 1e-14) << answer;
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// What a query answers for a value of the row: a number, 1/0, a choice's name.
void expect_value(const DOZ::Setting& s, const std::string& answer, double want) {
    if (s.kind == DOZ::Setting_Kind::boolean) {
        EXPECT_EQ(answer, want != 0 ? "1" : "0");
        return;
    }
    // Choices are stored by name and value, and the answer is the name in capitals. A value that
    // belongs to no choice falls through to the comparison as a number.
    if (s.kind == DOZ::Setting_Kind::enumeration) {
        for (const DOZ::Setting_Choice& c : s.choices)
            if (static_cast<double>(c.value) == want) {
                EXPECT_EQ(answer, upper(c.name));
                return;
            }
    }
    expect_number(answer, want);
}

TEST_F(Scpi_Table_Test, MinMaxAndDefAreTheTables) {
    // Count how often the two special branches run. Without them the test would still pass if no
    // row had an exclusive minimum or lacked a default.
    std::size_t exclusive = 0, without_default = 0;
    for (const auto& mp : registry->modules()) {
        Served_Module& m = *mp;
        for (const DOZ::Setting& s : rows(m)) {
            if (s.kind == DOZ::Setting_Kind::list || !s.writable) continue;
            SCOPED_TRACE(std::string(family_name(m.info().family)) + " " + s.key + " " + s.scpi);
            if (s.default_value) {
                expect_value(s, send(m, s.scpi + "? DEF"), *s.default_value);
            } else {
                // A row without a default answers nothing and queues -224. Calling errors here
                // also empties the queue, so the check at the end of the row sees later errors
                // only.
                EXPECT_EQ(send(m, s.scpi + "? DEF"), "");
                EXPECT_EQ(errors(m).substr(0, 5), "-224,");
                ++without_default;
            }
            if (!numeric(s)) {
                EXPECT_EQ(send(m, s.scpi + "? MAX"), "");
                EXPECT_EQ(errors(m).substr(0, 5), "-224,");
                continue;
            }
            expect_number(send(m, s.scpi + "? MAXIMUM"), s.max);
            const std::string min = send(m, s.scpi + "? MIN");
            // A MIN answer above the table's minimum means that the bound itself is not allowed.
            // Then no exact value can be expected, so the test sets MIN and checks that the
            // setting reads back as the same text.
            if (s.min < std::strtod(min.c_str(), nullptr)) {
                // The least value above an exclusive minimum; taken as it is.
                ++exclusive;
                EXPECT_EQ(send(m, s.scpi + " MIN;" + s.scpi + "?"), min);
            } else {
                expect_number(min, s.min);
            }
            EXPECT_EQ(errors(m), "");
        }
    }
    EXPECT_GT(exclusive, 0u);        // the sine's frequency, above 0
    EXPECT_GT(without_default, 0u);  // the SYN codes
}

TEST_F(Scpi_Table_Test, ResetWritesEveryDefaultAndStops) {
    for (const auto& mp : registry->modules()) {
        Served_Module& m = *mp;
        SCOPED_TRACE(family_name(m.info().family));
        // Only numeric rows that belong to no style are moved to their maximum below. The loop
        // after the reset reads this same copy of the table for the defaults.
        const std::vector<DOZ::Setting> table = rows(m);
        // Away from the defaults first (a value a rule refuses stays as it was).
        for (const DOZ::Setting& s : table)
            if (s.writable && numeric(s) && s.style.empty()) send(m, s.scpi + " MAX");
        // Drops the errors of the refused maximums, so that the check after the reset sees only
        // what came later.
        send(m, "*CLS");
        // Gives the reset something to stop, on the models that can run at all.
        if (m.module().supports(DOZ::Verb::run)) send(m, "RUN");
        // The reset itself answers nothing, so the 1 comes from *OPC? and shows that the message
        // was carried out to its end.
        EXPECT_EQ(send(m, "*RST;*OPC?"), "1");
        EXPECT_EQ(errors(m), "");
        for (const DOZ::Setting& s : table) {
            // The defaults of the default style's parameters (the other
            // styles' share their record slots).
            if (!s.default_value || !s.writable || s.kind == DOZ::Setting_Kind::list ||
                !(s.style.empty() || s.style == "sine"))
                continue;
            SCOPED_TRACE(s.key);
            expect_value(s, send(m, s.scpi + "?"), *s.default_value);
        }
        EXPECT_EQ(errors(m), "");
    }
    // Stopped: an AWG that ran is no longer armed.
    const std::optional<DOZ::Sim::Sim_Control_View> awg = DOZ::Sim::simulated_control(1, 0x100);
    // The view is optional, so it is checked before the line below reads from it.
    ASSERT_TRUE(awg);
    EXPECT_FALSE(awg->armed);
}

}  // namespace
}  // namespace kavex_serve
