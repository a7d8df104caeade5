// Four colour channels 0..1 and an eight-digit hexadecimal colour text (alpha, red, green,
// blue), kept in step both ways. Bytes map linearly, with no sRGB curve: this is a text
// form of the channel values, not a colour for drawing.
#include "mp_sdk_gui2.h"
#include "number_text.h"

class QX_ARGB2Str : public SeGuiInvisibleBase {
public:
    QX_ARGB2Str()
    {
        initializePin(pinAlpha, &QX_ARGB2Str::onFormat);
        initializePin(pinRed, &QX_ARGB2Str::onFormat);
        initializePin(pinGreen, &QX_ARGB2Str::onFormat);
        initializePin(pinBlue, &QX_ARGB2Str::onFormat);
        initializePin(pinText, &QX_ARGB2Str::onParse);
    }

private:
    // The channel pins keep their unclamped values.
    void onFormat()
    {
        if (writing_)
            return;
        const sdk::EchoGuard echo(writing_);
        pinText = numtext::formatArgb(pinAlpha, pinRed, pinGreen, pinBlue);
    }

    // Every text gives a colour: an unreadable one is 0, black with alpha 0.
    void onParse()
    {
        if (writing_)
            return;
        const sdk::EchoGuard echo(writing_);
        const uint32_t n = numtext::parseHex32(pinText);
        pinAlpha = numtext::byteToChannel(n >> 24);
        pinRed = numtext::byteToChannel(n >> 16);
        pinGreen = numtext::byteToChannel(n >> 8);
        pinBlue = numtext::byteToChannel(n);
    }

    MpGuiPin<float> pinAlpha;
    MpGuiPin<float> pinRed;
    MpGuiPin<float> pinGreen;
    MpGuiPin<float> pinBlue;
    StringGuiPin pinText;
    bool writing_ = false;
};

namespace {

int registerARGB2Str()
{
    gmpi::Register<QX_ARGB2Str>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_ARGB2Str");
    return 0;
}

[[maybe_unused]] const int registered = registerARGB2Str();

}  // namespace
