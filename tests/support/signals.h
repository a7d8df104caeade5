// Test signals and measurements shared by the module and example tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "dsp/xorshift.h"

namespace norva::test {

inline std::vector<float> sine(double hz, int n, double rate = 48000.0, float amp = 0.5f)
{
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = amp * static_cast<float>(std::sin(2.0 * M_PI * hz * i / rate));
    return v;
}

// Seeded white noise: xorshift32 values scaled to about +-0.5 (scale 2.3e-10).
inline std::vector<float> noise(int n, uint32_t seed = 1, float scale = 2.3e-10f)
{
    std::vector<float> v(static_cast<size_t>(n));
    uint32_t x = seed;
    for (auto& s : v) {
        x = dsp::xorshift32(x);
        s = static_cast<float>(static_cast<int32_t>(x)) * scale;
    }
    return v;
}

inline double rms(const std::vector<float>& v, size_t from, size_t to)
{
    double s = 0.0;
    for (size_t i = from; i < to; ++i)
        s += double(v[i]) * v[i];
    return std::sqrt(s / double(to - from));
}

// The same between `from` and `to` seconds at `rate` samples a second.
inline double rmsSeconds(const std::vector<float>& v, double from, double to, double rate = 48000.0)
{
    return rms(v, static_cast<size_t>(from * rate), static_cast<size_t>(to * rate));
}

// The largest magnitude.
inline float peak(const std::vector<float>& v)
{
    float p = 0.0f;
    for (float x : v)
        p = std::max(p, std::fabs(x));
    return p;
}

// The index of the first sample that is not a finite number; the size when every one is.
inline size_t firstNonFinite(const std::vector<float>& v)
{
    size_t i = 0;
    while (i < v.size() && std::isfinite(v[i]))
        ++i;
    return i;
}

// Magnitude at f of one section of the bilinear low-pass, high-pass, band-pass (constant
// skirt gain) and notch designs at f0 and q, in double precision.
inline double biquadSectionGain(int type, double f0, double q, double f, double rate = 48000.0)
{
    const double w0 = 2 * M_PI * f0 / rate, c = std::cos(w0), s = std::sin(w0), alpha = s / (2 * q);
    double b0, b1, b2;
    switch (type) {
    case 0: b0 = b2 = (1 - c) / 2; b1 = 1 - c; break;
    case 1: b0 = b2 = (1 + c) / 2; b1 = -(1 + c); break;
    case 2: b0 = s / 2; b1 = 0; b2 = -s / 2; break;
    default: b0 = b2 = 1; b1 = -2 * c; break;
    }
    const std::complex<double> z1 = std::polar(1.0, -2 * M_PI * f / rate), z2 = z1 * z1;
    return std::abs((b0 + b1 * z1 + b2 * z2) / (1 + alpha + -2 * c * z1 + (1 - alpha) * z2));
}

}  // namespace norva::test
