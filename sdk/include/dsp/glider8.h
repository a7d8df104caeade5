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
        const bool finite = rate_ <= std::numeric_limits<float>::max();
        for (int i = 0; i < frames; ++i) {
            for (int k = 0; k < kVoices; ++k) {
                Voice& v = voices_[k];
                const float g = gate[k][i];
                const float p = pitch[k][i];
                if (g == 0.0f) {
                    if (v.gate && held_ > 0)
                        --held_;
                    if (finite && glideStep(v.current, v.target))
                        outputs.setStreaming(k, false, i);
                } else if (v.gate) {
                    v.target = p;
                    if (!finite) {
                        const float before = v.current;
                        v.current = p;
                        if (!outputs.isStreaming(k) && !(p == before))
                            outputs.setStreaming(k, true, i);
                    } else {
                        const float before = v.current;
                        if (glideStep(v.current, p))
                            outputs.setStreaming(k, false, i);
                        else if (!outputs.isStreaming(k) && !(p == before))
                            outputs.setStreaming(k, true, i);
                    }
                } else {
                    if (held_ < kVoices)
                        ++held_;
                    v.target = p;
                    const bool glide = finite && !(legato_ && grace_ == graceLimit_) && lastStarted_ != 0.0f;
                    if (glide) {
                        v.current = lastStarted_;
                        outputs.setStreaming(k, true, i);
                    } else {
                        v.current = p;
                        outputs.setStreaming(k, false, i);
                    }
                    grace_ = 0;
                    lastStarted_ = p;
                }
                out[k][i] = v.current;
                v.gate = g != 0.0f;
            }
            if (held_ == 0 && grace_ < graceLimit_)
                ++grace_;
        }
    }

private:
    struct Voice {
        float current = 0.0f;
        float target = 0.0f;
        bool gate = false;
    };

    // Moves `current` toward `target` by the rate; true when it passed the target and was
    // set to it (an arrival). Landing exactly on the target is no arrival.
    bool glideStep(float& current, float target) const
    {
        if (current < target) {
            current = current + rate_;
            if (current > target) {
                current = target;
                return true;
            }
        } else if (current > target) {
            current = current - rate_;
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
