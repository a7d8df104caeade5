// Cairo/Pango raster backend.
#include "norva/draw/raster.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <string>
#include <unistd.h>
#include <vector>

#include "counted.h"
#include "pixel_budget.h"
#include "file_checks.h"
#include "norva/atomic_file.h"
#include "norva/draw/image_file.h"
#include "mp_drawing.h"

namespace norva::draw {

namespace {

using namespace GmpiDrawing_API;
using detail::clampCoord;
using detail::Counted;
using detail::finite;
using detail::PixelBudget;
using detail::PixelCharge;

// Lets a drawing call recognise objects of this backend among whatever it is handed.
// {8FE4BAE5-F2B6-47BF-9DF4-575E2289FCCD}
constexpr gmpi::MpGuid IID_RASTER_OBJECT = {0x8FE4BAE5, 0xF2B6, 0x47BF, {0x9D, 0xF4, 0x57, 0x5E, 0x22, 0x89, 0xFC, 0xCD}};

class BrushState;

class RasterObject {
public:
    virtual ~RasterObject() = default;
    // Brushes answer for themselves, sparing every drawing call a cross-cast.
    virtual const BrushState* brushState() const { return nullptr; }
};

// The backend object behind an interface pointer, or null for a foreign (or null) one.
// Borrowed: the caller's reference keeps it alive.
template <class T>
T* own(gmpi::IMpUnknown* unknown)
{
    if (unknown == nullptr) return nullptr;
    void* p = nullptr;
    if (unknown->queryInterface(IID_RASTER_OBJECT, &p) != gmpi::MP_OK || p == nullptr) return nullptr;
    auto* object = static_cast<RasterObject*>(p);
    unknown->release();
    return dynamic_cast<T*>(object);
}

// Text and metrics use unhinted outlines so that layout does not depend on the pixel grid.
cairo_font_options_t* fontOptions()
{
    static cairo_font_options_t* options = [] {
        cairo_font_options_t* o = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
        return o;
    }();
    return options;
}

// Pango keeps its font map for the life of the process; hand it back at exit. Fontconfig's
// own caches stay (tearing them down asserts when a cache is still referenced, which
// happens at random); the tests' leak checker is told to expect them.
bool textUsed = false;
struct TextTeardown {
    ~TextTeardown()
    {
        if (!textUsed) return;
        pango_cairo_font_map_set_default(nullptr);
    }
} textTeardown;

double srgbUnit(float linear) { return sdk::linearToSrgbByte(linear) / 255.0; }
double unitAlpha(float a) { return a > 0.0f ? (a < 1.0f ? a : 1.0) : 0.0; }  // NaN gives 0

cairo_matrix_t toCairo(const MP1_MATRIX_3X2& m) { return {m._11, m._12, m._21, m._22, m._31, m._32}; }
bool matrixUsable(const MP1_MATRIX_3X2& m)
{
    if (!finite(m._11, m._12, m._21, m._22, m._31, m._32)) return false;
    cairo_matrix_t c = toCairo(m);
    return cairo_matrix_invert(&c) == CAIRO_STATUS_SUCCESS;
}

const MP1_MATRIX_3X2 kIdentity{1, 0, 0, 1, 0, 0};

// --- Images ------------------------------------------------------------------------

cairo_user_data_key_t pixelBufferKey;

// Pixels decoded from a file, owned by the surface made on them.
cairo_user_data_key_t decodedPixelsKey;
void deleteDecodedPixels(void* words) { delete static_cast<std::vector<uint32_t>*>(words); }

// A transparent ARGB32 image whose rows are exactly width x 4 bytes apart, so pixel
// (x, y) is word y x width + x whatever Cairo would pick as stride. Null when refused.
// Whether an image of width x height pixels (each side clamped first) may be made.
bool imageSizeOk(int width, int height)
{
    return static_cast<long long>(std::clamp(width, 0, kMaxImageSide)) * std::clamp(height, 0, kMaxImageSide) <= kMaxImagePixels;
}

// Null when the size is refused or the memory cannot be had: the caller, which knows which,
// tells the host.
cairo_surface_t* makeImage(int width, int height, const PixelBudget& budget, bool partImage = true)
{
    if (!imageSizeOk(width, height)) return nullptr;
    width = std::clamp(width, 0, kMaxImageSide);
    height = std::clamp(height, 0, kMaxImageSide);
    if (width == 0 || height == 0) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    void* buffer = budget.allocate(width, height, partImage);
    if (buffer == nullptr) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create_for_data(static_cast<unsigned char*>(buffer), CAIRO_FORMAT_ARGB32,
                                                             width, height, width * 4);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(s, &pixelBufferKey, buffer, std::free) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        std::free(buffer);
        return nullptr;
    }
    return s;
}


// --- Deferred drawing ----------------------------------------------------------------
//
// A context records what it is asked to draw and rasterises it only when its pixels are
// read: a lock, a file, a query of the clip, or another image drawing this one when that
// image is itself rasterised. A control that redraws a busy layer every frame, while only
// the last frame is ever looked at, then costs the recording of its frames, not their
// strokes. Replay makes exactly the Cairo calls that drawing at once would have made, in
// the same order from the same state, so the pixels do not depend on when they are made.

class Painter;

// One reference to a Cairo pattern, shared by the recorded calls that use it.
class Pattern {
public:
    Pattern() = default;
    explicit Pattern(cairo_pattern_t* adopted) : p_(adopted) {}
    Pattern(const Pattern& o) : p_(o.p_ ? cairo_pattern_reference(o.p_) : nullptr) {}
    Pattern(Pattern&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Pattern& operator=(Pattern o) noexcept
    {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Pattern()
    {
        if (p_) cairo_pattern_destroy(p_);
    }
    cairo_pattern_t* get() const { return p_; }

private:
    cairo_pattern_t* p_ = nullptr;
};

// A brush as it was when a call was made. A solid colour is kept as its numbers and made
// into a pattern only if the call is rasterised; other brushes keep their pattern.
struct Paint {
    bool solid = false;
    MP1_COLOR colour{};
    double opacity = 1.0;
    Pattern pattern;
    // A new reference to the pattern, or null when the brush draws nothing.
    cairo_pattern_t* create() const
    {
        if (solid)
            return cairo_pattern_create_rgba(srgbUnit(colour.r), srgbUnit(colour.g), srgbUnit(colour.b), unitAlpha(colour.a) * opacity);
        return pattern.get() ? cairo_pattern_reference(pattern.get()) : nullptr;
    }
};

// Device pixels [left, right) x [top, bottom).
struct PixelBox {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool empty() const { return right <= left || bottom <= top; }
    bool contains(const PixelBox& b) const { return b.empty() || (left <= b.left && top <= b.top && b.right <= right && b.bottom <= bottom); }
    PixelBox within(const PixelBox& o) const
    {
        return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
    }
};

// A line, the call a busy trace makes by the thousand: kept without an allocation of its own.
struct LineCall {
    MP1_POINT from, to;
    Paint paint;
    float width;
};

// One recorded call. A placement starts the painter afresh (no clips, no transform), so
// the state calls before it matter only to the paints between them and it.
struct Recorded {
    enum class Kind { State, Placement, Paint };
    Kind kind = Kind::State;
    PixelBox reach;  // a paint changes no pixel outside it
    std::variant<std::function<void(Painter&)>, LineCall> call;
    size_t bytes = 0;  // what it holds copied beyond its own size (a text)
    void run(Painter& painter);
};

// An image and the drawing recorded for it but not yet rasterised. Contexts and bitmaps
// of one image share it; a recorded call that draws another image holds that image's
// canvas until it is replayed or dropped.
class Canvas : public std::enable_shared_from_this<Canvas> {
public:
    // `charge`: the image's share of the budget, held as long as the canvas. `owner`: whom
    // a failure to draw on it names.
    Canvas(cairo_surface_t* surface, std::shared_ptr<PixelBudget> budget, PixelCharge charge = {}, std::string owner = {})
        : surface_(cairo_surface_reference(surface)), width_(cairo_image_surface_get_width(surface)),
          height_(cairo_image_surface_get_height(surface)), budget_(std::move(budget)), charge_(std::move(charge)),
          owner_(std::move(owner)) {}
    // An image whose pixels are made when first needed: one drawn only to be drawn over
    // again costs no memory for them. The size is one makeImage accepts.
    Canvas(int width, int height, std::shared_ptr<PixelBudget> budget, PixelCharge charge, std::string owner)
        : width_(std::clamp(width, 0, kMaxImageSide)), height_(std::clamp(height, 0, kMaxImageSide)), budget_(std::move(budget)),
          charge_(std::move(charge)), owner_(std::move(owner)) {}
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    cairo_surface_t* surface()
    {
        if (surface_ == nullptr) {
            surface_ = makeImage(width_, height_, *budget_);
            // Out of memory: the host hears of it, and the image is an empty one, which
            // draws nothing and refuses locks.
            if (surface_ == nullptr) {
                outOfMemory("a " + PixelBudget::size(width_, height_) + " image");
                surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 0, 0);
            }
        }
        return surface_;
    }
    PixelBudget& budget() const { return *budget_; }
    const std::shared_ptr<PixelBudget>& sharedBudget() const { return budget_; }
    const std::string& owner() const { return owner_; }
    // Memory for `what` (an image, or drawing on this one) could not be had.
    void outOfMemory(const std::string& what) const { budget_->outOfMemory(PixelBudget::of(what, owner_)); }
    int width() const { return width_; }
    int height() const { return height_; }
    PixelBox whole() const { return {0, 0, width(), height()}; }

    // Adds a call. `repaints`: the pixels it sets whatever they held, so that earlier
    // paints that reach nowhere else can be forgotten.
    void record(Recorded call, const PixelBox* repaints = nullptr);
    // Rasterises what was recorded, in order.
    void flush();
    // The painter, up to date, for a question about its state.
    Painter& painterNow();
    // Before the pixels change: images whose recorded calls read them read them now.
    void aboutToChange();
    // The up-to-date surface for a caller that may read or write it directly.
    cairo_surface_t* pixels()
    {
        flush();
        aboutToChange();
        return surface();
    }
    void readBy(const std::shared_ptr<Canvas>& reader);
    // A new canvas with a copy of these pixels and nothing recorded.
    std::shared_ptr<Canvas> copy();

    int pendingReads = 0;  // recorded calls of other canvases that draw this one
    int locks = 0;         // pixel accesses handed out and not yet given back
    int handles = 0;       // the contexts and bitmaps that stand for this image

private:
    void forgetCovered(const PixelBox& repainted);

    cairo_surface_t* surface_ = nullptr;
    int width_, height_;
    std::shared_ptr<PixelBudget> budget_;
    PixelCharge charge_;
    std::string owner_;
    std::unique_ptr<Painter> painter_;
    // In blocks, not one array: a frame's thousands of calls then reuse small freed
    // blocks rather than claim and give back a large array each frame.
    std::deque<Recorded> pending_;
    size_t pendingBytes_ = 0;  // the texts the pending calls hold
    std::vector<std::weak_ptr<Canvas>> readers_;
    bool replaying_ = false;
};

// Past this many recorded calls, or calls holding this many bytes of text, a canvas
// rasterises them, so that memory stays bounded for an image that is drawn on and on
// without ever being repainted from scratch, whatever the texts drawn on it.
constexpr size_t kMaxRecordedCalls = size_t{1} << 16;
constexpr size_t kMaxRecordedBytes = size_t{64} << 20;

// A recorded call's hold on the image it draws.
class SourceRef {
public:
    explicit SourceRef(std::shared_ptr<Canvas> canvas) : canvas_(std::move(canvas)) { ++canvas_->pendingReads; }
    SourceRef(const SourceRef& o) : canvas_(o.canvas_) { ++canvas_->pendingReads; }
    SourceRef& operator=(const SourceRef&) = delete;
    ~SourceRef() { --canvas_->pendingReads; }
    Canvas& operator*() const { return *canvas_; }
    Canvas* operator->() const { return canvas_.get(); }

private:
    std::shared_ptr<Canvas> canvas_;
};

class RasterFactory;

template <class Interface>
class Resource : public Counted<Interface>, public RasterObject {
public:
    explicit Resource(RasterFactory* factory);
    ~Resource() override;
    void GetFactory(IMpFactory** returnFactory) override;

protected:
    // The resource's own interface ids, and this backend's id for its objects.
    template <class... Ids>
    int32_t answerAs(const gmpi::MpGuid& iid, void** out, const Ids&... iids)
    {
        return gmpi::answerInterface(this, iid, out, gmpi::offer<Interface>(this, iids..., gmpi::MP_IID_UNKNOWN),
                                     gmpi::offer<RasterObject>(this, IID_RASTER_OBJECT));
    }
    RasterFactory* factory_;
};

class RasterBitmap;

class RasterPixels final : public Counted<IMpBitmapPixels> {
public:
    RasterPixels(std::shared_ptr<Canvas> canvas, int32_t flags) : canvas_(std::move(canvas)), flags_(flags)
    {
        ++canvas_->locks;
        cairo_surface_flush(canvas_->surface());
    }
    ~RasterPixels() override
    {
        if (flags_ & MP1_BITMAP_LOCK_WRITE) cairo_surface_mark_dirty(canvas_->surface());
        --canvas_->locks;
    }
    int32_t queryInterface(const gmpi::MpGuid& iid, void** out) override { return gmpi::answerInterface(this, iid, out, gmpi::offer<IMpBitmapPixels>(this, SE_IID_BITMAP_PIXELS_MPGUI, gmpi::MP_IID_UNKNOWN)); }
    uint8_t* getAddress() override { return cairo_image_surface_get_data(canvas_->surface()); }
    int32_t getBytesPerRow() override { return cairo_image_surface_get_stride(canvas_->surface()); }
    int32_t getPixelFormat() override { return MP1_PIXEL_FORMAT_BGRA_PREMULTIPLIED; }

private:
    std::shared_ptr<Canvas> canvas_;
    int32_t flags_;
};

class RasterBitmap final : public Resource<IMpBitmap> {
public:
    RasterBitmap(RasterFactory* factory, std::shared_ptr<Canvas> canvas) : Resource(factory), canvas_(std::move(canvas))
    {
        ++canvas_->handles;
    }
    ~RasterBitmap() override;
    int32_t queryInterface(const gmpi::MpGuid& iid, void** out) override
    {
        return answerAs(iid, out, SE_IID_BITMAP_MPGUI, SE_IID_RESOURCE_MPGUI);
    }
    void GetSizeF(MP1_SIZE* s) override
    {
        if (s) *s = {static_cast<float>(width()), static_cast<float>(height())};
    }
    int32_t GetSize(MP1_SIZE_U* s) override
    {
        if (s) *s = {static_cast<uint32_t>(width()), static_cast<uint32_t>(height())};
        return gmpi::MP_OK;
    }
    int32_t lockPixels(IMpBitmapPixels** out, int32_t flags) override
    {
        if (out == nullptr) return gmpi::MP_FAIL;
        *out = nullptr;
        if (width() == 0 || height() == 0 || cairo_image_surface_get_data(canvas_->surface()) == nullptr) return gmpi::MP_FAIL;
        canvas_->flush();
        if (flags & MP1_BITMAP_LOCK_WRITE) {
            // Images that drew this one and are not rasterised yet keep the pixels they
            // saw: this bitmap moves to a copy when it is all that stands for the image.
            if (canvas_->pendingReads > 0 && canvas_->handles == 1 && canvas_->locks == 0) {
                std::shared_ptr<Canvas> copy = canvas_->copy();
                if (copy) {
                    --canvas_->handles;
                    canvas_ = std::move(copy);
                    ++canvas_->handles;
                }
            }
            canvas_->aboutToChange();
        }
        *out = new RasterPixels(canvas_, flags);
        return gmpi::MP_OK;
    }
    const std::shared_ptr<Canvas>& canvas() const { return canvas_; }
    int width() const { return canvas_->width(); }
    int height() const { return canvas_->height(); }

private:
    std::shared_ptr<Canvas> canvas_;
};


// --- Text --------------------------------------------------------------------------

class RasterTextFormat final : public Resource<IMpTextFormat> {
public:
    RasterTextFormat(RasterFactory* factory, PangoFontDescription* font) : Resource(factory), font_(font, pango_font_description_free) {}
    int32_t queryInterface(const gmpi::MpGuid& iid, void** out) override
    {
        return answerAs(iid, out, SE_IID_TEXTFORMAT_MPGUI, SE_IID_RESOURCE_MPGUI);
    }
    int32_t SetTextAlignment(int32_t a) override { return setIn(textAlignment_, a); }
    int32_t SetParagraphAlignment(int32_t a) override { return setIn(paragraphAlignment_, a); }
    int32_t SetWordWrapping(int32_t w) override
    {
        if (w != MP1_WORD_WRAPPING_WRAP && w != MP1_WORD_WRAPPING_NO_WRAP) return gmpi::MP_FAIL;
        wordWrapping_ = w;
        return gmpi::MP_OK;
    }
    int32_t GetWordWrapping() override { return wordWrapping_; }
    void GetFontMetrics(MP1_FONT_METRICS* m) override;
    void GetTextExtentU(const char* text, int32_t length, MP1_SIZE* size) override;

    // A layout of `text` in `context` with this format; the caller frees it.
    PangoLayout* layout(PangoContext* context, const std::string& text) const
    {
        PangoLayout* l = pango_layout_new(context);
        pango_layout_set_font_description(l, font_.get());
        pango_layout_set_text(l, text.data(), static_cast<int>(text.size()));
        return l;
    }
    const std::shared_ptr<PangoFontDescription>& font() const { return font_; }
    int32_t textAlignment() const { return textAlignment_; }
    int32_t paragraphAlignment() const { return paragraphAlignment_; }

private:
    static int32_t setIn(int32_t& field, int32_t value)
    {
        if (value < 0 || value > 2) return gmpi::MP_FAIL;
        field = value;
        return gmpi::MP_OK;
    }
    std::shared_ptr<PangoFontDescription> font_;  // never changed: calls recorded with it share it
    int32_t textAlignment_ = MP1_TEXT_ALIGNMENT_LEADING;
    int32_t paragraphAlignment_ = MP1_PARAGRAPH_ALIGNMENT_NEAR;
    int32_t wordWrapping_ = MP1_WORD_WRAPPING_WRAP;
};

// Valid UTF-8 of at most 64 KiB: bad sequences become U+FFFD, as everywhere in the SDK.
std::string cleanText(const char* text, int32_t length)
{
    if (text == nullptr) return {};
    size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    n = std::min<size_t>(n, 1u << 16);
    return sdk::wideToUtf8(sdk::utf8ToWide(text, n));
}

PangoContext* newTextContext()
{
    textUsed = true;
    PangoContext* c = pango_font_map_create_context(pango_cairo_font_map_get_default());
    pango_cairo_context_set_font_options(c, fontOptions());
    return c;
}

void RasterTextFormat::GetFontMetrics(MP1_FONT_METRICS* m)
{
    if (m == nullptr) return;
    PangoContext* c = newTextContext();
    PangoFontMetrics* fm = pango_context_get_metrics(c, font_.get(), nullptr);
    const float scale = 1.0f / PANGO_SCALE;
    const float ascent = pango_font_metrics_get_ascent(fm) * scale;
    const float descent = pango_font_metrics_get_descent(fm) * scale;
    const float height = pango_font_metrics_get_height(fm) * scale;
    *m = {};
    m->ascent = ascent;
    m->descent = descent;
    m->lineGap = std::max(0.0f, height - ascent - descent);
    m->underlinePosition = -pango_font_metrics_get_underline_position(fm) * scale;
    m->underlineThickness = pango_font_metrics_get_underline_thickness(fm) * scale;
    pango_font_metrics_unref(fm);

    // Cap and x heights from the ink of "H" and "x".
    for (auto [glyph, field] : {std::pair{"H", &m->capHeight}, std::pair{"x", &m->xHeight}}) {
        PangoLayout* l = layout(c, glyph);
        PangoRectangle ink;
        pango_layout_get_extents(l, &ink, nullptr);
        *field = ink.height * scale;
        g_object_unref(l);
    }
    g_object_unref(c);
}

void RasterTextFormat::GetTextExtentU(const char* text, int32_t length, MP1_SIZE* size)
{
    if (size == nullptr) return;
    PangoContext* c = newTextContext();
    PangoLayout* l = layout(c, cleanText(text, length));
    PangoRectangle logical;
    pango_layout_get_extents(l, nullptr, &logical);
    *size = {logical.width / static_cast<float>(PANGO_SCALE), logical.height / static_cast<float>(PANGO_SCALE)};
    g_object_unref(l);
    g_object_unref(c);
}

// --- Factory -----------------------------------------------------------------------

class RasterFactory final : public Counted<IMpFactory>, public RasterObject {
public:
    explicit RasterFactory(const RasterOptions& options) : options_(options), budget_(std::make_shared<PixelBudget>(options)) {}
    int32_t queryInterface(const gmpi::MpGuid& iid, void** out) override
    {
        return gmpi::answerInterface(this, iid, out, gmpi::offer<IMpFactory>(this, SE_IID_FACTORY_MPGUI, gmpi::MP_IID_UNKNOWN),
                                     gmpi::offer<RasterObject>(this, IID_RASTER_OBJECT));
    }
    int32_t CreateTextFormat(const char* family, int32_t weight, int32_t style, int32_t stretch, float size,
                             IMpTextFormat** out) override
    {
        if (out == nullptr) return gmpi::MP_FAIL;
        *out = nullptr;
        if (!(size > 0.0f) || !finite(size)) return gmpi::MP_FAIL;
        PangoFontDescription* font = pango_font_description_new();
        const std::string name = cleanText(family, -1);
        pango_font_description_set_family(font, name.empty() ? "DejaVu Sans" : name.c_str());
        pango_font_description_set_weight(font, static_cast<PangoWeight>(std::clamp(weight, 100, 1000)));
        pango_font_description_set_style(font, style == MP1_FONT_STYLE_ITALIC    ? PANGO_STYLE_ITALIC
                                               : style == MP1_FONT_STYLE_OBLIQUE ? PANGO_STYLE_OBLIQUE
                                                                                 : PANGO_STYLE_NORMAL);
        // Stretch: 1 ultra-condensed .. 9 ultra-expanded, 5 normal.
        pango_font_description_set_stretch(font, static_cast<PangoStretch>(std::clamp(stretch, 1, 9) - 1));
        // Pixel size; capped so a wild value cannot make glyph caches explode.
        pango_font_description_set_absolute_size(font, std::min(size, 2000.0f) * PANGO_SCALE);
        *out = new RasterTextFormat(this, font);
        return gmpi::MP_OK;
    }
    int32_t CreateImage(int32_t width, int32_t height, IMpBitmap** out) override
    {
        if (out == nullptr) return gmpi::MP_FAIL;
        *out = nullptr;
        if (!imageSizeOk(width, height)) return gmpi::MP_FAIL;
        width = std::clamp(width, 0, kMaxImageSide);
        height = std::clamp(height, 0, kMaxImageSide);
        const std::string owner = budget_->owner();
        PixelCharge charge;
        if (!chargeFor(width, height, owner, charge)) return gmpi::MP_FAIL;
        cairo_surface_t* s = makeImage(width, height, *budget_);
        if (s == nullptr) {
            budget_->outOfMemory(PixelBudget::of("a " + PixelBudget::size(width, height) + " image", owner));
            return gmpi::MP_FAIL;
        }
        *out = new RasterBitmap(this, std::make_shared<Canvas>(s, budget_, std::move(charge), owner));
        cairo_surface_destroy(s);
        return gmpi::MP_OK;
    }
    // Takes the pixels of a new image of width x height from the budget into `charge`;
    // false, with the refusal told, when they do not fit.
    bool chargeFor(int width, int height, const std::string& owner, PixelCharge& charge)
    {
        if (!budget_->charge(width, height, owner)) return false;
        charge = PixelCharge(budget_, static_cast<long long>(width) * height);
        return true;
    }
    int32_t LoadImageU(const char* path, IMpBitmap** out) override
    {
        if (out == nullptr) return gmpi::MP_FAIL;
        *out = nullptr;
        if (path == nullptr) return gmpi::MP_FAIL;
        // Each image has its own limit; together they have a budget, so that many files
        // of a few hundred bytes cannot claim gigabytes between them. Both are judged from
        // the header, before a pixel is decoded.
        auto withinBudget = [this](long long width, long long height, std::string& why) {
            if (budget_->allocationFails(width * height))
                throw std::bad_alloc();  // the test switch: as the decoder's own allocation would
            if (budget_->fits(width * height))
                return true;
            why = "its " + PixelBudget::size(width, height) + " pixels " + budget_->pastIt(width * height);
            return false;
        };
        const std::string owner = budget_->owner();
        DecodedImage image;
        std::string error;
        bool decoded = false;
        try {
            decoded = decodeImageFile(path, image, &error, withinBudget);
        } catch (const std::bad_alloc&) {
            // Not thrown into the part that asked: the host hears of it and ends the render.
            budget_->outOfMemory(PixelBudget::of("the pixels of " + std::string(path), owner));
            return gmpi::MP_FAIL;
        }
        if (!decoded) {
            if (sdk::fileKind(path) != sdk::FileKind::Missing)
                budget_->refuse((owner.empty() ? std::string() : owner + ": ") + error);
            return gmpi::MP_FAIL;
        }
        // The decoded words become the surface's own (ARGB32, rows of width x 4 bytes):
        // no second copy.
        const long long pixels = static_cast<long long>(image.width) * image.height;
        auto* words = new std::vector<uint32_t>(std::move(image.pixels));
        cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(words->data()),
                                                                 CAIRO_FORMAT_ARGB32, image.width, image.height, image.width * 4);
        if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
            cairo_surface_set_user_data(s, &decodedPixelsKey, words, deleteDecodedPixels) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(s);
            delete words;
            return gmpi::MP_FAIL;
        }
        budget_->take(pixels);  // judged from the header above
        *out = new RasterBitmap(this, std::make_shared<Canvas>(s, budget_, PixelCharge(budget_, pixels), owner));
        cairo_surface_destroy(s);
        return gmpi::MP_OK;
    }
    RasterOptions options_;
    // Shared with every image made through the factory or its contexts, which may outlive it.
    std::shared_ptr<PixelBudget> budget_;
};

RasterBitmap::~RasterBitmap() { --canvas_->handles; }

template <class Interface>
Resource<Interface>::Resource(RasterFactory* factory) : factory_(factory)
{
    factory_->addRef();
}
template <class Interface>
Resource<Interface>::~Resource()
{
    factory_->release();
}
template <class Interface>
void Resource<Interface>::GetFactory(IMpFactory** out)
{
    if (out == nullptr) return;
    factory_->addRef();
    *out = factory_;
}

// --- Brushes -----------------------------------------------------------------------

class RasterGradientStops final : public Resource<IMpGradientStopCollection> {
public:
    RasterGradientStops(RasterFactory* f, const MP1_GRADIENT_STOP* stops, uint32_t count) : Resource(f)
    {
        for (uint32_t i = 0; i < count; ++i) {
            if (finite(stops[i].position)) stops_.push_back(stops[i]);
        }
        std::stable_sort(stops_.begin(), stops_.end(), [](const auto& a, const auto& b) { return a.position < b.position; });
    }
    int32_t queryInterface(const gmpi::MpGuid& iid, void** out) override
    {
        return answerAs(iid, out, SE_IID_GRADIENTSTOPCOLLECTION_MPGUI, SE_IID_RESOURCE_MPGUI);
    }
    uint32_t GetGradientStopCount() override { return static_cast<uint32_t>(stops_.size()); }
    // Colours become sRGB here, so the gradient runs between the converted colours.
    void addTo(cairo_pattern_t* p, double opacity) const
    {
        for (const auto& s : stops_) {
            cairo_pattern_add_color_stop_rgba(p, std::clamp(s.position, 0.0f, 1.0f), srgbUnit(s.color.r), srgbUnit(s.color.g),
                                              srgbUnit(s.color.b), unitAlpha(s.color.a) * opacity);
        }
    }
    std::vector<MP1_GRADIENT_STOP> stops_;
};

class BrushState {
public:
    virtual ~BrushState() = default;

public:
    // A new pattern in user space, or null when the brush draws nothing.
    virtual cairo_pattern_t* pattern() const = 0;
    // What a call made with the brush now will paint with.
    virtual Paint paint() const { return Paint{false, {}, 1.0, Pattern(pattern())}; }

protected:
    cairo_pattern_t* finish(cairo_pattern_t* p, cairo_matrix_t toPattern) const
    {
        if (!(transform_._11 == 1 && transform_._12 == 0 && transform_._21 == 0 && transform_._22 == 1 && transform_._31 == 0 &&
              transform_._32 == 0)) {
            cairo_matrix_t inverse = toCairo(transform_);
            cairo_matrix_invert(&inverse);  // checked when the brush was made
            cairo_matrix_multiply(&toPattern, &inverse, &toPattern);
        }
        cairo_pattern_set_matrix(p, &toPattern);
        if (cairo_pattern_status(p) != CAIRO_STATUS_SUCCESS) {
            cairo_pattern_destroy(p);
            return nullptr;
        }
        return p;
    }

public:
    double opacity_ = 1.0;
    MP1_MATRIX_3X2 transform_ = kIdentity;
};

template <class Interface>
class BrushBase : public Resource<Interface>, public BrushState {
public:
    using Resource<Interface>::Resource;
    void SetOpacity(float opacity) override { opacity_ = unitAlpha(opacity); }
    float GetOpacity() override { return static_cast<float>(opacity_); }
    const BrushState* brushState() const override { return this; }

protected:
    int32_t answerBrush(const gmpi::MpGuid& iid, void** out, const gmpi::MpGuid& own)
    {
        return this->answerAs(iid, out, own, SE_IID_BRUSH_MPGUI, SE_IID_RESOURCE_MPGUI);
    }
};

class RasterSolidBrush final : public BrushBase<IMpSolidColorBrush> {
public:
    RasterSolidBrush(RasterFactory* f, const MP1_COLOR& c) : BrushBase(f), colour_(c) {}
    int32_t queryInterface(const gmpi::MpGuid& iid, void** out) override { return answerBrush(iid, out, SE_IID_SOLIDCOLORBRUSH_MPGUI); }
    void SetColor(const MP1_COLOR* c) override
    {
        if (c) colour_ = *c;
    }
    void GetColor(MP1_COLOR* c) override
    {
        if (c) *c = colour_;
    }
    cairo_pattern_t* pattern() const override { return paint().create(); }
    Paint paint() const override { return Paint{true, colour_, opacity_, Pattern()}; }

private:
    MP1_COLOR colour_;
};

class RasterLinearBrush final : public BrushBase<IMpLinearGradientBrush> {
public:
    RasterLinearBrush(RasterFactory* f, const MP1_LINEAR_GRADIENT_BRUSH_PROPERTIES& p, RasterGradientStops* stops)
        : BrushBase(f), props_(p), stops_(stops)
    {
        stops_->addRef();
    }
    ~RasterLinearBrush() override { stops_->release(); }
    int32_t queryInterface(const gmpi::MpGuid& iid, void** out) override { return answerBrush(iid, out, SE_IID_LINEARGRADIENTBRUSH_MPGUI); }
    void SetStartPoint(MP1_POINT p) override { props_.startPoint = p; }
    void SetEndPoint(MP1_POINT p) override { props_.endPoint = p; }
    cairo_pattern_t* pattern() const override
    {
        const auto& a = props_.startPoint;
        const auto& b = props_.endPoint;
        if (!finite(a.x, a.y, b.x, b.y)) return nullptr;
        cairo_pattern_t* p = cairo_pattern_create_linear(clampCoord(a.x), clampCoord(a.y), clampCoord(b.x), clampCoord(b.y));
        stops_->addTo(p, opacity_);
        cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
        cairo_matrix_t identity;
        cairo_matrix_init_identity(&identity);
        return finish(p, identity);
    }

private:
    MP1_LINEAR_GRADIENT_BRUSH_PROPERTIES props_;
    RasterGradientStops* stops_;
};

class RasterRadialBrush final : public BrushBase<IMpRadialGradientBrush> {
public:
    RasterRadialBrush(RasterFactory* f, const MP1_RADIAL_GRADIENT_BRUSH_PROPERTIES& p, RasterGradientStops* stops)
        : BrushBase(f), props_(p), stops_(stops)
    {
        stops_->addRef();
    }
    ~RasterRadialBrush() override { stops_->release(); }
    int32_t queryInterface(const gmpi::MpGuid& iid, void** out) override { return answerBrush(iid, out, SE_IID_RADIALGRADIENTBRUSH_MPGUI); }
    void SetCenter(MP1_POINT c) override { props_.center = c; }
    void SetGradientOriginOffset(MP1_POINT o) override { props_.gradientOriginOffset = o; }
    void SetRadiusX(float r) override { props_.radiusX = r; }
    void SetRadiusY(float r) override { props_.radiusY = r; }
    cairo_pattern_t* pattern() const override
    {
        const auto& c = props_.center;
        const auto& o = props_.gradientOriginOffset;
        const float rx = std::fabs(props_.radiusX), ry = std::fabs(props_.radiusY);
        if (!finite(c.x, c.y, o.x, o.y, rx, ry)) return nullptr;
        // A gradient of no extent shows its last colour everywhere.
        if (rx < 1e-6f || ry < 1e-6f) {
            if (stops_->stops_.empty()) return nullptr;
            const auto& last = stops_->stops_.back().color;
            return cairo_pattern_create_rgba(srgbUnit(last.r), srgbUnit(last.g), srgbUnit(last.b), unitAlpha(last.a) * opacity_);
        }
        // A unit circle in pattern space, stretched to the ellipse by the pattern matrix.
        const double fx = std::clamp(o.x / rx, -0.999f, 0.999f), fy = std::clamp(o.y / ry, -0.999f, 0.999f);
        cairo_pattern_t* p = cairo_pattern_create_radial(fx, fy, 0.0, 0.0, 0.0, 1.0);
        stops_->addTo(p, opacity_);
        cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
        cairo_matrix_t toUnit;
        cairo_matrix_init_scale(&toUnit, 1.0 / std::min(rx, 1e6f), 1.0 / std::min(ry, 1e6f));
        cairo_matrix_translate(&toUnit, -clampCoord(c.x), -clampCoord(c.y));
        return finish(p, toUnit);
    }

private:
    MP1_RADIAL_GRADIENT_BRUSH_PROPERTIES props_;
    RasterGradientStops* stops_;
};

// --- Device context ----------------------------------------------------------------

// The text format's settings at the time of a DrawText.
struct TextStyle {
    std::shared_ptr<PangoFontDescription> font;
    int32_t textAlignment;
    int32_t paragraphAlignment;
    bool wrap;
};

// Rasterises the calls of one image, one after the other, on its Cairo context. Its
// arguments are what the calls were given, brushes already turned into their patterns.
class Painter {
public:
    // `canvas`: whose surface it draws on, and who hears when memory runs out.
    Painter(cairo_surface_t* surface, const Canvas& canvas) : surface_(surface), canvas_(canvas) { resetState(); }
    ~Painter() { cairo_destroy(cr_); }
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;
    cairo_surface_t* surface() const { return surface_; }

    void setPlacement(float x, float y, const MP1_RECT& clip)
    {
        originX_ = finite(x) ? clampCoord(x) : 0.0;
        originY_ = finite(y) ? clampCoord(y) : 0.0;
        hasPlacementClip_ = finite(clip.left, clip.top, clip.right, clip.bottom);
        placementClip_ = clip;
        resetState();
    }
    void clearPlacement()
    {
        originX_ = originY_ = 0.0;
        hasPlacementClip_ = false;
        resetState();
    }

    void drawLine(MP1_POINT p0, MP1_POINT p1, const Paint& paint, float strokeWidth)
    {
        if (!finite(p0.x, p0.y, p1.x, p1.y)) return;
        cairo_move_to(cr_, clampCoord(p0.x), clampCoord(p0.y));
        cairo_line_to(cr_, clampCoord(p1.x), clampCoord(p1.y));
        stroke(paint, strokeWidth);
    }
    void drawRectangle(const MP1_RECT* r, const Paint& paint, float strokeWidth)
    {
        if (!rectPath(r)) return;
        stroke(paint, strokeWidth);
    }
    void fillRectangle(const MP1_RECT* r, const Paint& paint)
    {
        if (!rectPath(r)) return;
        fill(paint);
    }
    void fillRoundedRectangle(const MP1_ROUNDED_RECT& rr, const Paint& paint)
    {
        if (!finite(rr.radiusX, rr.radiusY)) return;
        if (!rectPath(&rr.rect)) return;
        const MP1_RECT& r = rr.rect;
        const double l = clampCoord(std::min(r.left, r.right)), t = clampCoord(std::min(r.top, r.bottom));
        const double w = clampCoord(std::max(r.left, r.right)) - l, h = clampCoord(std::max(r.top, r.bottom)) - t;
        const double rx = std::min<double>(std::fabs(rr.radiusX), w / 2), ry = std::min<double>(std::fabs(rr.radiusY), h / 2);
        if (rx > 0.0 && ry > 0.0) {
            cairo_new_path(cr_);
            const double pi = 3.14159265358979323846;
            cornerArc(l + w - rx, t + ry, rx, ry, -pi / 2, 0);
            cornerArc(l + w - rx, t + h - ry, rx, ry, 0, pi / 2);
            cornerArc(l + rx, t + h - ry, rx, ry, pi / 2, pi);
            cornerArc(l + rx, t + ry, rx, ry, pi, 3 * pi / 2);
            cairo_close_path(cr_);
        }
        fill(paint);
    }
    void drawEllipse(const MP1_ELLIPSE* e, const Paint& paint, float strokeWidth)
    {
        if (!ellipsePath(e)) return;
        stroke(paint, strokeWidth);
    }
    void fillEllipse(const MP1_ELLIPSE* e, const Paint& paint)
    {
        if (!ellipsePath(e)) return;
        fill(paint);
    }
    // `pixels`: the bitmap's surface, up to date; this painter's own surface is read through a copy.
    void drawBitmap(cairo_surface_t* pixels, const MP1_RECT& dest, float opacity, int32_t interpolation, const MP1_RECT* src);
    void drawText(const std::string& utf8, const TextStyle& style, const MP1_RECT& rect, const Paint& paint, int32_t options);

    void setTransform(const MP1_MATRIX_3X2& m)
    {
        transform_ = m;
        applyTransform();
    }
    void pushClip(const MP1_RECT* r)
    {
        cairo_save(cr_);
        ++clipDepth_;
        if (r == nullptr || !finite(r->left, r->top, r->right, r->bottom)) {
            cairo_reset_clip(cr_);  // nothing passes a clip that cannot be placed
            cairo_rectangle(cr_, 0, 0, 0, 0);
        } else {
            rectPath(r);
        }
        cairo_clip(cr_);
    }
    void popClip()
    {
        if (clipDepth_ == 0) return;
        cairo_restore(cr_);
        --clipDepth_;
        applyTransform();  // transforms set inside the clip outlive it
    }
    void clipExtents(MP1_RECT* out)
    {
        double x1, y1, x2, y2;
        cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
        *out = {static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2), static_cast<float>(y2)};
    }
    void endDraw()
    {
        while (clipDepth_ > 0) popClip();
        cairo_surface_flush(surface_);
    }
    void clear(const MP1_COLOR& c)
    {
        cairo_save(cr_);
        cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgba(cr_, srgbUnit(c.r), srgbUnit(c.g), srgbUnit(c.b), unitAlpha(c.a));
        cairo_paint(cr_);
        cairo_restore(cr_);
    }

private:
    // Fresh Cairo state for a new placement: no clips, identity transform.
    void resetState()
    {
        cairo_destroy(cr_);
        cr_ = cairo_create(surface_);
        noteMemory();
        clipDepth_ = 0;
        transform_ = kIdentity;
        if (hasPlacementClip_) {
            const MP1_RECT& c = placementClip_;
            cairo_rectangle(cr_, clampCoord(c.left), clampCoord(c.top), clampCoord(c.right) - clampCoord(c.left),
                            clampCoord(c.bottom) - clampCoord(c.top));
            cairo_clip(cr_);
        }
        applyTransform();
    }

    void applyTransform()
    {
        cairo_matrix_t m;
        cairo_matrix_init_translate(&m, originX_, originY_);
        usable_ = matrixUsable(transform_);
        if (usable_) {
            cairo_matrix_t user = toCairo(transform_);
            cairo_matrix_multiply(&m, &user, &m);
        }
        cairo_set_matrix(cr_, &m);
    }

    bool rectPath(const MP1_RECT* r)
    {
        cairo_new_path(cr_);
        if (!usable_ || r == nullptr || !finite(r->left, r->top, r->right, r->bottom)) return false;
        const double l = clampCoord(r->left), t = clampCoord(r->top);
        cairo_rectangle(cr_, l, t, clampCoord(r->right) - l, clampCoord(r->bottom) - t);
        return true;
    }

    void cornerArc(double cx, double cy, double rx, double ry, double from, double to)
    {
        cairo_save(cr_);
        cairo_translate(cr_, cx, cy);
        cairo_scale(cr_, rx, ry);
        cairo_arc(cr_, 0, 0, 1, from, to);
        cairo_restore(cr_);
    }

    bool ellipsePath(const MP1_ELLIPSE* e)
    {
        cairo_new_path(cr_);
        if (!usable_ || e == nullptr || !finite(e->point.x, e->point.y, e->radiusX, e->radiusY)) return false;
        const double rx = std::min<double>(std::fabs(e->radiusX), 1e6), ry = std::min<double>(std::fabs(e->radiusY), 1e6);
        if (rx <= 0.0 || ry <= 0.0) return false;
        cornerArc(clampCoord(e->point.x), clampCoord(e->point.y), rx, ry, 0, 2 * 3.14159265358979323846);
        cairo_close_path(cr_);
        return true;
    }

    // Sets the brush's pattern as source; false (and no path) when it cannot draw.
    bool source(const Paint& paint)
    {
        cairo_pattern_t* p = usable_ ? paint.create() : nullptr;
        if (p == nullptr || cairo_pattern_status(p) != CAIRO_STATUS_SUCCESS) {
            if (p) cairo_pattern_destroy(p);
            cairo_new_path(cr_);
            return false;
        }
        cairo_set_source(cr_, p);
        cairo_pattern_destroy(p);
        return true;
    }

    void fill(const Paint& paint)
    {
        if (source(paint)) cairo_fill(cr_);
        recover();
    }

    void stroke(const Paint& paint, float width)
    {
        if (!usable_ || !source(paint)) {
            cairo_new_path(cr_);
            return;
        }
        double w = finite(width) && width > 0.0f ? std::min<double>(width, 1e5) : 0.0;
        if (w == 0.0) {
            // Hairline: one device pixel whatever the transform.
            double dx = 1.0, dy = 0.0;
            cairo_device_to_user_distance(cr_, &dx, &dy);
            w = std::hypot(dx, dy);
        }
        cairo_set_line_width(cr_, w);
        cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
        cairo_stroke(cr_);
        recover();
    }

    // Inputs are screened, so this should never trigger; if Cairo still fails, start over
    // rather than ignore every later call.
    void recover()
    {
        if (cairo_status(cr_) == CAIRO_STATUS_SUCCESS) return;
        noteMemory();
        resetState();
    }
    // Cairo ran out of memory: what it drew is not the real thing, and the host must know.
    void noteMemory()
    {
        if (cairo_status(cr_) == CAIRO_STATUS_NO_MEMORY)
            canvas_.outOfMemory("drawing on a " + PixelBudget::size(canvas_.width(), canvas_.height()) + " image");
    }

    cairo_surface_t* surface_;  // the canvas's
    const Canvas& canvas_;
    cairo_t* cr_ = nullptr;
    int clipDepth_ = 0;
    MP1_MATRIX_3X2 transform_ = kIdentity;
    bool usable_ = true;  // transform invertible: otherwise nothing draws
    double originX_ = 0.0, originY_ = 0.0;
    bool hasPlacementClip_ = false;
    MP1_RECT placementClip_{};
};

void Painter::drawBitmap(cairo_surface_t* bitmap, const MP1_RECT& dest, float opacity, int32_t interpolation, const MP1_RECT* src)
{
    if (!usable_) return;
    const int bitmapWidth = cairo_image_surface_get_width(bitmap), bitmapHeight = cairo_image_surface_get_height(bitmap);
    const MP1_RECT whole{0.0f, 0.0f, static_cast<float>(bitmapWidth), static_cast<float>(bitmapHeight)};
    const MP1_RECT& s = src ? *src : whole;
    if (!finite(dest.left, dest.top, dest.right, dest.bottom, s.left, s.top, s.right, s.bottom)) return;
    const double dw = clampCoord(dest.right) - clampCoord(dest.left), dh = clampCoord(dest.bottom) - clampCoord(dest.top);
    const double sw = clampCoord(s.right) - clampCoord(s.left), sh = clampCoord(s.bottom) - clampCoord(s.top);
    if (!(dw > 0 && dh > 0 && sw > 0 && sh > 0) || bitmapWidth == 0 || bitmapHeight == 0) return;
    const double sx = dw / sw, sy = dh / sh;
    if (!(sx > 1e-6 && sy > 1e-6 && sx < 1e6 && sy < 1e6)) return;

    // A target drawing its own bitmap reads a copy.
    cairo_surface_t* pixels = cairo_surface_reference(bitmap);
    PixelCharge copyCharge;
    if (pixels == surface_) {
        cairo_surface_destroy(pixels);
        // Held only while it is drawn, but held all the same.
        if (!canvas_.budget().charge(bitmapWidth, bitmapHeight, canvas_.owner()))
            return;
        copyCharge = PixelCharge(canvas_.sharedBudget(), static_cast<long long>(bitmapWidth) * bitmapHeight);
        pixels = cairo_surface_create_similar_image(surface_, CAIRO_FORMAT_ARGB32, bitmapWidth, bitmapHeight);
        if (cairo_surface_status(pixels) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(pixels);
            canvas_.outOfMemory("a copy of a " + PixelBudget::size(bitmapWidth, bitmapHeight) + " image");
            return;
        }
        cairo_t* copy = cairo_create(pixels);
        cairo_set_source_surface(copy, surface_, 0, 0);
        cairo_set_operator(copy, CAIRO_OPERATOR_SOURCE);
        cairo_paint(copy);
        cairo_destroy(copy);
    }

    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, clampCoord(dest.left), clampCoord(dest.top), dw, dh);
    cairo_clip(cr_);
    cairo_translate(cr_, clampCoord(dest.left), clampCoord(dest.top));
    cairo_scale(cr_, sx, sy);
    cairo_translate(cr_, -clampCoord(s.left), -clampCoord(s.top));
    cairo_set_source_surface(cr_, pixels, 0, 0);
    cairo_pattern_t* p = cairo_get_source(cr_);
    cairo_pattern_set_extend(p, CAIRO_EXTEND_NONE);
    cairo_pattern_set_filter(p, interpolation == MP1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
    cairo_paint_with_alpha(cr_, unitAlpha(opacity));
    cairo_restore(cr_);
    cairo_surface_destroy(pixels);
    recover();
}

// How much of a wrapped text, laid out from `top` down, can show above `bottom`: a start
// of it that leaves at least two whole lines below `bottom` lays out what shows as the
// whole text does (lines break first-fit, so only the lines at the cut change). Laying
// out only that start bounds the work by what the rectangle shows, not by the text.
static size_t wrappedTextShown(PangoLayout* layout, const std::string& utf8, double bottom)
{
    for (size_t n = 1024; n < utf8.size(); n *= 2) {
        size_t cut = n;
        while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
        pango_layout_set_text(layout, utf8.data(), static_cast<int>(cut));
        const int lines = pango_layout_get_line_count(layout);
        if (lines < 3) continue;
        PangoRectangle at;
        pango_layout_index_to_pos(layout, pango_layout_get_line_readonly(layout, lines - 3)->start_index, &at);
        if (at.y / static_cast<double>(PANGO_SCALE) >= bottom) return cut;
    }
    return utf8.size();
}

void Painter::drawText(const std::string& utf8, const TextStyle& style, const MP1_RECT& rect, const Paint& paint, int32_t options)
{
    if (!usable_ || !finite(rect.left, rect.top, rect.right, rect.bottom)) return;
    if (utf8.empty()) return;
    const double left = clampCoord(rect.left), top = clampCoord(rect.top);
    const double width = std::max(0.0, clampCoord(rect.right) - left), height = std::max(0.0, clampCoord(rect.bottom) - top);

    cairo_save(cr_);
    if (!source(paint)) {
        cairo_restore(cr_);
        return;
    }
    if (options & MP1_DRAW_TEXT_OPTIONS_CLIP) {
        cairo_rectangle(cr_, left, top, width, height);
        cairo_clip(cr_);
    }
    textUsed = true;
    PangoContext* context = pango_cairo_create_context(cr_);
    pango_cairo_context_set_font_options(context, fontOptions());
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, style.font.get());
    size_t shown = utf8.size();
    if (style.wrap) {
        pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_alignment(layout, style.textAlignment == MP1_TEXT_ALIGNMENT_CENTER     ? PANGO_ALIGN_CENTER
                                           : style.textAlignment == MP1_TEXT_ALIGNMENT_TRAILING ? PANGO_ALIGN_RIGHT
                                                                                                : PANGO_ALIGN_LEFT);
        // Placed from the top, its lines below the clip never show.
        if (style.paragraphAlignment == MP1_PARAGRAPH_ALIGNMENT_NEAR) {
            double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
            cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
            shown = wrappedTextShown(layout, utf8, y2 - top);
        }
    }
    pango_layout_set_text(layout, utf8.data(), static_cast<int>(shown));
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    const double textWidth = logical.width / static_cast<double>(PANGO_SCALE);
    const double textHeight = logical.height / static_cast<double>(PANGO_SCALE);
    double x = left;
    if (!style.wrap) {
        // Unwrapped lines align themselves against the layout rectangle.
        if (style.textAlignment == MP1_TEXT_ALIGNMENT_CENTER) x += (width - textWidth) / 2;
        if (style.textAlignment == MP1_TEXT_ALIGNMENT_TRAILING) x += width - textWidth;
    }
    double y = top;
    if (style.paragraphAlignment == MP1_PARAGRAPH_ALIGNMENT_CENTER) y += (height - textHeight) / 2;
    if (style.paragraphAlignment == MP1_PARAGRAPH_ALIGNMENT_FAR) y += height - textHeight;
    cairo_move_to(cr_, x, y);
    pango_cairo_show_layout(cr_, layout);
    g_object_unref(layout);
    g_object_unref(context);
    cairo_restore(cr_);
    recover();
}


// --- Canvas ------------------------------------------------------------------------

void Recorded::run(Painter& painter)
{
    if (const auto* line = std::get_if<LineCall>(&call))
        painter.drawLine(line->from, line->to, line->paint, line->width);
    else
        std::get<0>(call)(painter);
}

Canvas::~Canvas()
{
    pending_.clear();  // lets go of the images the calls would have drawn
    painter_.reset();
    if (surface_) cairo_surface_destroy(surface_);
}

Painter& Canvas::painterNow()
{
    flush();
    if (!painter_) painter_ = std::make_unique<Painter>(surface(), *this);
    return *painter_;
}

void Canvas::record(Recorded call, const PixelBox* repaints)
{
    aboutToChange();
    if (repaints) forgetCovered(*repaints);
    pendingBytes_ += call.bytes;
    pending_.push_back(std::move(call));
    // Someone holds the pixels open and expects to see the drawing at once.
    if (locks > 0 || pending_.size() >= kMaxRecordedCalls || pendingBytes_ >= kMaxRecordedBytes) flush();
}

void Canvas::flush()
{
    if (replaying_ || pending_.empty()) return;
    replaying_ = true;
    if (!painter_) painter_ = std::make_unique<Painter>(surface(), *this);
    std::deque<Recorded> calls;
    calls.swap(pending_);
    pending_.clear();
    pendingBytes_ = 0;
    for (auto& call : calls) call.run(*painter_);
    replaying_ = false;
}

void Canvas::aboutToChange()
{
    if (readers_.empty()) return;
    std::vector<std::weak_ptr<Canvas>> readers = std::move(readers_);
    readers_.clear();
    if (pendingReads == 0) return;
    for (auto& r : readers)
        if (auto reader = r.lock()) reader->flush();
}

void Canvas::readBy(const std::shared_ptr<Canvas>& reader)
{
    for (auto& r : readers_)
        if (!r.owner_before(reader) && !reader.owner_before(r)) return;
    readers_.push_back(reader);
}

std::shared_ptr<Canvas> Canvas::copy()
{
    flush();
    // A copy the caller can do without (it draws the readers first instead): one that
    // the budget or the memory cannot hold is simply not made.
    const long long pixels = static_cast<long long>(width()) * height();
    if (!budget_->fits(pixels)) return nullptr;
    cairo_surface_t* s = makeImage(width(), height(), *budget_);
    if (s == nullptr) return nullptr;
    cairo_surface_flush(surface());
    cairo_surface_flush(s);
    std::memcpy(cairo_image_surface_get_data(s), cairo_image_surface_get_data(surface()),
                static_cast<size_t>(cairo_image_surface_get_stride(surface())) * static_cast<size_t>(height()));
    cairo_surface_mark_dirty(s);
    budget_->take(pixels);
    auto canvas = std::make_shared<Canvas>(s, budget_, PixelCharge(budget_, pixels), owner_);
    cairo_surface_destroy(s);
    return canvas;
}

void Canvas::forgetCovered(const PixelBox& repainted)
{
    if (repainted.empty() || pending_.empty()) return;
    // Paints inside the repainted pixels go; then every placement left with no paint, up
    // to the current one, since the next placement starts afresh.
    std::deque<Recorded> kept;
    pendingBytes_ = 0;
    size_t placementStart = 0;
    bool placementPaints = false;
    for (auto& call : pending_) {
        if (call.kind == Recorded::Kind::Paint && repainted.contains(call.reach)) continue;
        if (call.kind == Recorded::Kind::Placement) {
            if (!placementPaints) kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(placementStart), kept.end());
            placementStart = kept.size();
            placementPaints = false;
        }
        if (call.kind == Recorded::Kind::Paint) placementPaints = true;
        pendingBytes_ += call.bytes;
        kept.push_back(std::move(call));
    }
    pending_.swap(kept);
}

// --- Context -----------------------------------------------------------------------

// Records each call on the canvas, with what it needs copied, so that it draws later as
// it would have drawn now; keeps what a caller may ask about (transform, clip depth).
class RasterContext final : public Resource<RasterTarget> {
public:
    RasterContext(RasterFactory* f, std::shared_ptr<Canvas> canvas) : Resource(f), canvas_(std::move(canvas))
    {
        ++canvas_->handles;
    }
    ~RasterContext() override { --canvas_->handles; }

    int32_t queryInterface(const gmpi::MpGuid& iid, void** out) override
    {
        return answerAs(iid, out, SE_IID_DEVICECONTEXT_MPGUI, SE_IID_BITMAP_RENDERTARGET_MPGUI, SE_IID_RESOURCE_MPGUI);
    }

    // Host side.
    void setPlacement(float x, float y, const MP1_RECT& clip) override
    {
        hasPlacementClip_ = finite(clip.left, clip.top, clip.right, clip.bottom);
        placementClip_ = clip;
        restart();
        reach_ = reach();
        record(Recorded::Kind::Placement, [=](Painter& p) { p.setPlacement(x, y, clip); });
    }
    void clearPlacement() override
    {
        hasPlacementClip_ = false;
        restart();
        reach_ = reach();
        record(Recorded::Kind::Placement, [](Painter& p) { p.clearPlacement(); });
    }
    void setRefuseRadialBrushes(bool refuse) override { factory_->options_.refuseRadialBrushes = refuse; }
    cairo_surface_t* surface() override { return canvas_->pixels(); }
    int width() override { return canvas_->width(); }
    int height() override { return canvas_->height(); }

    // Drawing.
    void DrawLine(MP1_POINT p0, MP1_POINT p1, IMpBrush* brush, float strokeWidth) override
    {
        canvas_->record({Recorded::Kind::Paint, reach_, LineCall{p0, p1, paintOf(brush), strokeWidth}});
    }
    void DrawRectangle(const MP1_RECT* r, IMpBrush* brush, float strokeWidth) override
    {
        paint([=, rect = optional(r), paint = paintOf(brush)](Painter& p) { p.drawRectangle(rect ? &*rect : nullptr, paint, strokeWidth); });
    }
    void FillRectangle(const MP1_RECT* r, IMpBrush* brush) override
    {
        paint([rect = optional(r), paint = paintOf(brush)](Painter& p) { p.fillRectangle(rect ? &*rect : nullptr, paint); });
    }
    void FillRoundedRectangle(const MP1_ROUNDED_RECT* rr, IMpBrush* brush) override
    {
        if (rr == nullptr) return;
        paint([rounded = *rr, paint = paintOf(brush)](Painter& p) { p.fillRoundedRectangle(rounded, paint); });
    }
    void DrawEllipse(const MP1_ELLIPSE* e, IMpBrush* brush, float strokeWidth) override
    {
        paint([=, ellipse = optional(e), paint = paintOf(brush)](Painter& p) { p.drawEllipse(ellipse ? &*ellipse : nullptr, paint, strokeWidth); });
    }
    void FillEllipse(const MP1_ELLIPSE* e, IMpBrush* brush) override
    {
        paint([ellipse = optional(e), paint = paintOf(brush)](Painter& p) { p.fillEllipse(ellipse ? &*ellipse : nullptr, paint); });
    }
    void DrawBitmap(IMpBitmap* bitmap, const MP1_RECT* dest, float opacity, int32_t interpolation, const MP1_RECT* src) override;
    void DrawText(const char* text, int32_t length, IMpTextFormat* format, const MP1_RECT* rect, IMpBrush* brush, int32_t options) override;

    void SetTransform(const MP1_MATRIX_3X2* m) override
    {
        if (m == nullptr) return;
        transform_ = *m;
        record(Recorded::Kind::State, [matrix = *m](Painter& p) { p.setTransform(matrix); });
    }
    void GetTransform(MP1_MATRIX_3X2* m) override
    {
        if (m) *m = transform_;
    }

    int32_t CreateSolidColorBrush(const MP1_COLOR* c, IMpSolidColorBrush** out) override
    {
        if (out == nullptr) return gmpi::MP_FAIL;
        *out = c ? new RasterSolidBrush(factory_, *c) : nullptr;
        return *out ? gmpi::MP_OK : gmpi::MP_FAIL;
    }
    int32_t CreateGradientStopCollection(const MP1_GRADIENT_STOP* stops, uint32_t count, IMpGradientStopCollection** out) override
    {
        if (out == nullptr) return gmpi::MP_FAIL;
        *out = nullptr;
        if (stops == nullptr && count > 0) return gmpi::MP_FAIL;
        if (count > 4096) return gmpi::MP_FAIL;
        *out = new RasterGradientStops(factory_, stops, count);
        return gmpi::MP_OK;
    }
    int32_t CreateLinearGradientBrush(const MP1_LINEAR_GRADIENT_BRUSH_PROPERTIES* lp, const MP1_BRUSH_PROPERTIES* bp,
                                      IMpGradientStopCollection* stops, IMpLinearGradientBrush** out) override
    {
        if (out == nullptr) return gmpi::MP_FAIL;
        *out = nullptr;
        auto* s = own<RasterGradientStops>(stops);
        if (lp == nullptr || s == nullptr || (bp && !matrixUsable(bp->transform))) return gmpi::MP_FAIL;
        auto* b = new RasterLinearBrush(factory_, *lp, s);
        brushProperties(b, bp);
        *out = b;
        return gmpi::MP_OK;
    }
    int32_t CreateRadialGradientBrush(const MP1_RADIAL_GRADIENT_BRUSH_PROPERTIES* rp, const MP1_BRUSH_PROPERTIES* bp,
                                      IMpGradientStopCollection* stops, IMpRadialGradientBrush** out) override
    {
        if (out == nullptr) return gmpi::MP_FAIL;
        *out = nullptr;
        if (factory_->options_.refuseRadialBrushes) return gmpi::MP_FAIL;
        auto* s = own<RasterGradientStops>(stops);
        if (rp == nullptr || s == nullptr || (bp && !matrixUsable(bp->transform))) return gmpi::MP_FAIL;
        auto* b = new RasterRadialBrush(factory_, *rp, s);
        brushProperties(b, bp);
        *out = b;
        return gmpi::MP_OK;
    }
    int32_t CreateCompatibleRenderTarget(const MP1_SIZE* size, IMpBitmapRenderTarget** out) override
    {
        if (out == nullptr) return gmpi::MP_FAIL;
        *out = nullptr;
        if (size == nullptr) return gmpi::MP_FAIL;
        const int w = detail::pixelExtent(size->width, kMaxImageSide), h = detail::pixelExtent(size->height, kMaxImageSide);
        if (!imageSizeOk(w, h)) return gmpi::MP_FAIL;
        // Charged now, before its pixels are made on first use.
        const std::string owner = factory_->budget_->owner();
        PixelCharge charge;
        if (!factory_->chargeFor(w, h, owner, charge)) return gmpi::MP_FAIL;
        *out = new RasterContext(factory_, std::make_shared<Canvas>(w, h, factory_->budget_, std::move(charge), owner));
        return gmpi::MP_OK;
    }

    void PushAxisAlignedClip(const MP1_RECT* r) override
    {
        ++clipDepth_;
        record(Recorded::Kind::State, [rect = optional(r)](Painter& p) { p.pushClip(rect ? &*rect : nullptr); });
    }
    void PopAxisAlignedClip() override
    {
        if (clipDepth_ == 0) return;
        --clipDepth_;
        record(Recorded::Kind::State, [](Painter& p) { p.popClip(); });
    }
    void GetAxisAlignedClip(MP1_RECT* out) override
    {
        if (out == nullptr) return;
        canvas_->painterNow().clipExtents(out);
    }
    void BeginDraw() override {}
    int32_t EndDraw() override
    {
        clipDepth_ = 0;
        record(Recorded::Kind::State, [](Painter& p) { p.endDraw(); });
        return gmpi::MP_OK;
    }
    void Clear(const MP1_COLOR* c) override
    {
        if (c == nullptr) return;
        // Clearing sets every pixel of the clip, whatever it held: with only the
        // placement's clip in force, earlier paints inside it will never show.
        const PixelBox repainted = clipDepth_ == 0 ? placementPixels() : PixelBox{};
        canvas_->record({Recorded::Kind::Paint, reach_, [colour = *c](Painter& p) { p.clear(colour); }}, &repainted);
    }
    int32_t GetBitmap(IMpBitmap** out) override
    {
        if (out == nullptr) return gmpi::MP_FAIL;
        *out = new RasterBitmap(factory_, canvas_);
        return gmpi::MP_OK;
    }

private:
    static void brushProperties(BrushState* b, const MP1_BRUSH_PROPERTIES* bp)
    {
        if (bp == nullptr) return;
        b->opacity_ = unitAlpha(bp->opacity);
        b->transform_ = bp->transform;
    }
    template <class T>
    static std::optional<T> optional(const T* value)
    {
        return value ? std::optional<T>(*value) : std::nullopt;
    }
    // The brush as it is now; later changes to it do not reach this call.
    static Paint paintOf(IMpBrush* brush)
    {
        auto* object = own<RasterObject>(brush);
        const BrushState* b = object ? object->brushState() : nullptr;
        return b ? b->paint() : Paint{};
    }

    // A new placement: no clips and no transform, as the painter will have.
    void restart()
    {
        clipDepth_ = 0;
        transform_ = kIdentity;
    }
    void record(Recorded::Kind kind, std::function<void(Painter&)> run, size_t bytes = 0)
    {
        canvas_->record({kind, reach_, std::move(run), bytes});
    }
    void paint(std::function<void(Painter&)> run, size_t bytes = 0) { record(Recorded::Kind::Paint, std::move(run), bytes); }

    // The pixels a paint may touch: those of the placement's clip, rounded out.
    PixelBox reach() const
    {
        const PixelBox whole = canvas_->whole();
        if (!hasPlacementClip_) return whole;
        const MP1_RECT& c = placementClip_;
        const double l = std::min(clampCoord(c.left), clampCoord(c.right)), r = std::max(clampCoord(c.left), clampCoord(c.right));
        const double t = std::min(clampCoord(c.top), clampCoord(c.bottom)), b = std::max(clampCoord(c.top), clampCoord(c.bottom));
        return PixelBox{static_cast<int>(std::floor(l)), static_cast<int>(std::floor(t)), static_cast<int>(std::ceil(r)),
                        static_cast<int>(std::ceil(b))}
            .within(whole);
    }
    // The pixels the placement's clip covers whole: all of them when it lies on pixel
    // edges, none otherwise (edge pixels are blended, so earlier paints still show there).
    PixelBox placementPixels() const
    {
        if (!hasPlacementClip_) return canvas_->whole();
        const MP1_RECT& c = placementClip_;
        for (float v : {c.left, c.top, c.right, c.bottom})
            if (clampCoord(v) != std::floor(clampCoord(v))) return {};
        return reach();
    }

    std::shared_ptr<Canvas> canvas_;
    PixelBox reach_ = canvas_->whole();  // of the current placement
    int clipDepth_ = 0;
    MP1_MATRIX_3X2 transform_ = kIdentity;
    bool hasPlacementClip_ = false;
    MP1_RECT placementClip_{};
};

void RasterContext::DrawBitmap(IMpBitmap* bitmap, const MP1_RECT* dest, float opacity, int32_t interpolation, const MP1_RECT* src)
{
    auto* b = own<RasterBitmap>(bitmap);
    if (b == nullptr || dest == nullptr) return;
    const std::shared_ptr<Canvas>& source = b->canvas();
    const MP1_RECT to = *dest;
    const std::optional<MP1_RECT> from = optional(src);
    if (source == canvas_) {
        // Its own pixels: what is drawn before must be there as drawn, so it is drawn now.
        canvas_->flush();
        paint([=](Painter& p) { p.drawBitmap(p.surface(), to, opacity, interpolation, from ? &*from : nullptr); });
        return;
    }
    paint([=, image = SourceRef(source)](Painter& p) {
        image->flush();
        p.drawBitmap(image->surface(), to, opacity, interpolation, from ? &*from : nullptr);
    });
    source->readBy(canvas_);
    // Pixels held open may still change; the drawing takes them as they are now.
    if (source->locks > 0) canvas_->flush();
}

void RasterContext::DrawText(const char* text, int32_t length, IMpTextFormat* format, const MP1_RECT* rect, IMpBrush* brush, int32_t options)
{
    auto* f = own<RasterTextFormat>(format);
    if (f == nullptr || rect == nullptr) return;
    TextStyle style{f->font(), f->textAlignment(), f->paragraphAlignment(), f->GetWordWrapping() == MP1_WORD_WRAPPING_WRAP};
    std::string utf8 = cleanText(text, length);
    const size_t bytes = utf8.size();
    paint([=, utf8 = std::move(utf8), r = *rect, paint = paintOf(brush)](Painter& p) { p.drawText(utf8, style, r, paint, options); },
          bytes);
}

}  // namespace


GmpiDrawing_API::IMpFactory* createRasterFactory(const RasterOptions& options) { return new RasterFactory(options); }

RasterTarget* createRasterTarget(int width, int height, GmpiDrawing_API::IMpFactory* factory, const RasterOptions& options)
{
    RasterFactory* f = own<RasterFactory>(factory);
    if (f) {
        f->addRef();
    } else {
        f = new RasterFactory(options);
    }
    cairo_surface_t* s = makeImage(width, height, *f->budget_, false);
    if (s == nullptr) {
        f->release();
        return nullptr;
    }
    auto* target = new RasterContext(f, std::make_shared<Canvas>(s, f->budget_));
    f->release();
    cairo_surface_destroy(s);
    return target;
}

cairo_surface_t* surfaceOf(GmpiDrawing_API::IMpBitmap* bitmap)
{
    auto* b = own<RasterBitmap>(bitmap);
    return b ? b->canvas()->pixels() : nullptr;
}

namespace {

// Writes the PNG bytes of `surface` into the open file `fd`; on a failed write, `*error` gets
// its errno.
cairo_status_t pngToFile(cairo_surface_t* surface, int fd, int* error)
{
    struct Sink {
        int fd;
        int error = 0;
    } sink{fd};
    auto write = [](void* closure, const unsigned char* data, unsigned int length) {
        auto* s = static_cast<Sink*>(closure);
        while (length > 0) {
            const ssize_t n = ::write(s->fd, data, length);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                s->error = n < 0 ? errno : EIO;
                return CAIRO_STATUS_WRITE_ERROR;
            }
            data += n;
            length -= static_cast<unsigned int>(n);
        }
        return CAIRO_STATUS_SUCCESS;
    };
    const cairo_status_t status = cairo_surface_write_to_png_stream(surface, write, &sink);
    *error = sink.error;
    return status;
}

}  // namespace

bool writePng(cairo_surface_t* surface, const std::string& path, std::string* error)
{
    auto fail = [&](const std::string& message) {
        if (error) *error = message;
        return false;
    };
    if (surface == nullptr || path.empty()) return fail("no image or no path");
    if (cairo_image_surface_get_width(surface) == 0 || cairo_image_surface_get_height(surface) == 0)
        return fail("empty image: " + path);
    cairo_surface_flush(surface);
    cairo_status_t status = CAIRO_STATUS_SUCCESS;
    const ReplaceFailure failed = replaceFile(path, [&](int fd) {
        int ignored = 0;
        status = pngToFile(surface, fd, &ignored);
        return status == CAIRO_STATUS_SUCCESS;
    });
    switch (failed.step) {
    case ReplaceFailure::None:
        return true;
    case ReplaceFailure::Move:
        return fail("cannot move the image into place: " + path);
    case ReplaceFailure::Write:
        break;
    case ReplaceFailure::Create:
    case ReplaceFailure::Close:
        // Told as Cairo tells a file it could not open or finish.
        status = failed.error == ENOMEM ? CAIRO_STATUS_NO_MEMORY : CAIRO_STATUS_WRITE_ERROR;
        break;
    }
    return fail(std::string("cannot write ") + path + ": " + cairo_status_to_string(status));
}

bool writePng(cairo_surface_t* surface, int fd, const std::string& name, std::string* error)
{
    auto fail = [&](const std::string& message) {
        if (error) *error = message;
        return false;
    };
    if (surface == nullptr || fd < 0) return fail("no image or no file");
    if (cairo_image_surface_get_width(surface) == 0 || cairo_image_surface_get_height(surface) == 0)
        return fail("empty image: " + name);
    cairo_surface_flush(surface);
    int writeError = 0;
    const cairo_status_t status = pngToFile(surface, fd, &writeError);
    if (status != CAIRO_STATUS_SUCCESS)
        return fail("cannot write " + name + ": " +
                    (writeError != 0 ? std::string(std::strerror(writeError)) : cairo_status_to_string(status)));
    return true;
}

}  // namespace norva::draw
