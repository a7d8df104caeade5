// C++ wrappers over the drawing interfaces, and the colour helpers every control shares.
// Each wrapper holds one reference to its object and releases it when it goes; a wrapper
// can be empty (a failed create), and drawing through an empty one does nothing.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "gmpi/mp_drawing_api.h"
#include "mp_sdk_common.h"

namespace sdk {

// Linear-light colour of sRGB bytes through the gamma table; alpha as given.
GmpiDrawing_API::MP1_COLOR colorFromSrgb(uint8_t r8, uint8_t g8, uint8_t b8, float alpha = 1.0f);

// Colour of a 32-bit alpha-red-green-blue value: colour bytes through the gamma table,
// alpha = byte / 255.
GmpiDrawing_API::MP1_COLOR colorFromArgb(uint32_t argb);

// The 32-bit value of a colour text: wcstoul base 16 (leading blanks, a sign and a 0x prefix
// accepted, reading stops at the first non-hex digit, no digits give 0), kept to its low
// 32 bits. With a 64-bit long, nine to sixteen digits keep their low eight, and an overflow
// (ULONG_MAX) or a negative number ("-1") gives 0xFFFFFFFF.
uint32_t argbFromColorText(const std::wstring& text);

// The colour of a colour text, or nothing for an empty text (the caller's default applies).
std::optional<GmpiDrawing_API::MP1_COLOR> colorFromText(const std::wstring& text);
// Uses `fallback` only when the one-argument overload returns no value, which its declaration
// gives for an empty text. Any text that yields a value wins, even one whose colour reads as 0.
inline GmpiDrawing_API::MP1_COLOR colorFromText(const std::wstring& text, const GmpiDrawing_API::MP1_COLOR& fallback)
{
    auto c = colorFromText(text);
    return c ? *c : fallback;
}

// The sRGB byte whose half-step interval holds a linear value: the largest i with
// toLinearHalf[i] < value. 0 at or below 0 (and for NaN), 255 above the last step.
uint8_t linearToSrgbByte(float linear);

}  // namespace sdk

namespace GmpiDrawing {

using GmpiDrawing_API::MP1_COLOR;
using GmpiDrawing_API::MP1_POINT;
using GmpiDrawing_API::MP1_RECT;
using GmpiDrawing_API::MP1_SIZE;

// Components are stored as given, with no gamma table, so Color(1, 0, 0) is full linear red. A
// default-constructed Color is opaque black (0, 0, 0, 1). FromBytes and FromArgb are the ways to
// start from sRGB bytes.
struct Color : MP1_COLOR {
    constexpr Color(float red = 0.0f, float green = 0.0f, float blue = 0.0f, float alpha = 1.0f)
        : MP1_COLOR{red, green, blue, alpha} {}
    // This implicit conversion from MP1_COLOR lets FromBytes and FromArgb return the sdk helpers'
    // results directly.
    constexpr Color(const MP1_COLOR& c) : MP1_COLOR(c) {}
    // sRGB bytes through the gamma table.
    static Color FromBytes(uint8_t r8, uint8_t g8, uint8_t b8, float alpha = 1.0f) { return sdk::colorFromSrgb(r8, g8, b8, alpha); }
    static Color FromArgb(uint32_t argb) { return sdk::colorFromArgb(argb); }
};

// All fields start at zero; the second constructor converts an API point implicitly, so API
// results can be used where a Point is expected.
struct Point : MP1_POINT {
    constexpr Point(float px = 0.0f, float py = 0.0f) : MP1_POINT{px, py} {}
    constexpr Point(const MP1_POINT& p) : MP1_POINT(p) {}
};

struct Size : MP1_SIZE {
    constexpr Size(float w = 0.0f, float h = 0.0f) : MP1_SIZE{w, h} {}
    constexpr Size(const MP1_SIZE& s) : MP1_SIZE(s) {}
};

// Fields are in left, top, right, bottom order, not origin and size. Rect(2, 3, 10, 7) is 8 wide
// and 4 high. An inverted rectangle gives a negative width or height, which is not clamped.
struct Rect : MP1_RECT {
    constexpr Rect(float l = 0.0f, float t = 0.0f, float r = 0.0f, float b = 0.0f) : MP1_RECT{l, t, r, b} {}
    constexpr Rect(const MP1_RECT& r) : MP1_RECT(r) {}
    constexpr float getWidth() const { return right - left; }
    constexpr float getHeight() const { return bottom - top; }
};

struct Ellipse : GmpiDrawing_API::MP1_ELLIPSE {
    constexpr Ellipse(Point centre, float rx, float ry) : MP1_ELLIPSE{centre, rx, ry} {}
    // A single radius is used for both axes, so this overload makes a circle.
    constexpr Ellipse(Point centre, float radius) : MP1_ELLIPSE{centre, radius, radius} {}
};

struct RoundedRect : GmpiDrawing_API::MP1_ROUNDED_RECT {
    constexpr RoundedRect(const Rect& r, float rx, float ry) : MP1_ROUNDED_RECT{r, rx, ry} {}
};

struct Matrix3x2 : GmpiDrawing_API::MP1_MATRIX_3X2 {
    // The identity: scale 1 on both axes, no shear, and zero translation in _31 and _32.
    constexpr Matrix3x2() : MP1_MATRIX_3X2{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f} {}
    constexpr Matrix3x2(const MP1_MATRIX_3X2& m) : MP1_MATRIX_3X2(m) {}
    // Only the translation fields are set on top of the identity. Translation(5, 2) moves every
    // point 5 right and 2 down.
    static constexpr Matrix3x2 Translation(float x, float y)
    {
        Matrix3x2 m;
        m._31 = x;
        m._32 = y;
        return m;
    }
};

struct GradientStop : GmpiDrawing_API::MP1_GRADIENT_STOP {
    constexpr GradientStop(float pos, const Color& c) : MP1_GRADIENT_STOP{pos, c} {}
};

struct BrushProperties : GmpiDrawing_API::MP1_BRUSH_PROPERTIES {
    // Opacity defaults to 1 and the brush transform to the identity, so a default BrushProperties
    // changes nothing.
    constexpr BrushProperties(float opacity = 1.0f) : MP1_BRUSH_PROPERTIES{opacity, Matrix3x2()} {}
};

// Holds one reference to an interface.
template <class I>
class Ref {
public:
    Ref() = default;
    // Takes over a reference the caller owns (a fresh Create* result).
    static Ref adopt(I* p)
    {
        Ref r;
        r.p_ = p;
        return r;
    }
    // Adds a reference of its own.
    static Ref share(I* p)
    {
        if (p) p->addRef();
        return adopt(p);
    }
    Ref(const Ref& o) : p_(o.p_) { if (p_) p_->addRef(); }
    // A move transfers the reference without touching the count and leaves the source empty.
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    // Takes its argument by value and swaps, so it serves both copy and move. The previously held
    // pointer ends up in `o` and is released when `o` goes. Self-assignment is harmless.
    Ref& operator=(Ref o) noexcept
    {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Ref() { setNull(); }

    void setNull()
    {
        // Clears p_ before calling release, so if release runs code that reaches this Ref again,
        // it finds it empty and cannot release twice.
        if (p_) std::exchange(p_, nullptr)->release();
    }
    bool isNull() const { return p_ == nullptr; }
    explicit operator bool() const { return p_ != nullptr; }
    I* get() const { return p_; }
    I* operator->() const { return p_; }
    // For Create* out-parameters: drops what is held first.
    I** put()
    {
        setNull();
        return &p_;
    }

private:
    I* p_ = nullptr;
};

// Keeps a Create* result: the object on success, nothing (and no leak) on failure.
// `created` is taken by reference: it is read after the Create* argument has run.
template <class I, class D>
void keepResult(Ref<I>& holder, int32_t result, D*& created)
{
    // Only MP_OK counts as success; any other code drops the result even when an object pointer
    // was written.
    if (result == gmpi::MP_OK) {
        holder = Ref<I>::adopt(created);
    } else {
        holder.setNull();
        if (created) created->release();
    }
}

// Queries `unknown` for an interface; empty when it is not offered.
template <class I>
Ref<I> queryAs(gmpi::IMpUnknown* unknown, const gmpi::MpGuid& iid)
{
    Ref<I> r;
    if (unknown) {
        void* p = nullptr;
        // The pointer queryInterface hands back is adopted, not shared, so the reference it came
        // with is the one this Ref later releases.
        if (unknown->queryInterface(iid, &p) == gmpi::MP_OK) r = Ref<I>::adopt(static_cast<I*>(p));
    }
    return r;
}

// The base of all brush kinds: Graphics fills brush_ through friendship. Drawing with an empty
// brush passes a null brush pointer to the context.
class Brush {
public:
    Brush() = default;
    GmpiDrawing_API::IMpBrush* Get() const { return brush_.get(); }
    bool isNull() const { return brush_.isNull(); }
    explicit operator bool() const { return !brush_.isNull(); }
    void setNull() { brush_.setNull(); }

protected:
    Ref<GmpiDrawing_API::IMpBrush> brush_;
    friend class Graphics;
};

class SolidColorBrush : public Brush {
public:
    void SetColor(const Color& c)
    {
        // An empty brush ignores the call.
        if (auto* b = solid()) b->SetColor(&c);
    }
    // An empty brush yields transparent black (0, 0, 0, 0), unlike a default Color, whose alpha is
    // 1.
    Color GetColor() const
    {
        MP1_COLOR c{0, 0, 0, 0};
        if (auto* b = solid()) b->GetColor(&c);
        return c;
    }

private:
    // The static_cast depends on brush_ having been filled only by
    // Graphics::CreateSolidColorBrush, the only code that sets it for this type.
    GmpiDrawing_API::IMpSolidColorBrush* solid() const { return static_cast<GmpiDrawing_API::IMpSolidColorBrush*>(brush_.get()); }
    friend class Graphics;
};

// Adds no members: the type only records which create call made the brush, and it draws through
// Brush.
class LinearGradientBrush : public Brush {
    friend class Graphics;
};

class RadialGradientBrush : public Brush {
    friend class Graphics;
};

class GradientStopCollection {
public:
    GmpiDrawing_API::IMpGradientStopCollection* Get() const { return stops_.get(); }
    bool isNull() const { return stops_.isNull(); }

private:
    Ref<GmpiDrawing_API::IMpGradientStopCollection> stops_;
    friend class Graphics;
};

// The pixels stay locked while pixels_ holds the reference, and setNull ends the lock. When empty,
// the address is null and bytes per row is 0. getWords views each pixel as one 32-bit word.
class BitmapPixels {
public:
    bool isNull() const { return pixels_.isNull(); }
    uint8_t* getAddress() const { return pixels_ ? pixels_->getAddress() : nullptr; }
    uint32_t* getWords() const { return reinterpret_cast<uint32_t*>(getAddress()); }
    int32_t getBytesPerRow() const { return pixels_ ? pixels_->getBytesPerRow() : 0; }
    // Ends the access.
    void setNull() { pixels_.setNull(); }

private:
    Ref<GmpiDrawing_API::IMpBitmapPixels> pixels_;
    friend class Bitmap;
};

class Bitmap {
public:
    Bitmap() = default;
    // Shares rather than adopts, so a caller passing its own pointer keeps its reference.
    explicit Bitmap(GmpiDrawing_API::IMpBitmap* shared) : bitmap_(Ref<GmpiDrawing_API::IMpBitmap>::share(shared)) {}
    GmpiDrawing_API::IMpBitmap* Get() const { return bitmap_.get(); }
    bool isNull() const { return bitmap_.isNull(); }
    explicit operator bool() const { return !bitmap_.isNull(); }
    void setNull() { bitmap_.setNull(); }

    GmpiDrawing_API::MP1_SIZE_U GetSize() const
    {
        // Reports 0 x 0 for an empty bitmap.
        GmpiDrawing_API::MP1_SIZE_U s{0, 0};
        if (bitmap_) bitmap_->GetSize(&s);
        return s;
    }
    // flags: 1 read, 2 write, 3 both. Empty when the bitmap is empty or refuses.
    BitmapPixels lockPixels(int32_t flags = GmpiDrawing_API::MP1_BITMAP_LOCK_READ_WRITE) const
    {
        BitmapPixels px;
        GmpiDrawing_API::IMpBitmapPixels* raw = nullptr;
        // The lock result goes through keepResult, so a refused lock leaves the returned
        // BitmapPixels empty with nothing leaked.
        if (bitmap_) keepResult(px.pixels_, bitmap_->lockPixels(&raw, flags), raw);
        return px;
    }

private:
    Ref<GmpiDrawing_API::IMpBitmap> bitmap_;
    friend class Factory;
    friend class BitmapRenderTarget;
};

class TextFormat {
public:
    TextFormat() = default;
    explicit TextFormat(GmpiDrawing_API::IMpTextFormat* shared) : format_(Ref<GmpiDrawing_API::IMpTextFormat>::share(shared)) {}
    GmpiDrawing_API::IMpTextFormat* Get() const { return format_.get(); }
    bool isNull() const { return format_.isNull(); }

    void SetTextAlignment(int32_t a) { if (format_) format_->SetTextAlignment(a); }
    void SetParagraphAlignment(int32_t a) { if (format_) format_->SetParagraphAlignment(a); }
    void SetWordWrapping(int32_t w) { if (format_) format_->SetWordWrapping(w); }
    // An empty format reports the wrapping mode as WRAP rather than a failure.
    int32_t GetWordWrapping() const { return format_ ? format_->GetWordWrapping() : GmpiDrawing_API::MP1_WORD_WRAPPING_WRAP; }
    GmpiDrawing_API::MP1_FONT_METRICS GetFontMetrics() const
    {
        GmpiDrawing_API::MP1_FONT_METRICS m{};
        if (format_) format_->GetFontMetrics(&m);
        return m;
    }
    Size GetTextExtentU(const std::string& utf8) const
    {
        MP1_SIZE s{0, 0};
        // Measures UTF-8 bytes with an explicit length, so the text need not end in NUL. An empty
        // format measures 0 x 0.
        if (format_) format_->GetTextExtentU(utf8.data(), static_cast<int32_t>(utf8.size()), &s);
        return s;
    }

private:
    Ref<GmpiDrawing_API::IMpTextFormat> format_;
    friend class Factory;
};

class Factory {
public:
    Factory() = default;
    explicit Factory(GmpiDrawing_API::IMpFactory* shared) : factory_(Ref<GmpiDrawing_API::IMpFactory>::share(shared)) {}
    GmpiDrawing_API::IMpFactory* Get() const { return factory_.get(); }
    bool isNull() const { return factory_.isNull(); }

    // Fully transparent; empty on failure.
    Bitmap CreateImage(int32_t width, int32_t height) const
    {
        Bitmap b;
        GmpiDrawing_API::IMpBitmap* raw = nullptr;
        // A failed or refused create gives an empty Bitmap; check isNull before drawing or
        // locking.
        if (factory_) keepResult(b.bitmap_, factory_->CreateImage(width, height, &raw), raw);
        return b;
    }
    Bitmap LoadImageU(const std::string& utf8Path) const
    {
        Bitmap b;
        GmpiDrawing_API::IMpBitmap* raw = nullptr;
        if (factory_) keepResult(b.bitmap_, factory_->LoadImageU(utf8Path.c_str(), &raw), raw);
        return b;
    }
    TextFormat CreateTextFormat(float fontSize, const char* fontFamily = "DejaVu Sans",
                                int32_t weight = GmpiDrawing_API::MP1_FONT_WEIGHT_NORMAL,
                                int32_t style = GmpiDrawing_API::MP1_FONT_STYLE_NORMAL,
                                int32_t stretch = GmpiDrawing_API::MP1_FONT_STRETCH_NORMAL) const
    {
        TextFormat t;
        GmpiDrawing_API::IMpTextFormat* raw = nullptr;
        // The interface takes the font family first and the size last, the reverse of this
        // method's parameters, so the size can be the only argument a caller must give.
        if (factory_) keepResult(t.format_, factory_->CreateTextFormat(fontFamily, weight, style, stretch, fontSize, &raw), raw);
        return t;
    }

private:
    Ref<GmpiDrawing_API::IMpFactory> factory_;
};

class BitmapRenderTarget;

// A drawing context. Built from the object a drawn control receives in OnRender:
//   GmpiDrawing::Graphics g(drawingContext);   // queries SE_IID_DEVICECONTEXT_MPGUI
class Graphics {
public:
    Graphics() = default;
    explicit Graphics(gmpi::IMpUnknown* drawingContext)
        : context_(queryAs<GmpiDrawing_API::IMpDeviceContext>(drawingContext, GmpiDrawing_API::SE_IID_DEVICECONTEXT_MPGUI)) {}
    GmpiDrawing_API::IMpDeviceContext* Get() const { return context_.get(); }
    bool isNull() const { return context_.isNull(); }
    explicit operator bool() const { return !context_.isNull(); }

    Factory GetFactory() const
    {
        Factory f;
        if (context_) {
            GmpiDrawing_API::IMpFactory* raw = nullptr;
            // The returned factory is treated as owned by this call: Factory(raw) adds its own
            // reference, and the release that follows drops the one GetFactory gave, leaving f
            // with one.
            context_->GetFactory(&raw);
            f = Factory(raw);
            if (raw) raw->release();
        }
        return f;
    }

    SolidColorBrush CreateSolidColorBrush(const Color& c) const
    {
        SolidColorBrush b;
        GmpiDrawing_API::IMpSolidColorBrush* raw = nullptr;
        if (context_) keepResult(b.brush_, context_->CreateSolidColorBrush(&c, &raw), raw);
        return b;
    }
    GradientStopCollection CreateGradientStopCollection(const GmpiDrawing_API::MP1_GRADIENT_STOP* stops, uint32_t count) const
    {
        GradientStopCollection s;
        GmpiDrawing_API::IMpGradientStopCollection* raw = nullptr;
        if (context_) keepResult(s.stops_, context_->CreateGradientStopCollection(stops, count, &raw), raw);
        return s;
    }
    // The usual two-stop gradient.
    GradientStopCollection CreateGradientStopCollection(const Color& at0, const Color& at1) const
    {
        // Stops at positions 0 and 1, so the gradient runs from `at0` at its start point to `at1`
        // at its end point.
        const GmpiDrawing_API::MP1_GRADIENT_STOP stops[2] = {GradientStop(0.0f, at0), GradientStop(1.0f, at1)};
        return CreateGradientStopCollection(stops, 2);
    }
    LinearGradientBrush CreateLinearGradientBrush(const GradientStopCollection& stops, Point start, Point end,
                                                  const BrushProperties& props = BrushProperties()) const
    {
        LinearGradientBrush b;
        const GmpiDrawing_API::MP1_LINEAR_GRADIENT_BRUSH_PROPERTIES lp{start, end};
        GmpiDrawing_API::IMpLinearGradientBrush* raw = nullptr;
        // An empty stop collection is passed on as a null pointer; the backend's answer decides
        // whether the brush comes back empty.
        if (context_) keepResult(b.brush_, context_->CreateLinearGradientBrush(&lp, &props, stops.Get(), &raw), raw);
        return b;
    }
    // Empty when the backend refuses radial brushes: test isNull() and fall back.
    RadialGradientBrush CreateRadialGradientBrush(const GradientStopCollection& stops, Point centre, Point originOffset,
                                                  float radiusX, float radiusY,
                                                  const BrushProperties& props = BrushProperties()) const
    {
        RadialGradientBrush b;
        const GmpiDrawing_API::MP1_RADIAL_GRADIENT_BRUSH_PROPERTIES rp{centre, originOffset, radiusX, radiusY};
        GmpiDrawing_API::IMpRadialGradientBrush* raw = nullptr;
        if (context_) keepResult(b.brush_, context_->CreateRadialGradientBrush(&rp, &props, stops.Get(), &raw), raw);
        return b;
    }
    // Only declared here, because it returns BitmapRenderTarget by value, which is not yet a
    // complete type. It is defined after that class.
    inline BitmapRenderTarget CreateCompatibleRenderTarget(Size size) const;

    void FillRectangle(const Rect& r, const Brush& b) const { if (context_) context_->FillRectangle(&r, b.Get()); }
    void DrawRectangle(const Rect& r, const Brush& b, float strokeWidth = 1.0f) const { if (context_) context_->DrawRectangle(&r, b.Get(), strokeWidth); }
    void FillRoundedRectangle(const RoundedRect& r, const Brush& b) const { if (context_) context_->FillRoundedRectangle(&r, b.Get()); }
    void FillEllipse(const Ellipse& e, const Brush& b) const { if (context_) context_->FillEllipse(&e, b.Get()); }
    void DrawEllipse(const Ellipse& e, const Brush& b, float strokeWidth = 1.0f) const { if (context_) context_->DrawEllipse(&e, b.Get(), strokeWidth); }
    void DrawLine(Point p0, Point p1, const Brush& b, float strokeWidth = 1.0f) const { if (context_) context_->DrawLine(p0, p1, b.Get(), strokeWidth); }
    void DrawBitmap(const Bitmap& bitmap, const Rect& destination, const Rect& source, float opacity = 1.0f,
                    int32_t interpolation = GmpiDrawing_API::MP1_BITMAP_INTERPOLATION_MODE_LINEAR) const
    {
        // The interface takes opacity and interpolation before the source rectangle, the reverse
        // of this wrapper's order.
        if (context_) context_->DrawBitmap(bitmap.Get(), &destination, opacity, interpolation, &source);
    }
    // UTF-8 text; option 2 clips to the layout rectangle.
    void DrawText(const std::string& utf8, const TextFormat& format, const Rect& layout, const Brush& b,
                  int32_t options = GmpiDrawing_API::MP1_DRAW_TEXT_OPTIONS_NONE) const
    {
        // Passes the byte count explicitly, so the text need not end in NUL. Format and brush are
        // passed even when empty.
        if (context_) context_->DrawText(utf8.data(), static_cast<int32_t>(utf8.size()), format.Get(), &layout, b.Get(), options);
    }
    void DrawTextU(const std::string& utf8, const TextFormat& format, const Rect& layout, const Brush& b,
                   int32_t options = GmpiDrawing_API::MP1_DRAW_TEXT_OPTIONS_NONE) const
    {
        // The same call as DrawText: both take UTF-8.
        DrawText(utf8, format, layout, b, options);
    }
    void SetTransform(const Matrix3x2& m) const { if (context_) context_->SetTransform(&m); }
    Matrix3x2 GetTransform() const
    {
        Matrix3x2 m;
        if (context_) context_->GetTransform(&m);
        return m;
    }
    void PushAxisAlignedClip(const Rect& r) const { if (context_) context_->PushAxisAlignedClip(&r); }
    void PopAxisAlignedClip() const { if (context_) context_->PopAxisAlignedClip(); }
    Rect GetAxisAlignedClip() const
    {
        // An empty context returns the all-zero rectangle.
        Rect r;
        if (context_) context_->GetAxisAlignedClip(&r);
        return r;
    }
    void BeginDraw() const { if (context_) context_->BeginDraw(); }
    // MP_FAIL stands for "no context" here, so callers can tell a missing context from a backend's
    // own result.
    int32_t EndDraw() const { return context_ ? context_->EndDraw() : gmpi::MP_FAIL; }
    void Clear(const Color& c) const { if (context_) context_->Clear(&c); }

protected:
    Ref<GmpiDrawing_API::IMpDeviceContext> context_;
};

// Keeps its IMpBitmapRenderTarget in the inherited context_, so every Graphics drawing call works
// on the offscreen target unchanged.
class BitmapRenderTarget : public Graphics {
public:
    // The downcast holds because only CreateCompatibleRenderTarget fills context_ for this type,
    // with a bitmap render target.
    GmpiDrawing_API::IMpBitmapRenderTarget* GetTarget() const { return static_cast<GmpiDrawing_API::IMpBitmapRenderTarget*>(context_.get()); }
    Bitmap GetBitmap() const
    {
        Bitmap b;
        GmpiDrawing_API::IMpBitmap* raw = nullptr;
        if (context_) keepResult(b.bitmap_, GetTarget()->GetBitmap(&raw), raw);
        return b;
    }

private:
    friend class Graphics;
};

inline BitmapRenderTarget Graphics::CreateCompatibleRenderTarget(Size size) const
{
    BitmapRenderTarget t;
    GmpiDrawing_API::IMpBitmapRenderTarget* raw = nullptr;
    // keepResult stores the derived IMpBitmapRenderTarget pointer in the base-typed Ref. A refused
    // target gives an empty BitmapRenderTarget, whose GetBitmap also returns empty.
    if (context_) keepResult(t.context_, context_->CreateCompatibleRenderTarget(&size, &raw), raw);
    return t;
}

}  // namespace GmpiDrawing
