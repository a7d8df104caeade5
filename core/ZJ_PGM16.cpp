// Highest pitch among up to sixteen gated voices, per sample; 0 when no voice counts.
#include "mp_sdk_audio.h"

class ZJ_PGM16 : public MpBase2 {
public:
    static constexpr int kVoices = 16;

    ZJ_PGM16()
    {
        for (auto& pin : pinPitch)
            initializePin(pin);
        for (auto& pin : pinGate)
            initializePin(pin);
        initializePin(pinOut);
        setSubProcess(&ZJ_PGM16::subProcess);
    }

    void onSetPins() override
    {
        bool streaming = false;
        for (int v = 0; v < kVoices; ++v)
            streaming = streaming || pinPitch[v].isStreaming() || pinGate[v].isStreaming();
        pinOut.setStreaming(streaming);
    }

    void subProcess(int sampleFrames)
    {
        const float* pitch[kVoices];
        const float* gate[kVoices];
        for (int v = 0; v < kVoices; ++v) {
            pitch[v] = pinPitch[v].getBuffer();
            gate[v] = pinGate[v].getBuffer();
        }
        float* out = pinOut.getBuffer();
        for (int i = 0; i < sampleFrames; ++i) {
            // Starting at 0 leaves out pitches at or below 0; a gate that is not a number
            // counts as on, a pitch that is not a number never wins.
            float m = 0.0f;
            for (int v = 0; v < kVoices; ++v)
                if (gate[v][i] != 0.0f && pitch[v][i] > m)
                    m = pitch[v][i];
            out[i] = m;
        }
    }

private:
    AudioInPin pinPitch[kVoices];
    AudioInPin pinGate[kVoices];
    AudioOutPin pinOut;
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<ZJ_PGM16>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"ZJ_PGM16");
}
