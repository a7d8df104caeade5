/*
 * Builds a text listing of a loaded plug-in file. For each registration it shows the id, the
 * described name and the subtype. For each described module it adds one line per pin of the
 * matching part: direction, type, name, initial value, enum items, autoduplication and parameter
 * tie. listedValue decodes a pin value's raw bytes for display. isDrawnControl creates a GUI
 * instance to test whether it offers the graphics interface.
 */
#include "norva/module_listing.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "gmpi/mp_gfx_api.h"
#include "gmpi/mp_text.h"
#include "it_enum_list.h"
#include "norva/shown_text.h"

namespace norva {

namespace {

std::string q(const std::string& s) { return "\"" + s + "\""; }

const char* subtypeName(int subtype) { return subtype == 0 ? "DSP" : subtype == 2 ? "GUI" : "?"; }

// Reads a T from the start of the bytes. Too few bytes give a zero-initialised T rather than a
// read past the end.
template <typename T>
T read(const std::vector<char>& bytes)
{
    T v{};
    if (bytes.size() >= sizeof v)
        std::memcpy(&v, bytes.data(), sizeof v);
    return v;
}

std::string pinLine(size_t index, const PinDescription& p)
{
    // Indexes below 10 get a leading space, so one-digit and two-digit indexes line up.
    std::string line = "    " + std::string(index < 10 ? " " : "") + std::to_string(index) + " " +
                       (p.direction == 0 ? "in " : "out") + " " + datatypeName(p.datatype);
    // Pads to column 17 with at least one space. For example, "     3 in  float" is 16 characters
    // and gets one space, while an enum line of 15 gets two.
    line.append(line.size() < 17 ? 17 - line.size() : 1, ' ');
    line += clippedText(p.name);
    if (p.direction == 0)  // what an output holds is its own to say
        line += " = " + listedValue(p.datatype, p.initialValue());
    if (!p.note.empty())
        line += " (" + p.note + ")";
    if (p.datatype == gmpi::MP_ENUM && !p.enumList.empty())
        line += "  items: " + clippedText(listedItems(p.enumList), 4 * kShownCharacters);
    // Shows the names and indexes that the first three copies take, following the naming used by
    // expandPins.
    if (p.autoDuplicate)
        line += "  (autoduplicating: \"copies\" makes " + q(p.name) + ", " + q(p.name + " 2") + ", " + q(p.name + " 3") +
                " ... at indexes " + std::to_string(index) + ", " + std::to_string(index + 1) + ", " + std::to_string(index + 2) +
                " ...)";
    if (!p.parameter.empty())
        line += "  [parameter " + quotedText(p.parameter) + (p.parameterVolatile ? ", volatile]" : "]");
    return line + "\n";
}

}  // namespace

std::string listedValue(int datatype, const std::vector<char>& bytes)
{
    char text[48];
    switch (datatype) {
    case gmpi::MP_FLOAT32:
    case gmpi::MP_AUDIO:
        std::snprintf(text, sizeof text, "%g", static_cast<double>(read<float>(bytes)));
        return text;
    case gmpi::MP_INT32:
    case gmpi::MP_ENUM:
        return std::to_string(read<int32_t>(bytes));
    case gmpi::MP_BOOL:
        return read<bool>(bytes) ? "true" : "false";
    case gmpi::MP_STRING: {
        // Text values are raw wchar_t units. A trailing partial character, if any, is left out.
        std::wstring wide(bytes.size() / sizeof(wchar_t), L'\0');
        if (!wide.empty())
            std::memcpy(wide.data(), bytes.data(), wide.size() * sizeof(wchar_t));
        return quotedText(sdk::wideToUtf8(wide));
    }
    case gmpi::MP_BLOB:
        return "(a blob of " + std::to_string(bytes.size()) + " bytes)";
    default:
        return "?";
    }
}

std::string listedItems(const std::string& enumList)
{
    const it_enum_list items(sdk::utf8ToWide(enumList));
    // A range list is shown as written. Otherwise each entry appears as its value and text,
    // separated by commas.
    if (items.IsRange())
        return enumList;
    std::string text;
    for (const auto& e : items.entries())
        text += (text.empty() ? "" : ", ") + std::to_string(e.value) + " " + sdk::wideToUtf8(e.text);
    return text;
}

bool isDrawnControl(const PluginFile& plugin, const std::string& id)
{
    // A GUI part counts as drawn only if it can be created and answers the graphics interface
    // query. Both the queried interface and the instance are released before returning.
    gmpi::IMpUnknown* part = plugin.create(id, gmpi::MP_SUB_TYPE_GUI2);
    if (part == nullptr)
        return false;
    void* graphics = nullptr;
    const bool drawn = part->queryInterface(gmpi_gui_api::MP_IID_GUI_GRAPHICS2, &graphics) == gmpi::MP_OK && graphics != nullptr;
    if (drawn)
        static_cast<gmpi::IMpUnknown*>(graphics)->release();
    part->release();
    return drawn;
}

std::string moduleListing(const PluginFile& plugin)
{
    std::string out = shownText(plugin.name()) + " (" + shownText(plugin.path()) + ")\n";
    for (const auto& r : plugin.registrations()) {
        // find gives null for a registration with no description, and such a registration is
        // listed as undescribed.
        const auto* d = plugin.descriptions().find(r.id);
        std::string kind = subtypeName(r.subtype);
        if (r.subtype == gmpi::MP_SUB_TYPE_GUI2)
            kind += isDrawnControl(plugin, r.id) ? ", a drawn control: may go on a panel" : ", not drawn: no panel";
        out += "  " + clippedText(r.id) + (d != nullptr && !d->name.empty() ? "  " + quotedText(d->name) : "") + "  subtype " +
               std::to_string(r.subtype) + " (" + kind + ")\n";
        if (d == nullptr) {
            out += "    (no description)\n";
            continue;
        }
        // Subtype 0 lists the DSP pins. Any other subtype lists the GUI pins.
        const PartDescription& part = r.subtype == 0 ? d->dsp : d->gui;
        for (size_t i = 0; i < part.pins.size(); ++i)
            out += pinLine(i, part.pins[i]);
    }
    return out;
}

}  // namespace norva
