#pragma once
// TP: the buffered file reader and writer behind every text format of the
// library. As a reader it yields one character at a time with one character
// of lookahead, and on the way can drop line comments and brace comments, fold
// each run of line ends into one newline, and fold letter case. As a writer it
// buffers characters into a new file (or a text in memory).
//
// Readers never write past their destination: every reading operation that
// fills a buffer takes its capacity (bytes, including the terminating NUL); a
// longer word or line is cut there and the rest of it is consumed as if read.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace DOZ {

class TP {
public:
    // Modes and options.
    static constexpr uint32_t DROP_BRACE = 0x2;
    static constexpr uint32_t TRACE = 0x4;
    static constexpr uint32_t KEEP_LINE_COMMENT = 0x8;
    static constexpr uint32_t FOLD_LINE_ENDS = 0x20;
    static constexpr uint32_t OPEN = 0x40;
    static constexpr uint32_t TP_W = 0x100;
    static constexpr uint32_t TP_R = 0x200;
    static constexpr uint32_t TP_APPEND = 0x10000;
    static constexpr uint32_t TEXT_SOURCE = 0x20000;
    static constexpr uint32_t TEXT_SINK = 0x40000;
    // case_mode bits.
    static constexpr uint32_t NUMBER_FAILED = 0x1;
    static constexpr uint32_t FOLD_LOWER = 0x40000000;
    static constexpr uint32_t FOLD_UPPER = 0x20000000;
    // What `number()` returns when no number stands ahead.
    static constexpr double NO_NUMBER = -1.23456789e+123;
    static constexpr double EMPTY_NUMBER = -1.23e-121;

    // Opens `name` as the mode says (TP_R, TP_W, TP_APPEND). A reader whose
    // file cannot be opened, a writer that cannot create its file, and a
    // buffer that cannot be had end through fatal() with status 0. A null name
    // makes an object with no file.
    TP(const char* name, uint32_t mode, uint32_t options, int buffer_size, char line_comment,
       char block_open, char block_close);
    // Line comment ';', brace comments '{' '}'.
    TP(const char* name, uint32_t mode, uint32_t options, int buffer_size);
    // Options 0x28, line comment '%', brace comments '{' '}'.
    TP(const char* name, uint32_t mode, int buffer_size);
    ~TP();
    TP(const TP&) = delete;
    TP& operator=(const TP&) = delete;

    // A reader of `text` (mode 0x20000): filled up to buffer_size characters
    // at a time, stopping at a NUL.
    static std::unique_ptr<TP> from_text(std::string text, uint32_t options, int buffer_size,
                                         char line_comment = ';', char block_open = '{',
                                         char block_close = '}');
    // A writer into a text in memory (mode 0x40000); read it with text().
    static std::unique_ptr<TP> to_text(int buffer_size);

    // --- reading
    char getcc();
    // Collects characters until the lookahead is one of `delimiters` (NUL
    // never is one) or input ends; the delimiter stays as lookahead. Returns
    // the number of characters stored (at most cap - 1).
    size_t getstrz(char* dest, size_t cap, const char* delimiters);
    std::string getstrz(size_t cap, const char* delimiters);
    void skip_tab();
    void trash();
    // The next word (the `<<` of the format readers).
    size_t read_word(char* dest, size_t cap);
    std::string read_word(size_t cap);
    // The rest of the line after separators (the `>>`).
    size_t read_line(char* dest, size_t cap);
    std::string read_line(size_t cap);
    // The next number (the `!`); NO_NUMBER / EMPTY_NUMBER with case_mode bit 0
    // set when none stands ahead.
    double number();
    // Starts a reader again from its first character; on a writer it ends
    // through fatal() with status 1.
    void rewind();
    bool find(const std::string& key);
    bool copy_until(const std::string& key, TP& writer);

    // --- writing
    void putc(char c);
    int puts(const char* text);
    int puts(const std::string& text);
    void close_write();

    // Frees the buffers and the name and closes the file (buffered output not
    // yet written is dropped; close_write() writes it).
    void kill();

    bool is_open() const { return (options & OPEN) != 0; }
    bool is_reader() const { return (options & (TP_R | TEXT_SOURCE)) != 0; }
    bool is_writer() const { return (options & (TP_W | TP_APPEND | TEXT_SINK)) != 0; }
    // The in-memory text: the source of a text reader, the output of a text
    // writer (complete after close_write()).
    const std::string& text() const { return text_; }

    std::string file_name;
    std::FILE* file_handle = nullptr;
    uint32_t case_mode = 0;
    uint32_t options = 0;
    char line_comment = 0;
    char block_open = 0;
    char block_close = 0;
    std::string comment_text;  // the last brace comment, at most 255 characters
    std::vector<char> buffer;
    char cur = 0, next = 0;          // after case folding
    char cur_raw = 0, next_raw = 0;  // as read
    int32_t line = 0;
    int32_t out_line = 1, out_column = 1;
    int32_t index = 0;
    bool eof = false;
    int32_t filled = 0;
    std::time_t modified_time = 0;  // last-write time of a reader's file (UTC)

private:
    struct Text_Tag {};
    TP(Text_Tag, std::string text, uint32_t mode, uint32_t options, int buffer_size,
       char line_comment, char block_open, char block_close);
    void init(const char* name, uint32_t mode, uint32_t options, int buffer_size, char lc, char bo,
              char bc);
    void open();
    void open_reader();
    void open_writer();
    void fill();
    void raw_step();
    void advance();
    void fold_line_ends();
    void flush_out();
    char fold(char c) const;
    bool trace() const { return (options & TRACE) != 0; }

    std::string text_;
    size_t text_pos_ = 0;
    int buffer_size_ = 0;
    long eof_steps_ = 0;
};

}  // namespace DOZ
