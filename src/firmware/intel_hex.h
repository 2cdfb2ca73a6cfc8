#pragma once
// Intel HEX parsing and checking for the controller RAM download. The whole
// file is read and checked before the first byte goes to a module; a file
// with any fault is refused whole.
//
// Accepted: lines of the form ":" count(2) address(4) type(2) data(2*count)
// checksum(2), hex digits in either case, blanks around the record, LF, CRLF
// or CR line ends, blank lines. Record types 00 (data), 01 (end of file),
// 02 and 04 (extended addresses) whose address is 0, since the controller has
// a 16-bit address space, and 03 and 05 (start addresses, four bytes), which
// carry nothing for the controller and are passed over by the download.
// After the end record only blanks, NUL and Ctrl-Z padding may follow.
// Refused: a bad checksum, a count that does not match the line, a non-hex
// character, other text on a line, another record type, a non-zero extended
// address, data that runs past 0xFFFF, data records that put bytes at the
// same address, anything after the end record, a file without an end record
// (cut short) and a file of more than HEX_FILE_MAX bytes. Every error names
// the line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace DOZ {

struct Hex_Record {
    int line = 0;              // 1-based line number in the file
    std::string text;          // the record text after ':', as in the file
    uint8_t type = 0;
    uint16_t address = 0;
    std::vector<uint8_t> data;
};

struct Hex_File {
    bool ok = false;
    std::string error;               // empty when ok; else what is wrong and where
    int error_line = 0;              // line of the fault (0: the file as a whole)
    std::vector<Hex_Record> records; // every record up to and including the end record
};

// What a 64 KiB space takes as a HEX file: every address in its own one-byte
// record is about 900 KiB of text; this leaves room for blanks and comments
// of tools, and bounds what a reader holds.
constexpr std::size_t HEX_FILE_MAX = 16 * 1024 * 1024;

// Parses and checks `text` (the bytes of a HEX file). With ok false,
// `records` is empty.
Hex_File parse_intel_hex(std::string_view text);

// What answers the loads of an image into the controller RAM: the loader
// sends data records below 0x2000 with request 0xA0, which the controller
// answers itself, and those from 0x2000 up with request 0xA3, which only a
// buffer downloader running on the controller answers.
enum class Hex_Loader {
    controller,  // the controller's own loader (boot firmware, unprogrammed): 0xA0 only
    downloader,  // a buffer downloader: 0xA0 and 0xA3
};
constexpr uint32_t HEX_EXTERNAL_RAM = 0x2000;  // the first address sent with 0xA3

// Refuses (ok false, records cleared, the line named) a file with data the
// loader cannot write: for the controller's own loader, a data record at
// HEX_EXTERNAL_RAM or above. A file that is not ok stays as it is.
void check_hex_loader(Hex_File& file, Hex_Loader loader);

// The bytes the data records put at each address of a 64 KiB space (the
// records of a checked file never share an address). `written` marks the
// addresses set.
struct Hex_Image {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(0x10000, 0);
    std::vector<bool> written = std::vector<bool>(0x10000, false);
};
Hex_Image hex_image(const Hex_File& file);

}  // namespace DOZ
