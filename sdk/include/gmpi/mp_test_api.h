// SDK state that tests observe, outside the plug-in interfaces a host relies on. Reached by
// queryInterface on the file's factory; hosts never ask for it.
#pragma once

#include "gmpi/mp_api.h"

namespace gmpi {

class IMpTestExtension : public IMpUnknown {
public:
    // How many times the colour tables were built in this plug-in file (0 or 1).
    virtual int32_t getGammaTableBuildCount() = 0;
};

// {E1B07D43-92C6-4F15-A3D8-6B40C2F97E18}
inline constexpr MpGuid MP_IID_TEST_EXTENSION = {0xE1B07D43, 0x92C6, 0x4F15, {0xA3, 0xD8, 0x6B, 0x40, 0xC2, 0xF9, 0x7E, 0x18}};

}  // namespace gmpi
