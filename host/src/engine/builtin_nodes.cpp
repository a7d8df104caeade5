/*
 * Provides the built-in nodes that move audio into and out of a graph. SignalSource plays either
 * in-memory channels or frames streamed from an AudioReader: available() decides how many frames
 * can be copied now, and copyOut() writes them to one output pin per channel. When the data runs
 * out, the pins are zero-filled and streaming is marked as stopped at the exact frame where the
 * data ended. SignalSink hands each block's input buffers to a writer callback, and SignalRecorder
 * uses such a callback to append every block to per-channel vectors.
 */
#include "norva/builtin_nodes.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <stdexcept>

#include "norva/wav.h"

namespace norva {

SignalSource::SignalSource(std::vector<std::vector<float>> channels, bool loop) : data_(std::move(channels)), loop_(loop)
{
    // Shorter channels are zero-padded to the longest one, so copyOut can read any position below
    // length_ on every channel.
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

namespace {
constexpr size_t kStreamBlockFrames = 4096;

// One audio pin per channel, named by its number from 1.
std::vector<PinDescription> audioPins(size_t channels, int direction)
{
    std::vector<PinDescription> pins;
    for (size_t i = 0; i < channels; ++i) {
        PinDescription p;
        p.name = std::to_string(i + 1);
        p.direction = direction;
        p.datatype = gmpi::MP_AUDIO;
        pins.push_back(p);
    }
    return pins;
}
}  // namespace

// length_ stays SIZE_MAX until available() discovers where the stream ends. A negative maxFrames
// counts as zero, so no frames are read.
SignalSource::SignalSource(std::unique_ptr<AudioReader> reader, int64_t maxFrames)
    : length_(SIZE_MAX), reader_(std::move(reader)), left_(std::max<int64_t>(0, maxFrames))
{
    block_.resize(kStreamBlockFrames * reader_->channels());
    for (size_t i = 0; i < reader_->channels(); ++i) {
        outs_.push_back(std::make_unique<AudioOutPin>());
        initializePin(*outs_.back());
    }
    setSubProcess(&SignalSource::subProcess);
}

SignalSource::~SignalSource() = default;

std::vector<PinDescription> SignalSource::describe(size_t channels) { return audioPins(channels, gmpi::MP_OUT); }

void SignalSource::onSetPins() {}

size_t SignalSource::available()
{
    if (!reader_)
        return position_ < length_ ? length_ - position_ : 0;
    // A new block is read only once position_ has passed every buffered frame and the end is still
    // unknown. block_ holds interleaved frames covering [start_, start_ + held_).
    if (position_ >= start_ + held_ && length_ == SIZE_MAX) {
        // The next block of the file; its end (or a damaged part) is where the data ends.
        start_ += held_;
        held_ = 0;
        const auto want = static_cast<size_t>(std::min<int64_t>(left_, static_cast<int64_t>(kStreamBlockFrames)));
        try {
            held_ = want > 0 ? reader_->read(block_.data(), want) : 0;
        } catch (const std::runtime_error& e) {
            error_ = e.what();
        }
        left_ -= static_cast<int64_t>(held_);
        // A short read, a used-up frame limit or a caught error fixes length_ at the last frame
        // actually held.
        if (held_ < want || left_ == 0 || !error_.empty())
            length_ = start_ + held_;
    }
    // The result is capped both by the frames left before length_ and by the frames left in the
    // current block.
    return std::min(position_ < length_ ? length_ - position_ : 0, start_ + held_ - std::min(position_, start_ + held_));
}

void SignalSource::copyOut(int done, size_t n)
{
    if (!reader_) {
        for (size_t c = 0; c < data_.size(); ++c)
            std::copy_n(data_[c].data() + position_, n, outs_[c]->getBuffer() + done);
        return;
    }
    const size_t channels = outs_.size();
    // Streamed frames are interleaved, so frame i of channel c sits at in[i * channels + c].
    const float* in = block_.data() + (position_ - start_) * channels;
    for (size_t c = 0; c < channels; ++c) {
        float* out = outs_[c]->getBuffer() + done;
        for (size_t i = 0; i < n; ++i)
            out[i] = in[i * channels + c];
    }
}

void SignalSource::subProcess(int sampleFrames)
{
    if (loop_ && length_ > 0) {
        for (int done = 0; done < sampleFrames;) {
            // For example, with length_ 100, position_ 90 and 32 frames, 10 frames are copied,
            // position_ wraps to 0, and then 22 more are copied.
            const size_t n = std::min<size_t>(static_cast<size_t>(sampleFrames - done), length_ - position_);
            copyOut(done, n);
            done += static_cast<int>(n);
            position_ = (position_ + n) % length_;
        }
        return;
    }
    const size_t before = position_;
    int done = 0;
    while (done < sampleFrames) {
        const size_t n = std::min<size_t>(static_cast<size_t>(sampleFrames - done), available());
        if (n == 0)
            break;
        copyOut(done, n);
        done += static_cast<int>(n);
        position_ += n;
    }
    for (auto& o : outs_)
        std::fill(o->getBuffer() + done, o->getBuffer() + sampleFrames, 0.0f);
    // position_ advances by the whole block even when it was only partly filled, so it goes past
    // length_ once the data has run out.
    position_ = before + static_cast<size_t>(sampleFrames);
    if (!ended_ && position_ >= length_) {
        ended_ = true;
        // The end offset falls within this block. For example, if before is 100, length_ is 150
        // and the block is 64 frames, the stop is marked 50 frames in.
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
    if (!writer_)
        return;
    for (size_t c = 0; c < ins_.size(); ++c)
        buffers_[c] = ins_[c]->getBuffer();
    // buffers_ holds one input pointer per channel in pin order, and the writer receives them
    // together with the block's frame count.
    writer_(buffers_.data(), sampleFrames);
}

std::vector<PinDescription> SignalSink::describe(size_t channels) { return audioPins(channels, gmpi::MP_IN); }

SignalRecorder::SignalRecorder(size_t channels) : SignalSink(channels), data_(channels)
{
    // Each block is appended to the end of its channel's vector, so data_ grows by frames samples
    // per channel on every call.
    setWriter([this](const float* const* in, int frames) {
        for (size_t c = 0; c < data_.size(); ++c)
            data_[c].insert(data_[c].end(), in[c], in[c] + frames);
    });
}

}  // namespace norva
