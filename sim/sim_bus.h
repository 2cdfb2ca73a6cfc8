// The simulated bus: a USB backend whose devices are simulated modules.
//
// Every transfer is dispatched to the firmware handler tables (sim_firmware.h)
// and written to the transcript. Time is virtual: a timeout advances the bus
// clock by its length at once, each transfer by its module's transfer_us, and
// a module that re-enumerates after a RAM load may linger, then is away from
// the bus for its re-enumeration delay of that clock (or until the search
// back_on_search names). A device a live handle holds does not open again.
//
// install_sim_bus() makes a bus the process's backend and its clock the
// process's time source. A bus is used from one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/sim_firmware.h"
#include "sim/sim_module.h"
#include <kavex/sim.h>
#include <kavex/time_source.h>
#include <kavex/usb_backend.h>

namespace DOZ::Sim {

// Sim_Kind and Sim_Transfer (one transfer as the bus saw it) are public: kavex/sim.h.

class Sim_Bus : public USB::Usb_Backend, public std::enable_shared_from_this<Sim_Bus> {
public:
    // An empty bus with the default firmware and its own virtual clock.
    static std::shared_ptr<Sim_Bus> create(std::shared_ptr<Virtual_Time> clock = nullptr,
                                           std::shared_ptr<Sim_Firmware> firmware = nullptr);

    Sim_Module& add_module(const Sim_Module_Config& cfg);
    std::size_t module_count() const { return modules_.size(); }
    Sim_Module& module(std::size_t slot) { return *modules_.at(slot); }
    // The first module with this serial number (and product id, when given).
    Sim_Module* find_module(uint8_t sn, std::optional<uint16_t> pid = std::nullopt);

    // Takes a module off the bus (open handles fail from now on) / puts it back.
    void unplug(std::size_t slot);
    void plug(std::size_t slot);

    const std::vector<Sim_Transfer>& transcript() const { return transcript_; }
    void clear_transcript() { transcript_.clear(); }
    // The EP1 OUT packets in the transcript, optionally of one module.
    std::vector<std::vector<uint8_t>> ep1_out_packets(std::optional<std::size_t> slot = std::nullopt) const;

    Virtual_Time& clock() { return *clock_; }
    std::shared_ptr<Virtual_Time> clock_ptr() const { return clock_; }
    Sim_Firmware& firmware() { return *firmware_; }
    uint64_t now_ms() const { return clock_->now_ms(); }

    // Makes the module leave the bus and come back after its re-enumeration
    // delay, running `next` (the load rule's choice when not given).
    void reenumerate(Sim_Module& m, std::optional<Fw_State> next = std::nullopt);

    // A device a live handle holds cannot be opened again (the kernel's
    // claim fails): open() reports it busy. On unless a test turns it off.
    void set_exclusive_open(bool on) { exclusive_open_ = on; }
    bool exclusive_open() const { return exclusive_open_; }
    // Called by a handle that closes.
    void release_handle(std::size_t slot, uint64_t generation);

    // Usb_Backend
    std::vector<USB::Device_Entry> enumerate(USB::Device_Class cls) override;
    USB::Open_Result open(const USB::Device_Entry& entry) override;
    std::string name() const override { return "sim"; }

    // Used by the open handles.
    USB::Transfer_Result control(std::size_t slot, uint64_t generation, const USB::Control_Setup& setup,
                                 std::span<uint8_t> data, unsigned timeout_ms);
    USB::Transfer_Result endpoint(std::size_t slot, uint64_t generation, uint8_t ep, std::span<uint8_t> data,
                                  unsigned timeout_ms);

private:
    Sim_Bus(std::shared_ptr<Virtual_Time> clock, std::shared_ptr<Sim_Firmware> firmware);
    void update_presence();
    // The module if the handle still reaches it, after the vanish fault check;
    // `failed` tells that this transfer is one of the failing ones.
    Sim_Module* reach(std::size_t slot, uint64_t generation, uint8_t endpoint, bool& failed);
    Sim_Transfer& record(std::size_t slot, Sim_Kind kind, uint8_t ep, unsigned timeout_ms);
    void dispatch_ep1(Sim_Module& m, std::span<const uint8_t> packet, Sim_Transfer& t);
    USB::Transfer_Result read_ep1(Sim_Module& m, std::span<uint8_t> data, unsigned timeout_ms);

    std::shared_ptr<Virtual_Time> clock_;
    std::shared_ptr<Sim_Firmware> firmware_;
    std::vector<std::unique_ptr<Sim_Module>> modules_;
    std::vector<Sim_Transfer> transcript_;
    bool exclusive_open_ = true;
    uint64_t pending_us_ = 0;  // transfer time not yet on the clock
    // Puts the module's transfer cost on the clock.
    void charge(std::size_t slot);
    // The module leaves the bus now (after a load), its return planned.
    void leave(Sim_Module& m);
};

// Installs the bus as the USB backend and its clock as the time source.
void install_sim_bus(const std::shared_ptr<Sim_Bus>& bus);
// Puts the default backend and the steady clock back.
void uninstall_sim_bus();

}  // namespace DOZ::Sim
