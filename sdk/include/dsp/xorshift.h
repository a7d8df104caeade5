// The one pseudo-random generator of the noise, LFO, distributor, random-pitch and
// random-value modules: xorshift32 (13, 17, 5). A state of 0 stays 0.
#pragma once

#include <cstdint>

namespace dsp {

inline uint32_t xorshift32(uint32_t x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

struct Xorshift32 {
    uint32_t state = 1;

    uint32_t next()
    {
        state = xorshift32(state);
        return state;
    }
};

}  // namespace dsp
