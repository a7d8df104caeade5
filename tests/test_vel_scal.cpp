// The velocity scaler: power curve through the table, exponent limits, streaming, and the
// mended lookup of inputs outside 0..1.
#include <gtest/gtest.h>

#include <cmath>

#include "harness.h"

using norva::OutputEvent;
using norva::test::ModuleRun;

namespace {

std::vector<float> ramp(int n)
{
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = static_cast<float>(i) / static_cast<float>(n - 1);
    return v;
}

std::vector<float> render(float k, const std::vector<float>& in)
{
    ModuleRun run("NorvaCore", "ZJ_VelScal");
    run.set("Curve", k).feed("Velocity", in).run(static_cast<int64_t>(in.size()));
    return {run.output("Velocity Out").begin(), run.output("Velocity Out").begin() + static_cast<long>(in.size())};
}

}  // namespace

TEST(VelScal, FollowsThePowerCurve)
{
    const auto in = ramp(2000);
    for (float k : {0.0f, 0.5f, 1.0f, 2.0f, 3.7f, 10.0f}) {
        SCOPED_TRACE(k);
        const auto out = render(k, in);
        for (size_t i = 0; i < in.size(); ++i) {
            // Linear interpolation between 1024 points; the root curves bend hardest near 0.
            const double tolerance = k < 1.0f ? (in[i] < 0.01f ? 0.02 : 1e-4) : 1e-3;
            ASSERT_NEAR(out[i], std::pow(double(in[i]), double(k)), tolerance) << "x = " << in[i];
        }
    }
    // k = 1 passes the input through, k = 0 gives 1 everywhere, also at 0.
    const auto unity = render(1.0f, in);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(unity[i], in[i], 1e-6);
    for (float v : render(0.0f, in))
        ASSERT_EQ(v, 1.0f);
}

TEST(VelScal, EndsOfTheInputReadTheEndsOfTheTable)
{
    const auto out = render(10.0f, {0.0f, 1.0f});
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_NEAR(out[1], 1.0f, 1e-5);
}

TEST(VelScal, ExponentIsLimitedToZeroToTen)
{
    const auto in = ramp(300);
    EXPECT_EQ(render(25.0f, in), render(10.0f, in));
    EXPECT_EQ(render(-3.0f, in), render(0.0f, in));
    EXPECT_EQ(render(NAN, in), render(0.0f, in));
}

// Mended: an input outside 0..1 (or not a number) indexed outside the table; it is now
// read as the nearer end of the range, a not-a-number as 0.
TEST(VelScal, InputsOutsideZeroToOneStayInsideTheTable)
{
    const std::vector<float> in = {-0.5f, -1e30f, -INFINITY, 1.5f, 1e30f, INFINITY, NAN, 1.0009f};
    const auto out = render(2.0f, in);
    const auto ends = render(2.0f, {0.0f, 1.0f});
    const float expected[] = {ends[0], ends[0], ends[0], ends[1], ends[1], ends[1], ends[0], ends[1]};
    for (size_t i = 0; i < in.size(); ++i)
        EXPECT_EQ(out[i], expected[i]) << "x = " << in[i];
}

TEST(VelScal, NewExponentWithAStaticInputReannouncesTheConstant)
{
    ModuleRun run("NorvaCore", "ZJ_VelScal");
    run.set("Velocity", 0.5f).set("Curve", 1.0f).at(200, "Curve", 2.0f).run(400);
    std::vector<std::pair<int64_t, OutputEvent::Kind>> got;
    for (const auto& e : run.events("Velocity Out"))
        got.emplace_back(e.sample, e.kind);
    // Graph start announces streaming; the first onSetPins follows the unwired input and,
    // the exponent being new, announces the constant; the new exponent at 200 again.
    const std::vector<std::pair<int64_t, OutputEvent::Kind>> expected = {
        {0, OutputEvent::StreamingStart}, {0, OutputEvent::StreamingStop}, {0, OutputEvent::StreamingStop},
        {200, OutputEvent::StreamingStop}, {200, OutputEvent::StreamingStop}};
    EXPECT_EQ(got, expected);
    EXPECT_NEAR(run.output("Velocity Out")[199], 0.5f, 1e-6);
    EXPECT_NEAR(run.output("Velocity Out")[200], 0.25f, 1e-6);
}

TEST(VelScal, OutputStreamsWhileTheInputStreams)
{
    ModuleRun run("NorvaCore", "ZJ_VelScal");
    run.set("Curve", 1.0f).feed("Velocity", std::vector<float>(150, 0.3f)).run(400);
    std::vector<std::pair<int64_t, OutputEvent::Kind>> got;
    for (const auto& e : run.events("Velocity Out"))
        got.emplace_back(e.sample, e.kind);
    const std::vector<std::pair<int64_t, OutputEvent::Kind>> expected = {
        {0, OutputEvent::StreamingStart}, {0, OutputEvent::StreamingStart}, {150, OutputEvent::StreamingStop}};
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(run.sleeping());
}
