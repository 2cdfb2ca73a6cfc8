#include "support/para_setup.h"

#include <cstring>

namespace DOZ {

namespace {
constexpr size_t VALUE_BUFFER = 1024;
}

PARA_SETUP::PARA_SETUP(const char* file) : TP(file, TP::TP_R, 0x22, 16384, ';', '{', '}') {}

int32_t PARA_SETUP::get(const char* key, std::string& value) {
    // An empty key would match before the first character; treat it as absent.
    bool found = key != nullptr && key[0] != '\0' && find(key);
    ++get_count;
    if (!found || eof) {
        // A key whose last character ends the file has no value after it.
        rewind();
        return 0;
    }
    char line[VALUE_BUFFER];
    getstrz(line, sizeof line, "\r\n");
    rewind();
    const char* p = line;
    while (*p == ' ' || *p == '\t' || *p == '=') ++p;
    value = p;
    return 1;
}

int32_t PARA_SETUP::get(const char* key, char* value, size_t cap) {
    std::string v;
    if (get(key, v) == 0) return 0;
    if (cap == 0) return 1;
    size_t n = v.size() < cap - 1 ? v.size() : cap - 1;
    std::memcpy(value, v.data(), n);
    value[n] = '\0';
    return 1;
}

}  // namespace DOZ
