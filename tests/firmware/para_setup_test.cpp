/*
 * Writes small setup files and checks which text PARA_SETUP::get returns for a key. A lookup takes
 * the first place outside comments where the key's characters stand, even inside a longer word,
 * and the rest of that line is the value. The constructor already needs the file, so a test writes
 * it first through the fixture.
 */
#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "support/fatal.h"
#include "support/para_setup.h"

using DOZ::PARA_SETUP;
using kavex_test::write_file;

namespace {

class Para_Setup_Test : public kavex_test::Temp_Dir_Test {
protected:
    std::string file(const std::string& bytes) {
        write_file(dir / "setup.ini", bytes);
        return (dir / "setup.ini").string();
    }
};

}  // namespace

TEST_F(Para_Setup_Test, LookupTable) {
    std::string text =
        "File_Directory = C:\\data ;comment\r\n"
        "Dump_Directory\t==\tD:\\dump\n"
        "{ a brace comment with key=zzz }\n"
        "cat_sub = 4\n"
        "cat = 3\n"
        "PARA_N_U = 7\n"
        "PARA_N_U=8\n"
        "name = with {inner} comment\n"
        "last";
    struct Case {
        const char* key;
        int found;
        const char* value;
    } cases[] = {
        {"File_Directory", 1, "C:\\data "},  // trailing space kept, comment dropped
        {"Dump_Directory", 1, "D:\\dump"},   // tabs and '=' dropped
        {"cat", 1, "_sub = 4"},              // found inside the longer key first
        {"PARA_N_U=", 1, "8"},               // only where '=' follows directly
        {"PARA_N_U", 1, "7"},                // the first place
        {"name", 1, "with  comment"},
        {"key", 0, nullptr},                 // only inside a comment
        {"last", 0, nullptr},                // ends the file: no value
        {"missing", 0, nullptr},
    };
    PARA_SETUP p(file(text));
    for (const auto& c : cases) {
        // A failed lookup must leave the caller's string as it was, hence the preset.
        std::string v = "untouched";
        EXPECT_EQ(p.get(c.key, v), c.found) << c.key;
        EXPECT_EQ(v, c.found ? c.value : "untouched") << c.key;
    }
    // Failed lookups count too: nine calls, nine counted.
    EXPECT_EQ(p.get_count, static_cast<int32_t>(std::size(cases)));
}

TEST_F(Para_Setup_Test, EveryLookupStartsAtTheTop) {
    PARA_SETUP p(file("a = 1\nb = 2\n"));
    std::string v;
    // With b asked for before a, a search that went on from the last hit would miss a.
    for (const char* key : {"b", "a", "b", "a"}) {
        ASSERT_EQ(p.get(key, v), 1);
        EXPECT_EQ(v, key[0] == 'a' ? "1" : "2");
    }
}

TEST_F(Para_Setup_Test, LongValueIsCutAtTheBuffer) {
    PARA_SETUP p(file("k = " + std::string(3000, 'x') + "\nz = 1\n"));
    std::string v;
    ASSERT_EQ(p.get("k", v), 1);
    EXPECT_EQ(v, std::string(1020, 'x'));  // " = " and 1020 x: the 1023 characters of the buffer
    char small[8];
    // z stands after the cut line, so the part of k that did not fit must not upset the search.
    ASSERT_EQ(p.get("z", small, sizeof small), 1);
    EXPECT_STREQ(small, "1");
    // Eight bytes hold seven characters and the closing zero.
    ASSERT_EQ(p.get("k", small, sizeof small), 1);
    EXPECT_STREQ(small, "xxxxxxx");
}

TEST_F(Para_Setup_Test, MissingFileEndsThroughFatal) {
    try {
        PARA_SETUP p((dir / "nope.ini").string());
        FAIL() << "no error";
    } catch (const DOZ::Fatal_Error& e) {
        EXPECT_EQ(e.status, 0);
    }
}
