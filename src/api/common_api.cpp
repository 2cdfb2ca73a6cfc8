#include <kavex/common_api.h>

#include <stdexcept>

#include "device/doz_common_parser.h"
#include "device/module_operation.h"
#include "device/signature_manager.h"
#include "firmware/fw_info.h"
#include "firmware/fw_installer.h"
#include "support/format.h"
#include "support/para_setup.h"
#include "wavefiles/wf_manager.h"

namespace DOZ {

// Cuts text to what a buffer of `size` characters holds beside its terminator: with size 4, "abcd"
// becomes "abc". Size 0 is handled first because size - 1 would wrap round.
std::string api_text(const std::string& text, std::size_t size) {
    if (size == 0) return std::string();
    return text.size() < size ? text : text.substr(0, size - 1);
}

Common_API::Common_API()
    : sgn_manager(std::make_unique<SIGNATURE_MANAGER>()),
      fwinfo(std::make_unique<FW_Info>()),
      fwi(std::make_unique<FW_Installer>()) {
    // The folder in force at construction is remembered here, so that each later Operation can
    // enter it again.
    if (const std::filesystem::path* scoped = Output_Dir_Scope::current()) output_folder_ = *scoped;
    API_DESCRIPTION = std::string("Kavex API\n") + "June 18, 2009\n" +
                      "Host library for the USB signal-generation modules";
    hex_filename = std::string();
}

Common_API::~Common_API() {
    if (!disposed_) {
        disposed_ = true;
        release_common();
    }
}

void Common_API::Dispose() {
    if (disposed_) return;
    disposed_ = true;
    Dispose(true);
}

void Common_API::Dispose(bool) { release_common(); }

// After this the pointers are null and the optional strings empty, so get_api_description()
// returns an empty string.
void Common_API::release_common() {
    sgn_manager.reset();
    fwi.reset();
    fwinfo.reset();
    API_DESCRIPTION.reset();
    hex_filename.reset();
}

std::string Common_API::get_api_description() const { return API_DESCRIPTION.value_or(std::string()); }

DOZ_Common_Parser& Common_API::dev() const {
    if (device == nullptr) throw std::logic_error("Common_API: no module object behind this API object");
    return *device;
}

// A missing module is allowed here: the scope then covers the API's own outcome only, and dev()
// throws later if the call needs the module.
Common_API::Operation::Operation(Common_API& api) : api_(api), scope_(api.api_outcome_) {
    if (api_.output_folder_) dir_.emplace(*api_.output_folder_);
    if (api_.device) op_ = std::make_unique<Module_Operation>(*api_.device);
}

Common_API::Operation::~Operation() {
    if (!op_) return;
    // The module's own outcome is final once its outermost scope ends.
    const bool outermost = api_.device->outcome.depth() == 1;
    // The depth has to be read before this reset, which ends the module's scope. A nested call
    // leaves the copy to the outermost one.
    op_.reset();
    if (outermost) api_.api_outcome_.set(api_.device->outcome.current());
}

const Outcome& Common_API::get_outcome() const { return api_outcome_.current(); }
bool Common_API::command_taken() const { return device != nullptr && device->line_taken; }

// With a module attached the note must go to the module: one written straight to api_outcome_
// would be overwritten when the outermost Operation ends.
void Common_API::note(Outcome_Code code, const std::string& message) {
    if (device) device->outcome.note(code, message);
    else api_outcome_.note(code, message);
}

void Common_API::note(const Outcome& o) {
    if (device) device->outcome.note(o);
    else api_outcome_.note(o);
}

void Common_API::fpga_only(const char* what) {
    const DOZ_Common_Parser& d = dev();
    if (!d.fpga.fpga_exist)
        note(Outcome_Code::no_fpga, sformat("module %u has no FPGA: %s sent nothing", d.usb.di.sn, what));
}

void Common_API::command(const char* text) {
    const Operation scope(*this);
    DOZ_Common_Parser& d = dev();
    d.line_taken = d.parser(text) != 0;
}

void Common_API::ini() {
    const Operation scope(*this);
    DOZ_Common_Parser& d = dev();
    d.common.version_app = 0.0;
    op = 0;
    current_n = 0;
    set_progress(0);
    set_memory_dump(false);
    d.common.clock_hz = d.wave.clock;
}

void Common_API::module_ini() {
    const Operation scope(*this);
    DOZ_Common_Parser& d = dev();
    if (d.common.eprom_does_exist()) d.common.eprom_id_get();
    if (!get_is_fpga_exist()) return;
    if (d.common.module_id == 0x4000) {
        d.log.report("Module/FPGA WM455 ini done!!\n");
        return;
    }
    set_burst_mode(true);
    d.log.report("Module/FPGA ini done!!\n");
}

void Common_API::Ini() {
    const Operation scope(*this);
    DOZ_Common_Parser& d = dev();
    PARA_SETUP reader(ini_file_name.value_or(std::string()));
    // An absent key leaves its directory alone; its report line then shows an
    // empty value.
    std::string value;
    if (reader.get("File_Directory", value)) {
        value = api_text(value, SETUP_VALUE_BUFFER);
        // The directory is applied only when bit 0 of op is set and a manager exists. ini() clears
        // op, so straight after it this key is merely reported.
        if ((op & 1u) != 0 && manager != nullptr) manager->set_file_directory(value);
    }
    d.log.report(value, "INI-->> File_Directory: %s\n");
    // Without this an absent Dump_Directory would be reported with the File_Directory value.
    value.clear();
    if (reader.get("Dump_Directory", value)) {
        value = api_text(value, SETUP_VALUE_BUFFER);
        d.common.set_dump_directory(value);
    }
    d.log.report(value, "INI-->> Dump_Directory: %s\n");
    reader.kill();
}

void Common_API::My_Intepreter(const char* text) {
    const Operation scope(*this);
    if (text != nullptr) command(text);
}

// Unlike the pointer overload, this one cuts the text to INTERPRETER_BUFFER - 1 characters before
// it is run.
void Common_API::My_Intepreter(const std::string& text) {
    const Operation scope(*this);
    command(api_text(text, INTERPRETER_BUFFER).c_str());
}

void Common_API::update() {
    const Operation scope(*this);
    DOZ_Common_Parser& d = dev();
    d.update_usb_message();
    Talk = d.messages.Message_function_get();
    Talk2 = d.messages.Message_usb_get();
}

void Common_API::flush_messages() {
    DOZ_Common_Parser& d = dev();
    d.messages.Message_flush();
    d.usb.cleanup();
}

USB::Open_Error Common_API::get_open_error() const { return dev().usb.open_error; }

}  // namespace DOZ
