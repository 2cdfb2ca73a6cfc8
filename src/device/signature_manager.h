#pragma once
// SIGNATURE_MANAGER: the table of calibration signatures of one module, loaded
// from and saved to its signature file, looked up by clock frequency, and the
// module's 128 EEPROM signature slots (one per 100 MHz step). It writes its
// reports into a log of its own.
#include <cstdint>
#include <string>
#include <vector>

#include "device/signature.h"
#include "support/my_log.h"
#include "usb/usb_idc.h"

namespace DOZ {

class SIGNATURE_MANAGER {
public:
    static constexpr int EPROM_SLOTS = 128;

    SIGNATURE_MANAGER() = default;
    ~SIGNATURE_MANAGER() { kill(); }

    // Loads the table from `file`, looked for first below the output
    // directory (where save writes it), then as named; a file that cannot be
    // opened leaves the table as it is and file_loaded false.
    void ini(const std::string& file);
    // Log "<name>_SN<sn>_SGN" on, then the file "<name>_SGN_<sn>.dat".
    void ini(const std::string& name, uint32_t sn);
    // As above with the file in `dir`.
    void ini(const std::string& dir, const std::string& name, uint32_t sn);

    void push(const SIGNATURE& sig);
    void push_file(const SIGNATURE& sig);
    // The entry for `freq` MHz: the one with the highest frequency not above
    // freq in a sorted table (the first entry below it, the default entry for
    // an empty table); in eprom_mode the EEPROM slot freq / 100.
    SIGNATURE& get(uint16_t freq);
    // Reads EEPROM slot `slot` (freq = slot * 100).
    SIGNATURE get_eprom_sgn(uint8_t slot);
    // Sorts by freq and drops duplicate frequencies.
    void reorder();
    // In eprom_mode writes eprom_signature into its slot; otherwise writes the
    // sorted table to `file` (a file that cannot be created is not written).
    void save(const std::string& file);
    void report();
    void kill();
    void eprom_sgn_exist_set(bool on) { eprom_sgn_exist = on; }
    int count() const { return static_cast<int>(table.size()); }

    MY_LOG log;
    bool eprom_sgn_exist = false;
    USB::USB_IDC connection;
    std::vector<SIGNATURE> table;
    SIGNATURE eprom_signature;
    SIGNATURE default_signature;
    bool eprom_mode = false;
    bool file_loaded = false;

private:
    void log_text(const std::string& text);
};

}  // namespace DOZ
