// Options for patches the tests load: the built plug-in files, and the render's warnings
// collected where a test asks for them.
#pragma once

#include <string>
#include <vector>

#include "harness.h"
#include "norva/patch.h"

namespace norva::test {

inline PatchOptions patchOptions(std::vector<std::string>* warnings = nullptr)
{
    PatchOptions o;
    o.pluginFolders = {pluginDir()};
    if (warnings != nullptr)
        o.warn = [warnings](const std::string& w) { warnings->push_back(w); };
    return o;
}

}  // namespace norva::test
