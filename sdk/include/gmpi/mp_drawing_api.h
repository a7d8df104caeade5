// Drawing interfaces between drawn GUI modules and the host's drawing backends.
// Plain interfaces and plain value types only: plug-in files and host meet here.
//
// Conventions:
// - Coordinates are floats in device-independent pixels; the origin of a control's
//   context is the top-left corner of its arranged rectangle.
// - Colours are r, g, b in linear light and a straight (not premultiplied) alpha, 0..1.
// - Create* calls return MP_OK and a new object with one reference, or MP_FAIL and null.
// - Objects a context creates only work with contexts of the same backend; a foreign
//   object handed to a drawing call makes that call draw nothing.
#pragma once

#include <cstdint>

#include "gmpi/mp_api.h"

namespace GmpiDrawing_API {

struct MP1_COLOR {
    float r;
    float g;
    float b;
    float a;
};

struct MP1_POINT {
    float x;
    float y;
};

struct MP1_SIZE {
    float width;
    float height;
};

struct MP1_SIZE_U {
    uint32_t width;
    uint32_t height;
};

struct MP1_RECT {
    float left;
    float top;
    float right;
    float bottom;
};

struct MP1_ELLIPSE {
    MP1_POINT point;  // centre
    float radiusX;
    float radiusY;
};

struct MP1_ROUNDED_RECT {
    MP1_RECT rect;
    float radiusX;
    float radiusY;
};

// Row-vector affine transform: x' = x * _11 + y * _21 + _31, y' = x * _12 + y * _22 + _32.
struct MP1_MATRIX_3X2 {
    float _11, _12;
    float _21, _22;
    float _31, _32;
};

struct MP1_GRADIENT_STOP {
    float position;
    MP1_COLOR color;
};

struct MP1_BRUSH_PROPERTIES {
    float opacity;
    MP1_MATRIX_3X2 transform;
};

struct MP1_LINEAR_GRADIENT_BRUSH_PROPERTIES {
    MP1_POINT startPoint;
    MP1_POINT endPoint;
};

struct MP1_RADIAL_GRADIENT_BRUSH_PROPERTIES {
    MP1_POINT center;
    MP1_POINT gradientOriginOffset;  // focal point, relative to the centre
    float radiusX;
    float radiusY;
};

// Font metrics in pixels for the format's size. Line height = ascent + descent + lineGap.
struct MP1_FONT_METRICS {
    float ascent;
    float descent;
    float lineGap;
    float capHeight;
    float xHeight;
    float underlinePosition;
    float underlineThickness;
};

enum MP1_BITMAP_INTERPOLATION_MODE : int32_t {
    MP1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR = 0,
    MP1_BITMAP_INTERPOLATION_MODE_LINEAR = 1,
};

enum MP1_DRAW_TEXT_OPTIONS : int32_t {
    MP1_DRAW_TEXT_OPTIONS_NONE = 0,
    MP1_DRAW_TEXT_OPTIONS_NO_SNAP = 1,
    MP1_DRAW_TEXT_OPTIONS_CLIP = 2,
};

enum MP1_TEXT_ALIGNMENT : int32_t {
    MP1_TEXT_ALIGNMENT_LEADING = 0,
    MP1_TEXT_ALIGNMENT_TRAILING = 1,
    MP1_TEXT_ALIGNMENT_CENTER = 2,
};

enum MP1_PARAGRAPH_ALIGNMENT : int32_t {
    MP1_PARAGRAPH_ALIGNMENT_NEAR = 0,
    MP1_PARAGRAPH_ALIGNMENT_FAR = 1,
    MP1_PARAGRAPH_ALIGNMENT_CENTER = 2,
};

enum MP1_WORD_WRAPPING : int32_t {
    MP1_WORD_WRAPPING_WRAP = 0,
    MP1_WORD_WRAPPING_NO_WRAP = 1,
};

enum MP1_FONT_WEIGHT : int32_t {
    MP1_FONT_WEIGHT_THIN = 100,
    MP1_FONT_WEIGHT_LIGHT = 300,
    MP1_FONT_WEIGHT_NORMAL = 400,
    MP1_FONT_WEIGHT_SEMI_BOLD = 600,
    MP1_FONT_WEIGHT_BOLD = 700,
    MP1_FONT_WEIGHT_BLACK = 900,
};

enum MP1_FONT_STYLE : int32_t {
    MP1_FONT_STYLE_NORMAL = 0,
    MP1_FONT_STYLE_OBLIQUE = 1,
    MP1_FONT_STYLE_ITALIC = 2,
};

enum MP1_FONT_STRETCH : int32_t {
    MP1_FONT_STRETCH_CONDENSED = 3,
    MP1_FONT_STRETCH_NORMAL = 5,
    MP1_FONT_STRETCH_EXPANDED = 7,
};

// lockPixels flags.
enum MP1_BITMAP_LOCK_FLAGS : int32_t {
    MP1_BITMAP_LOCK_READ = 1,
    MP1_BITMAP_LOCK_WRITE = 2,
    MP1_BITMAP_LOCK_READ_WRITE = 3,
};

// Pixel words: alpha in bits 24-31, red 16-23, green 8-15, blue 0-7, colour premultiplied.
enum MP1_PIXEL_FORMAT : int32_t {
    MP1_PIXEL_FORMAT_BGRA_PREMULTIPLIED = 0,
};

class IMpFactory;

// Anything a context or a factory creates.
class IMpResource : public gmpi::IMpUnknown {
public:
    virtual void GetFactory(IMpFactory** returnFactory) = 0;  // add-ref'ed, or null
};

class IMpBrush : public IMpResource {
public:
    virtual void SetOpacity(float opacity) = 0;
    virtual float GetOpacity() = 0;
};

class IMpSolidColorBrush : public IMpBrush {
public:
    virtual void SetColor(const MP1_COLOR* color) = 0;
    virtual void GetColor(MP1_COLOR* returnColor) = 0;
};

class IMpGradientStopCollection : public IMpResource {
public:
    virtual uint32_t GetGradientStopCount() = 0;
};

class IMpLinearGradientBrush : public IMpBrush {
public:
    virtual void SetStartPoint(MP1_POINT startPoint) = 0;
    virtual void SetEndPoint(MP1_POINT endPoint) = 0;
};

class IMpRadialGradientBrush : public IMpBrush {
public:
    virtual void SetCenter(MP1_POINT center) = 0;
    virtual void SetGradientOriginOffset(MP1_POINT offset) = 0;
    virtual void SetRadiusX(float radiusX) = 0;
    virtual void SetRadiusY(float radiusY) = 0;
};

// Access to a bitmap's pixels; releasing the object ends the access.
class IMpBitmapPixels : public gmpi::IMpUnknown {
public:
    // First of width x height 32-bit pixel words, row by row from the top; null for an empty bitmap.
    virtual uint8_t* getAddress() = 0;
    virtual int32_t getBytesPerRow() = 0;
    virtual int32_t getPixelFormat() = 0;  // MP1_PIXEL_FORMAT
};

class IMpBitmap : public IMpResource {
public:
    virtual void GetSizeF(MP1_SIZE* returnSize) = 0;
    virtual int32_t GetSize(MP1_SIZE_U* returnSize) = 0;
    // flags: MP1_BITMAP_LOCK_FLAGS. MP_FAIL for an empty bitmap.
    virtual int32_t lockPixels(IMpBitmapPixels** returnPixels, int32_t flags) = 0;
};

class IMpTextFormat : public IMpResource {
public:
    virtual int32_t SetTextAlignment(int32_t textAlignment) = 0;            // MP1_TEXT_ALIGNMENT
    virtual int32_t SetParagraphAlignment(int32_t paragraphAlignment) = 0;  // MP1_PARAGRAPH_ALIGNMENT
    virtual int32_t SetWordWrapping(int32_t wordWrapping) = 0;              // MP1_WORD_WRAPPING
    virtual int32_t GetWordWrapping() = 0;
    virtual void GetFontMetrics(MP1_FONT_METRICS* returnFontMetrics) = 0;
    // Size of the laid-out text without a width limit.
    virtual void GetTextExtentU(const char* utf8String, int32_t stringLength, MP1_SIZE* returnSize) = 0;
};

class IMpFactory : public gmpi::IMpUnknown {
public:
    // fontFamilyName UTF-8; a family the system lacks falls back to a default face.
    virtual int32_t CreateTextFormat(const char* fontFamilyName, int32_t fontWeight, int32_t fontStyle,
                                     int32_t fontStretch, float fontSize, IMpTextFormat** returnTextFormat) = 0;
    // A fully transparent image of the given pixel size.
    virtual int32_t CreateImage(int32_t width, int32_t height, IMpBitmap** returnBitmap) = 0;
    // An image read from a file (UTF-8 path); MP_FAIL when it cannot be read.
    virtual int32_t LoadImageU(const char* utf8Path, IMpBitmap** returnBitmap) = 0;
};

class IMpBitmapRenderTarget;

class IMpDeviceContext : public IMpResource {
public:
    // Stroke width 0 draws a hairline one device pixel wide.
    virtual void DrawLine(MP1_POINT point0, MP1_POINT point1, IMpBrush* brush, float strokeWidth) = 0;
    virtual void DrawRectangle(const MP1_RECT* rect, IMpBrush* brush, float strokeWidth) = 0;
    virtual void FillRectangle(const MP1_RECT* rect, IMpBrush* brush) = 0;
    virtual void FillRoundedRectangle(const MP1_ROUNDED_RECT* roundedRect, IMpBrush* brush) = 0;
    virtual void DrawEllipse(const MP1_ELLIPSE* ellipse, IMpBrush* brush, float strokeWidth) = 0;
    virtual void FillEllipse(const MP1_ELLIPSE* ellipse, IMpBrush* brush) = 0;
    // sourceRectangle null: the whole bitmap. Source and destination may differ in size.
    virtual void DrawBitmap(IMpBitmap* bitmap, const MP1_RECT* destinationRectangle, float opacity,
                            int32_t interpolationMode, const MP1_RECT* sourceRectangle) = 0;
    // stringLength -1: up to the terminating zero. options: MP1_DRAW_TEXT_OPTIONS bits.
    virtual void DrawText(const char* utf8String, int32_t stringLength, IMpTextFormat* textFormat,
                           const MP1_RECT* layoutRect, IMpBrush* brush, int32_t options) = 0;

    virtual void SetTransform(const MP1_MATRIX_3X2* transform) = 0;
    virtual void GetTransform(MP1_MATRIX_3X2* returnTransform) = 0;

    virtual int32_t CreateSolidColorBrush(const MP1_COLOR* color, IMpSolidColorBrush** returnBrush) = 0;
    virtual int32_t CreateGradientStopCollection(const MP1_GRADIENT_STOP* stops, uint32_t stopCount,
                                                 IMpGradientStopCollection** returnCollection) = 0;
    virtual int32_t CreateLinearGradientBrush(const MP1_LINEAR_GRADIENT_BRUSH_PROPERTIES* linearProperties,
                                              const MP1_BRUSH_PROPERTIES* brushProperties,
                                              IMpGradientStopCollection* stops,
                                              IMpLinearGradientBrush** returnBrush) = 0;
    // May be refused (MP_FAIL): callers fall back to a solid brush.
    virtual int32_t CreateRadialGradientBrush(const MP1_RADIAL_GRADIENT_BRUSH_PROPERTIES* radialProperties,
                                              const MP1_BRUSH_PROPERTIES* brushProperties,
                                              IMpGradientStopCollection* stops,
                                              IMpRadialGradientBrush** returnBrush) = 0;
    // An off-screen target of the given size (pixels rounded up, non-finite or negative sizes give 0).
    virtual int32_t CreateCompatibleRenderTarget(const MP1_SIZE* desiredSize,
                                                 IMpBitmapRenderTarget** returnTarget) = 0;

    // Clips nest; each push intersects with the clip in force.
    virtual void PushAxisAlignedClip(const MP1_RECT* clipRect) = 0;
    virtual void PopAxisAlignedClip() = 0;
    // Bounds of the clip in force, in the current coordinates.
    virtual void GetAxisAlignedClip(MP1_RECT* returnClipRect) = 0;

    virtual void BeginDraw() = 0;
    virtual int32_t EndDraw() = 0;  // also pops clips left pushed
    // Fills the whole target (within the clip in force) with one colour, replacing what was there.
    virtual void Clear(const MP1_COLOR* color) = 0;
};

class IMpBitmapRenderTarget : public IMpDeviceContext {
public:
    // The target's image as a bitmap (add-ref'ed); it shares the target's pixels.
    virtual int32_t GetBitmap(IMpBitmap** returnBitmap) = 0;
};

// {A1D9751D-0C43-4F57-8958-E0BCE359B2FD}
inline constexpr gmpi::MpGuid SE_IID_DEVICECONTEXT_MPGUI = {0xA1D9751D, 0x0C43, 0x4F57, {0x89, 0x58, 0xE0, 0xBC, 0xE3, 0x59, 0xB2, 0xFD}};
// {BB5C3228-361E-4BAA-9BD9-7DC0305E7B6B}
inline constexpr gmpi::MpGuid SE_IID_BITMAP_RENDERTARGET_MPGUI = {0xBB5C3228, 0x361E, 0x4BAA, {0x9B, 0xD9, 0x7D, 0xC0, 0x30, 0x5E, 0x7B, 0x6B}};
// {C0BC2894-C139-4A53-A352-2C8D1CF9926F}
inline constexpr gmpi::MpGuid SE_IID_RESOURCE_MPGUI = {0xC0BC2894, 0xC139, 0x4A53, {0xA3, 0x52, 0x2C, 0x8D, 0x1C, 0xF9, 0x92, 0x6F}};
// {1610D210-5F6A-4522-8325-902BBBD00E3B}
inline constexpr gmpi::MpGuid SE_IID_BRUSH_MPGUI = {0x1610D210, 0x5F6A, 0x4522, {0x83, 0x25, 0x90, 0x2B, 0xBB, 0xD0, 0x0E, 0x3B}};
// {C20E3449-7573-4C57-9E7F-1BE9A4148E3C}
inline constexpr gmpi::MpGuid SE_IID_SOLIDCOLORBRUSH_MPGUI = {0xC20E3449, 0x7573, 0x4C57, {0x9E, 0x7F, 0x1B, 0xE9, 0xA4, 0x14, 0x8E, 0x3C}};
// {982D8790-5ABD-4116-AE6E-B9D8AE0A48A6}
inline constexpr gmpi::MpGuid SE_IID_GRADIENTSTOPCOLLECTION_MPGUI = {0x982D8790, 0x5ABD, 0x4116, {0xAE, 0x6E, 0xB9, 0xD8, 0xAE, 0x0A, 0x48, 0xA6}};
// {71D896C6-B028-44F2-AC66-CEC45BC12348}
inline constexpr gmpi::MpGuid SE_IID_LINEARGRADIENTBRUSH_MPGUI = {0x71D896C6, 0xB028, 0x44F2, {0xAC, 0x66, 0xCE, 0xC4, 0x5B, 0xC1, 0x23, 0x48}};
// {6C11BFD4-1B85-4D37-8356-1886531226FF}
inline constexpr gmpi::MpGuid SE_IID_RADIALGRADIENTBRUSH_MPGUI = {0x6C11BFD4, 0x1B85, 0x4D37, {0x83, 0x56, 0x18, 0x86, 0x53, 0x12, 0x26, 0xFF}};
// {F2AA44A7-1CAB-4AED-B429-8C24F415C270}
inline constexpr gmpi::MpGuid SE_IID_BITMAP_PIXELS_MPGUI = {0xF2AA44A7, 0x1CAB, 0x4AED, {0xB4, 0x29, 0x8C, 0x24, 0xF4, 0x15, 0xC2, 0x70}};
// {498381B6-4C95-4177-8F27-96F790FEBDA1}
inline constexpr gmpi::MpGuid SE_IID_BITMAP_MPGUI = {0x498381B6, 0x4C95, 0x4177, {0x8F, 0x27, 0x96, 0xF7, 0x90, 0xFE, 0xBD, 0xA1}};
// {98BA99B3-2D91-4BFC-BA55-C3993A75795B}
inline constexpr gmpi::MpGuid SE_IID_TEXTFORMAT_MPGUI = {0x98BA99B3, 0x2D91, 0x4BFC, {0xBA, 0x55, 0xC3, 0x99, 0x3A, 0x75, 0x79, 0x5B}};
// {DB893A56-2DE9-4938-9B18-63183C8FA410}
inline constexpr gmpi::MpGuid SE_IID_FACTORY_MPGUI = {0xDB893A56, 0x2DE9, 0x4938, {0x9B, 0x18, 0x63, 0x18, 0x3C, 0x8F, 0xA4, 0x10}};

}  // namespace GmpiDrawing_API
