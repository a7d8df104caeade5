// Out = In1 + In2; with reverse enabled, a value arriving at Out sets In1 = Out - In2.
// Sums wrap around on overflow.
#include <cstdint>

#include "mp_sdk_gui2.h"

namespace {

int32_t wrappingAdd(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t wrappingSub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }

}  // namespace

class ZJ_GUIIntAdd : public SeGuiInvisibleBase {
public:
    ZJ_GUIIntAdd()
    {
        initializePin(pinIn1, &ZJ_GUIIntAdd::onSetIn1);
        initializePin(pinIn2, &ZJ_GUIIntAdd::onSetIn2);
        initializePin(pinReverse);
        initializePin(pinOut, &ZJ_GUIIntAdd::onSetOut);
    }

    void onSetIn1()
    {
        if (busy_)
            return;
        pinOut = wrappingAdd(pinIn2.getValue(), pinIn1.getValue());
    }

    void onSetIn2() { pinOut = wrappingAdd(pinIn1.getValue(), pinIn2.getValue()); }

    void onSetOut()
    {
        if (!pinReverse.getValue())
            return;
        const sdk::EchoGuard echo(busy_);  // our In1 may come back to us while it is sent
        pinIn1 = wrappingSub(pinOut.getValue(), pinIn2.getValue());
    }

private:
    MpGuiPin<int32_t> pinIn1;
    MpGuiPin<int32_t> pinIn2;
    MpGuiPin<bool> pinReverse;
    MpGuiPin<int32_t> pinOut;
    bool busy_ = false;
};

namespace {

int registerIntAdd()
{
    gmpi::Register<ZJ_GUIIntAdd>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"ZJ_GUIIntAdd");
    return 0;
}

[[maybe_unused]] const int registered = registerIntAdd();

}  // namespace
