// The voice distributor: gain ramps at exact samples, grouping within the
// window, the noise blend with its fixed seeds, the default step, and the mended zero
// ramp and 32-bit overflows.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "dsp/xorshift.h"
#include "fake_host.h"
#include "harness.h"

using norva::OutputEvent;
using norva::test::ModuleRun;

namespace {

std::string gate(int k) { return "Gate " + std::to_string(k); }
std::string out(int k) { return "Out " + std::to_string(k); }
int index(const std::string& pin) { return norva::test::describedPin("NorvaCore", "XWDistrib", pin); }

constexpr uint32_t kSeeds[8] = {13, 119, 63849, 67581, 883, 911, 1, 1991};

int64_t lastStop(const ModuleRun& run, const std::string& pin)
{
    int64_t at = -1;
    for (const auto& e : run.events(pin))
        if (e.kind == OutputEvent::StreamingStop)
            at = e.sample;
    return at;
}

// Samples from full gain (as the rise leaves it) down to exactly 0.
int samplesDown(float step)
{
    float gain = 0.0f;
    while (gain < 1.0f)
        gain += step;
    int n = 0;
    do {
        gain -= step;
        ++n;
    } while (gain > 0.0f);
    return n;
}

ModuleRun distributor(int windowMs, int rampMs, float input = 1.0f)
{
    ModuleRun run("NorvaCore", "XWDistrib");
    run.set("Group Window ms", windowMs).set("Ramp ms", rampMs).set("Noise Amount", 0.0).set("Signal In", input);
    return run;
}

}  // namespace

TEST(XWDistrib, GainRampsUpAndDownInEqualSteps)
{
    auto run = distributor(0, 2, 0.5f);  // 2 ms at 48 kHz: 96 samples
    run.at(100, gate(1), true).at(1000, gate(1), false).run(1920);
    const float step = 1.0f / 96.0f;
    const auto& o = run.output(out(1));
    EXPECT_EQ(o[99], 0.0f);
    float gain = 0.0f;
    int full = -1;
    for (int i = 100; i < 1000; ++i) {
        if (gain < 1.0f)
            gain += step;
        else if (full < 0)
            full = i;
        ASSERT_EQ(o[i], 0.5f * gain) << i;
    }
    EXPECT_GE(full, 195);
    EXPECT_LE(full, 197);
    int64_t zero = -1;
    for (int i = 1000; zero < 0; ++i) {
        gain -= step;
        if (gain <= 0.0f) {
            gain = 0.0f;
            zero = i;
        }
        ASSERT_EQ(o[i], 0.5f * gain) << i;
    }
    EXPECT_EQ(lastStop(run, out(1)), zero);
    EXPECT_EQ(o[static_cast<size_t>(zero)], 0.0f);
    // Switch-on: onSetPins announces the output, and the first sample of the ramp again.
    auto ev = run.streamingChanges(out(1));
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0].kind, OutputEvent::StreamingStart);
    EXPECT_EQ(ev[0].sample, 100);
    EXPECT_EQ(ev[1].kind, OutputEvent::StreamingStart);
    EXPECT_EQ(ev[1].sample, 100);
    EXPECT_TRUE(run.sleeping());
}

TEST(XWDistrib, FirstCallSilencesAllOutputs)
{
    auto run = distributor(0, 2);
    run.run(480);
    for (int k = 1; k <= 8; ++k) {
        auto ev = run.events(out(k));
        ASSERT_EQ(ev.size(), 2u);
        EXPECT_EQ(ev[0].kind, OutputEvent::StreamingStart);  // graph start
        EXPECT_EQ(ev[1].kind, OutputEvent::StreamingStop);
        EXPECT_EQ(ev[1].sample, 0);
    }
    EXPECT_TRUE(run.sleeping());
}

TEST(XWDistrib, WindowZeroReleasesEarlierGroupsButKeepsSimultaneousOnes)
{
    auto run = distributor(0, 1);
    run.at(100, gate(1), true).at(500, gate(2), true).at(500, gate(3), true).run(960);
    EXPECT_GE(run.output(out(1))[499], 1.0f);
    EXPECT_LT(run.output(out(1))[500], run.output(out(1))[499]);
    EXPECT_EQ(run.output(out(1))[700], 0.0f);
    EXPECT_EQ(run.output(out(2)), run.output(out(3)));
    EXPECT_GE(run.output(out(2))[700], 1.0f);
    EXPECT_EQ(lastStop(run, out(1)), 500 + samplesDown(1.0f / 48.0f) - 1);  // 1 ms: steps of 1/48
}

TEST(XWDistrib, GroupWindowJoinsCloseSwitchOnsAndALaterOneReleasesThem)
{
    auto run = distributor(10, 1);                                 // window 480 samples
    run.at(1000, gate(1), true).at(1240, gate(2), true)           // 5 ms apart: one group
        .at(2200, gate(3), true)                                   // 20 ms later: a new group
        .run(2880);
    EXPECT_GE(run.output(out(1))[2199], 1.0f);
    EXPECT_GE(run.output(out(2))[2199], 1.0f);
    EXPECT_EQ(run.output(out(1))[2300], 0.0f);
    EXPECT_EQ(run.output(out(2))[2300], 0.0f);
    EXPECT_GE(run.output(out(3))[2300], 1.0f);
    EXPECT_EQ(lastStop(run, out(1)), 2200 + samplesDown(1.0f / 48.0f) - 1);
    EXPECT_EQ(lastStop(run, out(2)), 2200 + samplesDown(1.0f / 48.0f) - 1);
}

TEST(XWDistrib, AGateOffReleasesItsOutputWhateverTheGroup)
{
    auto run = distributor(10, 1);
    run.at(100, gate(1), true).at(110, gate(2), true).at(500, gate(1), false).run(960);
    EXPECT_EQ(run.output(out(1))[700], 0.0f);
    EXPECT_GE(run.output(out(2))[700], 1.0f);
}

TEST(XWDistrib, AReleasedOutputComesBackOnlyWithANewTrue)
{
    auto run = distributor(0, 1);
    run.at(100, gate(1), true).at(300, gate(2), true).at(600, gate(1), true).run(960);
    const auto& o1 = run.output(out(1));
    const auto& o2 = run.output(out(2));
    EXPECT_EQ(o1[500], 0.0f);  // released by gate 2's group although its gate is held
    EXPECT_GE(o1[900], 1.0f);  // a repeated true is a new switch-on
    EXPECT_EQ(o2[900], 0.0f);  // which releases gate 2's group
}

TEST(XWDistrib, NoiseAmountBlendsADecorrelatedNoiseThatFollowsTheSignal)
{
    const int n = 2400;
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = 0.8f * std::sin(i * 0.01f);
    for (float b : {0.0f, 1.0f, 0.3f}) {
        SCOPED_TRACE(b);
        ModuleRun run("NorvaCore", "XWDistrib");
        run.set("Group Window ms", 10).set("Ramp ms", 1).set("Noise Amount", b).feed("Signal In", x);
        for (int k = 1; k <= 8; ++k)
            run.at(0, gate(k), true);
        run.run(n);
        for (int k = 1; k <= 8; ++k) {
            dsp::Xorshift32 g{kSeeds[k - 1]};
            float gain = 0.0f;
            const auto& o = run.output(out(k));
            for (int i = 0; i < n; ++i) {
                if (gain < 1.0f)
                    gain += 1.0f / 48.0f;
                const float r = static_cast<float>(g.next()) * 0x1p-32f;
                const float expected = ((1.0f - b) * x[i] + (r - 0.5f) * b * std::fabs(x[i])) * gain;
                ASSERT_EQ(o[i], expected) << "output " << k << " sample " << i;
            }
        }
        if (b == 1.0f) {
            EXPECT_NE(run.output(out(1)), run.output(out(2)));
            // Zero signal, zero noise.
            EXPECT_EQ(run.output(out(1))[0], 0.0f);
        }
    }
}

// Driven without the host's initial values: until the ramp pin receives a value the step
// is 0.01, so an output reaches full gain in about 100 samples and falls back in about 100.
TEST(XWDistrib, DefaultStepIsOneHundredth)
{
    norva::test::FakeDspHost host;
    host.blockSize = 400;
    gmpi::IMpPlugin2* plugin = norva::test::createDspPart("NorvaCore", "XWDistrib");
    ASSERT_NE(plugin, nullptr);
    ASSERT_EQ(plugin->setHost(&host), gmpi::MP_OK);
    plugin->open();
    std::vector<float> in(400, 1.0f);
    std::vector<std::vector<float>> outs(8, std::vector<float>(400, -1.0f));
    plugin->setBuffer(index("Signal In"), in.data());
    for (int k = 1; k <= 8; ++k)
        plugin->setBuffer(index(out(k)), outs[k - 1].data());

    norva::test::EventList first;
    first.graphStart(0).value(0, index(gate(1)), true);
    plugin->process(400, first.head());
    float gain = 0.0f;
    int full = -1;
    for (int i = 0; i < 400; ++i) {
        if (gain < 1.0f)
            gain += 0.01f;
        else if (full < 0)
            full = i;
        ASSERT_EQ(outs[0][i], gain) << i;
    }
    EXPECT_GE(full, 100);
    EXPECT_LE(full, 101);

    norva::test::EventList second;
    second.value(0, index(gate(1)), false);
    plugin->process(400, second.head());
    int zero = -1;
    for (int i = 0; i < 400; ++i)
        if (zero < 0 && outs[0][i] == 0.0f)
            zero = i;
    EXPECT_GE(zero, 99);
    EXPECT_LE(zero, 101);
    plugin->release();
}

// Mended: a ramp of 0 ms (shorter than one sample) divided by zero: the gain became
// infinite, after a release not a number, and the output streamed for good. The gain now
// switches in one sample.
TEST(XWDistrib, ZeroRampSwitchesInOneSample)
{
    auto run = distributor(0, 0, 0.5f);
    run.at(100, gate(1), true).at(300, gate(1), false).run(960);
    const auto& o = run.output(out(1));
    EXPECT_EQ(o[99], 0.0f);
    EXPECT_EQ(o[100], 0.5f);
    EXPECT_EQ(o[299], 0.5f);
    EXPECT_EQ(o[300], 0.0f);
    EXPECT_EQ(lastStop(run, out(1)), 300);
    for (float v : o)
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_TRUE(run.sleeping());

    // The same at a sample rate below 1 kHz, where 1 ms is shorter than one sample.
    ModuleRun slow("NorvaCore", "XWDistrib", 1, 800.0f, 16);
    slow.set("Ramp ms", 1).set("Signal In", 0.5).at(32, gate(1), true).at(64, gate(1), false).run(160);
    EXPECT_EQ(slow.output(out(1))[32], 0.5f);
    EXPECT_EQ(slow.output(out(1))[64], 0.0f);
}

// Mended: sample rate times milliseconds overflowed int32 past about 44.7 s at 48 kHz
// (undefined; in practice a negative window that grouped nothing). It is formed in 64 bits
// and the window is limited to the largest int32.
TEST(XWDistrib, LongWindowsAndRampsDoNotOverflow)
{
    for (int ms : {100000, INT_MAX}) {
        SCOPED_TRACE(ms);
        auto run = distributor(ms, 1);
        run.at(100, gate(1), true).at(48100, gate(2), true).run(48480);
        EXPECT_GE(run.output(out(1))[48400], 1.0f);  // one group a second apart
        EXPECT_GE(run.output(out(2))[48400], 1.0f);
    }
    // A 100 s ramp: 4.8 million steps, still rising after a second.
    auto run = distributor(0, 100000);
    run.at(0, gate(1), true).run(48000);
    const float v = run.output(out(1))[47999];
    EXPECT_NEAR(v, 48000.0f / 4800000.0f, 1e-4f);
    // Negative times count as 0.
    auto neg = distributor(-5, -5, 0.5f);
    neg.at(100, gate(1), true).at(200, gate(2), true).run(480);
    EXPECT_EQ(neg.output(out(1))[150], 0.5f);
    EXPECT_EQ(neg.output(out(1))[200], 0.0f);
    EXPECT_EQ(neg.output(out(2))[200], 0.5f);
}
