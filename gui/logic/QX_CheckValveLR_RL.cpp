// One-way valves on raw 32-bit words: whatever the identifier's type, both pins hold one
// word, so a float passes as its bit pattern (0.0 and -0.0 differ) and a one-byte bool
// replaces only the low byte. A longer value gives its first four bytes, as the base
// store takes them.
#include "mp_sdk_gui2.h"

template <bool leftToRight>
class OneWayValve : public SeGuiInvisibleBase {
public:
    OneWayValve()
    {
        initializePin(pinLeft);
        initializePin(pinRight);
    }

    int32_t setPin(int32_t pinId, int32_t voice, int32_t size, const void* data) override
    {
        const int32_t result = GuiPinOwner::setPin(pinId, voice, size, data);
        // The pin write compares the words as integers and sends 4 bytes.
        if (leftToRight && pinId == 0)
            pinRight = pinLeft.getValue();
        else if (!leftToRight && pinId == 1)
            pinLeft = pinRight.getValue();
        return result;
    }

private:
    MpGuiPin<int32_t> pinLeft;
    MpGuiPin<int32_t> pinRight;
};

class QX_CheckValveLR_Bool : public OneWayValve<true> {};
class QX_CheckValveLR_Float : public OneWayValve<true> {};
class QX_CheckValveLR_Int : public OneWayValve<true> {};
class QX_CheckValveRL_Bool : public OneWayValve<false> {};
class QX_CheckValveRL_Float : public OneWayValve<false> {};
class QX_CheckValveRL_Int : public OneWayValve<false> {};

namespace {

int registerOneWayValves()
{
    gmpi::Register<QX_CheckValveLR_Bool>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_CheckValveLR_Bool");
    gmpi::Register<QX_CheckValveLR_Float>::withId(gmpi::MP_SUB_TYPE_GUI2, L"QX_CheckValveLR_Float");
    gmpi::Register<QX_CheckValveLR_Int>::withId(gmpi::MP_SUB_TYPE_GUI2, L"QX_CheckValveLR_Int");
    gmpi::Register<QX_CheckValveRL_Bool>::withId(gmpi::MP_SUB_TYPE_GUI2, L"QX_CheckValveRL_Bool");
    gmpi::Register<QX_CheckValveRL_Float>::withId(gmpi::MP_SUB_TYPE_GUI2, L"QX_CheckValveRL_Float");
    gmpi::Register<QX_CheckValveRL_Int>::withId(gmpi::MP_SUB_TYPE_GUI2, L"QX_CheckValveRL_Int");
    return 0;
}

[[maybe_unused]] const int registered = registerOneWayValves();

}  // namespace
