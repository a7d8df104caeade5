// Pixel counts of pointer coordinates and control sizes as int pins carry them.
#pragma once

#include <cstdint>

namespace norva_gui {

// Truncated toward zero; values beyond int32 stop at its bounds and NaN counts 0, so a
// wild pointer or size never makes the conversion undefined.
inline int32_t truncatedInt(float v)
{
    if (v != v)
        return 0;
    if (v <= -2147483648.0f)
        return INT32_MIN;
    if (v >= 2147483648.0f)
        return INT32_MAX;
    return static_cast<int32_t>(v);
}

}  // namespace norva_gui
