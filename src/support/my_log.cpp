#include "support/my_log.h"

#include "support/format.h"
#include "support/log_stream.h"
#include "support/paths.h"

namespace DOZ {

MY_LOG::~MY_LOG() { close(); }

void MY_LOG::set_name(const char* text) { name = text ? std::string(text) : std::string("MY_LOG"); }

std::string MY_LOG::file_name() const {
    std::string f = (name ? *name : std::string("MY_LOG")) + ".log";
    if (f.size() > 127) f.resize(127);  // names are built in a 128-byte buffer
    return output_path(f).string();
}

void MY_LOG::ini() {
    if (!is_on()) return;
    close();
    stream_ = open_log_stream(file_name());
    file = stream_.get();
}

void MY_LOG::ini(const char* text) {
    set_name(text);
    ini();
}

void MY_LOG::close() {
    stream_.reset();
    file = nullptr;
}

void MY_LOG::log_purge() {
    if (file == nullptr) return;
    close();
    ini();
}

void MY_LOG::write(const std::string& text) {
    if (!is_on()) return;
    if (file == nullptr) ini();
    if (file == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), file);
    // Flushing here keeps the text already written if the program ends abruptly.
    std::fflush(file);
}

// The formats are the library's own printf formats with one conversion.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
void MY_LOG::report(int32_t v) { write(sformat("%d", v)); }
void MY_LOG::report(const char* s) { write(s ? std::string(s) : std::string("Main")); }
// Fixed width for columns: 1.5 becomes " 1.50000E+00".
void MY_LOG::report(double v) { write(sformat("%12.5E", v)); }
void MY_LOG::report(bool v) { write(v ? "true" : "false"); }
// Tests the switch before formatting, so a silent log costs no formatting.
void MY_LOG::report(uint32_t v, const char* format) {
    if (is_on()) write(sformat(format ? format : "%u", v));
}
void MY_LOG::report(int32_t v, const char* format) {
    if (is_on()) write(sformat(format ? format : "%d", v));
}
void MY_LOG::report(const char* v, const char* format) {
    if (is_on()) write(sformat(format ? format : "%s", v ? v : "Main"));
}
void MY_LOG::report(double v, const char* format) {
    if (is_on()) write(sformat(format ? format : "%12.5E", v));
}
void MY_LOG::report(bool v, const char* format) {
    if (is_on()) write(sformat(format ? format : "%s", v ? "true" : "false"));
}
#pragma GCC diagnostic pop

// Builds the whole dump in memory and writes it in one go. A row holds up to 16 elements, and its
// label is the row number, not an offset: element 32 starts the row labelled 2. Elements wider
// than a byte print all their digits, so 0x141 shows as 141.
template <typename T>
void MY_LOG::dump(const T* data, int n) {
    if (file == nullptr) return;
    std::string out(8, ' ');
    for (int i = 0; i < 16; ++i) out += sformat("  %1x", i);
    out += "\n";
    // Null data still prints the column heads.
    if (data == nullptr) n = 0;
    for (int row = 0; row * 16 < n; ++row) {
        int first = row * 16;
        int last = std::min(n, first + 16);
        out += sformat("%7X ", static_cast<unsigned>(row));
        for (int i = first; i < last; ++i) out += sformat(" %02X", static_cast<unsigned>(data[i]));
        out += " -- ";
        for (int i = first; i < last; ++i) {
            auto v = static_cast<uint32_t>(data[i]);
            out += (v >= 32 && v <= 126) ? static_cast<char>(v) : '.';
        }
        out += "\n";
    }
    out += "\n";
    std::fwrite(out.data(), 1, out.size(), file);
    std::fflush(file);
}

void MY_LOG::print_hex(const uint8_t* data, int n) { dump(data, n); }
// The cast to unsigned bytes stops sign extension: -1 prints as FF, not FFFFFFFF.
void MY_LOG::print_hex(const char* data, int n) { dump(reinterpret_cast<const uint8_t*>(data), n); }
void MY_LOG::print_hex(const int8_t* data, int n) { dump(reinterpret_cast<const uint8_t*>(data), n); }
void MY_LOG::print_hex(const uint32_t* data, int n) { dump(data, n); }

// Does nothing while the log is off, as pop() does, so a push and its pop must run under the same
// switch state to balance.
void MY_LOG::push(const char* text) {
    if (!is_on() || depth() >= MAX_DEPTH) return;
    titles.emplace_back(text ? text : "");
}

void MY_LOG::pop() {
    if (!is_on() || titles.empty()) return;
    titles.pop_back();
}

// The pointer refers into titles and holds only until the stack changes.
const char* MY_LOG::top_title() const { return titles.empty() ? "Main" : titles.back().c_str(); }

void MY_LOG::print_title() {
    if (!is_on()) return;
    write(std::string("<< ") + top_title() + " >>\n");
}

void MY_LOG::new_line() {
    if (!is_on()) return;
    // Built in place: g++ 12 at -O3 misreads the concatenation as an
    // overlapping copy (-Wrestrict).
    std::string line(titles.size() + 1, '\t');
    line[0] = '\n';
    write(line);
}

// With "A" and then "B" pushed, this prints "[Main::A::B]".
void MY_LOG::print_hierarchy() {
    if (!is_on()) return;
    std::string out = "[Main";
    for (const auto& t : titles) out += "::" + t;
    out += "]\n";
    write(out);
}

}  // namespace DOZ
