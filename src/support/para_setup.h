#pragma once
// PARA_SETUP: looks values up by key in a text file of "key = value" lines
// (the library's ini files, EEPROM identity files, waveform files).
//
// The file is read through TP with line-end folding and brace comments
// (options 0x22), ';' line comments and '{' '}' brace comments, so comments
// are dropped before matching and from values. Every lookup starts at the top
// of the file and takes the first place where the key's text occurs, also
// inside a longer word; a key that ends at the very end of the file is not
// found.
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/tp.h"

namespace DOZ {

class PARA_SETUP : public TP {
public:
    // Opens `file`; a missing file ends through fatal() with the reader's
    // message (status 0).
    explicit PARA_SETUP(const char* file);
    explicit PARA_SETUP(const std::string& file) : PARA_SETUP(file.c_str()) {}

    // 1 and the value in `value` when `key` is found, else 0 and `value`
    // untouched. The value is the rest of the key's line (at most 1023
    // characters) without the leading spaces, tabs and '=' characters; it
    // keeps trailing spaces.
    int32_t get(const char* key, std::string& value);
    int32_t get(const std::string& key, std::string& value) { return get(key.c_str(), value); }
    // As above into a caller's buffer of `cap` bytes (the value is cut at
    // cap - 1 characters and NUL-terminated).
    int32_t get(const char* key, char* value, size_t cap);

    int32_t get_count = 0;  // number of get() calls
};

}  // namespace DOZ
