// Measuring the frequency of a periodic sound as a tuner would.
#pragma once

#include <cmath>
#include <complex>
#include <vector>

namespace norva::test {

// Frequency, in cycles per sample, of the component near f0 (within about 10 %): the
// phase advance of a Hann-windowed Fourier sum between two places, first 4 periods apart,
// then 64. Reads x from `from` for about 80 periods.
inline double fundamental(const std::vector<float>& x, size_t from, double f0)
{
    const size_t window = static_cast<size_t>(16.0 / f0);
    auto sum = [&](size_t start, double f) {
        std::complex<double> s = 0.0;
        for (size_t n = 0; n < window; ++n) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(n) / double(window));
            s += w * double(x[start + n]) * std::polar(1.0, -2.0 * M_PI * f * double(start + n));
        }
        return s;
    };
    double f = f0;
    for (double periods : {4.0, 64.0}) {
        const size_t hop = static_cast<size_t>(periods / f);
        f += std::arg(sum(from + hop, f) * std::conj(sum(from, f))) / (2.0 * M_PI * double(hop));
    }
    return f;
}

inline double cents(double f, double reference) { return 1200.0 * std::log2(f / reference); }

}  // namespace norva::test
