/*
 * Frames DSM_Parser as one device object: opening a module notes the search result and then
 * applies the start-up settings without branching on it, and each command runs between
 * begin_command and end_command.
 */
#include "families/dsm/dsm_clr.h"

#include "families/kit/clr_steps.h"
#include "families/kit/search_outcome.h"

namespace DOZ::DSM {

DSM_CLR::DSM_CLR() { log.report("DSM_CLR ini done\n"); }

DSM_CLR::~DSM_CLR() { Kit::close_connection(*this); }

void DSM_CLR::device_ini(uint32_t sn) { device_ini(PID_DSM, sn); }

void DSM_CLR::device_ini(uint32_t pid, uint32_t sn) {
    usb.ini_sn(pid, sn);
    Kit::note_search(outcome, usb, pid, sn);
    asic.div(2);
    asic.set_reg2(0);
    dds.phase_reset(0);
}

void DSM_CLR::parser(const char* command) {
    Kit::begin_command(*this);
    DSM_Parser::parser(command);
    Kit::end_command(*this);
}

}  // namespace DOZ::DSM
