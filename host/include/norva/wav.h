// Audio files for the host: read any format libsndfile knows, write 32-bit float WAV.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace norva {

struct AudioData {
    int sampleRate = 0;
    std::vector<std::vector<float>> channels;
};

// Throws std::runtime_error naming the file on failure; only a regular file is opened.
AudioData readAudioFile(const std::string& path);
// The same for a sound file's bytes held in memory; `name` is for messages.
AudioData readAudioData(const void* data, size_t size, const std::string& name);
// Writes to a temporary file beside `path` and renames it into place, so a failed
// write never leaves a truncated file behind.
void writeWavFloat(const std::string& path, const AudioData& audio);

}  // namespace norva
