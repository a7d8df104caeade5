// Mixing a set of input buffers with fixed weights, input by input so the inner loop runs
// over contiguous samples. Each output sample is summed in input order, as a per-sample
// loop would.
#pragma once

namespace dsp {

// out[j] = sum over k of inputs[k][j] x weights[k], for j in from..to-1; 0 without inputs.
inline void weightedSum(const float* const* inputs, const float* weights, int count, int from, int to, float* out)
{
    for (int j = from; j < to; ++j)
        out[j] = 0.0f;
    for (int k = 0; k < count; ++k) {
        const float* in = inputs[k];
        const float w = weights[k];
        for (int j = from; j < to; ++j)
            out[j] += in[j] * w;
    }
}

}  // namespace dsp
