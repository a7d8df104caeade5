// The morph mixers: weights by input count and controls (the circle closing between the
// last input and the first, unnormalised weights, the gain curve), clamped and
// not-a-number controls, and the output's streaming.
#include <gtest/gtest.h>

#include <cmath>

#include "../mac/dsp/lookup_tables.h"
#include "harness.h"

using norva::test::ModuleRun;

namespace {

// Each input carries a single 1 at its own sample, so the mix at sample k is input k's
// weight.
std::vector<float> weights(const char* id, int n, std::vector<float> controls, int curve)
{
    ModuleRun run("NorvaDspMac", id, n);
    const int fixed = static_cast<int>(controls.size()) + 2;  // controls, curve, mix
    for (size_t i = 0; i < controls.size(); ++i)
        run.set(static_cast<int>(i), controls[i]);
    run.set(static_cast<int>(controls.size()), curve);
    for (int k = 0; k < n; ++k) {
        std::vector<float> impulse(96, 0.0f);
        impulse[static_cast<size_t>(k)] = 1.0f;
        run.feed(fixed + k, impulse);
    }
    run.run(96);
    const auto& mix = run.output(fixed - 1);
    std::vector<float> w(mix.begin(), mix.begin() + std::max(n, 1));
    return n == 0 ? std::vector<float>{mix[0]} : w;
}

std::vector<float> curveTable()
{
    std::vector<float> t(dsp::kLin2VcaSize);
    dsp::fillLin2VcaTable(t.data());
    return t;
}

}  // namespace

TEST(Morph2D, WeightsByAngleAndRadius)
{
    const auto t = curveTable();
    const float half = 0.5f * t[8191] + 0.5f * t[8192];  // the curve at 0.5
    struct Case {
        int n;
        float angle, radius;
        int curve;
        std::vector<float> expected;  // for n = 0: the mix
    };
    const Case cases[] = {
        {0, 0.3f, 1.0f, 0, {0.0f}},
        {4, 0.0f, 1.0f, 0, {1, 0, 0, 0}},
        {4, 0.125f, 1.0f, 0, {0.5f, 0.5f, 0, 0}},
        {4, 0.875f, 1.0f, 0, {0.5f, 0, 0, 0.5f}},  // the circle closes between 3 and 0
        {4, 0.0f, 0.5f, 0, {0.625f, 0.3125f, 0.3125f, 0.3125f}},  // not normalised
        {4, 0.6f, 0.0f, 0, {0.25f, 0.25f, 0.25f, 0.25f}},
        {3, 0.9f, 1.0f, 0, {0.7f, 0, 0.3f}},
        {3, 0.5f, 1.0f, 0, {0, 0.5f, 0.5f}},
        {1, 0.0f, 1.0f, 0, {1}},
        {1, 0.5f, 1.0f, 0, {0.5f}},  // one input still sits on the circle
        {4, 0.125f, 1.0f, 1, {half, half, t[0], t[0]}},
        {4, 0.0f, 1.0f, 1, {1, t[0], t[0], t[0]}},
        {4, 0.0f, 1.0f, 7, {1, t[0], t[0], t[0]}},  // any non-zero curve value
        // Controls outside 0..1 are clamped, not-a-number counts as 0.
        {4, 1.7f, 1.0f, 0, {1, 0, 0, 0}},
        {4, -0.2f, 3.0f, 0, {1, 0, 0, 0}},
        {4, NAN, 1.0f, 0, {1, 0, 0, 0}},
        {4, 0.125f, NAN, 0, {0.25f, 0.25f, 0.25f, 0.25f}},
    };
    EXPECT_NEAR(half, 0.18242, 1e-4);
    EXPECT_LT(t[0], 1e-6f);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " inputs, angle " << c.angle << ", radius " << c.radius << ", curve "
                                        << c.curve);
        const auto w = weights("Morph2D", c.n, {c.angle, c.radius}, c.curve);
        ASSERT_EQ(w.size(), c.expected.size());
        for (size_t k = 0; k < w.size(); ++k)
            EXPECT_NEAR(w[k], c.expected[k], 1e-6f) << "input " << k;
    }
}

TEST(Morph1D, WeightsByPosition)
{
    const auto t = curveTable();
    const float half = 0.5f * t[8191] + 0.5f * t[8192];
    struct Case {
        int n;
        float position;
        int curve;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {0, 0.5f, 0, {0.0f}},
        {1, 0.3f, 0, {1}},
        {1, 0.3f, 1, {1}},
        {2, 0.5f, 0, {0.5f, 0.5f}},
        {3, 0.5f, 0, {0, 1, 0}},
        {3, 0.25f, 0, {0.5f, 0.5f, 0}},
        {3, 0.25f, 1, {half, half, t[0]}},
        {4, 1.0f, 0, {0, 0, 0, 1}},
        {3, -1.0f, 0, {1, 0, 0}},
        {3, 2.0f, 0, {0, 0, 1}},
        {3, NAN, 0, {1, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " inputs, position " << c.position << ", curve " << c.curve);
        const auto w = weights("Morph1D", c.n, {c.position}, c.curve);
        ASSERT_EQ(w.size(), c.expected.size());
        for (size_t k = 0; k < w.size(); ++k)
            EXPECT_NEAR(w[k], c.expected[k], 1e-6f) << "input " << k;
    }
}

// The weights follow a moving position sample by sample; the 2D mixer keeps its weights
// between changes of its controls.
TEST(Morph1D, PositionIsReadPerSample)
{
    ModuleRun run("NorvaDspMac", "Morph1D", 2);
    std::vector<float> ramp(96);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i) / 95.0f;
    run.set(1, 0).feed(0, ramp).feed(3, std::vector<float>(96, 1.0f)).feed(4, std::vector<float>(96, 3.0f)).run(96);
    const auto& mix = run.output(2);
    for (size_t i = 0; i < 96; ++i)
        ASSERT_NEAR(mix[i], (1.0f - ramp[i]) * 1.0f + ramp[i] * 3.0f, 1e-5f) << i;
}

TEST(Morph2D, OutputStreamsWhileAnInputOrControlStreams)
{
    ModuleRun run("NorvaDspMac", "Morph2D", 2);
    run.feed(4, std::vector<float>(200, 0.5f)).feed(1, std::vector<float>(400, 1.0f)).run(960);
    std::vector<std::pair<int64_t, bool>> changes;
    for (const auto& e : run.streamingChanges(3, 0))
        changes.emplace_back(e.sample, e.kind == norva::OutputEvent::StreamingStart);
    // Graph start, the first pin events, the input's end (the radius still streams), the
    // radius's end.
    ASSERT_GE(changes.size(), 2u);
    EXPECT_EQ(changes.back(), (std::pair<int64_t, bool>{400, false}));
    EXPECT_EQ(changes[changes.size() - 2], (std::pair<int64_t, bool>{200, true}));
}
