#pragma once
// Module_Common: the module-level part of one module aggregate. Holds the
// host copy of the EEPROM identity record (Module_ID_Record) and reads and
// writes it over the command channel, the module-level settings the rest of
// the library consults, the firmware diagnostics that dump into the module's
// log, and the per-channel user data tables.
//
// Every request is sent on the module's one command channel and every line
// goes to the module's one log; both are siblings in the aggregate and must
// outlive this object. Requests with an answer read it at once (blocking,
// within the channel's EP1 timeout); a missing answer reads as zeros.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/signature.h"
#include "hardware/module_common_id.h"
#include "hardware/module_fpga.h"
#include "support/my_log.h"
#include "usb/uidc2.h"

namespace DOZ {

class Module_Common : public Module_ID_Record {
public:
    Module_Common(USB::UIDC2& usb, MY_LOG& log);
    // With the module's FPGA part, whose SFR 34 goes into a signature slot.
    Module_Common(USB::UIDC2& usb, MY_LOG& log, Module_FPGA& fpga);
    Module_Common(const Module_Common&) = delete;
    Module_Common& operator=(const Module_Common&) = delete;

    // --- identity record (EEPROM record 7)
    // Request 249; true when byte 1 of its answer is non-zero.
    bool eprom_does_exist();
    // Writes the record (request 200, 240, 7, then the two substituted
    // packets); nothing when there is no EEPROM.
    void eprom_id_set();
    // Reads the record (200, 241, 7, two packets) into the fields and logs the
    // ID Report; nothing when there is no EEPROM.
    void eprom_id_get();
    // Fills the fields from "<base>.id"; nothing is sent. A missing file ends
    // through fatal().
    void eprom_id_file(const std::string& base);

    void assign_module_name(const std::string& name) { module_name = name; }
    void set_dump_directory(const std::string& dir) { dump_directory = dir; }

    // --- EEPROM signature slots (slot = trunc(clock Hz / 1e8) AND 0xFF)
    // 200, 245, slot, vref, datan, sel|ate<<2|ck2s<<3|dll<<4|resel<<5,
    // intnp_delay, SFR 34, 0, 0, 0.
    void eprom_signature_set(double clock, const SIGNATURE& sig);
    // The same with clock_hz and current_signature (nothing without one).
    void eprom_signature_set();
    // 200, 246, slot (zeros to 11 bytes); copies bytes 0-7 of the reply.
    void eprom_signature_get(double clock, uint8_t* dest8);
    // 200, 247, slot: the firmware applies the slot itself.
    void eprom_signature_update(uint8_t slot);
    void eprom_signature_update();
    // Writes "Eprom_Signature.log" with the 128 slots.
    void eprom_signature_report();
    static uint8_t signature_slot(double clock);

    // --- user data (channels 0 and 1; other channels load nothing)
    // Replaces the channel's data with a copy of n words and drops its control
    // words (or replaces them with a copy of n control words).
    void bulk_dump(int ch, const uint32_t* data, uint32_t n);
    void bulk_dump(int ch, const uint32_t* data, const uint32_t* control, uint32_t n);
    // Data lines of a user data file (0 when it cannot be opened).
    uint32_t user_define_file_point(const std::string& file);
    // Loads a user data file into the channel; returns the entry count (0:
    // nothing loaded, the channel unchanged).
    int32_t import_user_data(int ch, const std::string& file, double clock_hz);

    // --- diagnostics (request 230 and its functions, 220, 239)
    void module_debug_dump_ram(uint32_t start, uint32_t length);
    void module_debug_dump_rom(uint32_t start, uint32_t length);
    void module_debug();
    void module_message();
    // Request 220: byte 0 + 256 * byte 1 of the answer.
    uint32_t usb_status();
    // Request 230, 6 (no answer).
    void module_bootup();
    // Request 239, then closes the connection.
    void usb_purge();

    // User data: entries per channel; the words; the control words (empty
    // when the source had none).
    uint32_t user_data_size[2] = {0, 0};
    std::vector<uint32_t> user_data[2];
    std::vector<uint32_t> user_control[2];

    // Module-level settings.
    std::string module_name = "Unknown";
    uint32_t module_id = 0;
    uint32_t module_id_sub = 0;
    uint32_t module_build = 0;
    uint32_t module_build_sub = 0;
    const SIGNATURE* current_signature = nullptr;  // the chosen calibration signature; not owned
    double clock_hz = 2000000000.0;
    bool memory_dump = false;
    std::string dump_directory = ".";
    double version_app = 0.0;
    uint32_t version_asic = 0x0A0;

    static constexpr uint32_t ID_RECORD = 7;

private:
    void dump_memory(uint32_t function, const char* word, uint32_t start, uint32_t length);
    void request(uint32_t function, uint8_t answer[64]);
    void rule(char c);

    USB::UIDC2& usb_;
    MY_LOG& log_;
    Module_FPGA* fpga_ = nullptr;
};

}  // namespace DOZ
