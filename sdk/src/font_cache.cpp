/*
 * Parses a line-based font style file and caches the parsed styles and the text formats built from
 * them. readFontStyles turns text into named FontMetadata. stylesAt reads the style file a host
 * resolves, once per path, and always adds a default "normal" style. GetTextFormat and the
 * custom-format calls key their formats by drawing factory, so each factory gets its own. Both
 * caches live in one process-wide instance and are emptied when removeClient brings the client
 * count to zero.
 */
#include "font_cache.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

#include "file_checks.h"
#include "mp_sdk_gui2.h"

namespace {

constexpr const char* kStyleFile = "fonts.txt";

std::string trimmed(const std::string& s)
{
    // Spaces, tabs and CR are stripped at both ends, so CRLF line ends read like LF ones; an
    // all-blank line gives an empty string.
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return {};
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

bool readWhole(const std::string& text, int32_t& out)
{
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // The whole text must be a decimal integer: "12px" is refused by the *end check, and a value
    // past int32_t fails through ERANGE or the explicit bounds where long is wider.
    if (end == text.c_str() || *end != 0 || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return false;
    out = static_cast<int32_t>(v);
    return true;
}

bool readArgb(const std::string& text, uint32_t& out)
{
    // One to eight hex digits only, with no sign or 0x, so the value always fits 32 bits.
    if (text.empty() || text.size() > 8 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    out = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
    return true;
}

}  // namespace

namespace sdk {

std::map<std::string, FontMetadata> readFontStyles(const std::string& text)
{
    std::map<std::string, FontMetadata> styles;
    std::map<std::string, bool> pixelHeightGiven;
    FontMetadata* current = nullptr;
    std::string currentName;
    std::istringstream lines(text);
    std::string line;
    // Each line is a key, then a value that is the trimmed rest; lines before the first style
    // line, unknown keys and values that fail their check are skipped, leaving the earlier value
    // in place.
    while (std::getline(lines, line)) {
        line = trimmed(line);
        const size_t space = line.find_first_of(" \t");
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? std::string() : trimmed(line.substr(space));
        if (key == "style") {
            if (value.empty())
                continue;
            currentName = value;
            // Naming a style already seen reopens the same entry, so its later lines add to it;
            // the pointer into the map stays valid as other styles are inserted.
            current = &styles[value];
            continue;
        }
        if (current == nullptr)
            continue;
        FontMetadata& s = *current;
        int32_t n = 0;
        uint32_t c = 0;
        if (key == "face" && !value.empty())
            s.faceName = value;
        else if (key == "size" && readWhole(value, n) && n > 0 && n <= FontCache::kMaxFontSize) {
            s.fontSize = n;
            // size also sets pixelHeight unless pixel_height was given for this style, in either
            // order: "size 14" then "pixel_height 18", or the reverse, both leave 14 and 18.
            if (!pixelHeightGiven[currentName])
                s.pixelHeight = n;
        } else if (key == "pixel_height" && readWhole(value, n)) {
            s.pixelHeight = n;
            pixelHeightGiven[currentName] = true;
        } else if (key == "colour" && readArgb(value, c))
            s.textColour = c;
        else if (key == "background" && readArgb(value, c))
            s.backgroundColour = c;
        else if (key == "align" && (value == "left" || value == "centre" || value == "center" || value == "right")) {
            s.alignCentre = value == "centre" || value == "center";
            s.alignRight = value == "right";
        } else if (key == "vertical_offset" && readWhole(value, n))
            s.verticalOffset = n;
        else if (key == "legacy_offset" && (value == "0" || value == "1"))
            s.legacyVerticalOffset = value == "1";
    }
    return styles;
}

}  // namespace sdk

FontCache* FontCache::instance()
{
    static FontCache cache;
    return &cache;
}

void FontCache::removeClient()
{
    // A count already at zero stays there; only the last removal drops every cached format and
    // parsed file.
    if (clients_ > 0 && --clients_ == 0) {
        formats_.clear();
        files_.clear();
    }
}

const FontCache::Styles& FontCache::stylesAt(const std::string& path)
{
    auto it = files_.find(path);
    if (it != files_.end())
        return it->second;
    Styles styles;
    std::string text;
    bool longer = false;
    // Only a regular file: a named pipe in the skin folder must not hang the panel.
    if (!path.empty() && sdk::readRegularFile(path, kMaxStyleFileBytes, text, nullptr, &longer))
        for (auto& [name, style] : sdk::readFontStyles(text))
            styles[name] = std::make_shared<const FontMetadata>(style);
    // A "normal" style always exists, so the lookups that fall back to it with at() do not throw.
    if (!styles.count("normal"))
        styles["normal"] = std::make_shared<const FontMetadata>();
    return files_.emplace(path, std::move(styles)).first->second;
}

namespace {

std::string styleFilePath(gmpi::IMpUserInterfaceHost2* guiHost)
{
    gmpi_sdk::MpString path;
    // Without a host, or when the path cannot be resolved, the empty path is used, which stylesAt
    // serves with only the default "normal" style.
    if (guiHost == nullptr || guiHost->resolveResourcePath(kStyleFile, gmpi::MP_RESOURCE_FONT_STYLES, &path) != gmpi::MP_OK)
        return {};
    return path.str();
}

GmpiDrawing::Factory factoryOf(gmpi_gui::IMpGraphicsHost* graphicsHost)
{
    gmpi::IMpUnknown* object = nullptr;
    if (graphicsHost == nullptr || graphicsHost->getDrawingFactory(&object) != gmpi::MP_OK || object == nullptr)
        return {};
    void* p = nullptr;
    const bool ok = object->queryInterface(GmpiDrawing_API::SE_IID_FACTORY_MPGUI, &p) == gmpi::MP_OK && p != nullptr;
    // The unknown is released whether or not the query succeeded.
    object->release();
    if (!ok)
        return {};
    auto* factory = static_cast<GmpiDrawing_API::IMpFactory*>(p);
    GmpiDrawing::Factory result(factory);
    factory->release();
    return result;
}

// A format carries the style's face, size and alignment, so text drawn with it sits where
// the style says, as the platform's editor that opens over it does.
GmpiDrawing::TextFormat formatOf(const GmpiDrawing::Factory& factory, const FontMetadata& style)
{
    GmpiDrawing::TextFormat format = factory.CreateTextFormat(static_cast<float>(style.fontSize), style.faceName.c_str());
    if (format.isNull())
        return format;
    format.SetTextAlignment(style.alignCentre  ? GmpiDrawing_API::MP1_TEXT_ALIGNMENT_CENTER
                            : style.alignRight ? GmpiDrawing_API::MP1_TEXT_ALIGNMENT_TRAILING
                                               : GmpiDrawing_API::MP1_TEXT_ALIGNMENT_LEADING);
    return format;
}

}  // namespace

std::shared_ptr<const FontMetadata> FontCache::GetStyle(gmpi::IMpUserInterfaceHost2* guiHost, const std::string& style)
{
    const Styles& styles = stylesAt(styleFilePath(guiHost));
    auto it = styles.find(style);
    return it != styles.end() ? it->second : styles.at("normal");
}

GmpiDrawing::TextFormat FontCache::GetTextFormat(gmpi::IMpUserInterfaceHost2* guiHost, gmpi_gui::IMpGraphicsHost* graphicsHost,
                                                 const std::string& style, std::shared_ptr<const FontMetadata>* returnMetadata)
{
    const std::string path = styleFilePath(guiHost);
    const Styles& styles = stylesAt(path);
    const std::string name = styles.count(style) ? style : "normal";
    std::shared_ptr<const FontMetadata> metadata = styles.at(name);
    // The metadata is handed back even when no factory is available and the returned format is
    // null.
    if (returnMetadata != nullptr)
        *returnMetadata = metadata;
    GmpiDrawing::Factory factory = factoryOf(graphicsHost);
    if (factory.isNull())
        return {};
    // The key holds the factory pointer, the style file path behind "style:" and the style name.
    // The same name from different style files or factories therefore gets separate formats, and
    // none of them can match a "custom" entry.
    const auto key = std::make_tuple(static_cast<const void*>(factory.Get()), "style:" + path, name);
    auto it = formats_.find(key);
    if (it != formats_.end())
        return it->second.format;
    GmpiDrawing::TextFormat format = formatOf(factory, *metadata);
    // A null format is not cached, so the next call tries again; an entry keeps the metadata it
    // was built from.
    if (!format.isNull())
        formats_[key] = Entry{format, metadata};
    return format;
}

GmpiDrawing::TextFormat FontCache::GetCustomTextFormat(gmpi_gui::IMpGraphicsHost* graphicsHost, const std::string& key,
                                                       std::shared_ptr<const FontMetadata>* returnMetadata)
{
    GmpiDrawing::Factory factory = factoryOf(graphicsHost);
    if (factory.isNull())
        return {};
    // Only looks up: a key never added for this factory gives a null format and leaves
    // *returnMetadata untouched.
    auto it = formats_.find(std::make_tuple(static_cast<const void*>(factory.Get()), std::string("custom"), key));
    if (it == formats_.end())
        return {};
    if (returnMetadata != nullptr)
        *returnMetadata = it->second.metadata;
    return it->second.format;
}

GmpiDrawing::TextFormat FontCache::AddCustomTextFormat(gmpi_gui::IMpGraphicsHost* graphicsHost, const std::string& key,
                                                       std::shared_ptr<const FontMetadata> metadata)
{
    GmpiDrawing::Factory factory = factoryOf(graphicsHost);
    if (factory.isNull() || metadata == nullptr)
        return {};
    GmpiDrawing::TextFormat format = formatOf(factory, *metadata);
    // Replaces any earlier format with the same key on the same factory.
    if (!format.isNull())
        formats_[std::make_tuple(static_cast<const void*>(factory.Get()), std::string("custom"), key)] = Entry{format, std::move(metadata)};
    return format;
}
