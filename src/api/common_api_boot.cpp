// The two-stage boot of a module that starts on its boot firmware.
#include <cstdio>
#include <fstream>
#include <sstream>

#include <kavex/common_api.h>
#include "device/doz_common_parser.h"
#include "families/kit/search_outcome.h"
#include <kavex/console.h>
#include "firmware/downloader_memo.h"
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
    // that catches the error reads the outcome, never a stale ok. Both
    // connections let the module go first: another object may open it.
    auto end_boot = [&](const Boot_End& e) {
        note(e.code, e.line.substr(0, e.line.find_last_not_of('\n') + 1));
        d.usb.kill();
        trace.kill();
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
    // A module found on the downloader an earlier boot of this process
    // loaded (a boot that failed after its first stage) takes the second
    // stage only.
    const bool on_downloader = runs_known_downloader(d.usb, pid);

    // The installer's search, after the module connection has handed the
    // device over: one device opens once, as on the real bus.
    auto installer_search = [&] {
        d.usb.kill();
        fwi->ini(pid, sn);
        trace.status_flags |= USB::USBX::PHY_LOG;
    };
    // A load that fails gives why (the module cannot come back with it).
    auto load = [&](const std::string& file, Hex_Loader loader) -> std::optional<Boot_End> {
        if (fwi->write_fw_ram(file, loader)) return std::nullopt;
        const Outcome& o = fwi->last_outcome();
        const std::string line =
            sformat("firmware image %s was not loaded into module %u: %s\n", file.c_str(), sn, o.message.c_str());
        log.report(line);
        return Boot_End{o.ok() ? Outcome_Code::transfer_failed : o.code, line};
    };
    // Up to `attempts` searches, 1000 ms after each that does not find the
    // module's next firmware. `left` is the identity it had before. Says
    // whether the last search that found the module found it still on `left`.
    enum class Found { next, still_old, nothing };
    auto find_again = [&](int attempts, const std::optional<Firmware_Reply>& left) {
        Found last = Found::nothing;
        for (int i = 0; i < attempts; ++i) {
            log.report(i, "Renumberating %d ...\n");
            d.usb.ini_sn(pid, sn);
            if (d.usb.is_device_exist() && d.usb.failures && d.usb.failures->failed > 0) {
                // An identity read that failed tells nothing about the firmware.
                log.report(i, "Attempt %d could not read the firmware identity; waiting\n");
                d.usb.kill();
            } else if (d.usb.is_device_exist()) {
                const bool still_old =
                    left ? firmware_reply_of(d.usb) == *left : d.usb.fw_aux == Kit::BOOT_FIRMWARE_AUX;
                if (!still_old) {
                    log.report(static_cast<int32_t>(pid), "Found Buffer Downloader DEVICE PID(%04X)");
                    log.report(static_cast<int32_t>(sn), " SN(%d)\n");
                    return Found::next;
                }
                // It has not left yet: the firmware it runs is the one loaded over.
                log.report(i, "Attempt %d found the firmware it had before; waiting\n");
                last = Found::still_old;
                d.usb.kill();
            }
            time_source().sleep_ms(ATTEMPT_WAIT_MS);
        }
        return last;
    };

    Firmware_Reply downloader_identity;
    if (on_downloader) {
        downloader_identity = firmware_reply_of(d.usb);
        log.report(static_cast<int32_t>(sn), "Module %d runs the buffer downloader: loading its firmware through it\n");
    } else {
        installer_search();
        trace.print("Start to download buffer downloader...\n");
        log.report("Loading buffer downloader ...\n");
        log.report("Device loading buffer downloader ...\n");
        if (const std::optional<Boot_End> failed = load(*downloader, Hex_Loader::controller)) {
            log.report(STAGE1_LOST);
            end_boot(*failed);
        }
        log.report("In Renumberating ...\n");
        console_write("Loading buffer downloader done!!\n");
        log.report("Loading buffer downloader done!!\n");
        trace.print("Downloading buffer downloader done\n");
        trace.print("In Re-Numeration ...\n");
        d.usb.kill();
        if (find_again(STAGE1_ATTEMPTS, std::nullopt) != Found::next) {
            log.report(STAGE1_LOST);
            end_boot({Outcome_Code::module_gone,
                      sformat("module %u did not come back with its buffer downloader after %d attempts\n", sn,
                              STAGE1_ATTEMPTS)});
        }
        downloader_identity = firmware_reply_of(d.usb);
        remember_downloader(pid, sn, downloader_identity);
    }

    trace.print("First Re-Numeration done\n");
    trace.print("Start to download real hex ...\n");
    log.report(*hex_filename, "Device loading %s FW ...\n");
    // The image goes once more through the downloader when the first load
    // fails or the module comes back on the downloader; one re-load, no more.
    int attempt = 0;
    for (;; ++attempt) {
        installer_search();
        std::optional<Boot_End> failed = load(*image, Hex_Loader::downloader);
        if (!failed) {
            log.report("In Renumberating ...\n");
            trace.print("Downloading real hex done\n");
            d.usb.kill();
            const Found found = find_again(STAGE2_ATTEMPTS, downloader_identity);
            if (found == Found::next) break;
            failed = Boot_End{Outcome_Code::module_gone,
                              found == Found::still_old
                                  ? sformat("module %u still runs its buffer downloader after %d attempts: firmware %s "
                                            "did not start\n",
                                            sn, STAGE2_ATTEMPTS, hex_filename->c_str())
                                  : sformat("module %u did not come back with firmware %s after %d attempts\n", sn,
                                            hex_filename->c_str(), STAGE2_ATTEMPTS)};
            if (found == Found::nothing) attempt = 1;  // gone: nothing to load through
        }
        if (attempt == 0) {
            // Search once: only a module that answers as the downloader takes the image again.
            d.usb.kill();
            d.usb.ini_sn(pid, sn);
            if (d.usb.is_device_exist() && firmware_reply_of(d.usb) == downloader_identity) {
                const std::string again = sformat("Module %u still runs the buffer downloader: loading %s once more\n",
                                                  sn, hex_filename->c_str());
                log.report(again);
                trace.print(again.c_str());
                continue;
            }
        }
        log.report(STAGE2_LOST);
        end_boot(*failed);
    }
    forget_downloader(pid, sn);
    trace.print("Second Re-Numeration done\n");
    log.report("Renumberating done!!\n");
    if (attempt > 0) {
        const std::string line = sformat("Module %u runs firmware %s: it started on its second load\n", sn,
                                         hex_filename->c_str());
        log.report(line);
        console_write(line.c_str());
        d.messages.Message_function_send(line.c_str());
    }
}

}  // namespace DOZ
