// The headless host's platform text editor: it records what the part sets, waits for the
// patch's answer ("textEdits" entries) and hands back the answered text.
#pragma once

#include <string>

#include "gmpi/mp_gfx_api.h"
#include "norva/async_objects.h"

namespace norva {

// A new editor over `rect` of the part named `label`, reference count 1, or null.
gmpi::IMpUnknown* createPlatformTextEdit(AsyncObjects& objects, const std::string& label, const GmpiDrawing_API::MP1_RECT& rect);

}  // namespace norva
