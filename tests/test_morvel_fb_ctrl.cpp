// The feedback warp curve pair, and the feedback control that modulates in its warped
// domain: depth, crossfade, symmetry, streaming, and the mended negative modulation.
#include <gtest/gtest.h>

#include <cmath>

#include "dsp/feedback_curve.h"
#include "harness.h"

using dsp::FeedbackCurve;
using norva::OutputEvent;
using norva::test::ModuleRun;

namespace {

float shaped(float amount, float a, float b, float crossfade, float depth)
{
    ModuleRun run("NorvaVoice", "MorvelFBCtrl");
    run.feed("Amount", std::vector<float>(96, amount)).set("Mod A", a).set("Mod B", b).set("Crossfade", crossfade).set("Depth", depth);
    run.run(96);
    return run.output("Out")[50];
}

// m / (0.95 m + 0.05): the response at full amount for a modulation m, in double.
double atFullAmount(double m) { return m / (0.95 * m + 0.05); }

}  // namespace

TEST(FeedbackCurve, EndsCentreAndKnownPoints)
{
    EXPECT_EQ(FeedbackCurve::kSlope, 0.050000012f);
    EXPECT_EQ(FeedbackCurve::warp(0.0f), 0.0f);
    EXPECT_EQ(FeedbackCurve::warp(1.0f), 1.0f);
    EXPECT_EQ(FeedbackCurve::unwarp(1.0f), 1.0f);
    for (float x : {0.0f, 0.5f, 1.0f}) {
        EXPECT_EQ(FeedbackCurve::knobToResponse(x), x);
        EXPECT_EQ(FeedbackCurve::responseToKnob(x), x);
    }
    EXPECT_NEAR(FeedbackCurve::knobToResponse(0.75f), 0.5238f, 1e-4f);
    EXPECT_NEAR(FeedbackCurve::responseToKnob(0.75f), 0.9762f, 1e-4f);
    EXPECT_NEAR(FeedbackCurve::knobToResponse(0.25f), 1.0f - 0.5238f, 1e-4f);
    for (float x = 0.0f; x <= 1.0f; x += 0.03125f)
        EXPECT_NEAR(FeedbackCurve::responseToKnob(FeedbackCurve::knobToResponse(x)), x, 1e-5f) << x;
}

TEST(MorvelFBCtrl, ShapesTheAmount)
{
    struct Case {
        const char* what;
        float amount, a, b, crossfade, depth;
        double expected;
    };
    const double w = 0.025 / 0.525, v = w / 2;
    const Case cases[] = {
        {"depth 0 passes the amount", 0.05f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5},
        {"depth 0, amount clamped", 0.3f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0},
        {"depth 0, negative amount clamped", -0.3f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0},
        {"source A at 0.5", 0.05f, 0.5f, 0.0f, 0.0f, 1.0f, v / (0.95 * v + 0.05)},
        {"mirrored", -0.05f, 0.5f, 0.0f, 0.0f, 1.0f, -v / (0.95 * v + 0.05)},
        {"full amount, source A at 0.5", 0.2f, 0.5f, 0.0f, 0.0f, 1.0f, atFullAmount(0.5)},
        {"full amount, source B by the crossfade", 0.2f, 0.0f, 0.25f, 1.0f, 1.0f, atFullAmount(0.25)},
        {"half crossfade", 0.2f, 0.2f, 0.6f, 0.5f, 1.0f, atFullAmount(0.4)},
        {"half depth", 0.2f, 0.0f, 0.0f, 0.0f, 0.5f, atFullAmount(0.5)},
        {"depth above 1 is clamped", 0.2f, 0.0f, 0.0f, 0.0f, 7.0f, 0.0},
        {"modulation 1 returns the amount", 0.03f, 1.0f, 0.0f, 0.0f, 1.0f, 0.3},
        {"modulation 0 gives 0", 0.03f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0},
        {"modulation above 1 raises it", 0.2f, 2.0f, 0.0f, 0.0f, 1.0f, atFullAmount(2.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(shaped(c.amount, c.a, c.b, c.crossfade, c.depth), c.expected, 2e-6);
    }
    EXPECT_NEAR(shaped(0.05f, 0.5f, 0.0f, 0.0f, 1.0f), 0.328, 1e-3);
}

// Mended: a negative modulation drove the warped value to the pole of the inverse curve
// (and past it to results of the wrong sign). It now scales the amount to 0.
TEST(MorvelFBCtrl, NegativeModulationGivesZero)
{
    const float pole = -FeedbackCurve::kSlope / 0.95f;
    for (float a : {pole, -0.01f, -1.0f, -100.0f}) {
        SCOPED_TRACE(a);
        for (float amount : {0.2f, 0.05f, -0.1f})
            EXPECT_EQ(std::fabs(shaped(amount, a, 0.0f, 0.0f, 1.0f)), 0.0f);
    }
}

TEST(MorvelFBCtrl, StreamingFollowsTheInputsThatCount)
{
    auto kinds = [](const ModuleRun& run) {
        std::vector<std::pair<int64_t, OutputEvent::Kind>> k;
        for (const auto& e : run.events("Out"))
            if (e.kind != OutputEvent::Value)
                k.emplace_back(e.sample, e.kind);
        return k;
    };
    // A streaming source A counts only with a depth above 0.
    ModuleRun noDepth("NorvaVoice", "MorvelFBCtrl");
    noDepth.feed("Mod A", std::vector<float>(960, 0.5f)).set("Amount", 0.05).set("Mod B", 0.0).set("Crossfade", 0.0).set("Depth", 0.0);
    noDepth.run(480);
    EXPECT_EQ(kinds(noDepth).back(), std::make_pair(int64_t{0}, OutputEvent::StreamingStop));
    ModuleRun withDepth("NorvaVoice", "MorvelFBCtrl");
    withDepth.feed("Mod A", std::vector<float>(960, 0.5f)).set("Amount", 0.05).set("Mod B", 0.0).set("Crossfade", 0.0).set("Depth", 1.0);
    withDepth.run(480);
    EXPECT_EQ(kinds(withDepth).back(), std::make_pair(int64_t{0}, OutputEvent::StreamingStart));

    // With nothing streaming, a depth change announces the new constant and the module
    // computes it during the countdown before sleeping again.
    ModuleRun idle("NorvaVoice", "MorvelFBCtrl");
    idle.set("Amount", 0.05).set("Mod A", 0.0).set("Mod B", 0.0).set("Crossfade", 0.0).set("Depth", 0.0).run(960);
    EXPECT_TRUE(idle.sleeping());
    idle.at(1000, "Depth", 1.0).run(960);
    EXPECT_EQ(kinds(idle).back(), std::make_pair(int64_t{1000}, OutputEvent::StreamingStop));
    EXPECT_EQ(idle.output("Out")[999], 0.5f);
    EXPECT_EQ(idle.output("Out")[1000], 0.0f);
    EXPECT_TRUE(idle.sleeping());
}
