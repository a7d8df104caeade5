// The first-order filters of NorvaDspMac: integrator, DC blocker, derivator and averaging,
// with their settling into sleep and their recovery from not-a-number values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "fake_host.h"
#include "harness.h"
#include "signals.h"

using norva::OutputEvent;
using norva::test::ModuleRun;
using norva::test::noise;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<std::pair<int64_t, OutputEvent::Kind>> changes(const ModuleRun& run, norva::test::PinKey pin)
{
    std::vector<std::pair<int64_t, OutputEvent::Kind>> out;
    for (const auto& e : run.streamingChanges(pin))
        out.emplace_back(e.sample, e.kind);
    return out;
}

std::pair<int64_t, OutputEvent::Kind> stopAt(int64_t s) { return {s, OutputEvent::StreamingStop}; }
std::pair<int64_t, OutputEvent::Kind> startAt(int64_t s) { return {s, OutputEvent::StreamingStart}; }

// First sample from `from` on that equals the one before.
size_t firstRepeat(const std::vector<float>& v, size_t from)
{
    for (size_t i = std::max<size_t>(from, 1); i < v.size(); ++i)
        if (v[i] == v[i - 1])
            return i;
    return v.size();
}

}  // namespace

// --- Integrator ----------------------------------------------------------------------

TEST(Integrator, LeakZeroPassesAndHalfHalves)
{
    const auto in = noise(960, 3);
    ModuleRun pass("NorvaDspMac", "Integrator");
    pass.set("Leak", 0.0f).feed("In", in).run(960);
    EXPECT_EQ(pass.output("Out"), in);

    ModuleRun half("NorvaDspMac", "Integrator");
    half.set("Leak", 0.5f).feed("In", {1.0f}).run(960);
    for (size_t i = 0; i < 100; ++i)
        ASSERT_EQ(half.output("Out")[i], std::ldexp(1.0f, -int(i))) << i;
}

// A silent input with k = 0.5: y halves until it no longer changes in float32, then the
// output stops streaming there, holds and sleeps.
TEST(Integrator, SettlesWhenTheOutputStopsChanging)
{
    ModuleRun run("NorvaDspMac", "Integrator");
    run.set("Leak", 0.5f).feed("In", {1.0f}).run(960);
    const auto& out = run.output("Out");
    const size_t settled = firstRepeat(out, 1);
    ASSERT_LT(settled, 200u);
    EXPECT_EQ(changes(run, "Out"), (std::vector{stopAt(int64_t(settled))}));
    for (size_t i = settled; i < 960; ++i)
        ASSERT_EQ(out[i], out[settled]);
    EXPECT_TRUE(run.sleeping());
}

// A leak of 1 or -1 does not decay; a change of the leak wakes the held output.
TEST(Integrator, WholeLeaksHoldAndTheLeakInputWakes)
{
    ModuleRun hold("NorvaDspMac", "Integrator");
    hold.set("Leak", 1.0f).feed("In", {1.0f}).at(1000, "Leak", 0.5f).run(1920);
    const auto& out = hold.output("Out");
    for (size_t i = 0; i < 1000; ++i)
        ASSERT_EQ(out[i], 1.0f) << i;
    EXPECT_EQ(out[1000], 0.5f);
    EXPECT_EQ(out[1001], 0.25f);
    const size_t settled = firstRepeat(out, 1001);
    EXPECT_EQ(changes(hold, "Out"), (std::vector{stopAt(1), startAt(1000), stopAt(int64_t(settled))}));

    ModuleRun alternate("NorvaDspMac", "Integrator");
    alternate.set("Leak", -1.0f).feed("In", {1.0f}).run(9600);
    for (size_t i = 0; i < 9600; ++i)
        ASSERT_EQ(alternate.output("Out")[i], i % 2 == 0 ? 1.0f : -1.0f) << i;
    EXPECT_TRUE(changes(alternate, "Out").empty());
}

// Mended: a not-a-number state stayed for good, even at k = 0, and a sum that overflowed
// at k = 1 turned into one at k = 0.
TEST(Integrator, NotANumbersDoNotStay)
{
    auto in = noise(960, 4);
    in[100] = kNaN;
    ModuleRun run("NorvaDspMac", "Integrator");
    run.set("Leak", 0.5f).feedLooped("In", in).run(960);
    EXPECT_TRUE(std::isnan(run.output("Out")[100]));
    EXPECT_EQ(run.output("Out")[101], in[101]);
    for (size_t i = 102; i < 960; ++i)
        ASSERT_TRUE(std::isfinite(run.output("Out")[i])) << i;

    ModuleRun overflow("NorvaDspMac", "Integrator");
    overflow.set("Leak", 1.0f).feedLooped("In", std::vector<float>(96, 3e38f)).at(192, "Leak", 0.0f).run(480);
    EXPECT_EQ(overflow.output("Out")[191], INFINITY);
    for (size_t i = 192; i < 480; ++i)
        ASSERT_EQ(overflow.output("Out")[i], 3e38f) << i;

    ModuleRun nanLeak("NorvaDspMac", "Integrator");
    nanLeak.set("Leak", kNaN).feedLooped("In", in).run(96);
    EXPECT_EQ(nanLeak.output("Out")[50], in[50]);
}

// --- DC_Blocker ----------------------------------------------------------------------

TEST(DCBlocker, PoleOnePassesTheInput)
{
    const auto in = noise(960, 5);
    ModuleRun run("NorvaDspMac", "DC_Blocker");
    run.set("Pole", 1.0f).feed("In", in).run(960);
    EXPECT_EQ(run.output("Out"), in);
}

// A constant input gives one step that decays to exactly 0; the output stops streaming
// there and the module sleeps.
TEST(DCBlocker, AStepDecaysToZeroAndSleeps)
{
    ModuleRun run("NorvaDspMac", "DC_Blocker");
    run.set("In", 0.5f).set("Pole", 0.995f).run(48000);
    const auto& out = run.output("Out");
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[1], 0.5f * 0.995f);
    size_t zero = 0;
    while (zero < out.size() && out[zero] != 0.0f)
        ++zero;
    ASSERT_LT(zero, out.size());
    EXPECT_GT(zero, 10000u);
    EXPECT_EQ(changes(run, "Out"), (std::vector{stopAt(int64_t(zero))}));
    for (size_t i = zero; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f);
    EXPECT_TRUE(run.sleeping());
}

// Mended: where denormals are not flushed the decay stopped in subnormals above 0, and the
// module never slept. Driven here directly, without the host's flush-to-zero.
TEST(DCBlocker, ReachesZeroWithoutFlushToZero)
{
#if defined(__SSE__)
    const unsigned int csr = _mm_getcsr();
    _mm_setcsr(csr & ~0x8040u);
#endif
    norva::test::FakeDspHost host;
    gmpi::IMpPlugin2* part = norva::test::createDspPart("NorvaDspMac", "DC_Blocker");
    ASSERT_NE(part, nullptr);
    part->setHost(&host);
    part->open();
    std::vector<float> in(96, 0.5f), out(96, -1.0f);
    auto pin = [](const char* name) { return norva::test::describedPin("NorvaDspMac", "DC_Blocker", name); };
    part->setBuffer(pin("In"), in.data());
    part->setBuffer(pin("Out"), out.data());
    int blocks = 0;
    for (; blocks < 1000 && host.sleepRequests == 0; ++blocks) {
        norva::test::EventList events;
        if (blocks == 0)
            events.streaming(0, pin("In"), false).value(0, pin("Pole"), 0.995f).graphStart(0);
        part->process(96, events.head());
    }
    part->release();
#if defined(__SSE__)
    _mm_setcsr(csr);
#endif
    EXPECT_EQ(host.sleepRequests, 1);
    EXPECT_LT(blocks, 300);
    EXPECT_EQ(out[95], 0.0f);
    ASSERT_FALSE(host.sent.empty());
    EXPECT_EQ(host.sent.back().kind, norva::test::FakeDspHost::Sent::Streaming);
    EXPECT_FALSE(host.sent.back().streaming);
}

// Mended: a not-a-number state stayed for good, even at R = 0; a not-a-number pole counts
// as 0 (the first difference).
TEST(DCBlocker, NotANumbersDoNotStay)
{
    auto in = noise(960, 6);
    in[100] = kNaN;
    ModuleRun run("NorvaDspMac", "DC_Blocker");
    run.set("Pole", 0.995f).feed("In", in).run(48000);
    const auto& out = run.output("Out");
    EXPECT_TRUE(std::isnan(out[100]));
    EXPECT_TRUE(std::isnan(out[101]));
    for (size_t i = 102; i < out.size(); ++i)
        ASSERT_TRUE(std::isfinite(out[i])) << i;
    EXPECT_TRUE(run.sleeping());

    ModuleRun nanPole("NorvaDspMac", "DC_Blocker");
    nanPole.set("Pole", kNaN).feedLooped("In", in).run(96);
    EXPECT_EQ(nanPole.output("Out")[50], in[50] - in[49]);
}

// --- Derivator and Averaging ----------------------------------------------------------

TEST(Derivator, FirstDifferenceThenSleepOnAConstant)
{
    const auto in = noise(960, 7);
    ModuleRun run("NorvaDspMac", "Derivator");
    run.feed("In", in).run(960);
    for (size_t i = 1; i < 960; ++i)
        ASSERT_EQ(run.output("Out")[i], in[i] - in[i - 1]);

    ModuleRun constant("NorvaDspMac", "Derivator");
    constant.set("In", 0.5f).run(480);
    EXPECT_EQ(constant.output("Out")[0], 0.5f);
    for (size_t i = 1; i < 480; ++i)
        ASSERT_EQ(constant.output("Out")[i], 0.0f);
    EXPECT_EQ(changes(constant, "Out"), (std::vector{stopAt(1)}));
    EXPECT_TRUE(constant.sleeping());
}

TEST(Averaging, RunningMeanAndReset)
{
    std::vector<float> in(200, 0.0f);
    in[0] = 1, in[1] = 2, in[2] = 3, in[3] = 5, in[4] = 7, in[5] = 9;
    for (bool reset : {true, false}) {
        SCOPED_TRACE(reset);
        ModuleRun run("NorvaDspMac", "Averaging");
        run.feed("In", in).at(3, "Reset", reset).run(192);
        const auto& out = run.output("Out");
        EXPECT_EQ(out[0], 1.0f);
        EXPECT_EQ(out[1], 1.5f);
        EXPECT_EQ(out[2], 2.0f);
        // true starts again at the next sample (5, 7, 9); false changes nothing.
        EXPECT_EQ(out[5], reset ? 7.0f : 27.0f / 6.0f);
    }
    // The mean streams for good, whatever the input does.
    ModuleRun run("NorvaDspMac", "Averaging");
    run.feed("In", {4.0f}).run(960);
    EXPECT_TRUE(changes(run, "Out").empty());
    EXPECT_EQ(run.output("Out")[959], 4.0f / 960.0f);
    EXPECT_FALSE(run.sleeping());
}
