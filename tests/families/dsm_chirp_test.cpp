// The DSM chirp generator, its sample flags and the memory word layout.
#include <vector>

#include "families/dsm_fixture.h"

namespace kavex_test {
namespace {

// Checks the DSM sample generator and the word formats built on it by setting the fixture's
// current record and calling the family object directly. The sequence tests go through samples(),
// which fills the record and then asks for t = 0, 1, 2 and so on; the others set the record fields
// themselves. The last test compares the file fw_data() writes, so it covers ramp, flags and
// packing together.
class Dsm_Chirp_Test : public Dsm_Family_Test {
protected:
    // C1 is the first value of the sweep, C2 its limit and C3 its step; D, T1 to T3 and L count
    // samples.
    struct Chirp {
        uint32_t D, T1, T2, T3, C1, C2, C3, L;
        int32_t code;
        double V;
    };
    // Sets every value of the chirp on each call, so nothing of it carries over between cases; the
    // marker fields stay as they are.
    std::vector<uint32_t> samples(const Chirp& c, uint32_t count, uint32_t module_id = 0x3000) {
        DOZ::WF& r = record();
        r.delay = c.D;
        r.reset_t1 = c.T1;
        r.reset_t2 = c.T2;
        r.reset_t3 = c.T3;
        r.chirp1 = c.C1;
        r.chirp2 = c.C2;
        r.chirp3 = c.C3;
        r.data_length = c.L;
        r.code = c.code;
        dsm->common.version_app = c.V;
        dsm->common.module_id = module_id;
        std::vector<uint32_t> out;
        for (uint32_t t = 0; t < count; ++t) out.push_back(dsm->wave_function(0, t));
        return out;
    }
};

TEST_F(Dsm_Chirp_Test, SequencesOfEachCode) {
    struct Case {
        const char* what;
        Chirp chirp;
        std::vector<uint32_t> expected;
    } cases[] = {
        // 140 > 130 wraps to C1; sample 5 is the restart.
        {"rising", {2, 3, 0, 0, 100, 130, 10, 10, 0, 0.0}, {0, 0, 100, 100, 100, 100, 110, 120, 130, 100, 110, 120, 130}},
        {"rising, other code", {2, 3, 0, 0, 100, 130, 10, 10, 7, 0.0},
         {0, 0, 100, 100, 100, 100, 110, 120, 130, 100, 110, 120, 130}},
        // Steps of C3 + 1: 130, 119, 108, then 97 < 100 goes back to 130.
        {"falling", {2, 3, 0, 0, 130, 100, 10, 10, 2, 0.0}, {0, 0, 130, 130, 130, 130, 119, 108, 130, 119, 108, 130, 119}},
        {"falling 253", {2, 3, 0, 0, 130, 100, 10, 10, 253, 0.0},
         {0, 0, 130, 130, 130, 130, 119, 108, 130, 119, 108, 130, 119}},
        {"triangle", {0, 0, 0, 0, 100, 130, 10, 10, 1, 0.0}, {100, 110, 120, 130, 120, 110, 100, 110, 120, 130, 120}},
        {"triangle 254", {0, 0, 0, 0, 100, 130, 10, 10, 254, 0.0},
         {100, 110, 120, 130, 120, 110, 100, 110, 120, 130, 120}},
        // V = 4.0: the samples with T1 <= t - D < T1 + T2 + T3 are 0.
        {"quiet reset window", {2, 3, 2, 1, 100, 130, 10, 12, 0, 4.0},
         {0, 0, 100, 100, 100, 0, 0, 0, 100, 110, 120, 130, 100, 110, 120}},
        // Past the data length the word stays at C1.
        {"past the data length", {0, 0, 0, 0, 100, 1000, 10, 3, 0, 0.0}, {100, 110, 120, 130, 100, 100}},
    };
    // Ramps run up to and including t = D + L: 2 + 10 gives the 13 entries of the first case. The
    // last case goes beyond: with L = 3, t = 3 still gives 130 and t = 4 is back at 100.
    for (const Case& c : cases) {
        EXPECT_EQ(samples(c.chirp, static_cast<uint32_t>(c.expected.size())), c.expected) << c.what;
    }
}

TEST_F(Dsm_Chirp_Test, WordsShiftedBy8OnTheModelsThatShiftThem) {
    // The fifth sample lands exactly on C2 and is still output, so the limit itself belongs to the
    // sweep.
    const Chirp c{0, 0, 0, 0, 0x1000, 0x5000, 0x1000, 8, 0, 0.0};
    EXPECT_EQ(samples(c, 5, 0x3700), (std::vector<uint32_t>{0x10, 0x20, 0x30, 0x40, 0x50}));
    EXPECT_EQ(samples(c, 5, 0x5001), (std::vector<uint32_t>{0x10, 0x20, 0x30, 0x40, 0x50}));
    EXPECT_EQ(samples(c, 5, 0x3300), (std::vector<uint32_t>{0x1000, 0x2000, 0x3000, 0x4000, 0x5000}));
}

TEST_F(Dsm_Chirp_Test, UserDataComesFromTheRecordChannel) {
    dsm->common.user_data[0] = {7, 8, 9};
    dsm->common.user_data_size[0] = 3;
    record().code = DOZ::DSM::USER_DEFINED;
    EXPECT_EQ(dsm->fc(0), 7u);
    EXPECT_EQ(dsm->fc(2), 9u);
    EXPECT_EQ(dsm->fc(3), 0u);  // past the size
}

TEST_F(Dsm_Chirp_Test, FlagsAndPacking) {
    using DOZ::DSM::DSM730;
    // The four arguments sit on both edges of the gap: bit 15 is clear at 16 and 4096, set at 15
    // and 4097.
    EXPECT_EQ(DSM730::INT1(15), 0x8000u);
    EXPECT_EQ(DSM730::INT1(16), 0u);
    EXPECT_EQ(DSM730::INT1(4096), 0u);
    EXPECT_EQ(DSM730::INT1(4097), 0x8000u);
    // The low 16 bits stay in place and bits 16 and 17 move to 22 and 23: 0x3FFFF becomes 0xC00000
    // + 0xFFFF.
    EXPECT_EQ(DSM730::pack(0x3FFFF), 0xC0FFFFu);
    EXPECT_EQ(DSM730::pack(0x10000), 0x400000u);
    EXPECT_EQ(DSM730::pack(0x20000), 0x800000u);
    EXPECT_EQ(DSM730::pack(0xFFFC0000u), 0u);  // bits above 17 are dropped

    DOZ::WF& r = record();
    r.delay = 4;
    r.marker[1].start = 2;
    r.marker[1].width = 3;
    r.reset_t1 = 1;
    r.reset_t2 = 2;
    std::vector<uint32_t> marker, reset;
    // The marker is on for t = 6 to 8, the reset for t = 0 to 3 and again for 5 and 6. It drops at
    // t = 4 because t - 4 = 0 is still below T1 = 1.
    for (uint32_t t = 0; t < 10; ++t) {
        marker.push_back(dsm->marker(t));
        reset.push_back(dsm->bit_dds_reset(t));
    }
    // Marker: 2 <= t - 4 < 5. Reset: t < 4, and 1 <= t - 4 < 3.
    EXPECT_EQ(marker, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0x20000, 0x20000, 0x20000, 0}));
    EXPECT_EQ(reset, (std::vector<uint32_t>{0x4000, 0x4000, 0x4000, 0x4000, 0, 0x4000, 0x4000, 0, 0, 0}));
}

TEST_F(Dsm_Chirp_Test, FirmwareTablesLayout) {
    DOZ::WF& r = record();
    r.delay = 0;
    r.reset_t1 = r.reset_t2 = r.reset_t3 = 0;
    r.chirp1 = 0x12345;
    r.chirp2 = 0xFFFFFFFF;
    // Each step adds 1 at bit 0 and 1 at bit 18, so both tables change with every word. The first
    // word packs to 0x402345 and is stored lowest byte first: 0x45, 0x23, 0x40.
    r.chirp3 = 0x40001;
    r.data_length = 7;
    r.code = 0;
    r.marker[1].width = 0;
    dsm->common.version_app = 0.0;
    dsm->fw_data();
    // Words 0x12345, 0x52346, ... 0x19234B: low halves 0x4023xx, high
    // halves INT1 with bits 18 and up (0 .. 6).
    const std::string expected =
        "BYTE\txdata\tRAM_DATA_L[] = {0x45, 0x23, 0x40 , 0x46, 0x23, 0x40 , 0x47, 0x23, 0x40 , 0x48, 0x23, 0x40 , "
        "0x49, 0x23, 0x40, \n\t0x4A, 0x23, 0x40 , 0x4B, 0x23, 0x40\t};\n\n"
        "BYTE\txdata\tRAM_DATA_H[] = {0x00, 0x80, 0x00 , 0x01, 0x80, 0x00 , 0x02, 0x80, 0x00 , 0x03, 0x80, 0x00 , "
        "0x04, 0x80, 0x00, \n\t0x05, 0x80, 0x00 , 0x06, 0x80, 0x00\t};\n\n";
    EXPECT_EQ(read_file(dir / "DSM_FW.c"), expected);
    EXPECT_TRUE(bus->transcript().empty());

    // Six entries on every later line.
    r.data_length = 13;
    // This call has to replace the file: if it appended, the first array would still hold 7
    // entries and have no second line break.
    dsm->fw_data();
    const std::string text = read_file(dir / "DSM_FW.c");
    const std::string first_array = text.substr(0, text.find("\t};"));
    // Thirteen entries split into 5, 6 and 2. Only the length of the middle line is compared,
    // which counts its entries because they all have the same width.
    EXPECT_EQ(first_array.substr(first_array.find("\n\t") + 2).find("\n\t"),
              std::string("0x4A, 0x23, 0x40 , 0x4B, 0x23, 0x40 , 0x4C, 0x23, 0x40 , 0x4D, 0x23, 0x40 , "
                          "0x4E, 0x23, 0x40 , 0x4F, 0x23, 0x40, ")
                  .size());
}

}  // namespace
}  // namespace kavex_test
