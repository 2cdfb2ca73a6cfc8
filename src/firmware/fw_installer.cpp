#include "firmware/fw_installer.h"

#include <kavex/console.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "firmware/intel_hex.h"
#include "support/format.h"
#include "support/paths.h"
#include <kavex/time_source.h>
#include "support/tp.h"

namespace DOZ {

namespace {

constexpr int BUFFER = 16384;

// Every byte of a file through the raw reader (no filtering), at most
// `limit` (a HEX file is refused past HEX_FILE_MAX: one byte more is read).
std::string read_all(TP& r, std::size_t limit = SIZE_MAX) {
    std::string bytes;
    while (!r.eof && bytes.size() < limit) bytes.push_back(r.getcc());
    return bytes;
}

}  // namespace

FW_Installer::FW_Installer() { log.ini("FW_Installer"); }

FW_Installer::~FW_Installer() {
    usb.kill();
    log.close();
}

// The log formats have more than one conversion; they are formatted here.
void FW_Installer::write(const std::string& text) { log.report(text); }

// Writes one byte, 1 to hold or 0 to run, to the CPUCS address. cpu_reset follows the request
// without looking at the transfer; in write_fw_ram a failure shows up through the gate.
void FW_Installer::set_cpu(bool hold) {
    uint8_t b = hold ? 1 : 0;
    usb.write_ram(0xA0, CPUCS, 1, &b);
    console_printf("Reset CPU %s\n", hold ? "true" : "false");
    cpu_reset = hold;
    write(sformat("CPU Rset = %s\n", hold ? "true" : "false"));
}

bool FW_Installer::detect_usb_device() {
    usb.ini_generic();
    if (usb.is_device_exist()) {
        install_flags |= 1;
        return true;
    }
    usb.kill();
    // The bit must be cleared here, or an earlier detection would still make write_fw_rom load RAM
    // first.
    install_flags &= ~1u;
    usb = USB::USB_IDC(0x101);
    return false;
}

// The first problem noted stays: an outcome that is no longer ok is left alone. Counts held by the
// marked record are passed as a baseline, so with 3 failures at the mark and 5 now, the 3 are
// known to be old. A record other than the marked one gets a baseline of 0.
void FW_Installer::fold_failures(const Failure_Mark& mark) {
    if (!usb.failures || !tracker.current().ok()) return;
    const bool same = usb.failures == mark.record;
    tracker.note(USB::failure_outcome(*usb.failures, usb.di.sn, same ? mark.failed : 0, same ? mark.not_open : 0));
}

// The mark shares ownership of the record, so the pointer comparison in fold_failures cannot match
// a new record at a reused address.
FW_Installer::Failure_Mark FW_Installer::mark() const {
    Failure_Mark m{usb.failures, 0, 0};
    if (m.record) {
        m.failed = m.record->failed;
        m.not_open = m.record->not_open;
    }
    return m;
}

bool FW_Installer::write_fw_ram(const char* file, Hex_Loader loader) {
    const Outcome_Scope scope(tracker);
    if (file == nullptr) {
        tracker.note(Outcome_Code::bad_argument, "no HEX file named");
        return false;
    }
    progress = 0;
    TP reader(file, TP::TP_R, 0x8, BUFFER);
    console_printf("Start to download HEX %s\n", file);
    Hex_File hex = parse_intel_hex(read_all(reader, HEX_FILE_MAX + 1));
    reader.kill();
    check_hex_loader(hex, loader);
    if (!hex.ok) {
        std::string line = sformat("HEX file %s refused, nothing sent: %s\n", file, hex.error.c_str());
        write(line);
        usb.report(line.c_str());
        tracker.note(Outcome_Code::image_refused, sformat("HEX file %s refused: %s", file, hex.error.c_str()));
        usb.kill();
        return false;
    }

    const Failure_Mark before = mark();
    // The first failed transfer stops the load: a controller whose RAM is
    // only partly written is not started.
    std::optional<USB::Failure_Gate> gate;
    if (usb.failures) gate.emplace(usb.failures);
    auto tripped = [&] { return gate && gate->tripped(); };
    for (int pass = 1; pass <= 2 && !tripped(); ++pass) {
        const bool external = pass == 1;
        int total = 0;
        for (const auto& rec : hex.records) {
            write(sformat("Line:: %s\n", rec.text.c_str()));
            if (rec.type != 0x00 || rec.data.empty() || (rec.address >= EXTERNAL_RAM) != external) continue;
            std::string line = sformat("Writing %d bytes at %04X -> ", static_cast<int>(rec.data.size()),
                                       static_cast<unsigned>(rec.address));
            for (uint8_t b : rec.data) line += sformat("%02X ", b);
            write(line + "\n");
            if (external && cpu_reset) set_cpu(false);
            if (!external && !cpu_reset) set_cpu(true);
            usb.write_ram(external ? 0xA3 : 0xA0, rec.address, static_cast<uint32_t>(rec.data.size()),
                          rec.data.data());
            if (tripped()) break;
            total += static_cast<int>(rec.data.size());
        }
        if (tripped()) break;
        if (external) write(sformat("\n\n%d (%X) Bytes written. VR(A3) Done\n\n", total, total));
        else {
            console_printf("HEX download done!!\n");
            // The release restarts the controller, which leaves the bus and
            // comes back with the new firmware: from here on a failing
            // transfer is that planned departure, not a failure.
            if (usb.failures) usb.failures->departing = true;
            set_cpu(false);
            std::string line = sformat("Total Bytes: %d ( %X )\n", total, total);
            console_printf("%s", line.c_str());
            write(line);
        }
    }
    const bool failed = tripped();
    if (failed) {
        fold_failures(before);
        write("Transfer failed: the firmware was not started\n");
    }
    gate.reset();
    const std::shared_ptr<USB::Failure_Record> record = usb.failures;
    console_printf("FW_Installer::write_fw_ram => Before usb.kill()\n");
    usb.kill();
    console_printf("FW_Installer::write_fw_ram => After usb.kill()\n");
    // The departure is over: whoever still holds the old device finds it gone.
    if (record) record->departing = false;
    if (!failed) fold_failures(before);
    return !failed && tracker.current().ok();
}

// Waits before each search, the first included, so the defaults give up after 20 waits of 1000 ms,
// about 20 seconds plus the searches themselves.
bool FW_Installer::find_generic_controller() {
    for (int i = 0; i < generic_attempts; ++i) {
        time_source().sleep_ms(generic_wait_ms);
        usb.ini(generic_pid, -1, 0);
        if (usb.is_device_exist()) {
            write(sformat("Controller found again as PID%04X after %d wait(s)\n", generic_pid, i + 1));
            return true;
        }
    }
    return false;
}

void FW_Installer::write_fw_rom(const char* file) {
    const Outcome_Scope scope(tracker);
    if (file == nullptr) {
        write("No such file: fname\n");
        tracker.note(Outcome_Code::bad_argument, "no EEPROM image named");
        return;
    }
    if (install_flags & 1) {
        write("Generic Installation\n");
        // The controller has no firmware yet: only its own loader answers.
        if (!write_fw_ram(generic_hex, Hex_Loader::controller)) {
            write("The controller did not come back with its firmware: nothing written to the EEPROM\n");
            progress = 100;
            return;
        }
        if (!find_generic_controller()) {
            write("The controller did not come back with its firmware: nothing written to the EEPROM\n");
            tracker.note(Outcome_Code::module_gone, sformat("the controller did not come back as PID%04X after its "
                                                            "firmware load: nothing written to the EEPROM",
                                                            generic_pid));
            progress = 100;
            return;
        }
    } else {
        write("Non-Generic Installation\n");
    }
    write("\n\nEEPROM Log data\n");
    write(sformat("file_name: %s\n", file));
    if (!is_readable_file(file)) {
        write("No firmware exists!!\n\n");
        tracker.note(Outcome_Code::file_error, sformat("cannot read the EEPROM image %s", file));
        progress = 100;
        usb.kill();
        return;
    }
    TP reader(file, TP::TP_R, 0x8, BUFFER);
    progress = 0;
    std::string image = read_all(reader);
    const auto total = static_cast<uint32_t>(image.size());
    write(sformat("Total Bytes: %d\n", static_cast<int>(total)));
    if (total > ROM_MAX) {
        // The EEPROM address is 16 bits: more would wrap over the start.
        write(sformat("EEPROM image of %u bytes refused (at most %u): nothing written\n", total, ROM_MAX));
        tracker.note(Outcome_Code::image_refused,
                     sformat("EEPROM image of %u bytes refused (at most %u): nothing written", total, ROM_MAX));
        progress = 100;
        return;
    }
    const Failure_Mark before = mark();
    std::optional<USB::Failure_Gate> gate;
    if (usb.failures) gate.emplace(usb.failures);
    uint32_t written = 0;
    for (uint32_t address = 0; address < total;) {
        const uint32_t n = std::min(ROM_CHUNK, total - address);
        const auto* bytes = reinterpret_cast<const uint8_t*>(image.data()) + address;
        std::string dump;
        for (uint32_t i = 0; i < n; ++i) dump += sformat("%04X %02x\n", address + i, bytes[i]);
        write(dump);
        usb.write_rom(address, n, bytes);
        if (gate && gate->tripped()) break;  // the rest would not reach the EEPROM either
        address += n;
        written = address;
        progress = static_cast<int32_t>(address * 100.0 / total);
        write(sformat("Progress: %d\n", progress));
    }
    fold_failures(before);
    if (!tracker.current().ok() && written < total) {
        write(sformat("EEPROM write stopped after %u of %u bytes\n", written, total));
        Outcome o = tracker.current();
        o.message += sformat("; the EEPROM holds %u of %u bytes of the image", written, total);
        tracker.set(o);
    }
    // An empty image is done as well; 100 also ends a failed write.
    progress = 100;
}

}  // namespace DOZ
