// Attack-decay-sustain-release envelope driven by an audio-rate gate. The
// per-sample envelope lives in core/dsp/smart_adsr.h, shared with the macOS build, which
// computes its powers in float32.
#include "dsp/build_powers.h"
#include "dsp/smart_adsr.h"  // core/dsp, beside this file
#include "mp_sdk_audio.h"

// Connects the pins to dsp::SmartAdsr: onSetPins wakes the envelope and starts the output
// streaming on a rising gate event, and subProcess runs the envelope until it reports where it
// fell quiet, then stops the output there.
class ZJ_SmartADSR : public MpBase2 {
public:
    ZJ_SmartADSR()
    {
        initializePin(pinEnable);
        initializePin(pinGate);
        initializePin(pinFinish);
        initializePin(pinAttack);
        initializePin(pinDecay);
        initializePin(pinSustain);
        initializePin(pinRelease);
        initializePin(pinLevel);
        initializePin(pinRetrigger);
        initializePin(pinOut);
        setSubProcess(&ZJ_SmartADSR::subProcess);
    }

    void onSetPins() override
    {
        // The output is announced as static exactly once, on the first call, before any gate can
        // start it streaming.
        if (firstCall_) {
            pinOut.setStreaming(false);
            firstCall_ = false;
        }
        // Only a gate streaming event wakes the envelope; a streaming gate that rises
        // without an event does not.
        if (pinGate.isUpdated() && pinGate.getValue() > 0.0f && !pinOut.isStreaming()) {
            // Wake runs only while the output is not streaming, so a gate event during a running
            // envelope leaves its state alone.
            pinOut.setStreaming(true);
            envelope_.wake();
        }
        // Retrigger acts on any update with a positive value, whether or not the gate moved.
        if (pinRetrigger.isUpdated() && pinRetrigger.getValue() > 0.0f)
            envelope_.retrigger();
    }

    void subProcess(int sampleFrames)
    {
        float* out = pinOut.getBuffer();
        // An idle envelope writes zeros and reads no inputs.
        if (envelope_.idle()) {
            for (int i = 0; i < sampleFrames; ++i)
                out[i] = 0.0f;
            return;
        }
        dsp::SmartAdsr::Inputs in;
        // Enable and finish are read once per block; the other inputs are per-sample buffers.
        in.enable = pinEnable.getValue();
        in.finish = pinFinish.getValue();
        in.gate = pinGate.getBuffer();
        in.attack = pinAttack.getBuffer();
        in.decay = pinDecay.getBuffer();
        in.sustain = pinSustain.getBuffer();
        in.release = pinRelease.getBuffer();
        in.level = pinLevel.getBuffer();
        // Returns the offset within this block where the envelope went quiet, or dsp::kSounding
        // while it still sounds.
        const int quietAt = envelope_.process(sampleFrames, getSampleRate(), in, out);
        // The host wants an absolute sample position, so the block position is added to the
        // offset.
        if (quietAt != dsp::kSounding)
            pinOut.setStreaming(false, getBlockPosition() + quietAt);
    }

private:
    BoolInPin pinEnable{false};
    AudioInPin pinGate;
    BoolInPin pinFinish{false};
    AudioInPin pinAttack;
    AudioInPin pinDecay;
    AudioInPin pinSustain;
    AudioInPin pinRelease;
    AudioInPin pinLevel;
    FloatInPin pinRetrigger{0.0f};
    AudioOutPin pinOut;

    // The precision is fixed at compile time by dsp::kFloat32Powers.
    dsp::SmartAdsr envelope_{dsp::kFloat32Powers ? dsp::PowerPrecision::Float : dsp::PowerPrecision::Double};
    bool firstCall_ = true;
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<ZJ_SmartADSR>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"ZJ_SmartADSR");
}
