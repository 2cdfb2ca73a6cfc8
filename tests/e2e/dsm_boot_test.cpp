// The two-stage boot of a DSM737 that starts on its boot firmware, on a
// simulated bus that refuses a second open of a device: images built here
// with the 8051 compiler and srec_cat, the module found again after each
// load, the ways it can fail, and DSMX::ini around it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <kavex/dsm_api.h>
#include "common/sim_fixture.h"
#include "families/dsm/dsm_clr.h"
#include "firmware/intel_hex.h"
#include "support/fatal.h"
#include "support/format.h"

namespace kavex_test {
namespace {

bool run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

class Dsm_Boot_Test : public Sim_Bus_Test {
protected:
    static constexpr uint8_t SN = 33;

    void SetUp() override {
        Sim_Bus_Test::SetUp();
        fw_dir = dir / "firmware";
        std::filesystem::create_directories(fw_dir);
        const std::string src = std::string(KAVEX_SOURCE_DIR) + "/tests/firmware/data/blink.c";
        const std::string d = fw_dir.string();
        std::string data;
        for (int i = 0; i < 300; ++i) data.push_back(static_cast<char>((i * 53 + 7) & 0xFF));
        write_file(fw_dir / "data.bin", data);
        // The downloader: code from 0 (below 0x2000 only), with the start
        // address record srec_cat writes. The firmware: code at 0x100 and a
        // table at 0x3000, which only the downloader can take (0xA3).
        ASSERT_TRUE(run("cd '" + d + "' && sdcc -mmcs51 --code-loc 0x0000 '" + src + "' -o dl.ihx"));
        ASSERT_TRUE(run("cd '" + d + "' && srec_cat dl.ihx -intel -Execution_Start_Address 0 -o downloader.hex -intel"));
        ASSERT_TRUE(run("cd '" + d + "' && sdcc -mmcs51 --code-loc 0x0100 '" + src + "' -o fw.ihx"));
        ASSERT_TRUE(run("cd '" + d + "' && srec_cat fw.ihx -intel data.bin -binary -offset 0x3000 -o dsm737.hex -intel"));
    }
    DOZ::Sim::Sim_Module_Config boot_config(uint16_t option = 2) {
        DOZ::Sim::Sim_Module_Config c = dsm_config(SN);
        c.fw_state = DOZ::Sim::Fw_State::boot;
        c.id_option = option;
        c.transfer_us = 125;
        return c;
    }
    // An API object with the module connection open on the boot firmware,
    // as DSMX::ini has it before the boot.
    void open_boot(const DOZ::Sim::Sim_Module_Config& c) {
        sim = &add_module(c);
        api = std::make_unique<DOZ::DSM::DSMX>();
        api->set_firmware_directory(fw_dir.string());
        api->dsm->pid = 0x101;
        // "usb_phy.log" stays the installer's alone (the module connection
        // opened one of the same name), so the boot's trace lines can be read.
        api->dsm->usb.assign_log_file("module_phy.log");
        api->dsm->usb.ini_sn(0x101, SN);
        ASSERT_TRUE(api->dsm->usb.is_device_exist());
        api->hex_filename = std::string("dsm737.hex");
        bus->clear_transcript();
        bus->clock().reset_counts();
    }
    std::string log() const { return read_file(api->dsm->log.file_name()); }
    bool has(const std::string& text) const { return log().find(text) != std::string::npos; }
    std::size_t ram_loads() const {
        std::size_t n = 0;
        for (const auto& t : bus->transcript())
            if (t.kind == DOZ::Sim::Sim_Kind::control && (t.setup.request == 0xA0 || t.setup.request == 0xA3)) ++n;
        return n;
    }
    void TearDown() override {
        api.reset();
        Sim_Bus_Test::TearDown();
    }
    std::filesystem::path fw_dir;
    DOZ::Sim::Sim_Module* sim = nullptr;
    std::unique_ptr<DOZ::DSM::DSMX> api;
};

TEST_F(Dsm_Boot_Test, TheDownloaderCarriesAStartAddressRecord) {
    const std::string text = read_file(fw_dir / "downloader.hex");
    EXPECT_NE(text.find(":0400000500000000F7"), std::string::npos);
    EXPECT_TRUE(DOZ::parse_intel_hex(text).ok) << DOZ::parse_intel_hex(text).error;
}

TEST_F(Dsm_Boot_Test, FoundOnTheThirdSearchOfEachStage) {
    auto c = boot_config();
    c.back_on_search = 3;
    open_boot(c);
    ASSERT_TRUE(bus->exclusive_open());
    api->load_hex();
    EXPECT_TRUE(api->get_outcome().ok()) << api->get_outcome().message;
    EXPECT_EQ(sim->fw_state, DOZ::Sim::Fw_State::running);
    EXPECT_EQ(sim->reenumerations, 2u);
    // Two 1000 ms waits per stage, nothing else waits.
    EXPECT_EQ(bus->clock().wait_count(), 4u);
    EXPECT_EQ(bus->clock().waited_ms(), 4000u);
    const std::string text = log();
    const std::string stage1 = "Renumberating 0 ...\nRenumberating 1 ...\nRenumberating 2 ...\n"
                               "Found Buffer Downloader DEVICE PID(0101) SN(33)\n";
    const std::size_t first = text.find(stage1);
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_NE(text.find(stage1, first + 1), std::string::npos);  // the second stage, same lines
    EXPECT_EQ(text.find("Renumberating 3 ..."), std::string::npos);
    EXPECT_NE(text.find("Device loading dsm737.hex FW ...\n"), std::string::npos);
    EXPECT_NE(text.find("Renumberating done!!\n"), std::string::npos);
    // The connection is open on the real firmware; its table at 0x3000 came
    // through the downloader.
    EXPECT_TRUE(api->dsm->usb.is_device_exist());
    EXPECT_EQ(api->get_firmware_name(), "Kavex Module Firmware");
    for (int i = 0; i < 300; ++i) ASSERT_EQ(sim->ram[0x3000 + i], static_cast<uint8_t>((i * 53 + 7) & 0xFF)) << i;
    // On the wire: the downloader under a held CPU, then the image's upper
    // records through the downloader (0xA3), the rest under a held CPU.
    std::vector<std::string> loads;
    for (const auto& t : bus->transcript()) {
        if (t.kind != DOZ::Sim::Sim_Kind::control || (t.setup.request != 0xA0 && t.setup.request != 0xA3)) continue;
        std::string step = t.setup.value == 0xE600 ? (t.bytes.at(0) ? "hold" : "release")
                                                   : (t.setup.request == 0xA3 ? "A3 data" : "A0 data");
        if (loads.empty() || loads.back() != step) loads.push_back(step);
    }
    EXPECT_EQ(loads, (std::vector<std::string>{"hold", "A0 data", "release", "A3 data", "hold", "A0 data", "release"}));
    const std::string trace = read_file(dir / "usb_phy.log");
    EXPECT_NE(trace.find("Start to download buffer downloader...\n"), std::string::npos);
    EXPECT_NE(trace.find("Second Re-Numeration done\n"), std::string::npos);
}

TEST_F(Dsm_Boot_Test, OldFirmwareLingeringIsNotTakenForTheNewOne) {
    auto c = boot_config();
    c.linger_ms = 1500;
    c.reenum_delay_ms = 400;
    open_boot(c);
    api->load_hex();
    EXPECT_TRUE(api->get_outcome().ok()) << api->get_outcome().message;
    EXPECT_EQ(sim->fw_state, DOZ::Sim::Fw_State::running);
    EXPECT_NE(log().find("Attempt 0 found the firmware it had before; waiting\n"), std::string::npos);
    EXPECT_EQ(api->get_firmware_name(), "Kavex Module Firmware");
}

TEST_F(Dsm_Boot_Test, NeverBackAfterEitherStageEndsWithStatusOne) {
    struct Case {
        DOZ::Sim::Fw_State never;
        const char* line;
        uint64_t waited;
    } cases[] = {
        {DOZ::Sim::Fw_State::downloader, "\n\nBuffer Downloader NOT exist!!\n\n", 15000},
        {DOZ::Sim::Fw_State::running, "\n\nDevice (HEX/RAM) NOT exist!!\n\n", 20000},
    };
    int k = 0;
    for (const Case& cs : cases) {
        auto c = boot_config();
        c.sn = static_cast<uint8_t>(SN + 1 + k++);
        c.never_back = cs.never;
        c.back_on_search = 1;
        sim = &add_module(c);
        api = std::make_unique<DOZ::DSM::DSMX>();
        api->set_firmware_directory(fw_dir.string());
        api->dsm->pid = 0x101;
        api->dsm->usb.ini_sn(0x101, c.sn);
        api->hex_filename = std::string("dsm737.hex");
        bus->clock().reset_counts();
        try {
            api->load_hex();
            ADD_FAILURE() << "the boot went on";
        } catch (const DOZ::Fatal_Error& e) {
            EXPECT_EQ(e.status, 1);
        }
        EXPECT_EQ(bus->clock().waited_ms(), cs.waited);
        EXPECT_TRUE(has(cs.line));
        EXPECT_EQ(api->get_outcome().code, DOZ::Outcome_Code::module_gone);  // never a stale ok
        api->Dispose();  // still disposable
        api.reset();
    }
}

TEST_F(Dsm_Boot_Test, RefusedOrMissingImagesEndAtOnceWithNothingSent) {
    open_boot(boot_config());
    write_file(fw_dir / "dsm737.hex", ":0300300002337A1F\n:00000001FF\n");  // bad checksum
    EXPECT_THROW(api->load_hex(), DOZ::Fatal_Error);
    EXPECT_EQ(ram_loads(), 0u);
    EXPECT_EQ(bus->clock().waited_ms(), 0u);
    EXPECT_TRUE(has("\n\nDevice (HEX/RAM) NOT exist!!\n\n"));
    EXPECT_TRUE(has("bad checksum"));
    EXPECT_EQ(api->get_outcome().code, DOZ::Outcome_Code::image_refused);

    api->hex_filename = std::string("dst590.hex");  // not there
    try {
        api->load_hex();
        ADD_FAILURE() << "the boot went on";
    } catch (const DOZ::Fatal_Error& e) {
        EXPECT_EQ(e.status, 1);
        const std::string m = e.what();
        EXPECT_NE(m.find("ERROR in open TP_R mode file: dst590.hex"), std::string::npos) << m;
        EXPECT_NE(m.find((fw_dir / "dst590.hex").string()), std::string::npos) << m;
        EXPECT_NE(m.find("./dst590.hex"), std::string::npos) << m;
    }
    EXPECT_EQ(ram_loads(), 0u);
    EXPECT_EQ(sim->fw_state, DOZ::Sim::Fw_State::boot);
    EXPECT_EQ(api->get_outcome().code, DOZ::Outcome_Code::file_error);
}

// The line of `text` (1-based) where `part` first starts a line, `skip`
// characters in; 0 when none.
int line_of(const std::string& text, const std::string& part, std::size_t skip = 0) {
    int line = 1;
    for (std::size_t at = 0; at < text.size(); ++line) {
        if (text.compare(at + skip, part.size(), part) == 0) return line;
        const std::size_t lf = text.find('\n', at);
        if (lf == std::string::npos) break;
        at = lf + 1;
    }
    return 0;
}

// Both images are checked whole before the first byte goes out: a downloader
// with data the boot firmware cannot take (from 0x2000 up, request 0xA3), an
// image whose records overlap or that goes on after its end record.
TEST_F(Dsm_Boot_Test, ImagesTheLoaderCannotTakeAreRefusedBeforeTheFirstTransfer) {
    const std::string d = fw_dir.string();
    ASSERT_TRUE(run("cd '" + d + "' && srec_cat dl.ihx -intel data.bin -binary -offset 0x3000 -o high_dl.hex -intel"));
    const std::string high = read_file(fw_dir / "high_dl.hex");
    const std::string image = read_file(fw_dir / "dsm737.hex");
    const std::string end = ":00000001FF\n";
    ASSERT_EQ(image.substr(image.size() - end.size()), end);
    // The first data record (type 00, after ":", the count and the address).
    std::string first;
    for (std::size_t at = 0; first.empty() && at < image.size(); at = image.find('\n', at) + 1)
        if (image.compare(at + 7, 2, "00") == 0) first = image.substr(at, image.find('\n', at) + 1 - at);
    ASSERT_FALSE(first.empty());
    const std::string body = image.substr(0, image.size() - end.size());
    const std::string overlapping = body + first + end;
    const std::string after_end = image + first;
    struct Case {
        const char* name;
        std::string downloader, firmware;
        std::string error;
    } cases[] = {
        // The record whose address field (after ":" and the count) is 3000.
        {"downloader at 0x3000", high, image,
         DOZ::sformat("downloader.hex refused, nothing sent: line %d: data at 3000", line_of(high, "3000", 3))},
        {"overlapping records", read_file(fw_dir / "downloader.hex"), overlapping,
         DOZ::sformat("dsm737.hex refused, nothing sent: line %d: data at ", line_of(overlapping, end) - 1)},
        {"a record after the end", read_file(fw_dir / "downloader.hex"), after_end,
         DOZ::sformat("dsm737.hex refused, nothing sent: line %d: a record after the end-of-file record",
                      line_of(after_end, end) + 1)},
    };
    open_boot(boot_config());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(fw_dir / "downloader.hex", c.downloader);
        write_file(fw_dir / "dsm737.hex", c.firmware);
        bus->clear_transcript();
        EXPECT_THROW(api->load_hex(), DOZ::Fatal_Error);
        EXPECT_EQ(ram_loads(), 0u);
        EXPECT_EQ(sim->fw_state, DOZ::Sim::Fw_State::boot);
        EXPECT_EQ(api->get_outcome().code, DOZ::Outcome_Code::image_refused);
        EXPECT_NE(api->get_outcome().message.find(c.error), std::string::npos) << api->get_outcome().message;
    }
}

// A failed transfer anywhere in the boot: either the boot ends with status 1
// and an outcome that says why, or it gets through (a search that failed is
// tried again) and the module runs its firmware. Never an ok boot that left
// the module without its firmware.
TEST_F(Dsm_Boot_Test, EveryTransferOfTheBootFailedOnce) {
    auto cfg = boot_config();
    cfg.back_on_search = 2;
    open_boot(cfg);
    api->load_hex();
    ASSERT_EQ(sim->fw_state, DOZ::Sim::Fw_State::running);
    const std::size_t transfers = bus->transcript().size();
    ASSERT_GT(transfers, 20u);
    int ended = 0, through = 0;
    for (std::size_t i = 0; i < transfers; ++i) {
        SCOPED_TRACE("fail at transfer " + std::to_string(i));
        api.reset();
        DOZ::Sim::uninstall_sim_bus();
        bus = DOZ::Sim::Sim_Bus::create();
        DOZ::Sim::install_sim_bus(bus);
        open_boot(cfg);
        sim->faults.fail_transfers = {sim->transfer_count + i};
        bool fatal = false;
        try {
            api->load_hex();
        } catch (const DOZ::Fatal_Error& e) {
            fatal = true;
            EXPECT_EQ(e.status, 1);
        }
        if (fatal) {
            ++ended;
            EXPECT_FALSE(api->get_outcome().ok());
        } else {
            ++through;
            EXPECT_TRUE(api->get_outcome().ok()) << api->get_outcome().message;
            EXPECT_EQ(sim->fw_state, DOZ::Sim::Fw_State::running);
            EXPECT_TRUE(api->dsm->usb.is_device_exist());
        }
    }
    EXPECT_GT(ended, 0);
    EXPECT_GT(through, 0);
}

TEST_F(Dsm_Boot_Test, EmptyImageNameSendsAndLogsNothing) {
    open_boot(boot_config());
    api->hex_filename = std::string();
    const std::string before = log();
    api->load_hex();
    EXPECT_TRUE(bus->transcript().empty());
    EXPECT_EQ(log(), before);
}

TEST_F(Dsm_Boot_Test, IniBootsAModuleOnItsBootFirmware) {
    auto c = boot_config();
    c.back_on_search = 2;
    sim = &add_module(c);
    api = std::make_unique<DOZ::DSM::DSMX>();
    api->set_firmware_directory(fw_dir.string());
    api->ini(SN);
    EXPECT_TRUE(api->get_outcome().ok()) << api->get_outcome().message;
    EXPECT_EQ(sim->fw_state, DOZ::Sim::Fw_State::running);
    EXPECT_EQ(api->dsm->common.module_name, "DSM737");
    EXPECT_EQ(api->get_memory_depth(), 16u);
    const std::string text = read_file(dir / "DSM_module_function.log");
    for (const char* line : {"This USB device needs Re-Numeration\n", "Device Option: 02\n",
                             "USB device being Re-Numerated ...\n", "ROM Categorization done\n",
                             "Loading HEX \"dsm737.hex\" done\n", "USB device re-numeration done\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST_F(Dsm_Boot_Test, ADst590BootsWithItsOwnImage) {
    std::filesystem::copy_file(fw_dir / "dsm737.hex", fw_dir / "dst590.hex");
    auto c = boot_config();
    c.cat = 5;
    c.name = "DST590";
    c.linger_ms = 500;
    sim = &add_module(c);
    api = std::make_unique<DOZ::DSM::DSMX>();
    api->set_firmware_directory(fw_dir.string());
    api->ini(SN);
    EXPECT_TRUE(api->get_outcome().ok()) << api->get_outcome().message;
    EXPECT_EQ(sim->fw_state, DOZ::Sim::Fw_State::running);
    EXPECT_EQ(api->dsm->common.module_name, "DST590");
    EXPECT_NE(read_file(dir / "DSM_module_function.log").find("Loading HEX \"dst590.hex\" done\n"), std::string::npos);
}

TEST_F(Dsm_Boot_Test, ModulesThatCannotBeBootedAreStillOpened) {
    struct Case {
        uint8_t subcat;
        uint16_t option;
        const char* reason;
    } cases[] = {
        {1, 0, "option bit 1 is clear"},
        {2, 2, "no firmware image is known"},  // DSM776: no image for its category
    };
    int k = 0;
    for (const Case& cs : cases) {
        auto c = boot_config(cs.option);
        c.sn = static_cast<uint8_t>(SN + 10 + k++);
        c.subcat = cs.subcat;
        sim = &add_module(c);
        api = std::make_unique<DOZ::DSM::DSMX>();
        api->set_firmware_directory(fw_dir.string());
        bus->clear_transcript();
        api->ini(c.sn);
        EXPECT_EQ(api->get_outcome().code, DOZ::Outcome_Code::boot_firmware_running);
        EXPECT_NE(api->get_outcome().message.find(cs.reason), std::string::npos) << api->get_outcome().message;
        EXPECT_EQ(ram_loads(), 0u);
        EXPECT_EQ(sim->fw_state, DOZ::Sim::Fw_State::boot);
        EXPECT_TRUE(api->dsm->usb.is_device_exist());  // opened and initialised all the same
        api.reset();
    }
}

}  // namespace
}  // namespace kavex_test
