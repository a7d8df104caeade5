// Random pitch offset for eight voices: each pitch passes through with an
// offset of up to one semitone, drawn anew when the voice's pitch starts a new value.
#include <cstdint>

#include "dsp/xorshift.h"
#include "mp_sdk_audio.h"

class XWME_RndPch : public MpBase2 {
public:
    static constexpr int kVoices = 8;

    XWME_RndPch()
    {
        initializePin(pinAmount);
        for (auto& p : pinIn)
            initializePin(p);
        for (auto& p : pinOut)
            initializePin(p);
        setSubProcess(&XWME_RndPch::subProcess);
    }

    void onSetPins() override
    {
        // Mended: a new amount rescales the offsets at once, so a silent (not streaming)
        // output takes a new constant value; it is now announced as such, as any new
        // constant is, so the host and the modules downstream see it.
        bool rescaled = false;
        if (pinAmount.isUpdated()) {
            rescaled = !(pinAmount.getValue() == amount_);
            amount_ = pinAmount.getValue();
        }
        // Voices in order, so two events at one time draw in voice order. A streaming stop
        // draws only while the output is silent (a new static value), not at the end of a
        // streaming period.
        for (int k = 0; k < kVoices; ++k) {
            if (!pinIn[k].isUpdated())
                continue;
            const bool streaming = pinIn[k].isStreaming();
            if (streaming || !pinOut[k].isStreaming())
                offset_[k] = draw();
            pinOut[k].setStreaming(streaming);
        }
        if (rescaled)
            for (int k = 0; k < kVoices; ++k)
                if (!pinIn[k].isUpdated() && !pinOut[k].isStreaming())
                    pinOut[k].setStreaming(false);
    }

    void subProcess(int sampleFrames)
    {
        // Two voices a loop: half the loops' own work for the same additions.
        static_assert(kVoices % 2 == 0);
        for (int k = 0; k < kVoices; k += 2)
            shifted(pinIn[k].getBuffer(), pinIn[k + 1].getBuffer(), pinOut[k].getBuffer(), pinOut[k + 1].getBuffer(),
                    sampleFrames, offset_[k] * amount_, offset_[k + 1] * amount_);
    }

private:
    static void shifted(const float* __restrict inA, const float* __restrict inB, float* __restrict outA,
                        float* __restrict outB, int n, float shiftA, float shiftB)
    {
        for (int i = 0; i < n; ++i) {
            outA[i] = shiftA + inA[i];
            outB[i] = shiftB + inB[i];
        }
    }

    // In [-1/120, 1/120): one semitone at 1 V per octave.
    float draw()
    {
        const double unit = static_cast<double>(generator_.next()) * 0x1p-31 - 1.0;
        return static_cast<float>(unit) * 0.008333334f;
    }

    FloatInPin pinAmount{0.0f};
    AudioInPin pinIn[kVoices];
    AudioOutPin pinOut[kVoices];

    dsp::Xorshift32 generator_;  // state 1
    float amount_ = 0.0f;
    float offset_[kVoices] = {};
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<XWME_RndPch>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"XWME_RndPch");
}
