// The feedback warp curve pair: a response that is flat around zero and steep near full
// scale, and its inverse. Used by the feedback-knob scaler (knob position <-> response)
// and by the voice feedback control (modulation applied in the warped domain).
#pragma once

#include <cmath>

namespace dsp {

struct FeedbackCurve {
    // 1 - 0.95 rounded in float32 (0.050000012): with this value both curves map 1 to
    // exactly 1, since k / (1 - 0.95) and 1 / (0.95 + k) are then exact.
    static constexpr float kSlope = 1.0f - 0.95f;

    // Forward curve on 0..1: h(t) = k t / (1 - 0.95 t). Slope k at 0; 0 -> 0, 1 -> 1.
    // Arguments above 1 / 0.95 pass the pole: keep t within 0..1.
    static float warp(float t) { return kSlope * t / (1.0f - 0.95f * t); }

    // Inverse curve on 0..1: g(u) = u / (0.95 u + k), so unwarp(warp(t)) == t up to
    // rounding. Arguments at or below -k / 0.95 pass the pole: keep u at or above 0.
    static float unwarp(float u) { return u / (0.95f * u + kSlope); }

    // Knob position x (0..1, centre 0.5) to response y (0..1, centre 0.5): the curve
    // applied to the distance from the centre, mirrored on both sides.
    static float knobToResponse(float x)
    {
        const float d = 2.0f * (x - 0.5f);
        const float sign = d < 0.0f ? -1.0f : 1.0f;
        return 0.5f + sign * 0.5f * warp(std::fabs(d));
    }

    // Response y back to knob position x; inverse of knobToResponse.
    static float responseToKnob(float y)
    {
        const float d = 2.0f * (y - 0.5f);
        const float sign = d < 0.0f ? -1.0f : 1.0f;
        return 0.5f + sign * 0.5f * unwarp(std::fabs(d));
    }
};

}  // namespace dsp
