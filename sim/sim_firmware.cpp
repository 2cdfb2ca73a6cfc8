/*
 * Stores request handlers in tables and looks them up by request and firmware state. Registering
 * overwrites the slot for its key, whereas status sources accumulate. The find calls return
 * pointers into these tables, so a caller that registers the same key again must copy the handler
 * first.
 */
#include "sim/sim_firmware.h"

#include <algorithm>

namespace DOZ::Sim {

void Sim_Ep1_Request::reply(std::span<const uint8_t> bytes) const {
    std::vector<uint8_t> packet(64, 0);
    // Input beyond 64 bytes is cut off, and shorter input leaves the zero padding in place.
    std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), 64), packet.begin());
    module.queue_answer(std::move(packet));
}

void Sim_Ep1_Request::reply(std::initializer_list<uint8_t> bytes) const {
    reply(std::span<const uint8_t>(bytes.begin(), bytes.size()));
}

Sim_Firmware::Sim_Firmware() {
    // A downloader that has loaded the rest of the firmware starts it; any
    // other RAM load is taken to be a downloader.
    load_rule_ = [](const Sim_Module& m) {
        return m.fw_state == Fw_State::downloader ? Fw_State::running : Fw_State::downloader;
    };
}

void Sim_Firmware::on_ep1(uint8_t opcode, Ep1_Handler h, unsigned states) {
    ep1_[opcode] = {std::move(h), states};
}

void Sim_Firmware::on_ep1_sub(uint8_t opcode, uint8_t sub, Ep1_Handler h, unsigned states) {
    // Opcode 202 with sub 23 gives key 51735 (202 x 256 + 23).
    ep1_sub_[static_cast<uint16_t>(opcode << 8 | sub)] = {std::move(h), states};
}

void Sim_Firmware::on_control(uint8_t request, Control_Handler h, unsigned states) {
    control_[request] = {std::move(h), states};
}

void Sim_Firmware::on_ep2(Bulk_Out_Handler h, unsigned states) {
    ep2_ = {std::move(h), states};
}
void Sim_Firmware::on_ep6(Bulk_In_Handler h, unsigned states) {
    ep6_ = {std::move(h), states};
}
void Sim_Firmware::add_status_source(Status_Source s) {
    status_sources_.push_back(std::move(s));
}

const Ep1_Handler* Sim_Firmware::find_ep1(Fw_State s, uint8_t opcode, uint8_t sub) const {
    auto it = ep1_sub_.find(static_cast<uint16_t>(opcode << 8 | sub));
    if (it != ep1_sub_.end()) {
        // A sub-command entry that does not answer in state s falls through to the handler for the
        // whole opcode.
        if (const Ep1_Handler* h = pick(&it->second, s)) return h;
    }
    return pick(&ep1_[opcode], s);
}

const Control_Handler* Sim_Firmware::find_control(Fw_State s, uint8_t request) const {
    return pick(&control_[request], s);
}

const Bulk_Out_Handler* Sim_Firmware::find_ep2(Fw_State s) const {
    return pick(&ep2_, s);
}
const Bulk_In_Handler* Sim_Firmware::find_ep6(Fw_State s) const {
    return pick(&ep6_, s);
}

uint8_t Sim_Firmware::status_bits(const Sim_Module& m, Sim_Bus& bus) const {
    uint8_t bits = 0;
    // Sources are OR-ed, so one can set a bit but cannot clear a bit set by another.
    for (const auto& s : status_sources_) bits |= s(m, bus);
    return bits;
}

}  // namespace DOZ::Sim
