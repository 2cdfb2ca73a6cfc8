#include <kavex/outcome.h>

namespace DOZ {

const char* outcome_name(Outcome_Code code) {
    switch (code) {
        case Outcome_Code::ok: return "ok";
        case Outcome_Code::not_open: return "not_open";
        case Outcome_Code::not_found: return "not_found";
        case Outcome_Code::out_of_pages: return "out_of_pages";
        case Outcome_Code::ram_not_written: return "ram_not_written";
        case Outcome_Code::transfer_failed: return "transfer_failed";
        case Outcome_Code::module_gone: return "module_gone";
        case Outcome_Code::image_refused: return "image_refused";
        case Outcome_Code::no_fpga: return "no_fpga";
        case Outcome_Code::not_supported: return "not_supported";
        case Outcome_Code::boot_firmware_running: return "boot_firmware_running";
        case Outcome_Code::file_error: return "file_error";
        case Outcome_Code::bad_argument: return "bad_argument";
        case Outcome_Code::busy: return "busy";
    }
    return "unknown";
}

}  // namespace DOZ
