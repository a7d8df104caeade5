// Portamento for eight voices. The per-sample glide lives in core/dsp/glider8.h,
// shared with the macOS build "Glider8" on the older base MpBase.
#include "dsp/glider8.h"  // core/dsp, beside this file
#include "mp_sdk_audio.h"

class XW_Glider8 : public MpBase2 {
public:
    XW_Glider8()
    {
        initializePin(pinGlideTime);
        initializePin(pinLegato);
        initializePin(pinGrace);
        for (auto& p : pinGate)
            initializePin(p);
        for (auto& p : pinPitch)
            initializePin(p);
        for (auto& p : pinOut)
            initializePin(p);
        setSubProcess(&XW_Glider8::subProcess);
    }

    void onSetPins() override
    {
        // The glide time goes to the glider together with the current sample rate. Each setting is
        // passed on only when its pin was updated in this call, so unchanged settings are left as
        // the glider holds them.
        if (pinGlideTime.isUpdated())
            glider_.setGlideTime(pinGlideTime.getValue(), getSampleRate());
        if (pinLegato.isUpdated())
            glider_.setLegato(pinLegato.getValue());
        if (pinGrace.isUpdated())
            glider_.setGraceLimit(pinGrace.getValue());
    }

    void subProcess(int sampleFrames)
    {
        // The per-voice buffers are collected into arrays indexed like the pins, so the glider
        // gets all voices in one call and voice k of each array belongs to the same gate, pitch
        // and output.
        const float* gate[kVoices];
        const float* pitch[kVoices];
        float* out[kVoices];
        for (int k = 0; k < kVoices; ++k) {
            gate[k] = pinGate[k].getBuffer();
            pitch[k] = pinPitch[k].getBuffer();
            out[k] = pinOut[k].getBuffer();
        }
        // Built anew for each block with that block's start position. A streaming change the
        // glider reports at frame i is therefore stamped at position + i; for example, a block at
        // 4096 and i = 10 gives 4106.
        Outputs outputs{*this, getBlockPosition()};
        glider_.process(sampleFrames, gate, pitch, out, outputs);
    }

private:
    // Taken from the glider, so the pin arrays have exactly as many entries as the arrays that
    // process reads and writes.
    static constexpr int kVoices = dsp::Glider8::kVoices;

    // Adapter that lets the glider ask about and change an output's streaming state by voice
    // index, without holding the pins itself.
    struct Outputs {
        XW_Glider8& self;
        int32_t position;
        bool isStreaming(int k) const { return self.pinOut[k].isStreaming(); }
        void setStreaming(int k, bool on, int i) { self.pinOut[k].setStreaming(on, position + i); }
    };

    FloatInPin pinGlideTime{0.0f};
    BoolInPin pinLegato{false};
    IntInPin pinGrace{0};
    AudioInPin pinGate[kVoices];
    AudioInPin pinPitch[kVoices];
    AudioOutPin pinOut[kVoices];

    dsp::Glider8 glider_;
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<XW_Glider8>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"XW_Glider8");
}
