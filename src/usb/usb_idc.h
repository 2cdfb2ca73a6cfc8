// USB_IDC: the connection to one module. Finds it among the devices of the
// installed backend by product id and vendor id and either firmware category
// or serial number, opens it, reads its firmware identity, keeps a text report
// of the search, and offers the vendor control transfers on the controller's
// RAM and boot EEPROM.
//
// A copy (copy construction or assignment) shares the open device, the
// enumeration object, the physical-layer log and the message buffer with the
// connection it was copied from, all by shared ownership: kill() on a copy
// drops the copy's references only, so the owner keeps working.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "usb/usb_device_list.h"
#include "usb/usb_text.h"
#include "usb/usbx.h"

namespace USB {

class USB_IDC : public USBX {
public:
    static constexpr std::size_t MESSAGE_CAPACITY = 65535;          // after ini / ini_sn
    static constexpr std::size_t GENERIC_MESSAGE_CAPACITY = 16383;  // after ini_generic

    // Opens "usb_phy.log" (mode "w+", below the output directory) as phy_log.
    USB_IDC();
    // As above, logs "Finding USB device %d\n", then ini(pid, -1, 0).
    explicit USB_IDC(uint32_t pid);
    USB_IDC(uint32_t pid, int32_t cat, int32_t aux);
    USB_IDC(const USB_IDC&) = default;
    USB_IDC& operator=(const USB_IDC&) = default;
    ~USB_IDC() override = default;

    // Search by product id and firmware category (cat < 0: any firmware).
    void ini(uint32_t pid, int32_t cat, int32_t aux);
    // Search by product id and serial number.
    void ini_sn(uint32_t pid, uint32_t sn);
    // Search for an unprogrammed controller (0x04B4:0x8613).
    void ini_generic();
    // kill(), then the last search of the same kind again.
    void reconnect();
    // Closes the module (this connection's reference) and frees the texts.
    void kill();
    bool is_device_exist() const { return (status_flags & DEVICE_OPEN) != 0; }
    // Clears the top four status bits and empties usb_message.
    void cleanup();
    // Appends to usb_message (cut at its capacity) when it exists.
    void report(const char* text) override;
    // Writes text to phy_log and flushes, when the log is open.
    void print(const char* text);
    // Closes phy_log (this connection's reference) and opens `name` with "w+".
    void assign_log_file(const std::string& name);

    // Full-packet EP1 command: opcode and words 0..62.
    void write(uint32_t opcode, const uint32_t* words) { write_EP1(opcode, words, 64); }
    void set_idc1(uint32_t opcode, const uint32_t* words) { write_EP1(opcode, words, 64); }
    void write(uint32_t opcode, const uint32_t* words, uint32_t n) { write_EP1(opcode, words, n); }

    // Vendor control transfers. Each is refused when no module is open: status
    // bit 0x20000000 set, "Device NOT exists!!\n" appended, nothing sent. Data
    // bytes are the low 8 bits of the words (or are returned into them). n is at
    // most 65535; a longer request is refused with a message.
    void write_ram(uint32_t request, uint32_t address, uint32_t n, const uint32_t* words);
    void write_ram(uint32_t address, uint32_t n, const uint32_t* words) {
        write_ram(0xA0, address, n, words);
    }
    // True when the transfer went through.
    bool write_ram(uint32_t request, uint32_t address, uint32_t n, const uint8_t* bytes);
    void write_rom(uint32_t address, uint32_t n, const uint32_t* words);
    void write_rom(uint32_t address, uint32_t n, const uint8_t* bytes);
    void read_fw(uint32_t address, uint32_t n, uint32_t* words);
    void read_fw(uint32_t address, uint32_t n, uint8_t* bytes);
    void setup_packet(uint32_t request_type, uint32_t request, uint32_t value);

    // The report text ("" when there is none).
    std::string message() const { return usb_message ? usb_message->str() : std::string(); }

    std::shared_ptr<Usb_Device_List> cy_device;
    uint32_t fw_version = 0;
    uint32_t fw_subversion = 0;
    uint32_t fw_cat = 0;
    uint32_t fw_aux = 0;
    std::optional<std::string> fw_name;
    std::optional<std::string> fw_alias;
    std::shared_ptr<Capped_Text> usb_message;
    uint32_t target_sn = 0;
    uint32_t target_pid = 0;
    int32_t target_cat = -1;
    int32_t target_aux = 0;
    // Why the last search could not open a device it wanted; none when it
    // opened every one it tried (or found none to try).
    Open_Error open_error = Open_Error::none;

private:
    // Drops the device (this connection's reference), first bringing its
    // channel back in step when it is out of step and the module is there.
    void let_go();
    // Passes over the device a search has open.
    void reject_candidate();
    // After the candidate's identity read failed: reads it again in step.
    void recover_identity();
    // The record of the first candidate the search could not identify for
    // failed transfers (kept when no device is accepted).
    std::shared_ptr<Failure_Record> failed_candidate;
    // The device this connection opened (none in a copy, which borrows it).
    // A connection assigned over lets the device it opened go.
    struct Owned_Device {
        std::shared_ptr<Shared_Device> device;
        Owned_Device() = default;
        Owned_Device(const Owned_Device&) {}
        Owned_Device& operator=(const Owned_Device& other) {
            if (this != &other && device) {
                device->close();
                device.reset();
            }
            return *this;
        }
        ~Owned_Device() = default;
    } owned_;
    // A fresh search: no device, empty message, a fresh failure record.
    void start_search(uint32_t pid, std::size_t capacity);
    // Holds the device the list has open, with a failure record of its own.
    void take_candidate();
    // Logs that device `index` of the walk could not be opened, and why.
    void cannot_open(uint32_t index, uint16_t vid, uint16_t pid);
    void not_found(const std::string& line);
    void read_firmware_info();
    bool control_refused(uint32_t n);
    Transfer_Result control(uint8_t type, uint8_t request, uint32_t value, uint8_t* data, uint32_t n,
                            unsigned timeout_ms);
};

}  // namespace USB
