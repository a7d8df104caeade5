// Stereo white or pink noise, one xorshift32 generator per channel, with the two channels
// mixed by a correlation input (0 identical, 1 independent, -1 swapped). The pink noise
// sums seven rows held for 2, 4, ... 128 samples and one fresh value.
#include <algorithm>
#include <cstdint>

#include "dsp/xorshift.h"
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
        Channel l = left_, r = right_;
        for (int i = 0; i < sampleFrames; ++i) {
            const float a = white(l);
            const float b = white(r);
            mix(a, b, correlation[i], outL[i], outR[i]);
        }
        left_.state = l.state;
        right_.state = r.state;
    }

    void subProcessPink(int sampleFrames)
    {
        const float* correlation = pinCorrelation.getBuffer();
        float* outL = pinOutL.getBuffer();
        float* outR = pinOutR.getBuffer();
        uint8_t counter = counter_;
        Channel l = left_, r = right_;
        for (int i = 0; i < sampleFrames; ++i) {
            const float a = pink(l, counter);
            const float b = pink(r, counter);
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
    struct Channel {
        uint32_t state;
        uint32_t rows[7] = {};
    };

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

    static float white(Channel& ch)
    {
        ch.state = dsp::xorshift32(ch.state);
        return static_cast<float>(ch.state * 2.3283064370807974e-10 - 0.5);
    }

    static float pink(Channel& ch, uint8_t counter)
    {
        ch.state = dsp::xorshift32(ch.state) & 0x1FFFFFFFu;
        // Row j takes the state when (counter AND (2^(j+1) - 1)) is 0: the masks nest, so
        // the rows that do are 0 up to the first one that does not.
        for (int j = 0; j < 7 && (counter & ((2u << j) - 1u)) == 0; ++j)
            ch.rows[j] = ch.state;
        uint32_t sum = ch.state;
        for (int j = 0; j < 7; ++j)
            sum += ch.rows[j];
        return static_cast<float>(sum * 4.65661288175101e-10 - 1.0);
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

    Channel left_{kStartLeft};
    Channel right_{kStartRight};
    uint8_t counter_ = 0;
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<MorvelNoiseGen>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"MorvelNoiseGen");
}
