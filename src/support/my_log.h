#pragma once
// MY_LOG: one text log file, opened lazily (mode "w+"), flushed after every
// write, switchable on and off. Also hex/ASCII dumps and a stack of section
// names. The file is name + ".log" below the output directory. Logs of the
// same file share one stream (log_stream.h): a file another writer of the
// process has open is written on after its lines, not emptied.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace DOZ {

class MY_LOG {
public:
    static constexpr int MAX_DEPTH = 255;

    MY_LOG() = default;
    ~MY_LOG();
    MY_LOG(const MY_LOG&) = delete;
    MY_LOG& operator=(const MY_LOG&) = delete;

    // Stores a copy of text as the base name; null stores "MY_LOG".
    void set_name(const char* text);
    void set_name(const std::string& text) { set_name(text.c_str()); }
    // When logging is on: (closes an open file and) opens name + ".log" with
    // "w+", truncating it. The file name is cut at 127 characters.
    void ini();
    void ini(const char* text);
    void ini(const std::string& text) { ini(text.c_str()); }
    void close();
    // Restarts an open log empty.
    void log_purge();
    void log_on() { flags &= ~1u; }
    void log_off() { flags |= 1u; }
    bool is_on() const { return (flags & 1u) == 0; }

    // Formatted writes (value first, format second). Nothing when logging is
    // off; opens the file when needed; flushes.
    void report(int32_t v);
    void report(const char* s);  // null writes "Main"
    void report(const std::string& s) { report(s.c_str()); }
    void report(double v);
    void report(bool v);
    void report(uint32_t v, const char* format);
    void report(int32_t v, const char* format);
    void report(const char* v, const char* format);
    void report(const std::string& v, const char* format) { report(v.c_str(), format); }
    void report(double v, const char* format);
    void report(bool v, const char* format);

    template <typename... A>
    void log_report(A&&... a) { report(std::forward<A>(a)...); }

    // Hex dump into the open file (written even when logging is off; nothing
    // when no file is open).
    void print_hex(const uint8_t* data, int n);
    void print_hex(const char* data, int n);
    void print_hex(const int8_t* data, int n);
    void print_hex(const uint32_t* data, int n);

    void push(const char* text);
    void push(const std::string& text) { push(text.c_str()); }
    void pop();
    void print_title();
    void new_line();
    void print_hierarchy();

    // Path of the log file (what ini() opens).
    std::string file_name() const;

    std::optional<std::string> name;
    std::vector<std::string> titles;  // the section stack; depth == titles.size()
    uint32_t flags = 0;
    std::FILE* file = nullptr;  // the stream below, for writers that take a FILE*

    int depth() const { return static_cast<int>(titles.size()); }

private:
    std::shared_ptr<std::FILE> stream_;
    void write(const std::string& text);
    const char* top_title() const;
    template <typename T>
    void dump(const T* data, int n);
};

}  // namespace DOZ
