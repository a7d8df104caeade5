// A switchable check valve: mode 0 passes side A to side B, mode 1 side B to side A, any
// other mode nothing. Writes go through the pin objects, so an equal value is not sent.
#include "mp_sdk_gui2.h"

template <typename T>
class QX_CheckValve : public SeGuiInvisibleBase {
public:
    QX_CheckValve()
    {
        initializePin(pinMode);
        initializePin(pinA, &QX_CheckValve::onA);
        initializePin(pinB, &QX_CheckValve::onB);
    }

private:
    void onA()
    {
        if (busy_ || pinMode != 0)
            return;
        pinB = pinA.getValue();
    }
    void onB()
    {
        if (pinMode != 1)
            return;
        // Side A's echo (and whatever its net sends back meanwhile) must not pass again.
        const sdk::EchoGuard echo(busy_);
        pinA = pinB.getValue();
    }

    MpGuiPin<int32_t> pinMode;
    MpGuiPin<T> pinA;
    MpGuiPin<T> pinB;
    bool busy_ = false;
};

namespace {

int registerCheckValves()
{
    gmpi::Register<QX_CheckValve<int32_t>>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_CheckValveInt");
    gmpi::Register<QX_CheckValve<float>>::withId(gmpi::MP_SUB_TYPE_GUI2, L"QX_CheckValveFloat");
    gmpi::Register<QX_CheckValve<std::wstring>>::withId(gmpi::MP_SUB_TYPE_GUI2, L"QX_CheckValveText");
    gmpi::Register<QX_CheckValve<bool>>::withId(gmpi::MP_SUB_TYPE_GUI2, L"QX_CheckValveBool");
    gmpi::Register<QX_CheckValve<MpBlob>>::withId(gmpi::MP_SUB_TYPE_GUI2, L"QX_CheckValveBlob");
    return 0;
}

[[maybe_unused]] const int registered = registerCheckValves();

}  // namespace
