// What the patch fuzz targets share: a check that stops the run, and a scratch folder
// with a short real sound file "in.wav" in it, removed when the run ends.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "norva/wav.h"

namespace fuzz {

inline void check(bool ok)
{
    if (!ok)
        std::abort();
}

// Makes the folder (its name from `prefix`) and remembers it in `folder` for the removal
// at exit; the plug-in path of the environment is dropped, so only the target's own
// plug-in files count.
inline void makeScratchFolder(const char* prefix, std::string& folder)
{
    ::unsetenv("NORVA_PLUGIN_PATH");
    std::string name = std::string("/tmp/") + prefix + "-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr)
        std::abort();
    folder = name;
    norva::AudioData sound;
    sound.sampleRate = 48000;
    sound.channels.assign(2, std::vector<float>(480, 0.25f));
    norva::writeWavFloat(folder + "/in.wav", sound);
    static std::string* removed = &folder;
    std::atexit([] { std::filesystem::remove_all(*removed); });
}

}  // namespace fuzz
