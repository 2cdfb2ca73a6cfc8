// Faults at every transfer of the opening of each family, of the DSM2, SYN
// and WM settings sequences, of an EEPROM record read and of the two-stage
// boot, and at the transfers of a WM download where what a failure leaves
// changes, through the API as a client sees it: the module fails once at a
// transfer or leaves the bus there, and at each EP1 IN read its answer is
// left queued, lost, late or taken in part. For each: never a wrong ok (an ok operation
// leaves the module as a clean run does), bounded virtual time, and after a
// one-off failure the next operation on the same object (the opening again,
// the same settings again, a getter) is right against the module's state.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <kavex/awg_api.h>
#include <kavex/dsm2_api.h>
#include <kavex/dsm_api.h>
#include <kavex/syn_api.h>
#include <kavex/wm_api.h>
#include "common/sim_fixture.h"
#include "families/dsm/dsm_clr.h"
#include "sim/sim_bus_file.h"
#include "sim/sim_fpga_families.h"
#include "sim/sim_hardware.h"
#include "support/fatal.h"
#include "support/format.h"

namespace kavex_test {
namespace {

using DOZ::Outcome_Code;
using DOZ::Sim::Answer_Fault;
using DOZ::sformat;

// One simulated module and the API object on it.
struct World {
    std::shared_ptr<DOZ::Sim::Sim_Bus> bus;
    DOZ::Sim::Sim_Module* sim = nullptr;
    std::unique_ptr<DOZ::Common_API> api;
    std::filesystem::path firmware;
    std::optional<DOZ::Outcome> failed;  // a sequence's first failed step
    DOZ::Outcome outcome() const { return failed ? *failed : api->get_outcome(); }
    template <class T>
    T& as() {
        return dynamic_cast<T&>(*api);
    }
    // The registers of the module's FPGA, first..last, as text.
    std::string sfr(int first, int last) const {
        std::string s;
        for (int r = first; r <= last; ++r) s += sformat("%02X ", sim->state<DOZ::Sim::Sim_Fpga_State>().sfr[r]);
        return s;
    }
};

struct Sweep_Case {
    const char* name;
    DOZ::Sim::Sim_Module_Config (*module)();
    std::function<std::unique_ptr<DOZ::Common_API>()> make;
    bool open_first;  // opened before the swept operation
    std::function<void(World&)> op;
    // What the module holds (and the object's view of its identity), as
    // text: an ok operation leaves what a clean one does.
    std::function<std::string(World&)> state;
    // The next operation; "" when it went right, else what is wrong.
    std::function<std::string(World&)> next;
    bool answers;  // also swept with the three answer faults at each EP1 IN
    uint64_t slack_ms;
    // The indices swept of the operation's n transfers (or n EP1 IN reads);
    // none: every one.
    std::function<std::vector<std::size_t>(std::size_t n)> indices = {};
    // Runs once the object is opened, before the operation (what the module
    // holds before it).
    std::function<void(World&)> prepare = {};
    // After a failed operation: "" when what it left is right, else what is wrong.
    std::function<std::string(World&, const DOZ::Outcome&)> left = {};
};

void PrintTo(const Sweep_Case& c, std::ostream* os) { *os << c.name; }

// The AWG620 as it is built (no FPGA: it takes the DAC commands on EP1).
DOZ::Sim::Sim_Module_Config awg_module() { return DOZ::Sim::default_bus_configs().at(0); }
DOZ::Sim::Sim_Module_Config dsm_module() { return dsm_config(2); }
DOZ::Sim::Sim_Module_Config dsm2_module() { return DOZ::Sim::default_bus_configs().at(2); }
DOZ::Sim::Sim_Module_Config syn_module() { return DOZ::Sim::default_bus_configs().at(3); }
DOZ::Sim::Sim_Module_Config wm_module() { return wm_config(5); }
DOZ::Sim::Sim_Module_Config dsm_with_record() {
    auto c = dsm_config(2);
    c.id_option = 0x0102;
    return c;
}
DOZ::Sim::Sim_Module_Config dsm_on_boot() {
    auto c = dsm_config(20);
    c.fw_state = DOZ::Sim::Fw_State::boot;
    c.id_option = 2;
    return c;
}

// The identity the object shows and the firmware the module runs.
std::string identity(World& w) {
    const DOZ::Common_API& a = *w.api;
    return sformat("%s %s/%s sn %u cat %u.%u fw %s/%s %u.%u aux %u model %s", DOZ::Sim::fw_state_name(w.sim->fw_state),
                   a.get_device_name().c_str(), a.get_device_alias().c_str(), a.get_device_sn(), a.get_device_cat(),
                   a.get_device_subcat(), a.get_firmware_name().c_str(), a.get_firmware_alias().c_str(),
                   a.get_firmware_version(), a.get_firmware_subversion(), a.get_firmware_aux(),
                   a.get_module_name().c_str());
}

// An opening: the identity and the registers its start-up writes.
Sweep_Case opening(const char* name, DOZ::Sim::Sim_Module_Config (*module)(),
                   std::function<std::unique_ptr<DOZ::Common_API>()> make, std::function<void(World&)> ini,
                   uint64_t slack_ms = 3000) {
    auto state = [](World& w) { return identity(w) + " | " + w.sfr(0, 63); };
    return {name, module, std::move(make), false, ini, state,
            [ini, state](World& w) {
                ini(w);
                return w.api->get_outcome().ok() ? std::string() : "again: " + w.api->get_outcome().message;
            },
            true, slack_ms};
}

template <class T>
std::function<std::unique_ptr<DOZ::Common_API>()> make() {
    return [] { return std::make_unique<T>(); };
}

// A settings sequence as a client runs it: each setter is an operation with
// its outcome, and the sequence stops at the first that fails (its outcome
// is the sequence's).
template <class T>
void sequence(World& w, std::initializer_list<std::function<void(T&)>> steps) {
    w.failed.reset();
    for (const auto& step : steps) {
        step(w.as<T>());
        if (!w.api->get_outcome().ok()) {
            w.failed = w.api->get_outcome();
            return;
        }
    }
}

// The marker width last: the chirp setters set it from the chirp words as
// they stand, so only the end of the sequence is the same however far an
// earlier run of it got.
void dsm2_settings(World& w) {
    using D = DOZ::DSM2::DSMX2;
    sequence<D>(w, {[](D& d) { d.set_chirp1(0x2000000); }, [](D& d) { d.set_chirp2(0x8000000); },
                    [](D& d) { d.set_chirp3(0x40000); }, [](D& d) { d.set_reset_t1(5); },
                    [](D& d) { d.set_reset_t2(6); }, [](D& d) { d.set_marker_start(1); },
                    [](D& d) { d.set_marker_width(2); }, [](D& d) { d.set_triangle_chirp(true); },
                    [](D& d) { d.set_free_run(true); }});
}

void syn_settings(World& w) {
    using S = DOZ::SYN::SYN;
    sequence<S>(w, {[](S& s) { s.set_frequency_code_cha(0x12345678); }, [](S& s) { s.set_phase_code_cha(0xABC); },
                    [](S& s) { s.set_frequency_code_chb(0x0F0F0F0F); }, [](S& s) { s.set_phase_code_chb(0x123); }});
}

void wm_settings(World& w) {
    using M = DOZ::WM::WM_API;
    sequence<M>(w, {[](M& m) { m.set_sel(2); }, [](M& m) { m.set_tsel0(1); }, [](M& m) { m.set_tsel1(2); },
                    [](M& m) { m.set_tsel2(3); }, [](M& m) { m.set_tsel3(1); }, [](M& m) { m.set_rz(true); },
                    [](M& m) { m.set_index_reset(true); }, [](M& m) { m.set_dac_reset(false); }});
}

// The settings again, ok; then what the getters read equals what the module holds.
std::string dsm2_next(World& w) {
    dsm2_settings(w);
    auto& d = w.as<DOZ::DSM2::DSMX2>();
    if (!w.outcome().ok()) return "again: " + w.outcome().message;
    const auto& sfr = w.sim->state<DOZ::Sim::Sim_Fpga_State>().sfr;
    auto word = [&](int first) {
        return uint64_t{sfr[first]} | uint64_t{sfr[first + 1]} << 8 | uint64_t{sfr[first + 2]} << 16 |
               uint64_t{sfr[first + 3]} << 24;
    };
    const std::string read = sformat("%llx %llx %llx %llu %llu %u", (unsigned long long)d.get_chirp1(),
                                     (unsigned long long)d.get_chirp2(), (unsigned long long)d.get_chirp3(),
                                     (unsigned long long)d.get_reset_t1(), (unsigned long long)d.get_reset_t2(),
                                     d.get_marker_start());
    const std::string held = sformat("%llx %llx %llx %u %u %u", (unsigned long long)word(10),
                                     (unsigned long long)word(14), (unsigned long long)word(18), sfr[30], sfr[31],
                                     sfr[28]);
    if (!d.get_outcome().ok()) return "getters: " + d.get_outcome().message;
    return read == held ? std::string() : "getters read " + read + ", the module holds " + held;
}

std::string again(World& w, void (*settings)(World&)) {
    settings(w);
    return w.outcome().ok() ? std::string() : "again: " + w.outcome().message;
}

// The identity record as the object decoded it.
std::string id_record(World& w) {
    const DOZ::Module_Common& c = w.as<DOZ::DSM::DSMX>().dsm->common;
    return sformat("%s %s sn %u option %04X cat %d.%d", c.get_eprom_id_model().value_or("-").c_str(),
                   c.get_eprom_id_alias().value_or("-").c_str(), c.get_eprom_id_sn(), c.get_eprom_id_option(),
                   c.get_eprom_id_cat(), c.get_eprom_id_cat_sub());
}

std::string hex_record(uint16_t address, std::initializer_list<uint8_t> data) {
    unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF);
    std::string s = sformat(":%02X%04X00", static_cast<unsigned>(data.size()), address);
    for (uint8_t b : data) {
        s += sformat("%02X", b);
        sum += b;
    }
    return s + sformat("%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
}

// The WM download as the module found it: running (bit 0) a table of its
// own, with register 11 bits the download keeps.
constexpr uint8_t WM_FOUND = 0xF1;
constexpr std::size_t WM_BYTES = DOZ::Sim::Sim_Wm_State::BYTES;
uint16_t old_sample(std::size_t n) { return static_cast<uint16_t>((n * 37 + 5) & 0xFFF); }

void wm_prepare(World& w) {
    auto& t = w.sim->state<DOZ::Sim::Sim_Wm_State>();
    t = DOZ::Sim::Sim_Wm_State();
    for (std::size_t n = 0; n < t.samples.size(); ++n) t.samples[n] = old_sample(n);
    w.sim->state<DOZ::Sim::Sim_Fpga_State>().sfr[11] = WM_FOUND;
}

void wm_download(World& w) { w.as<DOZ::WM::WM_API>().go(); }

std::string wm_table(World& w) {
    const auto& t = w.sim->state<DOZ::Sim::Sim_Wm_State>();
    uint64_t h = 1469598103934665603ull;  // FNV-1a over the samples
    for (uint16_t v : t.samples) h = (h ^ v) * 1099511628211ull;
    return w.sfr(8, 16) + sformat("| %zu bytes strobed, samples %016llx", t.written.count(), (unsigned long long)h);
}

// What a failed WM download left: no strobe sent, register 11 as found (put
// back, or never written) and the old table; a table strobed in part, out of download mode and stopped
// (never started on the way); the whole table, running.
std::string wm_left(World& w, const DOZ::Outcome& o) {
    const auto& t = w.sim->state<DOZ::Sim::Sim_Wm_State>();
    const bool whole = t.written.count() == WM_BYTES;
    bool written = false, strobe_sent = false, started = false;
    for (const auto& x : w.bus->transcript()) {
        const auto& b = x.bytes;
        if (x.kind != DOZ::Sim::Sim_Kind::ep_out || b.size() < 4 || b[0] != 202 || b[1] != 23 || b[2] != 11) continue;
        written = true;
        started = started || (strobe_sent && (b[3] & 1) != 0);
        strobe_sent = strobe_sent || (b[3] & 2) != 0;
    }
    if (started && !whole) return "a half-written table was started";
    if (!w.sim->present) return "";
    const uint8_t r11 = w.sim->state<DOZ::Sim::Sim_Fpga_State>().sfr[11];
    const uint8_t want = strobe_sent && !whole ? WM_FOUND & ~5u : WM_FOUND;
    if (r11 != want) return sformat("register 11 holds %02X, not %02X", r11, want);
    if (!strobe_sent) {
        for (std::size_t n = 0; n < t.samples.size(); ++n)
            if (t.samples[n] != old_sample(n)) return sformat("sample %zu changed with no strobe sent", n);
    }
    const char* says = !written      ? "the download wrote nothing"
                       : !strobe_sent ? "register 11 was put back as found (0xF1)"
                       : whole      ? "was written: the module was started on it"
                                    : "the table is incomplete and the module was left stopped";
    if (o.message.find(says) == std::string::npos) return "the outcome does not say \"" + std::string(says) + "\"";
    return "";
}

// The download's start (the read, download mode, the first plane and a
// byte of the next), its end (the last two bytes, run) and a stride through
// the middle: every kind of transfer of its 24628, at every place it
// changes what a failure leaves.
std::vector<std::size_t> wm_indices(std::size_t n) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < n; ++i)
        if (i < 12 || (i >= 510 && i < 524) || i + 12 >= n || i % 1021 == 0) at.push_back(i);
    return at;
}

void boot_ini(World& w) {
    auto& d = w.as<DOZ::DSM::DSMX>();
    d.set_firmware_directory(w.firmware.string());
    try {
        d.ini(20);
    } catch (const DOZ::Fatal_Error& e) {
        EXPECT_EQ(e.status, 1);
    }
}

const Sweep_Case CASES[] = {
    opening("open_awg", awg_module, make<DOZ::AWG::AWG_API>(), [](World& w) { w.as<DOZ::AWG::AWG_API>().ini(1); }),
    opening("open_dsm", dsm_module, make<DOZ::DSM::DSMX>(), [](World& w) { w.as<DOZ::DSM::DSMX>().ini(2); }),
    opening("open_dsm2", dsm2_module, make<DOZ::DSM2::DSMX2>(), [](World& w) { w.as<DOZ::DSM2::DSMX2>().ini(3); }),
    opening("open_syn", syn_module, make<DOZ::SYN::SYN>(), [](World& w) { w.as<DOZ::SYN::SYN>().ini(4); }),
    opening("open_wm", wm_module, make<DOZ::WM::WM_API>(), [](World& w) { w.as<DOZ::WM::WM_API>().ini(5); }),
    {"dsm2_settings", dsm2_module, make<DOZ::DSM2::DSMX2>(), true, dsm2_settings,
     [](World& w) { return w.sfr(8, 32); }, dsm2_next, true, 3000},
    {"syn_settings", syn_module, make<DOZ::SYN::SYN>(), true, syn_settings,
     [](World& w) {
         const auto& s = w.sim->state<DOZ::Sim::Sim_Syn_State>();
         return sformat("%08X %03X %08X %03X | ", s.frequency[0], s.phase[0], s.frequency[1], s.phase[1]) +
                w.sfr(10, 11) + w.sfr(30, 35) + w.sfr(40, 45);
     },
     [](World& w) { return again(w, syn_settings); }, false, 3000},
    {"wm_settings", wm_module, make<DOZ::WM::WM_API>(), true, wm_settings, [](World& w) { return w.sfr(11, 16); },
     [](World& w) { return again(w, wm_settings); }, false, 3000},
    {"wm_download", wm_module, make<DOZ::WM::WM_API>(), true, wm_download, wm_table,
     [](World& w) { return again(w, wm_download); }, true, 3000, wm_indices, wm_prepare, wm_left},
    {"record_read", dsm_with_record, make<DOZ::DSM::DSMX>(), true,
     [](World& w) { w.as<DOZ::DSM::DSMX>().parser("%eprom_id_get\n"); }, id_record,
     [](World& w) {
         w.as<DOZ::DSM::DSMX>().parser("%eprom_id_get\n");
         return w.api->get_outcome().ok() ? std::string() : "again: " + w.api->get_outcome().message;
     },
     true, 3000},
    // A failed boot (status 1) releases the module; the next opening of the
    // object boots it, or takes the second stage when it is left on the
    // downloader. A vanished module costs the boot's searches.
    opening("two_stage_boot", dsm_on_boot, make<DOZ::DSM::DSMX>(), boot_ini, 40000),
};

class Operation_Fault_Sweep_Test : public Sim_Bus_Test, public ::testing::WithParamInterface<Sweep_Case> {
protected:
    void SetUp() override {
        Sim_Bus_Test::SetUp();
        firmware = dir / "firmware";
        std::filesystem::create_directories(firmware);
        std::ofstream(firmware / "downloader.hex")
            << hex_record(0x0000, {0x02, 0x00, 0x10}) << hex_record(0x0010, {0x80, 0xFE}) << ":00000001FF\n";
        std::ofstream(firmware / "dsm737.hex") << hex_record(0x0100, {0x75, 0x81, 0x30}) << hex_record(0x3000, {1, 2, 3})
                                               << ":00000001FF\n";
    }
    // A fresh bus with the case's module, and the object (opened when the case says).
    World fresh() {
        world.api.reset();
        DOZ::Sim::uninstall_sim_bus();
        World w;
        w.bus = bus = DOZ::Sim::Sim_Bus::create();
        DOZ::Sim::install_sim_bus(bus);
        w.sim = &bus->add_module(GetParam().module());
        w.firmware = firmware;
        w.api = GetParam().make();
        if (GetParam().open_first) open(w);
        if (GetParam().prepare) GetParam().prepare(w);
        bus->clear_transcript();
        return w;
    }
    void open(World& w) {
        if (auto* a = dynamic_cast<DOZ::AWG::AWG_API*>(w.api.get())) a->ini(w.sim->config.sn);
        else if (auto* d = dynamic_cast<DOZ::DSM::DSMX*>(w.api.get())) d->ini(w.sim->config.sn);
        else if (auto* d2 = dynamic_cast<DOZ::DSM2::DSMX2*>(w.api.get())) d2->ini(w.sim->config.sn);
        else if (auto* s = dynamic_cast<DOZ::SYN::SYN*>(w.api.get())) s->ini(w.sim->config.sn);
        else if (auto* m = dynamic_cast<DOZ::WM::WM_API*>(w.api.get())) m->ini(w.sim->config.sn);
        ASSERT_TRUE(w.api->get_outcome().ok()) << w.api->get_outcome().message;
    }
    void TearDown() override {
        world.api.reset();
        Sim_Bus_Test::TearDown();
    }
    std::filesystem::path firmware;
    World world;
};

TEST_P(Operation_Fault_Sweep_Test, EveryTransferFailedVanishedOrItsAnswerMishandled) {
    const Sweep_Case& c = GetParam();
    world = fresh();
    uint64_t t0 = bus->now_ms();
    c.op(world);
    const uint64_t clean_ms = bus->now_ms() - t0;
    ASSERT_TRUE(world.outcome().ok()) << world.outcome().message;
    const std::string clean = c.state(world);
    std::size_t transfers = 0, answers = 0;
    for (const auto& t : bus->transcript()) {
        ++transfers;
        answers += t.kind == DOZ::Sim::Sim_Kind::ep_in && t.endpoint == 0x81;
    }
    ASSERT_GT(transfers, 3u);
    if (c.answers) {
        ASSERT_GT(answers, 0u);
    }

    struct Fault {
        const char* name;
        bool vanish;
        bool answers_only;  // counted over the EP1 IN reads
        Answer_Fault answer;
    };
    const Fault faults[] = {
        {"fail", false, false, Answer_Fault::queued},
        {"vanish", true, false, Answer_Fault::queued},
        {"answer lost", false, true, Answer_Fault::lost},
        {"answer late", false, true, Answer_Fault::late},
        {"answer partial", false, true, Answer_Fault::partial},
    };
    int wrong_ok = 0;
    for (const Fault& f : faults) {
        if (f.answers_only && !c.answers) continue;
        const std::size_t n = f.answers_only ? answers : transfers;
        std::vector<std::size_t> at;
        if (c.indices) {
            at = c.indices(n);
        } else {
            for (std::size_t i = 0; i < n; ++i) at.push_back(i);
        }
        for (const std::size_t i : at) {
            SCOPED_TRACE(std::string(f.name) + " at " + (f.answers_only ? "EP1 IN " : "transfer ") +
                         std::to_string(i));
            world = fresh();
            DOZ::Sim::Sim_Module& m = *world.sim;
            m.faults.answer_fault = f.answer;
            if (f.answers_only) m.faults.count_endpoint = 0x81;
            const uint64_t from = f.answers_only ? 0 : m.transfer_count;
            if (f.answers_only) m.transfer_count = 0;
            if (f.vanish) {
                m.faults.vanish_before_transfer = from + i;
            } else {
                m.faults.fail_transfers = {from + i};
            }
            t0 = bus->now_ms();
            c.op(world);
            EXPECT_LE(bus->now_ms() - t0, clean_ms + c.slack_ms);
            const DOZ::Outcome o = world.outcome();
            if (o.ok()) {
                // Never a wrong ok.
                const std::string s = c.state(world);
                if (s != clean) ++wrong_ok;
                EXPECT_EQ(s, clean) << "an ok outcome after the fault";
            } else {
                EXPECT_FALSE(o.message.empty());
                if (c.left) {
                    EXPECT_EQ(c.left(world, o), "") << o.message;
                }
            }
            if (f.vanish) {
                EXPECT_FALSE(o.ok());
                continue;
            }
            ASSERT_TRUE(m.present);
            // The failure was a one-off: the next operation is right.
            const std::string wrong = c.next(world);
            EXPECT_EQ(wrong, "") << "after: " << o.message;
            EXPECT_EQ(c.state(world), clean) << "after: " << o.message;
        }
    }
    EXPECT_EQ(wrong_ok, 0);
}

INSTANTIATE_TEST_SUITE_P(Operations, Operation_Fault_Sweep_Test, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A read that timed out after moving part of a packet took that packet: of
// a record's two answer packets, the resync before the next request reads
// the second alone (no wait for the first, which is gone), and the bytes
// that came are no record.
class Partial_Read_Test : public Sim_Bus_Test {};

TEST_F(Partial_Read_Test, TheRecordPacketTakenInPartIsNotWaitedFor) {
    DOZ::Sim::Sim_Module& m = add_module(dsm_with_record());
    DOZ::DSM::DSMX d;
    d.ini(2);
    ASSERT_TRUE(d.get_outcome().ok()) << d.get_outcome().message;
    d.parser("%eprom_id_get\n");
    const DOZ::Module_Common& c = d.dsm->common;
    const std::string clean = sformat("%s %u %04X", c.get_eprom_id_model().value_or("-").c_str(), c.get_eprom_id_sn(),
                                      c.get_eprom_id_option());
    // EP1 IN 0 answers whether there is an EEPROM, 1 and 2 are the record.
    m.faults.count_endpoint = 0x81;
    m.transfer_count = 0;
    m.faults.fail_transfers = {1};
    m.faults.answer_fault = Answer_Fault::partial;
    bus->clear_transcript();
    d.parser("%eprom_id_get\n");
    EXPECT_EQ(d.get_outcome().code, Outcome_Code::transfer_failed) << d.get_outcome().message;
    d.parser("%eprom_id_get\n");
    EXPECT_TRUE(d.get_outcome().ok()) << d.get_outcome().message;
    EXPECT_EQ(sformat("%s %u %04X", c.get_eprom_id_model().value_or("-").c_str(), c.get_eprom_id_sn(),
                      c.get_eprom_id_option()),
              clean);

    // On the wire: the read taken in part, then one read (the record's second
    // packet, whole) before the resync's identity request.
    const auto& t = bus->transcript();
    std::size_t partial = 0;
    while (partial < t.size() && !(t[partial].kind == DOZ::Sim::Sim_Kind::ep_in &&
                                   t[partial].status == USB::Transfer_Status::timeout))
        ++partial;
    ASSERT_LT(partial, t.size());
    EXPECT_EQ(t[partial].bytes.size(), 32u);
    std::vector<std::size_t> owed_reads;
    std::size_t k = partial + 1;
    for (; k < t.size() && !(t[k].kind == DOZ::Sim::Sim_Kind::ep_out && t[k].bytes.at(0) == 0xFD); ++k)
        if (t[k].kind == DOZ::Sim::Sim_Kind::ep_in) owed_reads.push_back(k);
    ASSERT_LT(k, t.size()) << "no resync";
    ASSERT_EQ(owed_reads.size(), 1u);
    EXPECT_EQ(t[owed_reads[0]].status, USB::Transfer_Status::ok);
    EXPECT_EQ(t[owed_reads[0]].bytes.size(), 64u);
}

}  // namespace
}  // namespace kavex_test
