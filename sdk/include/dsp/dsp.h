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
// Index: biquad.h (second-order sections, sine/cosine table), build_powers.h (double or
// float32 powers per build), fast_pow2.h, feedback_curve.h, lookup_tables.h (shared-memory
// tables), noise.h, ring_read.h (fractional delay reads), scalar_channels.h, shared_table.h,
// slew.h, streaming.h (streaming announcements, the settle-then-sleep machine),
// weighted_sum.h, xorshift.h.
#pragma once

namespace dsp {

// What a block that can go quiet returns while its output still sounds.
inline constexpr int kSounding = -1;

}  // namespace dsp
