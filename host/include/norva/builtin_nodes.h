// Host-side DSP parts: a source that plays sample data, a sink that hands its audio inputs
// on block by block, and a recorder that keeps them.
#pragma once

#include <functional>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mp_sdk_audio.h"
#include "norva/description.h"

namespace norva {

class AudioReader;

// Plays one or more channels; streams while data remains, then holds 0. A looping source
// starts over at the end and streams for good.
class SignalSource : public MpBase2 {
public:
    explicit SignalSource(std::vector<std::vector<float>> channels, bool loop = false);
    // Plays a sound file as it reads it, a block at a time, and at most `maxFrames` of it:
    // what it holds is one block, however long the file is.
    SignalSource(std::unique_ptr<AudioReader> reader, int64_t maxFrames);
    ~SignalSource() override;
    static std::vector<PinDescription> describe(size_t channels);
    void subProcess(int sampleFrames);
    void onSetPins() override;
    // Why reading the file stopped early (a damaged file), naming it; empty if it did not.
    // The source holds 0 from there.
    const std::string& error() const { return error_; }

private:
    void copyOut(int done, size_t n);  // n frames from position_, to the outputs at `done`
    size_t available();                // frames that can be played from position_ now
    std::vector<std::vector<float>> data_;
    std::vector<std::unique_ptr<AudioOutPin>> outs_;
    size_t position_ = 0;
    size_t length_ = 0;
    bool ended_ = false;
    bool loop_ = false;
    // Streaming from a file: its frames [start_, start_ + held) are in block_, interleaved.
    std::unique_ptr<AudioReader> reader_;
    int64_t left_ = 0;  // frames the reader may still give
    std::vector<float> block_;
    size_t start_ = 0;
    size_t held_ = 0;
    std::string error_;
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
