// The inert module: one float output, sent once at graph start as 0.0, never again.
#include <gtest/gtest.h>

#include "harness.h"

using norva::test::ModuleRun;

TEST(AT_ACT, SendsZeroOnceAndSleeps)
{
    ModuleRun run("NorvaCore", "ZJ_AT_ACT");
    ASSERT_EQ(run.pins().size(), 1u);
    run.run(960);
    const auto events = run.events(0);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].sample, 0);
    EXPECT_EQ(events[0].asFloat(), 0.0f);
    EXPECT_TRUE(run.sleeping());
}
