#pragma once
// HEX files made by real tools (the 8051 compiler and srec_cat) and the
// 64 KiB image srec_cat makes of them, the independent reference for what a
// RAM download must leave in the controller.
#include <filesystem>
#include <string>
#include <vector>

namespace kavex_test {

struct Toolchain_Hex {
    std::filesystem::path hex;         // the merged HEX file
    std::vector<unsigned char> image;  // srec_cat's image of it, 64 KiB, holes 0
    std::string error;                 // empty when both tools ran
};

// Compiles tests/firmware/data/blink.c at 0x0100 and merges it with a
// 700-byte binary placed at 0x3000 (so both download passes have records),
// all in `dir`.
Toolchain_Hex make_toolchain_hex(const std::filesystem::path& dir);

}  // namespace kavex_test
