/*
 * Loads a plug-in shared library and gets its factory through the exported MP_GetFactory. When a
 * file with the same path and a .json extension exists, its module descriptions are read too.
 * PluginFile then lists registrations, creates instances by id and subtype, and forwards timer
 * calls to the factory's timer driver interface when it offers one. Free functions check plug-in
 * names, search folders for name.so or libname.so, and build the default folder list from
 * $NORVA_PLUGIN_PATH and a plugins folder beside the executable.
 */
#include "norva/plugin_file.h"
#include "norva/shown_text.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>

#include "gmpi/mp_gfx_api.h"
#include "gmpi/mp_text.h"

namespace fs = std::filesystem;

namespace norva {

PluginFile::PluginFile(const std::string& path) : path_(path)
{
    // RTLD_NOW resolves every symbol at load time, so a missing symbol fails here. RTLD_LOCAL
    // keeps this library's symbols from resolving symbols for later loads.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* err = dlerror();
        throw LoadError(path + ": cannot load plug-in file: " + (err ? err : "unknown error"));
    }
    auto entry = reinterpret_cast<MP_GetFactoryFunc>(dlsym(handle_, "MP_GetFactory"));
    if (entry == nullptr) {
        // A throwing constructor does not run the destructor, so the library is closed here by
        // hand on each failure.
        dlclose(handle_);
        throw LoadError(path + ": not a plug-in file (no MP_GetFactory)");
    }
    void* f = nullptr;
    if (entry(&f) != gmpi::MP_OK || f == nullptr) {
        dlclose(handle_);
        throw LoadError(path + ": MP_GetFactory failed");
    }
    factory_ = static_cast<gmpi::IMpFactory*>(f);

    // For example, /p/libX.so reads /p/libX.json. A description file that fails to parse throws
    // out of the constructor.
    fs::path desc = fs::path(path).replace_extension(".json");
    if (fs::exists(desc)) {
        descriptions_ = loadDescriptions(desc.string());
        hasDescriptions_ = true;
    }
}

PluginFile::~PluginFile()
{
    if (handle_ != nullptr)
        dlclose(handle_);
}

std::string PluginFile::name() const
{
    std::string stem = fs::path(path_).stem().string();
    // A leading "lib" is dropped, so libfoo.so is named foo.
    if (stem.rfind("lib", 0) == 0)
        stem = stem.substr(3);
    return stem;
}

std::vector<Registration> PluginFile::registrations() const
{
    std::vector<Registration> out;
    // Entries the factory fails to report, or reports with no id, are skipped.
    int32_t n = factory_->getRegisteredCount();
    for (int32_t i = 0; i < n; ++i) {
        const wchar_t* id = nullptr;
        int32_t subtype = 0;
        if (factory_->getRegistered(i, &id, subtype) == gmpi::MP_OK && id != nullptr)
            out.push_back({sdk::wideToUtf8(std::wstring(id)), subtype});
    }
    return out;
}

// The factory's status is passed back through result when a pointer is given. Any status other
// than MP_OK gives the caller null.
gmpi::IMpUnknown* PluginFile::create(const std::string& id, int subtype, int32_t* result) const
{
    void* object = nullptr;
    std::wstring wid = sdk::utf8ToWide(id);
    int32_t r = factory_->createInstance(wid.c_str(), subtype, &object);
    if (result != nullptr)
        *result = r;
    return r == gmpi::MP_OK ? static_cast<gmpi::IMpUnknown*>(object) : nullptr;
}

// Does nothing when the factory has no timer driver.
void PluginFile::advanceTimers(int64_t nowMs) const
{
    void* p = nullptr;
    if (factory_->queryInterface(gmpi::MP_IID_TIMER_DRIVER, &p) == gmpi::MP_OK && p != nullptr)
        static_cast<gmpi::IMpTimerDriver*>(p)->advanceTo(nowMs);
}

// Without a timer driver, the time reads 0. The next two queries give -1 in that case.
int64_t PluginFile::timerTime() const
{
    void* p = nullptr;
    if (factory_->queryInterface(gmpi::MP_IID_TIMER_DRIVER, &p) != gmpi::MP_OK || p == nullptr)
        return 0;
    return static_cast<gmpi::IMpTimerDriver*>(p)->getTime();
}

int64_t PluginFile::nextTimerDue() const
{
    void* p = nullptr;
    if (factory_->queryInterface(gmpi::MP_IID_TIMER_DRIVER, &p) != gmpi::MP_OK || p == nullptr)
        return -1;
    return static_cast<gmpi::IMpTimerDriver*>(p)->getNextDue();
}

int PluginFile::defaultTimerPeriod() const
{
    void* p = nullptr;
    if (factory_->queryInterface(gmpi::MP_IID_TIMER_DRIVER, &p) != gmpi::MP_OK || p == nullptr)
        return -1;
    return static_cast<gmpi::IMpTimerDriver*>(p)->getDefaultPeriod();
}

// Returns an empty string for an acceptable name and a message otherwise. The checks run in order,
// so a name holding both a zero byte and a slash reports the zero byte.
std::string pluginNameProblem(const std::string& name)
{
    if (name.find('\0') != std::string::npos)
        return "plug-in file name " + quotedText(name) + " holds a zero character";
    if (name.find('/') != std::string::npos)
        return "plug-in file " + quotedText(name) +
               " is a path: a patch names plug-in files by name, found in $NORVA_PLUGIN_PATH and in plugins/ beside norva";
    if (name.size() > 249)  // with "lib" and ".so", past 255 bytes
        return "plug-in file name " + quotedText(name) + " is longer than a file name may be";
    if (name.empty())
        return "an empty plug-in file name";
    return std::string();
}

namespace {

std::string foldersText(const std::vector<std::string>& folders)
{
    std::string looked;
    for (const auto& folder : folders)
        looked += (looked.empty() ? "" : ", ") + folder;
    // With no folders at all, the message says to set the environment variable.
    return looked.empty() ? "no folder: set $NORVA_PLUGIN_PATH" : looked;
}

}  // namespace

std::string findPluginByName(const std::string& name, const std::vector<std::string>& folders)
{
    const std::string problem = pluginNameProblem(name);
    if (!problem.empty())
        throw LoadError(problem);
    for (const auto& folder : folders) {
        // Folders are searched in order, and within each folder name.so is tried before
        // libname.so. The first match wins.
        for (const std::string& file : {name + ".so", "lib" + name + ".so"}) {
            const fs::path p = fs::path(folder) / file;
            std::error_code ec;
            if (fs::is_regular_file(p, ec))
                return p.string();
        }
    }
    throw LoadError("plug-in file \"" + name + "\" not found (looked for " + name + ".so and lib" + name + ".so in " +
                    foldersText(folders) + ")");
}

const std::vector<std::string>& norvaPluginNames()
{
    static const std::vector<std::string> names = {"NorvaCore", "NorvaVoice", "NorvaGui", "NorvaDspMac", "NorvaCoreMac"};
    return names;
}

std::string norvaPluginSearch(const std::vector<std::string>& folders)
{
    std::string files;
    for (const auto& name : norvaPluginNames())
        files += (files.empty() ? "" : ", ") + name + ".so";
    return files + " in " + foldersText(folders);
}

std::string findPluginFile(const std::string& nameOrPath, const std::vector<std::string>& folders)
{
    // A text with a slash, or one naming an existing file, is taken as a path as it is. Only bare
    // names are searched for.
    if (nameOrPath.find('/') != std::string::npos || fs::exists(nameOrPath))
        return nameOrPath;
    return findPluginByName(nameOrPath, folders);
}

std::vector<std::string> defaultPluginFolders()
{
    std::vector<std::string> folders;
    if (const char* env = std::getenv("NORVA_PLUGIN_PATH")) {
        std::string s = env;
        size_t start = 0;
        // Splits on colons and skips empty pieces: "a::b:" gives a and b. Letting start reach
        // size() handles the last piece, and start = size() + 1 ends the loop.
        while (start <= s.size()) {
            size_t end = s.find(':', start);
            if (end == std::string::npos)
                end = s.size();
            if (end > start)
                folders.push_back(s.substr(start, end - start));
            start = end + 1;
        }
    }
    char exe[4096];
    // readlink does not add a terminator. Reading at most size - 1 bytes leaves room to add one at
    // n. Folders from the environment come first, so they are searched before the one beside the
    // executable.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = 0;
        folders.push_back((fs::path(exe).parent_path() / "plugins").string());
    }
    return folders;
}

}  // namespace norva
