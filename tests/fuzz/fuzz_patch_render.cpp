// libFuzzer target: builds and renders any patch text for a few blocks, as `norva render`
// does: modules of NorvaCore and NorvaGui (built again for this target), the panel and its
// drawn controls, pointer events, menu choices, timed values, answers to dialogs and text
// editors, text savers and loaders, the GUI trace and the output files. Besides sanitizer
// reports it checks that a refused patch's message names the patch, that warnings do too,
// and that a render leaves no temporary (hidden) file behind.
//
// Everything is written into a scratch folder: the render runs there, no text of the patch
// may hold "/" or "..", or start with ".", and the modules that make paths of their own (the file browser and
// requester, the file-name split and append, the text encoder and decoder, which make any
// character from numbers) are left out, so a text saver can only name a file beside it.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "norva/patch.h"
#include "norva/wav.h"

#include "fuzz_scratch.h"

namespace fs = std::filesystem;

namespace {

using fuzz::check;

std::string folder;

// A few blocks: a render long enough to play events, frames and answers, short enough
// for thousands of runs.
constexpr double kLongestSeconds = 0.02;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::makeScratchFolder("norva-fuzz-render", folder);
    fs::create_directories(folder + "/skin");
    // Loaded for good: the fuzzer keeps reading the coverage counters of their code, which
    // must not go away when a patch lets go of its files.
    for (const char* plugin : {"/NorvaCore.so", "/NorvaGui.so"})
        if (::dlopen((std::string(NORVA_FUZZ_PLUGIN_DIR) + plugin).c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr)
            std::abort();
    return 0;
}

namespace {

// No text that could name a place outside the scratch folder.
bool confined(const nlohmann::json& j)
{
    if (j.is_string()) {
        const std::string& s = j.get_ref<const std::string&>();
        return s.find('/') == std::string::npos && s.find("..") == std::string::npos && (s.empty() || s[0] != '.');
    }
    if (j.is_object())
        for (const auto& [key, value] : j.items())
            if (!confined(nlohmann::json(key)) || !confined(value))
                return false;
    if (j.is_array())
        for (const auto& value : j)
            if (!confined(value))
                return false;
    return true;
}

bool leftOut(const std::string& type)
{
    for (const char* id : {"QX_FileBrowser", "QX_FileReq", "QX_SplitFName", "QX_AppendFName", "ZJ_GUIStrEnc", "ZJ_GUIStrDec"})
        if (type == id)
            return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    nlohmann::json doc = nlohmann::json::parse(data, data + size, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !confined(doc))
        return 0;
    if (doc.contains("modules") && doc["modules"].is_array())
        for (const auto& m : doc["modules"])
            if (m.is_object() && m.contains("type") && m["type"].is_string() && leftOut(m["type"].get<std::string>()))
                return 0;
    doc["plugins"] = {"NorvaCore", "NorvaGui"};
    const double asked = doc.contains("duration") && doc["duration"].is_number() ? doc["duration"].get<double>() : 0.01;
    doc["duration"] = std::clamp(asked, 0.001, kLongestSeconds);
    if (doc.contains("sampleRate") && doc["sampleRate"].is_number() && doc["sampleRate"].get<double>() > 96000.0)
        doc["sampleRate"] = 96000;
    const std::string out = folder + "/out";
    fs::remove_all(out);
    fs::create_directories(out);
    norva::PatchOptions options;
    options.pluginFolders = {NORVA_FUZZ_PLUGIN_DIR};
    options.outputDir = out;
    options.warn = [](const std::string& w) { check(w.rfind("fuzz.json: ", 0) == 0); };
    try {
        auto patch = norva::Patch::parse(doc, "fuzz.json", folder, options);
        patch->render();
    } catch (const norva::PatchError& e) {
        check(std::string(e.what()).rfind("fuzz.json: ", 0) == 0);
    } catch (const std::exception&) {
        // Other failures are reported as they come; a crash is what this looks for.
    }
    for (const auto& e : fs::recursive_directory_iterator(out))
        check(e.path().filename().string()[0] != '.');
    return 0;
}

// Fontconfig keeps its font caches for the life of the process: not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
