/*
 * Runs sdcc and srec_cat through the shell to make a merged HEX file and the flat image that
 * serves as its reference. The first failing command ends the work, with error set and image
 * empty.
 */
#include "toolchain.h"

#include <cstdlib>

#include "common/temp_dir.h"

namespace kavex_test {

namespace {
bool run(const std::string& cmd, std::string& error) {
    if (std::system((cmd + " >/dev/null 2>&1").c_str()) == 0) return true;
    error = "failed: " + cmd;
    return false;
}
}  // namespace

Toolchain_Hex make_toolchain_hex(const std::filesystem::path& dir) {
    Toolchain_Hex t;
    std::string src = std::string(KAVEX_SOURCE_DIR) + "/tests/firmware/data/blink.c";
    std::string d = dir.string();
    std::string data;
    // 37 is odd, so the pattern takes all 256 byte values before it repeats (11, 48, 85, ...), and
    // shifted data shows up.
    for (int i = 0; i < 700; ++i) data.push_back(static_cast<char>((i * 37 + 11) & 0xFF));
    write_file(dir / "data.bin", data);
    t.hex = dir / "merged.hex";
    // The fill in the last command makes ref.bin run from 0 to 0xFFFF without gaps.
    if (!run("cd '" + d + "' && sdcc -mmcs51 --code-loc 0x0100 '" + src + "' -o blink.ihx", t.error) ||
        !run("cd '" + d + "' && srec_cat blink.ihx -intel data.bin -binary -offset 0x3000 -o merged.hex -intel",
             t.error) ||
        !run("cd '" + d + "' && srec_cat merged.hex -intel -fill 0x00 0x0000 0x10000 -o ref.bin -binary",
             t.error))
        return t;
    std::string ref = read_file(dir / "ref.bin");
    t.image.assign(ref.begin(), ref.end());
    if (t.image.size() != 0x10000) t.error = "reference image has " + std::to_string(t.image.size()) + " bytes";
    return t;
}

}  // namespace kavex_test
