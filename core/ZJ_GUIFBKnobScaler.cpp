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
    // written, or two wired scalers would hand a NaN back and forth for ever. The busy
    // flag ignores the echo of our own write: the two curves do not round-trip exactly,
    // and some values would otherwise alternate between neighbouring floats for ever.
    void onSetIn()
    {
        if (busy_)
            return;
        const float y = dsp::FeedbackCurve::knobToResponse(pinIn.getValue());
        if (std::isfinite(y)) {
            const sdk::EchoGuard echo(busy_);
            pinOut = y;
        }
    }

    void onSetOut()
    {
        if (busy_)
            return;
        const float x = dsp::FeedbackCurve::responseToKnob(pinOut.getValue());
        if (std::isfinite(x)) {
            const sdk::EchoGuard echo(busy_);
            pinIn = x;
        }
    }

private:
    MpGuiPin<float> pinIn;
    MpGuiPin<float> pinOut;
    bool busy_ = false;
};

namespace {

int registerFBKnobScaler()
{
    gmpi::Register<ZJ_GUIFBKnobScaler>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"ZJ_GUIFBKnobScaler");
    return 0;
}

[[maybe_unused]] const int registered = registerFBKnobScaler();

}  // namespace
