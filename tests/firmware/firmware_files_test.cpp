// Where the boot's firmware images are found: the API's folder, then
// KAVEX_FIRMWARE_DIR, then the current directory; a name with a folder part
// as given; every place searched named when none has it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/temp_dir.h"
#include "firmware/firmware_files.h"

namespace kavex_test {
namespace {

// The environment belongs to the whole process, so the variable is removed after each test;
// otherwise a folder set by one test would still be searched by the next.
class Firmware_Files_Test : public Temp_Dir_Test {
protected:
    void TearDown() override {
        unsetenv("KAVEX_FIRMWARE_DIR");
        Temp_Dir_Test::TearDown();
    }
};

TEST_F(Firmware_Files_Test, BareNamesInOrderOfPlaces) {
    std::filesystem::create_directories(dir / "api");
    std::filesystem::create_directories(dir / "env");
    // Only the environment's folder holds the image at first, so the first look-up has to pass
    // over an API folder that exists but lacks the file.
    write_file(dir / "env" / "dsm737.hex", ":00000001FF\n");
    setenv("KAVEX_FIRMWARE_DIR", (dir / "env").string().c_str(), 1);
    const std::string api = (dir / "api").string();

    DOZ::Firmware_File f = DOZ::find_firmware_file("dsm737.hex", api);
    ASSERT_TRUE(f.path);
    EXPECT_EQ(*f.path, dir / "env" / "dsm737.hex");

    // With the same name now in both folders, the API's copy wins.
    write_file(dir / "api" / "dsm737.hex", ":00000001FF\n");
    f = DOZ::find_firmware_file("dsm737.hex", api);
    EXPECT_EQ(*f.path, dir / "api" / "dsm737.hex");

    f = DOZ::find_firmware_file("nothing.hex", api);
    EXPECT_FALSE(f.path);
    ASSERT_EQ(f.searched.size(), 3u);
    EXPECT_EQ(f.searched[0], (dir / "api" / "nothing.hex").string());
    EXPECT_EQ(f.searched[1], (dir / "env" / "nothing.hex").string());
    EXPECT_EQ(f.searched[2], "./nothing.hex");
    EXPECT_EQ(f.not_found_text("nothing.hex"),
              "firmware image nothing.hex not found; looked in: " + f.searched[0] + ", " + f.searched[1] +
                  ", ./nothing.hex");
}

TEST_F(Firmware_Files_Test, NamesWithAFolderAreOpenedAsGiven) {
    write_file(dir / "dst590.hex", ":00000001FF\n");
    const std::string given = (dir / "dst590.hex").string();
    DOZ::Firmware_File f = DOZ::find_firmware_file(given, (dir / "elsewhere").string());
    ASSERT_TRUE(f.path);
    EXPECT_EQ(f.searched, std::vector<std::string>{given});
    // The backslash is turned into a slash and counts as a folder part. The name is therefore
    // tried once, relative to the current directory, and the dst590.hex that does lie in the API
    // folder passed here is not picked up.
    f = DOZ::find_firmware_file("sub\\dst590.hex", dir.path().string());
    EXPECT_FALSE(f.path);
    EXPECT_EQ(f.searched, std::vector<std::string>{"sub/dst590.hex"});
}

}  // namespace
}  // namespace kavex_test
