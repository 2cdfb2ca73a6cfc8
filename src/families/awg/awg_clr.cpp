#include "families/awg/awg_clr.h"

#include "families/awg/awg_models.h"

#include "support/format.h"
#include "support/paths.h"

namespace DOZ::AWG {

AWG_CLR::AWG_CLR() {
    if (api_log) std::fclose(api_log);
    api_log = std::fopen(output_path("AWG_module_API.log").string().c_str(), "w+");
    if (api_log) {
        std::fputs("AWG Generic API Log File initiated!!\n", api_log);
        std::fflush(api_log);
    }
    progress = 100;
}

AWG_CLR::~AWG_CLR() {
    if (usb.is_device_exist()) usb.kill();
}

void AWG_CLR::device_ini(uint32_t sn) { device_ini(PID_AWG, sn); }

void AWG_CLR::device_ini(uint32_t pid, uint32_t sn) {
    usb.ini_sn(pid, sn);
    if (const AWG_Model* m = awg_model_of_product(pid)) common.module_id = m->module_id;
    usb.print(sformat("Module PID: %04X\n", pid).c_str());
    usb.print(sformat("Module S/N: %04d\n", sn).c_str());
    usb.print(sformat("Internal Module ID: %04X\n", common.module_id).c_str());
}

void AWG_CLR::parser(const char* command) {
    messages.Message_flush();
    usb.cleanup();
    progress = 0;
    log.report(command ? command : "", "AWG_CLR::parser( %s )\n");
    AWG_Parser::parser(command);
    messages.Message_usb_send(usb.message());
}

}  // namespace DOZ::AWG
