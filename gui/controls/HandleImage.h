// Pixel and frame helpers of the bitmap controls that draw their skin image where they
// choose: the joystick and polar picker place a handle, the jog wheel tests its frame.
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

}  // namespace norva_gui
