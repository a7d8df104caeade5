// The larger of two floats, at control rate.
#include "mp_sdk_audio.h"

class ZJ_FMax : public MpBase2 {
public:
    ZJ_FMax()
    {
        initializePin(pinA);
        initializePin(pinB);
        initializePin(pinResult);
    }

    // An unordered comparison picks b.
    void onSetPins() override { pinResult = pinA.getValue() > pinB.getValue() ? pinA.getValue() : pinB.getValue(); }

private:
    FloatInPin pinA;
    FloatInPin pinB;
    FloatOutPin pinResult;
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<ZJ_FMax>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"ZJ_FMax");
}
