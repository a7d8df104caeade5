// libFuzzer target: the sound-file reader on any bytes, in every format the sound library
// knows, read as a render reads an input: a block at a time, only as far as the render
// goes (here a render of one second at the file's rate). Besides sanitizer reports (a
// header's claimed length must size nothing, a file that decodes to far more than it
// weighs must cost no more than the render asks for) it checks that a refusal names the
// file and that what is read has a sample rate and 1 to 64 channels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "norva/wav.h"

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

constexpr size_t kBlockFrames = 4096;  // as the host's source plays it

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        norva::AudioReader reader(data, size, "fuzz.snd");
        check(reader.sampleRate() >= 1);
        check(reader.channels() >= 1 && reader.channels() <= 64);
        // A render of one second, at most 768000 frames.
        size_t left = static_cast<size_t>(reader.sampleRate() < 768000 ? reader.sampleRate() : 768000);
        std::vector<float> block(kBlockFrames * reader.channels());
        while (left > 0) {
            const size_t want = left < kBlockFrames ? left : kBlockFrames;
            const size_t got = reader.read(block.data(), want);
            check(got <= want);
            left -= got;
            if (got < want)
                break;
        }
    } catch (const std::runtime_error& e) {
        check(std::string(e.what()).rfind("fuzz.snd: ", 0) == 0);
    }
    return 0;
}
