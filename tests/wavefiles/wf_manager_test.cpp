/*
 * Tests how a waveform library is built from folders on disk and how its records find their way
 * back to the real files. A walk gathers matching files from the program folder and an optional
 * extra folder into records, with a built-in default record at index 0 and files from index 1. The
 * fixture supplies a temporary program folder and a helper that clears, walks, reports and flushes
 * in that order, after which tests compare records and log text. The last test drives the
 * underlying file finder directly, with and without descent into subfolders.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/temp_dir.h"
#include "wavefiles/wf_manager.h"

namespace fs = std::filesystem;
using DOZ::FU;
using DOZ::WF;
using DOZ::WF_Manager;
using kavex_test::read_file;
using kavex_test::write_file;

namespace {

class WF_Manager_Test : public kavex_test::Temp_Dir_Test {
protected:
    // The path is made canonical before "prog" is appended, because canonical() needs an existing
    // path and "prog" is created afterwards. Records and log lines are compared with it as plain
    // strings, so a symbolic link in the temporary path would break the matches.
    void SetUp() override {
        Temp_Dir_Test::SetUp();
        start_dir = fs::current_path();
        prog = fs::canonical(dir.path()) / "prog";
        fs::create_directories(prog);
    }
    void TearDown() override {
        EXPECT_EQ(fs::current_path(), start_dir);  // no walk changes it
        Temp_Dir_Test::TearDown();
    }
    // A waveform file holding only a name and a delay.
    static void wave(const fs::path& p, const std::string& name, int delay) {
        // The delay is written in decimal but read back as hexadecimal, so the two agree for 0 to
        // 9 only: a 10 here would load as 0x10, which is 16.
        write_file(p, "NAME=" + name + "\nDELAY=" + std::to_string(delay) + "\n");
    }
    // The file name starts with the name given to the manager, so a test must construct it as
    // "M1_SN001" for its log to be found here.
    std::string log_text() const { return read_file(dir / "M1_SN001_WF_Manager.log"); }
    // Clearing first lets a test walk the same manager twice without keeping old records. The
    // flush comes last so that buffered text is on disk while the manager still holds the log
    // open.
    void walk(WF_Manager& m, const std::string& ext = "wfa") {
        m.kill();
        m.program_folder = prog.string();
        m.walk(ext);
        m.report();
        m.flush();
    }
    // Numbers are padded to two places, names to 24 and folders to 64, all right-aligned: "a.wfa"
    // gets 24 - 5 = 19 spaces. The size checks keep the unsigned subtraction from wrapping on
    // longer text, which is left uncut.
    static std::string report_line(int n, const std::string& name, const std::string& in) {
        std::string line = (n < 10 ? " " : "") + std::to_string(n) + "  --- ";
        line += std::string(name.size() < 24 ? 24 - name.size() : 0, ' ') + name + " ";
        return line + std::string(in.size() < 64 ? 64 - in.size() : 0, ' ') + in + "\n";
    }

    fs::path start_dir;
    fs::path prog;
};

}  // namespace

TEST_F(WF_Manager_Test, EmptyLibraryHoldsTheDefaultRecord) {
    WF_Manager m("M1_SN001");
    walk(m);
    ASSERT_EQ(m.count, 1);
    ASSERT_EQ(m.records.size(), 1u);
    const WF& d = m.records[0];
    EXPECT_EQ(d.name, "Default");
    EXPECT_EQ(d.filename, "Default");
    EXPECT_EQ(d.dir, ".//");
    EXPECT_EQ(d.code, 2);
    EXPECT_EQ(d.data_length, 0x4000u);
    EXPECT_EQ(d.memory_depth, 0x4000u);
    EXPECT_EQ(d.para_u[0], 1u);
    EXPECT_EQ(d.para_u[1], 64u);
    EXPECT_EQ(d.para_u[2], 1u);
    EXPECT_EQ(d.marker1, 16u);
    EXPECT_EQ(d.marker2, 64u);
    EXPECT_EQ(d.delay, 0u);  // construction values elsewhere
    EXPECT_EQ(d.log, m.log);

    // The whole log is compared, so the order of the messages is fixed too. No extra folder was
    // set, hence the search for ".\__WF"; the last line comes from the report.
    EXPECT_EQ(log_text(),
              "Waveform Manager Initialization done.\n"
              "Program Folder: " + prog.string() + "\n"
              "Current Folder: " + start_dir.string() + "\n"
              "FU::CWD= " + prog.string() + "\n"
              "DIR: " + prog.string() + "\n"  // the collecting pass runs even for no file
              "0 Waveforms found in Program Folder\n"
              "Looking for the Extra directory: .\\__WF\n"
              "Exception -- No such directory .\\__WF\n"
              "There is no user-defined directory .\\__WF\n"
              "File_name= Default\n");
}

TEST_F(WF_Manager_Test, FilesInNameOrderLowerCasedFromBothFolders) {
    // Order is by lower-cased name: by raw bytes "B.wfa" would come before "a.wfa". The ".wf" file
    // and the one in "sub" must not be counted.
    wave(prog / "B.wfa", "bee", 2);
    wave(prog / "a.wfa", "ay", 1);
    wave(prog / "sine.wf", "other extension", 9);
    fs::create_directories(prog / "sub");
    wave(prog / "sub" / "c.wfa", "in a subfolder", 9);
    fs::create_directories(prog / "user");
    wave(prog / "user" / "Zed.WFA", "zed", 3);

    WF_Manager m("M1_SN001");
    m.set_file_directory(".\\user");  // taken from the program folder
    walk(m);
    ASSERT_EQ(m.count, 4);
    const struct {
        const char* filename;
        const char* name;
        uint32_t delay;
        fs::path dir;
    } want[] = {{"a.wfa", "ay", 1, prog}, {"b.wfa", "bee", 2, prog},
                {"zed.wfa", "zed", 3, prog / "user"}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const WF& r = m.records[static_cast<size_t>(i + 1)];
        EXPECT_EQ(r.filename, want[i].filename);
        EXPECT_EQ(r.dir, want[i].dir.string());
        EXPECT_EQ(r.name, want[i].name);  // read from the real, differently cased file
        EXPECT_EQ(r.delay, want[i].delay);
        EXPECT_EQ(r.log, m.log);
    }
    const std::string log = log_text();
    EXPECT_NE(log.find("2 Waveforms found in Program Folder\n"), std::string::npos);
    EXPECT_NE(log.find("1 Waveforms found in user-defined directory\n"), std::string::npos);
    // Report lines count from 0 across both folders while the records start at 1.
    EXPECT_NE(log.find(report_line(0, "a.wfa", prog.string())), std::string::npos);
    EXPECT_NE(log.find(report_line(1, "b.wfa", prog.string())), std::string::npos);
    EXPECT_NE(log.find(report_line(2, "zed.wfa", (prog / "user").string())), std::string::npos);
    EXPECT_NE(log.find("Waveform name: zed\n"), std::string::npos);
    EXPECT_NE(log.find("File_name= Default\nFile_name= a.wfa\nFile_name= b.wfa\n"
                       "File_name= zed.wfa\n"),
              std::string::npos);

    // A refresh picks up a new file.
    wave(prog / "user" / "y.wfa", "why", 4);
    // The new "y.wfa" sorts before "zed.wfa" within the user folder and takes index 3, moving
    // "zed.wfa" to 4.
    walk(m);
    ASSERT_EQ(m.count, 5);
    EXPECT_EQ(m.records[3].filename, "y.wfa");
}

TEST_F(WF_Manager_Test, LowerCasedNamesLeadToTheRealFile) {
    wave(prog / "Mixed.WFA", "mixed", 5);
    WF_Manager m("M1_SN001");
    walk(m);
    ASSERT_EQ(m.count, 2);
    WF& r = m.records[1];
    ASSERT_EQ(r.filename, "mixed.wfa");

    r.delay = 0x66;
    r.save_file();
    EXPECT_FALSE(fs::exists(prog / "mixed.wfa"));  // no lower-case twin
    EXPECT_NE(read_file(prog / "Mixed.WFA").find("DELAY=00000066\n"), std::string::npos);

    // Zeroed so that the 0x66 below can come only from reading the file again.
    r.delay = 0;
    r.analyze();
    EXPECT_EQ(r.delay, 0x66u);

    r.delete_file();
    EXPECT_FALSE(fs::exists(prog / "Mixed.WFA"));
    // A name that matches nothing is written under its own spelling.
    r.save_file();
    EXPECT_TRUE(fs::exists(prog / "mixed.wfa"));
}

// Calls walk() on the manager directly, since the helper would set a program folder that exists.
// The search then falls back to the current directory, where the unusual extension keeps stray
// files from matching.
TEST_F(WF_Manager_Test, MissingProgramFolderFallsBackAndMissingFoldersAreReported) {
    WF_Manager m("M1_SN001");
    m.set_file_directory((dir / "nowhere").string());
    m.program_folder = (dir / "no_prog").string();
    m.walk("zzq");
    EXPECT_EQ(m.count, 1);
    const std::string log = log_text();
    EXPECT_NE(log.find("Current Folder: " + start_dir.string() + "\nFU::CWD= " +
                       start_dir.string() + "\n"),
              std::string::npos);
    EXPECT_NE(log.find("There is no user-defined directory " + (dir / "nowhere").string()),
              std::string::npos);
}

TEST_F(WF_Manager_Test, FinderWalksSubfoldersOnlyWhenAsked) {
    const fs::path root = fs::canonical(dir.path()) / "finder";
    fs::create_directories(root);
    write_file(root / "x.dev", "");
    fs::create_directories(root / "deep");
    write_file(root / "deep" / "Y.DEV", "");
    write_file(root / "deep" / "z.txt", "");

    FU flat;
    // An empty result means success; a failed search returns its message, as the last case shows.
    EXPECT_FALSE(flat.find_cell(root.string()));  // default pattern "*.DEV"
    ASSERT_EQ(flat.count, 1);
    EXPECT_EQ(flat.cells[0].name, "x.dev");
    EXPECT_EQ(flat.cells[0].dir, root.string());
    EXPECT_GT(flat.cells[0].time, 0);

    FU deep;
    deep.flags = 1;
    std::FILE* log = std::fopen((root / "fu.log").c_str(), "w");
    deep.log = log;
    EXPECT_FALSE(deep.find_cell(root.string()));
    // Closed before the log is read back, so that its buffered lines reach the file.
    std::fclose(log);
    ASSERT_EQ(deep.count, 2);
    EXPECT_EQ(deep.cells[0].name, "x.dev");
    EXPECT_EQ(deep.cells[1].name, "y.dev");
    EXPECT_EQ(deep.cells[1].dir, (root / "deep").string());
    // Counting pass: the names; collecting pass: the folders.
    EXPECT_EQ(read_file(root / "fu.log"), "Y.DEV\nx.dev\nDIR: " + root.string() + "\nDIR: " +
                                              (root / "deep").string() + "\n");

    // A link back up the tree is walked once, not forever.
    fs::create_directory_symlink(root, root / "deep" / "up");
    // Following the link would reach the root again and find "x.dev" a second time, so a count of
    // 2 shows that it was not searched twice.
    FU looped;
    looped.flags = 1;
    EXPECT_FALSE(looped.find_cell(root.string()));
    ASSERT_EQ(looped.count, 2);
    EXPECT_EQ(looped.cells[1].name, "y.dev");

    FU none;
    EXPECT_EQ(none.find_cell("no\\such"), std::optional<std::string>("No such directory no\\such"));
    EXPECT_EQ(none.count, 0);
}
