// The utilities example (pink noise through a comb whose frequency glides, then a DC
// blocker), rendered as `make demo` renders it and measured: no not-a-number, an even
// level, and the comb's resonance where the glide has put it.
#include <gtest/gtest.h>

#include <cmath>

#include "example_render.h"
#include "signals.h"

using norva::test::rmsSeconds;

namespace {

// The lag between `shortest` and `longest` samples where the normalised autocorrelation
// over the window peaks: the comb's period. A held pitch correlates clearly; a gliding
// one less.
int period(const std::vector<float>& v, double from, double to, double rate, int shortest, int longest,
           double clear = 0.8)
{
    const size_t a = static_cast<size_t>(from * rate), b = static_cast<size_t>(to * rate);
    double energy = 0.0;
    for (size_t i = a; i < b; ++i)
        energy += double(v[i]) * v[i];
    int best = 0;
    double bestR = -2.0;
    for (int lag = shortest; lag <= longest; ++lag) {
        double r = 0.0;
        for (size_t i = a; i + size_t(lag) < b; ++i)
            r += double(v[i]) * v[i + size_t(lag)];
        if (r / energy > bestR) {
            bestR = r / energy;
            best = lag;
        }
    }
    EXPECT_GT(bestR, clear) << "a clear resonance at " << from << " s";
    return best;
}

}  // namespace

TEST(UtilitiesDemo, TheCombFollowsTheGlide)
{
    const auto written = norva::test::renderExample("utilities.json");
    ASSERT_EQ(written.size(), 1u);
    const norva::AudioData& audio = written[0];

    ASSERT_EQ(audio.channels.size(), 1u);
    const auto& out = audio.channels[0];
    const double rate = audio.sampleRate;
    ASSERT_EQ(out.size(), static_cast<size_t>(4.0 * rate));
    ASSERT_EQ(norva::test::firstNonFinite(out), out.size());
    const float peak = norva::test::peak(out);
    EXPECT_LT(peak, 0.5f);
    // An even level throughout, the glides included.
    for (double t = 0.0; t < 4.0; t += 0.5) {
        const double level = rmsSeconds(out, t, t + 0.5, rate);
        EXPECT_GT(level, 0.03) << t;
        EXPECT_LT(level, 0.07) << t;
    }
    // 220 Hz, glide up to 330 Hz, down to 165 Hz, up to 275 Hz: periods of 218.2, 145.5,
    // 290.9 and 174.5 samples once each glide has arrived.
    struct Window {
        double from, to, hz;
    };
    for (const Window w : {Window{0.3, 0.6, 220}, Window{1.6, 1.9, 330}, Window{3.02, 3.18, 165}, Window{3.75, 3.98, 275}})
        EXPECT_NEAR(period(out, w.from, w.to, rate, 100, 420), rate / w.hz, 1.0) << w.from;
    // Halfway down the glide from 330 to 165 Hz: 247.5 Hz, 194 samples.
    EXPECT_NEAR(period(out, 2.48, 2.52, rate, 100, 420, 0.5), 194.0, 4.0);
}
