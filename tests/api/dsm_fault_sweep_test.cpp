// Faults at every transfer of a DSM download, through the API: the outcome
// is never ok after a failed transfer, nothing hangs, progress ends at 100,
// the prelude's state is restored while the module is still there, a
// stopped user-page download frees its page, and after a one-off failure the
// next download on the same object reads back right.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>
#include <vector>

#include <kavex/dsm_api.h>
#include "common/sim_fixture.h"
#include "families/dsm/dsm_clr.h"
#include "sim/sim_hardware.h"
#include "sim/sim_memory.h"

namespace kavex_test {
namespace {

using DOZ::Outcome_Code;
using DOZ::Sim::Sim_Kind;

// Sweeps one injected fault over each transfer of a DSM download, once for each row of PATHS. A
// clean download first gives the reference: its memory, ASIC lines, elapsed time and number of
// transfers. For each transfer index the fixture then builds a new bus, module and API object,
// arms one fault, downloads and compares the result with that reference. The clean transcript also
// shows where the closing commands begin, which decides when the ASIC lines can be compared.
constexpr uint8_t SN = 4;

struct Path_Case {
    const char* name;
    int32_t code;
    bool user_page;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const Path_Case& c, std::ostream* os) { *os << c.name; }

const Path_Case PATHS[] = {
    {"user_page", 0, true},
    {"direct_page", 253, false},
};

struct Result {
    DOZ::Outcome outcome;
    uint32_t progress = 0;
    bool present = true;
    uint64_t elapsed_ms = 0;
    std::map<std::tuple<int, int, int>, std::vector<uint32_t>> memory;
    std::array<std::optional<uint8_t>, 256> lines{};
    std::size_t data_packets = 0;  // EP2 transfers on the wire
    bool page_holds_data = false;
};

class Dsm_Fault_Sweep_Test : public Sim_Bus_Test, public ::testing::WithParamInterface<Path_Case> {
protected:
    // The old API object goes before its bus is uninstalled. Clearing the transcript comes last,
    // so that index 0 of the transcript is the first transfer of the download and not one of the
    // setup.
    void fresh() {
        api.reset();
        DOZ::Sim::uninstall_sim_bus();
        bus = DOZ::Sim::Sim_Bus::create();
        bus->keep_bulk_record(true);
        DOZ::Sim::install_sim_bus(bus);
        DOZ::Sim::Sim_Module_Config cfg = dsm_config(SN);
        cfg.transfer_us = 125;
        sim = &bus->add_module(cfg);
        api = std::make_unique<DOZ::DSM::DSMX>();
        api->ini(SN);
        ASSERT_TRUE(api->get_outcome().ok()) << api->get_outcome().message;
        api->set_code(GetParam().code);
        api->set_delay(5);
        api->set_data_length(700);
        api->set_RESET_T1(3);
        api->set_RESET_T2(2);
        api->set_chirp3(0x123457);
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
        for (const auto& [key, page] : mem.pages) {
            const auto [ram, pg, half] = key;
            r.memory[{ram, pg, half}] = mem.page_words(ram, pg, half);
        }
        r.lines = sim->state<DOZ::Sim::Sim_Asic_State>().line;
        for (const auto& t : bus->transcript()) r.data_packets += t.kind == Sim_Kind::ep_out && t.endpoint == 0x02;
        r.page_holds_data = api->dsm->pages.user_page(0).exist();
        return r;
    }

    void TearDown() override {
        api.reset();
        Sim_Bus_Test::TearDown();
    }

    // Points into the current bus; each fresh() sets it again.
    DOZ::Sim::Sim_Module* sim = nullptr;
    std::unique_ptr<DOZ::DSM::DSMX> api;
};

// The opcodes the finale sends, and the transfer before it: the first
// command after the last data packet that is not a status request.
struct Finale {
    std::set<uint8_t> opcodes;
    std::size_t starts_after = 0;
};

// With the last data packet at index 40, a status request at 41, its reply at 42 and another
// command at 43, start stops at 43 and starts_after is 42. If no such command follows, start runs
// to the end and the opcode set stays empty.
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

TEST_P(Dsm_Fault_Sweep_Test, EveryTransferOfADownloadFailedOrVanished) {
    fresh();
    const Result clean = download();
    ASSERT_TRUE(clean.outcome.ok()) << clean.outcome.message;
    ASSERT_FALSE(clean.memory.empty());
    const std::size_t transfers = bus->transcript().size();
    const Finale finale = finale_of(bus->transcript());
    std::size_t first_data = 0;
    while (first_data < transfers && !(bus->transcript()[first_data].kind == Sim_Kind::ep_out &&
                                       bus->transcript()[first_data].endpoint == 0x02))
        ++first_data;
    ASSERT_GT(transfers, 10u);

    for (int vanish = 0; vanish <= 1; ++vanish) {
        for (std::size_t i = 0; i < transfers; ++i) {
            SCOPED_TRACE(std::string(vanish ? "vanish" : "fail") + " at transfer " + std::to_string(i));
            fresh();
            if (vanish)
                sim->faults.vanish_before_transfer = sim->transfer_count + i;
            else
                sim->faults.fail_transfers = {sim->transfer_count + i};
            const Result r = download();

            EXPECT_EQ(r.progress, 100u);
            EXPECT_LE(r.elapsed_ms, clean.elapsed_ms + 1000);
            EXPECT_FALSE(r.outcome.ok());
            EXPECT_EQ(r.outcome.code, vanish ? Outcome_Code::module_gone : Outcome_Code::transfer_failed)
                << r.outcome.message;
            EXPECT_FALSE(r.outcome.message.empty());
            if (GetParam().user_page && r.outcome.message.find("data transfers") != std::string::npos) {
                EXPECT_FALSE(r.page_holds_data);
            }
            if (vanish) continue;

            ASSERT_TRUE(r.present);
            // What the prelude changed is put back wherever the failure fell,
            // the finale included: the module still answers.
            for (uint8_t op : finale.opcodes) EXPECT_EQ(r.lines[op], clean.lines[op]) << "opcode " << int(op);
            // A failure in the prelude stops the download there: no waveform data.
            if (i < first_data) {
                EXPECT_EQ(r.data_packets, 0u);
            }
            const Result again = download();
            EXPECT_TRUE(again.outcome.ok()) << again.outcome.message;
            EXPECT_EQ(again.memory, clean.memory);
        }
    }
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Paths, Dsm_Fault_Sweep_Test, ::testing::ValuesIn(PATHS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kavex_test
