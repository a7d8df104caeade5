// Sample-rate reporter: the DSP part reads the host's sample rate when it opens and sends
// it to the GUI part, which puts it on its output pin; until then the output follows the
// fallback value on the input pin.
#include "mp_sdk_audio.h"
#include "mp_sdk_gui2.h"

class QX_GUISampleRate : public MpBase2 {
public:
    int32_t open() override
    {
        sampleRate_ = getSampleRate();
        if (getHost() != nullptr)
            getHost()->sendMessageToGui(0, static_cast<int32_t>(sizeof sampleRate_), &sampleRate_);
        return MpBase2::open();
    }

private:
    float sampleRate_ = 0.0f;
};

class QX_GUISampleRateGUI : public SeGuiInvisibleBase {
public:
    QX_GUISampleRateGUI()
    {
        initializePin(pinFallback, &QX_GUISampleRateGUI::onSetFallback);
        initializePin(pinRate);
    }

    // The rate goes out as it came; the output pin object keeps the fallback it last held.
    int32_t receiveMessageFromAudio(int32_t /*id*/, int32_t size, const void* data) override
    {
        pinTransmit(1, size, data);
        received_ = true;
        return gmpi::MP_OK;
    }

private:
    void onSetFallback()
    {
        if (!received_)
            pinRate = pinFallback.getValue();  // sent only when it differs, NaN always
    }

    MpGuiPin<float> pinFallback;
    MpGuiPin<float> pinRate;
    bool received_ = false;
};

namespace {

int registerSampleRate()
{
    gmpi::Register<QX_GUISampleRate>::withColourTables(gmpi::MP_SUB_TYPE_AUDIO, L"QX_GUISampleRate");
    gmpi::Register<QX_GUISampleRateGUI>::withId(gmpi::MP_SUB_TYPE_GUI2, L"QX_GUISampleRate");
    return 0;
}

[[maybe_unused]] const int registered = registerSampleRate();

}  // namespace
