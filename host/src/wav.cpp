#include "norva/wav.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "file_checks.h"

namespace norva {

namespace {

constexpr int kMaxChannels = 64;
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
    std::vector<float> block(static_cast<size_t>(kBlockFrames) * channels);
    int64_t frames = 0;
    for (;;) {
        const sf_count_t got = sf_readf_float(f, block.data(), kBlockFrames);
        if (got <= 0)
            break;
        frames += got;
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
    if (sf_error(f) != SF_ERR_NO_ERROR) {
        std::string why = sf_strerror(f);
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
    const sf_count_t base = whence == SEEK_CUR ? m->at : whence == SEEK_END ? m->size : 0;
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
    const sf_count_t n = std::min(count, m->size - m->at);
    std::memcpy(ptr, m->data + m->at, static_cast<size_t>(n));
    m->at += n;
    return n;
}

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
    SNDFILE* f = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
    if (f == nullptr) {
        ::close(fd);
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
    if (size > static_cast<size_t>(INT64_MAX))
        throw std::runtime_error(name + ": audio data too large");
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

void writeWavFloat(const std::string& path, const AudioData& audio)
{
    if (audio.channels.empty())
        throw std::runtime_error(path + ": nothing to write");
    size_t frames = audio.channels[0].size();
    std::string temp = path + ".tmp-" + std::to_string(getpid());
    SF_INFO info{};
    info.samplerate = audio.sampleRate;
    info.channels = static_cast<int>(audio.channels.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(temp.c_str(), SFM_WRITE, &info);
    if (f == nullptr)
        throw std::runtime_error(path + ": cannot write audio file: " + sf_strerror(nullptr));
    std::vector<float> interleaved(frames * audio.channels.size());
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < audio.channels.size(); ++c)
            interleaved[i * audio.channels.size() + c] = i < audio.channels[c].size() ? audio.channels[c][i] : 0.0f;
    sf_count_t written = sf_writef_float(f, interleaved.data(), static_cast<sf_count_t>(frames));
    int closeResult = sf_close(f);
    if (written != static_cast<sf_count_t>(frames) || closeResult != 0) {
        std::remove(temp.c_str());
        throw std::runtime_error(path + ": write failed");
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        throw std::runtime_error(path + ": cannot move the finished file into place");
    }
}

}  // namespace norva
