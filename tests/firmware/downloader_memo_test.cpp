// The memo file of the buffer downloaders boots left running: its lines as
// documented, the lines and files it refuses, its bound, and writers of
// several threads (each with a lock of its own, as separate processes have)
// losing no entry.
#include <gtest/gtest.h>

#include <kavex/warning_sink.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "common/temp_dir.h"
#include "firmware/downloader_memo_file.h"
#include "support/format.h"

namespace kavex_test {
namespace {

using DOZ::Downloader_Entry;

const std::string SIM_LINE =
    "downloader backend=sim pid=0x0101 sn=20 version=1 subversion=0 cat=3 aux=0 name=\"Buffer Downloader\" "
    "alias=\"BDL\"";

Downloader_Entry sim_entry(uint32_t sn = 20) { return {"sim", 0x101, sn, {"Buffer Downloader", "BDL", 1, 0, 3, 0}}; }

class Downloader_Memo_File_Test : public Temp_Dir_Test {
protected:
    void SetUp() override {
        Temp_Dir_Test::SetUp();
        DOZ::set_warning_sink([this](std::string_view l) { warnings.emplace_back(l); });
    }
    void TearDown() override {
        DOZ::set_warning_sink(nullptr);
        Temp_Dir_Test::TearDown();
    }
    std::vector<std::string> warnings;
};

TEST(Downloader_Memo_Line, TextsAreQuotedAndReadBack) {
    EXPECT_EQ(DOZ::downloader_line(sim_entry()), SIM_LINE);
    EXPECT_EQ(DOZ::parse_downloader_line(SIM_LINE), sim_entry());
    // Any byte but NUL may be in an answer's texts: outside printable ASCII as
    // \xNN, a quote and a backslash escaped.
    Downloader_Entry odd{"libusb", 0xFFFF, 255, {"Q\"\\ \xE9\x01", "", 255, 255, 255, 255}};
    const std::string line = "downloader backend=libusb pid=0xFFFF sn=255 version=255 subversion=255 cat=255 aux=255 "
                             "name=\"Q\\\"\\\\ \\xE9\\x01\" alias=\"\"";
    EXPECT_EQ(DOZ::downloader_line(odd), line);
    EXPECT_EQ(DOZ::parse_downloader_line(line), odd);
    EXPECT_EQ(DOZ::parse_downloader_line("downloader backend=a pid=0x0 sn=0 version=0 subversion=0 cat=0 aux=0 "
                                         "name=\"\\x4a\" alias=\"" + std::string(59, 'x') + "\"")
                  ->reply.name,
              "J");
}

TEST(Downloader_Memo_Line, WhatIsNoEntryIsRefused) {
    auto with = [](const std::string& from, const std::string& to) {
        std::string l = SIM_LINE;
        l.replace(l.find(from), from.size(), to);
        return l;
    };
    const std::string cases[] = {
        "",
        "module" + SIM_LINE.substr(10),
        with("backend=sim", "backend=Sim"),
        with("backend=sim", "backend="),
        with("backend=sim", "backend=" + std::string(33, 'a')),
        with("backend=sim pid=0x0101", "pid=0x0101 backend=sim"),
        with("pid=0x0101", "pid=0x10000"),
        with("pid=0x0101", "pid=257"),
        with("sn=20", "sn=256"),
        with("sn=20", "sn=020"),
        with("sn=20", "sn=-1"),
        with("sn=20", "sn=+2"),
        with("sn=20", "sn= 20"),
        with("version=1", "version=1.0"),
        with("aux=0", "aux="),
        with(" alias=\"BDL\"", ""),
        with("\"BDL\"", "\"BDL"),
        with("\"BDL\"", "BDL"),
        with("\"BDL\"", "\"BDL\" "),
        with("\"BDL\"", "\"BDL\"x"),
        with("\"BDL\"", "\"B\\qL\""),
        with("\"BDL\"", "\"B\\x4\""),
        with("\"BDL\"", "\"B\\x00L\""),
        with("\"BDL\"", "\"B\tL\""),
        with("\"BDL\"", "\"B\xE9L\""),
        with("\"BDL\"", "\"" + std::string(60, 'x') + "\""),
        with("\"BDL\"", "\"" + std::string(56, 'x') + "\\x41\\x41\\x41\\x41\""),
        SIM_LINE + "\r",
    };
    for (const std::string& line : cases) EXPECT_FALSE(DOZ::parse_downloader_line(line)) << line;
}

TEST(Downloader_Memo_Text, FirstLineEntriesAndBound) {
    std::vector<std::size_t> refused;
    auto parse = [&refused](const std::string& text, bool cut = false) {
        refused.clear();
        return DOZ::parse_downloader_memo(text, cut, [&refused](std::size_t n) { refused.push_back(n); });
    };
    EXPECT_TRUE(parse("").usable);
    EXPECT_FALSE(parse("kavex-downloaders 2\n" + SIM_LINE + "\n").usable);
    EXPECT_FALSE(parse("# notes\n").usable);

    // The later line of a module wins; a line that is no entry is left out.
    const std::string other = "downloader backend=sim pid=0x0101 sn=20 version=2 subversion=0 cat=3 aux=0 "
                              "name=\"Buffer Downloader\" alias=\"BDL\"";
    DOZ::Downloader_Memo_Read r =
        parse("kavex-downloaders 1\n" + other + "\nrubbish\n\n" + DOZ::downloader_line(sim_entry(21)) + "\n" +
              SIM_LINE);
    EXPECT_TRUE(r.usable);
    EXPECT_EQ(r.entries, (std::vector<Downloader_Entry>{sim_entry(21), sim_entry(20)}));
    EXPECT_EQ(refused, std::vector<std::size_t>{3});
    // A text cut from a longer file loses its last line, whole or not.
    r = parse("kavex-downloaders 1\n" + SIM_LINE + "\n" + SIM_LINE.substr(0, 40), true);
    EXPECT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(refused, std::vector<std::size_t>{3});

    // The newest entries, at most the bound.
    std::string text = "kavex-downloaders 1\n";
    for (uint32_t sn = 0; sn < DOZ::MAX_DOWNLOADER_ENTRIES + 5; ++sn) text += DOZ::downloader_line(sim_entry(sn)) + "\n";
    r = parse(text);
    ASSERT_EQ(r.entries.size(), DOZ::MAX_DOWNLOADER_ENTRIES);
    EXPECT_EQ(r.entries.front().sn, 5u);
    EXPECT_EQ(r.entries.back().sn, DOZ::MAX_DOWNLOADER_ENTRIES + 4);
}

TEST_F(Downloader_Memo_File_Test, ChangedInPlaceOfTheOldAndBounded) {
    const auto file = dir / "state" / "kavex" / "downloaders";
    EXPECT_TRUE(DOZ::read_downloader_memo(file).entries.empty());  // none yet, nothing made
    EXPECT_FALSE(std::filesystem::exists(file.parent_path()));
    ASSERT_TRUE(DOZ::change_downloader_memo(file, [](std::vector<Downloader_Entry>& e) {
        e.push_back(sim_entry());
        return true;
    }));
    EXPECT_EQ(read_file(file), "kavex-downloaders 1\n" + SIM_LINE + "\n");
    // Nothing else of the write is left in the folder but the lock.
    std::vector<std::string> names;
    for (const auto& f : std::filesystem::directory_iterator(file.parent_path()))
        names.push_back(f.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"downloaders", "downloaders.lock"}));

    // A line that is no entry is named and gone at the next write.
    write_file(file, read_file(file) + "downloader backend=sim sn=9\n");
    EXPECT_EQ(DOZ::read_downloader_memo(file).entries.size(), 1u);
    EXPECT_EQ(warnings, std::vector<std::string>{file.string() + ": line 3 is no buffer downloader entry; ignored"});
    ASSERT_TRUE(DOZ::change_downloader_memo(file, [](std::vector<Downloader_Entry>& e) {
        for (uint32_t sn = 100; sn < 100 + DOZ::MAX_DOWNLOADER_ENTRIES; ++sn) e.push_back(sim_entry(sn));
        return true;
    }));
    const std::string text = read_file(file);
    EXPECT_EQ(text.find("sn=20 "), std::string::npos);  // the oldest went first
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(DOZ::MAX_DOWNLOADER_ENTRIES + 1));

    // A file larger than is read: the part read holds the entries.
    write_file(file, text + std::string(DOZ::DOWNLOADER_MEMO_MAX_BYTES, '#'));
    warnings.clear();
    EXPECT_EQ(DOZ::read_downloader_memo(file).entries.size(), DOZ::MAX_DOWNLOADER_ENTRIES);
    EXPECT_EQ(warnings.at(0), DOZ::sformat("%s: longer than 65536 bytes; read up to there", file.string().c_str()));
}

// A file that is not the memo is never written over; one that cannot be
// made says so. Both leave the memo to the process.
TEST_F(Downloader_Memo_File_Test, AFileNotOursOrNotWritableIsLeftAlone) {
    const auto notes = dir / "notes";
    write_file(notes, "my notes\n");
    auto add = [](std::vector<Downloader_Entry>& e) {
        e.push_back(sim_entry());
        return true;
    };
    EXPECT_FALSE(DOZ::read_downloader_memo(notes).usable);
    EXPECT_FALSE(DOZ::change_downloader_memo(notes, add));
    EXPECT_EQ(read_file(notes), "my notes\n");
    EXPECT_NE(warnings.at(0).find("notes: not a memo of buffer downloaders"), std::string::npos) << warnings.at(0);

    warnings.clear();
    EXPECT_FALSE(DOZ::change_downloader_memo(notes / "downloaders", add));  // its folder is a file
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("the buffer downloaders are remembered in this process only"), std::string::npos);
}

// Writers that change the file at the same time, each through its own lock:
// every change lands.
TEST_F(Downloader_Memo_File_Test, WritersAtOnceLoseNoEntry) {
    const auto file = dir / "downloaders";
    std::vector<std::thread> writers;
    for (uint32_t w = 0; w < 8; ++w)
        writers.emplace_back([&file, w] {
            for (uint32_t k = 0; k < 8; ++k)
                DOZ::change_downloader_memo(file, [sn = w * 8 + k](std::vector<Downloader_Entry>& e) {
                    e.push_back(sim_entry(sn));
                    return true;
                });
        });
    for (auto& t : writers) t.join();
    EXPECT_EQ(DOZ::read_downloader_memo(file).entries.size(), 64u);
}

}  // namespace
}  // namespace kavex_test
