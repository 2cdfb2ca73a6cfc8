/*
 * Keeps signatures in a table that is loaded from a text file, searched by frequency and written
 * back sorted, and exchanges single signatures with the EEPROM over the connection. eprom_mode
 * switches push, get and save from the table to eprom_signature; loading a file ignores it. Lookup
 * relies on ascending frequencies, but adding entries does not sort them: reorder does, and save
 * calls it.
 */
#include "device/signature_manager.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "support/format.h"
#include "support/paths.h"
#include "support/tp.h"

namespace DOZ {

namespace {

// Reads up to two hexadecimal words of a line; returns how many were found.
int hex_words(const std::string& line, uint32_t& w0, uint32_t& w1) {
    uint32_t* out[2] = {&w0, &w1};
    int found = 0;
    size_t i = 0;
    while (found < 2 && i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == ',')) ++i;
        size_t start = i;
        uint64_t v = 0;
        while (i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i]))) {
            v = (v << 4) | static_cast<uint64_t>(std::isdigit(static_cast<unsigned char>(line[i]))
                                                     ? line[i] - '0'
                                                     : (std::tolower(static_cast<unsigned char>(line[i])) - 'a' + 10));
            // A longer word keeps its last eight digits: 123456789 becomes 23456789.
            v &= 0xFFFFFFFFull;
            ++i;
        }
        // Also ends the scan at a ';' or at the end of the line; words not found leave w0 or w1
        // unchanged, which the loader relies on.
        if (i == start) break;  // not a hexadecimal word
        *out[found++] = static_cast<uint32_t>(v);
    }
    return found;
}

}  // namespace

void SIGNATURE_MANAGER::log_text(const std::string& text) { log.report(text.c_str(), "%s"); }

void SIGNATURE_MANAGER::ini(const std::string& file) {
    // save() writes below the output directory; a table saved there is the
    // one to read back, else the file is taken as named.
    std::string path = output_path(normalize_path(file).string()).string();
    if (!is_readable_file(path)) path = normalize_path(file).string();
    if (!is_readable_file(path)) {
        file_loaded = false;
        return;
    }
    log_text(sformat("Open signature file: %s\n", file.c_str()));
    file_loaded = true;
    TP reader(path.c_str(), TP::TP_R, 0x22, 4096, ';', '{', '}');
    // Lives across the loop, so a line with one word still has the packed1 of the line before, or
    // 0 at the start. Entries are appended to whatever the table already holds.
    SIGNATURE work;
    while (!reader.eof) {
        std::string line = reader.read_line(4096);
        int n = hex_words(line, work.packed0, work.packed1);
        if (n > 0) {
            work.unpack();
            if (n == 1) {
                work.resel = !work.ate;
                work.pack();
            }
        }
        // An empty read (the one after the last line end, or a line of blanks)
        // is no signature line; other lines without a word repeat the entry.
        if (!line.empty() || n > 0) push_file(work);
        reader.trash();
    }
    reader.kill();
    report();
}

void SIGNATURE_MANAGER::ini(const std::string& name, uint32_t sn) {
    // The log is set up before the load because report returns at once when log.file is null. Name
    // X with number 7 gives X_SN007_SGN and X_SGN_007.dat.
    log.log_on();
    log.ini(sformat("%s_SN%03u_SGN", name.c_str(), sn));
    ini(sformat("%s_SGN_%03u.dat", name.c_str(), sn));
}

void SIGNATURE_MANAGER::ini(const std::string& dir, const std::string& name, uint32_t sn) {
    log.log_on();
    log.ini(sformat("%s_SN%03u_SGN", name.c_str(), sn));
    ini(join_path(dir, sformat("%s_SGN_%03u.dat", name.c_str(), sn)).string());
}

void SIGNATURE_MANAGER::push(const SIGNATURE& sig) {
    if (eprom_mode)
        eprom_signature = sig;
    else
        push_file(sig);
}

void SIGNATURE_MANAGER::push_file(const SIGNATURE& sig) {
    if (table.capacity() == 0) table.reserve(8);
    table.push_back(sig);
}

// The result refers to a stored object: adding, sorting or clearing entries can invalidate it, and
// in eprom_mode the next call overwrites it.
SIGNATURE& SIGNATURE_MANAGER::get(uint16_t freq) {
    if (eprom_mode) {
        eprom_signature = get_eprom_sgn(static_cast<uint8_t>(freq / 100));
        return eprom_signature;
    }
    if (table.empty()) return default_signature;
    if (freq < table.front().freq) return table.front();
    // With entries at 500, 800 and 1200, a request for 900 returns the 800 entry; 1200 and above
    // fall through to the last one.
    for (size_t i = 0; i + 1 < table.size(); ++i)
        if (table[i].freq <= freq && freq < table[i + 1].freq) return table[i];
    return table.back();
}

SIGNATURE SIGNATURE_MANAGER::get_eprom_sgn(uint8_t slot) {
    // The request has to go out before the reply is read. The reply carries no frequency, so it is
    // derived from the slot: 12 gives 1200.
    const uint8_t request[3] = {200, 246, slot};
    connection.write_EP1(request, 3);
    uint8_t reply[64] = {};
    connection.read_EP1(reply);
    SIGNATURE s;
    s.freq = static_cast<uint16_t>(slot * 100);
    s.unpack_eprom(reply);
    return s;
}

void SIGNATURE_MANAGER::reorder() {
    for (size_t i = 0; i + 1 < table.size(); ++i)
        for (size_t j = i + 1; j < table.size(); ++j) {
            // The earlier of two equal entries is marked 0xFFFF and so sorts to the end, where the
            // loop below cuts the table. 800, 500, 800 becomes 500, 800. That value is therefore
            // not usable as a real frequency.
            if (table[i].freq == table[j].freq) table[i].freq = 0xFFFF;
            if (table[i].freq > table[j].freq) std::swap(table[i], table[j]);
        }
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].freq == 0xFFFF) {
            table.resize(i);
            break;
        }
}

void SIGNATURE_MANAGER::save(const std::string& file) {
    if (eprom_mode) {
        log_text("EPROM Signature Save:\n");
        log_text(eprom_signature.report_line());
        auto form = eprom_signature.pack_eprom();
        uint8_t packet[11] = {200, 245, static_cast<uint8_t>(eprom_signature.freq / 100)};
        for (int i = 0; i < 8; ++i) packet[3 + i] = form[static_cast<size_t>(i)];
        connection.write_EP1(packet, 11);
        return;
    }
    // Opened before reorder, so a failed open leaves the table order untouched.
    std::FILE* out = std::fopen(output_path(file).c_str(), "w");
    if (out == nullptr) return;
    reorder();
    for (auto& s : table) {
        std::string line = s.file_line();
        std::fwrite(line.data(), 1, line.size(), out);
    }
    std::fclose(out);
}

void SIGNATURE_MANAGER::report() {
    if (log.file == nullptr) return;
    log_text("Total File Signatures:\n");
    for (auto& s : table) log_text(s.report_line());
    log_text("\nEprom Signatures:\n");
    // Each slot costs one request and one reply, and the null log check above spares them when
    // nothing could be logged.
    if (eprom_sgn_exist)
        for (int slot = 0; slot < EPROM_SLOTS; ++slot) {
            SIGNATURE s = get_eprom_sgn(static_cast<uint8_t>(slot));
            log_text(s.report_line());
        }
}

void SIGNATURE_MANAGER::kill() {
    table.clear();
    table.shrink_to_fit();
    eprom_sgn_exist = false;
}

}  // namespace DOZ
