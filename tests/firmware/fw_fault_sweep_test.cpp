// Faults at every transfer of a firmware RAM load and of an EEPROM write:
// success is reported only when the controller RAM or the EEPROM holds the
// image, a failure of the external pass is never a success, a one-off
// failure of the internal pass (CPU held) is mended by sending the pass once
// more, and the CPU release with what follows it (the planned
// re-enumeration) is not a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/sim_fixture.h"
#include "firmware/fw_installer.h"
#include "toolchain.h"

namespace {

using DOZ::Outcome_Code;
using DOZ::Sim::Fw_State;
using DOZ::Sim::Sim_Kind;
using kavex_test::Fault;
using kavex_test::FAULTS;
using kavex_test::fault_name;
using kavex_test::inject_fault;

constexpr uint8_t SN = 5;

// The RAM holds the image everywhere but at the CPU control register, which
// the release writes (a release lost on the way is the planned departure).
bool holds_image(std::vector<uint8_t> ram, std::vector<unsigned char> image) {
    if (ram.size() != image.size() || ram.size() <= 0xE600) return false;
    ram[0xE600] = image[0xE600] = 0;
    return std::equal(ram.begin(), ram.end(), image.begin());
}

class Fw_Fault_Sweep_Test : public kavex_test::Sim_Bus_Test {
protected:
    DOZ::Sim::Sim_Module& fresh(Fw_State state) {
        DOZ::Sim::uninstall_sim_bus();
        bus = DOZ::Sim::Sim_Bus::create();
        DOZ::Sim::install_sim_bus(bus);
        auto cfg = kavex_test::dsm_config(SN);
        cfg.fw_state = state;
        cfg.eeprom_size = 65536;
        return bus->add_module(cfg);
    }
    std::size_t controls() const {
        std::size_t n = 0;
        for (const auto& t : bus->transcript()) n += t.kind == Sim_Kind::control;
        return n;
    }
};

TEST_F(Fw_Fault_Sweep_Test, EveryTransferOfARamLoad) {
    const auto t = kavex_test::make_toolchain_hex(dir.path());
    ASSERT_EQ(t.error, "");

    DOZ::Sim::Sim_Module* m = &fresh(Fw_State::downloader);
    std::size_t transfers = 0;
    {
        DOZ::FW_Installer fwi;
        fwi.ini(0x101, SN);
        bus->clear_transcript();
        ASSERT_TRUE(fwi.write_fw_ram(t.hex.string()));
        EXPECT_TRUE(fwi.last_outcome().ok());
        transfers = bus->transcript().size();
        ASSERT_EQ(transfers, controls());
        ASSERT_EQ(m->ram, t.image);
    }
    // The last transfer is the CPU release; the internal pass starts with the hold.
    const std::size_t release = transfers - 1;
    std::size_t hold = 0;
    while (hold < transfers && bus->transcript()[hold].setup.value != 0xE600) ++hold;
    ASSERT_LT(hold, release);

    for (const Fault fault : FAULTS) {
        const bool vanish = fault == Fault::vanish;
        for (std::size_t i = 0; i < transfers; ++i) {
            SCOPED_TRACE(std::string(fault_name(fault)) + " at transfer " + std::to_string(i));
            m = &fresh(Fw_State::downloader);
            DOZ::FW_Installer fwi;
            fwi.ini(0x101, SN);
            inject_fault(*m, fault, i);
            const uint64_t t0 = bus->now_ms();
            const bool sent = fwi.write_fw_ram(t.hex.string());
            EXPECT_LT(bus->now_ms() - t0, 5000u);
            EXPECT_EQ(sent, fwi.last_outcome().ok());
            if (i < release && (vanish || i < hold)) {
                EXPECT_FALSE(sent);
                EXPECT_EQ(fwi.last_outcome().code, vanish ? Outcome_Code::module_gone : Outcome_Code::transfer_failed);
                EXPECT_FALSE(fwi.last_outcome().message.empty());
                // A half-written controller is not started.
                EXPECT_EQ(m->reenumerations, 0u);
            } else {
                // A failure of the internal pass (the CPU held, which a
                // controller never leaves by itself) sends the pass once
                // more; a release that did not arrive goes again.
                EXPECT_TRUE(sent) << fwi.last_outcome().message;
                if (!vanish) {
                    EXPECT_FALSE(m->cpu_held);
                }
            }
            if (sent) {
                EXPECT_TRUE(holds_image(m->ram, t.image));
            }
        }
    }
}

TEST_F(Fw_Fault_Sweep_Test, EveryTransferOfAnEepromWrite) {
    std::string image;
    for (int i = 0; i < 700; ++i) image.push_back(static_cast<char>(i * 13 + 1));
    kavex_test::write_file(dir / "img.iic", image);
    const std::string file = (dir / "img.iic").string();
    const std::vector<uint8_t> want(image.begin(), image.end());
    auto head = [](const DOZ::Sim::Sim_Module& m, std::size_t n) {
        return std::vector<uint8_t>(m.eeprom.begin(), m.eeprom.begin() + static_cast<std::ptrdiff_t>(n));
    };

    DOZ::Sim::Sim_Module* m = &fresh(Fw_State::running);
    std::size_t transfers = 0;
    {
        DOZ::FW_Installer fwi;
        fwi.ini(0x101, SN);
        bus->clear_transcript();
        fwi.write_fw_rom(file);
        ASSERT_TRUE(fwi.last_outcome().ok()) << fwi.last_outcome().message;
        transfers = bus->transcript().size();
        ASSERT_EQ(transfers, 3u);  // 256 + 256 + 188 bytes
        ASSERT_EQ(head(*m, want.size()), want);
    }

    for (const Fault fault : FAULTS) {
        const bool vanish = fault == Fault::vanish;
        for (std::size_t i = 0; i < transfers; ++i) {
            SCOPED_TRACE(std::string(fault_name(fault)) + " at transfer " + std::to_string(i));
            m = &fresh(Fw_State::running);
            DOZ::FW_Installer fwi;
            fwi.ini(0x101, SN);
            inject_fault(*m, fault, i);
            bus->clear_transcript();
            fwi.write_fw_rom(file);
            EXPECT_EQ(fwi.progress, 100);
            EXPECT_EQ(fwi.last_outcome().code, vanish ? Outcome_Code::module_gone : Outcome_Code::transfer_failed);
            // Nothing is sent after the failed chunk.
            EXPECT_EQ(bus->transcript().size(), i + 1);
            const std::string msg = fwi.last_outcome().message;
            EXPECT_NE(msg.find("the EEPROM holds " + std::to_string(256 * i) + " of 700 bytes"), std::string::npos)
                << msg;
        }
    }
}

TEST_F(Fw_Fault_Sweep_Test, ARefusedHexFileKeepsItsReasonInTheOutcomeAndTheModuleMessage) {
    fresh(Fw_State::downloader);
    kavex_test::write_file(dir / "bad.hex", ":0301000011223397\n:00000001FF\n");  // checksum off by one
    DOZ::FW_Installer fwi;
    fwi.ini(0x101, SN);
    USB::USB_IDC module = fwi.usb;  // the module connection the installer copied
    bus->clear_transcript();
    EXPECT_FALSE(fwi.write_fw_ram((dir / "bad.hex").string()));
    EXPECT_EQ(fwi.last_outcome().code, Outcome_Code::image_refused);
    EXPECT_NE(fwi.last_outcome().message.find("bad.hex refused"), std::string::npos) << fwi.last_outcome().message;
    // The installer's own connection freed its message; the module's keeps the line.
    EXPECT_EQ(fwi.usb.message(), "");
    EXPECT_NE(module.message().find("refused, nothing sent"), std::string::npos) << module.message();
    EXPECT_TRUE(bus->transcript().empty());  // refused before anything was sent
}

}  // namespace
