// Stereo VCA: an audio-rate control sets the gain through an exponential curve that
// passes through gain 0 at control 0 and unity at control 1.0 (10 V). The curve is
// evaluated only when the control sample changes.
#include "dsp/fast_pow2.h"
#include "mp_sdk_audio.h"

class ZJ_StereoVCA : public MpBase2 {
public:
    ZJ_StereoVCA()
    {
        initializePin(pinInL);
        initializePin(pinInR);
        initializePin(pinControl);
        initializePin(pinOutL);
        initializePin(pinOutR);
        setSubProcess(&ZJ_StereoVCA::subProcess);
    }

    // (e^(3(c - 1)) - e^-3) / (1 - e^-3), with the exponential done as a fast power of two.
    // Controls far above 10 V make the power wrap, as its bit pattern does.
    static float gainCurve(float c)
    {
        const float d = (c - 1.0f) * 4.328085f;  // 3 log2(e)
        if (d < -126.0f)
            return -0.05239463f;
        const float p = dsp::fastPow2(d);
        return 1.0f - (1.0f - p) * 1.0523946f;
    }

    void onSetPins() override
    {
        const bool streaming = pinInL.isStreaming() || pinInR.isStreaming() || pinControl.isStreaming();
        pinOutL.setStreaming(streaming);
        pinOutR.setStreaming(streaming);
    }

    void subProcess(int sampleFrames)
    {
        const float* inL = pinInL.getBuffer();
        const float* inR = pinInR.getBuffer();
        const float* control = pinControl.getBuffer();
        float* outL = pinOutL.getBuffer();
        float* outR = pinOutR.getBuffer();
        // The curve's memory lives in locals for the loop: as far as the compiler knows,
        // the output buffers could alias the members.
        float lastControl = lastControl_, gain = gain_;
        float c = 0.0f;
        if (keepsGain(control, sampleFrames, lastControl)) {
            // No sample changes the gain: a product per sample, several at a time.
            scale(inL, outL, sampleFrames, gain);
            scale(inR, outR, sampleFrames, gain);
            if (sampleFrames > 0)
                c = control[sampleFrames - 1] < 0.0f ? 0.0f : control[sampleFrames - 1];
        } else {
            for (int i = 0; i < sampleFrames; ++i) {
                c = control[i];
                if (c < 0.0f) {
                    c = 0.0f;
                    if (lastControl != 0.0f) {
                        gain = 0.0f;
                        lastControl = 0.0f;
                    }
                } else if (!(c == lastControl)) {
                    gain = gainCurve(c);
                    lastControl = c;
                }
                outL[i] = inL[i] * gain;
                outR[i] = inR[i] * gain;
            }
        }
        lastControl_ = lastControl;
        gain_ = gain;
        // A control resting at 0 mutes for good: the outputs can go quiet.
        if (sampleFrames > 0 && c == 0.0f && !pinControl.isStreaming() && pinOutL.isStreaming()) {
            const int32_t end = getBlockPosition() + sampleFrames;
            pinOutL.setStreaming(false, end);
            pinOutR.setStreaming(false, end);
        }
    }

private:
    // Whether no control sample of the block would change the gain: each equals the last
    // control, or is negative while the last was 0. Counted without an early exit, so
    // the test runs several samples at a time.
    static bool keepsGain(const float* control, int sampleFrames, float lastControl)
    {
        // A moving control mostly shows at once, and then costs no pass over the block.
        if (sampleFrames > 0 && !(control[0] == lastControl || (control[0] < 0.0f && lastControl == 0.0f)))
            return false;
        int changes = 0;
        if (lastControl == 0.0f) {
            for (int i = 0; i < sampleFrames; ++i)
                changes |= (control[i] != lastControl) & !(control[i] < 0.0f);
        } else {
            for (int i = 0; i < sampleFrames; ++i)
                changes |= control[i] != lastControl;
        }
        return changes == 0;
    }

    static void scale(const float* __restrict in, float* __restrict out, int sampleFrames, float gain)
    {
        for (int i = 0; i < sampleFrames; ++i)
            out[i] = in[i] * gain;
    }

    AudioInPin pinInL;
    AudioInPin pinInR;
    AudioInPin pinControl;
    AudioOutPin pinOutL;
    AudioOutPin pinOutR;

    float lastControl_ = 0.0f;
    float gain_ = 0.0f;
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<ZJ_StereoVCA>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"ZJ_StereoVCA");
}
