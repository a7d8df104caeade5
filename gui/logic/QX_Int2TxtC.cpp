// An integer within a range and its decimal text, kept in step both ways.
#include "mp_sdk_gui2.h"
#include "number_text.h"

class QX_Int2TxtC : public SeGuiInvisibleBase {
public:
    QX_Int2TxtC()
    {
        initializePin(pinValue, &QX_Int2TxtC::onFormat);
        initializePin(pinMinimum);
        initializePin(pinMaximum);
        initializePin(pinText, &QX_Int2TxtC::onParse);
    }

private:
    // The text shows the clamped value; the value pin keeps what it was given.
    void onFormat()
    {
        if (writing_)
            return;
        const sdk::EchoGuard echo(writing_);
        pinText = numtext::formatInt(clamped(pinValue));
    }

    void onParse()
    {
        if (writing_)
            return;
        std::optional<int64_t> typed = numtext::parseInt(pinText);
        if (!typed) {
            // Nothing to read (a cleared field, a word): the value stays, the text shows it.
            onFormat();
            return;
        }
        const sdk::EchoGuard echo(writing_);
        // Parsed as int64, so a number beyond int32 is simply out of range and clamps.
        const int64_t lo = pinMinimum.getValue(), hi = pinMaximum.getValue();
        if (numtext::inRange(*typed, lo, hi)) {
            pinValue = static_cast<int32_t>(*typed);
            return;
        }
        int32_t c = numtext::clampToInt32Range(*typed, pinMinimum, pinMaximum);
        pinValue = c;
        pinText = numtext::formatInt(c);
    }

    int32_t clamped(int32_t v) const { return numtext::clampToRange(v, pinMinimum.getValue(), pinMaximum.getValue()); }

    MpGuiPin<int32_t> pinValue;
    MpGuiPin<int32_t> pinMinimum;
    MpGuiPin<int32_t> pinMaximum;
    StringGuiPin pinText;
    bool writing_ = false;
};

namespace {

int registerInt2TxtC()
{
    gmpi::Register<QX_Int2TxtC>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_Int2TxtC");
    return 0;
}

[[maybe_unused]] const int registered = registerInt2TxtC();

}  // namespace
