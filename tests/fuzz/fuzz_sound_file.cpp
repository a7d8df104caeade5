// libFuzzer target: the sound-file reader on any bytes, in every format the sound library
// knows. Besides sanitizer reports (a header's claimed length must size nothing) it checks
// that a refusal names the file, and that what is read has a sample rate and 1 to 64
// channels of one length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "norva/wav.h"

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    norva::AudioData audio;
    try {
        audio = norva::readAudioData(data, size, "fuzz.snd");
    } catch (const std::runtime_error& e) {
        check(std::string(e.what()).rfind("fuzz.snd: ", 0) == 0);
        return 0;
    }
    check(audio.sampleRate >= 1);
    check(!audio.channels.empty() && audio.channels.size() <= 64);
    for (const auto& c : audio.channels)
        check(c.size() == audio.channels[0].size());
    return 0;
}
