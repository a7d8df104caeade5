// Voice filter: a stereo cascade of one to thirty-two identical biquad sections whose
// cutoff is computed per sample in one of three modes (modulated, key-tracked, or taken
// from a pitch voltage through a pitch table). The resonance law divides the resonance
// by the section count, so the cascade's peak stays comparable as sections are added.
#include <algorithm>
#include <cmath>

#include "dsp/biquad.h"
#include "dsp/file_table.h"
#include "mp_sdk_audio.h"

namespace {

// 13.75 Hz to about 14080 Hz, one octave per tenth of the table; the exponent is
// accumulated in double precision, entry by entry.
class PitchTable {
public:
    static constexpr int kSize = 16384;

    void fill()
    {
        double exponent = -5.0;
        for (int i = 0; i < kSize; ++i) {
            hz_[i] = std::exp2(static_cast<float>(exponent)) * 440.0f;
            exponent += 0.0006103888176768602;  // 10 / 16383
        }
    }

    // Frequency at v volts, v within 0..10.
    float at(float v) const
    {
        const float p = v * 0.1f * static_cast<float>(kSize - 1);
        const int i = std::min(static_cast<int>(p), kSize - 1);
        const float frac = p - static_cast<float>(i);
        float f = (1.0f - frac) * hz_[i];
        if (i < kSize - 1)
            f += frac * hz_[i + 1];
        return f;
    }

private:
    float hz_[kSize] = {};
};

}  // namespace

class MorvelFilter : public MpBase2 {
public:
    MorvelFilter()
    {
        initializePin(pinInL);
        initializePin(pinInR);
        initializePin(pinSourceA);
        initializePin(pinSourceB);
        initializePin(pinPitch);
        initializePin(pinBaseCutoff);
        initializePin(pinType);
        initializePin(pinResonance);
        initializePin(pinCutoffMode);
        initializePin(pinCrossfade);
        initializePin(pinDepth);
        initializePin(pinKeyTrack);
        initializePin(pinSections);
        initializePin(pinInvert);
        initializePin(pinClear);
        initializePin(pinOutL);
        initializePin(pinOutR);
        setSubProcess(&MorvelFilter::subProcess);
    }

    int32_t open() override
    {
        sineTable_ = &dsp::fileTable<dsp::SineCosineTable>();
        pitchTable_ = &dsp::fileTable<PitchTable>();
        MpBase2::open();
        return gmpi::MP_OK;
    }

    void onSetPins() override
    {
        if (pinInL.isUpdated() || pinInR.isUpdated()) {
            pinOutL.setStreaming(true);
            pinOutR.setStreaming(true);
            setSubProcess(&MorvelFilter::subProcess);
        }
        if (pinClear.isUpdated() && !(pinClear.getValue() == 0.0f)) {
            filter_.clearHistories();
        }
    }

    void subProcess(int sampleFrames)
    {
        // The cutoff mode is chosen once per call, each with its buffers fetched once.
        int quietAt = dsp::kSounding;
        switch (pinCutoffMode.getValue()) {
        case Modulated: {
            const float* crossfade = pinCrossfade.getBuffer();
            const float* sourceA = pinSourceA.getBuffer();
            const float* sourceB = pinSourceB.getBuffer();
            const float* base = pinBaseCutoff.getBuffer();
            const float* depth = pinDepth.getBuffer();
            if (pinInvert.getValue())
                quietAt = run(sampleFrames, [=](int i) {
                    const float x = 10.0f * crossfade[i];
                    const float u = 1.0f - (x * sourceB[i] + (1.0f - x) * sourceA[i]);
                    return (10.0f * base[i]) * (10.0f * depth[i] * (u - 1.0f) + 1.0f) * 1000.0f;
                });
            else
                quietAt = run(sampleFrames, [=](int i) {
                    const float x = 10.0f * crossfade[i];
                    const float u = x * sourceB[i] + (1.0f - x) * sourceA[i];
                    return (10.0f * base[i]) * (10.0f * depth[i] * (u - 1.0f) + 1.0f) * 1000.0f;
                });
            break;
        }
        case KeyTracked: {
            const float* base = pinBaseCutoff.getBuffer();
            const float* pitch = pinPitch.getBuffer();
            const float* keyTrack = pinKeyTrack.getBuffer();
            quietAt = run(sampleFrames, [=](int i) {
                const float k = 10.0f * base[i] + (10.0f * pitch[i] - 4.25f) * (10.0f * keyTrack[i]);
                return std::clamp(k, 0.0f, 15.0f) * 1000.0f;
            });
            break;
        }
        case PitchTableMode: {
            const float* pitch = pinPitch.getBuffer();
            quietAt = run(sampleFrames, [pitch, this](int i) {
                float v = 10.0f * pitch[i];
                v = !(v >= 0.0f) ? 0.0f : std::min(v, 10.0f);  // not a number: the lowest entry
                return pitchTable_->at(v);
            });
            break;
        }
        default:
            quietAt = run(sampleFrames, [](int) { return 0.0f; });
            break;
        }

        // Quiet from the sample after the quiet block's last one.
        if (quietAt != dsp::kSounding) {
            pinOutL.setStreaming(false, getBlockPosition() + quietAt + 1);
            pinOutR.setStreaming(false, getBlockPosition() + quietAt + 1);
            setSubProcess(&MorvelFilter::subProcessIdle);
        }
    }

    void subProcessIdle(int sampleFrames)
    {
        std::fill(pinOutL.getBuffer(), pinOutL.getBuffer() + sampleFrames, 0.0f);
        std::fill(pinOutR.getBuffer(), pinOutR.getBuffer() + sampleFrames, 0.0f);
    }

private:
    static constexpr float kLowestCutoff = 100.0f;
    static constexpr float kHighestCutoffRatio = 0.49f;
    enum CutoffMode { Modulated = 0, KeyTracked = 1, PitchTableMode = 2 };

    // Runs the cascade; cutoff(i) gives the cutoff in hertz at sample i of the sub-block,
    // before the floor and ceiling. The resonance law's inputs live in locals for the loop.
    // Returns where the output went quiet, or kSounding.
    template <class Cutoff>
    int run(int sampleFrames, Cutoff&& cutoff)
    {
        const float sampleRate = getSampleRate();
        const float perHz = 1.0f / sampleRate;
        const float highestCutoff = sampleRate * kHighestCutoffRatio;
        const float* inL = pinInL.getBuffer();
        const float* inR = pinInR.getBuffer();
        const float* resonance = pinResonance.getBuffer();
        float* outL = pinOutL.getBuffer();
        float* outR = pinOutR.getBuffer();
        const int32_t type = std::clamp<int32_t>(pinType.getValue(), dsp::LowPass, dsp::Notch);
        const int32_t sections = std::clamp<int32_t>(pinSections.getValue(), 1, dsp::BiquadCascade::kMaxSections);

        float lastR = lastR_, q = q_;
        int32_t lastSections = lastSections_;
        const bool inputsStreaming = pinInL.isStreaming() || pinInR.isStreaming();
        const int quietAt = filter_.run(inL, inR, outL, outR, sampleFrames, type, sections, perHz, *sineTable_, inputsStreaming,
                                        [&](int i, float& f, float& qOut) {
            f = cutoff(i);
            // A cutoff that is not a number takes the floor too; above half the sample
            // rate the design would leave the unit circle, and the table would be read
            // past its end.
            if (!(f >= kLowestCutoff))
                f = kLowestCutoff;
            else if (f > highestCutoff)
                f = highestCutoff;

            const float r = 10.0f * resonance[i];
            if (!(r == lastR) || sections != lastSections) {
                q = std::pow(100.0f, r / static_cast<float>(sections) - 0.07745f);
                if (!(q >= 0.1f))  // also a resonance that is not a number
                    q = 0.1f;
            }
            lastR = r;
            lastSections = sections;
            qOut = q;
        });
        lastR_ = lastR;
        q_ = q;
        lastSections_ = lastSections;
        return quietAt;
    }

    AudioInPin pinInL;
    AudioInPin pinInR;
    AudioInPin pinSourceA;
    AudioInPin pinSourceB;
    AudioInPin pinPitch;
    AudioInPin pinBaseCutoff;
    EnumInPin pinType;
    AudioInPin pinResonance;
    EnumInPin pinCutoffMode;
    AudioInPin pinCrossfade;
    AudioInPin pinDepth;
    AudioInPin pinKeyTrack;
    IntInPin pinSections;
    BoolInPin pinInvert;
    FloatInPin pinClear;
    AudioOutPin pinOutL;
    AudioOutPin pinOutR;

    const dsp::SineCosineTable* sineTable_ = &dsp::zeroTable<dsp::SineCosineTable>();
    const PitchTable* pitchTable_ = &dsp::zeroTable<PitchTable>();
    dsp::StereoBiquadCascade filter_;
    // The resonance law's inputs; zero, so the first sample always computes Q.
    float lastR_ = 0.0f;
    float q_ = 0.0f;
    int32_t lastSections_ = 0;
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<MorvelFilter>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"MorvelFilter");
}
