// The one unit parser: SI prefixes as SI writes them, and SCPI's suffixes.
#include <gtest/gtest.h>

#include <kavex/units.h>

namespace {

using DOZ::Unit_Mode;

// One text to parse and its expected result. A null error means the text must read as value;
// otherwise parsing must fail, and the 0 in value is not looked at.
struct Case {
    const char* text;
    const char* unit;
    Unit_Mode mode;
    double value;          // when it reads
    const char* error;     // when it does not: the start of the message
};

// The mode decides what a letter means: "2.5M" is 2.5e6 under SI, while "1 M" is 1e-3 under SCPI,
// where "1 MA" and "1MHZ" both give 1e6.
TEST(Units_Test, SiAndScpiSuffixes) {
    const Case cases[] = {
        // SI: the prefix is case-sensitive, the unit is not.
        {"1e6", "Hz", Unit_Mode::si, 1e6, nullptr},
        {"2.5M", "Hz", Unit_Mode::si, 2.5e6, nullptr},
        {"1MHz", "Hz", Unit_Mode::si, 1e6, nullptr},
        {"1 MHz", "Hz", Unit_Mode::si, 1e6, nullptr},
        {"10k", "Hz", Unit_Mode::si, 1e4, nullptr},
        {"10 kHz", "Hz", Unit_Mode::si, 1e4, nullptr},
        {"500mHz", "Hz", Unit_Mode::si, 0.5, nullptr},
        {"3 GHz", "Hz", Unit_Mode::si, 3e9, nullptr},
        {"2 THz", "Hz", Unit_Mode::si, 2e12, nullptr},
        {"4uHz", "Hz", Unit_Mode::si, 4e-6, nullptr},
        {"4\xC2\xB5Hz", "Hz", Unit_Mode::si, 4e-6, nullptr},
        {"7n", "s", Unit_Mode::si, 7e-9, nullptr},
        {"7 ps", "s", Unit_Mode::si, 7e-12, nullptr},
        {"1 HZ", "Hz", Unit_Mode::si, 1, nullptr},
        {"-5", "Hz", Unit_Mode::si, -5, nullptr},
        {"+.5", "", Unit_Mode::si, 0.5, nullptr},
        {"  8  ", "", Unit_Mode::si, 8, nullptr},
        {"10K", "Hz", Unit_Mode::si, 0, "'K' is no SI prefix (k is kilo)"},
        {"1 V", "Hz", Unit_Mode::si, 0, "'V' is no SI prefix or unit (T, G, M, k, m, u, n, p; then Hz)"},
        {"1MA", "Hz", Unit_Mode::si, 0, "'MA' is no SI prefix"},
        {"0x10", "Hz", Unit_Mode::si, 0, "'x10' is no SI prefix"},
        {"abc", "Hz", Unit_Mode::si, 0, "'abc' is no number"},
        {"", "", Unit_Mode::si, 0, "'' is no number"},
        {"inf", "", Unit_Mode::si, 0, "'inf' is no number"},
        {"nan", "", Unit_Mode::si, 0, "'nan' is no number"},
        {"1e999", "", Unit_Mode::si, 0, "'1e999' is no finite number"},
        {"1e300T", "", Unit_Mode::si, 0, "'1e300T' is beyond"},
        // SCPI: case-insensitive; M is milli, MA mega, and MHZ mega-hertz.
        {"1MHZ", "Hz", Unit_Mode::scpi, 1e6, nullptr},
        {"1 mhz", "Hz", Unit_Mode::scpi, 1e6, nullptr},
        {"1MAHZ", "Hz", Unit_Mode::scpi, 1e6, nullptr},
        {"1 MA", "Hz", Unit_Mode::scpi, 1e6, nullptr},
        {"1 M", "Hz", Unit_Mode::scpi, 1e-3, nullptr},
        {"3KHZ", "Hz", Unit_Mode::scpi, 3e3, nullptr},
        {"3 khz", "Hz", Unit_Mode::scpi, 3e3, nullptr},
        {"1.5GHZ", "Hz", Unit_Mode::scpi, 1.5e9, nullptr},
        {"5 UHZ", "Hz", Unit_Mode::scpi, 5e-6, nullptr},
        {"20 MS", "s", Unit_Mode::scpi, 0.02, nullptr},
        {"20 ms", "s", Unit_Mode::scpi, 0.02, nullptr},
        {"1E3", "Hz", Unit_Mode::scpi, 1e3, nullptr},
        {"2EX", "", Unit_Mode::scpi, 2e18, nullptr},
        {"2 PE", "", Unit_Mode::scpi, 2e15, nullptr},
        {"2 F", "", Unit_Mode::scpi, 2e-15, nullptr},
        {"2 A", "", Unit_Mode::scpi, 2e-18, nullptr},
        {"1 MX", "Hz", Unit_Mode::scpi, 0, "'MX' is no SCPI suffix"},
        {"1 MHz", "s", Unit_Mode::scpi, 0, "'MHz' is no SCPI suffix"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.mode == Unit_Mode::si ? " (SI, " : " (SCPI, ") + c.unit + ")");
        // Declared inside the loop, so a result or message left by one case cannot satisfy the
        // next.
        DOZ::Quantity q;
        std::string error;
        const bool ok = DOZ::parse_quantity(c.text, c.unit, c.mode, q, error);
        if (c.error) {
            EXPECT_FALSE(ok);
            // With position 0, rfind can match at the start alone, so this is a prefix test: the
            // message may go on after the expected words, as a failure's list of prefixes does.
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        } else {
            // Fatal, so q.value is not read after a failed parse; it also ends the whole table at
            // that case, whereas a failed EXPECT goes on to the next.
            ASSERT_TRUE(ok) << error;
            // Allows a few units in the last place, since scaling by a multiplier such as 1e-6 can
            // round differently from the literal.
            EXPECT_DOUBLE_EQ(q.value, c.value);
        }
    }
}

TEST(Units_Test, ThePrefixAsWrittenIsKept) {
    DOZ::Quantity q;
    std::string error;
    ASSERT_TRUE(DOZ::parse_quantity("500 mHz", "Hz", Unit_Mode::si, q, error));
    EXPECT_EQ(q.prefix, "m");
    EXPECT_EQ(q.multiplier, 1e-3);
    EXPECT_TRUE(q.unit_written);
    // Reuses q on purpose: this parse has to overwrite the prefix and the unit_written flag that
    // "500 mHz" left set.
    ASSERT_TRUE(DOZ::parse_quantity("2", "Hz", Unit_Mode::si, q, error));
    EXPECT_EQ(q.prefix, "");
    EXPECT_FALSE(q.unit_written);
}

TEST(Units_Test, ValuesAreShownWithTheirPrefix) {
    EXPECT_EQ(DOZ::format_quantity(1e6, "Hz"), "1 MHz");
    // The number is scaled to its prefix without padding zeros: 7812500 / 1e6 = 7.8125.
    EXPECT_EQ(DOZ::format_quantity(7812500, "Hz"), "7.8125 MHz");
    // Below 1 the prefix goes down a step: 0.5 / 1e-3 = 500.
    EXPECT_EQ(DOZ::format_quantity(0.5, "Hz"), "500 mHz");
    EXPECT_EQ(DOZ::format_quantity(2e9, "Hz"), "2 GHz");
    // Just under the step to k, so no prefix is used.
    EXPECT_EQ(DOZ::format_quantity(999, "Hz"), "999 Hz");
    EXPECT_EQ(DOZ::format_quantity(0, "Hz"), "0 Hz");
    // The prefix follows the magnitude and the sign is kept: -2500 / 1e3 = -2.5.
    EXPECT_EQ(DOZ::format_quantity(-2500, "Hz"), "-2.5 kHz");
    EXPECT_EQ(DOZ::format_quantity(0.25, ""), "0.25");
}

}  // namespace
