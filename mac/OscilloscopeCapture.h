// The DSP side of both oscilloscopes: pairs of values captured into frames of a thirtieth
// of a second, each full frame sent on a blob output. The horizontal value is the X input
// or a sweep from -1 to +1 at a set rate.
#pragma once

#include <cmath>
#include <vector>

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
        const float rate = getSampleRate();
        if (rate != sampleRate_ || rate != rate || sampleRate_ != sampleRate_) {
            sampleRate_ = getSampleRate();
            // Only a usable rate sizes the frame; a huge one is held to a size that fits memory.
            if (sampleRate_ > 0.0f && sampleRate_ <= 3.0e7f) {
                length_ = static_cast<int32_t>(sampleRate_ / 30.0f);
                points_.resize(static_cast<size_t>(length_));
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
        float phase = phase_;
        for (int j = 0; j < sampleFrames; ++j) {
            phase += increment_;
            if (phase >= 1.0f)
                phase -= 1.0f;
            if (!std::isfinite(phase))
                phase = 0.0f;
            if (length_ == 0)
                continue;
            points_[static_cast<size_t>(index_)] = {sweep_ ? 2.0f * phase - 1.0f : xs[j], ys[j]};
            if (++index_ == length_) {
                frames_->storeValue(MpBlob(length_ * static_cast<int32_t>(sizeof(MsgPt)), points_.data()));
                frames_->sendPinUpdate(getBlockPosition() + j);
                index_ = 0;
            }
        }
        phase_ = phase;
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
    std::vector<MsgPt> points_;
};

}  // namespace scope
