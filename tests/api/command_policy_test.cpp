// The check of command-language lines from the network: file keywords need a
// data folder and stay in it, permanent changes need the server's permission,
// everything else passes unchanged. And the form every front end checks
// first: one whole line of UTF-8 text, and a trigger count in range.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <kavex/command_policy.h>

#include "common/temp_dir.h"

namespace kavex_test {
namespace {

using DOZ::Command_Refusal;
namespace fs = std::filesystem;

struct Case {
    const char* line;
    bool data_folder;
    bool allow_permanent;
    Command_Refusal refusal;
    const char* run;  // the line to run when allowed; "$D" stands for the data folder
};

class Command_Policy_Test : public Temp_Dir_Test {
protected:
    fs::path data() const { return fs::weakly_canonical(dir.path() / "data"); }
    DOZ::Remote_Policy policy(bool folder, bool permanent) const {
        DOZ::Remote_Policy p;
        if (folder) p.data_folder = dir.path() / "data";
        p.allow_permanent = permanent;
        return p;
    }
    void SetUp() override {
        Temp_Dir_Test::SetUp();
        fs::create_directories(dir.path() / "data" / "sub");
    }
};

TEST_F(Command_Policy_Test, KeywordTable) {
    const Command_Refusal none = Command_Refusal::none, file = Command_Refusal::file_access,
                          out = Command_Refusal::outside_data_folder, perm = Command_Refusal::permanent_change;
    const Case cases[] = {
        // settings and actions of the running module pass unchanged
        {"!arm", false, false, none, "!arm"},
        {"@div 2", false, false, none, "@div 2"},
        {"k1", false, false, none, "k1"},
        {"!!", false, false, none, "!!"},
        {"!sfr_read 11", false, false, none, "!sfr_read 11"},
        {"%eprom_get 3", false, false, none, "%eprom_get 3"},
        {"%eprom_id_get", false, false, none, "%eprom_id_get"},
        {"!vref_write 700", false, false, none, "!vref_write 700"},
        {"!chirp1 100", false, false, none, "!chirp1 100"},
        {"!freqa 1A2B", false, false, none, "!freqa 1A2B"},
        {"!D", false, false, none, "!D"},
        // case and a leading blank: the interpreter does not take these as keywords
        {"!LOGON", false, false, none, "!LOGON"},
        {" !logon", false, false, none, " !logon"},
        {"", false, false, none, ""},
        // file keywords without a data folder, also as prefixes the interpreter takes
        {"!logon", false, true, file, nullptr},
        {"!logoff", false, false, file, nullptr},
        {"!logpurge", false, false, file, nullptr},
        {"!logcomment hello", false, false, file, nullptr},
        {"!!!", false, false, file, nullptr},
        {"!test", false, false, file, nullptr},
        {"!testing", false, false, file, nullptr},
        {"!debug", false, false, file, nullptr},
        {"!debug_dump_ram 0 80", false, false, file, nullptr},
        {"!debug_dump_rom 0 80", false, false, file, nullptr},
        {"%fw_data", false, false, file, nullptr},
        {"!user_file wave.txt 1e9", false, true, file, nullptr},
        // with a data folder: fixed names pass, client names are resolved in it
        {"!logon", true, false, none, "!logon"},
        {"%fw_data", true, false, none, "%fw_data"},
        {"!user_file wave.txt 1e9", true, false, none, "!user_file $D/wave.txt 1e9"},
        {"!user_file   sub/w.txt 2e6", true, false, none, "!user_file $D/sub/w.txt 2e6"},
        {"!user_file sub\\w.txt 2e6", true, false, none, "!user_file $D/sub/w.txt 2e6"},
        {"!user_file sub/../w.txt 5", true, false, none, "!user_file $D/w.txt 5"},
        {"!user_file ../w.txt 5", true, false, out, nullptr},
        {"!user_file sub/../../w.txt 5", true, false, out, nullptr},
        {"!user_file ..\\..\\etc\\passwd 5", true, false, out, nullptr},
        {"!user_file /etc/passwd 5", true, false, out, nullptr},
        {"!user_file", true, false, out, nullptr},
        {"!user_file . 5", true, false, out, nullptr},
        // permanent changes
        {"%eprom_id_set", false, false, perm, nullptr},
        {"%eprom_id_set", true, false, perm, nullptr},
        {"%eprom_id_set", false, true, none, "%eprom_id_set"},
        {"%eprom_id_model AWG-X", false, false, perm, nullptr},
        {"%eprom_id_company ACME", false, false, perm, nullptr},
        {"%eprom_set 0", false, false, perm, nullptr},
        {"%eprom_signature_update 3", false, false, perm, nullptr},
        // the identity file needs both
        {"%eprom_id_file card", true, false, perm, nullptr},
        {"%eprom_id_file card", false, true, file, nullptr},
        {"%eprom_id_file card", true, true, none, "%eprom_id_file $D/card"},
        {"%eprom_id_file ../card", true, true, out, nullptr},
        {"%eprom_id_file /tmp/card", true, true, out, nullptr},
        // what follows a NUL or a line end is not run, nor checked as a second line
        {"!arm\n%eprom_id_set", false, false, none, "!arm"},
        {"!arm\r\n", false, false, none, "!arm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const DOZ::Command_Check r = DOZ::check_remote_command(c.line, policy(c.data_folder, c.allow_permanent));
        EXPECT_EQ(r.refusal, c.refusal) << r.message;
        if (c.refusal == Command_Refusal::none) {
            std::string want = c.run;
            if (const auto at = want.find("$D"); at != std::string::npos) want.replace(at, 2, data().string());
            EXPECT_EQ(r.line, want);
        } else {
            EXPECT_FALSE(r.message.empty());
            EXPECT_FALSE(r.keyword.empty());
        }
    }
}

TEST_F(Command_Policy_Test, EmbeddedNulEndsTheLine) {
    const std::string line("!arm\0%eprom_id_set", 18);
    const DOZ::Command_Check r = DOZ::check_remote_command(line, policy(false, false));
    EXPECT_EQ(r.refusal, Command_Refusal::none);
    EXPECT_EQ(r.line, "!arm");
}

TEST_F(Command_Policy_Test, LinkOutOfTheDataFolderIsRefused) {
    fs::create_directories(dir.path() / "elsewhere");
    fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "data" / "link");
    const DOZ::Command_Check r = DOZ::check_remote_command("!user_file link/w.txt 1", policy(true, false));
    EXPECT_EQ(r.refusal, Command_Refusal::outside_data_folder);
}

TEST_F(Command_Policy_Test, LineTooLongForTheInterpreterIsRefused) {
    // A name the interpreter would cut is never handed over half.
    const std::string line = "!user_file " + std::string(1000, 'a') + " 1";
    EXPECT_EQ(DOZ::check_remote_command(line, policy(true, false)).refusal, Command_Refusal::outside_data_folder);
}

TEST(Command_Line_Problem, OneWholeLineOfTextAndATriggerCountInRange) {
    struct {
        std::string line;
        const char* problem;  // "" when the line is taken
    } cases[] = {
        {"!arm", ""},
        {"", ""},
        {std::string(255, 'x'), ""},
        {std::string(256, 'x'), "a command line is at most 255 characters (this one has 256)"},
        {"!arm\n!stop", "a command is one line, without line ends or NUL characters"},
        {"!arm\r", "a command is one line, without line ends or NUL characters"},
        {std::string("!arm\0!stop", 10), "a command is one line, without line ends or NUL characters"},
        // UTF-8: two-, three- and four-byte forms pass; a stray continuation
        // byte, an overlong form, a surrogate, a code point past U+10FFFF and
        // a form cut short do not.
        {"!user_file caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5.txt 1", ""},
        {"!arm \xFF", "a command line is UTF-8 text: byte 6 (0xFF) is not"},
        {"!arm \x80", "a command line is UTF-8 text: byte 6 (0x80) is not"},
        {"!arm \xC0\xAF", "a command line is UTF-8 text: byte 6 (0xC0) is not"},
        {"!arm \xE0\x80\xAF", "a command line is UTF-8 text: byte 6 (0xE0) is not"},
        {"!arm \xED\xA0\x80", "a command line is UTF-8 text: byte 6 (0xED) is not"},
        {"!arm \xF4\x90\x80\x80", "a command line is UTF-8 text: byte 6 (0xF4) is not"},
        {"!arm \xE2\x82", "a command line is UTF-8 text: byte 6 (0xE2) is not"},
        // The trigger count: 0 (nothing sent) to 1000; a word, or none, is one trigger.
        {"!trigger", ""},
        {"!trigger 0", ""},
        {"!trigger -0", ""},
        {"!trigger 1000", ""},
        {"!trigger abc", ""},
        {"!trigger\t+7", ""},
        {"!trigger -1", "!trigger takes a count 0..1000 (not -1)"},
        {"!trigger  1001", "!trigger takes a count 0..1000 (not 1001)"},
        {"!trigger +" + std::string(30, '9'), "!trigger takes a count 0..1000 (not +9999999999999999999...)"},
        {"!trigger_auto -1", ""},  // another keyword
        {"!TRIGGER -1", ""},       // not a keyword: the interpreter reports a null command
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 60));
        EXPECT_EQ(DOZ::command_line_problem(c.line), c.problem);
    }
}

}  // namespace
}  // namespace kavex_test
