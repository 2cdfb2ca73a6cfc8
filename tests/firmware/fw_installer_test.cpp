#include <gtest/gtest.h>

#include <cstdlib>

#include <algorithm>

#include "common/sim_fixture.h"
#include "firmware/fw_installer.h"
#include "support/fatal.h"
#include "support/format.h"
#include "toolchain.h"

using namespace DOZ;
using DOZ::Sim::Fw_State;
using DOZ::Sim::Sim_Kind;
using kavex_test::read_file;
using kavex_test::write_file;

namespace {

// A control transfer as the bus saw it.
struct Ctl {
    uint8_t request;
    uint16_t value;
    std::vector<uint8_t> bytes;
    bool operator==(const Ctl&) const = default;
};

// Lets a failed comparison print request, value and bytes in hex instead of a raw memory dump.
std::ostream& operator<<(std::ostream& os, const Ctl& c) {
    return os << std::hex << int(c.request) << "@" << c.value << " [" << kavex_test::hex(c.bytes) << "]";
}

class FW_Installer_Test : public kavex_test::Sim_Bus_Test {
protected:
    // The serial number 5 has to match the one the tests pass to ini, or the installer finds no
    // module.
    Sim::Sim_Module& downloader_module() {
        auto cfg = kavex_test::dsm_config(5);
        cfg.fw_state = Fw_State::downloader;
        return add_module(cfg);
    }
    std::string file(const std::string& name, const std::string& bytes) {
        write_file(dir / name, bytes);
        return (dir / name).string();
    }
    // Keeps control transfers only, in bus order, so expected lists can be compared for order as
    // well as content.
    std::vector<Ctl> controls() const {
        std::vector<Ctl> out;
        for (const auto& t : bus->transcript())
            if (t.kind == Sim_Kind::control) out.push_back({t.setup.request, t.setup.value, t.bytes});
        return out;
    }
    std::string installer_log() const { return read_file(dir / "FW_Installer.log"); }
};

}  // namespace

// The file is walked twice. The record at 0x2100 goes out first with request 0xA3, although it
// stands after the one at 0x0100 in the file. The second pass then sets the CPU reset by writing 1
// to 0xE600, sends the 0x0100 record with request 0xA0 and writes 0 to release the CPU. The
// release has to come last, because the new firmware starts there and the module leaves the bus.
TEST_F(FW_Installer_Test, RamDownloadInTwoPasses) {
    auto& m = downloader_module();
    // Mixed line ends and lower-case digits are accepted. A record's bytes, checksum included, add
    // up to 0 modulo 256: 03+01+00+00+11+22+33 is 6A in hex, so the checksum is 96.
    std::string hex = file("two.hex",
                           ":020000040000FA\n"
                           ":0301000011223396\r\n"
                           ":02210000a1a29a\n"
                           ":00000001FF\n");
    FW_Installer fwi;
    fwi.ini(0x101, 5);
    ASSERT_TRUE(fwi.usb.is_device_exist());
    bus->clear_transcript();
    EXPECT_TRUE(fwi.write_fw_ram(hex));
    EXPECT_EQ(controls(), (std::vector<Ctl>{{0xA3, 0x2100, {0xA1, 0xA2}},
                                            {0xA0, 0xE600, {0x01}},
                                            {0xA0, 0x0100, {0x11, 0x22, 0x33}},
                                            {0xA0, 0xE600, {0x00}}}));
    EXPECT_FALSE(fwi.cpu_reset);
    EXPECT_FALSE(fwi.usb.is_device_exist());  // closed at the end
    EXPECT_EQ(m.ram[0x0100], 0x11);
    EXPECT_EQ(m.ram[0x2101], 0xA2);
    EXPECT_FALSE(m.present);  // the downloaded firmware re-enumerates
    // Both passes log every line they read, but each counts only its own bytes: 2 in the first, 3
    // in the second. The log is not in bus order: "Writing 3 bytes" stands before "CPU Rset =
    // true", while the reset is sent before those bytes.
    EXPECT_EQ(installer_log(), std::string("Line:: 020000040000FA\nLine:: 0301000011223396\nLine:: 02210000a1a29a\n"
                                           "Writing 2 bytes at 2100 -> A1 A2 \n"
                                           "Line:: 00000001FF\n"
                                           "\n\n2 (2) Bytes written. VR(A3) Done\n\n") +
                                   "Line:: 020000040000FA\nLine:: 0301000011223396\n"
                                   "Writing 3 bytes at 0100 -> 11 22 33 \n"
                                   "CPU Rset = true\n"
                                   "Line:: 02210000a1a29a\nLine:: 00000001FF\n"
                                   "CPU Rset = false\n"
                                   "Total Bytes: 3 ( 3 )\n");
}

TEST_F(FW_Installer_Test, FaultyHexFileSendsNothing) {
    downloader_module();
    const char* files[] = {
        ":0301000011223396\n:02210000A1A2",                  // cut mid-record
        ":0301000011223396\n",                               // no end record
        ":0301000011223397\n:00000001FF\n",                  // checksum
        ":020000040001F9\n:0301000011223396\n:00000001FF\n", // extended address 1
        ":0301000011223396\n:0100000300FC\n:00000001FF\n",   // record type 03
        ":0301000011223396\n:0101020044B8\n:00000001FF\n",   // 0102 written twice
        ":00000001FF\n:0301000011223396\n",                 // data after the end
    };
    for (const char* text : files) {
        FW_Installer fwi;
        fwi.ini(0x101, 5);
        bus->clear_transcript();
        EXPECT_FALSE(fwi.write_fw_ram(file("bad.hex", text))) << text;
        EXPECT_TRUE(controls().empty()) << text;
        EXPECT_NE(installer_log().find("refused, nothing sent: "), std::string::npos) << installer_log();
        EXPECT_EQ(installer_log().find("Writing"), std::string::npos);
    }
}

// A module on its boot firmware answers only the controller's own load
// request (0xA0): an image with data from 0x2000 up, which goes with 0xA3, is
// refused before the first transfer, the line named.
TEST_F(FW_Installer_Test, DataTheControllersOwnLoaderCannotTakeIsRefusedWhole) {
    auto cfg = kavex_test::dsm_config(5);
    cfg.fw_state = Fw_State::boot;
    auto& m = add_module(cfg);
    const std::string hex = file("dl.hex", ":0301000011223396\n:0230000055AACF\n:00000001FF\n");
    FW_Installer fwi;
    fwi.ini(0x101, 5);
    ASSERT_TRUE(fwi.usb.is_device_exist());
    bus->clear_transcript();
    EXPECT_FALSE(fwi.write_fw_ram(hex, Hex_Loader::controller));
    EXPECT_TRUE(controls().empty());
    EXPECT_EQ(fwi.last_outcome().code, Outcome_Code::image_refused);
    EXPECT_NE(fwi.last_outcome().message.find("line 2: data at 3000"), std::string::npos) << fwi.last_outcome().message;
    EXPECT_EQ(m.fw_state, Fw_State::boot);
    // Below 0x2000 only, it loads (and starts what it loaded).
    const std::string low = file("low.hex", ":0301000011223396\n:00000001FF\n");
    FW_Installer again;
    again.ini(0x101, 5);
    EXPECT_TRUE(again.write_fw_ram(low, Hex_Loader::controller)) << again.last_outcome().message;
    EXPECT_EQ(m.ram[0x0102], 0x33);
}

// A null name is an ordinary false return, while a name that cannot be opened raises Fatal_Error,
// so callers have to handle the two differently.
TEST_F(FW_Installer_Test, MissingHexFileEndsThroughFatal) {
    FW_Installer fwi;
    EXPECT_FALSE(fwi.write_fw_ram(nullptr));
    EXPECT_THROW(fwi.write_fw_ram((dir / "none.hex").string()), Fatal_Error);
}

TEST_F(FW_Installer_Test, ToolchainImageLandsAsSrecCatSeesIt) {
    auto& m = downloader_module();
    auto t = kavex_test::make_toolchain_hex(dir.path());
    ASSERT_EQ(t.error, "");
    FW_Installer fwi;
    fwi.ini(0x101, 5);
    ASSERT_TRUE(fwi.write_fw_ram(t.hex.string()));
    // The sizes are compared first so that the loop stays inside both buffers. It covers the whole
    // RAM, so a stray byte outside the program's own range fails too.
    ASSERT_EQ(m.ram.size(), t.image.size());
    for (size_t a = 0; a < m.ram.size(); ++a) ASSERT_EQ(m.ram[a], t.image[a]) << "address " << a;
}

// srec_cat writes a start-address record (type 05) when an execution start
// address is set; the file loads as one without it would.
TEST_F(FW_Installer_Test, ToolchainImageWithAStartAddressRecordLoads) {
    auto& m = downloader_module();
    auto t = kavex_test::make_toolchain_hex(dir.path());
    ASSERT_EQ(t.error, "");
    const std::string with_start = (dir / "start.hex").string();
    ASSERT_EQ(std::system(("srec_cat '" + t.hex.string() + "' -intel -Execution_Start_Address 0x0100 -o '" +
                           with_start + "' -intel >/dev/null 2>&1")
                              .c_str()),
              0);
    // Makes sure the tool really wrote the record: 04 data bytes, address 0000, type 05. Without
    // this check the test could pass on a file that has no such record.
    ASSERT_NE(kavex_test::read_file(with_start).find(":04000005"), std::string::npos);
    FW_Installer fwi;
    fwi.ini(0x101, 5);
    ASSERT_TRUE(fwi.write_fw_ram(with_start)) << fwi.last_outcome().message;
    for (size_t a = 0; a < m.ram.size(); ++a) ASSERT_EQ(m.ram[a], t.image[a]) << "address " << a;
}

// Images go out in chunks of at most 256 bytes, with the EEPROM address as the request's value.
// For 300 bytes that is 256 at address 0 and 44 at address 256, with progress 256*100/300 = 85 and
// then 100. An empty image sends nothing and logs no progress line, yet leaves progress at 100.
TEST_F(FW_Installer_Test, EepromImages) {
    struct Case {
        size_t size;
        std::vector<Ctl> sizes_at;  // request 0xA9 writes: value and length only
        const char* progress_lines;
    } cases[] = {
        {0, {}, ""},
        {1, {{0xA9, 0, {1}}}, "Progress: 100\n"},
        {256, {{0xA9, 0, {0}}}, "Progress: 100\n"},
        {300, {{0xA9, 0, {0}}, {0xA9, 256, {44}}}, "Progress: 85\nProgress: 100\n"},
    };
    auto cfg = kavex_test::dsm_config(5);
    cfg.eeprom_size = 65536;
    auto& m = add_module(cfg);
    for (const auto& c : cases) {
        std::string image;
        for (size_t i = 0; i < c.size; ++i) image.push_back(static_cast<char>(i * 7 + 3));
        FW_Installer fwi;
        fwi.ini(0x101, 5);
        bus->clear_transcript();
        fwi.write_fw_rom(file("img.iic", image));
        std::vector<Ctl> got;
        // The length is squeezed into one byte, so a full chunk of 256 appears as 0 in the
        // expected lists.
        for (auto x : controls()) got.push_back({x.request, x.value, {static_cast<uint8_t>(x.bytes.size())}});
        EXPECT_EQ(got, c.sizes_at) << c.size;
        // Compared as unsigned bytes, since a plain char may be signed and would then differ from
        // the EEPROM's value from 0x80 upwards.
        EXPECT_TRUE(std::equal(image.begin(), image.end(), m.eeprom.begin(),
                               [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }));
        EXPECT_EQ(fwi.progress, 100);
        std::string log = installer_log();
        // Gathers the progress lines from the whole log, so the expected text holds only if no
        // lines of an earlier case remain in it.
        std::string progress;
        for (size_t at = log.find("Progress: "); at != std::string::npos; at = log.find("Progress: ", at + 1))
            progress += log.substr(at, log.find('\n', at) - at + 1);
        EXPECT_EQ(progress, c.progress_lines) << c.size;
        EXPECT_NE(log.find("Non-Generic Installation\n\n\nEEPROM Log data\nfile_name: "), std::string::npos);
        EXPECT_NE(log.find(sformat("Total Bytes: %zu\n", c.size)), std::string::npos);
        if (c.size == 300) {
            EXPECT_NE(log.find("0000 03\n0001 0a\n"), std::string::npos);
        }
    }

    // The largest image that fits a 16-bit address: 256 chunks, the last starting at 65536 - 256 =
    // 0xFF00. One byte more is refused before the first transfer, so the EEPROM is not left partly
    // written.
    std::string full(65536, '\x5A');
    FW_Installer fwi;
    fwi.ini(0x101, 5);
    bus->clear_transcript();
    fwi.write_fw_rom(file("full.iic", full));
    EXPECT_EQ(controls().size(), 256u);
    EXPECT_EQ(controls().back().value, 0xFF00);
    EXPECT_TRUE(std::all_of(m.eeprom.begin(), m.eeprom.end(), [](uint8_t b) { return b == 0x5A; }));

    bus->clear_transcript();
    fwi.write_fw_rom(file("over.iic", full + "x"));  // the address would wrap
    EXPECT_TRUE(controls().empty());
    EXPECT_EQ(fwi.progress, 100);
    EXPECT_NE(installer_log().find("EEPROM image of 65537 bytes refused"), std::string::npos);
}

TEST_F(FW_Installer_Test, MissingEepromImage) {
    downloader_module();
    FW_Installer fwi;
    fwi.ini(0x101, 5);
    bus->clear_transcript();
    fwi.write_fw_rom((dir / "none.iic").string());
    fwi.write_fw_rom(nullptr);
    EXPECT_TRUE(controls().empty());
    // Progress reaches 100 on failure as well; it tells that the call has finished, not that it
    // succeeded.
    EXPECT_EQ(fwi.progress, 100);
    EXPECT_FALSE(fwi.usb.is_device_exist());
    EXPECT_NE(installer_log().find("No firmware exists!!\n\nNo such file: fname\n"), std::string::npos);
}

// The generic HEX file has to run first, since the EEPROM is written only once the controller has
// come back on the bus as a downloader. Both cases get the RAM load; they differ in whether the
// controller returns afterwards.
TEST_F(FW_Installer_Test, GenericInstallation) {
    struct Case {
        bool returns;
    } cases[] = {{true}, {false}};
    for (const auto& c : cases) {
        // Each case gets its own bus, so the module and the wait counts of the first do not carry
        // into the second.
        bus = Sim::Sim_Bus::create();
        Sim::install_sim_bus(bus);
        auto cfg = kavex_test::dsm_config(9);  // product id 0x101 once it runs firmware
        cfg.fw_state = Fw_State::unprogrammed;
        auto& m = add_module(cfg);
        m.faults.never_return = !c.returns;
        FW_Installer fwi;
        fwi.generic_hex = file("vq.hex", ":0301000011223396\n:00000001FF\n");
        ASSERT_TRUE(fwi.detect_usb_device());
        EXPECT_EQ(fwi.install_flags & 1, 1u);
        fwi.write_fw_rom(file("img.iic", std::string(10, '\x42')));
        EXPECT_EQ(m.ram[0x0100], 0x11);
        EXPECT_EQ(fwi.progress, 100);
        std::string log = installer_log();
        EXPECT_NE(log.find("Generic Installation\n"), std::string::npos);
        if (c.returns) {
            EXPECT_EQ(m.fw_state, Fw_State::downloader);
            EXPECT_EQ(m.eeprom[9], 0x42);
            EXPECT_NE(log.find("Progress: 100\n"), std::string::npos);
            EXPECT_GE(bus->clock().waited_ms(), cfg.reenum_delay_ms);
        } else {
            EXPECT_EQ(m.eeprom[0], 0xFF);  // untouched
            EXPECT_NE(log.find("did not come back"), std::string::npos);
            EXPECT_EQ(log.find("EEPROM Log data"), std::string::npos);
            // The installer stops waiting after 20 waits on the simulated clock and leaves the
            // EEPROM as it was.
            EXPECT_EQ(bus->clock().wait_count(), 20u);
        }
    }
}

// A false result does not mean that there is no connection: the installer has still opened the
// running module, and only the cleared flag bit shows that no generic load is due.
TEST_F(FW_Installer_Test, NoUnprogrammedController) {
    add_module(kavex_test::dsm_config(3));
    FW_Installer fwi;
    EXPECT_FALSE(fwi.detect_usb_device());
    EXPECT_EQ(fwi.install_flags, 0u);
    EXPECT_TRUE(fwi.usb.is_device_exist());  // the fallback search by product id 0x101
    EXPECT_EQ(fwi.usb.target_pid, 0x101u);
}
