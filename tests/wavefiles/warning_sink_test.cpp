// The warning sink beside the reader's log: one line per warning about a
// waveform file, naming the file and the key; the log's own text unchanged.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include <kavex/warning_sink.h>
#include "wavefiles/wf.h"

using DOZ::WF;
using kavex_test::read_file;
using kavex_test::write_file;

namespace {

// Every key the reader looks for except those named, so that a file warns
// only about what a case leaves out.
std::string full_file(const std::vector<std::string>& leave_out, const std::string& extra = "") {
    const std::vector<std::pair<std::string, std::string>> keys = {
        {"NAME", "w"},          {"WAVEFORM_CODE", "1"}, {"DATALENGTH", "00000100"}, {"MEMORYDEPTH", "00000100"},
        {"DELAY", "00000000"},  {"MARKER1", "0"},       {"MARKER2", "8"},           {"CHIRP1", "0"},
        {"CHIRP2", "0"},        {"CHIRP3", "0"},        {"RESET_T1", "0"},          {"RESET_T2", "0"},
        {"RESET_T3", "0"},      {"PARA_N_U", "0"},      {"PARA_N_D", "0"},          {"USER_FILENAME", "u"},
    };
    std::string out;
    for (const auto& [k, v] : keys) {
        bool skip = false;
        for (const auto& l : leave_out) skip = skip || l == k;
        if (!skip) out += k + "=" + v + "\n";
    }
    for (int n = 0; n < 3; ++n)
        for (const char* f : {"start", "width", "enabled", "polarity"})
            out += "MARKER[" + std::to_string(n) + "]." + f + "=0\n";
    return out + extra;
}

class Warning_Sink_Test : public kavex_test::Temp_Dir_Test {
protected:
    void TearDown() override {
        DOZ::set_warning_sink(nullptr);
        Temp_Dir_Test::TearDown();
    }
    // Reads `bytes` as dir/in.wfa with a log; returns the log text.
    std::string read(const std::string& bytes, const std::string& log_name) {
        write_file(dir / "in.wfa", bytes);
        std::FILE* log = std::fopen((dir / log_name).c_str(), "w+");
        WF wf;
        wf.ini(dir.path().string(), "in.wfa");
        wf.log = log;
        wf.analyze();
        std::fclose(log);
        return read_file(dir / log_name);
    }
};

TEST_F(Warning_Sink_Test, OneLinePerWarningNamingFileAndKey) {
    const std::string f = (dir / "in.wfa").string();
    struct {
        const char* what;
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"a clean file", full_file({}), {}},
        {"not a number", full_file({"DATALENGTH"}, "DATALENGTH=zz\n"),
         {f + ": DATALENGTH=zz is not a number; the value is unchanged"}},
        {"missing keys", full_file({"DELAY", "CHIRP2"}),
         {f + ": no DELAY given; the default 0x10 is used", f + ": no CHIRP2 given; the default 0x10000000 is used"}},
        // (USER_FILENAME left out too: the reader would find NAME inside it.)
        {"missing name", full_file({"NAME", "USER_FILENAME"}), {f + ": no NAME given; the name No_Name is used"}},
        // DELAY stands after a '{' on line 3 that is never closed.
        {"hidden by an open brace", "NAME=w\nWAVEFORM_CODE=1\n{ a note\nDELAY=4\n" + full_file({"NAME", "WAVEFORM_CODE", "DELAY"}),
         {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> got;
        DOZ::set_warning_sink([&got](std::string_view l) { got.emplace_back(l); });
        read(c.bytes, "with.log");
        if (std::string(c.what) == "hidden by an open brace") {
            // Every key after the brace is hidden: DELAY and all the rest. The
            // hidden PARA_N_U / PARA_N_D default to 8, asking for parameters
            // the file never had.
            ASSERT_FALSE(got.empty());
            EXPECT_EQ(got[0], f + ": DATALENGTH is hidden by the '{' on line 3, which is never closed; the default "
                                  "0x10 is used");
            bool delay = false;
            for (const auto& l : got) {
                const bool para = l.find(": no PARA_U") != std::string::npos || l.find(": no PARA_D") != std::string::npos;
                EXPECT_TRUE(para || l.find(" is hidden by the '{' on line 3, which is never closed; ") != std::string::npos)
                    << l;
                delay = delay || l == f + ": DELAY is hidden by the '{' on line 3, which is never closed; the "
                                          "default 0x10 is used";
            }
            EXPECT_TRUE(delay);
            continue;
        }
        EXPECT_EQ(got, c.lines);
    }
}

TEST_F(Warning_Sink_Test, TheLogIsTheSameWithOrWithoutASink) {
    const std::string bytes = full_file({"DELAY", "NAME", "DATALENGTH"}, "DATALENGTH=zz\n{ open\nCHIRP1=5\n");
    const std::string without = read(bytes, "without.log");
    std::vector<std::string> got;
    DOZ::set_warning_sink([&got](std::string_view l) { got.emplace_back(l); });
    const std::string with = read(bytes, "with.log");
    EXPECT_EQ(with, without);
    EXPECT_NE(without.find("Warning: DATALENGTH=zz is not a number, the value is unchanged!!\n"), std::string::npos);
    EXPECT_FALSE(got.empty());
    // No sink: nothing is called and nothing breaks.
    DOZ::set_warning_sink(nullptr);
    EXPECT_EQ(read(bytes, "again.log"), without);
}

}  // namespace
