#include "sim/sim_module.h"

namespace DOZ::Sim {

const char* fw_state_name(Fw_State s) {
    switch (s) {
        case Fw_State::unprogrammed: return "unprogrammed";
        case Fw_State::boot: return "boot";
        case Fw_State::downloader: return "downloader";
        case Fw_State::running: return "running";
    }
    return "running";
}

// Compares with fw_state_name, so each printed name reads back as its state; other text gives
// none.
std::optional<Fw_State> parse_fw_state(const std::string& text) {
    for (Fw_State s : {Fw_State::unprogrammed, Fw_State::boot, Fw_State::downloader, Fw_State::running})
        if (text == fw_state_name(s)) return s;
    return std::nullopt;
}

const char* answer_fault_name(Answer_Fault f) {
    switch (f) {
        case Answer_Fault::queued: return "queued";
        case Answer_Fault::lost: return "lost";
        case Answer_Fault::late: return "late";
        case Answer_Fault::partial: return "partial";
    }
    return "queued";
}

std::optional<Answer_Fault> parse_answer_fault(const std::string& text) {
    for (Answer_Fault f : {Answer_Fault::queued, Answer_Fault::lost, Answer_Fault::late, Answer_Fault::partial})
        if (text == answer_fault_name(f)) return f;
    return std::nullopt;
}

Sim_Module::Sim_Module(const Sim_Module_Config& cfg)
    : config(cfg), faults(cfg.faults), fw_state(cfg.fw_state), ram(65536, 0), eeprom(cfg.eeprom_size, 0xFF), wire(cfg.wire) {}

bool default_fpga(const Sim_Module_Config& cfg) { return !(cfg.product_id == 0x100 && cfg.subcat < 4); }

// Follows fw_state, so the id changes when the firmware does.
uint16_t Sim_Module::vendor_id() const {
    return fw_state == Fw_State::unprogrammed ? 0x04B4 : config.vendor_id;
}

uint16_t Sim_Module::product_id() const {
    return fw_state == Fw_State::unprogrammed ? 0x8613 : config.product_id;
}

void Sim_Module::queue_answer(std::vector<uint8_t> packet) {
    if (packet.size() > 64) packet.resize(64);
    answers.push_back(std::move(packet));
}

}  // namespace DOZ::Sim
