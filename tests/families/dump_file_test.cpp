// Dump file names never leave the dump directory.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/temp_dir.h"
#include "families/kit/dump_file.h"

namespace kavex_test {
namespace {

// Checks that a dump name, whatever separators or dots it holds, ends up as one file inside the
// dump directory. The first test compares the cleaned names alone; the others open real files in a
// temporary directory and look at where they land.
TEST(DumpFile, NamesAreMadeIntoOnePlainFileName) {
    const struct {
        std::string name, safe;
    } cases[] = {
        {"AWG_009.dat", "AWG_009.dat"},
        {"DSM_sine.dat", "DSM_sine.dat"},
        {"DSM_../../escape.dat", "DSM_.._.._escape.dat"},
        {"DSM_..\\..\\escape.dat", "DSM_.._.._escape.dat"},
        {"/etc/passwd", "_etc_passwd"},
        {"..", "__"},
        {".", "_"},
        {"", "_"},
        {std::string("a\0/b", 4), "a__b"},
        {"..dat", "..dat"},  // dots and more: an ordinary file name
    };
    for (const auto& c : cases) EXPECT_EQ(DOZ::Kit::safe_file_name(c.name), c.safe) << c.name;
}

class Dump_File_Test : public Temp_Dir_Test {};

TEST_F(Dump_File_Test, TheFileIsCreatedInsideTheDumpDirectory) {
    std::filesystem::create_directories(dir / "dumps");
    // The cleaned names differ, for example ".._escape.dat" and "sub_.._x.dat", so four files must
    // result; two names falling together would lower the count.
    const char* names[] = {"../../escape.dat", "..\\escape.dat", "..", "sub/../x.dat"};
    for (const char* name : names) {
        DOZ::Kit::Dump_File f = DOZ::Kit::open_dump_file("dumps", name);
        ASSERT_TRUE(f) << name;
        std::fputs("x", f.get());
        // Closes the file before the directory is examined.
        f.reset();
        EXPECT_TRUE(std::filesystem::is_regular_file(dir / "dumps" / DOZ::Kit::safe_file_name(name))) << name;
    }
    std::size_t in_dumps = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir / "dumps")) in_dumps += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(in_dumps, 4u);
    std::size_t at_top = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) at_top += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(at_top, 0u);
    // Taken literally from "dumps", "../../escape.dat" would land here, one level above the
    // temporary directory.
    EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "escape.dat"));
}

TEST_F(Dump_File_Test, AMissingDirectoryGivesNoFile) {
    // The folder is not created on demand; the result tests false instead.
    EXPECT_FALSE(DOZ::Kit::open_dump_file("no/such/folder", "AWG_009.dat"));
}

}  // namespace
}  // namespace kavex_test
