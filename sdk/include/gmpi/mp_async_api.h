// Plug-in boundary for objects that finish later (a platform text editor, a file
// dialog): the part hands the host a completion callback when it shows one.
#pragma once

#include "gmpi/mp_api.h"

namespace gmpi_gui {

// Called once by the host when a shown object finishes, on the GUI thread; result 0
// means accepted. An object released before it finishes never calls it.
class ICompletionCallback : public gmpi::IMpUnknown {
public:
    virtual void onComplete(int32_t result) = 0;
};

// {7E2B4C19-5A3D-4F60-8B1E-C94D2A7F0635}
inline constexpr gmpi::MpGuid SE_IID_COMPLETION_CALLBACK = {0x7E2B4C19, 0x5A3D, 0x4F60, {0x8B, 0x1E, 0xC9, 0x4D, 0x2A, 0x7F, 0x06, 0x35}};

}  // namespace gmpi_gui
