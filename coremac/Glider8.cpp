// Portamento for eight voices, the macOS core file's build: "Glider8" on the older base
// MpBase. The per-sample glide is the one of XW_Glider8 (core/dsp/glider8.h); only the shell
// differs: a host pointer in the constructor, explicit pin ids, and a processing member
// that reads its buffers from the sub-block's offset.
#include "../core/dsp/glider8.h"
#include "mp_base.h"

class Glider8 : public MpBase {
public:
    explicit Glider8(gmpi::IMpUnknown* host) : MpBase(host)
    {
        initializePin(0, pinGlideTime);
        initializePin(1, pinLegato);
        initializePin(2, pinGrace);
        for (int k = 0; k < kVoices; ++k)
            initializePin(3 + k, pinGate[k]);
        for (int k = 0; k < kVoices; ++k)
            initializePin(11 + k, pinPitch[k]);
        for (int k = 0; k < kVoices; ++k)
            initializePin(19 + k, pinOut[k]);
        setSubProcess(&Glider8::subProcess);
    }

    void onSetPins() override
    {
        if (pinGlideTime.isUpdated())
            glider_.setGlideTime(pinGlideTime.getValue(), getSampleRate());
        if (pinLegato.isUpdated())
            glider_.setLegato(pinLegato.getValue());
        if (pinGrace.isUpdated())
            glider_.setGraceLimit(pinGrace.getValue());
    }

    void subProcess(int bufferOffset, int sampleFrames)
    {
        const float* gate[kVoices];
        const float* pitch[kVoices];
        float* out[kVoices];
        for (int k = 0; k < kVoices; ++k) {
            gate[k] = blockBuffer(pinGate[k]) + bufferOffset;
            pitch[k] = blockBuffer(pinPitch[k]) + bufferOffset;
            out[k] = blockBuffer(pinOut[k]) + bufferOffset;
        }
        Outputs outputs{*this, bufferOffset};
        glider_.process(sampleFrames, gate, pitch, out, outputs);
    }

private:
    static constexpr int kVoices = dsp::Glider8::kVoices;

    struct Outputs {
        Glider8& self;
        int32_t offset;
        bool isStreaming(int k) const { return self.pinOut[k].isStreaming(); }
        void setStreaming(int k, bool on, int i) { self.pinOut[k].setStreaming(on, offset + i); }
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

// The older modules register a plain create function; the host arrives later by setHost.
gmpi::IMpUnknown* createGlider87()
{
    try {
        return (new Glider8(nullptr))->asUnknown();
    } catch (...) {
        return nullptr;
    }
}

[[maybe_unused]] const int registered = gmpi::RegisterPlugin(gmpi::MP_SUB_TYPE_AUDIO, L"Glider8", &createGlider87);

}  // namespace
