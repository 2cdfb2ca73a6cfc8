#pragma once
// A module family for the interpreter's tests: the family hooks only record
// that they were called. The fixture opens it on a simulated module
// (serial number 7, with FPGA) in a fresh output directory.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "common/sim_fixture.h"
#include "device/doz_common_parser.h"

namespace kavex_test {

class Test_Family : public DOZ::DOZ_Common_Parser {
public:
    void dump_data() override { calls.push_back("dump_data"); }
    void dump_data_aux() override { calls.push_back("dump_data_aux"); }
    void dump_data_aux(uint32_t a, uint32_t b) override {
        calls.push_back("dump_data_aux(" + std::to_string(a) + ", " + std::to_string(b) + ")");
    }
    void device_ini(uint32_t sn) override { device_ini(0x100, sn); }
    void device_ini(uint32_t product, uint32_t sn) override {
        pid = product;
        usb.ini_sn(product, sn);
    }
    void fw_data() override { calls.push_back("fw_data"); }

    std::vector<std::string> calls;
};

class Parser_Test : public Sim_Bus_Test {
protected:
    static constexpr uint8_t SN = 7;

    void SetUp() override;
    void TearDown() override;

    // Forgets what was sent, logged and called so far.
    void mark();
    // The function log written since mark().
    std::string logged() const;
    // EP1 OUT packets since mark().
    Packets sent() const { return ep1_out(); }

    DOZ::Sim::Sim_Module* sim = nullptr;
    std::unique_ptr<Test_Family> dev;
    std::size_t log_mark = 0;
};

}  // namespace kavex_test
