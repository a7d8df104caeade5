// Stereo cascade of one to thirty-two identical biquad sections, cutoff and resonance
// read per sample; the outputs fall silent after a quiet run.
#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/biquad.h"
#include "mp_sdk_audio.h"

class ZJ_StBiquad : public MpBase2 {
public:
    ZJ_StBiquad()
    {
        initializePin(pinType);
        initializePin(pinInL);
        initializePin(pinInR);
        initializePin(pinCutoff);
        initializePin(pinResonance);
        initializePin(pinSections);
        initializePin(pinOutL);
        initializePin(pinOutR);
        setSubProcess(&ZJ_StBiquad::subProcess);
    }

    int32_t open() override
    {
        MpBase2::open();
        table_.fill();
        return gmpi::MP_OK;
    }

    void onSetPins() override
    {
        if (pinInL.isUpdated() || pinInR.isUpdated()) {
            pinOutL.setStreaming(true);
            pinOutR.setStreaming(true);
        }
    }

    void subProcess(int sampleFrames)
    {
        const float sampleRate = getSampleRate();
        float* outL = pinOutL.getBuffer();
        float* outR = pinOutR.getBuffer();
        if (!pinOutL.isStreaming()) {
            std::fill(outL, outL + sampleFrames, 0.0f);
            std::fill(outR, outR + sampleFrames, 0.0f);
            return;
        }
        const float* inL = pinInL.getBuffer();
        const float* inR = pinInR.getBuffer();
        const float* cutoff = pinCutoff.getBuffer();
        const float* resonance = pinResonance.getBuffer();
        const int sections = std::clamp<int32_t>(pinSections.getValue(), 1, dsp::BiquadCascade::kMaxSections);
        const int32_t type = std::clamp<int32_t>(pinType.getValue(), dsp::LowPass, dsp::Notch);
        const float positionPerHz = (1.0f / sampleRate);

        // Work on local copies: the output buffers could alias members as far as the
        // compiler knows, which would keep every state value in memory.
        dsp::BiquadCoefficients k = coefs_;
        dsp::BiquadCascade left = left_, right = right_;
        float lastCutoff = lastCutoff_, lastResonance = lastResonance_;
        int32_t lastType = lastType_, quiet = quietCount_;
        for (int i = 0; i < sampleFrames; ++i) {
            const float f = 10.0f * cutoff[i];
            const float q = std::max(0.1f, 10.0f * resonance[i]);
            if (!(f == lastCutoff)) {
                float s, c;
                table_.lookup(positionPerHz * f * static_cast<float>(dsp::SineCosineTable::kSize), s, c);
                k.setAngle(s, c);
                k.designPoles(q);
                k.designZeros(type);
            } else if (!(q == lastResonance)) {
                k.designPoles(q);
                k.designZeros(type);
            } else if (type != lastType) {
                k.designZeros(type);
            }
            lastCutoff = f;
            lastResonance = q;
            lastType = type;

            const float l = left.process(inL[i], sections, k);
            const float r = right.process(inR[i], sections, k);
            outL[i] = l;
            outR[i] = r;
            quiet = (std::fabs(l) < 1e-5f && std::fabs(r) < 1e-5f) ? quiet + 1 : 0;
        }
        coefs_ = k;
        left_ = left;
        right_ = right;
        lastCutoff_ = lastCutoff;
        lastResonance_ = lastResonance;
        lastType_ = lastType;
        quietCount_ = quiet;

        if (!pinInL.isStreaming() && !pinInR.isStreaming() && quietCount_ > 100) {
            quietCount_ = 0;
            pinOutL.setStreaming(false, getBlockPosition() + sampleFrames - 1);
            pinOutR.setStreaming(false, getBlockPosition() + sampleFrames - 1);
        }
    }

private:
    EnumInPin pinType;
    AudioInPin pinInL;
    AudioInPin pinInR;
    AudioInPin pinCutoff;
    AudioInPin pinResonance;
    IntInPin pinSections;
    AudioOutPin pinOutL;
    AudioOutPin pinOutR;

    dsp::SineCosineTable table_;
    dsp::BiquadCoefficients coefs_;
    dsp::BiquadCascade left_;
    dsp::BiquadCascade right_;
    // The first sample always designs the filter, whatever the cutoff: a zero-state
    // filter has its poles on the unit circle.
    float lastCutoff_ = std::numeric_limits<float>::quiet_NaN();
    float lastResonance_ = 0.0f;
    int32_t lastType_ = 0;
    int32_t quietCount_ = 0;
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<ZJ_StBiquad>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"ZJ_StBiquad");
}
