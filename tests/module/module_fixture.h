#pragma once
// A simulated bus for the module interface's tests: the built-in bus (AWG SN
// 1, DSM SN 2, DSM2 SN 3, SYN SN 4, WM SN 5) or modules of one's own, the
// modules' state as the state file keeps it, and the wire.
#include <memory>
#include <string>
#include <vector>

#include <kavex/module.h>

#include "common/temp_dir.h"
#include "sim/sim_bus.h"

namespace kavex_test {

class Module_Test : public Temp_Dir_Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A fresh bus: the built-in one, or these modules.
    void fresh(const std::vector<DOZ::Sim::Sim_Module_Config>& modules = {});
    // The modules' state as the state file keeps it.
    std::string state();
    // Module sn opened in `kind`; the open must succeed (no_fpga counts).
    std::unique_ptr<DOZ::Driver::Module> open(uint32_t sn, DOZ::Open_Kind kind);
    // EP1 OUT packets since the transcript was last cleared.
    std::vector<std::vector<uint8_t>> ep1_out() const { return bus->ep1_out_packets(); }
    std::shared_ptr<DOZ::Sim::Sim_Bus> bus;
};

// The lines of b that differ from a's, line by line ("" when none), for
// readable failures.
std::string changed(const std::string& a, const std::string& b);

// The default bus's modules, by family.
struct Bus_Module_Of {
    DOZ::Family family;
    uint32_t sn;
};
inline constexpr Bus_Module_Of DEFAULT_BUS[] = {
    {DOZ::Family::awg, 1}, {DOZ::Family::dsm, 2}, {DOZ::Family::dsm2, 3}, {DOZ::Family::syn, 4}, {DOZ::Family::wm, 5},
};

}  // namespace kavex_test
