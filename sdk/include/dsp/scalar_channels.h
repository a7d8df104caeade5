// For loops that run the same recurrence on two channels side by side (a filter's state
// per channel). GCC's basic-block vectoriser packs the two channels into one vector
// register; the shuffles that unpack them then lie on the per-sample dependency chain and
// make the loop slower than two plain scalar chains. The attribute keeps them scalar; the
// arithmetic and its order are the same either way.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#define DSP_SCALAR_CHANNELS __attribute__((optimize("no-tree-slp-vectorize")))
#else
#define DSP_SCALAR_CHANNELS
#endif
