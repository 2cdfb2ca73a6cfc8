// The waveform library against folders a user may really have: many files, names that
// differ only in case, odd bytes in names, unreadable files and directories posing as
// waveform files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/temp_dir.h"
#include "wavefiles/wf_manager.h"

namespace fs = std::filesystem;
using DOZ::WF;
using DOZ::WF_Manager;
using kavex_test::read_file;
using kavex_test::write_file;

namespace {

class Library_Bad_Input_Test : public kavex_test::Temp_Dir_Test {
protected:
    void SetUp() override {
        Temp_Dir_Test::SetUp();
        prog = fs::canonical(dir.path()) / "prog";
        fs::create_directories(prog);
    }
    // A waveform file holding a name and a delay (hexadecimal in files).
    static void wave(const fs::path& p, const std::string& name, int delay) {
        char text[16];
        std::snprintf(text, sizeof text, "%X", delay);
        write_file(p, "NAME=" + name + "\nDELAY=" + text + "\n");
    }
    std::string log_text() const { return read_file(dir / "M_SN001_WF_Manager.log"); }
    void walk(WF_Manager& m) {
        m.kill();
        m.program_folder = prog.string();
        m.walk("wfa");
    }
    fs::path prog;
};

// Runs as an unprivileged user while alive when the test runs as root (root reads
// every file whatever its mode).
class Unprivileged {
public:
    Unprivileged() : was_root_(geteuid() == 0) {
        if (was_root_) {
            EXPECT_EQ(seteuid(65534), 0);
        }
    }
    ~Unprivileged() {
        if (was_root_) {
            EXPECT_EQ(seteuid(0), 0);
        }
    }

private:
    bool was_root_;
};

}  // namespace

TEST_F(Library_Bad_Input_Test, TenThousandFilesListInNameOrder) {
    constexpr int N = 10000;
    char name[32];
    for (int i = N - 1; i >= 0; --i) {
        std::snprintf(name, sizeof name, "Wave_%05d.WFA", i);
        wave(prog / name, "w" + std::to_string(i), i);
    }
    WF_Manager m("M_SN001");
    walk(m);
    ASSERT_EQ(m.count, N + 1);
    for (int i : {0, 1, 4999, N - 1}) {
        SCOPED_TRACE(i);
        const WF& r = m.records[static_cast<size_t>(i + 1)];
        std::snprintf(name, sizeof name, "wave_%05d.wfa", i);
        EXPECT_EQ(r.filename, name);
        EXPECT_EQ(r.name, "w" + std::to_string(i));
        EXPECT_EQ(r.delay, static_cast<uint32_t>(i));
    }
    EXPECT_NE(log_text().find("10000 Waveforms found in Program Folder\n"), std::string::npos);
}

TEST_F(Library_Bad_Input_Test, NamesDifferingOnlyInCaseKeepTheirOwnFiles) {
    wave(prog / "Wave.wfa", "title", 1);
    wave(prog / "WAVE.wfa", "upper", 2);
    wave(prog / "wave.wfa", "lower", 3);
    WF_Manager m("M_SN001");
    walk(m);
    ASSERT_EQ(m.count, 4);
    // All three are "wave.wfa"; equal names keep the byte order of the real names.
    const char* names[] = {"upper", "title", "lower"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m.records[static_cast<size_t>(i + 1)].filename, "wave.wfa");
        EXPECT_EQ(m.records[static_cast<size_t>(i + 1)].name, names[i]);
    }

    // Saving and deleting reach each record's own file, also from a copy.
    WF current;
    current.copy(m.records[2]);
    current.delay = 0x77;
    current.save_file();
    EXPECT_NE(read_file(prog / "Wave.wfa").find("DELAY=00000077\n"), std::string::npos);
    EXPECT_EQ(read_file(prog / "WAVE.wfa"), "NAME=upper\nDELAY=2\n");
    EXPECT_EQ(read_file(prog / "wave.wfa"), "NAME=lower\nDELAY=3\n");
    m.records[1].delete_file();
    EXPECT_FALSE(fs::exists(prog / "WAVE.wfa"));
    EXPECT_TRUE(fs::exists(prog / "Wave.wfa"));
    EXPECT_TRUE(fs::exists(prog / "wave.wfa"));
}

TEST_F(Library_Bad_Input_Test, SpacesAndNonAsciiBytesInNames) {
    wave(prog / "My Wave.wfa", "spaced", 1);
    wave(prog / "\xc3\x84rger.WFA", "utf8", 2);     // "Ä" stays as it is
    wave(prog / "\xff raw.wfa", "not utf8", 3);
    WF_Manager m("M_SN001");
    walk(m);
    ASSERT_EQ(m.count, 4);
    const struct {
        const char* filename;
        const char* name;
    } want[] = {{"my wave.wfa", "spaced"}, {"\xc3\x84rger.wfa", "utf8"}, {"\xff raw.wfa", "not utf8"}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m.records[static_cast<size_t>(i + 1)].filename, want[i].filename);
        EXPECT_EQ(m.records[static_cast<size_t>(i + 1)].name, want[i].name);
    }
    m.records[2].delay = 9;
    m.records[2].save_file();
    EXPECT_NE(read_file(prog / "\xc3\x84rger.WFA").find("DELAY=00000009\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(prog / "\xc3\x84rger.wfa"));
}

TEST_F(Library_Bad_Input_Test, DirectoriesAndDanglingLinksAreNotWaveformFiles) {
    fs::create_directories(prog / "folder.wfa");
    fs::create_symlink(prog / "gone.wfa", prog / "dangling.wfa");
    wave(prog / "real.wfa", "real", 1);
    WF_Manager m("M_SN001");
    walk(m);
    ASSERT_EQ(m.count, 2);
    EXPECT_EQ(m.records[1].filename, "real.wfa");

    // A record that names a directory: reading is refused, saving fails with the log
    // line, deleting leaves the directory.
    WF r;
    r.ini(prog.string(), "folder.wfa");
    r.log = m.log;
    EXPECT_FALSE(m.analyze_record(r));
    r.save_file();
    r.delete_file();
    m.flush();
    EXPECT_TRUE(fs::is_directory(prog / "folder.wfa"));
    const std::string log = log_text();
    EXPECT_NE(log.find("Exception -- Cannot read " + (prog / "folder.wfa").string() + "\n"),
              std::string::npos);
    EXPECT_NE(log.find("Error in open file: " + (prog / "folder.wfa").string() + "\n"),
              std::string::npos);
}

TEST_F(Library_Bad_Input_Test, UnreadableFileStaysListedWithDefaults) {
    wave(prog / "a.wfa", "readable", 1);
    wave(prog / "b.wfa", "secret", 2);
    // The folders open for the unprivileged user (who keeps root's groups).
    chmod(dir.path().c_str(), 0711);
    chmod(prog.c_str(), 0755);
    chmod((prog / "a.wfa").c_str(), 0644);
    chmod((prog / "b.wfa").c_str(), 0);
    WF_Manager m("M_SN001");
    {
        Unprivileged as_user;
        walk(m);  // does not end the process
    }
    m.flush();
    ASSERT_EQ(m.count, 3) << log_text();
    EXPECT_EQ(m.records[1].name, "readable");
    const WF& b = m.records[2];
    EXPECT_EQ(b.filename, "b.wfa");
    EXPECT_EQ(b.dir, prog.string());
    EXPECT_FALSE(b.name.has_value());
    EXPECT_EQ(b.delay, 0u);
    m.flush();
    EXPECT_NE(log_text().find("Exception -- Cannot read " + (prog / "b.wfa").string() + "\n"),
              std::string::npos);
}
