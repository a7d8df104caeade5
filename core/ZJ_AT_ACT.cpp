// One float output that is never written: it holds 0.0, sent once at graph start.
#include "mp_sdk_audio.h"

class ZJ_AT_ACT : public MpBase2 {
public:
    ZJ_AT_ACT() { initializePin(pinValue); }

private:
    FloatOutPin pinValue;
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<ZJ_AT_ACT>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"ZJ_AT_ACT");
}
