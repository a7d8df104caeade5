// Module SDK, DSP side: the older DSP base MpBase, kept for modules written against it.
// It is a thin layer over the MpBase2 engine: block splitting, onSetPins, streaming
// announcements, automatic sleep and the sample rate behave exactly as there. What
// differs is how a module is written: its constructor is handed the host (the create
// function passes none; the host arrives with setHost), every pin is bound with an
// explicit id, and the processing member takes the sub-block's offset into the host
// block and reads every buffer from that offset.
#pragma once

#include "mp_sdk_audio.h"

class MpBase : public MpBase2 {
public:
    typedef void (MpBase::*SubProcessPtr)(int bufferOffset, int sampleFrames);

    explicit MpBase(gmpi::IMpUnknown* host)
    {
        MpBase2::setSubProcess(&MpBase::runSubProcessAtOffset);
        if (host != nullptr)
            setHost(host);
    }

    // Explicit ids only: the older modules name each pin's place themselves.
    void initializePin(int32_t pinId, MpPinBase& pin) { MpBase2::initializePin(pinId, pin); }

    template <class T>
    void setSubProcess(void (T::*member)(int bufferOffset, int sampleFrames))
    {
        subProcess_ = static_cast<SubProcessPtr>(member);
    }
    // The SDK's empty member: processes nothing.
    void subProcessNothing(int /*bufferOffset*/, int /*sampleFrames*/) {}

protected:
    // A pin's samples from the start of the host block, to which the processing member
    // adds its buffer offset (a pin's own getBuffer() already starts at the sub-block).
    const float* blockBuffer(const AudioInPin& pin) const { return pin.getBuffer() - getBlockPosition(); }
    float* blockBuffer(const AudioOutPin& pin) const { return pin.getBuffer() - getBlockPosition(); }

private:
    void runSubProcessAtOffset(int sampleFrames) { (this->*subProcess_)(getBlockPosition(), sampleFrames); }

    SubProcessPtr subProcess_ = &MpBase::subProcessNothing;
};
