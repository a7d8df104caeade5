// Example patches rendered as `make demo` renders them: the patch loaded from examples/
// with the built plug-in files, its outputs written to a temporary folder and read back.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "norva/patch.h"
#include "norva/wav.h"

namespace norva::test {

// Every audio file examples/<name> writes, in the order the render reports them.
inline std::vector<AudioData> renderExample(const std::string& name)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("norva-render-" + name + "-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    PatchOptions options;
    options.pluginFolders = {pluginDir()};
    options.outputDir = dir.string();
    std::vector<AudioData> written;
    for (const auto& file : Patch::load(std::string(NORVA_SOURCE_DIR) + "/examples/" + name, options)->render())
        written.push_back(readAudioFile(file));
    fs::remove_all(dir);
    return written;
}

}  // namespace norva::test
