/*
 * Reads sound files, from a path or from bytes in memory, through libsndfile into one float vector
 * per channel, and writes 32-bit float WAV or RF64 files. AudioReader opens through a descriptor
 * or through virtual I/O over a MemoryFile, checks the channel count and sample rate, and reads
 * interleaved frames; readAll separates them by channel, up to a frame limit. WavStream takes one
 * pointer per channel and interleaves into a fixed buffer that it writes whenever it fills. On
 * finish it pads with silence to the declared frame count and reads the header back to confirm the
 * result. writeWavFloat by path runs this inside replaceFile.
 */
#include "norva/wav.h"

#include <fcntl.h>

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "file_checks.h"
#include "norva/atomic_file.h"

namespace norva {

namespace {

// open refuses any file outside 1 to 64 channels.
constexpr int kMaxChannels = 64;
// Frames per block in every read and write; at 64 channels a block of floats is 16384 × 64 × 4
// bytes = 4 MiB.
constexpr sf_count_t kBlockFrames = 16384;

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
    const sf_count_t base = whence == SEEK_CUR ? m->at : whence == SEEK_END ? m->size : 0;
    // A positive offset must not carry the sum past INT64_MAX, and a negative one must not go
    // below 0. For example, with base 100 and offset -150, -150 < -100, so the seek fails with -1.
    if (offset > 0 ? offset > INT64_MAX - base : offset < -base)
        return -1;
    m->at = base + offset;
    return m->at;
}

sf_count_t memoryRead(void* ptr, sf_count_t count, void* user)
{
    auto* m = static_cast<MemoryFile*>(user);
    // A zero return is how libsndfile sees the end of the data.
    if (count <= 0 || m->at >= m->size)
        return 0;
    const sf_count_t n = std::min(count, m->size - m->at);
    std::memcpy(ptr, m->data + m->at, static_cast<size_t>(n));
    m->at += n;
    return n;
}

// The reader is read-only, so any write reports 0 bytes written.
sf_count_t memoryWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t memoryTell(void* user) { return static_cast<MemoryFile*>(user)->at; }

AudioData readAll(AudioReader& reader, int64_t maxFrames)
{
    const size_t channels = reader.channels();
    AudioData audio;
    audio.sampleRate = reader.sampleRate();
    audio.channels.resize(channels);
    // One interleaved block, so sample c of frame i is at block[i * channels + c].
    std::vector<float> block(static_cast<size_t>(kBlockFrames) * channels);
    int64_t frames = 0;
    for (;;) {
        const size_t got = reader.read(block.data(), static_cast<size_t>(kBlockFrames));
        if (got == 0)
            break;
        frames += static_cast<int64_t>(got);
        // The limit is checked before the block is copied, so a file of exactly maxFrames passes
        // and nothing beyond the limit is kept.
        if (frames > maxFrames)
            throw std::runtime_error(reader.name() + ": audio file longer than " + std::to_string(maxFrames) + " frames");
        for (size_t c = 0; c < channels; ++c) {
            auto& out = audio.channels[c];
            const size_t at = out.size();
            out.resize(at + got);
            for (size_t i = 0; i < got; ++i)
                out[at + i] = block[i * channels + c];
        }
    }
    return audio;
}

// libsndfile keeps a peak chunk in an RF64 file whatever it is told; its time of writing
// becomes 0 there, so that the file's bytes depend on the audio alone. False if that fails.
bool clearPeakTime(int fd)
{
    unsigned char head[4096];
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    // Chunks start at offset 12, after the 12-byte RIFF or RF64 header. Each chunk has a 4-byte id
    // and a 4-byte little-endian size. If the read fails or is short, the loop ends and the
    // function returns true.
    for (size_t at = 12; got > 0 && at + 16 <= static_cast<size_t>(got);) {
        const uint32_t size = head[at + 4] | head[at + 5] << 8 | head[at + 6] << 16 | static_cast<uint32_t>(head[at + 7]) << 24;
        if (std::memcmp(head + at, "data", 4) == 0)
            return true;
        if (std::memcmp(head + at, "PEAK", 4) == 0) {
            const unsigned char zero[4] = {};
            // Offset at + 12 skips the chunk's 8-byte header and its 4-byte version and reaches
            // the time stamp.
            return ::pwrite(fd, zero, sizeof zero, static_cast<off_t>(at + 12)) == sizeof zero;
        }
        // An odd size adds a pad byte: a 5-byte chunk at 12 moves on to 12 + 8 + 5 + 1 = 26.
        at += 8 + static_cast<size_t>(size) + (size & 1);
    }
    return true;
}

}  // namespace

// Kept on the heap behind memory_, so the addresses given to sf_open_virtual stay fixed for the
// reader's life.
struct AudioReader::Memory {
    MemoryFile file;
    SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
};

AudioReader::AudioReader(const std::string& path) : name_(path)
{
    std::string why;
    fd_ = sdk::openRegularFile(path, &why);
    if (fd_ < 0)
        throw std::runtime_error(path + ": cannot read audio file: " + why);
    SF_INFO info{};
    // SF_FALSE leaves fd_ open when libsndfile closes the file; the reader closes fd_ itself.
    open(sf_open_fd(fd_, SFM_READ, &info, SF_FALSE), &info);
}

AudioReader::AudioReader(const void* data, size_t size, std::string name) : name_(std::move(name))
{
    // Larger data could not be held in an sf_count_t.
    if (size > static_cast<size_t>(INT64_MAX))
        throw std::runtime_error(name_ + ": audio data too large");
    memory_ = std::make_unique<Memory>();
    memory_->file = MemoryFile{static_cast<const unsigned char*>(data), static_cast<sf_count_t>(size)};
    SF_INFO info{};
    open(sf_open_virtual(&memory_->io, SFM_READ, &info, &memory_->file), &info);
}

// Because the constructor throws from here, no destructor runs. So on every failure this function
// closes the sound file and the descriptor itself.
void AudioReader::open(void* sndfile, const void* sfInfo)
{
    const SF_INFO& info = *static_cast<const SF_INFO*>(sfInfo);
    file_ = static_cast<SNDFILE*>(sndfile);
    if (file_ == nullptr) {
        // With a null handle, sf_strerror reports the error of the last failed open.
        const std::string why = sf_strerror(nullptr);
        if (fd_ >= 0)
            ::close(fd_);
        throw std::runtime_error(name_ + ": cannot read audio file: " + why);
    }
    std::string problem;
    if (info.channels < 1 || info.channels > kMaxChannels)
        problem = name_ + ": " + std::to_string(info.channels) + " channels; an audio file may have 1 to " +
                  std::to_string(kMaxChannels);
    else if (info.samplerate < 1)
        problem = name_ + ": no sample rate in the audio file";
    if (!problem.empty()) {
        sf_close(file_);
        if (fd_ >= 0)
            ::close(fd_);
        throw std::runtime_error(problem);
    }
    sampleRate_ = info.samplerate;
    channels_ = static_cast<size_t>(info.channels);
    const int major = info.format & SF_FORMAT_TYPEMASK;
    compressed_ = major == SF_FORMAT_FLAC || major == SF_FORMAT_OGG;
#ifdef SF_FORMAT_MPEG
    compressed_ = compressed_ || major == SF_FORMAT_MPEG;
#endif
}

AudioReader::~AudioReader()
{
    sf_close(file_);
    if (fd_ >= 0)
        ::close(fd_);
}

size_t AudioReader::read(float* out, size_t frames)
{
    size_t done = 0;
    while (done < frames) {
        // Asks for at most one block at a time: 20000 frames are read as 16384, then 3616.
        const auto want = static_cast<sf_count_t>(std::min<size_t>(frames - done, static_cast<size_t>(kBlockFrames)));
        const sf_count_t got = sf_readf_float(file_, out + done * channels_, want);
        if (got > 0)
            done += static_cast<size_t>(got);
        // A short read ends the loop; sf_error then tells the end of the file apart from damage.
        if (got < want)
            break;
    }
    if (done < frames && sf_error(file_) != SF_ERR_NO_ERROR) {
        std::string why = sf_strerror(file_);
        // Drops libsndfile's own "Error : " prefix, which the message already replaces.
        if (why.rfind("Error : ", 0) == 0)
            why.erase(0, 8);
        throw std::runtime_error(name_ + ": damaged audio file: " + why);
    }
    return done;
}

// Counts exactly only up to limit. For limit 10000, the first full block already gives 16384, and
// the loop stops there, so any result above limit only means the file is longer than limit.
int64_t AudioReader::countFrames(int64_t limit)
{
    std::vector<float> block(static_cast<size_t>(kBlockFrames) * channels_);
    int64_t frames = 0;
    while (frames <= limit) {
        const size_t got = read(block.data(), static_cast<size_t>(kBlockFrames));
        frames += static_cast<int64_t>(got);
        if (got < static_cast<size_t>(kBlockFrames))
            break;
    }
    return frames;
}

AudioData readAudioFile(const std::string& path, int64_t maxFrames)
{
    AudioReader reader(path);
    return readAll(reader, maxFrames);
}

AudioData readAudioData(const void* data, size_t size, const std::string& name, int64_t maxFrames)
{
    AudioReader reader(data, size, name);
    return readAll(reader, maxFrames);
}

WavStream::WavStream(int fd, std::string name, int sampleRate, size_t channels, int64_t frames, uint64_t rf64Above)
    : fd_(fd), name_(std::move(name)), channels_(channels), frames_(frames < 0 ? 0 : static_cast<uint64_t>(frames))
{
    if (channels == 0 || frames < 0)
        throw std::runtime_error(name_ + ": nothing to write");
    // Picks RF64 when the data bytes, at 4 bytes a sample, pass rf64Above. For example, with
    // rf64Above 4000000000 and 2 channels, more than 500000000 frames gives RF64.
    const bool rf64 = frames_ > rf64Above / 4 / channels;
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = static_cast<int>(channels);
    info.format = (rf64 ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_FLOAT;
    // The buffer is made once, no larger than the file.
    block_.resize(static_cast<size_t>(std::clamp<uint64_t>(frames_, 1, kBlockFrames)) * channels_);
    file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (file_ == nullptr)
        throw std::runtime_error(name_ + ": cannot write audio file: " + sf_strerror(nullptr));
    // No peak chunk: it holds the time of writing, so two renders of one patch would differ,
    // and finding the peaks costs a pass over every sample written. (Refused for RF64.)
    sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
}

WavStream::~WavStream()
{
    // finish sets file_ to null, so only a stream that was never finished is closed here.
    if (file_ != nullptr)
        sf_close(file_);
}

void WavStream::write(const float* const* channels, size_t count)
{
    // After the first error or after finish, further frames are dropped without notice; the error
    // surfaces in finish.
    if (file_ == nullptr || !error_.empty())
        return;
    // Frames beyond the declared count are dropped: with frames_ 1000, written_ 900 and count 256,
    // only 100 are taken.
    count = static_cast<size_t>(std::min<uint64_t>(count, frames_ - written_));
    // Gathered interleaved into one buffer and written when it fills: few, large writes,
    // and nothing of the render held beyond the buffer.
    const size_t capacity = block_.size() / channels_;
    for (size_t at = 0; at < count;) {
        const size_t n = std::min(count - at, capacity - held_);
        float* out = block_.data() + held_ * channels_;
        for (size_t c = 0; c < channels_; ++c) {
            const float* in = channels[c];
            // A null channel pointer is written as silence.
            if (in != nullptr)
                for (size_t i = 0; i < n; ++i)
                    out[i * channels_ + c] = in[at + i];
            else
                for (size_t i = 0; i < n; ++i)
                    out[i * channels_ + c] = 0.0f;
        }
        at += n;
        held_ += n;
        written_ += n;
        // A partly filled buffer waits for more frames or for finish.
        if (held_ == capacity)
            flush();
    }
}

void WavStream::flush()
{
    const auto n = static_cast<sf_count_t>(held_);
    if (n > 0 && error_.empty()) {
        // Cleared so that a failure without errno shows libsndfile's own message instead of a
        // stale errno.
        errno = 0;
        if (sf_writef_float(file_, block_.data(), n) != n)
            error_ = name_ + ": write failed: " + (errno != 0 ? std::strerror(errno) : sf_strerror(file_));  // a full disk says so
        else
            ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);  // on its way to disk now: the commit's flush waits less
    }
    // Held frames are discarded even after an error, so the buffer is always free for the next
    // write.
    held_ = 0;
}

void WavStream::finish()
{
    if (file_ == nullptr)
        throw std::runtime_error(name_ + ": cannot write audio file: finished twice");
    const std::vector<float> silence(static_cast<size_t>(kBlockFrames), 0.0f);
    // One block of silence, shared by every channel.
    const std::vector<const float*> quiet(channels_, silence.data());
    // Pads the file to frames_ so that the header's frame count matches the count promised at
    // construction.
    while (written_ < frames_ && error_.empty())
        write(quiet.data(), static_cast<size_t>(std::min<uint64_t>(kBlockFrames, frames_ - written_)));
    flush();
    SNDFILE* f = file_;
    // Set before closing, so the destructor does not close again and a second finish throws.
    file_ = nullptr;
    if (sf_close(f) != 0 && error_.empty())
        error_ = name_ + ": write failed: the file could not be finished";
    // Done after sf_close, once libsndfile has written the final header.
    if (error_.empty() && !clearPeakTime(fd_))
        error_ = name_ + ": write failed: " + std::strerror(errno);
    if (!error_.empty())
        throw std::runtime_error(error_);
    // What a reader will find: the header's frame count and channels.
    SF_INFO back{};
    // The read-back reuses fd_, so it must be open for reading as well as writing.
    if (::lseek(fd_, 0, SEEK_SET) != 0)
        throw std::runtime_error(name_ + ": cannot read the written file back");
    SNDFILE* r = sf_open_fd(fd_, SFM_READ, &back, SF_FALSE);
    if (r == nullptr)
        throw std::runtime_error(name_ + ": the written file cannot be read back: " + sf_strerror(nullptr));
    sf_close(r);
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
    // Channel 0 sets the length; longer channels are cut to it, and shorter ones are padded with
    // zeros.
    view.frames = static_cast<int64_t>(audio.channels[0].size());
    for (const auto& c : audio.channels)
        view.channels.push_back(&c);
    const ReplaceFailure failed = replaceFile(path, [&](int fd) {
        writeWavFloat(fd, path, view);
        return true;
    });
    // Only a failure to create the file carries an errno here; any other failure is reported as a
    // failed move into place.
    if (failed.step == ReplaceFailure::Create)
        throw std::runtime_error(path + ": cannot write audio file: " + std::strerror(failed.error));
    if (failed)
        throw std::runtime_error(path + ": cannot move the finished file into place");
}

uint64_t wavFileBytes(int64_t frames, size_t channels)
{
    // RIFF, ds64, an extensible fmt, fact, a peak chunk of 8 bytes a channel and the data
    // chunk's own header all fit in 1 KiB besides it.
    return static_cast<uint64_t>(frames) * channels * sizeof(float) + 1024 + 8 * channels;
}

}  // namespace norva
