#pragma once
// One DSM module on a fresh simulated bus, opened through DSM_CLR (no API
// object): the family's own operations against the simulated module.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/sim_fixture.h"
#include "families/dsm/dsm_clr.h"
#include "sim/sim_hardware.h"
#include "sim/sim_memory.h"

namespace kavex_test {

class Dsm_Family_Test : public Sim_Bus_Test {
protected:
    static constexpr uint8_t SN = 12;
    void SetUp() override {
        Sim_Bus_Test::SetUp();
        sim = &add_module(dsm_config(SN));
        dsm = std::make_unique<DOZ::DSM::DSM_CLR>();
        dsm->device_ini(SN);
        bus->clear_transcript();
    }
    void TearDown() override {
        dsm.reset();
        Sim_Bus_Test::TearDown();
    }
    // The current record with the chirp and reset values given.
    DOZ::WF& record() { return *dsm->wave.wf; }
    std::string function_log() const { return read_file(dsm->log.file_name()); }
    DOZ::Sim::Sim_Asic_State& lines() { return sim->state<DOZ::Sim::Sim_Asic_State>(); }
    DOZ::Sim::Sim_Memory& memory() { return sim->state<DOZ::Sim::Sim_Memory>(); }

    DOZ::Sim::Sim_Module* sim = nullptr;
    std::unique_ptr<DOZ::DSM::DSM_CLR> dsm;
};

}  // namespace kavex_test
