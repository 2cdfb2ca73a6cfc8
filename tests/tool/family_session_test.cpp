// The tool drives the DSM2, SYN and WM families through their own API
// operations: what it sends for download, run and stop is exactly what the
// family operation sends, never the common AWG sequence.
#include <gtest/gtest.h>

#include <functional>

#include <kavex/dsm2_api.h>
#include <kavex/sim.h>
#include <kavex/syn_api.h>
#include <kavex/wm_api.h>
#include "common/temp_dir.h"
#include "family_session.h"

using namespace kavex_test;
using kavex_tool::Family;
using kavex_tool::Family_Session;
using kavex_tool::Family_Settings;

namespace {

using Packets = std::vector<std::vector<uint8_t>>;

class Family_Session_Test : public Temp_Dir_Test {
protected:
    void TearDown() override {
        DOZ::Sim::uninstall_simulated_bus();
        Temp_Dir_Test::TearDown();
    }
    // The default bus: DSM2 SN 3, SYN SN 4, WM SN 5.
    void fresh() {
        std::string error;
        ASSERT_TRUE(DOZ::Sim::install_simulated_bus({}, error)) << error;
    }
    // The EP1 OUT packets since the transcript was last cleared.
    static Packets ep1_out() {
        Packets p;
        for (const DOZ::Sim::Sim_Transfer& t : DOZ::Sim::simulated_transcript())
            if (t.kind == DOZ::Sim::Sim_Kind::ep_out && t.endpoint == 0x01) p.push_back(t.bytes);
        return p;
    }
    template <class Api>
    Packets direct(uint32_t sn, const std::function<void(Api&)>& act) {
        fresh();
        Api api;
        api.ini(sn);
        DOZ::Sim::clear_simulated_transcript();
        act(api);
        return ep1_out();
    }
    Packets through_tool(uint32_t sn, Family f, const std::function<void(Family_Session&)>& act) {
        fresh();
        Family_Session s;
        EXPECT_TRUE(s.open(sn, f));
        DOZ::Sim::clear_simulated_transcript();
        act(s);
        EXPECT_TRUE(s.outcome().ok()) << s.outcome().message;
        return ep1_out();
    }
};

TEST_F(Family_Session_Test, DownloadRunAndStopSendWhatTheFamilyOperationsSend) {
    using DOZ::DSM2::DSMX2;
    using DOZ::SYN::SYN;
    using DOZ::WM::WM_API;
    std::string e;
    Family_Settings dsm2;
    dsm2.chirp[0] = 1000;
    dsm2.chirp[1] = 2000;
    dsm2.reset_t[2] = 7;
    Family_Settings syn;
    syn.freq_code[0] = 0x1A2B3C4D;
    syn.phase_code[1] = 0x1234;
    Family_Settings wm;
    wm.wm_ramp = true;
    wm.freq_a = 3;
    wm.freq_b = 2;

    EXPECT_EQ(through_tool(3, Family::dsm2, [&](auto& s) { s.download(dsm2); }),
              direct<DSMX2>(3, [](auto& a) { a.set_chirp1(1000); a.set_chirp2(2000); a.set_reset_t3(7); }));
    EXPECT_EQ(through_tool(3, Family::dsm2, [&](auto& s) { s.run(false, e); }),
              direct<DSMX2>(3, [](auto& a) { a.set_free_run(true); }));
    EXPECT_EQ(through_tool(3, Family::dsm2, [&](auto& s) { s.run(true, e); }),
              direct<DSMX2>(3, [](auto& a) { a.set_arm(true); }));
    EXPECT_EQ(through_tool(3, Family::dsm2, [&](auto& s) { s.stop(e); }),
              direct<DSMX2>(3, [](auto& a) { a.set_abort(true); }));

    EXPECT_EQ(through_tool(4, Family::syn, [&](auto& s) { s.download(syn); }),
              direct<SYN>(4, [](auto& a) { a.set_frequency_code_cha(0x1A2B3C4D); a.set_phase_code_chb(0x1234); }));
    EXPECT_EQ(through_tool(4, Family::syn, [&](auto& s) { s.run(false, e); }),
              direct<SYN>(4, [](auto& a) { a.set_reset(false); }));
    EXPECT_EQ(through_tool(4, Family::syn, [&](auto& s) { s.stop(e); }),
              direct<SYN>(4, [](auto& a) { a.set_reset(true); }));

    const Packets wm_download = through_tool(5, Family::wm, [&](auto& s) { s.download(wm); });
    EXPECT_EQ(wm_download, direct<WM_API>(5, [](auto& a) {
                  a.parser("!ramp\n");
                  a.set_freq_A(3);
                  a.set_freq_B(2);
                  a.go();
              }));
    EXPECT_GT(wm_download.size(), 6144u);  // one strobe per table byte at least
    EXPECT_EQ(through_tool(5, Family::wm, [&](auto& s) { s.stop(e); }),
              direct<WM_API>(5, [](auto& a) { a.reset_master(); }));
    // A WM module has no run of its own.
    fresh();
    Family_Session w;
    ASSERT_TRUE(w.open(5, Family::wm));
    DOZ::Sim::clear_simulated_transcript();
    EXPECT_FALSE(w.run(false, e));
    EXPECT_EQ(e, "a WM module runs its table when it is downloaded: kavex download 5");
    EXPECT_TRUE(ep1_out().empty());
}

TEST_F(Family_Session_Test, ADownloadStopsAtItsFirstFailedSetterAndEndsWithItsOutcome) {
    using DOZ::SYN::SYN;
    using DOZ::WM::WM_API;
    std::string error;
    // WM: a divisor the API refuses; the table is not started after it.
    Family_Settings wm;
    wm.wm_ramp = true;
    wm.freq_a = 3;
    wm.freq_b = 0;
    fresh();
    {
        Family_Session s;
        ASSERT_TRUE(s.open(5, Family::wm));
        DOZ::Sim::clear_simulated_transcript();
        s.download(wm);
        EXPECT_EQ(s.outcome().code, DOZ::Outcome_Code::bad_argument) << s.outcome().message;
        EXPECT_FALSE(s.succeeded("download", error));
        EXPECT_EQ(ep1_out(), direct<WM_API>(5, [](auto& a) { a.parser("!ramp\n"); a.set_freq_A(3); }));
    }

    // SYN: the first EP1 transfer of the second code write fails (fail_at
    // counts from 0). The transfers the opening and one code write make are
    // counted on a bus without the fault.
    const std::string syn_line = "module pid=0x101 cat=6 subcat=0 sn=4 name=SYN841 alias=SYN";
    const auto ep1_transfers = [] {
        std::vector<DOZ::Sim::Sim_Transfer> out;
        for (const DOZ::Sim::Sim_Transfer& t : DOZ::Sim::simulated_transcript())
            if (t.endpoint == 0x01) out.push_back(t);
        return out;
    };
    DOZ::Sim::Sim_Setup setup;
    setup.bus_text = syn_line + "\n";
    ASSERT_TRUE(DOZ::Sim::install_simulated_bus(setup, error)) << error;
    Family_Settings all;
    all.freq_code[0] = 0x1A2B3C4D;
    std::size_t opening = 0, one_write = 0;
    {
        Family_Session s;
        ASSERT_TRUE(s.open(4, Family::syn));
        opening = ep1_transfers().size();
        DOZ::Sim::clear_simulated_transcript();
        s.download(all);
        ASSERT_TRUE(s.outcome().ok());
        one_write = ep1_transfers().size();
        ASSERT_GT(one_write, 0u);
    }
    setup.bus_text = syn_line + " fault_ep=0x01 fail_at=" + std::to_string(opening + one_write) + "\n";
    ASSERT_TRUE(DOZ::Sim::install_simulated_bus(setup, error)) << error;
    all.freq_code[1] = 0x11111111;
    all.phase_code[0] = 0x2222;
    all.phase_code[1] = 0x3333;
    Family_Session s;
    ASSERT_TRUE(s.open(4, Family::syn));
    DOZ::Sim::clear_simulated_transcript();
    s.download(all);
    EXPECT_EQ(s.outcome().code, DOZ::Outcome_Code::transfer_failed) << s.outcome().message;
    EXPECT_FALSE(s.succeeded("download", error));
    // The second write failed at its first transfer (the rest of it went out
    // after the channel was back in step: two identity requests) and the
    // phase codes were never sent.
    const std::vector<DOZ::Sim::Sim_Transfer> sent = ep1_transfers();
    ASSERT_EQ(sent.size(), 2 * one_write + 2);
    EXPECT_NE(sent[one_write].status, USB::Transfer_Status::ok);
}

}  // namespace
