// Which powers a build computes. The Windows files compute x to the power k in double
// precision and round to float32; the macOS core file's target defines
// NORVA_FLOAT32_POWERS and computes the same powers in float32 (the envelope's time law
// and the velocity scaler's table), so its results differ in their last bits.
#pragma once

#include <cmath>

namespace dsp {

#if defined(NORVA_FLOAT32_POWERS)
inline constexpr bool kFloat32Powers = true;
#else
inline constexpr bool kFloat32Powers = false;
#endif

// x to the power k, rounded to float32.
inline float buildPower(float x, float k)
{
    if constexpr (kFloat32Powers)
        return std::pow(x, k);
    else
        return static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(k)));
}

}  // namespace dsp
