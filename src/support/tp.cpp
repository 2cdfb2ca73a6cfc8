/*
 * Reads or writes characters through one buffer, over a file or a string. A reader keeps two
 * characters: cur, the one last delivered, and next, the one peeked at. raw_step() moves this pair
 * by one; advance() adds comment removal and line-end folding, and the reading methods build on
 * it. They test next before advancing, so a delimiter stays unread. A writer collects characters
 * until flush_out() empties the buffer; index is its fill count there, but the read position in a
 * reader.
 */
#include "support/tp.h"

#include <kavex/console.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "support/fatal.h"
#include "support/format.h"
#include "support/paths.h"

namespace DOZ {

namespace {
constexpr int MAX_BUFFER = 1 << 28;

// strchr() also finds the terminating NUL, so '\0' has to be excluded by hand.
bool one_of(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }
bool is_line_end(char c) { return c == '\r' || c == '\n'; }
char printable(char c) {
    auto u = static_cast<unsigned char>(c);
    return (u >= 32 && u <= 126) ? c : '.';
}
}  // namespace

TP::TP(const char* name, uint32_t mode, uint32_t opts, int buffer_size, char lc, char bo, char bc) {
    init(name, mode, opts, buffer_size, lc, bo, bc);
}

TP::TP(const char* name, uint32_t mode, uint32_t opts, int buffer_size) {
    init(name, mode, opts, buffer_size, ';', '{', '}');
}

TP::TP(const char* name, uint32_t mode, int buffer_size) {
    init(name, mode, 0x28, buffer_size, '%', '{', '}');
}

TP::TP(Text_Tag, std::string text, uint32_t mode, uint32_t opts, int buffer_size, char lc, char bo,
       char bc)
    : text_(std::move(text)) {
    init("SP", mode, opts, buffer_size, lc, bo, bc);
}

std::unique_ptr<TP> TP::from_text(std::string text, uint32_t opts, int buffer_size, char lc,
                                  char bo, char bc) {
    return std::unique_ptr<TP>(new TP(Text_Tag{}, std::move(text), TEXT_SOURCE, opts, buffer_size, lc, bo, bc));
}

std::unique_ptr<TP> TP::to_text(int buffer_size) {
    return std::unique_ptr<TP>(new TP(Text_Tag{}, std::string(), TEXT_SINK, 0, buffer_size, 0, 0, 0));
}

// A writer still holds unflushed characters, so it closes through close_write(); a reader or an
// already closed object has nothing to save.
TP::~TP() {
    if (is_open() && is_writer())
        close_write();
    else
        kill();
}

void TP::init(const char* name, uint32_t mode, uint32_t opts, int buffer_size, char lc, char bo,
              char bc) {
    // Case folding is read from case_mode, and OPEN is set once an open succeeds, so a caller's
    // copies of these bits are dropped.
    options = (mode | opts) & ~(FOLD_LOWER | FOLD_UPPER | OPEN);
    line_comment = lc;
    block_open = bo;
    block_close = bc;
    // A null name leaves the object closed: reads then deliver nothing and putc() ignores its
    // character.
    if (name == nullptr) return;
    if (buffer_size <= 0 || buffer_size > MAX_BUFFER)
        fatal(0, sformat("Error --- %d bytes too much\n\a", buffer_size));
    try {
        comment_text.reserve(256);
        buffer.assign(static_cast<size_t>(buffer_size), '\0');
    } catch (const std::bad_alloc&) {
        fatal(0, sformat("Error --- %d bytes too much\n\a", buffer_size));
    }
    buffer_size_ = buffer_size;
    file_name = (options & (TEXT_SOURCE | TEXT_SINK)) ? std::string("SP") : std::string(name);
    open();
}

void TP::open() {
    if (options & (TP_R | TEXT_SOURCE))
        open_reader();
    else if (options & (TP_W | TP_APPEND | TEXT_SINK))
        open_writer();
}

void TP::open_reader() {
    if (options & TEXT_SOURCE) {
        text_pos_ = 0;
    } else {
        std::string path = normalize_path(file_name).string();
        file_handle = std::fopen(path.c_str(), "rb");
        struct stat st {};
        if (file_handle != nullptr && (fstat(fileno(file_handle), &st) != 0 || S_ISDIR(st.st_mode))) {
            std::fclose(file_handle);  // a directory opens but cannot be read
            file_handle = nullptr;
        }
        if (file_handle == nullptr)
            fatal(0, sformat("ERROR in open TP_R mode file: %s \n\n", file_name.c_str()));
        modified_time = st.st_mtime;
    }
    options |= OPEN;
    eof = false;
    index = 0;
    filled = 0;
    line = 1;
    eof_steps_ = 0;
    fill();
    // The start counts as just past a line end. This lets fold_line_ends() swallow blank lines at
    // the top, and makes trash() stop at once before the first read.
    cur = cur_raw = '\n';
    if (!eof) {
        next_raw = buffer[0];
        next = fold(next_raw);
    } else {
        next = next_raw = '\0';
    }
    // advance() drops a comment while it is still in next, but no advance() precedes the first
    // character, so a comment there is skipped here.
    if (!(options & KEEP_LINE_COMMENT) && line_comment != 0 && next == line_comment && !eof) {
        while (!eof && !is_line_end(next)) raw_step();
        cur = cur_raw = '\n';
    }
    fold_line_ends();
}

void TP::open_writer() {
    out_line = out_column = 1;
    index = 0;
    if (options & TEXT_SINK) {
        text_.clear();
        options |= OPEN;
        return;
    }
    std::string path = output_path(file_name).string();
    file_handle = std::fopen(path.c_str(), "wb");
    if (file_handle == nullptr && (options & TP_W)) {
        // Saved first, since the formatting calls may change errno.
        int err = errno;
        fatal(0, sformat("ERROR in open TP_W mode file: %s \n\n", file_name.c_str()) +
                     sformat("TP failed with error %d: %s", err, std::strerror(err)));
    }
    options |= OPEN;
}

// Refills the buffer; a text source ends at its first NUL. A short read is no end: eof is set when
// a read brings nothing. With "ab", the step that puts 'b' into cur finds the end, so eof is
// already true while 'b' is valid in cur. next is stale from then on, which is why tests of next
// go with a test of eof.
void TP::fill() {
    size_t n = 0;
    if (options & TEXT_SOURCE) {
        while (n < static_cast<size_t>(buffer_size_) && text_pos_ < text_.size() && text_[text_pos_] != '\0')
            buffer[n++] = text_[text_pos_++];
        if (trace()) console_printf("SP read %d byte!!\n", static_cast<int>(n));
    } else if (file_handle != nullptr) {
        n = std::fread(buffer.data(), 1, buffer.size(), file_handle);
        if (trace()) console_printf("read %10d byte\n", static_cast<int>(n));
    }
    if (n == 0) {
        eof = true;
    } else {
        filled = static_cast<int32_t>(n);
        index = 0;
    }
}

// Changes ASCII letters only; FOLD_LOWER wins if both bits are set.
char TP::fold(char c) const {
    if (case_mode & FOLD_LOWER) {
        if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    } else if (case_mode & FOLD_UPPER) {
        if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    }
    return c;
}

void TP::raw_step() {
    cur_raw = next_raw;
    if (eof) {
        if (trace()) console_printf("\nEnd of EOF %ld\n", ++eof_steps_);
    } else {
        ++index;
        if (index >= filled) fill();
        if (!eof) next_raw = buffer[static_cast<size_t>(index)];
    }
    // Folding again from the raw character lets a change of case_mode reach the one already peeked
    // at.
    cur = fold(cur_raw);
    next = fold(next_raw);
    if (trace())
        console_printf("i: %5d c:%02X %c\t n:%02X %c\n", index, static_cast<unsigned char>(cur), printable(cur),
                    static_cast<unsigned char>(next), printable(next));
}

// Joins a run of line ends into one '\n': "\r\n\r\n" is delivered as a single character and raises
// line by one.
void TP::fold_line_ends() {
    if (!(options & FOLD_LINE_ENDS) || !is_line_end(cur)) return;
    while (!eof && is_line_end(next)) {
        raw_step();
        // A comment that starts a line inside the run goes as well.
        if (!(options & KEEP_LINE_COMMENT) && line_comment != 0 && next == line_comment && !eof) {
            char save = cur, save_raw = cur_raw;
            while (!eof && !is_line_end(next)) raw_step();
            cur = save;
            cur_raw = save_raw;
        }
    }
    cur = cur_raw = '\n';
}

// Delivers the next character into cur and clears comments out of next, so callers cannot peek at
// one. From "a;x\nb" they see "a\nb".
void TP::advance() {
    raw_step();
    if (!(options & KEEP_LINE_COMMENT) && line_comment != 0 && next == line_comment && !eof) {
        // Skipping drags cur along, so the character to deliver is put back afterwards.
        char save = cur, save_raw = cur_raw;
        while (!eof && !is_line_end(next)) raw_step();
        cur = save;
        cur_raw = save_raw;
    }
    // "a{note}b" reads as "ab", with "note" left in comment_text, which keeps at most 255
    // characters. An unclosed brace swallows the rest of the input, and line ends inside the
    // braces are not counted in line.
    if ((options & DROP_BRACE) && next == block_open && !eof) {
        char save = cur, save_raw = cur_raw;
        raw_step();
        comment_text.clear();
        while (!eof && next != block_close) {
            raw_step();
            if (comment_text.size() < 255) comment_text.push_back(cur);
        }
        if (!eof) raw_step();
        cur = save;
        cur_raw = save_raw;
    }
    fold_line_ends();
    if (cur == '\n') ++line;
}

char TP::getcc() {
    if (!is_open() || !is_reader()) return '\0';
    advance();
    return cur;
}

// Stops before the delimiter. Text beyond the buffer is still consumed: with cap 4, "abcdef,"
// stores "abc", returns 3 and leaves the comma in next.
size_t TP::getstrz(char* dest, size_t cap, const char* delimiters) {
    size_t n = 0;
    if (is_open() && is_reader()) {
        while (!eof && !one_of(next, delimiters)) {
            advance();
            if (n + 1 < cap) dest[n++] = cur;
        }
    }
    if (cap > 0) dest[n] = '\0';
    return n;
}

std::string TP::getstrz(size_t cap, const char* delimiters) {
    std::string out;
    if (!is_open() || !is_reader()) return out;
    while (!eof && !one_of(next, delimiters)) {
        advance();
        if (out.size() + 1 < cap) out.push_back(cur);
    }
    return out;
}

// A tab directly behind a comma is not skipped; one with a space between them is.
void TP::skip_tab() {
    if (!is_open() || !is_reader()) return;
    while (!eof && (next == ' ' || (next == '\t' && cur != ','))) advance();
}

// Tests cur, not next, so it consumes the line end, and does nothing if the last character
// delivered already was one.
void TP::trash() {
    if (!is_open() || !is_reader()) return;
    while (!eof && cur != '\n') advance();
}

// The ending delimiter stays unread. A comma, semicolon or line end must be taken, for example
// with getcc(), before the following call, or that call returns an empty word.
size_t TP::read_word(char* dest, size_t cap) {
    skip_tab();
    return getstrz(dest, cap, "\r\n\t ,;");
}

std::string TP::read_word(size_t cap) {
    skip_tab();
    return getstrz(cap, "\r\n\t ,;");
}

// The leading skip includes line ends, so blank lines are passed over and do not come back as
// empty results.
size_t TP::read_line(char* dest, size_t cap) {
    if (is_open() && is_reader())
        while (!eof && one_of(next, ",\t \r\n")) advance();
    return getstrz(dest, cap, "\r\n");
}

std::string TP::read_line(size_t cap) {
    if (is_open() && is_reader())
        while (!eof && one_of(next, ",\t \r\n")) advance();
    return getstrz(cap, "\r\n");
}

// Clears NUMBER_FAILED first, so the flag in case_mode describes the latest call. On failure the
// offending character stays unread.
double TP::number() {
    case_mode &= ~NUMBER_FAILED;
    if (!is_open() || !is_reader()) {
        case_mode |= NUMBER_FAILED;
        return NO_NUMBER;
    }
    while (!eof && one_of(next, ",\t \r\n")) advance();
    if (eof || !one_of(next, "+-.0123456789")) {
        case_mode |= NUMBER_FAILED;
        return NO_NUMBER;
    }
    char text[1024];
    size_t n = 0;
    // Takes any run of these characters, not just a well-formed number: "12-5" is consumed whole
    // and yields 12.
    while (!eof && one_of(next, "0123456789.+-eE")) {
        advance();
        if (n + 1 < sizeof text) text[n++] = cur;
    }
    text[n] = '\0';
    if (n == 0) {
        case_mode |= NUMBER_FAILED;
        return EMPTY_NUMBER;
    }
    double v = 0.0;
    // A lone sign passes the first check but does not parse; it counts as 0.0, not as a failure.
    if (std::sscanf(text, "%lf ", &v) != 1) v = 0.0;
    return v;
}

// Opens the file again by name, so the content is read afresh and line returns to 1. case_mode is
// kept.
void TP::rewind() {
    if (!(options & (TP_R | TEXT_SOURCE)))
        fatal(1, sformat("TP ERROR: %s \n\n\a", "rewind --- Read file only"));
    if (file_handle != nullptr) std::fclose(file_handle);
    file_handle = nullptr;
    eof = false;
    open_reader();
}

// Slides a window of the key's length over the delivered characters, so dropped comments cannot
// match. Looking for "abc" in "ababc" it compares "aba", "bab", "abc". On success the key's last
// character is in cur, ready for a read of what follows. An empty key matches without moving.
bool TP::find(const std::string& key) {
    if (!is_open() || !is_reader()) return false;
    std::string window;
    for (size_t i = 0; i < key.size(); ++i) {
        if (eof) return false;
        advance();
        window.push_back(cur);
    }
    while (window != key) {
        if (eof) return false;
        window.erase(0, 1);
        advance();
        window.push_back(cur);
    }
    return true;
}

// Works like find(), but characters that leave the window go to the writer. With key "END",
// "xxEND" copies "xx" and consumes the key uncopied. If the input ends first, the rest of the
// window is written too, so nothing read is lost.
bool TP::copy_until(const std::string& key, TP& writer) {
    if (!is_open() || !is_reader()) return false;
    std::string window;
    for (size_t i = 0; i < key.size(); ++i) {
        if (eof) {
            writer.puts(window);
            return false;
        }
        advance();
        window.push_back(cur);
    }
    while (window != key) {
        if (eof) {
            writer.puts(window);
            return false;
        }
        writer.putc(window[0]);
        window.erase(0, 1);
        advance();
        window.push_back(cur);
    }
    return true;
}

void TP::putc(char c) {
    if (!is_open() || !is_writer() || buffer.empty()) return;
    buffer[static_cast<size_t>(index++)] = c;
    if (c == '\n') {
        ++out_line;
        out_column = 1;
    } else if (c == '\t') {
        // Moves to the next stop of eight: column 3 goes to 9, column 9 to 17.
        out_column = ((out_column - 1) / 8 + 1) * 8 + 1;
    } else if (c != '\r') {
        ++out_column;
    }
    // Emptying a full buffer right away guarantees room for the next character.
    if (index >= buffer_size_) flush_out();
}

int TP::puts(const char* text) {
    if (text == nullptr) return 0;
    int n = 0;
    for (; text[n] != '\0'; ++n) putc(text[n]);
    return n;
}

// Passes embedded NULs on, where the pointer overload stops at the first.
int TP::puts(const std::string& text) {
    for (char c : text) putc(c);
    return static_cast<int>(text.size());
}

void TP::flush_out() {
    if (index <= 0) return;
    if (options & TEXT_SINK)
        text_.append(buffer.data(), static_cast<size_t>(index));
    else if (file_handle != nullptr)
        std::fwrite(buffer.data(), 1, static_cast<size_t>(index), file_handle);
    if (trace()) console_printf("write %d byte!!\n", index);
    index = 0;
}

void TP::close_write() {
    if (is_open() && is_writer()) {
        // Taken before flush_out() resets index to 0.
        int rest = index;
        flush_out();
        if (trace()) console_printf("close write %d byte!!\n", rest);
    }
    kill();
}

// May run repeatedly. text_ is left alone, so the result of a text sink outlives the close.
void TP::kill() {
    if (file_handle != nullptr) std::fclose(file_handle);
    file_handle = nullptr;
    // The swap releases the memory, which clear() would keep as capacity.
    std::vector<char>().swap(buffer);
    comment_text.clear();
    file_name.clear();
    options &= ~OPEN;
    index = 0;
    filled = 0;
}

}  // namespace DOZ
