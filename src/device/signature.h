#pragma once
// SIGNATURE: the analogue and timing settings that go with one sampling clock
// frequency, in three forms: fields, two packed 32-bit words (signature files)
// and the 8-byte EEPROM slot form.
#include <array>
#include <cstdint>
#include <string>

namespace DOZ {

struct SIGNATURE {
    bool rsel = false;
    bool resel = false;
    bool sesel = false;
    bool dll = false;
    bool ck2s = false;
    std::array<bool, 8> tc{};
    uint16_t freq = 1000;  // MHz
    uint8_t vref = 43;
    uint8_t datan = 58;
    bool ate = true;
    uint8_t sel = 0;          // 2 bits
    uint8_t intnp_delay = 8;  // 6 bits when packed
    uint32_t packed0 = 0;
    uint32_t packed1 = 0;

    // Builds packed0/packed1 from the fields (freq keeps 13 bits).
    void pack();
    // Sets the fields from packed0/packed1; bit 0..2 of packed1 set both the
    // GAL line and the timing-control bit; bits above 15 are ignored.
    void unpack();
    // The 8-byte EEPROM form: vref, datan, sel|ate<<2|ck2s<<3|dll<<4,
    // intnp_delay, tc0..tc7, 0, 0, 0.
    std::array<uint8_t, 8> pack_eprom() const;
    // The reverse; byte 2 bit 5 is ignored.
    void unpack_eprom(const uint8_t* bytes);

    // "%08X %08X\t; Freq(...) ..." line of a signature file (packs first).
    std::string file_line();
    // "Freq(%5d) -- ..." line of a report (packs first).
    std::string report_line();
};

}  // namespace DOZ
