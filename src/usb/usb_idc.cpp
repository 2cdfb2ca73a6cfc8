#include "usb/usb_idc.h"

#include <kavex/console.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "support/format.h"

namespace USB {

using DOZ::console_flush;
using DOZ::console_printf;
using DOZ::console_write;

using DOZ::sformat;

namespace {
const char* const NO_FIRMWARE = "No Kavex Firmware";
const char* const RULE = "\n//=================================================================\n\n";
const char* const BANNER1 = "Kavex USB Module Firmware\n";
const char* const BANNER2 = "(c) Kavex\n";

bool module_vendor(uint16_t vid) {
    return vid == VID_KAVEX || vid == VID_KAVEX_OLD;
}
}  // namespace

USB_IDC::USB_IDC() {
    phy_log = open_log_file("usb_phy.log");
}

// Delegating opens phy_log before the first print(). The category -1 accepts any firmware, and aux
// is then not looked at.
USB_IDC::USB_IDC(uint32_t pid) : USB_IDC() {
    print(sformat("Finding USB device %d\n", pid).c_str());
    ini(pid, -1, 0);
}

USB_IDC::USB_IDC(uint32_t pid, int32_t cat, int32_t aux) : USB_IDC() {
    ini(pid, cat, aux);
}

// Without a message, as after kill(), the text is dropped.
void USB_IDC::report(const char* text) {
    if (usb_message && text) usb_message->append(text);
}

void USB_IDC::print(const char* text) {
    phy_print(text ? text : "");
}

void USB_IDC::assign_log_file(const std::string& name) {
    phy_log.reset();
    phy_log = open_log_file(name);
}

void USB_IDC::start_search(uint32_t pid, std::size_t capacity) {
    target_pid = pid;
    status_flags = 0;
    fw_name.reset();
    fw_alias.reset();
    usb_message = std::make_shared<Capped_Text>(capacity);
    let_go();
    failures = std::make_shared<Failure_Record>();
    open_error = Open_Error::none;
    failed_candidate.reset();
    identity_trusted = false;
    identity_read = false;
    expected_sn.reset();
}

void USB_IDC::take_candidate() {
    // Each candidate gets a record of its own: what failed on a device the
    // search passed over is not the chosen device's.
    failures = std::make_shared<Failure_Record>();
    owned_.device = cy_device->device_handle();
    handle = owned_.device;
    identity_trusted = false;
    identity_read = false;
}

void USB_IDC::let_go() {
    // A device is handed back in step with its answers, so that whoever
    // opens it next reads its own.
    // (One that failed to come back in step just now is not tried again.)
    if (handle && failures && failures->step.out_of_step() && !failures->step.lost && !failures->gone &&
        !failures->departing && !failures->step.in_record)
        resync();
    handle.reset();
    // The owner closes the device for its copies too.
    if (owned_.device) owned_.device->close();
    owned_.device.reset();
}

void USB_IDC::reject_candidate() {
    status_flags &= ~DEVICE_OPEN;
    status_flags |= REJECTED | SEARCHED;
    if (failures && failures->failed > 0 && !failed_candidate) failed_candidate = failures;
    let_go();
}

void USB_IDC::recover_identity() {
    if (!handle || identity_read) return;
    Resync_Answers a;
    if (!resync(&a)) return;
    take_device_info(a.identity);
    identity_read = true;
}

void USB_IDC::cannot_open(uint32_t index, uint16_t vid, uint16_t pid) {
    open_error = cy_device->last_open_error();
    print(sformat("Cannot open device %d (VID:%04X PID:%04X): %s\n", index, vid, pid, open_error_name(open_error))
              .c_str());
}

void USB_IDC::not_found(const std::string& line) {
    // What failed on a device that could have been the one stays on record.
    if (failed_candidate) failures = failed_candidate;
    failed_candidate.reset();
    status_flags |= SEARCHED;
    fw_name = NO_FIRMWARE;
    fw_alias = NO_FIRMWARE;
    fw_version = fw_subversion = fw_cat = fw_aux = 0;
    report(line.c_str());
    handle.reset();
    cy_device.reset();
    if (phy_log) std::fflush(phy_log.get());
}

// Sends 0xFF and stores the firmware identity with its report lines.
void USB_IDC::read_firmware_info() {
    const uint32_t failed_before = failures ? failures->failed : 0;
    write(0xFF, idc);
    uint32_t st = 0;
    read(st, idc);
    uint8_t resp[64] = {};
    for (int k = 0; k < 63; ++k) resp[k + 1] = static_cast<uint8_t>(idc[k]);
    if (failures && failures->failed != failed_before) {
        // The search's resync reads the firmware identity as its pair's second answer.
        Resync_Answers a;
        if (resync(&a)) std::memcpy(resp, a.second, 64);
    }
    fw_version = resp[1];
    fw_subversion = resp[2];
    fw_cat = resp[3];
    fw_aux = resp[4];
    std::string name, alias;
    split_texts(resp, 5, name, &alias);
    fw_name = name;
    report("\n\n---- Firmware Info ----\n\n");
    report(BANNER1);
    report(BANNER2);
    report("\n");
    fw_alias = alias;
    report(sformat("Firmware Name    : %s\n", name.c_str()).c_str());
    report(sformat("Firmware Version : V%d.%d\n", fw_version, fw_subversion).c_str());
    report(sformat("Firmware Alias   : %s\n", alias.c_str()).c_str());
    report(sformat("Firmware AUX code: %d\n", fw_aux).c_str());
}

void USB_IDC::ini(uint32_t pid, int32_t cat, int32_t aux) {
    target_cat = cat;
    target_aux = aux;
    start_search(pid, MESSAGE_CAPACITY);
    cy_device = std::make_shared<Usb_Device_List>(Device_Class::module);

    const uint32_t n = cy_device->device_count();
    const std::string total = sformat("Totally %d Devices\n", n);
    print(total.c_str());
    report(total.c_str());

    bool accepted = false;
    for (uint32_t i = 0; i < n && !accepted; ++i) {
        // The ids come from the listing: only a module of the product id is opened.
        const uint16_t vid = cy_device->vendor_id(i);
        const uint16_t dev_pid = cy_device->product_id(i);
        report(sformat("Walk %d device, VID:%04X PID:%04X\n", i, vid, dev_pid).c_str());
        if (dev_pid != pid || !module_vendor(vid)) continue;
        if (!cy_device->open(i)) {
            // A device we may not open (gone, busy, no permission) is not a match.
            cannot_open(i, vid, dev_pid);
            continue;
        }
        status_flags |= DEVICE_OPEN;
        take_candidate();
        const uint32_t failed_before = failures->failed;
        write(0xFF, idc);
        uint32_t st = 0;
        read(st, idc);
        uint8_t fw[64] = {};
        for (int k = 0; k < 63; ++k) fw[k + 1] = static_cast<uint8_t>(idc[k]);
        if (failures->failed != failed_before) {
            Resync_Answers a;
            if (resync(&a)) std::memcpy(fw, a.second, 64);
        }
        if (failures->failed == failed_before || !out_of_step()) {
            if (cat < 0 || (fw[3] == static_cast<uint32_t>(cat) && fw[4] == static_cast<uint32_t>(aux))) accepted = true;
        }
        if (!accepted) reject_candidate();
    }

    if (!accepted) {
        not_found(sformat("Device PID%04X not found!!\n", pid));
        return;
    }
    status_flags |= DEVICE_OPEN | SEARCHED;
    report(sformat("Found Device_VID%04X_PID%04X\n", VID_KAVEX, pid).c_str());
    read_firmware_info();
    device_info();
    recover_identity();
    identity_trusted = identity_read;
}

void USB_IDC::ini_sn(uint32_t pid, uint32_t sn) {
    start_search(pid, MESSAGE_CAPACITY);
    cy_device = std::make_shared<Usb_Device_List>(Device_Class::module);
    print(RULE);
    report(sformat("ini_sn( %04X, %d )\n", pid, sn).c_str());

    const uint32_t n = cy_device->device_count();
    const std::string total = sformat("Totally %d Devices\n", n);
    console_write(total.c_str());
    report(total.c_str());

    bool accepted = false;
    for (uint32_t i = 0; i < n && !accepted; ++i) {
        console_printf("Before Open USB device #%d\n", i);
        const uint16_t vid = cy_device->vendor_id(i);
        const uint16_t dev_pid = cy_device->product_id(i);
        const std::string walk = sformat("Walk %d device, VID:%04X PID:%04X\n", i, vid, dev_pid);
        console_write(walk.c_str());
        report(walk.c_str());
        if (dev_pid != pid || !module_vendor(vid)) continue;
        if (!cy_device->open(i)) {
            cannot_open(i, vid, dev_pid);
            continue;
        }
        status_flags |= DEVICE_OPEN;
        take_candidate();
        expected_sn = sn;
        device_info();
        // An identity that could not be read is read again, in step.
        recover_identity();
        report(sformat("SN: %d\n", di.sn).c_str());
        if (identity_read && di.sn == sn) {
            accepted = true;
        } else {
            reject_candidate();
        }
    }
    console_flush();

    if (!accepted) {
        not_found(sformat("Device PID%04X SN:%d not found!!\n", pid, sn));
        print("No active USB devie found\n");
        print(message().c_str());
        return;
    }
    status_flags |= DEVICE_OPEN | BY_SN | SEARCHED;
    target_sn = sn;
    report(sformat("Found Device_VID%04X_PID%04X\n", VID_KAVEX, pid).c_str());
    read_firmware_info();
    identity_trusted = !out_of_step();
    print(message().c_str());
    print(RULE);
}

// Looks for the unprogrammed controller instead of a module. It drops the present connection first
// and sends no firmware request, so fw_name and fw_alias stay unset.
void USB_IDC::ini_generic() {
    kill();
    target_pid = static_cast<uint32_t>(-1);
    target_cat = -1;
    target_aux = -1;
    start_search(target_pid, GENERIC_MESSAGE_CAPACITY);
    cy_device = std::make_shared<Usb_Device_List>(Device_Class::generic);
    // An empty generic listing falls back to the module class; the id test in the loop still
    // decides what is opened, and the other ids are only reported.
    if (cy_device->device_count() == 0) cy_device = std::make_shared<Usb_Device_List>(Device_Class::module);
    const uint32_t n = cy_device->device_count();
    report(sformat("Walk %d devices\n", n).c_str());
    bool found = false;
    for (uint32_t i = 0; i < n; ++i) {
        const uint16_t vid = cy_device->vendor_id(i);
        const uint16_t dev_pid = cy_device->product_id(i);
        // Only the unprogrammed controller is opened.
        if (dev_pid == PID_FX2_UNPROGRAMMED && vid == VID_CYPRESS) {
            if (cy_device->open(i)) {
                found = true;
                break;
            }
            open_error = cy_device->last_open_error();
        }
        report(sformat("Walk device %04X %04X\n", vid, dev_pid).c_str());
    }
    if (!found) {
        status_flags |= SEARCHED;
        report("Cypress Device Not Found!!\n");
        return;
    }
    status_flags |= DEVICE_OPEN | SEARCHED;
    report("Found Cypress Device 8613_04B4\n");
    take_candidate();
}

// The target fields outlive kill(), and the search lists the devices anew, so a module that has
// moved to another index is still found.
void USB_IDC::reconnect() {
    const bool by_sn = (status_flags & BY_SN) != 0;
    kill();
    if (by_sn)
        ini_sn(target_pid, target_sn);
    else
        ini(target_pid, target_cat, target_aux);
}

void USB_IDC::kill() {
    const bool trace = (status_flags & PHY_LOG) != 0;
    if (status_flags & DEVICE_OPEN) {
        if (trace) print("USB_IDC::kill() => device exist\n");
        // Drops this connection's references only: a copy's kill leaves the
        // owner's device open.
        let_go();
        if (trace) print("USB_IDC::kill() => device close\n");
        cy_device.reset();
        status_flags &= ~DEVICE_OPEN;
        di.kill();
        di1.kill();
        if (trace) print("USB_IDC::kill() => di, di1 killed\n");
    }
    print(sformat("in USB_IDC kill, usb_message: %X\n",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(usb_message.get())))
              .c_str());
    usb_message.reset();
    fw_name.reset();
    fw_alias.reset();
}

void USB_IDC::cleanup() {
    // Clears the four highest status bits; the message is emptied in place, so others that share
    // it see it empty too.
    status_flags &= 0x0FFFFFFFu;
    if (usb_message) usb_message->clear();
}

// Common check ahead of the control transfers: true means nothing may be sent. A missing device is
// also counted in failures, an excessive length is only reported.
bool USB_IDC::control_refused(uint32_t n) {
    if (!(status_flags & DEVICE_OPEN)) {
        status_flags |= SEARCHED;
        report("Device NOT exists!!\n");
        if (failures) ++failures->not_open;
        return true;
    }
    // A control request carries its length in 16 bits; 65536 would wrap to 0.
    if (n > 0xFFFF) {
        report(sformat("Control transfer of %u bytes refused (65535 at most)\n", n).c_str());
        return true;
    }
    return false;
}

// Sends one control transfer and passes its result to the log and the record. The value is cut to
// 16 bits, so address 0x12345 goes out as 0x2345.
Transfer_Result USB_IDC::control(uint8_t type, uint8_t request, uint32_t value, uint8_t* data, uint32_t n,
                                 unsigned timeout_ms) {
    if (!handle) {
        if (failures) ++failures->not_open;
        return {Transfer_Status::no_device, 0};
    }
    barrier();
    if (gate_stops()) return {Transfer_Status::no_device, 0};
    Control_Setup setup{type, request, static_cast<uint16_t>(value), 0};
    const Transfer_Result r = handle->control_transfer(setup, std::span<uint8_t>(data, n), timeout_ms);
    log_failure("Control", r);
    // Bit 7 of the request type gives the direction: 0xC0 reads from the device, 0x40 writes to
    // it.
    record(r, 0, (type & 0x80) != 0, request, n);
    return r;
}

bool USB_IDC::write_ram(uint32_t request, uint32_t address, uint32_t n, const uint8_t* bytes) {
    if (control_refused(n)) return false;
    std::vector<uint8_t> data(bytes, bytes + n);
    return control(0x40, static_cast<uint8_t>(request), address, data.data(), n, timeouts.write_ram_ms).ok();
}

void USB_IDC::write_ram(uint32_t request, uint32_t address, uint32_t n, const uint32_t* words) {
    if (control_refused(n)) return;
    std::vector<uint8_t> data(n);
    // One word per byte: n counts both, and only the low 8 bits go out, 0x1FF as 0xFF.
    for (uint32_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(words[i]);
    control(0x40, static_cast<uint8_t>(request), address, data.data(), n, timeouts.write_ram_ms);
}

void USB_IDC::write_rom(uint32_t address, uint32_t n, const uint8_t* bytes) {
    if (control_refused(n)) return;
    std::vector<uint8_t> data(bytes, bytes + n);
    // The request is fixed at 0xA9 here; read_fw() uses the same one with the direction bit set in
    // the type.
    control(0x40, 0xA9, address, data.data(), n, timeouts.rom_ms);
    report(sformat("Write %d bytes @%04X\n", n, address).c_str());
}

void USB_IDC::write_rom(uint32_t address, uint32_t n, const uint32_t* words) {
    if (control_refused(n)) return;
    std::vector<uint8_t> data(n);
    for (uint32_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(words[i]);
    control(0x40, 0xA9, address, data.data(), n, timeouts.rom_ms);
    report(sformat("Write %d bytes @%04X\n", n, address).c_str());
}

void USB_IDC::read_fw(uint32_t address, uint32_t n, uint8_t* bytes) {
    if (control_refused(n)) return;
    std::vector<uint8_t> data(n, 0);
    const Transfer_Result r = control(0xC0, 0xA9, address, data.data(), n, timeouts.rom_ms);
    // After a failure the caller gets n zeros rather than a partly filled buffer; after a refusal
    // above, its buffer is untouched.
    if (!r.ok()) std::fill(data.begin(), data.end(), 0);
    // With n = 0 either pointer may be null, which memcpy does not allow.
    if (n) std::memcpy(bytes, data.data(), n);
    report(sformat("Read %d bytes @%04X\n", n, address).c_str());
}

void USB_IDC::read_fw(uint32_t address, uint32_t n, uint32_t* words) {
    if (control_refused(n)) return;
    std::vector<uint8_t> data(n, 0);
    const Transfer_Result r = control(0xC0, 0xA9, address, data.data(), n, timeouts.rom_ms);
    if (!r.ok()) std::fill(data.begin(), data.end(), 0);
    // Each byte is widened to a word of its own, so words needs room for n entries, not n / 4.
    for (uint32_t i = 0; i < n; ++i) words[i] = data[i];
    report(sformat("Read %d bytes @%04X\n", n, address).c_str());
}

void USB_IDC::setup_packet(uint32_t request_type, uint32_t request, uint32_t value) {
    // Length 0 passes the size check, so only a closed device refuses.
    if (control_refused(0)) return;
    control(static_cast<uint8_t>(request_type), static_cast<uint8_t>(request), value, nullptr, 0,
            timeouts.setup_ms);
    report(sformat("Setup Packet: %02X %02X %02X\n", request_type, request, value).c_str());
}

}  // namespace USB
