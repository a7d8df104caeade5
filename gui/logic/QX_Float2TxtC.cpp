// A float within a range and its text with a chosen number of digits, kept in step both
// ways: a new value or digits setting rewrites the text, typed text sets the value.
#include "mp_sdk_gui2.h"
#include "number_text.h"

class QX_Float2TxtC : public SeGuiInvisibleBase {
public:
    QX_Float2TxtC()
    {
        initializePin(pinValue, &QX_Float2TxtC::onFormat);
        initializePin(pinMinimum);
        initializePin(pinMaximum);
        initializePin(pinDigits, &QX_Float2TxtC::onFormat);
        initializePin(pinText, &QX_Float2TxtC::onParse);
    }

private:
    // The text shows the clamped value; the value pin keeps what it was given.
    void onFormat()
    {
        if (writing_)
            return;
        const sdk::EchoGuard echo(writing_);
        pinText = textOf(clamped(pinValue));
    }

    void onParse()
    {
        if (writing_)
            return;
        std::optional<float> typed = numtext::parseFloat(pinText);
        if (!typed) {
            // Nothing to read (a cleared field, a word): the value stays, the text shows it.
            onFormat();
            return;
        }
        const sdk::EchoGuard echo(writing_);
        if (numtext::inRange(*typed, pinMinimum.getValue(), pinMaximum.getValue())) {
            pinValue = *typed;  // the text stays as the user typed it
            return;
        }
        float c = clamped(*typed);
        pinValue = c;
        pinText = textOf(c);
    }

    float clamped(float v) const { return numtext::clampToRange(v, pinMinimum.getValue(), pinMaximum.getValue()); }
    std::wstring textOf(float v) const { return numtext::formatFloat(v, pinDigits); }

    MpGuiPin<float> pinValue;
    MpGuiPin<float> pinMinimum;
    MpGuiPin<float> pinMaximum;
    MpGuiPin<int32_t> pinDigits;
    StringGuiPin pinText;
    bool writing_ = false;
};

namespace {

int registerFloat2TxtC()
{
    gmpi::Register<QX_Float2TxtC>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_Float2TxtC");
    return 0;
}

[[maybe_unused]] const int registered = registerFloat2TxtC();

}  // namespace
