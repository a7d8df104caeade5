// The DSP side of both oscilloscopes: pairs of values captured into frames of a thirtieth
// of a second, each full frame sent on a blob output. The horizontal value is the X input
// or a sweep from -1 to +1 at a set rate.
#pragma once

#include <algorithm>
#include <cmath>

#include "mp_sdk_audio.h"

namespace scope {

class Capture : public MpBase2 {
protected:
    Capture()
    {
        initializePin(pinX);
        initializePin(pinY);
        initializePin(pinMode);
        initializePin(pinRate);
        setSubProcess(&Capture::subProcess);
        setSleep(false);
    }

    // The frame output, bound after the derived class's own inputs.
    void initializeFramesPin(BlobOutPin& pin)
    {
        frames_ = &pin;
        initializePin(pin);
    }

    // Frame length and sweep on the sample rate, the rate pin and the mode pin.
    void updateCapture()
    {
        // Asked afresh, not the rate cached at open: the frame follows a host whose rate
        // changes between calls.
        float rate = 0.0f;
        if (getHost() != nullptr)
            getHost()->getSampleRate(rate);
        if (rate != sampleRate_ || rate != rate || sampleRate_ != sampleRate_) {
            sampleRate_ = rate;
            // Only a usable rate sizes the frame; a huge one is held to a size that fits memory.
            if (sampleRate_ > 0.0f && sampleRate_ <= 3.0e7f) {
                length_ = static_cast<int32_t>(sampleRate_ / 30.0f);
                frame_.resize(length_ * static_cast<int32_t>(sizeof(MsgPt)));
                if (index_ >= length_)
                    index_ = 0;  // the shorter frame starts anew
            }
            increment_ = phaseIncrement();
        } else if (pinRate.isUpdated()) {
            increment_ = phaseIncrement();
        }
        if (pinMode.isUpdated())
            sweep_ = pinMode.getValue() == 0;
    }

    void subProcess(int sampleFrames)
    {
        const float* xs = pinX.getBuffer();
        const float* ys = pinY.getBuffer();
        const float increment = increment_;
        float phase = phase_;
        if (length_ == 0) {
            for (int j = 0; j < sampleFrames; ++j) {
                phase += increment;
                if (phase >= 1.0f)
                    phase -= 1.0f;
            }
        } else {
            // Up to the end of the frame at a time, so the per-sample loop makes no calls.
            for (int j = 0; j < sampleFrames;) {
                const int end = j + std::min(sampleFrames - j, length_ - index_);
                MsgPt* out = reinterpret_cast<MsgPt*>(frame_.getData()) + index_;
                phase = sweep_ ? capture<true>(phase, increment, xs + j, ys + j, out, end - j)
                               : capture<false>(phase, increment, xs + j, ys + j, out, end - j);
                index_ += end - j;
                j = end;
                if (index_ == length_) {
                    frames_->storeValue(frame_);
                    frames_->sendPinUpdate(getBlockPosition() + j - 1);
                    index_ = 0;
                }
            }
        }
        // A huge negative rate can run the phase to minus infinity: it starts again at 0.
        // Checked once a block, off the per-sample chain.
        phase_ = std::isfinite(phase) ? phase : 0.0f;
    }

    // Stores n points and returns the phase after them. A function of its own keeps the
    // phase in a register: the caller's frame sends would otherwise keep it in memory.
    template <bool Sweep>
    [[gnu::noinline]] static float capture(float phase, float increment, const float* xs, const float* ys, MsgPt* out, int n)
    {
        for (int k = 0; k < n; ++k) {
            phase += increment;
            phase -= phase >= 1.0f ? 1.0f : 0.0f;  // the same as subtracting 1 when at or past 1
            out[k] = {Sweep ? 2.0f * phase - 1.0f : xs[k], ys[k]};
        }
        return phase;
    }

    // Sends an empty frame now: the display clears its trace.
    void sendClear()
    {
        frames_->storeValue(MpBlob());
        frames_->sendPinUpdate(-1);
    }

    AudioInPin pinX;
    AudioInPin pinY;
    EnumInPin pinMode;
    FloatInPin pinRate;

private:
    // A rate at or above the sample rate gives 1, which leaves the sweep where it is; a
    // non-finite rate counts as 0, so a later valid rate still moves the sweep.
    float phaseIncrement() const
    {
        if (!(sampleRate_ > 0.0f) || !std::isfinite(sampleRate_))
            return 0.0f;
        const float r = std::isfinite(pinRate.getValue()) ? pinRate.getValue() : 0.0f;
        return (r < sampleRate_ ? r : sampleRate_) / sampleRate_;
    }

    BlobOutPin* frames_ = nullptr;
    float sampleRate_ = 0.0f;
    bool sweep_ = false;
    float phase_ = 0.0f;
    float increment_ = 0.0f;
    int32_t index_ = 0;
    int32_t length_ = 0;
    MpBlob frame_;  // the point buffer, kept as the bytes of the frame that is sent
};

}  // namespace scope
