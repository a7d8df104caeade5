// Host-side DSP parts: a source that plays sample data and a recorder of audio inputs.
#pragma once

#include <memory>
#include <vector>

#include "mp_sdk_audio.h"
#include "norva/description.h"

namespace norva {

// Plays one or more channels; streams while data remains, then holds 0. A looping source
// starts over at the end and streams for good.
class SignalSource : public MpBase2 {
public:
    explicit SignalSource(std::vector<std::vector<float>> channels, bool loop = false);
    static std::vector<PinDescription> describe(size_t channels);
    void subProcess(int sampleFrames);
    void onSetPins() override;

private:
    std::vector<std::vector<float>> data_;
    std::vector<std::unique_ptr<AudioOutPin>> outs_;
    size_t position_ = 0;
    size_t length_ = 0;
    bool ended_ = false;
    bool loop_ = false;
};

// Records every sample of its inputs; never sleeps.
class SignalRecorder : public MpBase2 {
public:
    explicit SignalRecorder(size_t channels);
    static std::vector<PinDescription> describe(size_t channels);
    void subProcess(int sampleFrames);
    const std::vector<float>& channel(size_t i) const { return data_.at(i); }
    size_t channelCount() const { return data_.size(); }
    // Room for a render of this many frames, so that recording never reallocates.
    void reserve(size_t frames)
    {
        for (auto& d : data_)
            d.reserve(frames);
    }

private:
    std::vector<std::vector<float>> data_;
    std::vector<std::unique_ptr<AudioInPin>> ins_;
};

}  // namespace norva
