// The smoothed LFO: the alternating wave's shape and period, key sync, the two output
// uses, the random points, and the mended rate and sync-phase faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "dsp/xorshift.h"
#include "harness.h"

using norva::OutputEvent;
using norva::test::ModuleRun;

namespace {

constexpr float kTop = 1.0f / 24.0f;  // modulation output of the curve at +1 with amplitude 1

ModuleRun lfo(int waveform, float rate, float sampleRate = 48000.0f)
{
    ModuleRun run("NorvaVoice", "MorvelLFO", 1, sampleRate);
    run.set("Waveform", waveform).set("Rate", rate).set("Rate Mod", 0.0).set("Amplitude", 1.0).set("Amplitude Source", 0);
    run.set("Key Sync", 0).set("Sync Phase", 0.0).set("Output Use", 0).set("Mod 1", 0.0).set("Mod 2", 0.0).set("Gate", 0.0);
    return run;
}

}  // namespace

TEST(MorvelLFO, AlternatingWaveHasItsPeriodAndPeaks)
{
    ModuleRun run = lfo(1, 0.1f);  // 1 Hz
    run.run(96000);
    const auto& out = run.output("Mod Out");
    // Starts at the midpoint of a rising segment; a segment is half a cycle.
    EXPECT_NEAR(out[0], 0.0f, 1e-7f);
    EXPECT_GT(out[1], out[0]);
    EXPECT_NEAR(out[12000], kTop, 1e-6f);
    EXPECT_NEAR(out[24000], 0.0f, 1e-5f);
    EXPECT_NEAR(out[36000], -kTop, 1e-6f);
    EXPECT_NEAR(*std::max_element(out.begin(), out.end()), kTop, 1e-6f);
    EXPECT_NEAR(*std::min_element(out.begin(), out.end()), -kTop, 1e-6f);
    for (size_t i = 0; i < 48000; i += 997)
        ASSERT_NEAR(out[i + 48000], out[i], 1e-5f) << i;
    EXPECT_EQ(run.output("Gain Out")[5000], 1.0f);
}

TEST(MorvelLFO, RateModulationScalesTheFrequency)
{
    // 10 w (1 + 10 B (M1 - 1)): rate 1 Hz, B = 0.1, M1 = 2 gives 2 Hz.
    ModuleRun run = lfo(1, 0.1f);
    run.set("Rate Mod", 0.1).set("Mod 1", 2.0).run(24000);
    EXPECT_NEAR(run.output("Mod Out")[6000], kTop, 1e-6f);
    EXPECT_NEAR(run.output("Mod Out")[18000], -kTop, 1e-6f);
}

TEST(MorvelLFO, KeySyncRestartsOnRisingGatesOnly)
{
    struct Case {
        float phase, expected;
    };
    const Case cases[] = {{0.0f, 0.0f}, {0.25f, kTop}, {0.75f, -kTop}, {0.5f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phase);
        ModuleRun run = lfo(1, 0.1f);
        run.set("Key Sync", 1).set("Sync Phase", c.phase).at(7000, "Gate", 1.0).at(30000, "Gate", 0.0).at(31000, "Gate", 1.0);
        run.run(40000);
        const auto& out = run.output("Mod Out");
        EXPECT_NEAR(out[7000], c.expected, 1e-6f);
        EXPECT_NEAR(out[31000], c.expected, 1e-6f);
        // Held high, the gate does not restart the wave again: it moves on.
        EXPECT_GT(std::fabs(out[7000 + 6000] - out[7000]), 0.01f);
    }
    // The falling start at A = 0.5 is a downward zero crossing.
    ModuleRun run = lfo(1, 0.1f);
    run.set("Key Sync", 1).set("Sync Phase", 0.5).at(7000, "Gate", 1.0).run(8000);
    EXPECT_LT(run.output("Mod Out")[7001], run.output("Mod Out")[7000]);

    // The random waveform never syncs.
    ModuleRun random = lfo(2, 0.1f), synced = lfo(2, 0.1f);
    synced.set("Key Sync", 1).at(7000, "Gate", 1.0);
    random.run(20000), synced.run(20000);
    EXPECT_EQ(random.output("Mod Out"), synced.output("Mod Out"));
}

TEST(MorvelLFO, AmplitudeSourcesAndOutputUses)
{
    ModuleRun silent = lfo(1, 0.1f);
    silent.set("Amplitude Source", 1).set("Mod 2", 0.0).run(20000);
    for (size_t i = 0; i < 20000; i += 100) {
        ASSERT_EQ(silent.output("Mod Out")[i], 0.0f);
        ASSERT_EQ(silent.output("Gain Out")[i], 1.0f);
    }
    ModuleRun viaMod1 = lfo(1, 0.1f);
    viaMod1.set("Amplitude Source", 2).set("Mod 1", 0.5).set("Rate Mod", 0.0).run(13000);
    EXPECT_NEAR(viaMod1.output("Mod Out")[12000], 0.5f * kTop, 1e-6f);

    ModuleRun gain = lfo(1, 0.1f);
    gain.set("Output Use", 1).set("Amplitude", 0.1).run(48000);
    const auto& g = gain.output("Gain Out");
    EXPECT_NEAR(*std::max_element(g.begin(), g.end()), 1.0f, 1e-5f);
    EXPECT_NEAR(*std::min_element(g.begin(), g.end()), 0.0f, 1e-5f);
    EXPECT_NEAR(g[12000], 1.0f, 1e-5f);
    EXPECT_EQ(gain.output("Mod Out")[12000], 0.0f);
}

TEST(MorvelLFO, RandomPointsComeFromTheGenerator)
{
    // At 32768 Hz and 8192 segments per second the phase moves by exactly 1/4 a sample,
    // so the segments start on known samples: the third wrap (after sample 9) brings the
    // first drawn point to the start of the curve, the fourth (after 13) the second.
    ModuleRun run = lfo(2, 409.6f, 32768.0f);
    run.run(96);
    const uint32_t first = dsp::xorshift32(1), second = dsp::xorshift32(first);
    EXPECT_EQ(first, 270369u);
    auto point = [](uint32_t s) { return static_cast<float>(s * 0x1p-31) - 1.0f; };
    EXPECT_EQ(run.output("Mod Out")[10], point(first) * 0.041666664f);
    EXPECT_EQ(run.output("Mod Out")[14], point(second) * 0.041666664f);
    // Before the first wrap every point is still 0.
    EXPECT_EQ(run.output("Mod Out")[0], 0.0f);
    EXPECT_EQ(run.output("Mod Out")[1], 0.0f);
}

TEST(MorvelLFO, OffWritesRestValuesAndSleeps)
{
    ModuleRun run = lfo(1, 0.1f);
    run.at(960, "Waveform", 0).run(4800);
    EXPECT_EQ(run.output("Mod Out")[2000], 0.0f);
    EXPECT_EQ(run.output("Gain Out")[2000], 1.0f);
    int stops = 0;
    for (const auto& e : run.events("Mod Out"))
        stops += e.kind == OutputEvent::StreamingStop && e.sample == 960;
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(run.sleeping());
}

// Mended: an infinite rate hung the wrap loop, and a negative one drove the phase below
// 0, where the cubic runs away. The phase now moves by 0 to 1 segment per sample.
TEST(MorvelLFO, RateOutsideTheUsableRangeIsHeld)
{
    ModuleRun fast = lfo(1, INFINITY);
    fast.at(480, "Rate", 0.1).run(960);
    for (float v : fast.output("Mod Out"))
        ASSERT_LE(std::fabs(v), kTop * 1.001f);

    for (float rate : {-0.1f, -1e30f, NAN}) {
        SCOPED_TRACE(rate);
        ModuleRun held = lfo(1, rate);
        held.run(4800);
        for (float v : held.output("Mod Out"))
            ASSERT_EQ(v, 0.0f);  // the phase stays at the midpoint
    }
    // Rate modulation driving the frequency below 0 holds the phase too.
    ModuleRun below = lfo(1, 0.1f);
    below.set("Rate Mod", 0.5).set("Mod 1", 0.0).run(4800);
    for (float v : below.output("Mod Out"))
        ASSERT_EQ(v, 0.0f);
}

// Mended: a sync phase that was not a number made the phase not a number for good.
TEST(MorvelLFO, SyncPhaseThatIsNotANumberCountsAsZero)
{
    ModuleRun nan = lfo(1, 0.1f), zero = lfo(1, 0.1f);
    nan.set("Key Sync", 1).set("Sync Phase", NAN).at(7000, "Gate", 1.0).run(20000);
    zero.set("Key Sync", 1).set("Sync Phase", 0.0).at(7000, "Gate", 1.0).run(20000);
    EXPECT_EQ(nan.output("Mod Out"), zero.output("Mod Out"));
}
