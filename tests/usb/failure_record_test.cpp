// The failure record of a module connection: shared with copies like the
// handle, fresh for every search, not_open for a connection that never
// opened, and the gate that stops the transfers after a failure.
#include <gtest/gtest.h>

#include "common/sim_fixture.h"
#include "usb/uidc2.h"

using namespace kavex_test;
using USB::Transfer_Status;
using USB::USB_IDC;

namespace {

class Failure_Record_Test : public Sim_Bus_Test {
protected:
    void SetUp() override {
        Sim_Bus_Test::SetUp();
        sim = &add_module(awg_config(9));
        owner.ini_sn(0x100, 9);
        ASSERT_TRUE(owner.is_device_exist());
        ASSERT_EQ(owner.failures->failed, 0u);
    }
    void fail_next() { sim->faults.fail_transfers = {sim->transfer_count}; }
    void status() { (void)owner.status(); }

    DOZ::Sim::Sim_Module* sim = nullptr;
    USB_IDC owner;
};

TEST_F(Failure_Record_Test, AFailedTransferIsRecordedWithWhereAndHow) {
    fail_next();
    const uint8_t cmd[2] = {0xDC, 0};
    owner.write_EP1(cmd, 2);
    const USB::Failure_Record& r = *owner.failures;
    EXPECT_EQ(r.failed, 1u);
    EXPECT_FALSE(r.gone);
    ASSERT_TRUE(r.first);
    EXPECT_EQ(USB::describe(*r.first), "EP1 OUT: LIBUSB_ERROR_IO after 0 of 2 bytes");

    // The failed request may have reached the module: the next one first
    // brings the channel back in step, and its identity request finds the
    // module gone; the status request is then not sent.
    sim->faults.vanish_before_transfer = sim->transfer_count;
    status();
    EXPECT_EQ(r.failed, 2u);
    EXPECT_TRUE(r.gone);
    EXPECT_EQ(USB::describe(r.kept[1]), "EP1 OUT: LIBUSB_ERROR_NO_DEVICE after 0 of 64 bytes");
}

TEST_F(Failure_Record_Test, CopiesShareTheRecordAndASearchOnACopyStartsItsOwn) {
    // The copy's search opens the module the owner still holds: only a bus
    // that lets one device open twice allows it.
    bus->set_exclusive_open(false);
    USB_IDC copy = owner;
    fail_next();
    (void)copy.status();
    // The request failed (its answer is not read: it has none to give), seen
    // through the owner.
    EXPECT_EQ(owner.failures->failed, 1u);

    // The copy searches again: the owner's record is neither reset nor added to.
    copy.ini_sn(0x100, 9);
    EXPECT_NE(copy.failures, owner.failures);
    EXPECT_EQ(copy.failures->failed, 0u);
    fail_next();
    (void)copy.status();
    EXPECT_EQ(copy.failures->failed, 1u);
    EXPECT_EQ(owner.failures->failed, 1u);

    // A search that finds nothing leaves a fresh, empty record.
    copy.ini_sn(0x100, 77);
    EXPECT_FALSE(copy.is_device_exist());
    EXPECT_EQ(copy.failures->failed, 0u);
}

TEST_F(Failure_Record_Test, AConnectionNeverOpenedIsNotOpenNotFailed) {
    USB_IDC never;
    bus->clear_transcript();
    (void)never.status();
    uint32_t words[4] = {};
    never.write_ram(0xA0, 0x100, 4, words);
    EXPECT_EQ(never.failures->failed, 0u);
    EXPECT_EQ(never.failures->not_open, 3u);
    EXPECT_TRUE(bus->transcript().empty());
    const DOZ::Outcome o = USB::failure_outcome(*never.failures, 0, 0, 0);
    EXPECT_EQ(o.code, DOZ::Outcome_Code::not_open);
}

TEST_F(Failure_Record_Test, BehindAGateTheFirstFailureStopsWhatFollows) {
    bus->clear_transcript();
    {
        const USB::Failure_Gate gate(owner.failures);
        fail_next();
        status();  // the request fails; its answer is not asked for
        EXPECT_TRUE(gate.tripped());
        status();
        {
            // A nested gate counts from its own start: the restore goes out,
            // after the channel is back in step (0xFD, 0xFC and their answers).
            const USB::Failure_Gate inner(owner.failures);
            status();
            EXPECT_FALSE(inner.tripped());
        }
        status();  // the outer gate is closed again
    }
    status();  // no gate: sent
    EXPECT_EQ(bus->transcript().size(), 1u + (4u + 2u) + 2u);
    EXPECT_EQ(owner.failures->skipped, 1u + 2u + 2u);
}

TEST_F(Failure_Record_Test, ThePlannedDepartureIsNoFailure) {
    owner.failures->departing = true;
    sim->faults.vanish_before_transfer = sim->transfer_count;
    status();
    EXPECT_EQ(owner.failures->failed, 0u);
    EXPECT_FALSE(owner.failures->gone);
}

}  // namespace
