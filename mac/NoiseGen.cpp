// Mono white or pink noise from one seeded xorshift32 generator, switched on and off.
#include <algorithm>
#include <cstdint>

#include "dsp/noise.h"
#include "mp_sdk_audio.h"

class NoiseGen : public MpBase2 {
public:
    NoiseGen()
    {
        initializePin(pinColour);
        initializePin(pinOn);
        initializePin(pinSeed);
        initializePin(pinOut);
    }

    void onSetPins() override
    {
        if (pinSeed.isUpdated())
            noise_.state = seedState(pinSeed.getValue());
        if (pinColour.isUpdated())
            installNoise();
        if (pinOn.isUpdated()) {
            if (pinOn.getValue()) {
                installNoise();
                pinOut.setStreaming(true);
            } else {
                setSubProcess(&NoiseGen::subProcessSleep);
                pinOut.setStreaming(false);
            }
        }
    }

    // The generator and counter are copied into locals, which stay in registers.
    void subProcessWhite(int sampleFrames)
    {
        float* out = pinOut.getBuffer();
        dsp::NoiseChannel noise = noise_;
        for (int i = 0; i < sampleFrames; ++i)
            out[i] = noise.white();
        noise_ = noise;
    }

    void subProcessPink(int sampleFrames)
    {
        float* out = pinOut.getBuffer();
        dsp::NoiseChannel noise = noise_;
        uint8_t counter = counter_;
        for (int i = 0; i < sampleFrames; ++i) {
            out[i] = noise.pink(counter);
            counter = static_cast<uint8_t>(counter + 1);
        }
        noise_ = noise;
        counter_ = counter;
    }

    void subProcessSleep(int sampleFrames)
    {
        float* out = pinOut.getBuffer();
        std::fill(out, out + sampleFrames, 0.0f);
    }

private:
    static constexpr uint32_t kStart = 1;

    // xorshift32 maps 0 to 0, so a seed of 0 (the pin default) would give a constant; it
    // starts from the construction state instead.
    static uint32_t seedState(int32_t seed) { return seed == 0 ? kStart : static_cast<uint32_t>(seed); }

    void installNoise()
    {
        if (pinColour.getValue() == 0)
            setSubProcess(&NoiseGen::subProcessWhite);
        else
            setSubProcess(&NoiseGen::subProcessPink);
    }

    EnumInPin pinColour;
    BoolInPin pinOn;
    IntInPin pinSeed;
    AudioOutPin pinOut;

    dsp::NoiseChannel noise_{kStart};
    uint8_t counter_ = 0;
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<NoiseGen>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"NoiseGen");
}
