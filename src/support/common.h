#pragma once
// Small helpers shared by every part of a module.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

namespace DOZ {

// 1 when bit n of v is set, else 0 (n outside 0..31 gives 0).
inline uint32_t bit(uint32_t v, int n) {
    return (n < 0 || n > 31) ? 0u : (v >> n) & 1u;
}

// v with bit n cleared, then set again when b is non-zero (n outside 0..31
// leaves v unchanged).
inline uint32_t set_bit(uint32_t v, int n, uint32_t b) {
    if (n < 0 || n > 31) return v;
    v &= ~(1u << n);
    if (b != 0) v |= (1u << n);
    return v;
}

// Waits until the time source has advanced by at least ms (0 returns at once).
void my_delay(uint32_t ms);

// Stores a fresh copy of source into target; a null source leaves it unchanged.
inline void strasgn(std::optional<std::string>& target, const char* source) {
    if (source != nullptr) target = std::string(source);
}
inline void string_delete(std::optional<std::string>& target) { target.reset(); }

// Snapshot of the process environment taken when a module aggregate is built:
// the local date and time and the current directory (the default root of the
// waveform library).
struct Common_ENV {
    Common_ENV();
    std::time_t time = 0;
    std::tm local{};
    std::filesystem::path current_directory;
};

}  // namespace DOZ
