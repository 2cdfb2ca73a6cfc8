// The module's EEPROM signature slots.
#include <cmath>
#include <cstdio>

#include "hardware/module_common.h"
#include "support/format.h"
#include "support/paths.h"

namespace DOZ {

// Maps a clock in Hz to a slot in 100 MHz steps, rounding down: 250 MHz gives slot 2. The low byte
// is kept, so 25.6 GHz wraps to slot 0.
uint8_t Module_Common::signature_slot(double clock) {
    double steps = std::trunc(clock / 100000000.0);
    if (!(steps >= 0.0) || steps > 4294967295.0) return 0;  // NaN and out of range address slot 0
    return static_cast<uint8_t>(static_cast<uint32_t>(steps) & 0xFF);
}

void Module_Common::eprom_signature_set(double clock, const SIGNATURE& sig) {
    auto form = sig.pack_eprom();
    uint8_t timing = 0;
    // A slot built on a failed read is not written.
    if (fpga_ && !fpga_->trusted_read(34, timing)) return;
    uint8_t packet[11] = {200, 245, signature_slot(clock), form[0], form[1],
                          static_cast<uint8_t>(form[2] | (sig.resel ? 0x20 : 0)), form[3], timing, 0, 0, 0};
    usb_.write_EP1(packet, 11);
}

void Module_Common::eprom_signature_set() {
    if (current_signature != nullptr) eprom_signature_set(clock_hz, *current_signature);
}

// The request must go out before the reply is read. dest8 needs room for 8 bytes.
void Module_Common::eprom_signature_get(double clock, uint8_t* dest8) {
    uint8_t packet[11] = {200, 246, signature_slot(clock)};
    usb_.write_EP1(packet, 11);
    uint8_t reply[64] = {};
    usb_.read_EP1(reply);
    for (int i = 0; i < 8; ++i) dest8[i] = reply[i];
}

void Module_Common::eprom_signature_update(uint8_t slot) {
    const uint8_t packet[3] = {200, 247, slot};
    usb_.write_EP1(packet, 3);
}

void Module_Common::eprom_signature_update() { eprom_signature_update(signature_slot(clock_hz)); }

// Makes 128 device round trips, one per slot; i * 100 MHz maps back to slot i exactly.
void Module_Common::eprom_signature_report() {
    std::FILE* f = std::fopen(output_path("Eprom_Signature.log").c_str(), "w");
    if (f == nullptr) return;
    for (int i = 0; i < 128; ++i) {
        uint8_t b[8];
        eprom_signature_get(i * 100000000.0, b);
        std::string line = sformat("[%5d MHz] ", i * 100);
        for (uint8_t v : b) line += sformat("%02X ", v);
        // Byte 2 packs the selector in bits 0-1 and one flag in each of bits 2-5. Clear flags
        // print as blanks to keep the columns aligned.
        line += sformat("VREF(%3d) DATAN(%3d) NPDLY(%3d) SEL(%1d) ", b[0], b[1], b[3], b[2] & 3);
        line += sformat("%3s ", (b[2] & 4) ? "ATE" : "");
        line += sformat("%4s ", (b[2] & 8) ? "CK2S" : "");
        line += sformat("%3s ", (b[2] & 16) ? "DLL" : "");
        line += sformat("%6s ", (b[2] & 32) ? "INTSTP" : "");
        line += "\n";
        std::fputs(line.c_str(), f);
    }
    std::fclose(f);
}

}  // namespace DOZ
