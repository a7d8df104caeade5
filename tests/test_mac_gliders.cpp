// The slew limiters of NorvaDspMac: glide lengths in float32, rise and fall times, jumps,
// glides too fine for float32 steps, and the settling into sleep.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "harness.h"
#include "signals.h"

using norva::OutputEvent;
using norva::test::ModuleRun;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<std::pair<int64_t, OutputEvent::Kind>> changes(const ModuleRun& run, norva::test::PinKey pin, int64_t from = 1)
{
    std::vector<std::pair<int64_t, OutputEvent::Kind>> out;
    for (const auto& e : run.streamingChanges(pin, from))
        out.emplace_back(e.sample, e.kind);
    return out;
}

// Samples until a float32 glide from y to x arrives, with the step of the glide modes.
int64_t glideLength(float y, float x, float timeSample, bool constantTime)
{
    const float T = 10.0f * timeSample, fs = 48000.0f;
    const float step = constantTime ? std::fabs(x - y) / (T * fs) : 0.1f / (T * fs);
    int64_t n = 1;
    for (; n < 10000000; ++n) {
        y = y < x ? std::min(y + step, x) : std::max(y - step, x);
        if (y == x)
            break;
    }
    return n;
}

// First sample at or after `from` where the output equals `target`.
int64_t arrival(const std::vector<float>& out, size_t from, float target)
{
    for (size_t i = from; i < out.size(); ++i)
        if (out[i] == target)
            return static_cast<int64_t>(i);
    return -1;
}

// A Glider that starts at `from`, then glides to `to` from sample 100.
ModuleRun glide(float from, float to, float timeSample, int mode)
{
    ModuleRun run("NorvaDspMac", "Glider");
    run.set("Target", from).set("Glide Time", 0.0f).set("Mode", mode).at(50, "Glide Time", timeSample).at(100, "Target", to);
    return run;
}

}  // namespace

TEST(Glider, GlideLengths)
{
    struct Case {
        float from, to, time;
        int mode;
        int64_t exact;  // in exact arithmetic
    };
    const Case cases[] = {
        {0.0f, 0.5f, 0.1f, 0, 48000},   // constant time, 1 s
        {0.5f, 0.4f, 0.1f, 0, 48000},
        {0.5f, 0.4f, 0.1f, 1, 48000},   // constant rate, 1 s per volt: 1 V
        {0.0f, 0.5f, 0.1f, 1, 240000},  // 5 V
        {0.0f, 0.1f, 0.5f, 1, 240000},  // 5 s per volt: 1 V
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to << " time " << c.time << " mode " << c.mode);
        const int64_t length = glideLength(c.from, c.to, c.time, c.mode == 0);
        EXPECT_NEAR(double(length), double(c.exact), 0.002 * double(c.exact));
        ModuleRun run = glide(c.from, c.to, c.time, c.mode);
        run.run(100 + length + 960);
        const auto& out = run.output("Out");
        EXPECT_EQ(out[99], c.from);
        EXPECT_EQ(arrival(out, 100, c.to), 100 + length - 1);
        // Asleep at the start (the target never streams), woken by the new target, asleep
        // again where it arrives.
        EXPECT_EQ(changes(run, "Out"), (std::vector<std::pair<int64_t, OutputEvent::Kind>>{
                                         {100, OutputEvent::StreamingStart}, {100 + length - 1, OutputEvent::StreamingStop}}));
        EXPECT_TRUE(run.sleeping());
    }
}

TEST(Glider, AnInputThatNeverStreamsSleepsAtOnce)
{
    ModuleRun run("NorvaDspMac", "Glider");
    run.set("Glide Time", 0.1f).run(480);
    EXPECT_EQ(changes(run, "Out", 0), (std::vector<std::pair<int64_t, OutputEvent::Kind>>{
                                        {0, OutputEvent::StreamingStart}, {0, OutputEvent::StreamingStop}}));
    EXPECT_TRUE(run.sleeping());
}

// A new glide time during a constant-time glide waits for the next target.
TEST(Glider, AGlideTimeChangeWaitsForTheNextTarget)
{
    const int64_t first = glideLength(0.0f, 0.5f, 0.1f, true), second = glideLength(0.5f, 0.0f, 0.2f, true);
    ModuleRun run = glide(0.0f, 0.5f, 0.1f, 0);
    run.at(24100, "Glide Time", 0.2f).at(60000, "Target", 0.0f).run(60000 + second + 96);
    const auto& out = run.output("Out");
    EXPECT_EQ(arrival(out, 100, 0.5f), 100 + first - 1);
    EXPECT_EQ(arrival(out, 60000, 0.0f), 60000 + second - 1);
}

TEST(Glider, JumpFollowsTheTarget)
{
    const auto target = norva::test::noise(960, 4);
    for (float jump : {0.5f, 0.49f}) {
        SCOPED_TRACE(jump);
        ModuleRun run("NorvaDspMac", "Glider");
        run.set("Glide Time", 0.1f).set("Jump", jump).feedLooped("Target", target).run(960);
        const auto& out = run.output("Out");
        if (jump >= 0.5f) {
            EXPECT_EQ(out, target);
        } else {
            for (size_t i = 0; i < 960; ++i)
                ASSERT_LT(std::fabs(out[i]), 0.05f) << i;
        }
    }
}

// Mended: a step below half the spacing of floats at the output left it where it was; the
// glide never arrived and the module never slept. It now moves at least one float a sample.
TEST(Glider, GlidesTooFineForFloatStepsArrive)
{
    struct Case {
        float from, to, time;
        int mode;
    };
    const Case cases[] = {
        {0.5f, 0.5001f, 0.1f, 0},  // constant time, 1 s
        {0.6f, 0.61f, 1.0f, 0},    // 10 s between 6 and 6.1 V
        {0.6f, 0.61f, 10.0f, 1},   // 100 s per volt
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to << " time " << c.time << " mode " << c.mode);
        ModuleRun run = glide(c.from, c.to, c.time, c.mode);
        run.run(200000);
        const auto& out = run.output("Out");
        const int64_t at = arrival(out, 100, c.to);
        ASSERT_GT(at, 100);
        EXPECT_GT(out[size_t(at) - 1], c.from);
        EXPECT_EQ(changes(run, "Out").back(), std::make_pair(at, OutputEvent::StreamingStop));
        EXPECT_TRUE(run.sleeping());
    }
}

// Mended: a not-a-number target or time made the output not-a-number until a jump.
TEST(Glider, NotANumberTargetsAndTimes)
{
    std::vector<float> target(960, 0.3f);
    target[500] = kNaN;
    ModuleRun run("NorvaDspMac", "Glider");
    run.set("Glide Time", 0.01f).feedLooped("Target", target).run(960);
    EXPECT_TRUE(std::isnan(run.output("Out")[500]));
    EXPECT_EQ(run.output("Out")[501], 0.3f);

    const auto noise = norva::test::noise(960, 5);
    ModuleRun nanTime("NorvaDspMac", "Glider");
    nanTime.set("Glide Time", kNaN).feedLooped("Target", noise).run(960);
    EXPECT_EQ(nanTime.output("Out"), noise);
}

TEST(Glider2, RiseAndFallTimes)
{
    const int64_t fall = glideLength(0.5f, 0.1f, 0.1f, true);
    ModuleRun run("NorvaDspMac", "Glider2");
    run.set("Rise Time", 0.0f).set("Fall Time", 0.1f).set("Target", 0.0f).at(100, "Target", 0.5f).at(200, "Target", 0.1f);
    run.run(200 + fall + 96);
    const auto& out = run.output("Out");
    EXPECT_EQ(out[100], 0.5f);
    EXPECT_GT(out[200], 0.1f);
    EXPECT_LT(out[200], 0.5f);
    EXPECT_EQ(arrival(out, 200, 0.1f), 200 + fall - 1);
    EXPECT_EQ(changes(run, "Out").back(), std::make_pair(200 + fall - 1, OutputEvent::StreamingStop));

    // Both times 0, or a jump, follow the target at once.
    ModuleRun both("NorvaDspMac", "Glider2");
    both.set("Target", 0.25f).run(96);
    EXPECT_EQ(both.output("Out")[0], 0.25f);
    ModuleRun jump("NorvaDspMac", "Glider2");
    jump.set("Target", 0.25f).set("Rise Time", 0.1f).set("Fall Time", 0.1f).set("Jump", 0.5f).run(96);
    EXPECT_EQ(jump.output("Out")[0], 0.25f);
}
