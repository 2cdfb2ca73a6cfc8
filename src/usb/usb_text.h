// A text buffer of fixed capacity: appends beyond the capacity are cut there,
// never stored past it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace USB {

class Capped_Text {
public:
    // capacity = the number of characters it holds (the buffer size less the NUL).
    explicit Capped_Text(std::size_t capacity) : capacity_(capacity) {}

    void append(std::string_view text) {
        if (text_.size() >= capacity_) return;
        text_.append(text.substr(0, capacity_ - text_.size()));
    }
    void clear() { text_.clear(); }
    const std::string& str() const { return text_; }
    const char* c_str() const { return text_.c_str(); }
    std::size_t size() const { return text_.size(); }
    std::size_t capacity() const { return capacity_; }

private:
    std::size_t capacity_;
    std::string text_;
};

}  // namespace USB
