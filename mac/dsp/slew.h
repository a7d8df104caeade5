// The slew limiting of the glider modules: an output that moves toward its target in a
// constant time (any distance in the glide time) or at a constant rate (1 V, 0.1, per
// glide time), in float32.
#pragma once

#include <cfloat>
#include <cmath>

#include "dsp/dsp.h"

namespace dsp {

// Seconds from a glide-time sample (10 seconds per unit). Negative and not-a-number times
// count as 0.
inline float glideSeconds(float sample)
{
    const float t = 10.0f * sample;
    return t > 0.0f ? t : 0.0f;
}

// y moved toward x by step, stopping at x. A step below half the spacing of floats at y
// would leave y where it is and the glide would never arrive, so y then moves by one float.
inline float slewToward(float y, float x, float step)
{
    if (y < x) {
        const float next = y + step;
        if (next >= x)
            return x;
        return next == y ? std::nextafter(y, x) : next;
    }
    const float next = y - step;
    if (next <= x)
        return x;
    return next == y ? std::nextafter(y, x) : next;
}

class Slew {
public:
    float output() const { return y_; }
    void setConstantTime(bool on) { constantTime_ = on; }

    // The target arrives at once.
    void jump(float x)
    {
        y_ = x;
        lastTarget_ = x;
    }

    // One sample toward x with a glide time of T seconds (0 arrives at once). A
    // constant-time step is taken at a change of target and kept until the next one, so a
    // new glide time waits for the next target.
    void glide(float x, float T, float sampleRate)
    {
        if (!finite(y_)) [[unlikely]] {
            // A not-a-number or infinite output (from such a target) starts again at the target.
            y_ = lastTarget_ = restartedAt(x);
            return;
        }
        if (!(y_ == x)) {
            if (!constantTime_)
                step_ = 0.1f / (T * sampleRate);
            else if (!(x == lastTarget_))
                step_ = std::fabs(x - y_) / (T * sampleRate);
            y_ = slewToward(y_, x, step_);
        }
        lastTarget_ = x;
    }

    bool arrived(float x) const { return y_ == x; }

private:
    DSP_RESTART static float restartedAt(float x) { return x; }

    float y_ = 0.0f;
    float lastTarget_ = 0.0f;
    float step_ = 0.0f;
    bool constantTime_ = true;
};

}  // namespace dsp
