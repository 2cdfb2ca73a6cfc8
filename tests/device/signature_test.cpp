/*
 * Checks the forms of one signature against values worked out by hand: two packed 32-bit words,
 * eight bytes for an EPROM slot, and the text lines. pack() and unpack() work on packed0 and
 * packed1 inside the object, so a test sets the words before it calls unpack().
 */
#include <gtest/gtest.h>

#include "device/signature.h"

using DOZ::SIGNATURE;

TEST(Signature, UnpackWorkedExample) {
    SIGNATURE s;
    // From the top: 13 bits of frequency (0x3E8 = 1000), 8 of vref, 8 of datan, one for ate and
    // two for sel.
    s.packed0 = 0x1F42B3D1;
    s.packed1 = 0x00000108;
    s.unpack();
    EXPECT_EQ(s.freq, 1000);
    EXPECT_EQ(s.vref, 0x56);
    EXPECT_EQ(s.datan, 0x7A);
    EXPECT_FALSE(s.ate);
    EXPECT_EQ(s.sel, 1);
    EXPECT_TRUE(s.dll);
    EXPECT_EQ(s.intnp_delay, 8);
    for (bool b : s.tc) EXPECT_FALSE(b);
    EXPECT_FALSE(s.rsel || s.resel || s.sesel || s.ck2s);
}

TEST(Signature, PackBitsAndRoundTrip) {
    SIGNATURE s;
    s.freq = 0x1FFF;
    s.vref = 0xFF;
    s.datan = 0;
    s.ate = false;
    s.sel = 3;
    s.resel = true;
    s.ck2s = true;
    s.intnp_delay = 0x3F;
    s.tc[7] = true;
    s.pack();
    EXPECT_EQ(s.packed0, 0xFFFFF803u);
    // 0x8000 for tc[7], 0x3F << 5 = 0x7E0 for the delay, 0x10 for ck2s and 0x02 for resel.
    EXPECT_EQ(s.packed1, 0x000087F2u);
    s.packed1 |= 0xFFFF0000u;  // ignored
    SIGNATURE t;
    t.packed0 = s.packed0;
    t.packed1 = s.packed1;
    t.unpack();
    // resel and tc[1] share bit 1, so tc[1] comes back set although it was not set before packing.
    EXPECT_TRUE(t.resel && t.tc[1] && t.ck2s && t.tc[7]);
    EXPECT_EQ(t.intnp_delay, 0x3F);
    EXPECT_EQ(t.freq, 0x1FFF);
}

TEST(Signature, EpromForm) {
    SIGNATURE s;
    s.vref = 1;
    s.datan = 2;
    s.sel = 2;
    s.ate = true;
    s.ck2s = true;
    s.dll = true;
    s.resel = true;  // not part of the slot form
    s.intnp_delay = 9;
    s.tc[0] = s.tc[2] = true;
    auto b = s.pack_eprom();
    // 0x1E is sel 2, ate 4, and 0x18 for ck2s and dll together.
    EXPECT_EQ(b, (std::array<uint8_t, 8>{1, 2, 0x1E, 9, 0x05, 0, 0, 0}));
    SIGNATURE t;
    const uint8_t in[8] = {0x10, 0x20, 0x3F, 7, 0x05, 0, 0, 0};
    t.unpack_eprom(in);
    EXPECT_TRUE(t.tc[0] && t.tc[2]);
    EXPECT_FALSE(t.tc[1] || t.tc[3] || t.tc[4] || t.tc[5] || t.tc[6] || t.tc[7]);
    EXPECT_EQ(t.sel, 3);
    EXPECT_TRUE(t.ate && t.ck2s && t.dll);
    EXPECT_EQ(t.vref, 0x10);
    EXPECT_EQ(t.intnp_delay, 7);
}

TEST(Signature, FileAndReportLines) {
    SIGNATURE s;  // defaults: 1000 MHz, vref 43, datan 58, ATE, INTNP 8
    s.tc[1] = true;
    // The blanks stand in for flags that are off, so the columns after them keep their place.
    const std::string flags = "ate " + std::string(5 + 6 + 6 + 4 + 5, ' ') + "S0 INTNP(  8) ";
    const std::string tcs = "    " + std::string("tc1 ") + std::string(6 * 4, ' ');
    const std::string tcs_upper = "    " + std::string("TC1 ") + std::string(6 * 4, ' ');
    EXPECT_EQ(s.file_line(), "1F4159D4 00000102\t; Freq(1000) VREF( 43) DATAN( 58) " + flags + tcs + "\n");
    EXPECT_EQ(s.report_line(), "Freq( 1000) -- 1F4159D4 00000102; VREF( 43) DATAN( 58) " + flags + tcs_upper + "\n");
}
