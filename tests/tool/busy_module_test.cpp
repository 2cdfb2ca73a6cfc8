// A module another object holds, on the simulated bus of this process (which
// refuses a second open of a device, as the kernel does): the tool's
// session says it is in use by another program, and the bus walk counts it
// as held and says to close that program; once let go, it opens.
#include <gtest/gtest.h>

#include <kavex/module.h>
#include <kavex/sim.h>

#include "bus_check.h"
#include "common/temp_dir.h"
#include "session.h"

using namespace kavex_test;

namespace {

class Busy_Module_Test : public Temp_Dir_Test {
protected:
    void TearDown() override {
        DOZ::Sim::uninstall_simulated_bus();
        Temp_Dir_Test::TearDown();
    }
};

TEST_F(Busy_Module_Test, AModuleHeldElsewhereIsInUseNotMissing) {
    std::string error;
    ASSERT_TRUE(DOZ::Sim::install_simulated_bus({}, error)) << error;
    // Listed while free, then taken by another object before the command opens it.
    const std::optional<kavex_tool::Bus_Module> found = kavex_tool::find_module(1, std::nullopt);
    ASSERT_TRUE(found);
    DOZ::Opened_Module holder = DOZ::open_module(1, DOZ::Open_Kind::look);
    ASSERT_TRUE(holder.module);
    ASSERT_TRUE(holder.outcome.ok()) << holder.outcome.message;

    for (const DOZ::Open_Kind kind : {DOZ::Open_Kind::configure, DOZ::Open_Kind::resume, DOZ::Open_Kind::look}) {
        SCOPED_TRACE(DOZ::open_kind_name(kind));
        kavex_tool::Session s;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(s.open(*found, kind));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "kavex: module 1 is in use by another program\n");
    }

    // A command's bus walk meanwhile: the held device is counted and named.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(kavex_tool::find_module(1, std::nullopt));
    const std::string walk = testing::internal::GetCapturedStderr();
    EXPECT_NE(walk.find("no module with serial number 1 on the bus\n"), std::string::npos) << walk;
    EXPECT_NE(walk.find("1 USB device(s) of the module class are held by another program: close it"),
              std::string::npos)
        << walk;

    holder.module.reset();
    kavex_tool::Session s;
    EXPECT_TRUE(s.open(*found, DOZ::Open_Kind::configure));
    EXPECT_EQ(s.sn(), 1u);
}

}  // namespace
