// Host-side DSP parts: a source that plays sample data, a sink that hands its audio inputs
// on block by block, and a recorder that keeps them.
#pragma once

#include <functional>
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

// Hands every block of its inputs, one buffer per channel, to its writer; never sleeps.
// Without a writer the blocks are dropped.
class SignalSink : public MpBase2 {
public:
    using Writer = std::function<void(const float* const* channels, int frames)>;
    explicit SignalSink(size_t channels);
    static std::vector<PinDescription> describe(size_t channels);
    void setWriter(Writer writer) { writer_ = std::move(writer); }
    size_t channelCount() const { return ins_.size(); }
    void subProcess(int sampleFrames);

private:
    Writer writer_;
    std::vector<std::unique_ptr<AudioInPin>> ins_;
    std::vector<const float*> buffers_;
};

// Records every sample of its inputs in memory (tests read them back); never sleeps.
class SignalRecorder : public SignalSink {
public:
    explicit SignalRecorder(size_t channels);
    const std::vector<float>& channel(size_t i) const { return data_.at(i); }
    // Room for a render of this many frames, so that recording never reallocates.
    void reserve(size_t frames)
    {
        for (auto& d : data_)
            d.reserve(frames);
    }

private:
    std::vector<std::vector<float>> data_;
};

}  // namespace norva
