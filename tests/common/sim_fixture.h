#pragma once
// A simulated bus installed for one test, in a fresh output directory.
//
//   class My_Test : public kavex_test::Sim_Bus_Test {};
//   TEST_F(My_Test, X) { auto& m = add_module(awg_config(7)); ... bus->transcript() ... }
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "sim/sim_bus.h"

namespace kavex_test {

// A module of each family, as the built-in default bus has them.
DOZ::Sim::Sim_Module_Config awg_config(uint8_t sn);   // pid 0x100, cat 2, subcat 2
DOZ::Sim::Sim_Module_Config dsm_config(uint8_t sn);   // pid 0x101, cat 3, subcat 1
DOZ::Sim::Sim_Module_Config wm_config(uint8_t sn);    // pid 2, cat 7

// Bytes as text "C8 01 02", for readable failures.
std::string hex(const std::vector<uint8_t>& bytes);

using Packet = std::vector<uint8_t>;
using Packets = std::vector<Packet>;

// A full-packet command: the opcode and 63 parameter bytes, the given ones
// first and zeros after.
Packet full(uint8_t opcode, std::initializer_list<uint8_t> params);

// The faults of the sweeps: the module fails (once, with an I/O error) or
// leaves the bus at its n-th transfer from now (0 = the next one).
enum class Fault { fail, vanish };
void inject_fault(DOZ::Sim::Sim_Module& m, Fault f, uint64_t n);
const char* fault_name(Fault f);  // "fail", "vanish"
constexpr Fault FAULTS[] = {Fault::fail, Fault::vanish};

class Sim_Bus_Test : public Temp_Dir_Test {
protected:
    void SetUp() override;
    void TearDown() override;
    DOZ::Sim::Sim_Module& add_module(const DOZ::Sim::Sim_Module_Config& cfg) { return bus->add_module(cfg); }
    // EP1 OUT packets since the last clear_transcript().
    std::vector<std::vector<uint8_t>> ep1_out() const { return bus->ep1_out_packets(); }
    std::shared_ptr<DOZ::Sim::Sim_Bus> bus;
};

}  // namespace kavex_test
