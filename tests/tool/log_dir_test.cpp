// Where kavex puts the library's logs: a folder per run and module below the
// per-user state folder, a "latest" link, the oldest runs pruned; a named
// folder instead; demo --out; an unwritable folder warns once.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "common/temp_dir.h"
#include "log_dirs.h"
#include "common/tool_run.h"

using namespace kavex_test;
namespace fs = std::filesystem;

namespace {

class Log_Dir_Test : public Temp_Dir_Test {
protected:
    Tool_Result kavex(const std::string& args, const std::string& env = "") { return run_kavex(dir.path(), args, "", env); }
    static std::set<std::string> runs(const fs::path& root) {
        std::set<std::string> out;
        if (!fs::exists(root)) return out;
        for (const auto& e : fs::directory_iterator(root))
            if (e.is_directory() && !e.is_symlink()) out.insert(e.path().filename().string());
        return out;
    }
};

TEST_F(Log_Dir_Test, RunAndModuleFoldersBelowTheStateFolder) {
    struct {
        const char* env;
        fs::path root;
    } cases[] = {
        {"", dir / "home" / ".local" / "state" / "kavex" / "logs"},
        {"XDG_STATE_HOME=", dir / "home" / ".local" / "state" / "kavex" / "logs"},  // empty: the default
        {nullptr, dir / "xdg" / "kavex" / "logs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root.string());
        const std::string env = c.env ? c.env : "XDG_STATE_HOME=" + (dir / "xdg").string();
        const Tool_Result r = kavex("--sim --quiet download 1", env);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::set<std::string> rs = runs(c.root);
        ASSERT_EQ(rs.size(), 1u);
        const fs::path run = c.root / *rs.begin();
        // The module's own logs in its folder; nothing in the current folder.
        for (const char* f : {"AWG_module_API.log", "uPage_Manager.log", "usb_phy.log", "FW_Installer.log"}) {
            EXPECT_TRUE(fs::exists(run / "AWG-SN1" / f)) << f;
            EXPECT_FALSE(fs::exists(dir / f)) << f;
        }
        EXPECT_TRUE(fs::is_symlink(c.root / "latest"));
        EXPECT_EQ(fs::read_symlink(c.root / "latest"), fs::path(*rs.begin()));
        fs::remove_all(dir / "home");
        fs::remove_all(dir / "xdg");
    }
}

TEST_F(Log_Dir_Test, TwoRunsShareNoFileAndTheOldestArePruned) {
    const fs::path root = dir / "home" / ".local" / "state" / "kavex" / "logs";
    // Old runs of other days, and something that is no run.
    fs::create_directories(root / "notes");
    for (int d = 1; d <= 25; ++d) {
        const std::string name = kavex_tool::run_folder_name(1700000000 + d * 86400, 100 + d);
        fs::create_directories(root / name);
    }
    ASSERT_EQ(runs(root).size(), 26u);
    ASSERT_EQ(kavex("--sim --quiet download 1 --length 0x400").status, 0);
    ASSERT_EQ(kavex("--sim --quiet download 1 --length 0x800").status, 0);
    std::set<std::string> rs = runs(root);
    rs.erase("notes");
    EXPECT_EQ(rs.size(), kavex_tool::KEEP_RUNS);
    EXPECT_TRUE(fs::exists(root / "notes"));
    // The two new runs are the newest; each has its own log with its own length.
    auto it = rs.rbegin();
    const fs::path second = root / *it++, first = root / *it;
    EXPECT_EQ(fs::read_symlink(root / "latest"), second.filename());
    const std::string a = read_file(first / "AWG-SN1" / "AWG620_SN001_function.log");
    const std::string b = read_file(second / "AWG-SN1" / "AWG620_SN001_function.log");
    EXPECT_FALSE(a.empty());
    EXPECT_FALSE(b.empty());
    // 0x400 and 0x800 samples: 0x100 and 0x200 words.
    EXPECT_NE(a.find("Size: 00000100\n"), std::string::npos) << a;
    EXPECT_NE(b.find("Size: 00000200\n"), std::string::npos) << b;
    // The oldest of the made-up runs went first.
    EXPECT_FALSE(fs::exists(root / kavex_tool::run_folder_name(1700000000 + 86400, 101)));
}

TEST_F(Log_Dir_Test, PruneKeepsTheNewestRunsOnly) {
    const fs::path root = dir / "r";
    for (long pid : {5, 3, 9})
        for (std::time_t t : {std::time_t{1000}, std::time_t{2000}}) fs::create_directories(root / kavex_tool::run_folder_name(t, pid));
    fs::create_directories(root / "19700101T000000Z-x");  // not a run name
    EXPECT_EQ(kavex_tool::prune_runs(root, 2), 4u);
    EXPECT_EQ(runs(root), (std::set<std::string>{"19700101T000000Z-x", "19700101T003320Z-5", "19700101T003320Z-9"}));
    EXPECT_EQ(kavex_tool::run_folder_name(0, 42), "19700101T000000Z-42");
}

TEST_F(Log_Dir_Test, NamedFolderDemoAndUnwritableFolders) {
    // --log-dir and KAVEX_LOG_DIR: every file directly there.
    for (const std::string& way : {std::string("--log-dir ") + (dir / "named").string() + " ", std::string()}) {
        const std::string env = way.empty() ? "KAVEX_LOG_DIR=" + (dir / "named").string() : "";
        const Tool_Result r = kavex("--sim --quiet " + way + "download 1", env);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::exists(dir / "named" / "AWG_module_API.log"));
        EXPECT_FALSE(fs::exists(dir / "home" / ".local" / "state" / "kavex"));
        fs::remove_all(dir / "named");
    }
    // demo --out: the logs with the pictures.
    Tool_Result r = kavex("--quiet demo --out pics");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "pics" / "logs" / "AWG-SN1" / "AWG_module_API.log"));
    EXPECT_NE(r.out.find("logs        pics/logs\n"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "home" / ".local" / "state" / "kavex" / "logs" / "latest"));

    // A state folder that is a file: one warning, the command still runs.
    write_file(dir / "xdgfile", "x");
    r = kavex("--sim --quiet download 1", "XDG_STATE_HOME=" + (dir / "xdgfile").string());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.rfind("kavex: warning: the log folder " + (dir / "xdgfile" / "kavex" / "logs").string() +
                              " cannot be written (",
                          0),
              0u)
        << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // one line
    // A named folder that is a file: one warning too.
    r = kavex("--sim --quiet --log-dir " + (dir / "xdgfile").string() + " download 1");
    EXPECT_EQ(r.err.rfind("kavex: warning: the log folder " + (dir / "xdgfile").string() + " cannot be written (", 0),
              0u)
        << r.err;
}

TEST_F(Log_Dir_Test, DoctorSaysWhereLogsGo) {
    const Tool_Result r = kavex("--sim doctor");
    const fs::path root = dir / "home" / ".local" / "state" / "kavex" / "logs";
    EXPECT_NE(r.out.find("ok    log folder  " + root.string() + "/"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" is writable (one folder per run and module below " + root.string() + "; " +
                         (root / "latest").string() + " is the newest run)\n"),
              std::string::npos)
        << r.out;
}

}  // namespace
