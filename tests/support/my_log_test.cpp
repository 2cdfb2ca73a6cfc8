/*
 * Drives DOZ::MY_LOG on real files in a temporary directory and checks the text that lands on
 * disk. Each test builds its own log, usually names the file with ini, writes through it and reads
 * the file back while the log is still open, so written text must reach the file without a close.
 * The expected strings fix exact spacing and line ends.
 */
#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "support/my_log.h"

using kavex_test::read_file;

class My_Log_Test : public kavex_test::Temp_Dir_Test {};

TEST_F(My_Log_Test, FirstReportCreatesDefaultFile) {
    DOZ::MY_LOG log;
    // No ini came before, so the first report opens the file itself, under the default name.
    log.report(3, "%d");
    EXPECT_EQ(read_file(dir / "MY_LOG.log"), "3");
}

TEST_F(My_Log_Test, ReportForms) {
    DOZ::MY_LOG log;
    log.ini("forms");
    // A null text writes Main. Without a format a double gets a leading space and five decimals in
    // exponent form: 1.5 becomes " 1.50000E+00".
    log.report(static_cast<const char*>(nullptr));
    log.report(true, "%s");
    log.report(false);
    log.report(1.5);
    log.report(-7);
    log.report(0xABu, " %04X");
    log.report("x", "<%s>");
    log.report(2.0, " %.1f");
    EXPECT_EQ(read_file(dir / "forms.log"), "Maintruefalse 1.50000E+00-7 00AB<x> 2.0");
}

TEST_F(My_Log_Test, HexDumpOfFiveBytes) {
    DOZ::MY_LOG log;
    log.ini("dump");
    // 0x00 and 0x7F show as dots in the text column, while 0x20 stays a space.
    const uint8_t data[] = {0x41, 0x42, 0x00, 0x7F, 0x20};
    log.print_hex(data, 5);
    EXPECT_EQ(read_file(dir / "dump.log"),
              "          0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n"
              "      0  41 42 00 7F 20 -- AB.. \n"
              "\n");
}

TEST_F(My_Log_Test, HexDumpRowsAndWords) {
    DOZ::MY_LOG log;
    log.ini("rows");
    uint8_t data[17];
    for (int i = 0; i < 17; ++i) data[i] = static_cast<uint8_t>('a' + i);
    // One byte more than a row holds: the second row is labelled 1, its row number and not the
    // byte offset 16.
    log.print_hex(data, 17);
    const uint32_t words[] = {0x41, 0x12345};
    // The count is in elements, not bytes; 0x12345 is printed whole and gets a dot as its
    // character.
    log.print_hex(words, 2);
    // A count of zero still writes the header and the closing empty line.
    log.print_hex(data, 0);
    const std::string header = "          0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n";
    EXPECT_EQ(read_file(dir / "rows.log"),
              header +
                  "      0  61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F 70 -- abcdefghijklmnop\n"
                  "      1  71 -- q\n\n" +
                  header + "      0  41 12345 -- A.\n\n" + header + "\n");
}

TEST_F(My_Log_Test, OffStopsReportsButNotDumps) {
    DOZ::MY_LOG log;
    log.ini("off");
    log.report("a");
    log.log_off();
    log.report("lost");
    log.print_title();
    const uint8_t byte = 0x31;
    log.print_hex(&byte, 1);
    log.log_on();
    log.report("c");
    std::string s = read_file(dir / "off.log");
    EXPECT_EQ(s.substr(0, 1), "a");
    EXPECT_EQ(s.find("lost"), std::string::npos);
    EXPECT_NE(s.find(" 31 -- 1"), std::string::npos);
    EXPECT_EQ(s.back(), 'c');
}

TEST_F(My_Log_Test, SectionStack) {
    DOZ::MY_LOG log;
    log.ini("stack");
    log.print_hierarchy();
    log.pop();  // ignored on an empty stack
    // The stack holds 255 names, so the last push, s255, is dropped and the title below shows
    // s254.
    for (int i = 0; i < 256; ++i) log.push("s" + std::to_string(i));
    EXPECT_EQ(log.depth(), 255);
    log.print_title();
    while (log.depth() > 2) log.pop();
    log.print_hierarchy();
    // Writes a line end and one tab for each open section, two here.
    log.new_line();
    EXPECT_EQ(read_file(dir / "stack.log"), "[Main]\n<< s254 >>\n[Main::s0::s1]\n\n\t\t");
}

TEST_F(My_Log_Test, IniReopensAndPurgeEmpties) {
    DOZ::MY_LOG log;
    log.ini("p");
    log.report("first");
    log.ini();  // an open file is closed first and truncated
    log.report("second");
    EXPECT_EQ(read_file(dir / "p.log"), "second");
    log.log_purge();
    log.report("third");
    EXPECT_EQ(read_file(dir / "p.log"), "third");
}

TEST_F(My_Log_Test, UnopenableFileLeavesNoFileAndRetries) {
    DOZ::MY_LOG log;
    log.ini("missing_dir/x");
    EXPECT_EQ(log.file, nullptr);
    // This text is dropped, not held back for the file that opens later.
    log.report("lost");
    std::filesystem::create_directories(dir / "missing_dir");
    log.report("kept");
    EXPECT_EQ(read_file(dir / "missing_dir/x.log"), "kept");
}

// Two writers of one file in a process share its stream: every line is
// kept, in the order written; the file starts empty again once both let go.
TEST_F(My_Log_Test, TwoWritersOfOneFileKeepEveryLine) {
    {
        DOZ::MY_LOG a, b;
        a.ini("shared");
        a.report("first line\n");
        b.ini("shared");  // joins the open file: nothing emptied
        b.report("second line\n");
        a.report("third line\n");
        EXPECT_EQ(read_file(dir / "shared.log"), "first line\nsecond line\nthird line\n");
    }
    DOZ::MY_LOG c;
    // Both earlier writers ended with their block, so this ini truncates the file instead of
    // joining it.
    c.ini("shared");
    c.report("afresh\n");
    EXPECT_EQ(read_file(dir / "shared.log"), "afresh\n");
}
