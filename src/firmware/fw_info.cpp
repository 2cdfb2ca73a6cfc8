#include "firmware/fw_info.h"

#include <sys/stat.h>

#include <cstdio>

#include "support/paths.h"
#include "support/tp.h"

namespace DOZ {

namespace {

constexpr int BUFFER = 16384;
constexpr size_t TEXT_MAX = 1011;  // texts are read into a 1012-byte buffer

// The image readers check for the file first: TP would end the process.
// One byte of the image; false once the image has ended. TP sets eof together
// with its last byte, so eof before the call means nothing is left.
bool take(TP& r, char& c) {
    if (r.eof) return false;
    c = r.getcc();
    return true;
}

std::string read_text(TP& r) {
    std::string s;
    char c;
    while (!r.eof && r.next != '\0') {
        take(r, c);
        if (s.size() < TEXT_MAX) s.push_back(c);
    }
    take(r, c);  // the terminator
    return s;
}

uint8_t read_byte(TP& r) {
    char c = 0;
    return take(r, c) ? static_cast<uint8_t>(c) : 0;
}

// Overwrites the image's text at its own length: the new text while it
// lasts, NULs after it, then the terminator.
void replace_text(TP& r, TP& w, const std::optional<std::string>& text) {
    const std::string& t = text ? *text : std::string();
    size_t i = 0;
    char c;
    while (!r.eof && r.next != '\0') {
        take(r, c);
        w.putc(i < t.size() ? t[i] : '\0');
        ++i;
    }
    if (take(r, c)) w.putc('\0');
}

void copy_bytes(TP& r, TP& w, int n) {
    char c;
    for (int i = 0; i < n && take(r, c); ++i) w.putc(c);
}

void write_bytes(TP& r, TP& w, std::initializer_list<uint8_t> bytes) {
    char c;
    for (uint8_t b : bytes) {
        if (!take(r, c)) return;
        w.putc(static_cast<char>(b));
    }
}

}  // namespace

FW_Info::FW_Info() : log_(&own_log_) { own_log_.set_name("FW_Info"); }

FW_Info::FW_Info(MY_LOG& log) : log_(&log) {}

void FW_Info::not_found(const char* name) {
    fw_name = "Can not find the firmware";
    if (name != nullptr)
        fw_alias = std::string(name);
    else
        fw_alias.reset();
}

void FW_Info::get_info(const char* file) {
    if (file == nullptr || !is_readable_file(file)) {
        not_found(file);
        return;
    }
    file_name = std::string(file);
    TP r(file, TP::TP_R, 0x8, BUFFER);
    if (!r.find(MARKER)) {
        log_->report(file, "FW_Info: %s has no identity block (no \"PiLoT\"); nothing read\n");
        return;
    }
    fw_name = read_text(r);
    fw_alias = read_text(r);
    fw_version = static_cast<int8_t>(read_byte(r));
    fw_subversion = static_cast<int8_t>(read_byte(r));
    fw_cat = static_cast<int8_t>(read_byte(r));
    fw_aux = static_cast<int8_t>(read_byte(r));
    dev_name = read_text(r);
    dev_alias = read_text(r);
    dev_cat = read_byte(r);
    dev_subcat = read_byte(r);
    dev_aux = read_byte(r);
    dev_sn = read_byte(r);
    company = read_text(r);
    year = read_byte(r);
    month = read_byte(r);
    day = read_byte(r);
    extra1 = read_byte(r);
    extra2 = read_byte(r);
}

bool FW_Info::save_as(const char* file) {
    if (!file_name || !is_readable_file(*file_name)) {
        not_found(file_name ? file_name->c_str() : nullptr);
        return false;
    }
    if (file == nullptr) return false;
    TP r(file_name->c_str(), TP::TP_R, 0x8, BUFFER);
    // Check for the block before the output file is created.
    if (!r.find(MARKER)) {
        log_->report(file_name->c_str(),
                     "FW_Info: %s has no identity block (no \"PiLoT\"); nothing saved\n");
        return false;
    }
    r.rewind();
    TP w(file, TP::TP_W, 0x28, BUFFER, '%', '{', '}');
    r.copy_until(MARKER, w);
    w.puts(MARKER);
    replace_text(r, w, fw_name);
    replace_text(r, w, fw_alias);
    copy_bytes(r, w, 4);
    replace_text(r, w, dev_name);
    replace_text(r, w, dev_alias);
    write_bytes(r, w, {dev_cat, dev_subcat, dev_aux, dev_sn});
    replace_text(r, w, company);
    write_bytes(r, w, {year, month, day, extra1, extra2});
    char c;
    while (take(r, c)) w.putc(c);
    r.kill();
    w.close_write();
    return true;
}

}  // namespace DOZ
