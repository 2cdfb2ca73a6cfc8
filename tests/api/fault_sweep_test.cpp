// Faults at every transfer of a download, through the API as a client sees
// it: the outcome is ok only when the module memory holds exactly what a
// clean download leaves; nothing hangs; progress ends at 100; the saved state
// is restored when the module is still there; after a one-off failure the
// next download on the same object succeeds and reads back right.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>
#include <vector>

#include <kavex/awg_api.h>
#include "common/sim_fixture.h"
#include "families/awg/awg_clr.h"
#include "sim/sim_awg.h"
#include "sim/sim_hardware.h"
#include "sim/sim_memory.h"

namespace kavex_test {
namespace {

using DOZ::Outcome_Code;
using DOZ::Sim::Sim_Kind;

constexpr uint8_t SN = 1;

struct Layout_Case {
    const char* name;
    uint8_t subcat;
    bool fpga;
    uint32_t samples;
};

void PrintTo(const Layout_Case& c, std::ostream* os) { *os << c.name; }

// 3-RAM AWG620, 16-sample AWG_680 (two halves), two-channel AWG626.
const Layout_Case LAYOUTS[] = {
    {"three_ram", 2, false, 0x800},
    {"sixteen_sample", 5, true, 0x2000},
    {"two_channel", 6, true, 0x800},
};

// What one download left behind.
struct Result {
    DOZ::Outcome outcome;
    uint32_t progress = 0;
    bool present = true;
    uint64_t elapsed_ms = 0;
    // (RAM, half) -> the words of the uPages the user page occupies.
    std::map<std::pair<int, int>, std::vector<uint32_t>> memory;
    std::array<std::optional<uint8_t>, 256> lines{};
    std::optional<uint8_t> dac_reset;
    std::size_t data_packets = 0;  // EP2 transfers on the wire
    bool page_holds_data = false;  // the current user page, as the library keeps it
};

class Fault_Sweep_Test : public Sim_Bus_Test, public ::testing::WithParamInterface<Layout_Case> {
protected:
    // A fresh bus with one module, opened and set up for a sine download.
    void fresh() {
        api.reset();
        DOZ::Sim::uninstall_sim_bus();
        bus = DOZ::Sim::Sim_Bus::create();
        bus->keep_bulk_record(true);
        DOZ::Sim::install_sim_bus(bus);
        DOZ::Sim::Sim_Module_Config cfg = awg_config(SN);
        cfg.subcat = GetParam().subcat;
        sim = &bus->add_module(cfg);
        sim->state<DOZ::Sim::Sim_Fpga_State>().present = GetParam().fpga;
        api = std::make_unique<DOZ::AWG::AWG_API>();
        api->ini(SN);
        ASSERT_TRUE(api->get_outcome().ok()) << api->get_outcome().message;
        api->set_code(DOZ::SIN_AB);
        api->set_data_length(GetParam().samples);
        api->set_asic_pe(true);
        bus->clear_transcript();
    }

    Result download() {
        const uint64_t t0 = bus->now_ms();
        api->download();
        Result r;
        r.outcome = api->get_outcome();
        r.progress = api->get_progress();
        r.present = sim->present;
        r.elapsed_ms = bus->now_ms() - t0;
        const auto& mem = sim->state<DOZ::Sim::Sim_Memory>();
        const int start = api->awg->pages.get_user_page_start();
        const int count = api->awg->pages.get_user_page_used_count();
        for (const auto& [key, page] : mem.pages) {
            const auto [ram, pg, half] = key;
            if (pg < start || pg >= start + count) continue;
            auto& words = r.memory[{ram, half}];
            const auto w = mem.page_words(ram, pg, half);
            words.insert(words.end(), w.begin(), w.end());
        }
        r.lines = sim->state<DOZ::Sim::Sim_Asic_State>().line;
        for (const auto& t : bus->transcript()) r.data_packets += t.kind == Sim_Kind::ep_out && t.endpoint == 0x02;
        r.dac_reset = sim->state<DOZ::Sim::Sim_Awg_State>().dac_reset;
        r.page_holds_data = api->awg->pages.user_page(0).exist();
        return r;
    }

    void TearDown() override {
        api.reset();
        Sim_Bus_Test::TearDown();
    }

    DOZ::Sim::Sim_Module* sim = nullptr;
    std::unique_ptr<DOZ::AWG::AWG_API> api;
};

// The opcodes the finale sends and the index of the transfer before it: the
// finale begins with the first command after the last data packet that is
// not a status request (0xDC).
struct Finale {
    std::set<uint8_t> opcodes;
    std::size_t starts_after = 0;
};

Finale finale_of(const std::vector<DOZ::Sim::Sim_Transfer>& transcript) {
    Finale f;
    std::size_t last_data = 0;
    for (std::size_t i = 0; i < transcript.size(); ++i)
        if (transcript[i].kind == Sim_Kind::ep_out && transcript[i].endpoint == 0x02) last_data = i;
    std::size_t start = last_data + 1;
    while (start < transcript.size() &&
           !(transcript[start].kind == Sim_Kind::ep_out && transcript[start].endpoint == 0x01 &&
             !transcript[start].bytes.empty() && transcript[start].bytes[0] != 0xDC))
        ++start;
    f.starts_after = start - 1;
    for (std::size_t i = start; i < transcript.size(); ++i)
        if (transcript[i].kind == Sim_Kind::ep_out && transcript[i].endpoint == 0x01 && !transcript[i].bytes.empty())
            f.opcodes.insert(transcript[i].bytes[0]);
    return f;
}

TEST_P(Fault_Sweep_Test, EveryTransferOfADownloadFailedOrVanished) {
    fresh();
    const Result clean = download();
    ASSERT_TRUE(clean.outcome.ok()) << clean.outcome.message;
    ASSERT_FALSE(clean.memory.empty());
    ASSERT_TRUE(clean.page_holds_data);
    const std::size_t transfers = bus->transcript().size();
    const Finale finale = finale_of(bus->transcript());
    std::size_t first_data = 0;
    while (first_data < transfers && !(bus->transcript()[first_data].kind == Sim_Kind::ep_out &&
                                       bus->transcript()[first_data].endpoint == 0x02))
        ++first_data;
    ASSERT_GT(transfers, 10u);

    for (const Fault fault : FAULTS) {
        const bool vanish = fault == Fault::vanish;
        for (std::size_t i = 0; i < transfers; ++i) {
            SCOPED_TRACE(std::string(fault_name(fault)) + " at transfer " + std::to_string(i));
            fresh();
            inject_fault(*sim, fault, i);
            const Result r = download();

            EXPECT_EQ(r.progress, 100u);
            EXPECT_LE(r.elapsed_ms, clean.elapsed_ms + 1000);
            // Every transfer here is a failure point: none may pass unseen.
            EXPECT_FALSE(r.outcome.ok());
            EXPECT_EQ(r.outcome.code, vanish ? Outcome_Code::module_gone : Outcome_Code::transfer_failed)
                << r.outcome.message;
            EXPECT_FALSE(r.outcome.message.empty());
            // A data phase that stopped frees its user page: it is never played
            // as if it held the waveform.
            if (r.outcome.message.find("data transfers") != std::string::npos) {
                EXPECT_FALSE(r.page_holds_data);
            }
            if (r.outcome.ok()) {
                EXPECT_EQ(r.memory, clean.memory);
            }
            if (vanish) continue;

            ASSERT_TRUE(r.present);
            // What the prelude changed is put back wherever the failure fell,
            // the finale included: the module still answers.
            for (uint8_t op : finale.opcodes) EXPECT_EQ(r.lines[op], clean.lines[op]) << "opcode " << int(op);
            EXPECT_EQ(r.dac_reset, clean.dac_reset);
            // A failure in the prelude stops the download there: no waveform data.
            if (i < first_data) {
                EXPECT_EQ(r.data_packets, 0u);
            }
            // The failure was a one-off: the same object downloads again.
            const Result again = download();
            EXPECT_TRUE(again.outcome.ok()) << again.outcome.message;
            EXPECT_EQ(again.memory, clean.memory);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, Fault_Sweep_Test, ::testing::ValuesIn(LAYOUTS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kavex_test
