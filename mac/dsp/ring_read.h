// Reading a circular delay line at a fractional delay with first-order allpass
// interpolation. Shared by the waveguide string, the comb filter and the fractional delay,
// which differ only in their ring size, their coefficient and when they skip the
// interpolation.
#pragma once

#include <cmath>
#include <limits>

namespace dsp {

// Position `delay` samples behind the write position w of a ring of `size` entries.
// Expects 0 <= w < size and 0 <= delay <= size.
inline int ringBack(int w, int delay, int size)
{
    const int i = w - delay;
    return i < 0 ? i + size : i;
}

// The usual allpass coefficient for a fractional delay frac in 0..1: (1 - frac) / (1 + frac).
inline float allpassEta(float frac)
{
    return (1.0f - frac) / (1.0f + frac);
}

// Reads ring[i] (the sample `delay` behind) and its older neighbour ring[i - 1] (wrapping
// to the ring's end) through the allpass with coefficient eta:
//   y = (ring[i] - state) x eta + ring[i - 1]
// and keeps y as the state. When eta is at least `directFrom`, ring[i] is taken as it is
// (and still kept as the state): pass +infinity to interpolate always.
// Expects 0 <= i < size.
inline float allpassRingRead(const float* ring, int size, int i, float eta, float& state,
                             float directFrom = std::numeric_limits<float>::infinity())
{
    float y;
    if (eta >= directFrom) {
        y = ring[i];
    } else {
        const int older = i == 0 ? size - 1 : i - 1;
        y = (ring[i] - state) * eta + ring[older];
    }
    state = y;
    return y;
}

}  // namespace dsp
