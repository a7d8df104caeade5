// Clip detector: raised at the first sample of either channel above full scale (1.0,
// 10 V), lowered a hold time after the last one.
#include <cstdint>

#include "mp_sdk_audio.h"

class ZJ_ClipDet : public MpBase2 {
public:
    ZJ_ClipDet()
    {
        initializePin(pinInL);
        initializePin(pinInR);
        initializePin(pinHoldMs);
        initializePin(pinClip);
        setSubProcess(&ZJ_ClipDet::subProcess);
    }

    void subProcess(int sampleFrames)
    {
        const float* inL = pinInL.getBuffer();
        const float* inR = pinInR.getBuffer();
        const int32_t hold = holdLength(pinHoldMs.getValue() * getSampleRate() * 0.001f);
        const int32_t position = getBlockPosition();
        const bool inputsQuiet = !pinInL.isStreaming() && !pinInR.isStreaming();
        // The flag and the countdown live in locals for the loop; the output is written
        // only where it changes, as the pin would send it. Of the sleep requests only the
        // last one of the call counts, so it is made once, after the loop.
        bool clip = pinClip.getValue();
        int sleep = -1;  // -1 none, 0 keep awake, 1 may sleep
        if (hold == 0) {
            // A hold shorter than one sample: the flag follows the clipping, dropping at
            // the first clean sample.
            countdown_ = 0;
            for (int i = 0; i < sampleFrames; ++i) {
                if (inL[i] > 1.0f || inR[i] > 1.0f) {
                    if (!clip)
                        pinClip.setValue(clip = true, position + i);
                    sleep = 0;
                } else if (clip) {
                    pinClip.setValue(clip = false, position + i);
                    if (inputsQuiet)
                        sleep = 1;
                }
            }
        } else {
            int32_t countdown = countdown_;
            for (int i = 0; i < sampleFrames; ++i) {
                const bool clipping = inL[i] > 1.0f || inR[i] > 1.0f;
                // A hold that ends on a clipping sample is lowered and raised again at that
                // sample: both values go out, in that order.
                if (countdown > 0 && --countdown == 0) {
                    if (clip)
                        pinClip.setValue(clip = false, position + i);
                    if (inputsQuiet)
                        sleep = 1;
                }
                if (clipping) {
                    if (!clip)
                        pinClip.setValue(clip = true, position + i);
                    sleep = 0;
                    countdown = hold;
                }
            }
            countdown_ = countdown;
        }
        if (sleep >= 0)
            setSleep(sleep == 1);
    }

private:
    // A countdown of 0 means no hold is running, so a hold shorter than one sample (0 ms,
    // negative, not a number) cannot be counted down: it is 0 here, and the flag then
    // follows the clipping.
    static int32_t holdLength(float samples)
    {
        if (!(samples >= 1.0f))
            return 0;
        if (samples >= 2147483648.0f)
            return INT32_MAX;
        return static_cast<int32_t>(samples);
    }

    AudioInPin pinInL;
    AudioInPin pinInR;
    FloatInPin pinHoldMs;
    BoolOutPin pinClip;

    int32_t countdown_ = 0;
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<ZJ_ClipDet>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"ZJ_ClipDet");
}
