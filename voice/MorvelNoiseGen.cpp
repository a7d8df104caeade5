// Stereo white or pink noise, one xorshift32 generator per channel, with the two channels
// mixed by a correlation input (0 identical, 1 independent, -1 swapped). The pink noise
// sums seven rows held for 2, 4, ... 128 samples and one fresh value.
#include <algorithm>
#include <cstdint>

#include "dsp/noise.h"
#include "mp_sdk_audio.h"

class MorvelNoiseGen : public MpBase2 {
public:
    MorvelNoiseGen()
    {
        initializePin(pinOn);
        initializePin(pinColour);
        initializePin(pinCorrelation);
        initializePin(pinSeedL);
        initializePin(pinSeedR);
        initializePin(pinUnused);
        initializePin(pinOutL);
        initializePin(pinOutR);
    }

    void onSetPins() override
    {
        if (pinColour.isUpdated())
            installNoise();
        if (pinOn.isUpdated()) {
            if (pinOn.getValue()) {
                installNoise();
                pinOutL.setStreaming(true);
                pinOutR.setStreaming(true);
            } else {
                setSubProcess(&MorvelNoiseGen::subProcessSleep);
                pinOutL.setStreaming(false);
                pinOutR.setStreaming(false);
            }
        }
        if (pinSeedL.isUpdated())
            left_.state = seedState(pinSeedL.getValue(), kStartLeft);
        if (pinSeedR.isUpdated())
            right_.state = seedState(pinSeedR.getValue(), kStartRight);
    }

    // The generators and the counter live in locals for the loop: as far as the compiler
    // knows, the output buffers could alias the counter (a byte may alias anything), and
    // in registers the generators keep clear of the output stores.
    void subProcessWhite(int sampleFrames)
    {
        const float* correlation = pinCorrelation.getBuffer();
        float* outL = pinOutL.getBuffer();
        float* outR = pinOutR.getBuffer();
        dsp::NoiseChannel l = left_, r = right_;
        for (int i = 0; i < sampleFrames; ++i) {
            const float a = l.white();
            const float b = r.white();
            mix(a, b, correlation[i], outL[i], outR[i]);
        }
        left_ = l;
        right_ = r;
    }

    void subProcessPink(int sampleFrames)
    {
        const float* correlation = pinCorrelation.getBuffer();
        float* outL = pinOutL.getBuffer();
        float* outR = pinOutR.getBuffer();
        uint8_t counter = counter_;
        dsp::NoiseChannel l = left_, r = right_;
        for (int i = 0; i < sampleFrames; ++i) {
            const float a = l.pink(counter);
            const float b = r.pink(counter);
            counter = static_cast<uint8_t>(counter + 1);
            mix(a, b, correlation[i], outL[i], outR[i]);
        }
        left_ = l;
        right_ = r;
        counter_ = counter;
    }

    void subProcessSleep(int sampleFrames)
    {
        std::fill(pinOutL.getBuffer(), pinOutL.getBuffer() + sampleFrames, 0.0f);
        std::fill(pinOutR.getBuffer(), pinOutR.getBuffer() + sampleFrames, 0.0f);
    }

private:
    static constexpr uint32_t kStartLeft = 1;
    static constexpr uint32_t kStartRight = 2;

    // xorshift32 maps 0 to 0, so a seed of 0 (the pin default) would give a constant;
    // it starts the channel from its construction state instead.
    static uint32_t seedState(int32_t seed, uint32_t start)
    {
        return seed == 0 ? start : static_cast<uint32_t>(seed);
    }

    void installNoise()
    {
        if (pinColour.getValue() == 0)
            setSubProcess(&MorvelNoiseGen::subProcessWhite);
        else
            setSubProcess(&MorvelNoiseGen::subProcessPink);
    }

    static void mix(float a, float b, float c, float& left, float& right)
    {
        left = ((a - b) * c + (a + b)) * 0.5f;
        right = (a + b + (b - a) * c) * 0.5f;
    }

    BoolInPin pinOn;
    EnumInPin pinColour;
    AudioInPin pinCorrelation;
    IntInPin pinSeedL;
    IntInPin pinSeedR;
    FloatInPin pinUnused;
    AudioOutPin pinOutL;
    AudioOutPin pinOutR;

    dsp::NoiseChannel left_{kStartLeft};
    dsp::NoiseChannel right_{kStartRight};
    uint8_t counter_ = 0;
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<MorvelNoiseGen>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"MorvelNoiseGen");
}
