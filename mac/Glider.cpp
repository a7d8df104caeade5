// Slew limiter with one glide time for both directions: constant time (every new target
// reached in the glide time) or constant rate (1 V per glide time). Sleeps once the output
// has reached a target that stopped streaming.
#include <algorithm>

#include "dsp/streaming.h"  // mac/dsp, beside this file
#include "dsp/slew.h"  // mac/dsp, beside this file
#include "mp_sdk_audio.h"

class Glider : public MpBase2 {
public:
    Glider()
    {
        initializePin(pinTarget);
        initializePin(pinTime);
        initializePin(pinMode);
        initializePin(pinJump);
        initializePin(pinOut);
        setSubProcess(&Glider::subProcess);
    }

    void onSetPins() override
    {
        if (pinMode.isUpdated())
            slew_.setConstantTime(pinMode.getValue() == 0);
        if (pinTarget.isUpdated())
            sleep_.mainInput(*this, pinOut, pinTarget.isStreaming());
    }

    void subProcess(int sampleFrames)
    {
        float* out = pinOut.getBuffer();
        if (sleep_.asleep()) {
            std::fill(out, out + sampleFrames, slew_.output());
            return;
        }
        const float* target = pinTarget.getBuffer();
        const float* time = pinTime.getBuffer();
        const float* jump = pinJump.getBuffer();
        const float fs = getSampleRate();
        dsp::Slew slew = slew_;  // a local copy stays in registers: out[] might alias the member
        const bool settling = sleep_.settling();
        int quietAt = dsp::kSounding;
        for (int i = 0; i < sampleFrames; ++i) {
            const float x = target[i];
            const float t = dsp::glideSeconds(time[i]);
            if (t == 0.0f || jump[i] >= 0.5f)
                slew.jump(x);
            else
                slew.glide(x, t, fs);
            if (quietAt == dsp::kSounding && settling && slew.arrived(x))
                quietAt = i;
            out[i] = slew.output();
        }
        slew_ = slew;
        sleep_.settle(*this, pinOut, getBlockPosition(), quietAt);
    }

private:
    AudioInPin pinTarget;
    AudioInPin pinTime;
    EnumInPin pinMode;
    AudioInPin pinJump;
    AudioOutPin pinOut;

    dsp::Slew slew_;
    dsp::SettleSleep sleep_{dsp::SettleSleep::Announce::EveryWake};
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<Glider>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"Glider");
}
