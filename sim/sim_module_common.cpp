#include "sim/sim_module_common.h"

#include "hardware/module_common_id.h"

#include <algorithm>

namespace DOZ::Sim {

namespace {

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

uint32_t le(const uint8_t* at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | at[i];
    return v;
}

void put_le(uint8_t* at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// 200/242: the firmware loads the record into the module and answers with
// what it took from it. After the status byte: F1, F2, F3, DELAY (4 bytes
// each), data length, marker start, marker width (3 each), the record
// number (4), the page count the data length needs at the record's memory
// depth, and the INTNP delay's low byte. An unwritten record reads erased.
void load_record(Sim_Ep1_Request& r) {
    auto& st = r.module.state<Sim_Module_Common_State>();
    const uint8_t id = r.param(1);
    st.loads.push_back(id);
    std::vector<uint8_t> rec = st.records.count(id) ? st.records[id] : std::vector<uint8_t>();
    rec.resize(128, 0xFF);
    const uint8_t* p1 = rec.data();
    const uint8_t* p2 = rec.data() + 64;
    uint8_t a[64] = {};
    uint8_t* out = a + 1;
    put_le(out + 0, le(p2 + 9, 4), 4);
    put_le(out + 4, le(p2 + 13, 4), 4);
    put_le(out + 8, le(p2 + 17, 4), 4);
    put_le(out + 12, le(p1 + 11, 3), 4);
    const uint32_t length = le(p1 + 5, 3);
    const uint32_t depth = le(p1 + 8, 3);
    put_le(out + 16, length, 3);
    put_le(out + 19, le(p1 + 14, 3), 3);
    put_le(out + 22, le(p1 + 17, 3), 3);
    put_le(out + 25, id, 4);
    out[29] = static_cast<uint8_t>(depth ? (length + depth - 1) / depth : 0);
    out[30] = p1[32];
    reply_bytes(r, a, 64);
}

// A module described with an option word holds an identity record (record
// 7) from the start, written as the library writes one.
void seed_identity_record(Sim_Module& m, Sim_Module_Common_State& st) {
    if (!m.config.id_option || st.records.count(7)) return;
    Module_ID_Record id;
    id.model = m.config.name;
    id.alias = m.config.alias;
    id.company = m.config.company;
    id.sn = m.config.sn;
    id.cat = m.config.cat;
    id.cat_sub = m.config.subcat;
    id.cat_aux = m.config.aux;
    id.option = *m.config.id_option;
    ID_Packet p1 = id_packet1(id);
    ID_Packet p2 = id_packet2(id);
    eprom_id_encode(p1);
    eprom_id_encode(p2);
    std::vector<uint8_t> rec(p1.begin(), p1.end());
    rec.insert(rec.end(), p2.begin(), p2.end());
    st.records[7] = std::move(rec);
}

}  // namespace

std::vector<uint8_t> sim_eprom_record(Sim_Bus&, Sim_Module& m, uint8_t record) {
    auto& st = m.state<Sim_Module_Common_State>();
    auto it = st.records.find(record);
    return it == st.records.end() ? std::vector<uint8_t>() : it->second;
}

void install_module_common_handlers(Sim_Firmware& fw) {
    // The boot firmware answers the EEPROM identity reads too (the option
    // word says whether the module may be booted).
    const unsigned id_states = FW_RUNNING | fw_bit(Fw_State::boot);
    fw.on_ep1(
        249,
        [](Sim_Ep1_Request& r) {
            r.reply({0, static_cast<uint8_t>(r.module.state<Sim_Module_Common_State>().eeprom_present ? 1 : 0)});
        },
        id_states);
    fw.on_ep1_sub(200, 240, [](Sim_Ep1_Request& r) {
        // The record's two data packets follow as raw data.
        auto& st = r.module.state<Sim_Module_Common_State>();
        const uint8_t record = r.param(1);
        auto bytes = std::make_shared<std::vector<uint8_t>>();
        r.module.expect_raw_packets(2, [&st, record, bytes](std::span<const uint8_t> p) {
            std::vector<uint8_t> packet(p.begin(), p.end());
            packet.resize(64, 0);
            bytes->insert(bytes->end(), packet.begin(), packet.end());
            if (bytes->size() == 128) st.records[record] = *bytes;
        });
    });
    fw.on_ep1_sub(
        200, 241,
        [](Sim_Ep1_Request& r) {
            auto& st = r.module.state<Sim_Module_Common_State>();
            seed_identity_record(r.module, st);
            std::vector<uint8_t> rec = st.records.count(r.param(1)) ? st.records[r.param(1)] : std::vector<uint8_t>();
            rec.resize(128, 0xFF);  // an erased record reads as 0xFF
            r.reply(std::span<const uint8_t>(rec.data(), 64));
            r.reply(std::span<const uint8_t>(rec.data() + 64, 64));
        },
        id_states);
    fw.on_ep1_sub(200, 242, load_record);
    fw.on_ep1(230, diagnostic);
    fw.on_ep1(239, [](Sim_Ep1_Request& r) { ++r.module.state<Sim_Module_Common_State>().purges; });
}

}  // namespace DOZ::Sim
