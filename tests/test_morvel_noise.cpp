// Stereo noise: exact first values, the channel mix, seeds, on/off, and statistics of
// long runs (mean, spread, pink slope).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numeric>

#include "dsp/xorshift.h"
#include "harness.h"

using norva::OutputEvent;
using norva::test::ModuleRun;

namespace {

// Reference white value that the expectations compare the module's output with: the generator
// state is scaled and shifted down by 0.5.
float whiteValue(uint32_t state) { return static_cast<float>(state * 2.3283064370807974e-10 - 0.5); }

// Colour 0 gives white and 1 pink. A correlation of 1 keeps the channels independent, 0 makes them
// equal and -1 swaps them.
ModuleRun noise(int colour, float correlation, int seedL = 1, int seedR = 2)
{
    ModuleRun run("NorvaVoice", "MorvelNoiseGen");
    run.set("On", true).set("Colour", colour).set("Correlation", correlation).set("Seed Left", seedL).set("Seed Right", seedR);
    return run;
}

double mean(const std::vector<float>& v) { return std::accumulate(v.begin(), v.end(), 0.0) / double(v.size()); }

// Population spread: it divides by the count, not the count minus one, so it matches the uniform
// distribution's 1/sqrt(12) directly.
double spread(const std::vector<float>& v)
{
    const double m = mean(v);
    double s = 0.0;
    for (float x : v)
        s += (x - m) * (x - m);
    return std::sqrt(s / double(v.size()));
}

// In-place, unscaled, forward radix-2 transform; the size must be a power of two. The first loop
// puts the entries in bit-reversed order.
void fft(std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    // Butterflies over blocks of doubling length, each using the twiddle e^(-2πik/len).
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2.0 * M_PI / double(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1.0;
            for (size_t k = 0; k < len / 2; ++k, wk *= w) {
                const auto u = a[i + k], t = a[i + k + len / 2] * wk;
                a[i + k] = u + t;
                a[i + k + len / 2] = u - t;
            }
        }
    }
}

// Least-squares slope of log10 power against log10 frequency between two frequencies,
// from an averaged, Hann-windowed periodogram.
double spectralSlope(const std::vector<float>& v, double fromHz, double toHz, double rate = 48000.0)
{
    // The segments do not overlap, and a trailing part shorter than 4096 is dropped. At 48 kHz the
    // bins are about 11.7 Hz apart.
    const size_t n = 4096;
    std::vector<double> power(n / 2, 0.0);
    for (size_t start = 0; start + n <= v.size(); start += n) {
        std::vector<std::complex<double>> a(n);
        for (size_t i = 0; i < n; ++i)
            a[i] = v[start + i] * (0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(n)));
        fft(a);
        // Power is summed, not averaged. A constant factor only shifts the log intercept, so the
        // slope is the same.
        for (size_t k = 0; k < n / 2; ++k)
            power[k] += std::norm(a[k]);
    }
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int count = 0;
    // Bin 0 (DC) is skipped so its logarithm never enters the fit.
    for (size_t k = 1; k < n / 2; ++k) {
        const double f = double(k) * rate / double(n);
        if (f < fromHz || f > toHz)
            continue;
        const double x = std::log10(f), y = std::log10(power[k]);
        sx += x, sy += y, sxx += x * x, sxy += x * y;
        ++count;
    }
    // Ordinary least-squares slope. White noise fits near 0, and power falling as 1/f fits near
    // -1.
    return (count * sxy - sx * sy) / (count * sxx - sx * sx);
}

// Spread of the pink sum: eight values, each uniform over a quarter of the range, where
// rows last loaded at the same sample hold the same value. Row j was last loaded at the
// counter value k with its lowest j + 1 bits cleared.
double pinkSpread()
{
    // The variance of the sum is the sum over all row pairs of their covariance. Pairs loaded at
    // the same sample share a value and add one row variance each; all other pairs add 0.
    double coincidences = 0.0;
    for (int k = 0; k < 256; ++k) {
        // For k = 0 all eight entries are 0, giving 64 equal pairs. For k = 1 the entries are 1
        // and then seven 0s, giving 1 + 49 = 50.
        int loaded[8] = {k};
        for (int j = 0; j < 7; ++j)
            loaded[j + 1] = k & ~((2 << j) - 1);
        for (int a : loaded)
            for (int b : loaded)
                coincidences += a == b;
    }
    // The coincidences are averaged over the 256 counter values and then multiplied by one row's
    // variance, width 0.25 squared over 12.
    return std::sqrt(coincidences / 256.0 * (0.25 * 0.25 / 12.0));
}

}  // namespace

TEST(MorvelNoiseGen, WhiteValuesFollowTheGenerators)
{
    ModuleRun run = noise(0, 1.0f);
    run.run(960);
    // Both generators step before each sample, so the first output uses xorshift32(1), not the
    // seed itself.
    uint32_t a = 1, b = 2;
    for (size_t i = 0; i < 960; ++i) {
        a = dsp::xorshift32(a);
        b = dsp::xorshift32(b);
        // The mix ((a - b) c + (a + b)) / 2 with c = 1 reduces to a alone.
        ASSERT_EQ(run.output("Left Out")[i], ((whiteValue(a) - whiteValue(b)) * 1.0f + (whiteValue(a) + whiteValue(b))) * 0.5f);
    }
    EXPECT_FLOAT_EQ(run.output("Left Out")[0], static_cast<float>(270369 * 2.3283064370807974e-10 - 0.5));
}

TEST(MorvelNoiseGen, CorrelationMixesTheChannels)
{
    const int n = 960;
    ModuleRun independent = noise(0, 1.0f), same = noise(0, 0.0f), swapped = noise(0, -1.0f);
    independent.run(n), same.run(n), swapped.run(n);
    uint32_t a = 1, b = 2;
    for (size_t i = 0; i < n; ++i) {
        a = dsp::xorshift32(a);
        b = dsp::xorshift32(b);
        ASSERT_NEAR(independent.output("Left Out")[i], whiteValue(a), 1e-7f);
        ASSERT_NEAR(independent.output("Right Out")[i], whiteValue(b), 1e-7f);
        ASSERT_EQ(same.output("Left Out")[i], same.output("Right Out")[i]);
        ASSERT_NEAR(same.output("Left Out")[i], (whiteValue(a) + whiteValue(b)) * 0.5f, 1e-7f);
        ASSERT_NEAR(swapped.output("Left Out")[i], whiteValue(b), 1e-7f);
        ASSERT_NEAR(swapped.output("Right Out")[i], whiteValue(a), 1e-7f);
    }
}

TEST(MorvelNoiseGen, FirstPinkValueLoadsEveryRow)
{
    ModuleRun run = noise(1, 1.0f);
    run.run(96);
    // On the first sample every row takes this one masked state, so the sum is eight times a
    // single row's value.
    const uint32_t state = dsp::xorshift32(1) & 0x1FFFFFFFu;
    EXPECT_EQ(run.output("Left Out")[0], static_cast<float>(8.0 * state * 4.65661288175101e-10 - 1.0));
}

TEST(MorvelNoiseGen, SettingASeedRestartsThatChannel)
{
    const int at = 500;
    ModuleRun run = noise(0, 1.0f);
    run.at(at, "Seed Left", 12345).run(960);
    uint32_t a = 12345, b = 2;
    // The right channel keeps running, so it is advanced `at` steps to reach its state at the
    // reseed.
    for (int i = 0; i < at; ++i)
        b = dsp::xorshift32(b);
    for (size_t i = at; i < 960; ++i) {
        a = dsp::xorshift32(a);
        b = dsp::xorshift32(b);
        ASSERT_NEAR(run.output("Left Out")[i], whiteValue(a), 1e-7f) << i;
        ASSERT_NEAR(run.output("Right Out")[i], whiteValue(b), 1e-7f) << i;
    }
}

// Mended: a seed of 0, the pin default, locked the generator at 0 (a constant -0.5, or
// -1 in pink). It now starts the channel from its construction state, as seeds 1 and 2.
TEST(MorvelNoiseGen, SeedZeroStillGivesNoise)
{
    for (int colour : {0, 1}) {
        SCOPED_TRACE(colour);
        ModuleRun zero = noise(colour, 1.0f, 0, 0), reference = noise(colour, 1.0f, 1, 2);
        zero.run(4800), reference.run(4800);
        EXPECT_EQ(zero.output("Left Out"), reference.output("Left Out"));
        EXPECT_EQ(zero.output("Right Out"), reference.output("Right Out"));
        EXPECT_GT(spread(zero.output("Left Out")), 0.1);
    }
}

TEST(MorvelNoiseGen, OffWritesZerosAndStopsStreaming)
{
    ModuleRun run = noise(1, 1.0f);
    run.at(480, "On", false).at(960, "On", true).run(1440);
    std::vector<std::pair<int64_t, OutputEvent::Kind>> changes;
    // Events at sample 0 are left out, so only the off and on switches are counted.
    for (const auto& e : run.events("Left Out"))
        if (e.kind != OutputEvent::Value && e.sample > 0)
            changes.emplace_back(e.sample, e.kind);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0], std::make_pair(int64_t{480}, OutputEvent::StreamingStop));
    EXPECT_EQ(changes[1], std::make_pair(int64_t{960}, OutputEvent::StreamingStart));
    for (size_t i = 480; i < 960; ++i)
        ASSERT_EQ(run.output("Left Out")[i], 0.0f);
    EXPECT_NE(run.output("Left Out")[960], 0.0f);
}

TEST(MorvelNoiseGen, LongRunStatistics)
{
    // 2^19 samples make exactly 128 spectral segments of 4096.
    const int n = 1 << 19;
    ModuleRun white = noise(0, 1.0f, 7, 99);
    white.run(n);
    const auto& w = white.output("Left Out");
    EXPECT_NEAR(mean(w), 0.0, 0.002);
    // Uniform values over a width of 1 have a spread of 1/sqrt(12), about 0.289.
    EXPECT_NEAR(spread(w), 1.0 / std::sqrt(12.0), 0.002);
    EXPECT_NEAR(spectralSlope(w, 200.0, 12000.0), 0.0, 0.1);
    EXPECT_GE(*std::min_element(w.begin(), w.end()), -0.5f);
    EXPECT_LE(*std::max_element(w.begin(), w.end()), 0.5f);

    ModuleRun pink = noise(1, 1.0f, 7, 99);
    pink.run(n);
    const auto& p = pink.output("Left Out");
    EXPECT_NEAR(mean(p), 0.0, 0.02);
    EXPECT_NEAR(spread(p), pinkSpread(), 0.01);
    // About -3 dB per octave over the octaves the rows cover.
    EXPECT_NEAR(spectralSlope(p, 400.0, 6000.0), -1.0, 0.3);
    EXPECT_GE(*std::min_element(p.begin(), p.end()), -1.0f);
    EXPECT_LE(*std::max_element(p.begin(), p.end()), 1.0f);
}
