// One channel of the white and pink noise of the noise modules: an xorshift32 state and,
// for pink, seven rows held for 2, 4, ... 128 samples, summed with one fresh value.
#pragma once

#include <cstdint>

#include "dsp/xorshift.h"

namespace dsp {

class NoiseChannel {
public:
    explicit NoiseChannel(uint32_t start) : state(start) {}

    // -0.5 to 0.5.
    float white()
    {
        state = xorshift32(state);
        return static_cast<float>(state * 2.3283064370807974e-10 - 0.5);
    }

    // -1 to 1. Row j takes the fresh value when the counter's lowest j + 1 bits are 0; the
    // counter is read, not advanced (the stereo module shares one between its channels).
    float pink(uint8_t counter)
    {
        state = xorshift32(state) & 0x1FFFFFFFu;
        // The rows refreshed at this count are the lowest ones, as many as the counter has
        // trailing zero bits. Eight values below 2^29 never wrap the running sum.
        const int refreshed = counter == 0 ? kRows : __builtin_ctz(counter);
        for (int j = 0; j < refreshed && j < kRows; ++j) {
            rowSum_ += state - rows_[j];
            rows_[j] = state;
        }
        // 1 / (2^31 - 4): the largest sum, 8 x (2^29 - 1), gives exactly 1.
        return static_cast<float>((state + rowSum_) * 4.65661288175101e-10 - 1.0);
    }

    uint32_t state;

private:
    static constexpr int kRows = 7;
    uint32_t rows_[kRows] = {};
    uint32_t rowSum_ = 0;
};

}  // namespace dsp
