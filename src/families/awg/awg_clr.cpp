/*
 * Ties the AWG parser to one module's connection: the constructor opens the log, device_ini() the
 * module, parser() wraps each command in shared begin and end steps, and the destructor closes the
 * connection.
 */
#include "families/awg/awg_clr.h"
#include "families/kit/search_outcome.h"

#include "families/awg/awg_models.h"
#include "families/kit/clr_steps.h"

namespace DOZ::AWG {

AWG_CLR::AWG_CLR() {
    Kit::open_api_log(*this, "AWG_module_API.log", "AWG Generic API Log File initiated!!\n");
    progress = 100;
}

AWG_CLR::~AWG_CLR() { Kit::close_connection(*this); }

void AWG_CLR::device_ini(uint32_t sn) { device_ini(PID_AWG, sn); }

void AWG_CLR::device_ini(uint32_t pid, uint32_t sn) {
    usb.ini_sn(pid, sn);
    Kit::note_search(outcome, usb, pid, sn);
    // Only 0x102 has a product row; other product ids leave module_id unchanged.
    if (const AWG_Model* m = awg_model_of_product(pid)) common.module_id = m->module_id;
    Kit::report_opened(*this, pid, sn);
}

void AWG_CLR::parser(const char* command) {
    Kit::begin_command(*this);
    Kit::log_command(*this, "AWG_CLR::parser( %s )\n", command);
    AWG_Parser::parser(command);
    Kit::end_command(*this);
}

}  // namespace DOZ::AWG
