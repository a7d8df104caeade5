// Fast rational approximation of 2 to the power d, in float32, shared by the VCA gain
// curve and the detuned pitch pair.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace dsp {

// w = d truncated; z = d - w (+1 when d < 0); the bit pattern of the result is the low
// 32 bits of trunc(8388608 (d + 121.274055 + 27.728024 / (4.8425255 - z) - 1.4901291 z)).
// Callers keep d at or above -126. Very large d wraps, as the bit pattern does.
inline float fastPow2(float d)
{
    const float w = std::trunc(d);
    float z = d - w;
    if (d < 0.0f)
        z += 1.0f;
    const float t = 8388608.0f * (d + 121.274055f + 27.728024f / (4.8425255f - z) - 1.4901291f * z);
    // Outside the range of int64 (and for a not-a-number) the conversion has no defined
    // value in C++; give the pattern 0 there, as the x86 conversion instruction's low 32
    // bits do, so the whole wrapped range behaves alike.
    const int64_t bits64 = (t > -9.2233720e18f && t < 9.2233720e18f) ? static_cast<int64_t>(t) : 0;
    const uint32_t bits = static_cast<uint32_t>(static_cast<uint64_t>(bits64));
    float out;
    std::memcpy(&out, &bits, sizeof out);
    return out;
}

}  // namespace dsp
