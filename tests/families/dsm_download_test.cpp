// The DSM downloads on one simulated module: which half each pass writes,
// the prelude's reference voltage, the exits without a finale or without
// traffic, the dump file and its name.
#include <algorithm>
#include <string>
#include <vector>

#include "families/dsm_fixture.h"

namespace kavex_test {
namespace {

class Dsm_Download_Test : public Dsm_Family_Test {
protected:
    void SetUp() override {
        Dsm_Family_Test::SetUp();
        dsm->common.version_asic = 0x0AC;
        dsm->common.module_id = 0x3001;
        DOZ::WF& r = record();
        r.delay = 3;
        r.data_length = 400;  // more than one EP2 packet per pass
        r.code = 0;
    }
    // The half selects (100 low, 101 high, value 1) in the order sent.
    std::vector<int> half_selects() const {
        std::vector<int> out;
        for (const auto& p : ep1_out())
            if ((p[0] == 100 || p[0] == 101) && p.size() > 1 && p[1] == 1) out.push_back(p[0]);
        return out;
    }
    // The value bytes of every request `opcode` sent.
    std::vector<int> values_of(uint8_t opcode) const {
        std::vector<int> out;
        for (const auto& p : ep1_out())
            if (p[0] == opcode && p.size() > 1) out.push_back(p[1]);
        return out;
    }
    std::size_t ep2_packets() const {
        return static_cast<std::size_t>(std::count_if(bus->transcript().begin(), bus->transcript().end(),
                                                      [](const auto& t) { return t.endpoint == 0x02; }));
    }
};

TEST_F(Dsm_Download_Test, UserPagePassesHighHalfFirstThroughAUserPage) {
    dsm->dump_data();
    EXPECT_EQ(half_selects(), (std::vector<int>{101, 100}));
    EXPECT_EQ(dsm->progress, 100u);
    EXPECT_TRUE(dsm->outcome.current().ok()) << dsm->outcome.current().message;
    EXPECT_TRUE(memory().errors.empty());
    // 0x226 mV for a model without the VREF-write value, then the saved 0 back.
    EXPECT_EQ(values_of(60), (std::vector<int>{256 * 550 / 3300, 0}));
    EXPECT_EQ(values_of(61), (std::vector<int>{256 * 1800 / 3300, 0}));
    const std::string log = function_log();
    EXPECT_NE(log.find("In DSM730::write_data_MA172 ...\n"), std::string::npos);
    EXPECT_NE(log.find("User Control Exist: false\n"), std::string::npos);
    EXPECT_NE(log.find("In Loop 1 for RAM writing...\n"), std::string::npos);
    EXPECT_NE(log.find("End of Downloading DATA\n"), std::string::npos);
}

TEST_F(Dsm_Download_Test, DirectPageWriteLowHalfFirstAndAnEmptyClosingPacket) {
    record().code = 253;
    dsm->dump_data();
    EXPECT_EQ(half_selects(), (std::vector<int>{100, 101}));
    // Each pass: 400 words in two packets, then the second flush's empty one.
    EXPECT_EQ(ep2_packets(), 6u);
    const auto& t = bus->transcript();
    std::vector<std::vector<uint8_t>> ep2;
    for (const auto& x : t)
        if (x.endpoint == 0x02) ep2.push_back(x.bytes);
    EXPECT_EQ(ep2[2], (std::vector<uint8_t>{0x02, 0x00, 0x00}));
    EXPECT_TRUE(memory().errors.empty()) << memory().errors.size();
    // L words per half, without the delay samples.
    EXPECT_EQ(memory().page_words(0, memory().write_page, 0).size(), 400u);
    EXPECT_EQ(memory().page_words(0, memory().write_page, 1).size(), 400u);
}

TEST_F(Dsm_Download_Test, OtherAsicSendsNothingForCodeZeroButWritesCode253) {
    dsm->common.version_asic = 0x0A0;
    record().code = 7;
    dsm->progress = 30;
    dsm->dump_data();
    EXPECT_TRUE(bus->transcript().empty());
    EXPECT_EQ(dsm->progress, 100u);
    EXPECT_EQ(dsm->outcome.current().code, DOZ::Outcome_Code::not_supported);
    // Other ASIC: vref 0x2EE for the direct page write.
    record().code = 255;
    dsm->dump_data();
    EXPECT_EQ(ep2_packets(), 6u);
    EXPECT_EQ(values_of(60).front(), 256 * 750 / 3300);
}

TEST_F(Dsm_Download_Test, OutOfPagesLeavesThePreludeInForce) {
    dsm->pages.upage_size_set(0x10);
    dsm->pages.total_pn_set(2);
    dsm->dump_data();
    EXPECT_EQ(dsm->progress, 100u);
    EXPECT_EQ(dsm->outcome.current().code, DOZ::Outcome_Code::out_of_pages);
    EXPECT_EQ(ep2_packets(), 0u);
    // No finale: the clock reset and the DDS phase reset stay on.
    EXPECT_EQ(values_of(91), (std::vector<int>{1}));
    EXPECT_EQ(values_of(106), (std::vector<int>{1}));
    const std::string log = function_log();
    EXPECT_NE(log.find("Out of uPages!!\n"), std::string::npos);
    EXPECT_EQ(log.find("End of Downloading DATA"), std::string::npos);
}

TEST_F(Dsm_Download_Test, DumpFileStaysInItsFolderAndPrecedesTheChannelReset) {
    DOZ::WF& r = record();
    r.delay = 1;
    r.data_length = 2;
    r.chirp1 = 0x100;
    r.chirp2 = 0x1000;
    r.chirp3 = 0x10;
    r.reset_t1 = r.reset_t2 = r.reset_t3 = 0;
    r.marker[1].width = 0;
    r.set_name("../up/chirp");
    r.channel = 1;  // the dump is written before the download sets channel 0
    dsm->common.memory_dump = true;
    dsm->dump_data();
    EXPECT_EQ(r.channel, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "up"));
    const std::string text = read_file(dir / "DSM_.._up_chirp.dat");
    EXPECT_NE(text.find("Waveform Name: ../up/chirp\nCode: 0\nDelay: 1\nData Length: 2\n"), std::string::npos);
    EXPECT_NE(text.find("00000 00000000 0C000\n00001 00000100 08000\n00002 00000110 08000\n"), std::string::npos)
        << text;

    dsm->common.set_dump_directory("no_such_folder");
    dsm->messages.Message_flush();
    dsm->dump_data();
    EXPECT_EQ(dsm->messages.Message_error_get(), "No such file or directory: no_such_folder\\../up/chirp\n");
    EXPECT_EQ(dsm->progress, 100u);  // the download went on
}

}  // namespace
}  // namespace kavex_test
