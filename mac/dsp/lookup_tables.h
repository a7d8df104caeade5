// The large lookup tables that NorvaDspMac modules keep in the host's named shared memory,
// built over a caller's buffer, and the reads the modules make of them.
//
// The builders accumulate their running values (angle, coefficient, loop length) step by
// step in double precision rather than computing them from the index, so every instance
// that fills a table produces the same bits.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dsp {

// --- gain curve (morph mixers) -----------------------------------------------------------

inline constexpr const wchar_t* kLin2VcaTableName = L"NORVA MORPH LIN2VCA TABLE";
inline constexpr int kLin2VcaSize = 16384;

// An exponential, amplifier-like curve from 0..1 to 0..1: T[0] = 0, T[16383] = 1.
inline void fillLin2VcaTable(float* t)
{
    for (int i = 0; i < kLin2VcaSize; ++i) {
        const float x = static_cast<float>(i) * 6.103888e-05f;
        t[i] = (1.0f - std::exp(3.0f * (x - 1.0f))) * -1.0523957f + 1.0f;
    }
}

// A weight u through the curve, interpolating between neighbouring entries. u is clamped
// to 0..1 first, a not-a-number counting as 0, so the index always lies in the table.
inline float lin2VcaLookup(const float* t, float u)
{
    u = u > 0.0f ? (u < 1.0f ? u : 1.0f) : 0.0f;
    const float p = u * static_cast<float>(kLin2VcaSize - 1);
    const int i = static_cast<int>(p);
    const float f = p - static_cast<float>(i);
    float v = (1.0f - f) * t[i];
    if (i + 1 < kLin2VcaSize)
        v += f * t[i + 1];
    return v;
}

// --- one sine cycle (impulse-train oscillator) ---------------------------------------------

inline constexpr const wchar_t* kDiracSineTableName = L"NORVA DIRAC OSC SINE TABLE";
inline constexpr int kDiracSineSize = 262144;

// sin(2 pi n / 262144) for n = 0..262143; the second half mirrors the first, so entry
// 131072 is -0.0.
inline void fillDiracSineTable(float* t)
{
    constexpr int half = kDiracSineSize / 2;
    double a = 0.0;
    for (int k = 0; k < half; ++k) {
        t[k] = static_cast<float>(std::sin(a));
        t[k + half] = -t[k];
        a += 2.3968449810713143e-05;
    }
}

// --- waveguide tables: 1024 rows (loop-filter coefficient or feedback gain, 0..1) by
// --- 1024 columns (loop length, 1..5000 samples) --------------------------------------------

inline constexpr const wchar_t* kDwgPCorrTableName = L"NORVA DWG PCORR TABLE";
inline constexpr const wchar_t* kDwgFbScalTableName = L"NORVA DWG FBSCAL TABLE";
inline constexpr int kDwgTableDim = 1024;
inline constexpr int kDwgTableSize = kDwgTableDim * kDwgTableDim;
inline constexpr double kDwgRowStep = 0.0009775171065493646;  // 1 / 1023
inline constexpr double kDwgLengthStep = 4.886608015640274;   // 4999 / 1023

// Loop length corrected for the phase delay of the one-pole loop filter with coefficient
// g at the frequency whose period is P samples; never below 1.
inline void fillDwgPCorrTable(float* t)
{
    double g = 0.0;
    for (int i = 0; i < kDwgTableDim; ++i) {
        double p = 1.0;
        float* row = t + static_cast<std::ptrdiff_t>(i) * kDwgTableDim;
        for (int j = 0; j < kDwgTableDim; ++j) {
            const double w = 6.28318530717958 / p;
            const double delay = p * 0.15915494309189 * std::atan2(g * std::sin(w), 1.0 - g * std::cos(w));
            row[j] = static_cast<float>(std::max(1.0, p - delay));
            p += kDwgLengthStep;
        }
        g += kDwgRowStep;
    }
}

// Feedback gain g per loop of sampleRate / 261.6529068725 samples, rescaled to a loop of P
// samples: g^(P / that loop), so the decay per second does not depend on the pitch.
inline void fillDwgFbScalTable(float* t, float sampleRate)
{
    const double k = 261.6529068725 / static_cast<double>(sampleRate);
    double g = 0.0;
    for (int i = 0; i < kDwgTableDim; ++i) {
        double p = 1.0;
        float* row = t + static_cast<std::ptrdiff_t>(i) * kDwgTableDim;
        for (int j = 0; j < kDwgTableDim; ++j) {
            row[j] = static_cast<float>(std::pow(g, k * p));
            p += kDwgLengthStep;
        }
        g += kDwgRowStep;
    }
}

// --- the waveguide tables row by row, where they are read ------------------------------
// A string reads one or two rows of each table (its damping and its feedback pick them), so
// the shared blocks are not filled when they are made: each row is computed the first time
// a lookup needs it, to the same bits the builders above give it. A new block holds zeros,
// and no computed row starts with one (every correction entry is a length of at least 1,
// every feedback entry beyond row 0 a positive gain), so a row whose first entry is still
// +0.0 is one to compute; its first entry is written last. Row 0 of the feedback table is
// all zeros: a new block already holds it.

inline bool dwgRowPending(const float* t, int row)
{
    uint32_t bits;
    std::memcpy(&bits, t + static_cast<std::ptrdiff_t>(row) * kDwgTableDim, sizeof bits);
    return bits == 0u;
}

// The row's coefficient, accumulated from 0 as the builders accumulate it.
inline double dwgRowCoefficient(int row)
{
    double g = 0.0;
    for (int i = 0; i < row; ++i)
        g += kDwgRowStep;
    return g;
}

// Writes the row's entries from `entry(j, p)`, the column's loop length p accumulated as
// the builders accumulate it; column 0 goes last, so the row reads as still to compute
// until it is whole.
template <typename Entry>
void writeDwgRow(float* t, int row, Entry entry)
{
    float* r = t + static_cast<std::ptrdiff_t>(row) * kDwgTableDim;
    float first = 0.0f;
    double p = 1.0;
    for (int j = 0; j < kDwgTableDim; ++j) {
        const float v = entry(j, p);
        if (j == 0)
            first = v;
        else
            r[j] = v;
        p += kDwgLengthStep;
    }
    r[0] = first;
}

// Sine and cosine of the angle of each column's loop length: the same for every row of the
// correction table, so worked out once per process rather than once per entry.
struct DwgColumnAngles {
    double sinW[kDwgTableDim];
    double cosW[kDwgTableDim];
};
inline const DwgColumnAngles& dwgColumnAngles()
{
    static const DwgColumnAngles angles = [] {
        DwgColumnAngles a{};
        double p = 1.0;
        for (int j = 0; j < kDwgTableDim; ++j) {
            const double w = 6.28318530717958 / p;
            a.sinW[j] = std::sin(w);
            a.cosW[j] = std::cos(w);
            p += kDwgLengthStep;
        }
        return a;
    }();
    return angles;
}

// One row of the correction table, as fillDwgPCorrTable computes it.
inline void fillDwgPCorrRow(float* t, int row)
{
    const double g = dwgRowCoefficient(row);
    const DwgColumnAngles& a = dwgColumnAngles();
    writeDwgRow(t, row, [&](int j, double p) {
        const double delay = p * 0.15915494309189 * std::atan2(g * a.sinW[j], 1.0 - g * a.cosW[j]);
        return static_cast<float>(std::max(1.0, p - delay));
    });
}

// One row of the feedback table at a sample rate, as fillDwgFbScalTable computes it.
inline void fillDwgFbScalRow(float* t, int row, float sampleRate)
{
    const double k = 261.6529068725 / static_cast<double>(sampleRate);
    const double g = dwgRowCoefficient(row);
    writeDwgRow(t, row, [&](int, double p) { return static_cast<float>(std::pow(g, k * p)); });
}

// Bilinear read of a 1024 x 1024 table at row position r and column position q, both in
// 0..1023; a neighbour beyond the last row or column is left out.
inline float dwgTableLookup(const float* t, float r, float q)
{
    const int ri = static_cast<int>(r);
    const int qi = static_cast<int>(q);
    const float fr = r - static_cast<float>(ri);
    const float fq = q - static_cast<float>(qi);
    const bool lastColumn = qi + 1 >= kDwgTableDim;
    const float* row = t + static_cast<std::ptrdiff_t>(ri) * kDwgTableDim;
    float v = (1.0f - fq) * row[qi];
    if (!lastColumn)
        v += fq * row[qi + 1];
    v *= 1.0f - fr;
    if (ri + 1 < kDwgTableDim) {
        const float* next = row + kDwgTableDim;
        float w = (1.0f - fq) * next[qi];
        if (!lastColumn)
            w += fq * next[qi + 1];
        v += fr * w;
    }
    return v;
}

// The reads of the shared blocks, computing the one or two rows they need first.
inline float dwgPCorrLookup(float* t, float r, float q)
{
    const int ri = static_cast<int>(r);
    for (int i = ri; i <= ri + 1 && i < kDwgTableDim; ++i)
        if (dwgRowPending(t, i))
            fillDwgPCorrRow(t, i);
    return dwgTableLookup(t, r, q);
}

inline float dwgFbScalLookup(float* t, float r, float q, float sampleRate)
{
    const int ri = static_cast<int>(r);
    for (int i = ri > 0 ? ri : 1; i <= ri + 1 && i < kDwgTableDim; ++i)
        if (dwgRowPending(t, i))
            fillDwgFbScalRow(t, i, sampleRate);
    return dwgTableLookup(t, r, q);
}

}  // namespace dsp
