#include "norva/wav.h"

#include <sndfile.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace norva {

AudioData readAudioFile(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr)
        throw std::runtime_error(path + ": cannot read audio file: " + sf_strerror(nullptr));
    if (info.channels < 1 || info.channels > 64 || info.frames < 0 || info.frames > (int64_t(1) << 31)) {
        sf_close(f);
        throw std::runtime_error(path + ": unsupported audio file layout");
    }
    AudioData audio;
    audio.sampleRate = info.samplerate;
    std::vector<float> interleaved(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    sf_count_t got = sf_readf_float(f, interleaved.data(), info.frames);
    sf_close(f);
    if (got < 0)
        got = 0;
    audio.channels.assign(static_cast<size_t>(info.channels), std::vector<float>(static_cast<size_t>(got)));
    for (sf_count_t i = 0; i < got; ++i)
        for (int c = 0; c < info.channels; ++c)
            audio.channels[static_cast<size_t>(c)][static_cast<size_t>(i)] =
                interleaved[static_cast<size_t>(i) * static_cast<size_t>(info.channels) + static_cast<size_t>(c)];
    return audio;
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
