#include "memory/user_data.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "support/format.h"
#include "support/paths.h"
#include "support/tp.h"

namespace DOZ {

namespace {

constexpr std::size_t WORD_CAP = 256;

// The next word, after the separators between entries (the reader leaves the
// delimiter that ended the last word ahead of it).
std::string next_word(TP& tp) {
    while (!tp.eof && (tp.next == ' ' || tp.next == '\t' || tp.next == ',' || tp.next == '\n' || tp.next == '\r'))
        tp.getcc();
    return tp.read_word(WORD_CAP);
}

// The word read as "%x" would read it, without its undefined overflow: a
// non-number gives 0, the low 32 bits are kept.
uint32_t hex_value(const std::string& word) {
    const char* text = word.c_str();
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 16);
    return end == text ? 0u : static_cast<uint32_t>(v);
}

}  // namespace

void USER_DATA::prepare_data(const std::string& file) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> log(std::fopen(output_path("USER_DATA.log").c_str(), "w+"),
                                                        &std::fclose);
    TP tp(file.c_str(), TP::TP_R, TP::DROP_BRACE | TP::FOLD_LINE_ENDS, 4096, '%', '{', '}');
    user_flags &= ~EMPTY;

    uint32_t entries = 0;
    while (!tp.eof) {
        const std::string first = next_word(tp);
        const std::string second = next_word(tp);
        // A trailing index without its word is not an entry.
        if (first.empty() || second.empty()) break;
        ++entries;
    }

    tp.rewind();
    count = entries;
    data.assign(count, 0);
    for (uint32_t i = 0; i < count; ++i) {
        tp.number();
        data[i] = hex_value(next_word(tp));
    }

    if (log) {
        for (uint32_t i = 0; i < count; ++i) std::fputs(sformat("%05X %03X\n", i, data[i]).c_str(), log.get());
    }
}

}  // namespace DOZ
