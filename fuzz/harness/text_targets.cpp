// The text and file readers: the tokenizer, key-value setup files, Intel HEX,
// firmware identity blocks, .id files, user data, signature tables, waveform
// files and the simulated bus file.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "device/signature_manager.h"
#include "firmware/fw_info.h"
#include "firmware/intel_hex.h"
#include "harness.h"
#include "hardware/module_common_id.h"
#include "memory/user_data.h"
#include "sim/sim_bus.h"
#include "sim/sim_bus_file.h"
#include "support/fatal.h"
#include "support/my_log.h"
#include "support/para_setup.h"
#include "support/tp.h"
#include "usb/uidc2.h"
#include "usb/usb_device_list.h"
#include "usb/usb_group.h"
#include "wavefiles/wf.h"

namespace {

using kavex_fuzz::scratch_file;

std::string_view as_text(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

template <class F>
int guarded(F&& f) {
    kavex_fuzz::scratch_dir();  // the library's files go there
    try {
        f();
    } catch (const DOZ::Fatal_Error&) {
        // The library's fatal path: the reader gave up, as it may.
    }
    return 0;
}

// The keys the key-value readers look up (the library's own ini and .id keys
// and some that are no key at all).
const char* const SETUP_KEYS[] = {"model", "company", "alias", "sn", "key", "year", "month", "date",
                                  "build", "cat", "WAVEFORM_CODE", "DATA_LENGTH", "=", "",
                                  "File_Directory", "no_such_key"};

}  // namespace

// Header: options, buffer size, comment characters, then eight operation
// codes run in turn until the text ends; the rest is the text.
extern "C" int kavex_fuzz_tp(const uint8_t* data, size_t size) {
    if (size < 12) return 0;
    const uint32_t options = data[0] & (DOZ::TP::DROP_BRACE | DOZ::TP::KEEP_LINE_COMMENT | DOZ::TP::FOLD_LINE_ENDS);
    const int buffer_size = 1 + data[1];
    const char lc = static_cast<char>(data[2]), bo = static_cast<char>(data[3]);
    const uint8_t* ops = data + 4;
    std::string text(as_text(data + 12, size - 12));
    return guarded([&] {
        auto tp = DOZ::TP::from_text(text, options, buffer_size, lc, bo, '}');
        if (data[0] & 0x80) tp->case_mode |= DOZ::TP::FOLD_UPPER;
        if (data[0] & 0x40) tp->case_mode |= DOZ::TP::FOLD_LOWER;
        // Every operation moves on or ends the text; the bound only guards a
        // reader that would stop moving.
        const size_t limit = 4 * text.size() + 64;
        for (size_t step = 0; step < limit && !tp->eof; ++step) {
            const uint8_t op = ops[step % 8];
            const size_t cap = 1 + (op >> 4);
            std::vector<char> buf(cap);  // exactly cap bytes, so a write past it is caught
            switch (op & 0xF) {
                case 0: tp->getcc(); break;
                case 1: KAVEX_FUZZ_CHECK(tp->getstrz(buf.data(), cap, " \t\n=") < cap); break;
                case 2: KAVEX_FUZZ_CHECK(tp->read_word(buf.data(), cap) < cap); break;
                case 3: KAVEX_FUZZ_CHECK(tp->read_line(buf.data(), cap) < cap); break;
                case 4: tp->number(); break;
                case 5: tp->skip_tab(); tp->getcc(); break;
                case 6: tp->trash(); break;
                case 7: tp->find("key"); break;
                case 8: KAVEX_FUZZ_CHECK(tp->read_word(cap).size() < cap); break;
                case 9: KAVEX_FUZZ_CHECK(tp->read_line(cap).size() < cap); break;
                case 10: KAVEX_FUZZ_CHECK(tp->getstrz(cap, ",;").size() < cap); break;
                case 11: {
                    auto out = DOZ::TP::to_text(buffer_size);
                    tp->copy_until("end", *out);
                    out->close_write();
                    break;
                }
                case 12:
                    if (step < 8) tp->rewind();
                    else tp->getcc();
                    break;
                default: tp->getcc(); tp->getcc(); break;
            }
        }
    });
}

extern "C" int kavex_fuzz_para_setup(const uint8_t* data, size_t size) {
    const std::string path = scratch_file("setup.ini", data, size);
    return guarded([&] {
        DOZ::PARA_SETUP setup(path);
        for (const char* key : SETUP_KEYS) {
            std::string value;
            if (setup.get(key, value)) KAVEX_FUZZ_CHECK(value.size() <= 1023);
            char small[8];
            if (setup.get(key, small, sizeof small)) KAVEX_FUZZ_CHECK(std::strlen(small) < sizeof small);
        }
    });
}

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The record's bytes from its text, independently of the reader.
bool record_bytes(const std::string& text, std::vector<uint8_t>& out) {
    out.clear();
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t end = text.size();
    while (end > i && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r' || text[end - 1] == '\n')) --end;
    if ((end - i) % 2) return false;
    for (; i < end; i += 2) {
        const int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return true;
}

}  // namespace

// The reader's promises on every accepted file: each record's checksum holds,
// its count matches, nothing follows the end record, no data runs past 0xFFFF,
// no two data records share an address, only the four record types and zero
// extended addresses are taken; what the controller's own loader is given
// lies below 0x2000.
extern "C" int kavex_fuzz_intel_hex(const uint8_t* data, size_t size) {
    return guarded([&] {
        const DOZ::Hex_File file = DOZ::parse_intel_hex(as_text(data, size));
        if (!file.ok) {
            KAVEX_FUZZ_CHECK(file.records.empty());
            KAVEX_FUZZ_CHECK(!file.error.empty());
            return;
        }
        KAVEX_FUZZ_CHECK(file.error.empty());
        KAVEX_FUZZ_CHECK(!file.records.empty());
        int last_line = 0;
        for (size_t r = 0; r < file.records.size(); ++r) {
            const DOZ::Hex_Record& rec = file.records[r];
            std::vector<uint8_t> bytes;
            KAVEX_FUZZ_CHECK(record_bytes(rec.text, bytes));
            KAVEX_FUZZ_CHECK(bytes.size() >= 5);
            uint8_t sum = 0;
            for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
            KAVEX_FUZZ_CHECK(sum == 0);
            KAVEX_FUZZ_CHECK(bytes[0] == bytes.size() - 5);
            KAVEX_FUZZ_CHECK(rec.data.size() == bytes[0]);
            KAVEX_FUZZ_CHECK(rec.address == bytes[1] * 256u + bytes[2]);
            KAVEX_FUZZ_CHECK(rec.type == bytes[3]);
            KAVEX_FUZZ_CHECK(std::equal(rec.data.begin(), rec.data.end(), bytes.begin() + 4));
            KAVEX_FUZZ_CHECK(rec.type <= 5);
            // A start-address record (03, 05) holds its four address bytes
            // and nothing for the controller.
            if (rec.type == 3 || rec.type == 5) KAVEX_FUZZ_CHECK(rec.data.size() == 4);
            KAVEX_FUZZ_CHECK((rec.type == 1) == (r + 1 == file.records.size()));
            if (rec.type == 0) KAVEX_FUZZ_CHECK(rec.address + rec.data.size() <= 0x10000);
            if (rec.type == 2 || rec.type == 4)
                for (uint8_t b : rec.data) KAVEX_FUZZ_CHECK(b == 0);
            KAVEX_FUZZ_CHECK(rec.line > last_line);
            last_line = rec.line;
        }
        const DOZ::Hex_Image image = DOZ::hex_image(file);
        size_t data_bytes = 0;
        for (const DOZ::Hex_Record& rec : file.records) {
            if (rec.type != 0) continue;
            data_bytes += rec.data.size();
            for (size_t k = 0; k < rec.data.size(); ++k) KAVEX_FUZZ_CHECK(image.written[rec.address + k]);
        }
        KAVEX_FUZZ_CHECK(static_cast<size_t>(std::count(image.written.begin(), image.written.end(), true)) ==
                         data_bytes);
        DOZ::Hex_File own = file;
        DOZ::check_hex_loader(own, DOZ::Hex_Loader::controller);
        KAVEX_FUZZ_CHECK(own.ok == !own.records.empty());
        for (const DOZ::Hex_Record& rec : own.records)
            KAVEX_FUZZ_CHECK(rec.type != 0 || rec.data.empty() || rec.address < DOZ::HEX_EXTERNAL_RAM);
    });
}

namespace {

// The lengths of the five texts of the image's identity block, walked
// independently of the reader; false when there is no block or the image
// ends inside it.
bool block_text_lengths(std::string_view image, size_t (&len)[5]) {
    size_t pos = image.find(DOZ::FW_Info::MARKER);
    if (pos == std::string_view::npos) return false;
    pos += std::strlen(DOZ::FW_Info::MARKER);
    // Items in order: text, text, 4 bytes, text, text, 4 bytes, text, 5 bytes.
    const int items[] = {-1, -1, 4, -1, -1, 4, -1, 5};
    size_t t = 0;
    for (int n : items) {
        if (n < 0) {
            const size_t nul = image.find('\0', pos);
            if (nul == std::string_view::npos) return false;
            len[t++] = nul - pos;
            pos = nul + 1;
        } else {
            pos += static_cast<size_t>(n);
            if (pos > image.size()) return false;
        }
    }
    return true;
}

}  // namespace

// A block rewritten with new texts keeps its layout: the new texts read back
// cut at the old field lengths, everything else as it was. The new texts are
// longer than any field, so none is NUL-padded (a padded field reads back as
// a shorter text followed by empty ones, since the block has no lengths).
extern "C" int kavex_fuzz_fw_info(const uint8_t* data, size_t size) {
    const std::string path = scratch_file("image.bin", data, size);
    return guarded([&] {
        DOZ::FW_Info info;
        info.get_info(path);
        const auto first_fw_alias = info.fw_alias, first_dev_name = info.dev_name, first_company = info.company;
        const int32_t first_version = info.fw_version, first_aux = info.fw_aux;
        const std::string new_name(1100, 'f'), new_alias(1100, 'x');
        info.fw_name = new_name;
        info.dev_alias = new_alias;
        if (!info.save_as("image_out.bin")) return;
        const std::filesystem::path out = kavex_fuzz::scratch_dir() / "image_out.bin";
        std::error_code ec;
        KAVEX_FUZZ_CHECK(std::filesystem::file_size(out, ec) == size);
        DOZ::FW_Info again;
        again.get_info(out.string());
        size_t len[5];
        if (!block_text_lengths(as_text(data, size), len)) return;
        for (size_t l : len)
            if (l > 1011) return;  // the reader cuts such texts
        KAVEX_FUZZ_CHECK(again.fw_name.value_or("") == new_name.substr(0, len[0]));
        KAVEX_FUZZ_CHECK(again.fw_alias == first_fw_alias);
        KAVEX_FUZZ_CHECK(again.dev_name == first_dev_name);
        KAVEX_FUZZ_CHECK(again.dev_alias.value_or("") == new_alias.substr(0, len[3]));
        KAVEX_FUZZ_CHECK(again.company == first_company);
        KAVEX_FUZZ_CHECK(again.fw_version == first_version && again.fw_aux == first_aux);
    });
}

extern "C" int kavex_fuzz_id_file(const uint8_t* data, size_t size) {
    scratch_file("module.id", data, size);
    return guarded([&] {
        DOZ::MY_LOG log;
        log.ini("id_file");
        DOZ::Module_ID_Record r;
        DOZ::id_read_file(r, (kavex_fuzz::scratch_dir() / "module").string(), log);
        // What was read goes through the wire form (with the byte
        // substitution) and reads back: texts cut at their field length and
        // at a zero byte, numbers in their 16 bits.
        DOZ::ID_Packet p1 = DOZ::id_packet1(r), p2 = DOZ::id_packet2(r);
        DOZ::eprom_id_encode(p1);
        DOZ::eprom_id_encode(p2);
        DOZ::eprom_id_decode(p1);
        DOZ::eprom_id_decode(p2);
        DOZ::Module_ID_Record back;
        DOZ::id_read_packet1(back, p1);
        DOZ::id_read_packet2(back, p2);
        auto cut = [](const std::optional<std::string>& t, size_t n) {
            std::string v = t.value_or("").substr(0, n);
            return v.substr(0, v.find('\0'));
        };
        KAVEX_FUZZ_CHECK(back.model.value_or("") == cut(r.model, 16));
        KAVEX_FUZZ_CHECK(back.company.value_or("") == cut(r.company, 32));
        KAVEX_FUZZ_CHECK(back.alias.value_or("") == cut(r.alias, 32));
        KAVEX_FUZZ_CHECK(back.sn == (r.sn & 0xFFFF));
        KAVEX_FUZZ_CHECK(back.option == (r.option & 0xFFFF));
        KAVEX_FUZZ_CHECK(back.key == (r.key & 0xFFFF));
        KAVEX_FUZZ_CHECK(back.fpga_dna == r.fpga_dna && back.configuration == r.configuration);
        KAVEX_FUZZ_CHECK(back.cat == (r.cat & 0xFF) && back.month == (r.month & 0xFF));
        DOZ::id_report(back, log);
    });
}

extern "C" int kavex_fuzz_user_data(const uint8_t* data, size_t size) {
    const std::string path = scratch_file("user.dat", data, size);
    return guarded([&] {
        DOZ::USER_DATA table;
        table.prepare_data(path);
        KAVEX_FUZZ_CHECK(table.count == table.data.size() || table.is_empty());
        for (uint32_t i = 0; i <= table.count; ++i) table.get(i);
    });
}

extern "C" int kavex_fuzz_signature(const uint8_t* data, size_t size) {
    const std::string path = scratch_file("table_SGN_001.dat", data, size);
    return guarded([&] {
        DOZ::SIGNATURE_MANAGER sgn;
        sgn.ini(path);
        KAVEX_FUZZ_CHECK(sgn.file_loaded);
        std::set<uint16_t> distinct;
        for (const auto& e : sgn.table) distinct.insert(e.freq);
        // Sorted, each frequency once, none lost.
        sgn.reorder();
        KAVEX_FUZZ_CHECK(sgn.table.size() == distinct.size());
        for (size_t i = 0; i < sgn.table.size(); ++i) {
            KAVEX_FUZZ_CHECK(distinct.count(sgn.table[i].freq) == 1);
            if (i) KAVEX_FUZZ_CHECK(sgn.table[i - 1].freq < sgn.table[i].freq);
        }
        // A look-up gives the highest frequency not above the one asked
        // for, or the lowest entry when all are above it.
        for (uint16_t f : {0, 1, 100, 2500, 8191, 65535}) {
            const uint16_t got = sgn.get(f).freq;
            if (distinct.empty()) continue;
            auto above = distinct.upper_bound(f);
            const uint16_t want = above == distinct.begin() ? *distinct.begin() : *std::prev(above);
            KAVEX_FUZZ_CHECK(got == want);
        }
        sgn.report();
        sgn.save("sgn_out.dat");
    });
}

extern "C" int kavex_fuzz_wave_file(const uint8_t* data, size_t size) {
    scratch_file("wave.wfa", data, size);
    return guarded([&] {
        DOZ::WF wf;
        wf.ini(kavex_fuzz::scratch_dir().string(), "wave.wfa");
        wf.analyze();
        const std::string text = wf.file_text();
        std::FILE* sink = std::fopen("/dev/null", "w");
        if (sink) {
            wf.report(sink);
            std::fclose(sink);
        }
        // What the record writes, it reads back the same.
        DOZ::WF again;
        kavex_fuzz::scratch_file("wave2.wfa", reinterpret_cast<const uint8_t*>(text.data()), text.size());
        again.ini(kavex_fuzz::scratch_dir().string(), "wave2.wfa");
        again.analyze();
        KAVEX_FUZZ_CHECK(again.file_text() == text);
    });
}

extern "C" int kavex_fuzz_bus_file(const uint8_t* data, size_t size) {
    return guarded([&] {
        std::vector<DOZ::Sim::Sim_Module_Config> modules;
        std::string error;
        const bool ok = DOZ::Sim::parse_bus_text(std::string(as_text(data, size)), modules, error);
        KAVEX_FUZZ_CHECK(ok == error.empty());
        if (!ok) {
            KAVEX_FUZZ_CHECK(modules.empty());
            return;
        }
        // A module's texts hold no NUL (it would end them in the firmware's
        // packet) and write back as they read; its date is a day.
        for (const auto& m : modules) {
            for (const std::string* t : {&m.name, &m.alias, &m.company, &m.fw_name, &m.fw_alias})
                KAVEX_FUZZ_CHECK(t->find('\0') == std::string::npos && t->size() <= 59);
            std::vector<DOZ::Sim::Sim_Module_Config> again;
            std::string e;
            KAVEX_FUZZ_CHECK(DOZ::Sim::parse_bus_text(DOZ::Sim::bus_file_line(m), again, e) && again.size() == 1);
            KAVEX_FUZZ_CHECK(again[0].name == m.name && again[0].alias == m.alias && again[0].company == m.company &&
                             again[0].fw_name == m.fw_name && again[0].fw_alias == m.fw_alias);
            KAVEX_FUZZ_CHECK(m.month >= 1 && m.month <= 12 && m.day >= 1 && m.day <= 31);
            KAVEX_FUZZ_CHECK(m.day <= 30 || (m.month != 4 && m.month != 6 && m.month != 9 && m.month != 11));
            KAVEX_FUZZ_CHECK(m.month != 2 || m.day <= 28 + ((2000 + m.year) % 4 == 0 && (2000 + m.year) % 100 != 0) +
                                                         ((2000 + m.year) % 400 == 0));
        }
        // Bound the bus a single input builds: a few modules of modest EEPROMs.
        if (modules.size() > 8) return;
        for (const auto& m : modules)
            if (m.eeprom_size > (1u << 20)) return;
        auto bus = DOZ::Sim::make_bus(modules);
        // What the tool's module list does with such a bus: a search per
        // family product id, the identity of each module found and its
        // firmware's answer.
        DOZ::Sim::install_sim_bus(bus);
        struct Uninstall {
            ~Uninstall() { DOZ::Sim::uninstall_sim_bus(); }
        } uninstall;
        for (uint32_t pid : {0x100u, 0x101u, 0x002u}) {
            USB::USB_Group group;
            group.ini(pid);
            KAVEX_FUZZ_CHECK(group.count >= 0 && static_cast<size_t>(group.count) <= modules.size());
            for (int i = 0; i < group.count; ++i) {
                USB::UIDC2 conn;
                conn.ini_sn(pid, group.sn_list[i]);
                if (conn.is_device_exist()) conn.kill();
            }
        }
        USB::Usb_Device_List(USB::Device_Class::generic).device_count();
    });
}
