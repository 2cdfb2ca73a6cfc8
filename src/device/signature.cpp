/*
 * Converts one set of signature settings between plain fields, two packed words and an EEPROM byte
 * form, and prints it as text. The fields are the master copy: both line writers pack first, so
 * the words they print agree with the fields beside them. Code that changes a field and then reads
 * packed0 or packed1 directly has to call pack itself.
 */
#include "device/signature.h"

#include "support/format.h"

namespace DOZ {

void SIGNATURE::pack() {
    // From the top: freq in bits 19 to 31, vref from 11, datan from 3, ate in bit 2, sel in bits 0
    // and 1. The default fields give 1F4159D4.
    packed0 = (static_cast<uint32_t>(freq & 0x1FFF) << 19) | (static_cast<uint32_t>(vref) << 11) |
              (static_cast<uint32_t>(datan) << 3) | (ate ? 4u : 0u) | (sel & 3u);
    // Either the line flag or its tc bit sets the shared bit, so after pack and unpack both are
    // true even if only one was.
    packed1 = ((rsel || tc[0]) ? 1u : 0u) | ((resel || tc[1]) ? 2u : 0u) | ((sesel || tc[2]) ? 4u : 0u) |
              (dll ? 8u : 0u) | (ck2s ? 16u : 0u) | (static_cast<uint32_t>(intnp_delay & 0x3F) << 5);
    // tc[3] to tc[7] land in bits 11 to 15.
    for (int i = 3; i < 8; ++i)
        if (tc[static_cast<size_t>(i)]) packed1 |= 1u << (8 + i);
}

void SIGNATURE::unpack() {
    freq = static_cast<uint16_t>(packed0 >> 19);
    vref = static_cast<uint8_t>(packed0 >> 11);
    datan = static_cast<uint8_t>(packed0 >> 3);
    ate = (packed0 & 4u) != 0;
    sel = static_cast<uint8_t>(packed0 & 3u);
    rsel = tc[0] = (packed1 & 1u) != 0;
    resel = tc[1] = (packed1 & 2u) != 0;
    sesel = tc[2] = (packed1 & 4u) != 0;
    dll = (packed1 & 8u) != 0;
    ck2s = (packed1 & 16u) != 0;
    intnp_delay = static_cast<uint8_t>((packed1 >> 5) & 0x3F);
    for (int i = 3; i < 8; ++i) tc[static_cast<size_t>(i)] = (packed1 >> (8 + i)) & 1u;
}

std::array<uint8_t, 8> SIGNATURE::pack_eprom() const {
    std::array<uint8_t, 8> b{};
    b[0] = vref;
    b[1] = datan;
    // ck2s is bit 3 and dll bit 4 here, the reverse of their order in packed1.
    b[2] = static_cast<uint8_t>((sel & 3u) | (ate ? 4u : 0u) | (ck2s ? 8u : 0u) | (dll ? 16u : 0u));
    b[3] = intnp_delay;
    for (int i = 0; i < 8; ++i)
        if (tc[static_cast<size_t>(i)]) b[4] |= static_cast<uint8_t>(1u << i);
    return b;
}

// Reads five bytes and leaves freq, rsel, resel, sesel and the packed words as they were; the
// caller has to supply freq.
void SIGNATURE::unpack_eprom(const uint8_t* b) {
    vref = b[0];
    datan = b[1];
    sel = b[2] & 3u;
    ate = (b[2] & 4u) != 0;
    ck2s = (b[2] & 8u) != 0;
    dll = (b[2] & 16u) != 0;
    intnp_delay = b[3];
    for (int i = 0; i < 8; ++i) tc[static_cast<size_t>(i)] = (b[4] >> i) & 1u;
}

namespace {
// A cleared flag prints as blanks of the same width, which keeps the columns aligned.
std::string flag_words(const SIGNATURE& s) {
    std::string out;
    out += s.ate ? "ate " : "    ";
    out += s.rsel ? "rsel " : "     ";
    out += s.resel ? "resel " : "      ";
    out += s.sesel ? "sesel " : "      ";
    out += s.dll ? "DLL " : "    ";
    out += s.ck2s ? "CK2S " : "     ";
    out += sformat("S%d ", s.sel);
    out += sformat("INTNP(%3d) ", s.intnp_delay);
    return out;
}
}  // namespace

std::string SIGNATURE::file_line() {
    pack();
    std::string out = sformat("%08X %08X", packed0, packed1);
    out += sformat("\t; Freq(%4d) VREF(%3d) DATAN(%3d) ", freq, vref, datan);
    out += flag_words(*this);
    for (int i = 0; i < 8; ++i) out += tc[static_cast<size_t>(i)] ? sformat("tc%c ", '0' + i) : "    ";
    out += "\n";
    return out;
}

std::string SIGNATURE::report_line() {
    pack();
    std::string out = sformat("Freq(%5d) -- ", freq);
    out += sformat("%08X %08X; ", packed0, packed1);
    out += sformat("VREF(%3d) DATAN(%3d) ", vref, datan);
    out += flag_words(*this);
    for (int i = 0; i < 8; ++i) out += tc[static_cast<size_t>(i)] ? sformat("TC%c ", '0' + i) : "    ";
    out += "\n";
    return out;
}

}  // namespace DOZ
