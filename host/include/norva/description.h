// Module descriptions: what the host knows of a module's pins from outside the plug-in file.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace norva {

struct PinDescription {
    std::string name;
    int direction = 0;  // 0 in, 1 out
    int datatype = 0;   // gmpi::MpPinDatatype
    // The description's default as the bytes of a value of this type, when it gives one
    // (one the type cannot take is the type's zero value).
    std::optional<std::vector<char>> defaultValue;
    std::string enumList;         // informational
    bool autoDuplicate = false;
    std::string parameter;        // patch-memory binding, if any
    bool parameterVolatile = false;  // "volatile": listed; our host saves no patches
    // What a value means where the module reads it as another ("0 means 6"): listed.
    std::string note;

    // What the pin holds before anything is set: its default, or the type's zero value.
    std::vector<char> initialValue() const;
};

// The zero value of a data type: 0, false, an empty text or blob.
std::vector<char> zeroValue(int datatype);

// A pin of one part linked to a pin of the other part of the same module.
struct PinLink {
    int guiPin = -1;
    int dspPin = -1;
    bool guiToDsp = true;
};

struct PartDescription {
    bool present = false;
    std::vector<PinDescription> pins;
};

struct ModuleDescription {
    std::string id;     // UTF-8 form of the module identifier
    std::string name;   // display name
    PartDescription dsp;
    PartDescription gui;
    std::vector<PinLink> links;
};

class DescriptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DescriptionSet {
    std::map<std::string, ModuleDescription> modules;

    const ModuleDescription* find(const std::string& id) const
    {
        auto it = modules.find(id);
        return it == modules.end() ? nullptr : &it->second;
    }
};

// Reads a description file; throws DescriptionError naming the file and the place.
DescriptionSet loadDescriptions(const std::string& path);
// A description file's contents; throws DescriptionError naming `source` and the place.
DescriptionSet parseDescriptions(const nlohmann::json& doc, const std::string& source);

// "float", "audio", ... <-> data type numbers.
std::optional<int> datatypeFromName(const std::string& name);
const char* datatypeName(int datatype);
// "an audio", "a float", ...
std::string datatypeWithArticle(int datatype);

// A part's pins in index order, the autoduplicating pin (the last one) repeated
// `copies` times (0 removes it).
std::vector<PinDescription> expandPins(const PartDescription& part, int copies);
// How many pins expandPins gives, counted without making them; 0 for a part not present.
size_t expandedPinCount(const PartDescription& part, int copies);

// One parameter of a description and the pins tied to it, in index order.
struct ParameterTie {
    std::string parameter;
    bool isVolatile = false;
    std::vector<int> guiPins;
    std::vector<int> dspPins;
};

// The ties of a module's pins, parameters in order of first mention (DSP pins first).
std::vector<ParameterTie> parameterTies(const std::vector<PinDescription>& dspPins,
                                        const std::vector<PinDescription>& guiPins);
// Throws DescriptionError when a description ties pins the host cannot keep in one value:
// a DSP output or audio pin, or pins whose types do not mix (int and enum do).
void checkParameterTies(const ModuleDescription& d, const std::string& where);

}  // namespace norva
