#pragma once
// FW_Installer: puts firmware into a module's controller. write_fw_ram loads
// an Intel HEX file into the controller RAM and starts it; write_fw_rom writes
// a boot EEPROM image byte for byte, with progress in percent. Everything it
// sends is written to "FW_Installer.log" (below the output directory), opened
// at construction and kept open until destruction.
//
// All operations block (control transfers, and the bounded wait of a generic
// installation on the installed time source). The log and the connection's
// message record what happened; last_outcome() says it for programs.
#include <cstdint>
#include <optional>
#include <string>

#include "firmware/intel_hex.h"
#include "support/my_log.h"
#include <kavex/outcome.h>
#include "usb/usb_idc.h"

namespace DOZ {

class FW_Installer {
public:
    // Opens "FW_Installer.log" (mode "w+"); the connection opens its own
    // "usb_phy.log".
    FW_Installer();
    ~FW_Installer();
    FW_Installer(const FW_Installer&) = delete;
    FW_Installer& operator=(const FW_Installer&) = delete;

    // ini_sn(pid, sn) on the installer's connection.
    void ini(uint32_t pid, uint32_t sn) { usb.ini_sn(pid, sn); }

    // True when an unprogrammed controller is attached; the connection then
    // stays open on it and install_flags bit 0 is set. Otherwise the
    // connection is replaced by a search for product id 0x101 (any firmware).
    bool detect_usb_device();

    // Loads the HEX file into the controller RAM: records at 0x2000 and up
    // first (request 0xA3, CPU running), then the CPU held and the records
    // below 0x2000 (request 0xA0), then the CPU released, which starts the
    // firmware; the connection is closed at the end. The whole file is read
    // and checked first (see intel_hex.h): a faulty file is refused with a
    // line in the log and in the connection's message, and nothing is sent.
    // `loader` says what runs on the controller: its own loader takes no
    // data from 0x2000 up, so such a file is refused too (intel_hex.h).
    // A null name does nothing; a missing file ends through fatal() (status 0)
    // as the file reader does. The first failed transfer stops the load; the
    // controller is then not started. Returns true when the whole file was
    // sent and the CPU released (failures after the release are the planned
    // re-enumeration, not failures).
    bool write_fw_ram(const char* file, Hex_Loader loader = Hex_Loader::downloader);
    bool write_fw_ram(const std::string& file, Hex_Loader loader = Hex_Loader::downloader) {
        return write_fw_ram(file.c_str(), loader);
    }

    // Writes the EEPROM image `file` from address 0 in chunks of 256 bytes
    // (request 0xA9), progress = bytes written * 100 / total after each chunk,
    // 100 at the end. After detect_usb_device found an unprogrammed controller
    // it first loads generic_hex into RAM, waits for the controller to come
    // back as product id generic_pid (generic_attempts searches,
    // generic_wait_ms apart) and writes the image to it; a controller that
    // does not return is logged and nothing is written. A missing image, or
    // one larger than the 64 KiB the EEPROM address reaches, is logged and
    // nothing is written; progress is then 100. The first failed transfer
    // stops the write (progress 100, the outcome says how far it got).
    void write_fw_rom(const char* file);
    void write_fw_rom(const std::string& file) { write_fw_rom(file.c_str()); }

    // What the last write_fw_ram / write_fw_rom came to.
    const Outcome& last_outcome() const { return tracker.current(); }

    bool cpu_reset = false;       // the CPU was last held (1 written to 0xE600)
    uint32_t install_flags = 0;   // bit 0: the last detect_usb_device found an unprogrammed controller
    std::optional<std::string> file_name;
    USB::USB_IDC usb;
    MY_LOG log;
    int32_t progress = 0;         // EEPROM write progress 0..100

    // The generic installation.
    std::string generic_hex = "Kavex_VQ.hex";
    uint32_t generic_pid = 0x101;
    int generic_attempts = 20;
    uint32_t generic_wait_ms = 1000;

    static constexpr uint32_t CPUCS = 0xE600;
    static constexpr uint32_t EXTERNAL_RAM = 0x2000;
    static constexpr uint32_t ROM_CHUNK = 256;
    static constexpr uint32_t ROM_MAX = 0x10000;

private:
    struct Failure_Mark {
        std::shared_ptr<USB::Failure_Record> record;
        uint32_t failed = 0;
        uint32_t not_open = 0;
    };
    Failure_Mark mark() const;
    // Adds the failures recorded since `mark` to the outcome (when it is ok).
    void fold_failures(const Failure_Mark& mark);
    Outcome_Tracker tracker;
    void set_cpu(bool hold);
    void write(const std::string& text);
    bool find_generic_controller();
};

}  // namespace DOZ
