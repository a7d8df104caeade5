// An output that takes one of two inputs at a time, switching where a trigger says: the
// block goes in runs of one selection, each copied from its input, so no sample pays for
// the trigger test of the other.
#pragma once

#include <algorithm>

namespace dsp {

// `runEnd(selectedB, from)` gives the first sample at or after `from` where the selection
// changes, or `frames` when it holds to the block's end; the sample where it changes
// already takes the new input. `started(selectedB, at)` is told of the block's first run
// that holds a sample, `switched(selectedB, at)` of every change. Returns the selection
// the block ends with.
template <class RunEnd, class Started, class Switched>
bool copyAlternatingRuns(bool selectedB, const float* a, const float* b, float* out, int frames, RunEnd runEnd,
                         Started started, Switched switched)
{
    int i = 0;
    while (i < frames) {
        const int end = runEnd(selectedB, i);
        if (end > i)
            started(selectedB, i);
        const float* source = selectedB ? b : a;
        std::copy(source + i, source + end, out + i);
        if (end == frames)
            break;
        selectedB = !selectedB;
        switched(selectedB, end);
        out[end] = selectedB ? b[end] : a[end];
        i = end + 1;
    }
    return selectedB;
}

}  // namespace dsp
