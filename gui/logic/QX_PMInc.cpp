// Steps a value held in 0..1 by increment x step on every non-zero increment.
#include <cmath>

#include "mp_sdk_gui2.h"

class QX_PMInc : public SeGuiInvisibleBase {
public:
    QX_PMInc()
    {
        initializePin(pinValue);
        initializePin(pinStep);
        initializePin(pinIncrement, &QX_PMInc::onIncrement);
    }

private:
    void onIncrement()
    {
        const float increment = pinIncrement;
        if (increment == 0.0f)
            return;
        float v = increment * pinStep.getValue() + pinValue.getValue();
        // A NaN increment or step passes the clamp and would stick in the value for good.
        if (std::isnan(v))
            return;
        if (v < 0.0f)
            v = 0.0f;
        else if (v > 1.0f)
            v = 1.0f;
        pinValue = v;
    }

    MpGuiPin<float> pinValue;
    MpGuiPin<float> pinStep;
    MpGuiPin<float> pinIncrement;
};

namespace {

int registerPMInc()
{
    gmpi::Register<QX_PMInc>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_PMInc");
    return 0;
}

[[maybe_unused]] const int registered = registerPMInc();

}  // namespace
