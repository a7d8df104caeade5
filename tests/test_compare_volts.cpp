// The equal-volts selector: X where A equals B, else Y, per sample; streaming follows the inputs.
#include <gtest/gtest.h>

#include <cmath>

#include "harness.h"

using norva::OutputEvent;
using norva::test::ModuleRun;

namespace {
}

TEST(CompareVolts, SelectsXWhereAEqualsBPerSample)
{
    const std::vector<float> a = {0.5f, 0.5f, 0.0f, -0.0f, NAN, 1.0f, INFINITY};
    const std::vector<float> b = {0.5f, 0.25f, -0.0f, 0.0f, NAN, NAN, INFINITY};
    const std::vector<float> x = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f};
    const std::vector<float> y = {-1.0f, -2.0f, -3.0f, -4.0f, -5.0f, -6.0f, -7.0f};
    // Per index: 0.5 equals 0.5 gives X; 0.0 and -0.0 compare equal, so indexes 2 and 3 give X;
    // NaN equals nothing, not even NaN, so indexes 4 and 5 give Y; infinity equals infinity,
    // giving X.
    const std::vector<float> expected = {1.0f, -2.0f, 3.0f, 4.0f, -5.0f, -6.0f, 7.0f};
    ModuleRun run("NorvaCore", "ZJ_CompareVolts");
    run.feed("A", a).feed("B", b).feed("X (A = B)", x).feed("Y (A != B)", y).run(96);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(run.output("Out")[i], expected[i]) << i;
}

TEST(CompareVolts, OutputStreamsWhileAnyInputStreams)
{
    for (const char* fed : {"A", "B", "X (A = B)", "Y (A != B)"}) {
        SCOPED_TRACE(fed);
        ModuleRun run("NorvaCore", "ZJ_CompareVolts");
        run.feed(fed, std::vector<float>(120, 0.1f)).run(480);
        std::vector<std::pair<int64_t, OutputEvent::Kind>> got;
        for (const auto& e : run.events("Out"))
            got.emplace_back(e.sample, e.kind);
        // Feeding any single input for 120 samples gives two starts at sample 0 and one stop at
        // 120, where that feed ends.
        const std::vector<std::pair<int64_t, OutputEvent::Kind>> expected = {
            {0, OutputEvent::StreamingStart}, {0, OutputEvent::StreamingStart}, {120, OutputEvent::StreamingStop}};
        EXPECT_EQ(got, expected);
    }
    // Only constant values here: A equals B, so Out holds X's 0.7, stops streaming, and the module
    // sleeps.
    ModuleRun idle("NorvaCore", "ZJ_CompareVolts");
    idle.set("A", 0.2f).set("B", 0.2f).set("X (A = B)", 0.7f).run(480);
    EXPECT_EQ(idle.events("Out").back().kind, OutputEvent::StreamingStop);
    EXPECT_EQ(idle.output("Out").back(), 0.7f);
    EXPECT_TRUE(idle.sleeping());
}
