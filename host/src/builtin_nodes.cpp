/*
 * Provides three built-in audio nodes. SignalSource plays fixed channels of samples out through
 * audio output pins, and can loop them. SignalSink hands each block of its audio inputs to a
 * writer callback. SignalRecorder is a sink whose writer appends every block to one growing vector
 * per channel. Each constructor registers its own subProcess with the base class, and the static
 * describe() builds numbered pin descriptions for a given channel count.
 */
#include "norva/builtin_nodes.h"

#include <algorithm>

namespace norva {

SignalSource::SignalSource(std::vector<std::vector<float>> channels, bool loop) : data_(std::move(channels)), loop_(loop)
{
    // Channels may differ in length. The longest one sets length_, and shorter ones are padded
    // with zeros so that every channel can be read up to length_.
    for (auto& c : data_)
        length_ = std::max(length_, c.size());
    for (auto& c : data_)
        c.resize(length_, 0.0f);
    for (size_t i = 0; i < data_.size(); ++i) {
        outs_.push_back(std::make_unique<AudioOutPin>());
        initializePin(*outs_.back());
    }
    setSubProcess(&SignalSource::subProcess);
}

std::vector<PinDescription> SignalSource::describe(size_t channels)
{
    std::vector<PinDescription> pins;
    for (size_t i = 0; i < channels; ++i) {
        PinDescription p;
        p.name = std::to_string(i + 1);
        p.direction = gmpi::MP_OUT;
        p.datatype = gmpi::MP_AUDIO;
        pins.push_back(p);
    }
    return pins;
}

void SignalSource::onSetPins() {}

void SignalSource::subProcess(int sampleFrames)
{
    if (loop_ && length_ > 0) {
        for (int done = 0; done < sampleFrames;) {
            // Each pass copies up to the end of the data or the end of the block, whichever comes
            // first. For example, with length 100, position 90 and 32 frames, it copies 10
            // samples, wraps position_ to 0, then copies 22.
            const size_t n = std::min<size_t>(static_cast<size_t>(sampleFrames - done), length_ - position_);
            for (size_t c = 0; c < data_.size(); ++c)
                std::copy_n(data_[c].data() + position_, n, outs_[c]->getBuffer() + done);
            done += static_cast<int>(n);
            position_ = (position_ + n) % length_;
        }
        return;
    }
    for (size_t c = 0; c < data_.size(); ++c) {
        float* out = outs_[c]->getBuffer();
        // Once position_ has reached length_, avail is 0 and the whole block is written as
        // silence.
        size_t avail = position_ < length_ ? std::min<size_t>(static_cast<size_t>(sampleFrames), length_ - position_) : 0;
        std::copy_n(data_[c].data() + position_, avail, out);
        std::fill(out + avail, out + sampleFrames, 0.0f);
    }
    size_t before = position_;
    position_ += static_cast<size_t>(sampleFrames);
    if (!ended_ && position_ >= length_) {
        ended_ = true;
        // The streaming stop is stamped where the data ran out inside this block: the block
        // position plus the samples that were left, for example +10 if 10 remained. ended_ makes
        // this happen only once.
        int32_t at = getBlockPosition() + static_cast<int32_t>(length_ > before ? length_ - before : 0);
        for (auto& o : outs_)
            o->setStreaming(false, at);
    }
}

SignalSink::SignalSink(size_t channels) : buffers_(channels)
{
    for (size_t i = 0; i < channels; ++i) {
        ins_.push_back(std::make_unique<AudioInPin>());
        initializePin(*ins_.back());
    }
    setSubProcess(&SignalSink::subProcess);
    setSleep(false);
}

void SignalSink::subProcess(int sampleFrames)
{
    // With no writer set, the block is dropped.
    if (!writer_)
        return;
    for (size_t c = 0; c < ins_.size(); ++c)
        buffers_[c] = ins_[c]->getBuffer();
    writer_(buffers_.data(), sampleFrames);
}

std::vector<PinDescription> SignalSink::describe(size_t channels)
{
    std::vector<PinDescription> pins;
    for (size_t i = 0; i < channels; ++i) {
        PinDescription p;
        p.name = std::to_string(i + 1);
        p.direction = gmpi::MP_IN;
        p.datatype = gmpi::MP_AUDIO;
        pins.push_back(p);
    }
    return pins;
}

SignalRecorder::SignalRecorder(size_t channels) : SignalSink(channels), data_(channels)
{
    // The writer captures this, and each block grows every channel's vector by frames samples.
    setWriter([this](const float* const* in, int frames) {
        for (size_t c = 0; c < data_.size(); ++c)
            data_[c].insert(data_[c].end(), in[c], in[c] + frames);
    });
}

}  // namespace norva
