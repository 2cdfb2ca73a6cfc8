// Common_API members that reach the module connection and the installer.
#include <kavex/common_api.h>
#include "device/doz_common_parser.h"
#include "firmware/fw_info.h"
#include "firmware/fw_installer.h"
#include "support/format.h"
#include "support/paths.h"

namespace DOZ {

// Connects callers to the USB module and to the firmware installer. A reconnect is judged by
// asking is_device_exist() afterwards; a silent module is noted as not_found, and Talk2 takes the
// connection's message in either case. Firmware installation gathers the image's data and the
// module's identity in fwinfo, saves them to a temporary file and has fwi write that file. The
// getters return identity fields held by the connection, with an empty string for text that is
// unset.
void Common_API::USB_Reconnect() {
    const Operation scope(*this);
    DOZ_Common_Parser& d = dev();
    d.usb.reconnect();
    if (!d.usb.is_device_exist())
        note(Outcome_Code::not_found, sformat("module %u did not answer the reconnection", d.usb.target_sn));
    Talk2 = d.usb.message();
}

bool Common_API::get_generic_usb_device() { const Operation scope(*this); return fwi ? fwi->detect_usb_device() : false; }

// Reads the installer's counter without opening an Operation; without an installer it reads 0.
uint16_t Common_API::get_fw_writing_progress() const {
    return fwi ? static_cast<uint16_t>(fwi->progress) : 0;
}

// Returns without noting an outcome when fwinfo or fwi is absent.
void Common_API::set_ufn(const std::string& image) {
    const Operation scope(*this);
    if (!fwinfo || !fwi) return;
    DOZ_Common_Parser& d = dev();
    fwinfo->get_info(image);
    // Only the low 8 bits of the serial number are stored, so 300 (0x12C) becomes 44 (0x2C).
    fwinfo->dev_sn = static_cast<uint8_t>(d.usb.di.sn & 0xFFu);
    fwinfo->dev_name = d.usb.di.name.value_or(std::string());
    fwinfo->dev_alias = d.usb.di.alias.value_or(std::string());
    fwinfo->company = std::string("Kavex");
    // save_as places the relative name below the output directory; the
    // installer must read that same file back.
    const std::string tmp = output_path("device_tmp.iic").string();
    fwinfo->save_as(tmp);
    // The connection must be handed over before write_fw_rom runs, and the file must already be
    // saved by then.
    fwi->usb = static_cast<const USB::USB_IDC&>(d.usb);
    fwi->write_fw_rom(tmp);
    note(fwi->last_outcome());
}

std::string Common_API::get_device_name() const { return dev().usb.di.name.value_or(std::string()); }
std::string Common_API::get_device_alias() const { return dev().usb.di.alias.value_or(std::string()); }
uint32_t Common_API::get_device_cat() const { return dev().usb.di.cat; }
uint32_t Common_API::get_device_subcat() const { return dev().usb.di.subcat; }
uint32_t Common_API::get_device_aux() const { return dev().usb.di.aux; }
uint32_t Common_API::get_device_sn() const { return dev().usb.di.sn; }
std::string Common_API::get_firmware_name() const { return dev().usb.fw_name.value_or(std::string()); }
std::string Common_API::get_firmware_alias() const { return dev().usb.fw_alias.value_or(std::string()); }
uint32_t Common_API::get_firmware_version() const { return dev().usb.fw_version; }
uint32_t Common_API::get_firmware_subversion() const { return dev().usb.fw_subversion; }
uint32_t Common_API::get_firmware_cat() const { return dev().usb.fw_cat; }
uint32_t Common_API::get_firmware_aux() const { return dev().usb.fw_aux; }

}  // namespace DOZ
