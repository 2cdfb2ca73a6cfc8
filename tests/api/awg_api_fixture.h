#pragma once
// An AWG module on the simulated bus, opened through AWG_API as a client does.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include <kavex/awg_api.h>
#include "common/sim_fixture.h"
#include "families/awg/awg_clr.h"
#include "sim/sim_awg.h"
#include "sim/sim_hardware.h"
#include "sim/sim_memory.h"
#include "sim/sim_signature.h"

namespace kavex_test {

class AWG_Api_Test : public Sim_Bus_Test {
protected:
    static constexpr uint8_t SN = 5;

    // Puts a module with this subcategory and aux code (and FPGA or not) on the
    // bus, constructs the API object and opens the module with ini(SN). The
    // transcript is cleared afterwards.
    void open(uint8_t subcat, uint8_t aux, bool fpga);
    void TearDown() override;

    // The function log the module object started with, before the logs are
    // renamed after the model (the family names it, but a log some part already
    // opened keeps its first file), and the one it writes now.
    std::string first_function_log() const { return read_file(dir / "MY_LOG.log") + read_file(first_log); }
    std::string function_log() const { return read_file(api->awg->log.file_name()); }

    DOZ::Sim::Sim_Asic_State& lines() { return sim->state<DOZ::Sim::Sim_Asic_State>(); }
    DOZ::Sim::Sim_Fpga_State& sim_fpga() { return sim->state<DOZ::Sim::Sim_Fpga_State>(); }
    DOZ::Sim::Sim_Memory& memory() { return sim->state<DOZ::Sim::Sim_Memory>(); }
    DOZ::Sim::Sim_Awg_State& dac() { return sim->state<DOZ::Sim::Sim_Awg_State>(); }
    DOZ::Sim::Sim_Signature_State& slots() { return sim->state<DOZ::Sim::Sim_Signature_State>(); }
    DOZ::AWG::AWG_CLR& native() { return *api->awg; }

    DOZ::Sim::Sim_Module* sim = nullptr;
    std::unique_ptr<DOZ::AWG::AWG_API> api;
    std::string first_log;
};

}  // namespace kavex_test
