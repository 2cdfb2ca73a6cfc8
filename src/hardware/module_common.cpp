#include "hardware/module_common.h"

#include "hardware/module_common_user_data.h"
#include "support/format.h"

namespace DOZ {

Module_Common::Module_Common(USB::UIDC2& usb, MY_LOG& log) : usb_(usb), log_(log) {}
// The other constructor leaves fpga_ null, so code that uses the pointer has to test it first.
Module_Common::Module_Common(USB::UIDC2& usb, MY_LOG& log, Module_FPGA& fpga)
    : usb_(usb), log_(log), fpga_(&fpga) {}

bool Module_Common::eprom_does_exist() {
    usb_.cpu_command0(249);
    uint32_t status = 0, words[63] = {};
    usb_.read(status, words);
    return words[0] != 0;
}

void Module_Common::eprom_id_set() {
    if (!eprom_does_exist()) return;
    ID_Packet p1 = id_packet1(*this), p2 = id_packet2(*this);
    eprom_id_encode(p1);
    eprom_id_encode(p2);
    // cpu_command2(200, 240, record) and its two packets, nothing between.
    const uint8_t request[4] = {200, 240, static_cast<uint8_t>(ID_RECORD), 0};
    const uint8_t* const packets[2] = {p1.data(), p2.data()};
    usb_.write_record(request, 4, packets, 2, ID_RECORD);
}

void Module_Common::eprom_id_get() {
    if (!eprom_does_exist()) return;
    usb_.cpu_command2(200, 241, ID_RECORD);
    const std::string eq(80, '=');
    // The loop index alone decides which parser gets a packet, so the two must be read in the
    // order they were written.
    for (int k = 0; k < 2; ++k) {
        ID_Packet p{};
        usb_.read_EP1(p.data());
        if (k == 0) {
            log_.report("\n");
            log_.report(eq + "\n");
            log_.report("================================== ID Report ===================================\n");
            log_.report(eq + "\n");
            log_.report("\n");
        }
        // The log gets each packet twice, as received and again after eprom_id_decode() has
        // changed it in place. The parsers below need the decoded bytes.
        log_.print_hex(p.data(), 64);
        eprom_id_decode(p);
        log_.print_hex(p.data(), 64);
        if (k == 0)
            id_read_packet1(*this, p);
        else
            id_read_packet2(*this, p);
    }
    id_report(*this, log_);
}

void Module_Common::eprom_id_file(const std::string& base) { id_read_file(*this, base, log_); }

void Module_Common::bulk_dump(int ch, const uint32_t* data, uint32_t n) {
    if (ch != 0 && ch != 1) return;
    user_data[ch].assign(data, data + n);
    // Control words of an earlier load must not be paired with the new data.
    user_control[ch].clear();
    user_data_size[ch] = n;
}

void Module_Common::bulk_dump(int ch, const uint32_t* data, const uint32_t* control, uint32_t n) {
    if (ch != 0 && ch != 1) return;
    // Has to run before the control words are stored, because this overload clears them.
    bulk_dump(ch, data, n);
    user_control[ch].assign(control, control + n);
}

uint32_t Module_Common::user_define_file_point(const std::string& file) { return user_data_line_count(file); }

int32_t Module_Common::import_user_data(int ch, const std::string& file, double clock) {
    log_.report(file, "import_user_data filename: %s\n");
    log_.report(static_cast<int32_t>(ch), "import_user_data ch: %d\n");
    if (ch != 0 && ch != 1) {
        log_.report(static_cast<int32_t>(ch), "import_user_data: channel %d is not 0 or 1, nothing loaded\n");
        return 0;
    }
    const uint32_t size = user_define_file_point(file);
    log_.report(static_cast<int32_t>(size), "import_user_data::size = %d\n");
    // A file without data keeps the channel as it was, its size included.
    if (size == 0) return 0;
    // The file is counted first and then read with that count. The result goes into a local table,
    // and the channel's vectors are replaced only once it is complete.
    User_Data_Table t = read_user_data(file, size, clock);
    user_data[ch] = std::move(t.data);
    user_control[ch] = std::move(t.control);
    user_data_size[ch] = size;
    return static_cast<int32_t>(size);
}

void Module_Common::rule(char c) { log_.report("\n" + std::string(57, c) + "\n"); }

// The caller must supply a full 64-byte buffer; the language treats this parameter as a plain
// pointer and does not check the size.
void Module_Common::request(uint32_t function, uint8_t answer[64]) {
    usb_.cpu_command1(230, function);
    usb_.read_EP1(answer);
}

void Module_Common::dump_memory(uint32_t function, const char* word, uint32_t start, uint32_t length) {
    rule('=');
    for (uint32_t offset = 0; offset < length; offset += 64) {
        const uint32_t address = start + offset;
        // The address is sent low byte first and only 16 bits of it: 0x1240 goes out as 0x40, then
        // 0x12.
        usb_.cpu_command3(230, function, address & 0xFF, (address >> 8) & 0xFF);
        uint8_t answer[64] = {};
        usb_.read_EP1(answer);
        log_.report(sformat("%s Dump: %04X\n", word, address));
        // The last block prints only the bytes asked for: length 100 makes blocks at offsets 0 and
        // 64, the second printed with 36 bytes. Length 0 prints just the two rules.
        const uint32_t n = length - offset < 64 ? length - offset : 64;
        log_.print_hex(answer, static_cast<int>(n));
    }
    rule('=');
}

void Module_Common::module_debug_dump_ram(uint32_t start, uint32_t length) { dump_memory(2, "RAM", start, length); }
void Module_Common::module_debug_dump_rom(uint32_t start, uint32_t length) { dump_memory(3, "ROM", start, length); }

void Module_Common::module_debug() {
    static const char* const state_lines[12] = {
        "State: %2X\n",          "ASIC_REG[0]:   %2X\n", "ASIC_REG[1]:   %2X\n", "ASIC_REG[2]:   %2X\n",
        "uPage_Start:   %2X\n",  "IOA:           %2X\n", "IOB:           %2X\n", "IOC:           %2X\n",
        "IOD:           %2X\n",  "IOE:           %2X\n", "Page_Count:    %2X\n", "Page_Start:    %2X\n"};
    static const char* const clock_lines[6] = {"OP       : %2X\n", "Clock    : %2X\n", "Clock_Old: %2X\n",
                                               "Count    : %2X\n", "Wait     : %2X\n", "Wait2    : %2X\n"};
    rule('=');
    uint8_t a[64] = {};
    request(0, a);
    // Line i labels byte i of the answer, so the table order has to match the byte order.
    for (int i = 0; i < 12; ++i) log_.report(static_cast<uint32_t>(a[i]), state_lines[i]);
    request(1, a);
    log_.print_hex(a, 64);
    for (uint32_t low : {0u, 64u}) {
        // Function 2 is the RAM read that module_debug_dump_ram() uses too; the two low address
        // bytes 0 and 64 cover the first 128 bytes.
        usb_.cpu_command3(230, 2, low, 0);
        usb_.read_EP1(a);
        log_.print_hex(a, 64);
    }
    request(5, a);
    log_.report("\n---- Clock Frequency Change\n");
    for (int i = 0; i < 6; ++i) log_.report(static_cast<uint32_t>(a[i]), clock_lines[i]);
    rule('=');
    module_message();
}

void Module_Common::module_message() {
    rule('-');
    // One byte longer than the answer, which leaves room for the terminator when the text fills
    // all 64 bytes.
    uint8_t a[65] = {};
    request(4, a);
    a[64] = 0;  // the text ends after byte 63
    log_.report(reinterpret_cast<const char*>(a), "Module Message: %s");
    rule('-');
}

uint32_t Module_Common::usb_status() {
    usb_.cpu_command0(220);
    uint8_t a[64] = {};
    usb_.read_EP1(a);
    // Low byte first: the bytes 0x34 and 0x12 give 0x1234.
    return a[0] + 256u * a[1];
}

void Module_Common::module_bootup() { usb_.cpu_command1(230, 6u); }

void Module_Common::usb_purge() {
    // Has to go out before kill(), which closes the connection it travels on.
    usb_.cpu_command0(239);
    usb_.kill();
}

}  // namespace DOZ
