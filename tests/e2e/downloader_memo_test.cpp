// The memo file of the buffer downloaders on the real path: a boot that fails
// after its first stage writes its module's entry, a module another process
// left on its downloader (its entry in the file) takes the second stage
// only, a boot that ends on the firmware forgets it, and an entry whose
// module answers otherwise is dropped.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <kavex/downloader_memo.h>
#include <kavex/dsm_api.h>
#include "common/sim_fixture.h"
#include "families/dsm/dsm_clr.h"
#include "support/fatal.h"
#include "support/format.h"

namespace kavex_test {
namespace {

using DOZ::Sim::Fw_State;
using DOZ::Sim::Sim_Kind;

constexpr const char* MAGIC = "kavex-downloaders 1\n";
// The simulated DSM737 SN 20 on its downloader, as the file keeps it.
constexpr const char* SN20 = "downloader backend=sim pid=0x0101 sn=20 version=1 subversion=0 cat=3 aux=0 "
                             "name=\"Buffer Downloader\" alias=\"BDL\"\n";

std::string hex_record(uint16_t address, std::initializer_list<uint8_t> data) {
    unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF);
    std::string s = DOZ::sformat(":%02X%04X00", static_cast<unsigned>(data.size()), address);
    for (uint8_t b : data) {
        s += DOZ::sformat("%02X", b);
        sum += b;
    }
    return s + DOZ::sformat("%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
}

class Downloader_Memo_Test : public Sim_Bus_Test {
protected:
    void SetUp() override {
        Sim_Bus_Test::SetUp();
        firmware = dir / "firmware";
        std::filesystem::create_directories(firmware);
        write_file(firmware / "downloader.hex", hex_record(0x0000, {0x02, 0x00, 0x10}) + ":00000001FF\n");
        write_file(firmware / "dsm737.hex",
                   hex_record(0x0100, {0x75, 0x81, 0x30}) + hex_record(0x3000, {1, 2, 3}) + ":00000001FF\n");
        memo = dir / "state" / "kavex" / "downloaders";
        DOZ::set_downloader_memo_file(memo);
    }
    void TearDown() override {
        api.reset();
        DOZ::set_downloader_memo_file(std::nullopt);
        Sim_Bus_Test::TearDown();
    }
    // A fresh bus with DSM737 SN 20 in `state`, and a new object.
    void fresh(Fw_State state) {
        api.reset();
        DOZ::Sim::uninstall_sim_bus();
        bus = DOZ::Sim::Sim_Bus::create();
        DOZ::Sim::install_sim_bus(bus);
        auto c = dsm_config(20);
        c.fw_state = state;
        c.id_option = 2;
        sim = &add_module(c);
        api = std::make_unique<DOZ::DSM::DSMX>();
        api->set_firmware_directory(firmware.string());
    }
    void ini() {
        try {
            api->ini(20);
        } catch (const DOZ::Fatal_Error& e) {
            EXPECT_EQ(e.status, 1);
        }
    }
    // RAM loads of this request on the wire (at `address` only, when given),
    // the CPU hold and release left out.
    std::size_t count(uint8_t request, std::optional<uint16_t> address = std::nullopt) const {
        std::size_t n = 0;
        for (const auto& t : bus->transcript())
            n += t.kind == Sim_Kind::control && t.setup.request == request && t.setup.value != 0xE600 &&
                 (!address || t.setup.value == *address);
        return n;
    }
    // Boots the module on its boot firmware with both loads of the second
    // stage failed (the first record through the downloader, and again).
    void boot_failing_after_the_first_stage() {
        std::size_t first = 0, again = 0;
        for (int run = 0; run < 3; ++run) {
            fresh(Fw_State::boot);
            if (run == 1) sim->faults.fail_transfers = {sim->transfer_count + first};
            if (run == 2) sim->faults.fail_transfers = {sim->transfer_count + first, sim->transfer_count + again};
            bus->clear_transcript();
            const uint64_t from = sim->transfer_count;
            ini();
            if (run == 2) break;
            std::size_t& at = run == 0 ? first : again;
            for (at = run == 0 ? 0 : first + 1; at < bus->transcript().size(); ++at) {
                const auto& t = bus->transcript()[at];
                if (t.kind == Sim_Kind::control && t.setup.request == 0xA3) break;
            }
            ASSERT_LT(at, bus->transcript().size());
            ASSERT_EQ(sim->transfer_count - from, bus->transcript().size());  // one count per transfer
        }
        ASSERT_FALSE(api->get_outcome().ok());
        ASSERT_EQ(sim->fw_state, Fw_State::downloader);
    }
    std::filesystem::path firmware, memo;
    DOZ::Sim::Sim_Module* sim = nullptr;
    std::unique_ptr<DOZ::DSM::DSMX> api;
};

TEST_F(Downloader_Memo_Test, AFailedBootWritesItsModuleAndTheBootThatEndsWellForgetsIt) {
    boot_failing_after_the_first_stage();
    EXPECT_EQ(read_file(memo), std::string(MAGIC) + SN20);
    // The same bus, a new object: the second stage only, then the entry is gone.
    api = std::make_unique<DOZ::DSM::DSMX>();
    api->set_firmware_directory(firmware.string());
    bus->clear_transcript();
    ini();
    EXPECT_TRUE(api->get_outcome().ok()) << api->get_outcome().message;
    EXPECT_EQ(sim->fw_state, Fw_State::running);
    EXPECT_EQ(count(0xA3), 1u);  // the image's upper record, through the downloader
    EXPECT_EQ(read_file(memo), MAGIC);
}

// What another process wrote is read: a module on its downloader with its
// entry takes the second stage; without one it gets the family's commands,
// which the downloader never answers.
TEST_F(Downloader_Memo_Test, AModuleAnotherProcessLeftOnItsDownloaderTakesTheSecondStage) {
    for (const bool entry : {true, false}) {
        SCOPED_TRACE(entry ? "with its entry" : "without");
        std::filesystem::create_directories(memo.parent_path());
        write_file(memo, std::string(MAGIC) + (entry ? SN20 : ""));
        fresh(Fw_State::downloader);
        ini();
        EXPECT_EQ(api->get_outcome().ok(), entry) << api->get_outcome().message;
        EXPECT_EQ(sim->fw_state, entry ? Fw_State::running : Fw_State::downloader);
        EXPECT_EQ(count(0xA3), entry ? 1u : 0u);
        EXPECT_EQ(count(0xA0, 0x0100), entry ? 1u : 0u);  // the image's lower record
        EXPECT_EQ(count(0xA0, 0x0000), 0u);                // never the downloader again
        EXPECT_EQ(read_file(memo), MAGIC);
    }
}

// An entry whose module answers otherwise (it runs its firmware, or its
// boot firmware after a power cycle) is dropped; the entries of other
// modules and other backends stay.
TEST_F(Downloader_Memo_Test, AStaleEntryIsDropped) {
    const std::string others =
        "downloader backend=sim pid=0x0101 sn=21 version=1 subversion=0 cat=3 aux=0 name=\"Buffer Downloader\" "
        "alias=\"BDL\"\n"
        "downloader backend=libusb pid=0x0101 sn=20 version=1 subversion=0 cat=3 aux=0 name=\"Buffer Downloader\" "
        "alias=\"BDL\"\n";
    for (const Fw_State now : {Fw_State::running, Fw_State::boot}) {
        SCOPED_TRACE(DOZ::Sim::fw_state_name(now));
        std::filesystem::create_directories(memo.parent_path());
        write_file(memo, std::string(MAGIC) + SN20 + others);
        fresh(now);
        ini();
        EXPECT_TRUE(api->get_outcome().ok()) << api->get_outcome().message;
        EXPECT_EQ(sim->fw_state, Fw_State::running);
        EXPECT_EQ(read_file(memo), MAGIC + others);
    }
}

// A memo file that cannot be written leaves the memo to the process: the
// next open in it still takes the second stage.
TEST_F(Downloader_Memo_Test, AnUnwritableFileLeavesTheMemoOfTheProcess) {
    write_file(dir / "state", "a file where the folder would be");
    boot_failing_after_the_first_stage();
    api = std::make_unique<DOZ::DSM::DSMX>();
    api->set_firmware_directory(firmware.string());
    ini();
    EXPECT_TRUE(api->get_outcome().ok()) << api->get_outcome().message;
    EXPECT_EQ(sim->fw_state, Fw_State::running);
}

}  // namespace
}  // namespace kavex_test
