#pragma once
// A small family for the API tests: a native device object with recording
// hooks and a family parser that records what it is handed, and a family API
// class built by the family skeleton on any intermediate API class, opened on
// a simulated module.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "api/family_api.h"
#include <kavex/intermediate_api.h>
#include "common/sim_fixture.h"
#include "device/doz_common_parser.h"
#include "sim/sim_hardware.h"

namespace kavex_test {

class Test_Family : public DOZ::DOZ_Common_Parser {
public:
    void dump_data() override { ++downloads; }
    void dump_data_aux() override { ++guard_pages; }
    void dump_data_aux(uint32_t a, uint32_t b) override { aux_pages.emplace_back(a, b); }
    void device_ini(uint32_t sn) override { device_ini(pid, sn); }
    void device_ini(uint32_t p, uint32_t sn) override {
        pid = p;
        usb.ini_sn(p, sn);
    }
    void fw_data() override {}
    // The family parser: records the line, then the common interpreter.
    int parser(const char* text) {
        family_lines.emplace_back(text);
        return DOZ_Common_Parser::parser(text);
    }

    int downloads = 0;
    int guard_pages = 0;
    std::vector<std::pair<uint32_t, uint32_t>> aux_pages;
    std::vector<std::string> family_lines;
};

// Native is the family's device object: the recording Test_Family, or a real
// family's (it needs device_ini and a family parser).
template <class Base, class Native = Test_Family>
class Test_API : public Base {
public:
    // `releases` counts the runs of this class's release step.
    explicit Test_API(int* releases = nullptr) : family(std::make_unique<Native>()), releases(releases) {
        DOZ::family_start(*this, *family, "TEST ini\n", "TEST API ini done!!\n");
        DOZ::Common_API::ini();
        Base::ini();
        DOZ::family_setup_file(*this, "test_cfg.ini");
    }
    ~Test_API() override {
        if (!this->is_disposed()) release();
    }
    using DOZ::Common_API::Dispose;

    void ini(uint32_t pid, uint32_t sn) {
        family->device_ini(pid, sn);
        DOZ::Common_API::module_ini();
    }
    void parser(const std::string& text) { DOZ::family_parser(*this, *family, text, "TEST CMD: %s\n"); }

    std::unique_ptr<Native> family;

protected:
    void Dispose(bool d) override {
        release();
        Base::Dispose(d);
    }

private:
    void release() {
        if (releases) ++*releases;
        this->ini_file_name.reset();
        this->device = nullptr;
        family.reset();
    }
    int* releases;
};

using Test_AWG_API = Test_API<DOZ::Common_API_AWG>;

// An AWG-like module (pid 0x100, sn 7) on the simulated bus and an API object
// opened on it; the transcript starts empty after the opening.
class Api_Test : public Sim_Bus_Test {
protected:
    static constexpr uint32_t PID = 0x100;
    static constexpr uint8_t SN = 7;

    void SetUp() override;
    void TearDown() override;
    // The module's function log as written so far.
    std::string function_log() const;
    Packets sent() const { return bus->ep1_out_packets(); }
    void clear() { bus->clear_transcript(); }
    Test_Family& fam() { return *api->family; }

    DOZ::Sim::Sim_Asic_State& sim_asic() { return sim->state<DOZ::Sim::Sim_Asic_State>(); }
    DOZ::Sim::Sim_Control_State& sim_control() { return sim->state<DOZ::Sim::Sim_Control_State>(); }
    DOZ::Sim::Sim_Fpga_State& sim_fpga() { return sim->state<DOZ::Sim::Sim_Fpga_State>(); }

    DOZ::Sim::Sim_Module* sim = nullptr;
    std::unique_ptr<Test_AWG_API> api;
};

// Short command packets as the command channel sends them.
Packet cmd(uint8_t opcode);                          // opcode, 0
Packet cmd(uint8_t opcode, uint8_t v);               // opcode, v, 0
Packet cmd(uint8_t opcode, uint8_t a, uint8_t b);    // opcode, a, b, 0
Packet cmd(uint8_t opcode, uint8_t a, uint8_t b, uint8_t c);

}  // namespace kavex_test
