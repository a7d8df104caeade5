/*
 * Reads JSON module descriptions into a DescriptionSet keyed by module id. Each module may have a
 * dsp part and a gui part listing pins, plus links between them. parsePart turns each pin object
 * into a PinDescription, checking its direction and type and encoding its default.
 * checkParameterTies then rejects pins tied to one parameter whose types cannot share a value.
 * Helpers map type names to and from datatype codes, give each type's zero value, and expand an
 * autoduplicating pin into numbered copies.
 */
#include "norva/description.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "gmpi/mp_api.h"
#include "norva/value_codec.h"

namespace norva {

namespace {

// Pairs each type name as a description writes it with its datatype code. datatypeFromName
// searches it by name and datatypeName searches it by code.
const std::pair<const char*, int> kTypes[] = {
    {"enum", 0}, {"text", 1}, {"midi", 2}, {"bool", 4}, {"audio", 5}, {"float", 6}, {"int", 8}, {"blob", 10},
};

// Two pins may share a parameter value if their types are equal, or if each is an int32 or an
// enum.
bool typesMix(int a, int b)
{
    auto intLike = [](int t) { return t == gmpi::MP_INT32 || t == gmpi::MP_ENUM; };
    return a == b || (intLike(a) && intLike(b));
}

std::string q(const std::string& s) { return "\"" + s + "\""; }

// Every failure throws DescriptionError, prefixed with where, a path such as "file: modules[2]
// (osc).dsp", to which a pin index is added.
PartDescription parsePart(const nlohmann::json& j, const std::string& where)
{
    PartDescription part;
    part.present = true;
    if (!j.is_object() || !j.contains("pins") || !j["pins"].is_array())
        throw DescriptionError(where + ": expected an object with a \"pins\" array");
    int index = 0;
    for (const auto& p : j["pins"]) {
        std::string at = where + ".pins[" + std::to_string(index++) + "]";
        if (!p.is_object())
            throw DescriptionError(at + ": expected an object");
        PinDescription pin;
        // A missing name leaves the pin with an empty name.
        pin.name = p.value("name", "");
        std::string dir = p.value("direction", "");
        if (dir == "in")
            pin.direction = 0;
        else if (dir == "out")
            pin.direction = 1;
        else
            throw DescriptionError(at + ": direction must be \"in\" or \"out\"");
        auto type = datatypeFromName(p.value("type", ""));
        if (!type)
            throw DescriptionError(at + ": unknown pin type \"" + p.value("type", "") + "\"");
        pin.datatype = *type;
        // A default that encodePatchValue cannot encode for this type becomes the type's zero
        // value instead of failing the load. An absent or null default leaves defaultValue empty,
        // so initialValue falls back to zero.
        if (p.contains("default") && !p["default"].is_null()) {
            try {
                pin.defaultValue = encodePatchValue(pin.datatype, p["default"]);
            } catch (const ValueError&) {
                pin.defaultValue = zeroValue(pin.datatype);
            }
        }
        pin.enumList = p.value("enum", "");
        pin.autoDuplicate = p.value("autoDuplicate", false);
        pin.parameter = p.value("parameter", "");
        pin.parameterVolatile = p.value("volatile", false);
        pin.note = p.value("note", "");
        part.pins.push_back(std::move(pin));
    }
    return part;
}

}  // namespace

// Returns four zero bytes for float, audio, int and enum, and sizeof(bool) bytes for bool. Text,
// blob and unknown types get an empty value.
std::vector<char> zeroValue(int datatype)
{
    switch (datatype) {
    case gmpi::MP_FLOAT32:
    case gmpi::MP_AUDIO:
    case gmpi::MP_INT32:
    case gmpi::MP_ENUM:
        return std::vector<char>(4, 0);
    case gmpi::MP_BOOL:
        return std::vector<char>(sizeof(bool), 0);
    default:
        return {};
    }
}

// Uses the described default when there is one, else the type's zero value.
std::vector<char> PinDescription::initialValue() const { return defaultValue ? *defaultValue : zeroValue(datatype); }

std::optional<int> datatypeFromName(const std::string& name)
{
    for (const auto& [n, t] : kTypes)
        if (name == n)
            return t;
    // An unknown name gives nullopt, so the caller can report the name it did not recognise.
    return std::nullopt;
}

const char* datatypeName(int datatype)
{
    for (const auto& [n, t] : kTypes)
        if (t == datatype)
            return n;
    // Any code not in the table is shown as "?".
    return "?";
}

std::string datatypeWithArticle(int datatype)
{
    const std::string name = datatypeName(datatype);
    // Chooses "an" when the name starts with a vowel, as in "an int", "an enum" and "an audio",
    // but "a float".
    return (name.find_first_of("aeiou") == 0 ? "an " : "a ") + name;
}

// Modules are read in order and each is checked before it is inserted. The first bad module, or a
// repeated id, throws, and no partial set is returned.
DescriptionSet parseDescriptions(const nlohmann::json& doc, const std::string& source)
{
    DescriptionSet set;
    if (!doc.is_object() || !doc.contains("modules") || !doc["modules"].is_array())
        throw DescriptionError(source + ": expected an object with a \"modules\" array");
    int index = 0;
    for (const auto& m : doc["modules"]) {
        std::string where = source + ": modules[" + std::to_string(index++) + "]";
        if (!m.is_object() || !m.contains("id") || !m["id"].is_string())
            throw DescriptionError(where + ": a module needs a string \"id\"");
        ModuleDescription d;
        d.id = m["id"].get<std::string>();
        where += " (" + d.id + ")";
        // The display name defaults to the id.
        d.name = m.value("name", d.id);
        if (m.contains("dsp"))
            d.dsp = parsePart(m["dsp"], where + ".dsp");
        if (m.contains("gui"))
            d.gui = parsePart(m["gui"], where + ".gui");
        if (m.contains("links")) {
            for (const auto& l : m["links"]) {
                PinLink link;
                // A link with no gui or dsp index gets -1. The link runs gui to dsp unless "from"
                // names something other than "gui".
                link.guiPin = l.value("gui", -1);
                link.dspPin = l.value("dsp", -1);
                link.guiToDsp = l.value("from", std::string("gui")) == "gui";
                d.links.push_back(link);
            }
        }
        // Ties are checked before the duplicate test, so a module that is both repeated and badly
        // tied reports the tie.
        checkParameterTies(d, where);
        if (set.modules.count(d.id))
            throw DescriptionError(where + ": described twice");
        set.modules.emplace(d.id, std::move(d));
    }
    return set;
}

DescriptionSet loadDescriptions(const std::string& path)
{
    // Binary mode hands the bytes to the JSON parser unchanged.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw DescriptionError(path + ": cannot open module descriptions");
    // Read whole, then parsed: the parser reads a string several times faster than a stream,
    // and every run that loads a plug-in file pays for it.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        // The message is trimmed of the JSON library's tag by jsonErrorText.
        throw DescriptionError(path + ": " + jsonErrorText(e));
    }
    return parseDescriptions(doc, path);
}

// For example, copies 3 on a pin "In" gives "In", "In 2" and "In 3", and copies 0 drops the pin
// entirely.
std::vector<PinDescription> expandPins(const PartDescription& part, int copies)
{
    // The autoduplicating pin (always the last) stands for `copies` instances of itself.
    std::vector<PinDescription> pins;
    pins.reserve(part.pins.size() + static_cast<size_t>(std::max(copies, 1)));
    for (const auto& p : part.pins) {
        if (!p.autoDuplicate) {
            pins.push_back(p);
            continue;
        }
        for (int i = 0; i < copies; ++i) {
            PinDescription copy = p;
            if (i > 0)
                copy.name = p.name + " " + std::to_string(i + 1);
            pins.push_back(copy);
        }
    }
    return pins;
}

// Gives the count expandPins would produce, without building the list. An absent part counts 0,
// and negative copies count as 0.
size_t expandedPinCount(const PartDescription& part, int copies)
{
    if (!part.present)
        return 0;
    size_t count = 0;
    for (const auto& p : part.pins)
        count += p.autoDuplicate ? static_cast<size_t>(std::max(copies, 0)) : 1;
    return count;
}

// Groups pins by parameter name in first-seen order, with DSP pins read before GUI pins. Each tie
// keeps pin indexes into the list the pin came from. A tie is volatile if any of its pins is.
std::vector<ParameterTie> parameterTies(const std::vector<PinDescription>& dspPins,
                                        const std::vector<PinDescription>& guiPins)
{
    std::vector<ParameterTie> ties;
    auto add = [&](const std::vector<PinDescription>& pins, bool gui) {
        for (size_t i = 0; i < pins.size(); ++i) {
            if (pins[i].parameter.empty())
                continue;
            auto it = std::find_if(ties.begin(), ties.end(),
                                   [&](const ParameterTie& t) { return t.parameter == pins[i].parameter; });
            if (it == ties.end()) {
                ties.push_back({pins[i].parameter, false, {}, {}});
                // The new tie is the last element. Taking end() - 1 after push_back avoids using
                // an iterator that the push may have invalidated.
                it = ties.end() - 1;
            }
            it->isVolatile = it->isVolatile || pins[i].parameterVolatile;
            (gui ? it->guiPins : it->dspPins).push_back(static_cast<int>(i));
        }
    };
    add(dspPins, false);
    add(guiPins, true);
    return ties;
}

// Works on the unexpanded pin lists, so tie indexes match d.dsp.pins and d.gui.pins.
void checkParameterTies(const ModuleDescription& d, const std::string& where)
{
    for (const auto& tie : parameterTies(d.dsp.pins, d.gui.pins)) {
        const PinDescription* first = nullptr;
        // Compares each pin with the tie's first pin. For example, an int DSP pin followed by an
        // enum GUI pin passes, but a float pin after either one throws.
        auto check = [&](const PinDescription& pin, const char* part) {
            if (first != nullptr && !typesMix(first->datatype, pin.datatype))
                throw DescriptionError(where + ": parameter " + q(tie.parameter) +
                                       " ties pins that cannot share a value: " + datatypeWithArticle(first->datatype) + " " +
                                       q(first->name) + " and " + datatypeWithArticle(pin.datatype) + " " + q(pin.name) +
                                       " (" + part + ")");
            if (first == nullptr)
                first = &pin;
        };
        for (int i : tie.dspPins) {
            const auto& pin = d.dsp.pins[static_cast<size_t>(i)];
            // A tied DSP pin must be a non-audio input. Tied GUI pins are checked only for type,
            // in either direction.
            if (pin.direction != gmpi::MP_IN || pin.datatype == gmpi::MP_AUDIO)
                throw DescriptionError(where + ": parameter " + q(tie.parameter) + " names DSP pin " + q(pin.name) +
                                       "; only control inputs take a stored value");
            check(pin, "DSP");
        }
        for (int i : tie.guiPins)
            check(d.gui.pins[static_cast<size_t>(i)], "GUI");
    }
}

}  // namespace norva
