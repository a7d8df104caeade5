// Slew limiter with separate rise and fall times: constant time (every new target reached
// in the glide time of its direction) or constant rate (1 V per glide time). Sleeps once
// the output has reached a target that stopped streaming.
#include <algorithm>

#include "dsp/streaming.h"  // mac/dsp, beside this file
#include "dsp/slew.h"  // mac/dsp, beside this file
#include "mp_sdk_audio.h"

class Glider2 : public MpBase2 {
public:
    Glider2()
    {
        initializePin(pinTarget);
        initializePin(pinRise);
        initializePin(pinFall);
        initializePin(pinMode);
        initializePin(pinJump);
        initializePin(pinOut);
        setSubProcess(&Glider2::subProcess);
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
        const float* rise = pinRise.getBuffer();
        const float* fall = pinFall.getBuffer();
        const float* jump = pinJump.getBuffer();
        const float fs = getSampleRate();
        dsp::Slew slew = slew_;  // a local copy stays in registers: out[] might alias the member
        const bool settling = sleep_.settling();
        int quietAt = dsp::kSounding;
        for (int i = 0; i < sampleFrames; ++i) {
            const float x = target[i];
            const float tr = dsp::glideSeconds(rise[i]);
            const float tf = dsp::glideSeconds(fall[i]);
            if ((tr == 0.0f && tf == 0.0f) || jump[i] >= 0.5f)
                slew.jump(x);
            else
                slew.glide(x, slew.output() < x ? tr : tf, fs);
            if (quietAt == dsp::kSounding && settling && slew.arrived(x))
                quietAt = i;
            out[i] = slew.output();
        }
        slew_ = slew;
        sleep_.settle(*this, pinOut, getBlockPosition(), quietAt);
    }

private:
    AudioInPin pinTarget;
    AudioInPin pinRise;
    AudioInPin pinFall;
    EnumInPin pinMode;
    AudioInPin pinJump;
    AudioOutPin pinOut;

    dsp::Slew slew_;
    dsp::SettleSleep sleep_{dsp::SettleSleep::Announce::EveryWake};
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<Glider2>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"Glider2");
}
