// Links a feedback knob's position and the response it drives through the feedback warp
// curve, in both directions.
#include <cmath>

#include "dsp/feedback_curve.h"
#include "mp_sdk_gui2.h"

class ZJ_GUIFBKnobScaler : public SeGuiInvisibleBase {
public:
    ZJ_GUIFBKnobScaler()
    {
        initializePin(pinIn, &ZJ_GUIFBKnobScaler::onSetIn);
        initializePin(pinOut, &ZJ_GUIFBKnobScaler::onSetOut);
    }

    // Inputs past the curve's poles (or NaN) give non-finite results; those are not
    // written, or two wired scalers would hand a NaN back and forth for ever.
    void onSetIn()
    {
        const float y = dsp::FeedbackCurve::knobToResponse(pinIn.getValue());
        if (std::isfinite(y))
            pinOut = y;
    }

    void onSetOut()
    {
        const float x = dsp::FeedbackCurve::responseToKnob(pinOut.getValue());
        if (std::isfinite(x))
            pinIn = x;
    }

private:
    MpGuiPin<float> pinIn;
    MpGuiPin<float> pinOut;
};

namespace {

int registerFBKnobScaler()
{
    sdk::gammaLookupTables();
    gmpi::Register<ZJ_GUIFBKnobScaler>::withId(gmpi::MP_SUB_TYPE_GUI2, L"ZJ_GUIFBKnobScaler");
    return 0;
}

[[maybe_unused]] const int registered = registerFBKnobScaler();

}  // namespace
