// A float and an integer stepped by increment x step within a range. The integer keeps a
// float accumulator, so fractional steps add up over several increments.
#include <cmath>
#include <cstdint>

#include "mp_sdk_gui2.h"

class QX_FloatInc : public SeGuiInvisibleBase {
public:
    QX_FloatInc()
    {
        initializePin(pinValue);
        initializePin(pinMinimum);
        initializePin(pinMaximum);
        initializePin(pinStep);
        initializePin(pinIncrement, &QX_FloatInc::onIncrement);
    }

private:
    void onIncrement()
    {
        const float increment = pinIncrement;
        if (increment == 0.0f)
            return;
        float v = increment * pinStep.getValue() + pinValue.getValue();
        if (v < pinMinimum.getValue())
            v = pinMinimum;
        else if (pinMaximum.getValue() < v)
            v = pinMaximum;
        // A NaN result would stay in the value for every later step.
        if (std::isnan(v))
            return;
        pinValue = v;
    }

    MpGuiPin<float> pinValue;
    MpGuiPin<float> pinMinimum;
    MpGuiPin<float> pinMaximum;
    MpGuiPin<float> pinStep;
    MpGuiPin<float> pinIncrement;
};

class QX_IntInc : public SeGuiInvisibleBase {
public:
    QX_IntInc()
    {
        initializePin(pinValue, &QX_IntInc::onValue);
        initializePin(pinMinimum);
        initializePin(pinMaximum);
        initializePin(pinStep);
        initializePin(pinIncrement, &QX_IntInc::onIncrement);
    }

private:
    // A value set from outside restarts the accumulation; our own write does not.
    void onValue()
    {
        if (!busy_)
            accumulator_ = static_cast<float>(pinValue.getValue());
    }

    void onIncrement()
    {
        const float increment = pinIncrement;
        if (increment == 0.0f)
            return;
        float a = increment * pinStep.getValue() + accumulator_;
        const float minimum = static_cast<float>(pinMinimum.getValue());
        const float maximum = static_cast<float>(pinMaximum.getValue());
        if (a < minimum)
            a = minimum;
        else if (a > maximum)
            a = maximum;
        if (std::isnan(a))
            return;  // a NaN step changes nothing, the accumulator included
        accumulator_ = a;
        const sdk::EchoGuard echo(busy_);
        pinValue = sdk::saturatingInt(a);
    }

    MpGuiPin<int32_t> pinValue;
    MpGuiPin<int32_t> pinMinimum;
    MpGuiPin<int32_t> pinMaximum;
    MpGuiPin<float> pinStep;
    MpGuiPin<float> pinIncrement;
    float accumulator_ = 0.0f;
    bool busy_ = false;
};

namespace {

int registerIncrements()
{
    gmpi::Register<QX_FloatInc>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_FloatInc");
    gmpi::Register<QX_IntInc>::withId(gmpi::MP_SUB_TYPE_GUI2, L"QX_IntInc");
    return 0;
}

[[maybe_unused]] const int registered = registerIncrements();

}  // namespace
