// The product of two floats, at control rate.
#include "mp_sdk_audio.h"

class ZJ_FMul : public MpBase2 {
public:
    ZJ_FMul()
    {
        initializePin(pinA);
        initializePin(pinB);
        initializePin(pinResult);
    }

    // Recomputed on every call, whichever input changed. For example, A = 2.0 and B = -0.5 sends
    // -1.0.
    void onSetPins() override { pinResult = pinB.getValue() * pinA.getValue(); }

private:
    FloatInPin pinA;
    FloatInPin pinB;
    FloatOutPin pinResult;
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<ZJ_FMul>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"ZJ_FMul");
}
