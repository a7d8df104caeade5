// The eight-voice glider, apart from any module base, so that the Windows
// module on MpBase2 ("XW_Glider8") and the macOS build on the older MpBase ("Glider8")
// share one algorithm. The shell owns the pins and tells this class its outputs'
// streaming states through a small adaptor.
#pragma once

#include <cstdint>
#include <limits>

namespace dsp {

class Glider8 {
public:
    static constexpr int kVoices = 8;

    // Glide time T in seconds for a change of 1.0 (10 V). T = 0 disables the glide.
    // Mended: a negative or not-a-number time used to give a negative rate (the output ran
    // away from its target without end) or a not-a-number rate (every gliding output
    // latched at not-a-number); such times now disable the glide as T = 0 does.
    void setGlideTime(float seconds, float sampleRate)
    {
        if (!(seconds > 0.0f)) {
            rate_ = std::numeric_limits<float>::infinity();
            return;
        }
        rate_ = 1.0f / (sampleRate * seconds);
    }
    void setLegato(bool on) { legato_ = on; }
    void setGraceLimit(int32_t samples) { graceLimit_ = samples; }

    float rate() const { return rate_; }
    int32_t heldGates() const { return held_; }
    int32_t graceCount() const { return grace_; }
    float current(int voice) const { return voices_[voice].current; }

    // Runs `frames` samples. gate[k], pitch[k] and out[k] point at voice k's samples of this
    // sub-block. `outputs` answers isStreaming(k) and takes setStreaming(k, on, i), with i
    // the sample within the sub-block.
    template <class Outputs>
    void process(int frames, const float* const* gate, const float* const* pitch, float* const* out, Outputs& outputs)
    {
        // Gliding or not is decided once per call.
        if (rate_ <= std::numeric_limits<float>::max())
            run<true>(frames, gate, pitch, out, outputs);
        else
            run<false>(frames, gate, pitch, out, outputs);
    }

private:
    template <bool finite, class Outputs>
    void run(int frames, const float* const* gate, const float* const* pitch, float* const* out, Outputs& outputs)
    {
        // The voices, counters and streaming states live in locals for the loop: as far as
        // the compiler knows, the output buffers could alias the members. Streaming changes
        // are noted and passed on in their order once the loop is done (or its note list
        // is full), so the loop makes no calls.
        Voice voices[kVoices];
        const float* g[kVoices];
        const float* p[kVoices];
        float* o[kVoices];
        bool streaming[kVoices];
        for (int k = 0; k < kVoices; ++k) {
            voices[k] = voices_[k];
            g[k] = gate[k];
            p[k] = pitch[k];
            o[k] = out[k];
            streaming[k] = outputs.isStreaming(k);
        }
        const float rate = rate_;
        const bool legato = legato_;
        const int32_t graceLimit = graceLimit_;
        int32_t held = held_, grace = grace_;
        float lastStarted = lastStarted_;
        Change changes[kMaxChanges];
        int changeCount = 0;
        auto note = [&](int k, bool on, int i) {
            streaming[k] = on;
            changes[changeCount++] = {i, k, on};
        };

        for (int i = 0; i < frames; ++i) {
            // At most one change per voice and sample.
            if (changeCount > kMaxChanges - kVoices) {
                pass(changes, changeCount, outputs);
                changeCount = 0;
            }
            for (int k = 0; k < kVoices; ++k) {
                Voice& v = voices[k];
                const float gk = g[k][i];
                const float pk = p[k][i];
                if (gk == 0.0f) {
                    if (v.gate && held > 0)
                        --held;
                    if (finite && glideStep(v.current, v.target, rate))
                        note(k, false, i);
                } else if (v.gate) {
                    v.target = pk;
                    if (!finite) {
                        const float before = v.current;
                        v.current = pk;
                        if (!streaming[k] && !(pk == before))
                            note(k, true, i);
                    } else {
                        const float before = v.current;
                        if (glideStep(v.current, pk, rate))
                            note(k, false, i);
                        else if (!streaming[k] && !(pk == before))
                            note(k, true, i);
                    }
                } else {
                    if (held < kVoices)
                        ++held;
                    v.target = pk;
                    const bool glide = finite && !(legato && grace == graceLimit) && lastStarted != 0.0f;
                    if (glide) {
                        v.current = lastStarted;
                        note(k, true, i);
                    } else {
                        v.current = pk;
                        note(k, false, i);
                    }
                    grace = 0;
                    lastStarted = pk;
                }
                o[k][i] = v.current;
                v.gate = gk != 0.0f;
            }
            if (held == 0 && grace < graceLimit)
                ++grace;
        }
        pass(changes, changeCount, outputs);
        for (int k = 0; k < kVoices; ++k)
            voices_[k] = voices[k];
        held_ = held;
        grace_ = grace;
        lastStarted_ = lastStarted;
    }

    struct Voice {
        float current = 0.0f;
        float target = 0.0f;
        bool gate = false;
    };

    // A streaming change of voice k at sample i.
    struct Change {
        int i;
        int k;
        bool on;
    };
    static constexpr int kMaxChanges = 64;

    template <class Outputs>
    static void pass(const Change* changes, int count, Outputs& outputs)
    {
        for (int c = 0; c < count; ++c)
            outputs.setStreaming(changes[c].k, changes[c].on, changes[c].i);
    }

    // Moves `current` toward `target` by `rate`; true when it passed the target and was
    // set to it (an arrival). Landing exactly on the target is no arrival.
    static bool glideStep(float& current, float target, float rate)
    {
        if (current < target) {
            current = current + rate;
            if (current > target) {
                current = target;
                return true;
            }
        } else if (current > target) {
            current = current - rate;
            if (current < target) {
                current = target;
                return true;
            }
        } else if (current != current && target == target) {
            // Mended: a glide that starts from a not-a-number (a note that started on a
            // not-a-number pitch) would hold it for good; it arrives at once instead.
            current = target;
            return true;
        }
        return false;
    }

    float rate_ = std::numeric_limits<float>::infinity();
    bool legato_ = false;
    int32_t graceLimit_ = 96;
    int32_t held_ = 0;
    int32_t grace_ = 0;
    float lastStarted_ = 0.0f;
    Voice voices_[kVoices];
};

}  // namespace dsp
