#pragma once
// Buffer_Pool: the memory of a download's large buffers, kept for the next download.
//
// A full-memory download holds megabytes of codes (Wave_Stream's cache of one pass,
// its replayed pass, the PN word table's codes and its rows' bits). Allocated fresh
// each time, every page of them is mapped and faulted in again by the kernel; kept
// here, the next download of the same module writes into memory that is already
// there. A pool keeps at most `bound` elements in all, so a module holds no more
// than the largest download needs; anything beyond is released.
//
// Single-threaded, like the generator it belongs to.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace DOZ {

template <typename T>
class Buffer_Pool {
public:
    explicit Buffer_Pool(size_t bound) : bound_(bound) {}

    // A vector of exactly n elements whose values are unspecified: the smallest kept
    // one that holds n, else a new one (kept vectors that cannot serve are released
    // first, the oldest first, as far as needed to stay within the bound with the
    // new one).
    std::vector<T> take(size_t n) {
        size_t best = spare_.size();
        for (size_t k = 0; k < spare_.size(); ++k)
            if (spare_[k].capacity() >= n && (best == spare_.size() || spare_[k].capacity() < spare_[best].capacity()))
                best = k;
        if (best < spare_.size()) {
            std::vector<T> v = std::move(spare_[best]);
            spare_.erase(spare_.begin() + static_cast<std::ptrdiff_t>(best));
            // Writes only the elements beyond the vector's last size (none when a
            // download of the same size comes again).
            v.resize(n);
            return v;
        }
        while (!spare_.empty() && kept() + n > bound_) spare_.pop_back();
        return std::vector<T>(n);
    }

    // Keeps v (left empty) for a later take, the most recently given first, while
    // the kept vectors hold at most `bound` elements in all; releases the oldest
    // beyond that, or v itself when it alone holds more.
    void give(std::vector<T>&& v) {
        std::vector<T> mine = std::move(v);
        v = std::vector<T>();
        if (mine.capacity() == 0 || mine.capacity() > bound_) return;
        spare_.insert(spare_.begin(), std::move(mine));
        while (kept() > bound_) spare_.pop_back();
    }

    // Elements the kept vectors hold (their capacities).
    size_t kept() const {
        size_t n = 0;
        for (const std::vector<T>& v : spare_) n += v.capacity();
        return n;
    }
    size_t bound() const { return bound_; }

private:
    size_t bound_;
    std::vector<std::vector<T>> spare_;  // most recently given first
};

using Code_Pool = Buffer_Pool<uint16_t>;

// The pools of one generator: its sample codes, and the PN word rows' bits
// (64 to an element).
struct Stream_Pools {
    Code_Pool codes;
    Buffer_Pool<uint64_t> bits;

    // For downloads of at most `codes` samples, with PN word tables of up to
    // `rows` rows.
    Stream_Pools(size_t codes, size_t rows) : codes(codes), bits(rows * (codes / 64 + 2)) {}
};

}  // namespace DOZ
