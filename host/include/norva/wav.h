// Audio files for the host: read any format libsndfile knows, write 32-bit float WAV.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct sf_private_tag;  // libsndfile's SNDFILE

namespace norva {

struct AudioData {
    int sampleRate = 0;
    std::vector<std::vector<float>> channels;
};

// A sound file read a block at a time, only as far as its reader asks: a few bytes of a
// compressed file can stand for billions of frames, so nothing about it is sized by what
// it claims. Every failure throws std::runtime_error naming the file.
class AudioReader {
public:
    // Only a regular file is opened.
    explicit AudioReader(const std::string& path);
    // A sound file's bytes held in memory, which must outlive the reader; `name` is for
    // messages.
    AudioReader(const void* data, size_t size, std::string name);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    int sampleRate() const { return sampleRate_; }
    size_t channels() const { return channels_; }
    const std::string& name() const { return name_; }
    // FLAC, Ogg or MP3: its decoder keeps megabytes of state while the file is open.
    bool compressed() const { return compressed_; }
    // Up to `frames` frames, interleaved, into `out`; how many were read, fewer only at
    // the end of the file. Throws when the file turns out to be damaged.
    size_t read(float* out, size_t frames);
    // Reads on without keeping anything and counts the frames left, but stops once it
    // has counted more than `limit`; returns the count.
    int64_t countFrames(int64_t limit);

private:
    struct Memory;
    void open(void* sndfile, const void* sfInfo);
    std::string name_;
    int fd_ = -1;
    std::unique_ptr<Memory> memory_;
    ::sf_private_tag* file_ = nullptr;
    int sampleRate_ = 0;
    size_t channels_ = 0;
    bool compressed_ = false;
};

// Whole files, for tests and tools: at most `maxFrames` frames, read a block at a time.
AudioData readAudioFile(const std::string& path, int64_t maxFrames = int64_t(1) << 31);
// The same for a sound file's bytes held in memory; `name` is for messages.
AudioData readAudioData(const void* data, size_t size, const std::string& name, int64_t maxFrames = int64_t(1) << 31);
// Writes to a temporary file beside `path` and renames it into place, so a failed
// write never leaves a truncated file behind.
void writeWavFloat(const std::string& path, const AudioData& audio);

// Channels to write: `frames` each; a channel that holds fewer samples ends in silence.
struct AudioView {
    int sampleRate = 0;
    int64_t frames = 0;
    std::vector<const std::vector<float>*> channels;
};
// WAV keeps its sizes in 32 bits: data larger than this is written as RF64.
constexpr uint64_t kWavDataLimit = 0xFFFFFFFFull - 1024;
// The most bytes a WavStream of `frames` frames of `channels` channels writes: its 32-bit
// samples and the largest header it may have (RF64 with a peak chunk).
uint64_t wavFileBytes(int64_t frames, size_t channels);
// Writes 32-bit float audio into the open, empty file `fd` (which stays open), then
// reads its header back: a file that would read back short is an error, never a
// success. `name` is for messages.
void writeWavFloat(int fd, const std::string& name, const AudioView& audio, uint64_t rf64Above = kWavDataLimit);

// The same, a block at a time as the audio is made: `frames` is the length the file will
// have (it decides between WAV and RF64). A write that fails is kept and reported by
// error() and finish(); later blocks are dropped.
class WavStream {
public:
    WavStream(int fd, std::string name, int sampleRate, size_t channels, int64_t frames,
              uint64_t rf64Above = kWavDataLimit);
    ~WavStream();
    WavStream(const WavStream&) = delete;
    WavStream& operator=(const WavStream&) = delete;

    // One buffer per channel, `count` frames each.
    void write(const float* const* channels, size_t count);
    const std::string& error() const { return error_; }
    // Fills what was not written with silence, closes the sound file (the descriptor stays
    // open) and reads its header back; throws std::runtime_error naming the file.
    void finish();

private:
    void flush();

    int fd_;
    std::string name_;
    size_t channels_;
    uint64_t frames_;
    uint64_t written_ = 0;
    ::sf_private_tag* file_ = nullptr;
    std::vector<float> block_;  // interleaved, a whole number of frames
    size_t held_ = 0;           // frames in block_ not yet written
    std::string error_;
};

}  // namespace norva
