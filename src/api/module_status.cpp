/*
 * Keeps the names of the module status bits in one table and turns a status word into readable
 * text by testing the word against each row.
 */
#include <kavex/module_status.h>

namespace DOZ {

namespace {

constexpr Status_Bit STATUS_BITS[] = {
    {1, "ARMED"},   {2, "BURST_MODE"},      {4, "AUTO_SGN"}, {8, "AUTO_TRIG"},
    {16, "SLAVE"},  {32, "WITH_GUARD_PAGE"}, {64, "INF_LOOP"}, {128, "CLOCK_FREQ_CHANGE"},
};

}  // namespace

std::span<const Status_Bit> status_bits() { return STATUS_BITS; }

// Names come out in table order: 5 gives "ARMED AUTO_SGN". Bits outside the table add nothing, so
// 256 alone reads as idle.
std::string status_text(uint32_t status) {
    std::string s;
    for (const Status_Bit& b : STATUS_BITS)
        if (status & b.bit) {
            if (!s.empty()) s += ' ';
            s += b.name;
        }
    return s.empty() ? "idle (no status bit set)" : s;
}

}  // namespace DOZ
