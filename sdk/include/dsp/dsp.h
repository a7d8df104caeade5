// The DSP helpers the modules share, and the rules they all keep.
//
// - Samples are float32; on audio pins 1.0 stands for 10 volts. Values accumulated over
//   many steps (table angles, loop lengths) run in double and are rounded once.
// - A block function takes plain pointers to its buffers and a sample count; per-sample
//   controls come as buffers or as a callable of the sample index. It knows no pins and
//   no host: the module around it reads the pins and makes the announcements.
// - State the loop touches is copied into locals before the loop and stored back after
//   it: as far as the compiler knows, an output buffer could alias the members.
// - Going quiet: a block whose output can fall silent returns the index of the sample
//   from which it is quiet, or kSounding. The module announces the output as not
//   streaming from that sample on (and sleeps from there, where it sleeps).
//
// Only helpers that more than one plug-in file compiles in live here. One plug-in file's
// own helpers sit beside its modules (core/dsp/, mac/dsp/), and may know pins and the host.
//
// Index: biquad.h (second-order sections, sine/cosine table), build_powers.h (double or
// float32 powers per build), fast_pow2.h, feedback_curve.h, file_table.h (tables built once
// per plug-in file), noise.h, scalar_channels.h, xorshift.h.
#pragma once

#include <cfloat>
#include <cmath>

// Marks the function a recurrence calls when its state is no longer finite. A test of the
// state written inline becomes a branch-free mask on the state, and every sample then waits
// for it; a call out of line, known to be rare, stays a branch the processor predicts, off
// the chain from one sample to the next. Not seen through by the optimiser, so the call is
// never folded back into the loop.
#if defined(__clang__)
#define DSP_RESTART [[gnu::cold, gnu::noinline]]
#else
#define DSP_RESTART [[gnu::cold, gnu::noipa]]
#endif

namespace dsp {

// What a block that can go quiet returns while its output still sounds.
inline constexpr int kSounding = -1;

// Not a not-a-number and not infinite.
inline bool finite(float v) { return std::fabs(v) <= FLT_MAX; }

// What a state that is no longer finite starts again from: 0. Use as
//   if (!dsp::finite(s)) [[unlikely]] s = dsp::restartState();
DSP_RESTART inline float restartState() { return 0.0f; }

}  // namespace dsp
