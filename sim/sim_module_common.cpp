// The packets of a record write carry arbitrary first bytes, so they cannot be
// told from requests by the handler tables; the write request notes where the
// transcript stands and the packets are taken from there when the record is
// next used.
#include "sim/sim_module_common.h"

#include <algorithm>

namespace DOZ::Sim {

namespace {

std::size_t slot_of(Sim_Bus& bus, const Sim_Module& m) {
    for (std::size_t i = 0; i < bus.module_count(); ++i)
        if (&bus.module(i) == &m) return i;
    return bus.module_count();
}

void settle(Sim_Bus& bus, Sim_Module& m) {
    auto& st = m.state<Sim_Module_Common_State>();
    if (!st.pending) return;
    std::vector<uint8_t> bytes;
    int packets = 0;
    const auto& tr = bus.transcript();
    for (std::size_t i = st.pending->transcript_index; i < tr.size() && packets < 2; ++i) {
        const Sim_Transfer& t = tr[i];
        if (t.slot != st.pending->slot || t.kind != Sim_Kind::ep_out || t.endpoint != 0x01) continue;
        std::vector<uint8_t> p = t.bytes;
        p.resize(64, 0);
        bytes.insert(bytes.end(), p.begin(), p.end());
        ++packets;
    }
    if (packets < 2) return;  // still coming
    st.records[st.pending->record] = std::move(bytes);
    st.pending.reset();
}

void reply_bytes(Sim_Ep1_Request& r, const uint8_t* bytes, std::size_t n) {
    r.reply(std::span<const uint8_t>(bytes, n));
}

void diagnostic(Sim_Ep1_Request& r) {
    Sim_Module& m = r.module;
    auto& st = m.state<Sim_Module_Common_State>();
    const std::size_t address = r.param(1) + 256u * r.param(2);
    uint8_t a[64];
    switch (r.param(0)) {
        case 0: reply_bytes(r, st.state_block.data(), 64); break;
        case 1: reply_bytes(r, st.debug_block.data(), 64); break;
        case 2:
        case 3: {
            const std::vector<uint8_t>& mem = r.param(0) == 2 ? m.ram : m.eeprom;
            std::fill(std::begin(a), std::end(a), r.param(0) == 2 ? 0x00 : 0xFF);
            for (std::size_t i = 0; i < 64 && address + i < mem.size(); ++i) a[i] = mem[address + i];
            reply_bytes(r, a, 64);
            break;
        }
        case 4: {
            std::fill(std::begin(a), std::end(a), 0);
            std::copy_n(st.message.begin(), std::min<std::size_t>(st.message.size(), 64), a);
            reply_bytes(r, a, 64);
            break;
        }
        case 5: reply_bytes(r, st.clock_block.data(), 64); break;
        case 6: ++st.bootups; break;
        default: break;
    }
}

}  // namespace

std::vector<uint8_t> sim_eprom_record(Sim_Bus& bus, Sim_Module& m, uint8_t record) {
    settle(bus, m);
    auto& st = m.state<Sim_Module_Common_State>();
    auto it = st.records.find(record);
    return it == st.records.end() ? std::vector<uint8_t>() : it->second;
}

void install_module_common_handlers(Sim_Firmware& fw) {
    fw.on_ep1(249, [](Sim_Ep1_Request& r) {
        settle(r.bus, r.module);
        r.reply({0, static_cast<uint8_t>(r.module.state<Sim_Module_Common_State>().eeprom_present ? 1 : 0)});
    });
    fw.on_ep1_sub(200, 240, [](Sim_Ep1_Request& r) {
        settle(r.bus, r.module);
        auto& st = r.module.state<Sim_Module_Common_State>();
        st.pending = Sim_Module_Common_State::Pending{r.param(1), r.bus.transcript().size(),
                                                      slot_of(r.bus, r.module)};
    });
    fw.on_ep1_sub(200, 241, [](Sim_Ep1_Request& r) {
        settle(r.bus, r.module);
        auto& st = r.module.state<Sim_Module_Common_State>();
        std::vector<uint8_t> rec = st.records.count(r.param(1)) ? st.records[r.param(1)] : std::vector<uint8_t>();
        rec.resize(128, 0xFF);  // an erased record reads as 0xFF
        r.reply(std::span<const uint8_t>(rec.data(), 64));
        r.reply(std::span<const uint8_t>(rec.data() + 64, 64));
    });
    fw.on_ep1(230, diagnostic);
    fw.on_ep1(239, [](Sim_Ep1_Request& r) { ++r.module.state<Sim_Module_Common_State>().purges; });
}

}  // namespace DOZ::Sim
