// The gate-controlled selectors of NorvaDspMac: freezer, the two memory/reset selectors and
// the OFF delay, with the streaming state they announce where the selection changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "harness.h"
#include "signals.h"

using norva::OutputEvent;
using norva::test::ModuleRun;

namespace {

using Changes = std::vector<std::pair<int64_t, OutputEvent::Kind>>;

Changes changes(const ModuleRun& run, norva::test::PinKey pin)
{
    Changes out;
    for (const auto& e : run.streamingChanges(pin))
        out.emplace_back(e.sample, e.kind);
    return out;
}

std::pair<int64_t, OutputEvent::Kind> stopAt(int64_t s) { return {s, OutputEvent::StreamingStop}; }
std::pair<int64_t, OutputEvent::Kind> startAt(int64_t s) { return {s, OutputEvent::StreamingStart}; }

// 1.0 on [from, to), 0 elsewhere.
std::vector<float> pulse(size_t n, size_t from, size_t to)
{
    std::vector<float> v(n, 0.0f);
    for (size_t i = from; i < to && i < n; ++i)
        v[i] = 1.0f;
    return v;
}

std::vector<float> ramp(size_t n)
{
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = 0.001f * float(i + 1);
    return v;
}

}  // namespace

TEST(Freezer, PassesAndHolds)
{
    struct Case {
        int polarity, hold;
        std::vector<float> gate;
        size_t falls, rises;  // where the hold starts and ends
        size_t held;          // the sample held
    };
    const Case cases[] = {
        // Passing while the gate is above 0; it falls at a block boundary, so the previous
        // sample comes from the call before.
        {1, 0, pulse(960, 0, 96), 96, 960, 96},
        {1, 1, pulse(960, 0, 96), 96, 960, 95},
        {1, 0, [] { auto g = pulse(960, 0, 100); std::fill(g.begin() + 300, g.end(), 1.0f); return g; }(), 100, 300, 100},
        // Passing while the gate is not above 0.
        {0, 1, pulse(960, 100, 200), 100, 200, 99},
    };
    const auto in = ramp(960);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "polarity " << c.polarity << " hold " << c.hold << " falls " << c.falls);
        ModuleRun run("NorvaDspMac", "Freezer");
        run.set("Pass While", c.polarity).set("Hold", c.hold).feedLooped("In", in).feedLooped("Gate", c.gate).run(960);
        const auto& out = run.output("Out");
        for (size_t i = 0; i < 960; ++i)
            ASSERT_EQ(out[i], i >= c.falls && i < c.rises ? in[c.held] : in[i]) << i;
        // Held: announced as a constant; passing a streaming input again: streaming.
        Changes expected{stopAt(int64_t(c.falls))};
        if (c.rises < 960)
            expected.push_back(startAt(int64_t(c.rises)));
        EXPECT_EQ(changes(run, "Out"), expected);
    }
}

TEST(MemoryReset, SetSelectsBUntilReset)
{
    const auto a = norva::test::noise(960, 3);
    struct Case {
        const char* id;
        std::vector<float> set, reset;
        std::vector<std::pair<size_t, size_t>> bRanges;  // where B is out
    };
    const Case cases[] = {
        {"Memory/Reset", pulse(960, 50, 51), pulse(960, 150, 151), {{50, 150}}},
        {"Memory/Reset2", pulse(960, 50, 51), pulse(960, 150, 151), {{50, 150}}},
        // Set held high: the level selector takes B again after the reset; the edge one
        // waits for the next rise of set.
        {"Memory/Reset", pulse(960, 50, 300), pulse(960, 150, 151), {{50, 150}, {151, 960}}},
        {"Memory/Reset2",
         [] { auto s = pulse(960, 50, 300); std::fill(s.begin() + 400, s.begin() + 410, 1.0f); return s; }(),
         pulse(960, 150, 151),
         {{50, 150}, {400, 960}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " " << c.bRanges.size());
        ModuleRun run("NorvaDspMac", c.id);
        run.feedLooped("A", a).set("B", 0.25f).feedLooped("Set", c.set).feedLooped("Reset", c.reset).run(960);
        const auto& out = run.output("Out");
        Changes expected;
        for (size_t i = 0; i < 960; ++i) {
            bool b = false;
            for (auto [from, to] : c.bRanges)
                b = b || (i >= from && i < to);
            ASSERT_EQ(out[i], b ? 0.25f : a[i]) << i;
        }
        for (auto [from, to] : c.bRanges) {
            expected.push_back(stopAt(int64_t(from)));  // B is a constant
            if (to < 960)
                expected.push_back(startAt(int64_t(to)));
        }
        EXPECT_EQ(changes(run, "Out"), expected);
    }
}

// With set and reset both high the level selector changes every sample.
TEST(MemoryReset, BothHighAlternates)
{
    ModuleRun run("NorvaDspMac", "Memory/Reset");
    run.set("A", 0.1f).set("B", 0.9f).set("Set", 1.0f).set("Reset", 1.0f).run(96);
    for (size_t i = 0; i < 96; ++i)
        ASSERT_EQ(run.output("Out")[i], i % 2 == 0 ? 0.9f : 0.1f) << i;
}

TEST(MemoryReset, SleepsWhenNothingStreams)
{
    for (const char* id : {"Memory/Reset", "Memory/Reset2"}) {
        ModuleRun run("NorvaDspMac", id);
        run.set("A", 0.1f).run(480);
        EXPECT_TRUE(run.sleeping()) << id;
    }
}

// B while the gate is high and for the delay after it falls (1 ms at 48 kHz: 48 low
// samples of B, A on the 49th).
TEST(OFFDelay, HoldsBForTheDelay)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float milliseconds;
        size_t backToA;
    };
    // Mended: a negative delay switched back to A at every sample while the gate was high;
    // not-a-number and huge delays had no integer. They count as 0 and as 2^30 samples.
    const Case cases[] = {{1.0f, 248}, {0.0f, 200}, {-1.0f, 200}, {kNaN, 200}, {1e12f, 960}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.milliseconds);
        ModuleRun run("NorvaDspMac", "OFF Delay");
        run.set("A", 0.1f).set("B", 0.9f).set("Delay ms", c.milliseconds).feedLooped("Gate", pulse(960, 100, 200)).run(960);
        const auto& out = run.output("Out");
        for (size_t i = 0; i < 960; ++i)
            ASSERT_EQ(out[i], i >= 100 && i < c.backToA ? 0.9f : 0.1f) << i;
        // Both inputs are constants: each switch announces the new one.
        Changes expected{stopAt(100)};
        if (c.backToA < 960)
            expected.push_back(stopAt(int64_t(c.backToA)));
        EXPECT_EQ(changes(run, "Out"), expected);
    }
}

TEST(OFFDelay, SleepsOnlyOnA)
{
    ModuleRun onA("NorvaDspMac", "OFF Delay");
    onA.set("A", 0.1f).set("B", 0.9f).run(480);
    EXPECT_TRUE(onA.sleeping());
    ModuleRun onB("NorvaDspMac", "OFF Delay");
    onB.set("A", 0.1f).set("B", 0.9f).set("Gate", 1.0f).run(480);
    EXPECT_FALSE(onB.sleeping());
    EXPECT_EQ(onB.output("Out")[479], 0.9f);
}
