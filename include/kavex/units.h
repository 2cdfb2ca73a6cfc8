#pragma once
// Numbers with units, as a person types them: the one parser every front end
// uses for the settings of a module (kavex/module.h).
//
// Two modes:
// - si: SI prefixes as SI writes them, case-sensitive: T G M k (kilo) m
//   (milli) u or µ (micro) n p; the unit after the prefix ("2.5 MHz",
//   "10k", "500mHz", "1e6"). "K" is no SI prefix and is refused.
// - scpi: the suffix rules of SCPI, case-insensitive: EX PE T G MA (mega) K
//   M (milli) U N P F A, with MHZ (mega-hertz) the one exception to M being
//   milli ("1.5 MHZ", "20 ms", "3KHZ").
// A blank may stand between the number and its suffix. Numbers are decimal,
// with an optional sign, point and exponent; "inf", "nan" and hexadecimal
// floats are no numbers here.
#include <string>
#include <string_view>

#include <kavex/export.h>

namespace DOZ {

enum class Unit_Mode { si, scpi };

struct Quantity {
    double value = 0;          // in the unit itself (Hz for "1 MHz")
    double multiplier = 1;     // the prefix's factor, 1 without one
    std::string prefix;        // the prefix as written ("M", "m", "MA", "" none)
    bool unit_written = false; // the unit itself was written ("Hz")
};

// Reads `text` as a number with an optional prefix and, when `unit` is not
// empty, an optional unit (compared without regard to letter case). False
// with a one-line `error` (naming what is wrong: "'K' is no SI prefix (k is
// kilo)", "the unit here is Hz, not V", "'abc' is no number") otherwise.
KAVEX_API bool parse_quantity(std::string_view text, std::string_view unit, Unit_Mode mode, Quantity& out,
                              std::string& error);

// A value with the SI prefix that keeps its digits short: "1 MHz",
// "7.8125 MHz", "500 mHz", "2 GHz"; without a unit the plain number
// ("0.5", "1e+20" for values beyond the prefixes).
KAVEX_API std::string format_quantity(double value, std::string_view unit);

}  // namespace DOZ
