// A loaded plug-in file: its factory and the module descriptions beside it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gmpi/mp_api.h"
#include "norva/description.h"

namespace norva {

class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Registration {
    std::string id;  // UTF-8
    int subtype = 0;
};

class PluginFile {
public:
    // Loads the shared library with local symbol binding, so files never share SDK
    // state, and reads "<file without extension>.json" when present.
    explicit PluginFile(const std::string& path);
    ~PluginFile();
    PluginFile(const PluginFile&) = delete;
    PluginFile& operator=(const PluginFile&) = delete;

    const std::string& path() const { return path_; }
    std::string name() const;  // file name without folder and extension
    gmpi::IMpFactory* factory() const { return factory_; }
    std::vector<Registration> registrations() const;
    const DescriptionSet& descriptions() const { return descriptions_; }
    bool hasDescriptions() const { return hasDescriptions_; }

    // The new instance's IMpUnknown with reference count 1, or null; `result` gets
    // the factory's answer (0, -1 or -2).
    gmpi::IMpUnknown* create(const std::string& id, int subtype, int32_t* result = nullptr) const;

    // The file's shared timers, driven by the host's clock; the file's default period.
    void advanceTimers(int64_t nowMs) const;
    int64_t timerTime() const;
    int64_t nextTimerDue() const;  // -1 when no timer runs
    int defaultTimerPeriod() const;

private:
    std::string path_;
    void* handle_ = nullptr;
    gmpi::IMpFactory* factory_ = nullptr;
    DescriptionSet descriptions_;
    bool hasDescriptions_ = false;
};

// Finds a plug-in file by name ("NorvaCore") in the given folders, or takes a path (as a
// user gives one on the command line).
std::string findPluginFile(const std::string& nameOrPath, const std::vector<std::string>& folders);
// Finds a plug-in file only by name, only in the given folders: a name with a path
// separator in it (or a zero character) is refused before anything is looked up.
std::string findPluginByName(const std::string& name, const std::vector<std::string>& folders);
// Why `name` cannot name a plug-in file, or the empty text.
std::string pluginNameProblem(const std::string& name);

// The folders of plug-in files: those of $NORVA_PLUGIN_PATH, then plugins/ beside the
// running program.
std::vector<std::string> defaultPluginFolders();

// The system's own plug-in files, in the order they are loaded when none are named.
const std::vector<std::string>& norvaPluginNames();
// Where those were looked for, for a message: "NorvaCore.so, ... in a, b".
std::string norvaPluginSearch(const std::vector<std::string>& folders);

}  // namespace norva
