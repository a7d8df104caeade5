// libFuzzer target: the patch parser on any text. Besides sanitizer reports (float-cast
// overflow included) it checks that a refused patch's message starts with the patch's
// name. No plug-in file is ever loaded: a list of plug-in names is emptied first, so the
// parser sees the host's own modules only; "in.wav" next to the patch is a real sound file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "norva/patch.h"
#include "norva/wav.h"

#include "fuzz_scratch.h"

namespace {

using fuzz::check;

std::string folder;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::makeScratchFolder("norva-fuzz-patch", folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    nlohmann::json doc = nlohmann::json::parse(data, data + size, nullptr, false);
    if (doc.is_discarded())
        return 0;
    if (doc.is_object() && (!doc.contains("plugins") || doc["plugins"].is_array())) {
        bool names = true;
        for (const auto& p : doc.value("plugins", nlohmann::json::array()))
            names = names && p.is_string();
        if (names)
            doc["plugins"] = nlohmann::json::array();
    }
    norva::PatchOptions options;
    options.outputDir = folder + "/out";
    try {
        auto patch = norva::Patch::parse(doc, "fuzz.json", folder, options);
    } catch (const norva::PatchError& e) {
        check(std::string(e.what()).rfind("fuzz.json: ", 0) == 0);
    } catch (const std::exception&) {
        // Other failures are reported as they come; a crash is what this looks for.
    }
    return 0;
}
