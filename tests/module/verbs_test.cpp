// What each verb means for each family is the family's own operation: what
// a Module sends for download, run, stop (and the settings of a download)
// is exactly what the family operations send; a verb a family lacks is
// not_supported and sends nothing; a batch of settings stops at its first
// failure, which is its outcome.
#include <gtest/gtest.h>

#include <functional>

#include <kavex/dsm2_api.h>
#include <kavex/syn_api.h>
#include <kavex/wm_api.h>

#include "module/module_fixture.h"
#include "sim/sim_bus_file.h"

using namespace kavex_test;

namespace {

using Packets = std::vector<std::vector<uint8_t>>;
using Values = std::vector<std::pair<std::string, std::string>>;

class Verbs_Test : public Module_Test {
protected:
    template <class Api>
    Packets direct(uint32_t sn, const std::function<void(Api&)>& act) {
        fresh();
        Api api;
        api.ini(sn);
        bus->clear_transcript();
        act(api);
        return ep1_out();
    }
    Packets through_module(uint32_t sn, const std::function<DOZ::Outcome(DOZ::Driver::Module&)>& act) {
        fresh();
        const std::unique_ptr<DOZ::Driver::Module> m = open(sn, DOZ::Open_Kind::configure);
        bus->clear_transcript();
        const DOZ::Outcome o = act(*m);
        EXPECT_TRUE(o.ok()) << o.message;
        return ep1_out();
    }
};

TEST_F(Verbs_Test, TheVerbsSendWhatTheFamilyOperationsSend) {
    using DOZ::DSM2::DSMX2;
    using DOZ::SYN::SYN;
    using DOZ::WM::WM_API;
    const auto set_and_download = [](Values v) {
        return [v](DOZ::Driver::Module& m) {
            const DOZ::Outcome o = m.set_many(v);
            return o.ok() ? m.download() : o;
        };
    };
    EXPECT_EQ(through_module(3, set_and_download({{"chirp1", "1000"}, {"chirp2", "2000"}, {"reset_t3", "7"}})),
              direct<DSMX2>(3, [](auto& a) { a.set_chirp1(1000); a.set_chirp2(2000); a.set_reset_t3(7); }));
    EXPECT_EQ(through_module(3, [](auto& m) { return m.run(); }), direct<DSMX2>(3, [](auto& a) { a.set_free_run(true); }));
    EXPECT_EQ(through_module(3, [](auto& m) { return m.arm(); }), direct<DSMX2>(3, [](auto& a) { a.set_arm(true); }));
    EXPECT_EQ(through_module(3, [](auto& m) { return m.stop(); }), direct<DSMX2>(3, [](auto& a) { a.set_abort(true); }));

    EXPECT_EQ(through_module(4, set_and_download({{"freq_code_a", "0x1A2B3C4D"}, {"phase_code_b", "0x234"}})),
              direct<SYN>(4, [](auto& a) { a.set_frequency_code_cha(0x1A2B3C4D); a.set_phase_code_chb(0x234); }));
    EXPECT_EQ(through_module(4, [](auto& m) { return m.run(); }), direct<SYN>(4, [](auto& a) { a.set_reset(false); }));
    EXPECT_EQ(through_module(4, [](auto& m) { return m.stop(); }), direct<SYN>(4, [](auto& a) { a.set_reset(true); }));

    const Packets wm = through_module(5, set_and_download({{"style", "ramp"}, {"freq_a", "3"}, {"freq_b", "2"}}));
    EXPECT_EQ(wm, direct<WM_API>(5, [](auto& a) {
                  a.parser("!ramp\n");
                  a.set_freq_A(3);
                  a.set_freq_B(2);
                  a.go();
              }));
    EXPECT_GT(wm.size(), 6144u);  // one strobe per table byte at least
    EXPECT_EQ(through_module(5, [](auto& m) { return m.stop(); }), direct<WM_API>(5, [](auto& a) { a.reset_master(); }));
}

TEST_F(Verbs_Test, AVerbAFamilyLacksIsNotSupportedAndSendsNothing) {
    const struct {
        uint32_t sn;
        DOZ::Verb verb;
        const char* says;
    } cases[] = {
        {3, DOZ::Verb::trigger, "a DSM2 module takes no trigger"},
        {4, DOZ::Verb::trigger, "a SYN module has no trigger"},
        {4, DOZ::Verb::arm, "a SYN module has no arm"},
        {5, DOZ::Verb::run, "a WM module runs its table when it is downloaded"},
        {5, DOZ::Verb::arm, "a WM module has no arm"},
        {5, DOZ::Verb::trigger, "a WM module has no trigger"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const std::unique_ptr<DOZ::Driver::Module> m = open(c.sn, DOZ::Open_Kind::configure);
        bus->clear_transcript();
        EXPECT_FALSE(m->supports(c.verb));
        const DOZ::Outcome o = c.verb == DOZ::Verb::run ? m->run() : c.verb == DOZ::Verb::arm ? m->arm() : m->trigger();
        EXPECT_EQ(o.code, DOZ::Outcome_Code::not_supported);
        EXPECT_EQ(o.message.rfind(c.says, 0), 0u) << o.message;
        EXPECT_TRUE(bus->transcript().empty());
    }
}

TEST_F(Verbs_Test, ABatchStopsAtItsFirstFailureWhichIsItsOutcome) {
    // SYN: the first EP1 transfer of the second code write fails. The
    // transfers of the opening and of one code write are counted on a bus
    // without the fault.
    DOZ::Sim::Sim_Module_Config syn = DOZ::Sim::default_bus_configs().at(3);
    const auto ep1_transfers = [this] {
        std::size_t n = 0;
        for (const DOZ::Sim::Sim_Transfer& t : bus->transcript()) n += t.endpoint == 0x01;
        return n;
    };
    std::size_t opening = 0, one_write = 0;
    {
        fresh({syn});
        const std::unique_ptr<DOZ::Driver::Module> m = open(syn.sn, DOZ::Open_Kind::configure);
        opening = ep1_transfers();
        bus->clear_transcript();
        ASSERT_TRUE(m->set("freq_code_a", "0x1A2B3C4D").ok());
        one_write = ep1_transfers();
        ASSERT_GT(one_write, 0u);
    }
    fresh({syn});
    bus->find_module(syn.sn)->faults.fail_transfers = {opening + one_write};
    bus->find_module(syn.sn)->faults.count_endpoint = 0x01;
    const std::unique_ptr<DOZ::Driver::Module> m = open(syn.sn, DOZ::Open_Kind::configure);
    bus->clear_transcript();
    const DOZ::Outcome o =
        m->set_many({{"freq_code_a", "0x1A2B3C4D"}, {"freq_code_b", "0x11111111"}, {"phase_code_a", "0x222"}});
    EXPECT_EQ(o.code, DOZ::Outcome_Code::transfer_failed) << o.message;
    EXPECT_EQ(m->outcome().code, DOZ::Outcome_Code::transfer_failed);
    // The second write failed at its first transfer (the rest of it went out
    // after the channel was back in step: two identity requests), and the
    // phase code was never sent.
    EXPECT_EQ(ep1_transfers(), 2 * one_write + 2);
    // The code the module took is known; the one whose write failed is not
    // (what the module kept of it is not known), nor the one never sent.
    EXPECT_EQ(m->get("freq_code_a").text, "0x1A2B3C4D");
    EXPECT_FALSE(m->get("freq_code_b").known);
    EXPECT_FALSE(m->get("phase_code_a").known);
}

}  // namespace
