// Skin font styles and their text formats: one cache per plug-in file, shared by every
// text control in it, built on first use.
//
// Styles come from the skin's style file "fonts.txt" (a "FontStyles" resource the GUI
// host resolves), one key and its value a line:
//
//   style normal          starts a style; the lines below set its fields
//   face DejaVu Sans      font face as written (the rest of the line)
//   size 12               font size, whole pixels, 1 to 1000
//   pixel_height 14       whole pixels; defaults to the size
//   colour FF000000       text colour, eight hex digits alpha red green blue
//   background 00000000   background colour, the same form
//   align left            left, centre (also center) or right
//   vertical_offset 0     whole pixels
//   legacy_offset 0       1: the offset is corrected for the face as older skins had it
//
// Lines before the first "style" line, unknown keys, and values that do not read are
// ignored; a later line overrides an earlier one. A style the file does not define (or
// every style, without a file) is "normal": the file's, else the built-in one below.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "gmpi/mp_gfx_api.h"
#include "mp_drawing.h"

struct FontMetadata {
    std::string faceName = "DejaVu Sans";
    int32_t fontSize = 12;
    int32_t pixelHeight = 12;
    uint32_t textColour = 0xFF000000u;        // alpha, red, green, blue
    uint32_t backgroundColour = 0x00000000u;  // alpha, red, green, blue
    bool alignCentre = false;
    bool alignRight = false;
    int32_t verticalOffset = 0;
    bool legacyVerticalOffset = false;
};

namespace sdk {

// The styles of a style file's text by name; an empty text gives none.
std::map<std::string, FontMetadata> readFontStyles(const std::string& text);

}  // namespace sdk

class FontCache {
public:
    static FontCache* instance();

    // The text format of a skin style (its face, size and alignment), made with the
    // graphics host's drawing factory on first use; `returnMetadata` receives the style. Empty without a factory.
    GmpiDrawing::TextFormat GetTextFormat(gmpi::IMpUserInterfaceHost2* guiHost, gmpi_gui::IMpGraphicsHost* graphicsHost,
                                          const std::string& style, std::shared_ptr<const FontMetadata>* returnMetadata);
    // The format cached under `key` and its style record, or an empty format when none is.
    GmpiDrawing::TextFormat GetCustomTextFormat(gmpi_gui::IMpGraphicsHost* graphicsHost, const std::string& key,
                                                std::shared_ptr<const FontMetadata>* returnMetadata);
    // A new format from a style record (face, size and alignment), cached under `key` with it.
    GmpiDrawing::TextFormat AddCustomTextFormat(gmpi_gui::IMpGraphicsHost* graphicsHost, const std::string& key,
                                                std::shared_ptr<const FontMetadata> metadata);
    // The style record alone.
    std::shared_ptr<const FontMetadata> GetStyle(gmpi::IMpUserInterfaceHost2* guiHost, const std::string& style);

    void addClient() { ++clients_; }
    // The last client to go frees every cached format and style.
    void removeClient();
    size_t formatCount() const { return formats_.size(); }

    static constexpr size_t kMaxStyleFileBytes = 1 << 20;
    // Larger sizes are ignored: a skin file must not make the panel lay out giant glyphs.
    static constexpr int32_t kMaxFontSize = 1000;

private:
    FontCache() = default;
    struct Entry {
        GmpiDrawing::TextFormat format;
        std::shared_ptr<const FontMetadata> metadata;
    };
    using Styles = std::map<std::string, std::shared_ptr<const FontMetadata>>;
    const Styles& stylesAt(const std::string& path);
    // Formats belong to the backend that made them: keyed by factory, then by key.
    // Plain styles are keyed by their file and name, custom ones by their own key.
    std::map<std::tuple<const void*, std::string, std::string>, Entry> formats_;
    std::map<std::string, Styles> files_;  // by the style file's resolved path
    int clients_ = 0;
};

// Registers with the font cache for its lifetime; the calls a text control makes.
class FontCacheClient {
public:
    FontCacheClient() { FontCache::instance()->addClient(); }
    virtual ~FontCacheClient() { FontCache::instance()->removeClient(); }
    FontCacheClient(const FontCacheClient&) = delete;
    FontCacheClient& operator=(const FontCacheClient&) = delete;

    GmpiDrawing::TextFormat GetTextFormat(gmpi::IMpUserInterfaceHost2* guiHost, gmpi_gui::IMpGraphicsHost* graphicsHost,
                                          const std::string& style)
    {
        return FontCache::instance()->GetTextFormat(guiHost, graphicsHost, style, nullptr);
    }
    std::shared_ptr<const FontMetadata> GetFontMetatdata(gmpi::IMpUserInterfaceHost2* guiHost, const std::string& style)
    {
        return FontCache::instance()->GetStyle(guiHost, style);
    }
};
