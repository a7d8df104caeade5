// Stereo cascade of one to thirty-two identical biquad sections, cutoff and resonance
// read per sample; the outputs fall silent after a quiet run.
#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/biquad.h"
#include "dsp/file_table.h"
#include "mp_sdk_audio.h"

// Any input update starts both outputs streaming; the cascade then reports the sample where its
// output went quiet, both outputs stop there, and later blocks write zeros until the inputs update
// again.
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
        // The base open runs first; until table_ is set here, it points at the zero table.
        MpBase2::open();
        table_ = &dsp::fileTable<dsp::SineCosineTable>();
        return gmpi::MP_OK;
    }

    void onSetPins() override
    {
        // Any input update starts the outputs, streaming or not; only the filter's quiet report
        // stops them.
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
        // Both outputs' streaming flags are always set together, so the left one stands for both.
        if (!pinOutL.isStreaming()) {
            std::fill(outL, outL + sampleFrames, 0.0f);
            std::fill(outR, outR + sampleFrames, 0.0f);
            return;
        }
        const float* inL = pinInL.getBuffer();
        const float* inR = pinInR.getBuffer();
        const float* cutoff = pinCutoff.getBuffer();
        const float* resonance = pinResonance.getBuffer();
        // Out-of-range section counts take the nearest end, e.g. 0 becomes 1.
        const int sections = std::clamp<int32_t>(pinSections.getValue(), 1, dsp::BiquadCascade::kMaxSections);
        // An enum value outside LowPass..Notch picks the nearest end of that range.
        const int32_t type = std::clamp<int32_t>(pinType.getValue(), dsp::LowPass, dsp::Notch);
        // Multiplying a frequency by this gives cycles per sample, e.g. 1000 × (1 / 48000) ≈
        // 0.0208 at 48 kHz.
        const float positionPerHz = (1.0f / sampleRate);

        const bool inputsStreaming = pinInL.isStreaming() || pinInR.isStreaming();
        const int quietAt = filter_.run(inL, inR, outL, outR, sampleFrames, type, sections, positionPerHz, *table_, inputsStreaming,
                                        [&](int i, float& f, float& q) {
                                            // Both controls are scaled by 10, e.g. 0.5 gives 5;
                                            // resonance is floored at 0.1, so a control of 0 or
                                            // below gives q = 0.1.
                                            f = 10.0f * cutoff[i];
                                            q = std::max(0.1f, 10.0f * resonance[i]);
                                        });
        if (quietAt != dsp::kSounding) {
            // Both outputs stop at the same absolute sample, keeping their flags in step.
            pinOutL.setStreaming(false, getBlockPosition() + quietAt);
            pinOutR.setStreaming(false, getBlockPosition() + quietAt);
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

    // Starting at the zero table means table_ is never null, even if a block ran before open.
    const dsp::SineCosineTable* table_ = &dsp::zeroTable<dsp::SineCosineTable>();
    // The filter's state carries over from block to block.
    dsp::StereoBiquadCascade filter_;
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<ZJ_StBiquad>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"ZJ_StBiquad");
}
