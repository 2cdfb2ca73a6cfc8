#pragma once
// One AWG module on a fresh simulated bus, opened through AWG_CLR and set up
// as the AWG API's model table sets each model up; helpers to read the
// simulated module's waveform memory back and to follow the progress value
// at every wait of a download.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/sim_fixture.h"
#include "families/awg/awg_clr.h"
#include "sim/sim_awg.h"
#include "sim/sim_hardware.h"
#include "sim/sim_memory.h"

namespace kavex_test {

// The settings of one AWG model.
struct Awg_Model {
    const char* name;
    uint16_t pid;
    uint32_t module_id;
    bool fpga;
    int16_t rams, halves, control_ram, control_half;
    uint8_t intnp_bit;
    uint32_t total_pages;
    uint32_t vref_write;
};

// The models, as the AWG API identifies them.
Awg_Model awg_model(uint32_t module_id, bool fpga);

class Awg_Test : public Sim_Bus_Test {
protected:
    static constexpr uint8_t SN = 9;

    // Puts a module of the model on the bus, opens it by serial number and
    // applies the model's settings. The transcript is cleared afterwards.
    void open(const Awg_Model& m, uint32_t upage_size = 0xFFF0);

    // The words of RAM ram (half h) of the user page that starts at `start`
    // and spans `count` uPages, in order; `lengths` gets each uPage's length.
    std::vector<uint32_t> read_back(int ram, int half, int start, int count, std::vector<uint32_t>* lengths = nullptr);

    // The function log as written so far.
    std::string function_log() const;
    // Values of progress seen at each wait since the call, consecutive
    // repeats dropped.
    void follow_progress();
    std::vector<uint32_t> progress_seen;
    // The values progress_seen saw, then the one the download ended with:
    // whether the clock moves after the last value depends on the wire time.
    std::vector<uint32_t> progress_trail() const;

    DOZ::Sim::Sim_Memory& memory() { return sim->state<DOZ::Sim::Sim_Memory>(); }
    DOZ::Sim::Sim_Asic_State& lines() { return sim->state<DOZ::Sim::Sim_Asic_State>(); }
    DOZ::Sim::Sim_Fpga_State& sim_fpga() { return sim->state<DOZ::Sim::Sim_Fpga_State>(); }
    DOZ::Sim::Sim_Control_State& control() { return sim->state<DOZ::Sim::Sim_Control_State>(); }
    DOZ::Sim::Sim_Awg_State& dac() { return sim->state<DOZ::Sim::Sim_Awg_State>(); }

    void TearDown() override;

    DOZ::Sim::Sim_Module* sim = nullptr;
    std::unique_ptr<DOZ::AWG::AWG_CLR> awg;
};

}  // namespace kavex_test
