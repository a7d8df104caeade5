/*
 * Reads audio files, from a path or from bytes held in memory, through libsndfile into per-channel
 * float vectors. It also writes 32-bit float WAV, switching to RF64 when the data would pass a
 * size limit. Both readers share readFrames, which caps channels and length; the memory reader
 * serves libsndfile through virtual I/O callbacks over a MemoryFile. WavStream interleaves
 * channels into a block written when full, and finish() pads to the promised length and reads the
 * header back. The path form of writeWavFloat writes to a temporary file, then renames it into
 * place.
 */
#include "norva/wav.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "file_checks.h"

namespace norva {

namespace {

constexpr int kMaxChannels = 64;
// A ceiling of 2^31 frames per channel, checked after each block read.
constexpr int64_t kMaxFrames = int64_t(1) << 31;
constexpr sf_count_t kBlockFrames = 16384;

// Frames are read a block at a time and kept as they arrive: the header's frame count is
// only a claim (a few bytes can promise billions of frames), so it sizes nothing.
AudioData readFrames(SNDFILE* f, const SF_INFO& info, const std::string& name)
{
    if (info.channels < 1 || info.channels > kMaxChannels)
        throw std::runtime_error(name + ": " + std::to_string(info.channels) + " channels; an audio file may have 1 to " +
                                 std::to_string(kMaxChannels));
    if (info.samplerate < 1)
        throw std::runtime_error(name + ": no sample rate in the audio file");
    const auto channels = static_cast<size_t>(info.channels);
    AudioData audio;
    audio.sampleRate = info.samplerate;
    audio.channels.resize(channels);
    // One interleaved block: 16384 frames times the channel count in floats, e.g. 32768 for
    // stereo.
    std::vector<float> block(static_cast<size_t>(kBlockFrames) * channels);
    int64_t frames = 0;
    for (;;) {
        const sf_count_t got = sf_readf_float(f, block.data(), kBlockFrames);
        if (got <= 0)
            break;
        frames += got;
        // Checked before the block is appended, so no more than kMaxFrames frames are ever kept.
        if (frames > kMaxFrames)
            throw std::runtime_error(name + ": audio file longer than " + std::to_string(kMaxFrames) + " frames");
        for (size_t c = 0; c < channels; ++c) {
            auto& out = audio.channels[c];
            const size_t at = out.size();
            out.resize(at + static_cast<size_t>(got));
            for (sf_count_t i = 0; i < got; ++i)
                out[at + static_cast<size_t>(i)] = block[static_cast<size_t>(i) * channels + c];
        }
    }
    // A read of 0 ends the loop both at the end of the file and on an error; sf_error tells the
    // two apart.
    if (sf_error(f) != SF_ERR_NO_ERROR) {
        std::string why = sf_strerror(f);
        // Drops the 8-character "Error : " prefix that a libsndfile message may carry, so the text
        // reads on after the file's name.
        if (why.rfind("Error : ", 0) == 0)
            why.erase(0, 8);
        throw std::runtime_error(name + ": damaged audio file: " + why);
    }
    return audio;
}

// Sound file bytes held in memory, for libsndfile's virtual I/O.
struct MemoryFile {
    const unsigned char* data;
    sf_count_t size;
    sf_count_t at = 0;
};

sf_count_t memoryLength(void* user) { return static_cast<MemoryFile*>(user)->size; }

// As a file's offset: anywhere from 0 on, past the end too (reads there find nothing).
sf_count_t memorySeek(sf_count_t offset, int whence, void* user)
{
    auto* m = static_cast<MemoryFile*>(user);
    // SEEK_SET and any other whence count from 0.
    const sf_count_t base = whence == SEEK_CUR ? m->at : whence == SEEK_END ? m->size : 0;
    // Refuses a target past INT64_MAX or below 0 and leaves the position unchanged. E.g. at 100,
    // SEEK_CUR with -150 returns -1.
    if (offset > 0 ? offset > INT64_MAX - base : offset < -base)
        return -1;
    m->at = base + offset;
    return m->at;
}

sf_count_t memoryRead(void* ptr, sf_count_t count, void* user)
{
    auto* m = static_cast<MemoryFile*>(user);
    if (count <= 0 || m->at >= m->size)
        return 0;
    // Copies only what remains: with size 10, at 8 and count 5, it copies 2 bytes.
    const sf_count_t n = std::min(count, m->size - m->at);
    std::memcpy(ptr, m->data + m->at, static_cast<size_t>(n));
    m->at += n;
    return n;
}

// The data is opened only for reading, so a write takes nothing.
sf_count_t memoryWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t memoryTell(void* user) { return static_cast<MemoryFile*>(user)->at; }

}  // namespace

AudioData readAudioFile(const std::string& path)
{
    std::string why;
    const int fd = sdk::openRegularFile(path, &why);
    if (fd < 0)
        throw std::runtime_error(path + ": cannot read audio file: " + why);
    SF_INFO info{};
    // With SF_FALSE, sf_close leaves the descriptor open, so it is closed here on every path.
    SNDFILE* f = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
    if (f == nullptr) {
        ::close(fd);
        // With a null handle, sf_strerror reports the error from the last failed open.
        throw std::runtime_error(path + ": cannot read audio file: " + sf_strerror(nullptr));
    }
    try {
        AudioData audio = readFrames(f, info, path);
        sf_close(f);
        ::close(fd);
        return audio;
    } catch (...) {
        sf_close(f);
        ::close(fd);
        throw;
    }
}

AudioData readAudioData(const void* data, size_t size, const std::string& name)
{
    // A size beyond the range of sf_count_t is refused before the cast.
    if (size > static_cast<size_t>(INT64_MAX))
        throw std::runtime_error(name + ": audio data too large");
    // The MemoryFile points into the caller's bytes, which must stay valid until the SNDFILE is
    // closed below.
    MemoryFile file{static_cast<const unsigned char*>(data), static_cast<sf_count_t>(size)};
    SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
    SF_INFO info{};
    SNDFILE* f = sf_open_virtual(&io, SFM_READ, &info, &file);
    if (f == nullptr)
        throw std::runtime_error(name + ": cannot read audio file: " + sf_strerror(nullptr));
    try {
        AudioData audio = readFrames(f, info, name);
        sf_close(f);
        return audio;
    } catch (...) {
        sf_close(f);
        throw;
    }
}

WavStream::WavStream(int fd, std::string name, int sampleRate, size_t channels, int64_t frames, uint64_t rf64Above)
    : fd_(fd), name_(std::move(name)), channels_(channels), frames_(frames < 0 ? 0 : static_cast<uint64_t>(frames))
{
    if (channels == 0 || frames < 0)
        throw std::runtime_error(name_ + ": nothing to write");
    // Chooses RF64 when the data bytes (frames x channels x 4) would pass rf64Above. Dividing
    // instead of multiplying avoids overflow. E.g. with rf64Above 4,000,000,000 and stereo, RF64
    // is used above 500,000,000 frames.
    const bool rf64 = frames_ > rf64Above / 4 / channels;
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = static_cast<int>(channels);
    info.format = (rf64 ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_FLOAT;
    // The caller's descriptor stays open after sf_close, because finish() reads the file back
    // through it.
    file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (file_ == nullptr)
        throw std::runtime_error(name_ + ": cannot write audio file: " + sf_strerror(nullptr));
}

WavStream::~WavStream()
{
    if (file_ != nullptr)
        sf_close(file_);
}

void WavStream::write(const float* const* channels, size_t count)
{
    // After a write error, further frames are dropped and finish() reports the first error.
    if (file_ == nullptr || !error_.empty())
        return;
    // Frames beyond the promised count are cut off.
    count = static_cast<size_t>(std::min<uint64_t>(count, frames_ - written_));
    // Gathered interleaved into one buffer and written when it fills: few, large writes,
    // and nothing of the render held beyond the buffer.
    const size_t capacity = static_cast<size_t>(kBlockFrames) * channels_;
    for (size_t at = 0; at < count;) {
        // block_ may still hold part of a block from an earlier call; filling continues from
        // there.
        const size_t held = block_.size() / channels_;
        const size_t n = std::min(count - at, static_cast<size_t>(kBlockFrames) - held);
        block_.resize((held + n) * channels_);
        for (size_t c = 0; c < channels_; ++c) {
            const float* in = channels[c];
            for (size_t i = 0; i < n; ++i)
                block_[(held + i) * channels_ + c] = in != nullptr ? in[at + i] : 0.0f;
        }
        at += n;
        written_ += n;
        if (block_.size() == capacity)
            flush();
    }
}

void WavStream::flush()
{
    // With an empty block, nothing is written, but the block is still cleared.
    const auto n = static_cast<sf_count_t>(block_.size() / channels_);
    if (n > 0 && error_.empty()) {
        errno = 0;
        // errno is cleared first, so only an error set by this write is reported; otherwise the
        // message comes from libsndfile.
        if (sf_writef_float(file_, block_.data(), n) != n)
            error_ = name_ + ": write failed: " + (errno != 0 ? std::strerror(errno) : sf_strerror(file_));  // a full disk says so
    }
    block_.clear();
}

void WavStream::finish()
{
    // file_ is null after a first finish, so a second call throws.
    if (file_ == nullptr)
        throw std::runtime_error(name_ + ": cannot write audio file: finished twice");
    const std::vector<float> silence(static_cast<size_t>(kBlockFrames), 0.0f);
    const std::vector<const float*> quiet(channels_, silence.data());
    // Pads a short stream with silence, so the header's frame count matches the count promised to
    // the constructor.
    while (written_ < frames_ && error_.empty())
        write(quiet.data(), static_cast<size_t>(std::min<uint64_t>(kBlockFrames, frames_ - written_)));
    flush();
    SNDFILE* f = file_;
    file_ = nullptr;
    // file_ is nulled before sf_close, so the destructor will not close the handle again even if
    // this function throws.
    if (sf_close(f) != 0 && error_.empty())
        error_ = name_ + ": write failed: the file could not be finished";
    if (!error_.empty())
        throw std::runtime_error(error_);
    // What a reader will find: the header's frame count and channels.
    SF_INFO back{};
    // The read-back goes through the same descriptor, which must be seekable and readable as well
    // as writable.
    if (::lseek(fd_, 0, SEEK_SET) != 0)
        throw std::runtime_error(name_ + ": cannot read the written file back");
    SNDFILE* r = sf_open_fd(fd_, SFM_READ, &back, SF_FALSE);
    if (r == nullptr)
        throw std::runtime_error(name_ + ": the written file cannot be read back: " + sf_strerror(nullptr));
    sf_close(r);
    // The header's frame and channel counts must match the promised ones.
    if (back.frames != static_cast<sf_count_t>(frames_) || back.channels != static_cast<int>(channels_))
        throw std::runtime_error(name_ + ": the written file reads back as " + std::to_string(back.frames) + " frames of " +
                                 std::to_string(back.channels) + " channels instead of " + std::to_string(frames_) +
                                 " of " + std::to_string(channels_));
}

void writeWavFloat(int fd, const std::string& name, const AudioView& audio, uint64_t rf64Above)
{
    if (audio.channels.empty() || audio.frames < 0)
        throw std::runtime_error(name + ": nothing to write");
    WavStream out(fd, name, audio.sampleRate, audio.channels.size(), audio.frames, rf64Above);
    const size_t channels = audio.channels.size();
    const auto frames = static_cast<uint64_t>(audio.frames);
    // Each block is copied so that a channel shorter than the frame count is padded with zeros,
    // e.g. 1000 samples against 1500 frames gives 500 zeros.
    std::vector<std::vector<float>> piece(channels, std::vector<float>(static_cast<size_t>(kBlockFrames)));
    std::vector<const float*> pointers;
    for (const auto& p : piece)
        pointers.push_back(p.data());
    for (uint64_t at = 0; at < frames;) {
        const auto n = static_cast<size_t>(std::min<uint64_t>(kBlockFrames, frames - at));
        for (size_t c = 0; c < channels; ++c) {
            const std::vector<float>& data = *audio.channels[c];
            for (size_t i = 0; i < n; ++i)
                piece[c][i] = at + i < data.size() ? data[static_cast<size_t>(at + i)] : 0.0f;
        }
        out.write(pointers.data(), n);
        at += n;
    }
    out.finish();
}

void writeWavFloat(const std::string& path, const AudioData& audio)
{
    if (audio.channels.empty())
        throw std::runtime_error(path + ": nothing to write");
    AudioView view;
    view.sampleRate = audio.sampleRate;
    // The frame count is taken from the first channel; shorter channels are padded with zeros and
    // longer ones are cut off.
    view.frames = static_cast<int64_t>(audio.channels[0].size());
    for (const auto& c : audio.channels)
        view.channels.push_back(&c);
    // A fresh temporary name, created exclusively, then moved into place.
    std::string temp = path + ".XXXXXX";
    // mkostemp replaces the XXXXXX, creates the file exclusively, and opens it for reading and
    // writing.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(path + ": cannot write audio file: " + std::strerror(errno));
    try {
        writeWavFloat(fd, path, view);
    } catch (...) {
        ::close(fd);
        std::remove(temp.c_str());
        throw;
    }
    // The umask can only be read by setting it, so it is set to 0 and put back. The file then gets
    // 0666 minus the mask, as a plain create would give it.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    // On any failure the temporary file is removed. rename replaces the path in one step, so a
    // reader never sees a half-written file there.
    if (::close(fd) != 0 || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        throw std::runtime_error(path + ": cannot move the finished file into place");
    }
}

}  // namespace norva
