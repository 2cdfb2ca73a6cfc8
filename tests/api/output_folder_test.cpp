// Per-object output folders: two AWG modules in one process, each API object
// built inside its own Output_Dir_Scope, keep all their files apart and
// neither truncates the other's logs.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include <kavex/awg_api.h>
#include "common/sim_fixture.h"
#include "support/paths.h"

namespace kavex_test {
namespace {

namespace fs = std::filesystem;
using DOZ::AWG::AWG_API;

class Output_Folder_Test : public Sim_Bus_Test {
protected:
    static std::set<std::string> names(const fs::path& d) {
        std::set<std::string> out;
        if (!fs::exists(d)) return out;
        for (const auto& e : fs::directory_iterator(d))
            if (e.is_regular_file()) out.insert(e.path().filename().string());
        return out;
    }
};

TEST_F(Output_Folder_Test, TwoModulesWriteToTwoFoldersWithoutTruncatingEachOther) {
    add_module(awg_config(1));
    add_module(awg_config(2));
    const fs::path da = dir / "a", db = dir / "b";
    std::unique_ptr<AWG_API> a, b;
    {
        const DOZ::Output_Dir_Scope scope(da);
        a = std::make_unique<AWG_API>();
    }
    {
        const DOZ::Output_Dir_Scope scope(db);
        b = std::make_unique<AWG_API>();
    }
    EXPECT_EQ(a->get_output_folder(), da);
    EXPECT_EQ(b->get_output_folder(), db);
    // Interleaved: each step of one module between the steps of the other.
    a->ini(1);
    b->ini(2);
    ASSERT_TRUE(a->get_outcome().ok()) << a->get_outcome().message;
    ASSERT_TRUE(b->get_outcome().ok()) << b->get_outcome().message;
    a->set_data_length(0x400);
    b->set_data_length(0x800);
    a->download();
    b->download();
    a->set_Comment("only in a\n");
    b->set_Comment("only in b\n");
    ASSERT_TRUE(a->get_outcome().ok());
    ASSERT_TRUE(b->get_outcome().ok());

    // The files each object's module opens, in its own folder.
    for (const char* name : {"AWG_module_API.log", "uPage_Manager.log", "usb_phy.log", "FW_Installer.log"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(fs::exists(da / name));
        EXPECT_TRUE(fs::exists(db / name));
        EXPECT_FALSE(fs::exists(dir / name));  // nothing in the process-wide folder
    }
    EXPECT_EQ(names(dir.path()), std::set<std::string>{});
    // The same files in both, but for the serial number in the module-named ones.
    std::set<std::string> b_as_a;
    for (std::string n : names(db)) {
        if (const std::size_t at = n.find("SN002"); at != std::string::npos) n.replace(at, 5, "SN001");
        b_as_a.insert(n);
    }
    EXPECT_EQ(names(da), b_as_a);
    EXPECT_TRUE(names(da).count("AWG620_SN001_API.log"));

    // Each folder's logs hold their own module's whole story: opening,
    // download and the later comment, none of the other module's.
    auto all = [&](const fs::path& d) {
        std::string text;
        for (const auto& n : names(d)) text += read_file(d / n);
        return text;
    };
    const std::string ta = all(da), tb = all(db);
    EXPECT_NE(ta.find("only in a"), std::string::npos);
    EXPECT_EQ(ta.find("only in b"), std::string::npos);
    EXPECT_NE(tb.find("only in b"), std::string::npos);
    EXPECT_EQ(tb.find("only in a"), std::string::npos);
    EXPECT_NE(ta.find("End of Writing DATA"), std::string::npos);
    EXPECT_NE(tb.find("End of Writing DATA"), std::string::npos);
    EXPECT_NE(ta.find("ini_sn( 0100, 1 )"), std::string::npos);
    EXPECT_NE(tb.find("ini_sn( 0100, 2 )"), std::string::npos);
    EXPECT_EQ(ta.find("ini_sn( 0100, 2 )"), std::string::npos);
    EXPECT_EQ(tb.find("ini_sn( 0100, 1 )"), std::string::npos);
}

TEST_F(Output_Folder_Test, WithoutAScopeTheProcessWideFolderStaysTheDefault) {
    add_module(awg_config(1));
    AWG_API a;
    EXPECT_FALSE(a.get_output_folder().has_value());
    a.ini(1);
    EXPECT_TRUE(fs::exists(dir / "AWG_module_API.log"));
    EXPECT_TRUE(fs::exists(dir / "usb_phy.log"));

    // A folder set on the object afterwards takes the files it opens from then on.
    a.set_output_folder(dir / "later");
    a.set_memory_dump(true);
    a.download();
    EXPECT_FALSE(fs::exists(dir / "AWG_001.dat"));
    EXPECT_TRUE(fs::exists(dir / "later" / "AWG_001.dat")) << [&] {
        std::string s;
        for (const auto& n : names(dir.path())) s += n + " ";
        return s;
    }();
}

TEST_F(Output_Folder_Test, ScopesNestAndRestore) {
    DOZ::set_output_dir(dir / "wide");
    EXPECT_EQ(DOZ::output_dir(), dir / "wide");
    {
        const DOZ::Output_Dir_Scope outer(dir / "o");
        EXPECT_EQ(DOZ::output_dir(), dir / "o");
        {
            const DOZ::Output_Dir_Scope inner(dir / "i");
            EXPECT_EQ(DOZ::output_dir(), dir / "i");
            EXPECT_EQ(DOZ::output_path("x.log"), dir / "i" / "x.log");
        }
        EXPECT_EQ(DOZ::output_dir(), dir / "o");
    }
    EXPECT_EQ(DOZ::output_dir(), dir / "wide");
}

}  // namespace
}  // namespace kavex_test
