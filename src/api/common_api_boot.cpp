// The two-stage boot of a module that starts on its boot firmware.
#include <cstdio>
#include <fstream>
#include <sstream>

#include <kavex/common_api.h>
#include "device/doz_common_parser.h"
#include "families/kit/search_outcome.h"
#include <kavex/console.h>
#include "firmware/firmware_files.h"
#include "firmware/fw_installer.h"
#include "firmware/intel_hex.h"
#include "support/fatal.h"
#include "support/format.h"
#include <kavex/time_source.h>

namespace DOZ {

namespace {

constexpr const char* DOWNLOADER = "downloader.hex";
constexpr int STAGE1_ATTEMPTS = 15;
constexpr int STAGE2_ATTEMPTS = 20;
constexpr uint32_t ATTEMPT_WAIT_MS = 1000;
constexpr const char* STAGE1_LOST = "\n\nBuffer Downloader NOT exist!!\n\n";
constexpr const char* STAGE2_LOST = "\n\nDevice (HEX/RAM) NOT exist!!\n\n";

// The firmware identity a search read.
struct Firmware_Identity {
    std::string name;
    uint32_t version = 0, subversion = 0, cat = 0, aux = 0;
    bool operator==(const Firmware_Identity&) const = default;
};

Firmware_Identity identity_of(const USB::USB_IDC& c) {
    return {c.fw_name.value_or(std::string()), c.fw_version, c.fw_subversion, c.fw_cat, c.fw_aux};
}

// Why the boot ends: its outcome and the line for people.
struct Boot_End {
    Outcome_Code code;
    std::string line;
};

// The image found and checked for `loader`, or why the boot ends: a missing
// file gives the reader's line and the places searched; a refused one the
// reader's reason after `lost` (the stage's line), both to the log.
std::optional<std::string> checked_image(MY_LOG& log, const std::string& name, const std::string& folder,
                                         Hex_Loader loader, const char* lost, Boot_End& end) {
    const Firmware_File f = find_firmware_file(name, folder);
    if (!f.path) {
        end = {Outcome_Code::file_error,
               sformat("ERROR in open TP_R mode file: %s \n\n", name.c_str()) + f.not_found_text(name) + "\n"};
        log.report(end.line);
        return std::nullopt;
    }
    std::ifstream in(*f.path, std::ios::binary);
    std::string bytes(HEX_FILE_MAX + 1, '\0');  // one byte more than a HEX file may have
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    Hex_File hex = parse_intel_hex(bytes);
    check_hex_loader(hex, loader);
    if (!hex.ok) {
        end = {Outcome_Code::image_refused, sformat("HEX file %s refused, nothing sent: %s\n",
                                                    f.path->string().c_str(), hex.error.c_str())};
        log.report(lost);
        log.report(end.line);
        return std::nullopt;
    }
    return f.path->string();
}

}  // namespace

void Common_API::load_hex() {
    const Operation scope(*this);
    DOZ_Common_Parser& d = dev();
    if (!fwi || !hex_filename || hex_filename->empty()) return;
    const uint32_t pid = d.pid;
    const uint32_t sn = d.usb.di.sn;
    MY_LOG& log = d.log;
    USB::USB_IDC& trace = fwi->usb;

    // Every end of the boot is noted before fatal() ends it, so a program
    // that catches the error reads the outcome, never a stale ok.
    auto end_boot = [&](const Boot_End& e) {
        note(e.code, e.line.substr(0, e.line.find_last_not_of('\n') + 1));
        fatal(1, e.line);
    };
    // Both images are found and checked before the first byte goes out, so a
    // module is never left on its downloader for want of the second image.
    Boot_End end{Outcome_Code::ok, {}};
    // The downloader goes to the boot firmware, which has only the
    // controller's own loader; the image then goes through the downloader.
    const std::optional<std::string> downloader =
        checked_image(log, DOWNLOADER, firmware_directory_, Hex_Loader::controller, STAGE1_LOST, end);
    if (!downloader) end_boot(end);
    const std::optional<std::string> image =
        checked_image(log, *hex_filename, firmware_directory_, Hex_Loader::downloader, STAGE2_LOST, end);
    if (!image) end_boot(end);

    // The installer's search, after the module connection has handed the
    // device over: one device opens once, as on the real bus.
    auto installer_search = [&] {
        d.usb.kill();
        fwi->ini(pid, sn);
        trace.status_flags |= USB::USBX::PHY_LOG;
    };
    // A load that fails ends the boot: the module cannot come back with it.
    auto load = [&](const std::string& file, Hex_Loader loader, const char* lost) {
        if (fwi->write_fw_ram(file, loader)) return;
        const Outcome& o = fwi->last_outcome();
        const std::string line =
            sformat("firmware image %s was not loaded into module %u: %s\n", file.c_str(), sn, o.message.c_str());
        log.report(lost);
        log.report(line);
        end_boot({o.ok() ? Outcome_Code::transfer_failed : o.code, line});
    };
    // Up to `attempts` searches, 1000 ms after each that does not find the
    // module's next firmware. `left` is the identity it had before.
    auto find_again = [&](int attempts, const std::optional<Firmware_Identity>& left) {
        for (int i = 0; i < attempts; ++i) {
            log.report(i, "Renumberating %d ...\n");
            d.usb.ini_sn(pid, sn);
            if (d.usb.is_device_exist() && d.usb.failures && d.usb.failures->failed > 0) {
                // An identity read that failed tells nothing about the firmware.
                log.report(i, "Attempt %d could not read the firmware identity; waiting\n");
                d.usb.kill();
            } else if (d.usb.is_device_exist()) {
                const bool still_old = left ? identity_of(d.usb) == *left : d.usb.fw_aux == Kit::BOOT_FIRMWARE_AUX;
                if (!still_old) {
                    log.report(static_cast<int32_t>(pid), "Found Buffer Downloader DEVICE PID(%04X)");
                    log.report(static_cast<int32_t>(sn), " SN(%d)\n");
                    return true;
                }
                // It has not left yet: the firmware it runs is the one loaded over.
                log.report(i, "Attempt %d found the firmware it had before; waiting\n");
                d.usb.kill();
            }
            time_source().sleep_ms(ATTEMPT_WAIT_MS);
        }
        return false;
    };

    installer_search();
    trace.print("Start to download buffer downloader...\n");
    log.report("Loading buffer downloader ...\n");
    log.report("Device loading buffer downloader ...\n");
    load(*downloader, Hex_Loader::controller, STAGE1_LOST);
    log.report("In Renumberating ...\n");
    console_write("Loading buffer downloader done!!\n");
    log.report("Loading buffer downloader done!!\n");
    trace.print("Downloading buffer downloader done\n");
    trace.print("In Re-Numeration ...\n");
    d.usb.kill();
    if (!find_again(STAGE1_ATTEMPTS, std::nullopt)) {
        log.report(STAGE1_LOST);
        end_boot({Outcome_Code::module_gone,
                  sformat("module %u did not come back with its buffer downloader after %d attempts\n", sn,
                          STAGE1_ATTEMPTS)});
    }
    const Firmware_Identity downloader_identity = identity_of(d.usb);

    trace.print("First Re-Numeration done\n");
    trace.print("Start to download real hex ...\n");
    log.report(*hex_filename, "Device loading %s FW ...\n");
    installer_search();
    load(*image, Hex_Loader::downloader, STAGE2_LOST);
    log.report("In Renumberating ...\n");
    trace.print("Downloading real hex done\n");
    d.usb.kill();
    if (!find_again(STAGE2_ATTEMPTS, downloader_identity)) {
        log.report(STAGE2_LOST);
        end_boot({Outcome_Code::module_gone, sformat("module %u did not come back with firmware %s after %d attempts\n",
                                                     sn, hex_filename->c_str(), STAGE2_ATTEMPTS)});
    }
    trace.print("Second Re-Numeration done\n");
    log.report("Renumberating done!!\n");
}

}  // namespace DOZ
