// Pixel and frame helpers of the bitmap controls: the image control and the jog wheel test
// their frame, the joystick and polar picker place a handle.
#pragma once

#include <cstdint>

#include "image_cache.h"
#include "mp_drawing.h"

namespace norva_gui {

// Truncation toward zero of a pixel coordinate, done in floating point; NaN and values
// far outside any image give a coordinate that no image holds.
inline int64_t pixelOf(float v)
{
    if (!(v > -1e9f) || !(v < 1e9f))
        return INT64_MIN;
    return static_cast<int64_t>(v);
}

// Whether (px, py) lies in the film-strip frame that starts at row f.
inline bool insideFrame(const sdk::ImageMetadata& m, int64_t f, int64_t px, int64_t py)
{
    return px >= 0 && px < m.frameWidth && py >= f && py < f + m.frameHeight;
}

// The image pixel under (x, y), a point relative to the control (its image's padding
// included), when frame value f is shown: in a slider the handle rectangle moved by f,
// in a film strip the frame starting at row f. false when the point is on neither; a bar
// graph has no such pixel (its callers treat it as hit everywhere).
inline bool imagePixelAt(const sdk::ImageMetadata& m, int64_t f, float x, float y, int64_t& px, int64_t& py)
{
    if (m.type == sdk::ImageMetadata::Slider) {
        if (m.orientation == 0) {
            px = pixelOf(x + m.handleLeft);
            py = pixelOf(y + m.handleTop - static_cast<float>(f));
            const double lowest = f < 0 ? static_cast<double>(m.handleTop) - static_cast<double>(f) : m.handleTop;
            return px >= m.handleLeft && px < m.handleRight && py < m.handleBottom && py >= lowest;
        }
        px = pixelOf(x + m.handleLeft - static_cast<float>(f));
        py = pixelOf(y + m.handleTop);
        const double lowest = f < 0 ? static_cast<double>(m.handleLeft) - static_cast<double>(f) : m.handleLeft;
        return py >= m.handleTop && py < m.handleBottom && px < m.handleRight && px >= lowest;
    }
    px = pixelOf(x - m.paddingLeft);
    py = pixelOf(y + static_cast<float>(f) - m.paddingTop);
    return insideFrame(m, f, px, py);
}

// The alpha byte of the image's pixel (px, py); -1 outside the image or when its pixels
// cannot be read.
inline int32_t alphaAt(const GmpiDrawing::Bitmap& bitmap, int64_t px, int64_t py)
{
    const auto size = bitmap.GetSize();
    if (px < 0 || py < 0 || px >= static_cast<int64_t>(size.width) || py >= static_cast<int64_t>(size.height))
        return -1;
    auto pixels = bitmap.lockPixels(GmpiDrawing_API::MP1_BITMAP_LOCK_READ);
    const uint32_t* words = pixels.getWords();
    const int64_t stride = pixels.getBytesPerRow() / 4;
    if (words == nullptr || stride < static_cast<int64_t>(size.width))
        return -1;
    return static_cast<int32_t>(words[py * stride + px] >> 24);
}

// The size a handle image takes: its frame and the padding around it.
inline GmpiDrawing::Size handleSize(const sdk::ImageMetadata& m)
{
    return {static_cast<float>(m.frameWidth) + m.paddingLeft + m.paddingRight,
            static_cast<float>(m.frameHeight) + m.paddingTop + m.paddingBottom};
}

// Draws the film-strip frame that starts at row f at (left, top), at the frame's size.
inline void drawFrameAt(const GmpiDrawing::Graphics& g, const GmpiDrawing::Bitmap& bitmap, const sdk::ImageMetadata& m,
                        int32_t f, float left, float top)
{
    const float w = static_cast<float>(m.frameWidth), h = static_cast<float>(m.frameHeight);
    const float row = static_cast<float>(f);
    g.DrawBitmap(bitmap, GmpiDrawing::Rect(left, top, left + w, top + h), GmpiDrawing::Rect(0.0f, row, w, row + h), 1.0f,
                 GmpiDrawing_API::MP1_BITMAP_INTERPOLATION_MODE_LINEAR);
}

// The crosshair the image controls draw on request: two black lines of 60 pixels, crossing
// at the control's centre moved by (dx, dy).
inline void drawCrosshair(const GmpiDrawing::Graphics& g, const GmpiDrawing_API::MP1_RECT& r, float dx, float dy)
{
    const float cx = (r.right - r.left) * 0.5f + dx;
    const float cy = (r.bottom - r.top) * 0.5f + dy;
    auto brush = g.CreateSolidColorBrush(GmpiDrawing::Color(0.0f, 0.0f, 0.0f, 1.0f));
    g.DrawLine(GmpiDrawing::Point(cx - 30.0f, cy), GmpiDrawing::Point(cx + 30.0f, cy), brush, 1.0f);
    g.DrawLine(GmpiDrawing::Point(cx, cy - 30.0f), GmpiDrawing::Point(cx, cy + 30.0f), brush, 1.0f);
}

}  // namespace norva_gui
