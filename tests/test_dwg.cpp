// The waveguide string: loop period by pitch mode, feedback and gate, the length
// correction and the feedback scaling from the shared tables, smooth retune, the decay
// step, on/off, clear, the quiet rule, and controls or excitation that are not numbers.
#include <gtest/gtest.h>

#include <cmath>

#include "harness.h"
#include "pitch.h"

using norva::OutputEvent;
using norva::test::ModuleRun;
using norva::test::fundamental;

namespace {

std::vector<float> impulse(float amplitude = 1.0f)
{
    return {amplitude};
}

// A string switched on, struck by one impulse at sample 0.
ModuleRun& strike(ModuleRun& run, float pitch, int mode, float feedback, float gate = 1.0f, float damping = 0.0f)
{
    return run.set("On", true)
        .set("Pitch", pitch)
        .set("Pitch Mode", mode)
        .set("Feedback", feedback)
        .set("Gate", gate)
        .set("Damping", damping)
        .feed("Excitation", impulse());
}

std::vector<size_t> nonZero(const std::vector<float>& v, size_t to)
{
    std::vector<size_t> at;
    for (size_t i = 0; i < to; ++i)
        if (v[i] != 0.0f)
            at.push_back(i);
    return at;
}

}  // namespace

TEST(DWG, IntegerLoopLengthsByPitchMode)
{
    struct Case {
        const char* what;
        float pitch;
        int mode;
        std::vector<size_t> pulses;  // the first pulses, in samples
    };
    const Case cases[] = {
        {"100 samples", 10.0f, 0, {100, 200, 300, 400}},
        {"0 kHz: 5000 samples", 0.0f, 1, {5000}},
        {"above 5000 samples", 600.0f, 0, {5000}},
        {"negative: 1 sample", -0.2f, 0, {1, 2, 3, 4}},
        {"negative frequency: 1 sample", -0.2f, 1, {1, 2, 3, 4}},
        {"not a number: 1 sample", NAN, 0, {1, 2, 3, 4}},
        {"48 kHz: 1 sample", 4.8f, 1, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ModuleRun run("NorvaDspMac", "DWG");
        strike(run, c.pitch, c.mode, 1.0f).run(5100);
        const auto& out = run.output("Output");
        const auto pulses = nonZero(out, c.pulses.back() + 1);
        EXPECT_EQ(pulses, c.pulses);
        EXPECT_EQ(out[c.pulses[0]], 1.0f);
    }
}

// The feedback level rises by 0.005 a sample while the gate is open: the pulse fed back at
// sample 100 carries h = 0.505 (accumulated in float32). A negative feedback inverts every round.
TEST(DWG, FeedbackSignAndGate)
{
    struct Case {
        float feedback, gate;
        bool comb;
        std::vector<float> pulses;  // at 100, 200, 300, 400
    };
    const Case cases[] = {
        {1.0f, 1.0f, false, {1.0f, 0.505f, 0.505f, 0.505f}},
        {-1.0f, 1.0f, false, {1.0f, -0.505f, 0.505f, -0.505f}},
        {-3.0f, 1.0f, false, {1.0f, -0.505f, 0.505f, -0.505f}},  // clamped to -1
        {0.5f, 1.0f, false, {1.0f, 0.2525f, 0.12625f, 0.063125f}},
        {1.0f, 0.0f, false, {1.0f, 0.0f, 0.0f, 0.0f}},  // gate closed: once through
        {1.0f, 0.0f, true, {0.5f, 0.0f, 0.0f, 0.0f}},   // pickup comb: y - 0.5 z
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "feedback " << c.feedback << " gate " << c.gate << " comb " << c.comb);
        ModuleRun run("NorvaDspMac", "DWG");
        strike(run, 10.0f, 0, c.feedback, c.gate).set("Pickup Comb", c.comb).run(480);
        const auto& out = run.output("Output");
        for (size_t k = 0; k < 4; ++k)
            EXPECT_NEAR(out[100 * (k + 1)], c.pulses[k], 1e-6f) << "pulse " << k + 1;
        for (size_t i = 0; i < 480; ++i) {
            if (i % 100 != 0) {
                ASSERT_EQ(out[i], 0.0f) << i;
            }
        }
    }
}

// 0.44 kHz at 48 kHz: 109.09 samples. Damping adds the loop filter's delay to the period
// unless the length correction takes it off again.
TEST(DWG, FractionalPeriodAndLengthCorrection)
{
    const double length = 48.0 / 0.44;
    struct Case {
        float damping;
        bool correction;
        double period;  // expected; 0: longer than the length by the filter's delay
        double tolerance;
    };
    // The one-pole loop filter at F = 0.5 delays the fundamental by about F / (1 - F) = 1 sample.
    const Case cases[] = {
        {0.0f, false, length, 0.002},
        {0.0f, true, length, 0.002},
        {0.5f, true, length, 0.02},
        {0.5f, false, length + 1.0, 0.1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "damping " << c.damping << " correction " << c.correction);
        ModuleRun run("NorvaDspMac", "DWG");
        strike(run, 0.044f, 1, 1.0f, 1.0f, c.damping).set("Length Correction", c.correction).run(20000);
        const double period = 1.0 / fundamental(run.output("Output"), 1000, 1.0 / length);
        EXPECT_NEAR(period, c.period, c.tolerance);
    }
}

// With the feedback scaled by loop length, a string decays by the same factor per second
// at any pitch; without it, a longer loop decays more slowly.
TEST(DWG, FeedbackScalingKeepsTheDecayPerSecond)
{
    auto decayPerSecond = [](float pitch, bool scaling) {
        ModuleRun run("NorvaDspMac", "DWG");
        strike(run, pitch, 0, 0.99f).set("Feedback Scaling", scaling).run(96000 + 96);
        const auto& out = run.output("Output");
        return double(out[96000]) / double(out[48000]);  // loops of 100 and 400 samples both land here
    };
    const double expected = std::pow(0.99, 261.6529068725);  // the table's reference loop: 261.65 Hz
    EXPECT_NEAR(decayPerSecond(10.0f, true), expected, 0.01 * expected);
    EXPECT_NEAR(decayPerSecond(40.0f, true), expected, 0.01 * expected);
    EXPECT_NEAR(decayPerSecond(10.0f, false), std::pow(0.99, 480), 1e-4);
    EXPECT_NEAR(decayPerSecond(40.0f, false), std::pow(0.99, 120), 1e-4);
}

// The gate closes at 1000. A loop of 250 samples feeds back only after the level has
// reached 1, so the pulses are exactly 1 until then and the pulse at 1250 is the level
// at 1000: 1 - decay step.
TEST(DWG, DecayStepAfterTheGateCloses)
{
    struct Case {
        float decay;
        float level;  // 1 - step
        float tolerance;
    };
    const Case cases[] = {{0.0f, 0.0f, 0.0f},           {2.0f, 1.0f - 0.0005875f, 1e-7f},
                          {10.0f, 1.0f - 0x1p-24f, 0.0f}, {50.0f, 1.0f - 0x1p-24f, 0.0f},
                          {-4.0f, 0.0f, 0.0f},          {NAN, 0.0f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.decay);
        ModuleRun run("NorvaDspMac", "DWG");
        strike(run, 25.0f, 0, 1.0f).set("Decay", c.decay).at(1000, "Gate", 0.0f).run(1300);
        const auto& out = run.output("Output");
        ASSERT_EQ(out[1000], 1.0f);
        EXPECT_NEAR(out[1250], c.level, c.tolerance);
    }
}

// Smooth retune on a ramp held in the ring (gate closed: the ring holds the excitation):
// a change of 0.1 or less jumps; a larger one crossfades over exactly 49 samples with the
// smoothstep weights, and a change during it waits for its end.
TEST(DWG, SmoothRetune)
{
    const int n = 2400;
    std::vector<float> ramp(n);
    for (int i = 0; i < n; ++i)
        ramp[static_cast<size_t>(i)] = 1e-4f * static_cast<float>(i);
    auto x = [&](int t) { return ramp[static_cast<size_t>(t)]; };
    auto smoothstep = [](int k) {
        const float s = static_cast<float>(k) * 0.02f;
        return s * s * (3.0f - 2.0f * s);
    };

    ModuleRun run("NorvaDspMac", "DWG");
    run.set("On", true).set("Pitch", 10.0f).set("Smooth Retune", true).set("Gate", 0.0f).feed("Excitation", ramp);
    run.at(1000, "Pitch", 20.0f);   // 100 -> 200: crossfade 1001..1049
    run.at(1010, "Pitch", 30.0f);   // waits: 200 -> 300 starts at 1050
    run.at(1500, "Pitch", 30.0078125f);  // 300 -> 300.078125 jumps
    run.run(1700);
    const auto& out = run.output("Output");
    EXPECT_FLOAT_EQ(out[999], x(899));
    EXPECT_FLOAT_EQ(out[1000], x(900));  // the start still reads the old length
    for (int k = 49; k >= 1; --k) {
        const int t = 1000 + 50 - k;
        const float s = smoothstep(k);
        ASSERT_NEAR(out[static_cast<size_t>(t)], s * x(t - 100) + (1.0f - s) * x(t - 200), 1e-6f) << t;
    }
    EXPECT_FLOAT_EQ(out[1050], x(850));  // the new length, and the waiting change starts here
    for (int k = 49; k >= 1; --k) {
        const int t = 1050 + 50 - k;
        const float s = smoothstep(k);
        ASSERT_NEAR(out[static_cast<size_t>(t)], s * x(t - 200) + (1.0f - s) * x(t - 300), 1e-6f) << t;
    }
    EXPECT_FLOAT_EQ(out[1100], x(800));
    // The jump: an allpass read at 300.078125 from the state of the integer read before it.
    const float eta = (1.0f - 0.078125f) / (1.0f + 0.078125f);
    EXPECT_FLOAT_EQ(out[1499], x(1199));
    EXPECT_NEAR(out[1500], (x(1200) - x(1199)) * eta + x(1199), 1e-7f);
}

// A crossfade restarts the target's allpass state of the loop ring only; the pickup ring's
// target state carries over from the last crossfade. Constant excitation, gate closed:
// both rings hold c.
TEST(DWG, CrossfadeStartZeroesOnlyTheLoopRingTargetState)
{
    const float c = 0.25f;
    ModuleRun run("NorvaDspMac", "DWG");
    run.set("On", true).set("Pitch", 10.0f).set("Smooth Retune", true).set("Gate", 0.0f).set("Pickup Comb", true);
    run.feedLooped("Excitation", {c});
    run.at(6000, "Pitch", 20.05f);  // 200.5: eta' = 1/3
    run.at(7000, "Pitch", 30.05f);  // 300.5 again at a half sample
    run.run(7100);
    const auto& out = run.output("Output");
    const float s = 0.98f * 0.98f * (3.0f - 2.0f * 0.98f);
    const float fresh = (c - 0.0f) / 3.0f + c;  // first read from a zeroed state
    // First crossfade: both target states start at 0 (as constructed).
    const float y1 = s * c + (1.0f - s) * fresh;
    EXPECT_NEAR(out[6001], y1 - 0.5f * y1, 1e-6f);
    // Second: the loop ring's target state is zeroed again, the pickup ring's holds c.
    EXPECT_NEAR(out[7001], y1 - 0.5f * c, 1e-6f);
    EXPECT_NEAR(out[7100], 0.5f * c, 1e-6f);
}

TEST(DWG, OnAndOff)
{
    ModuleRun run("NorvaDspMac", "DWG");
    strike(run, 10.0f, 0, 1.0f).at(550, "On", false).at(700, "On", true).run(960);
    const auto& out = run.output("Output");
    EXPECT_NEAR(out[500], 0.505f, 1e-6f);
    // Off: silent, the rings cleared; on again: nothing left to ring.
    EXPECT_EQ(nonZero(out, 960), (std::vector<size_t>{100, 200, 300, 400, 500}));
    std::vector<std::pair<int64_t, bool>> streaming;
    for (const auto& e : run.streamingChanges("Output"))
        streaming.emplace_back(e.sample, e.kind == OutputEvent::StreamingStart);
    EXPECT_EQ(streaming, (std::vector<std::pair<int64_t, bool>>{{1, true}, {550, false}, {700, true}}));
}

// Clear acts at exactly 1.0, and only while the output streams.
TEST(DWG, ClearAtExactlyOneWhileStreaming)
{
    {
        ModuleRun run("NorvaDspMac", "DWG");
        strike(run, 10.0f, 0, 1.0f).at(250, "Clear", 0.99f).at(350, "Clear", 2.0f).at(450, "Clear", 1.0f).run(960);
        EXPECT_EQ(nonZero(run.output("Output"), 960), (std::vector<size_t>{100, 200, 300, 400}));
    }
    // A pulse too small to count as sound circulates in a 5000-sample loop; the quiet rule
    // idles the string at 5088 with the pulse still in the ring. A clear then does nothing:
    // switched on again, the string rings on as it would without the clear.
    auto resumed = [](bool clearWhileIdle) {
        ModuleRun run("NorvaDspMac", "DWG");
        run.set("On", true).set("Pitch", 0.0f).set("Pitch Mode", 1).set("Feedback", 1.0f).set("Gate", 1.0f);
        run.feed("Excitation", {5e-6f});
        if (clearWhileIdle)
            run.at(5500, "Clear", 1.0f);
        run.at(6000, "On", true).run(11100);
        return run.output("Output");
    };
    const auto cleared = resumed(true);
    EXPECT_EQ(cleared, resumed(false));
    EXPECT_EQ(nonZero(cleared, cleared.size()), (std::vector<size_t>{5000, 6000 + 5000 - 88}));
}

// After 5000 quiet output samples with no excitation streaming the string goes idle,
// announcing it at the end of that block; while the excitation streams it never does.
TEST(DWG, QuietRule)
{
    ModuleRun run("NorvaDspMac", "DWG");
    strike(run, 10.0f, 0, 1.0f, 0.0f).run(6000);
    // The pulse at 100, then quiet from 101: the 5000th quiet sample is 5100, in the block
    // 5088..5183.
    std::vector<std::pair<int64_t, bool>> streaming;
    for (const auto& e : run.streamingChanges("Output"))
        streaming.emplace_back(e.sample, e.kind == OutputEvent::StreamingStart);
    EXPECT_EQ(streaming, (std::vector<std::pair<int64_t, bool>>{{1, true}, {5184, false}}));
    EXPECT_TRUE(run.sleeping());

    ModuleRun streamingInput("NorvaDspMac", "DWG");
    streamingInput.set("On", true).set("Pitch", 10.0f).feedLooped("Excitation", {0.0f}).run(12000);
    EXPECT_EQ(streamingInput.streamingChanges("Output").size(), 0u);
    EXPECT_FALSE(streamingInput.sleeping());
}

// Not-a-number controls count as the low end of their range.
TEST(DWG, NotANumberControlsCountAsTheirLowEnd)
{
    struct Case {
        const char* pin;
        float low;
    };
    const Case cases[] = {{"Pitch", -1.0f}, {"Damping", 0.0f}, {"Feedback", 0.0f}, {"Decay", 0.0f}, {"Excitation High-Pass", 0.0f}};
    auto render = [](const char* pin, float value) {
        ModuleRun run("NorvaDspMac", "DWG");
        strike(run, 10.0f, 0, 0.9f, 1.0f, 0.3f).set("Length Correction", true).set("Feedback Scaling", true).set("Excitation High-Pass", 5.0f);
        run.at(1000, "Gate", 0.0f).at(150, pin, value).run(1500);
        return run.output("Output");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pin);
        const auto withNan = render(c.pin, NAN);
        for (float s : withNan)
            ASSERT_TRUE(std::isfinite(s));
        EXPECT_EQ(withNan, render(c.pin, c.low));
    }
}

// An excitation sample that is not finite enters neither ring; a filter state that it
// spoils starts again from 0, and the string keeps ringing and can still go quiet.
TEST(DWG, NonFiniteExcitationDoesNotCirculate)
{
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        for (float highPass : {0.0f, 2.0f}) {
            SCOPED_TRACE(testing::Message() << bad << " high-pass " << highPass);
            std::vector<float> excitation(60, 0.0f);
            excitation[0] = 1.0f;
            excitation[50] = bad;
            ModuleRun run("NorvaDspMac", "DWG");
            run.set("On", true).set("Pitch", 10.0f).set("Feedback", 1.0f).set("Gate", 1.0f).set("Excitation High-Pass", highPass);
            run.set("Decay", 0.0f).set("Pickup Comb", true).feed("Excitation", excitation).at(1000, "Gate", 0.0f).run(8000);
            const auto& out = run.output("Output");
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_TRUE(std::isfinite(out[i])) << i;
            EXPECT_GT(std::fabs(out[900]), 0.1f);  // still ringing
            EXPECT_TRUE(run.sleeping());            // and quiet in the end
        }
    }
}
