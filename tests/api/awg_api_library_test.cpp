// The waveform library through AWG_API on the simulated bus: the fixed answers
// without a library, attaching, browsing, loading (and downloading) an entry,
// saving, deleting, and indexes outside the list.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "api/awg_api_fixture.h"
#include "e2e/awg_layouts.h"
#include "wavefiles/wf_manager.h"

namespace fs = std::filesystem;

namespace kavex_test {
namespace {

const char* const NO_LIBRARY = "NULL--WF_manager not exist";

// A constant 0xABC over 0x2000 samples with all three markers of width 0.
const char* const CONSTANT_FILE =
    "NAME=flat\nWAVEFORM_CODE=101\nDATALENGTH=00002000\nMEMORYDEPTH=00002000\nDELAY=00000000\n"
    "MARKER[0].width=0\nMARKER[1].width=0\nMARKER[2].width=0\nPARA_N_U=1\nPARA_U0=00000ABC\nPARA_N_D=0\n";

class AWG_Api_Library_Test : public AWG_Api_Test {
protected:
    // The module's library: "a.wfa" and "B.wfa" in the program folder, "Zed.wfa"
    // in the default user-defined folder below it.
    void attach() {
        prog = fs::canonical(dir.path()) / "prog";
        fs::create_directories(prog / "__WF");
        write_file(prog / "a.wfa", "NAME=first\nWAVEFORM_CODE=31\nPARA_N_U=2\nPARA_U0=1\nPARA_U1=1\n");
        write_file(prog / "B.wfa", CONSTANT_FILE);
        write_file(prog / "__WF" / "Zed.wfa", "NAME=last\nWAVEFORM_CODE=2\n");
        native().env.current_directory = prog;  // the working directory at construction
        api->ini_WF_manager();
    }
    std::string api_log() const { return read_file(dir / "AWG620_SN005_API.log"); }
    fs::path prog;
};

TEST_F(AWG_Api_Library_Test, WithoutLibraryEveryOperationGivesItsFixedAnswer) {
    open(2, 0, false);
    auto& a = *api;
    EXPECT_EQ(a.get_N(), 0);
    EXPECT_EQ(a.get_WF_number(), 0);
    EXPECT_EQ(a.get_WF_name(0), NO_LIBRARY);
    EXPECT_EQ(a.get_WF_filename(0), NO_LIBRARY);
    EXPECT_EQ(a.get_WF_directory(0), NO_LIBRARY);
    EXPECT_EQ(a.get_name(0), " ");
    EXPECT_EQ(a.get_filename(0), " ");
    EXPECT_EQ(a.get_name(), "Garbage");
    EXPECT_EQ(a.get_File_Directory(), " ");
    a.set_File_Directory("somewhere");
    EXPECT_EQ(a.get_File_Directory(), " ");
    const int32_t code = a.get_code();
    a.update_wf(0);
    a.analyze_WF(0);
    a.delete_WF(0);
    a.save_WF();
    a.set_WF_name("ignored");
    a.manager_refresh();
    EXPECT_EQ(a.get_code(), code);
    EXPECT_FALSE(native().wave.wf->name.has_value());

    // The current record needs no library.
    EXPECT_EQ(a.get_user_filename(), "Unknown");
    a.set_user_filename(std::string(300, 'u'));
    EXPECT_EQ(a.get_user_filename(), std::string(255, 'u'));
    a.wf_set_name("solo");
    a.wf_set_filename((dir / "solo.wfa").string());
    a.wf_save();
    EXPECT_NE(read_file(dir / "solo.wfa").find("NAME=solo\n"), std::string::npos);
}

TEST_F(AWG_Api_Library_Test, AttachBrowseLoadSaveDelete) {
    open(2, 0, false);  // AWG620: the 3-RAM layout
    attach();
    auto& a = *api;
    ASSERT_EQ(a.get_N(), 4);
    const struct {
        const char *name, *filename;
        fs::path dir;
    } want[] = {{"Default", "Default", ".//"}, {"first", "a.wfa", prog}, {"flat", "b.wfa", prog},
                {"last", "zed.wfa", prog / "__WF"}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.get_WF_name(i), want[i].name);
        EXPECT_EQ(a.get_name(i), want[i].name);
        EXPECT_EQ(a.get_WF_filename(i), want[i].filename);
        EXPECT_EQ(a.get_filename(i), want[i].filename);
        EXPECT_EQ(a.get_WF_directory(i), want[i].dir.string());
    }
    EXPECT_EQ(a.get_File_Directory(), ".\\__WF");

    // Entry 0 became the current record: one sine cycle per 64 samples, markers 0 and 8.
    EXPECT_EQ(a.get_marker1(), 0u);
    EXPECT_EQ(a.get_marker2(), 8u);
    const uint32_t sine[][2] = {{0, 0x800}, {8, 0xD96}, {16, 0xFE6}, {32, 0x800}, {48, 0x01A}};
    for (const auto& s : sine) EXPECT_EQ(a.memory_data(s[0]), s[1]) << s[0];
    EXPECT_NE(api_log().find("update_wf, i=0\n"), std::string::npos);

    // Indexes outside the list: no-library answers, nothing else happens.
    for (int32_t i : {-1, 4, 1000}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.get_WF_name(i), NO_LIBRARY);
        EXPECT_EQ(a.get_WF_directory(i), NO_LIBRARY);
        EXPECT_EQ(a.get_filename(i), " ");
        a.update_wf(i);
        a.delete_WF(i);
        a.analyze_WF(i);
        EXPECT_EQ(a.get_code(), DOZ::SIN_AB);
    }
    EXPECT_EQ(api_log().find("update_wf, i=4\n"), std::string::npos);

    // Load the constant and download it: the words of the 3-RAM layout.
    a.update_wf(2);
    EXPECT_NE(api_log().find("update_wf, i=2\n"), std::string::npos);
    EXPECT_EQ(a.get_code(), 101);
    EXPECT_EQ(a.memory_data(5), 0xABCu);
    a.download();
    ASSERT_TRUE(native().pages.select_user_page(0));
    const int start = memory().upage_start;
    ASSERT_EQ(memory().upage_count, 1);
    const auto ram0 = memory().page_words(0, start);
    const auto ram1 = memory().page_words(1, start);
    const auto ram2 = memory().page_words(2, start);
    ASSERT_EQ(ram0.size(), 0x800u);
    ASSERT_EQ(ram2.size(), 0x800u);
    const uint32_t mark_from = 0x800 - static_cast<uint32_t>(native().asic.intnp_delay);
    const uint32_t mark_to = mark_from + static_cast<uint32_t>(native().asic.intnp_width);
    for (uint32_t w = 0; w < 0x800; ++w) {
        ASSERT_EQ(ram0[w], awg_stream_word(0x3CABC)) << w;
        ASSERT_EQ(ram1[w], awg_stream_word(0x2AABC)) << w;
        uint32_t r2 = (w < 4 || w >= 0x401) ? 0x4ABC : 0xABC;
        if (w >= mark_from && w < mark_to) r2 |= 1u << 15;  // the page's INTNP mark
        ASSERT_EQ(ram2[w], awg_stream_word(r2)) << w;
    }

    // Save under the real file's spelling; a new file name makes a new file.
    a.set_WF_name("renamed");
    a.save_WF();
    EXPECT_NE(read_file(prog / "B.wfa").find("NAME=renamed\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(prog / "b.wfa"));
    EXPECT_NE(function_log().find("Save File " + (prog / "B.wfa").string()), std::string::npos);
    a.set_WF_filename("copy.wfa");
    a.save_WF();
    EXPECT_TRUE(fs::exists(prog / "copy.wfa"));

    // Re-read one entry after its file changed, delete another, refresh.
    write_file(prog / "a.wfa", "NAME=changed\n");
    a.analyze_WF(1);
    EXPECT_EQ(a.get_WF_name(1), "changed");
    a.delete_WF(1);
    EXPECT_FALSE(fs::exists(prog / "a.wfa"));
    a.analyze_WF(1);  // its file is gone: the entry stays as it was
    EXPECT_EQ(a.get_WF_name(1), "changed");
    a.manager_refresh();
    ASSERT_EQ(a.get_N(), 4);
    EXPECT_EQ(a.get_WF_filename(1), "b.wfa");
    EXPECT_EQ(a.get_WF_name(1), "renamed");
    EXPECT_EQ(a.get_WF_filename(2), "copy.wfa");

    // Another user-defined folder.
    fs::create_directories(dir / "mine");
    write_file(dir / "mine" / "m.wfa", "NAME=mine\n");
    a.set_File_Directory((dir / "mine").string());
    EXPECT_EQ(a.get_File_Directory(), (dir / "mine").string());
    a.manager_refresh();
    ASSERT_EQ(a.get_N(), 4);
    EXPECT_EQ(a.get_WF_name(3), "mine");
}

TEST_F(AWG_Api_Library_Test, DumpDirectoryAndUserDataOfTheSelectedChannel) {
    open(2, 0, false);
    auto& a = *api;
    a.set_Dump_Directory(std::string(1500, 'd'));
    EXPECT_EQ(a.get_Dump_Directory(), std::string(1023, 'd'));
    const uint32_t data[] = {1, 2, 3};
    const uint32_t control[] = {7, 8, 9};
    a.set_channel_select(1);
    a.user_define_bulk(data, control, 3);
    EXPECT_EQ(native().common.user_data[1], (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(native().common.user_control[1], (std::vector<uint32_t>{7, 8, 9}));
    a.set_channel_select(0);
    a.user_define_bulk(data, 2);
    EXPECT_EQ(native().common.user_data[0], (std::vector<uint32_t>{1, 2}));
    EXPECT_TRUE(native().common.user_control[0].empty());
    EXPECT_EQ(a.user_define_file((dir / "missing.dat").string(), 1e9), 0u);
}

}  // namespace
}  // namespace kavex_test
