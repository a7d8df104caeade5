// Reference counting and numeric guards shared by the backends.
#pragma once

#include <cmath>
#include <cstdint>

#include "gmpi/mp_api.h"

namespace norva::draw::detail {

// One object, many interfaces of one chain: a new object holds one reference.
template <class Interface>
class Counted : public Interface {
public:
    int32_t addRef() override { return ++refs_; }
    int32_t release() override
    {
        const int32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    virtual ~Counted() = default;

private:
    int32_t refs_ = 1;
};

inline bool finite(float v) { return std::isfinite(v); }
template <class... T> bool finite(float v, T... rest) { return std::isfinite(v) && finite(rest...); }

// Keeps coordinates where the rasteriser's fixed-point maths stays exact enough.
inline double clampCoord(float v)
{
    constexpr double limit = 1.0e6;
    return v < -limit ? -limit : (v > limit ? limit : static_cast<double>(v));
}

// Non-finite and negative sizes give 0; anything else rounds up to whole pixels, capped.
inline int pixelExtent(float v, int cap)
{
    if (!(v > 0.0f)) return 0;
    if (v >= static_cast<float>(cap)) return cap;
    return static_cast<int>(std::ceil(v));
}

}  // namespace norva::draw::detail
