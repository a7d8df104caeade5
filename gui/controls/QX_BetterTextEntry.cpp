// A line (or block) of text in a skin font style on a filled box. Releasing the pointer
// over it opens the host's text editor over the control; an accepted edit becomes the
// text. Carries the context menu and tooltip pins.
#include <algorithm>
#include <cstdint>

#include "MenuTooltipPins.h"
#include "font_cache.h"
#include "mp_completion.h"
#include "mp_drawing.h"
#include "mp_sdk_gui_gfx.h"

using namespace GmpiDrawing;

namespace {

// A colour that the control does not set: the style's colour applies.
const Color kStyleColour(0.0f, 0.0f, 0.0f, -1.0f);

}  // namespace

// Style and multi-line changes build a cached text format, and colour changes store either a
// parsed colour or the alpha -1 marker. OnRender fills the box, and draws the text only once a
// style is in. A press takes capture. The release opens one platform editor at a time, and its
// completion writes the edited text back.
class QX_BetterTextEntry : public norva_gui::MenuTooltipControl, public FontCacheClient {
public:
    QX_BetterTextEntry()
    {
        // Text and dimming only repaint. Style and multi-line both rebuild the format, because the
        // cache key holds both.
        initializePin(pinText, &QX_BetterTextEntry::redraw);
        initializePin(pinStyle, &QX_BetterTextEntry::onStyleChanged);
        initializePin(pinTextColour, &QX_BetterTextEntry::onColoursChanged);
        initializePin(pinBackgroundColour, &QX_BetterTextEntry::onColoursChanged);
        initializePin(pinMultiLine, &QX_BetterTextEntry::onStyleChanged);
        // Editable and mouse-down have no handler: the pointer methods read or write them.
        initializePin(pinEditable);
        initializePin(pinDimmed, &QX_BetterTextEntry::redraw);
        initializePin(menuPins.toolTip);
        initializePin(menuPins.menuItems);
        initializePin(menuPins.menuSelection);
        initializePin(pinMouseDown);
    }
    ~QX_BetterTextEntry() override
    {
        // Before the completion handler goes: a released editor never calls it.
        if (editor_ != nullptr)
            editor_->release();
    }

    // Takes all the space offered, but never less than 4 by 4: an offer of 0 by 20 gives 4 by 20.
    int32_t measure(MP1_SIZE available, MP1_SIZE* returnDesiredSize) override
    {
        if (returnDesiredSize != nullptr)
            *returnDesiredSize = MP1_SIZE{std::max(4.0f, available.width), std::max(4.0f, available.height)};
        return gmpi::MP_OK;
    }
    int32_t OnRender(gmpi::IMpUnknown* drawingContext) override;
    int32_t onPointerDown(int32_t flags, MP1_POINT point) override;
    int32_t onPointerUp(int32_t flags, MP1_POINT point) override;

private:
    void redraw() { invalidateRect(); }
    // A cache hit reuses the stored format and fills style_. A miss fetches the plain style's
    // format into style_, then adds a copy under the key with wrapping set. For example, style
    // "normal" with multi-line gives the key "TextEntry4Gui:text:normal:multiline", which keeps it
    // apart from the single-line one.
    void onStyleChanged()
    {
        const std::string style = sdk::wideToUtf8(pinStyle.getValue());
        std::string key = "TextEntry4Gui:text:" + style;
        if (pinMultiLine.getValue())
            key += ":multiline";
        FontCache* cache = FontCache::instance();
        format_ = cache->GetCustomTextFormat(getGuiHost(), key, &style_);
        if (format_.isNull()) {
            cache->GetTextFormat(getHost(), getGuiHost(), style, &style_);
            format_ = cache->AddCustomTextFormat(getGuiHost(), key, style_);
            format_.SetWordWrapping(pinMultiLine.getValue() ? GmpiDrawing_API::MP1_WORD_WRAPPING_WRAP
                                                            : GmpiDrawing_API::MP1_WORD_WRAPPING_NO_WRAP);
        }
        invalidateMeasure();
    }
    void onColoursChanged()
    {
        // kStyleColour is passed as the default; a result whose alpha is -1 makes OnRender use the
        // style's colour instead.
        textColour_ = sdk::colorFromText(pinTextColour.getValue(), kStyleColour);
        backgroundColour_ = sdk::colorFromText(pinBackgroundColour.getValue(), kStyleColour);
        invalidateRect();
    }
    // Drawing text and editing need a style taken in; the box alone does not.
    bool hasStyle() const { return style_ != nullptr && !format_.isNull(); }
    void onEditDone(gmpi_gui::IMpPlatformTextEdit* editor, int32_t result);

    StringGuiPin pinText;
    StringGuiPin pinStyle;
    StringGuiPin pinTextColour;
    StringGuiPin pinBackgroundColour;
    MpGuiPin<bool> pinMultiLine;
    MpGuiPin<bool> pinEditable;
    MpGuiPin<bool> pinDimmed;
    MpGuiPin<bool> pinMouseDown;

    // Both start as the marker, so the style's colours show until a colour pin sets one.
    Color textColour_ = kStyleColour;
    Color backgroundColour_ = kStyleColour;
    // Stays null until onStyleChanged finds or builds a format; hasStyle and OnRender check it.
    TextFormat format_;
    std::shared_ptr<const FontMetadata> style_;
    // A single handler serves every edit; onPointerUp rebinds it before each showAsync.
    gmpi_gui::MpCompletionHandler completion_;
    // Held from onPointerUp until onEditDone, a newer edit, or the destructor releases it.
    gmpi_gui::IMpPlatformTextEdit* editor_ = nullptr;
};

int32_t QX_BetterTextEntry::OnRender(gmpi::IMpUnknown* drawingContext)
{
    Graphics g(drawingContext);
    if (!g)
        return gmpi::MP_FAIL;
    // Default metadata gives colours while no style has been taken in.
    const FontMetadata fallback;
    const FontMetadata& style = style_ ? *style_ : fallback;
    Color background = backgroundColour_.a == -1.0f ? sdk::colorFromArgb(style.backgroundColour) : backgroundColour_;
    Color text = textColour_.a == -1.0f ? sdk::colorFromArgb(style.textColour) : textColour_;
    // Dimming halves both alphas, so an opaque 1.0 becomes 0.5.
    if (pinDimmed.getValue()) {
        background.a *= 0.5f;
        text.a *= 0.5f;
    }
    const MP1_RECT& r = getRect();
    // The box is inset 3 pixels on every side, and it is drawn even without a style.
    g.FillRectangle(Rect(r.left + 3.0f, r.top + 3.0f, r.right - 3.0f, r.bottom - 3.0f), g.CreateSolidColorBrush(background));
    if (!hasStyle())
        return gmpi::MP_OK;

    // Older skins placed text by the face's pixel height (integer division, towards zero).
    int64_t v = 0;
    // Arial at pixel height 24 gives 24 / -20 = -1, moving the text up one pixel. MS Sans Serif at
    // 13 gives 13 / -7 = -1.
    if (style.legacyVerticalOffset) {
        v = style.verticalOffset;
        if (style.faceName == "Arial")
            v += style.pixelHeight / -20;
        else if (style.faceName == "MS Sans Serif")
            v += style.pixelHeight / -7;
    }
    const float offset = static_cast<float>(v);
    // The same inset rectangle, shifted by the offset; clipping keeps the text inside it.
    g.DrawText(sdk::wideToUtf8(pinText.getValue()), format_,
               Rect(r.left + 3.0f, r.top + 3.0f + offset, r.right - 3.0f, r.bottom - 3.0f + offset),
               g.CreateSolidColorBrush(text), GmpiDrawing_API::MP1_DRAW_TEXT_OPTIONS_CLIP);
    return gmpi::MP_OK;
}

int32_t QX_BetterTextEntry::onPointerDown(int32_t flags, MP1_POINT /*point*/)
{
    // Other buttons are reported as handled but do nothing.
    if ((flags & gmpi_gui::POINTER_FLAG_PRIMARY) == 0)
        return gmpi::MP_OK;
    // Capture makes the release come here even off the control; onPointerUp needs it.
    if (getGuiHost() != nullptr)
        getGuiHost()->setCapture();
    // Writes only on a change, so no equal value is sent again.
    if (!pinMouseDown.getValue())
        pinMouseDown = true;
    return gmpi::MP_OK;
}

int32_t QX_BetterTextEntry::onPointerUp(int32_t /*flags*/, MP1_POINT /*point*/)
{
    // A release without a captured press opens nothing.
    if (!holdsCapture())
        return gmpi::MP_FAIL;
    getGuiHost()->releaseCapture();
    if (pinMouseDown.getValue())
        pinMouseDown = false;
    if (!pinEditable.getValue() || !hasStyle())
        return gmpi::MP_OK;

    MP1_RECT rect = getRect();
    gmpi::IMpUnknown* object = nullptr;
    // If the host gives no editor, the text stays as it is.
    if (getGuiHost()->createPlatformTextEdit(&rect, &object) != gmpi::MP_OK || object == nullptr)
        return gmpi::MP_OK;
    void* p = nullptr;
    // On success, p carries the reference that editor_ keeps; the creation reference is dropped
    // next.
    const bool isEditor = object->queryInterface(gmpi_gui::SE_IID_GRAPHICS_PLATFORM_TEXT_EDIT, &p) == gmpi::MP_OK && p != nullptr;
    object->release();
    if (!isEditor)
        return gmpi::MP_OK;
    // The old editor goes, and with it any completion it still owed.
    if (editor_ != nullptr)
        editor_->release();
    editor_ = static_cast<gmpi_gui::IMpPlatformTextEdit*>(p);

    // Centre gives 2, right 1, left 0; multi-line adds 0x10000, so centred multi-line text gives
    // 0x10002.
    int32_t alignment = style_->alignCentre ? 2 : (style_->alignRight ? 1 : 0);
    if (pinMultiLine.getValue())
        alignment += 0x10000;
    editor_->setAlignment(alignment);
    editor_->setTextSize(static_cast<float>(style_->fontSize));
    editor_->setText(sdk::wideToUtf8(pinText.getValue()).c_str());
    // The completion keeps this pointer, so onEditDone can tell whether the edit is still the
    // current one.
    gmpi_gui::IMpPlatformTextEdit* shown = editor_;
    completion_.set([this, shown](int32_t result) { onEditDone(shown, result); });
    editor_->showAsync(&completion_);
    return gmpi::MP_OK;
}

void QX_BetterTextEntry::onEditDone(gmpi_gui::IMpPlatformTextEdit* editor, int32_t result)
{
    // Only the editor this completion was bound to: a replaced one owes nothing.
    if (editor != editor_)
        return;
    // Only result 0 copies the editor's text; any result still releases the editor below.
    if (result == 0) {
        gmpi_sdk::MpString text;
        editor_->getText(&text);
        const std::wstring edited = sdk::utf8ToWide(text.str());
        // The pin is written only when the text differs.
        if (edited != pinText.getValue())
            pinText = edited;
        invalidateRect();
    }
    editor_->release();
    editor_ = nullptr;
}

namespace {
int registerTextEntry()
{
    // Registers the class under this name as a GUI control when the file's statics are set up.
    return gmpi::Register<QX_BetterTextEntry>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_BetterTextEntry");
}
[[maybe_unused]] const int registered = registerTextEntry();
}  // namespace
