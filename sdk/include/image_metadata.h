// Skin image metadata: how a skin image is cut into frames and how its control behaves.
//
// The text sits beside the image (the image's name with ".txt"), one key and its values
// a line, values separated by blanks or commas:
//
//   type knob                 slider 0, knob or animated 1, button 2, bargraph 3
//   frame_size 48 48          one frame, pixels
//   padding 0 0 2 2           top bottom left right
//   handle_range 0 50         also "segment"
//   handle_rect 0 60 20 70    left top right bottom
//   orientation vertical      also "tiled", "mouse_response": by first letter,
//                             v/t 0, h/f 1, c 2, r 3 ("re..." 5), s 4
//   segment_count 5           also "line_end_length"
//   transparent_pixel 0 0     pixels equal to this one become transparent on load
//
// Unknown keys and lines are ignored; a later line overrides an earlier one. A key takes
// the numbers that follow it up to the first that does not read as a finite number, so a
// short or damaged line changes only the fields it does give.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sdk {

struct ImageMetadata {
    enum Type : int32_t { Slider = 0, Animated = 1, Button = 2, BarGraph = 3 };

    int32_t type = Animated;
    int32_t frameWidth = 10;
    int32_t frameHeight = 10;
    float paddingTop = 0.0f;
    float paddingBottom = 0.0f;
    float paddingLeft = 0.0f;
    float paddingRight = 0.0f;
    int32_t handleRangeStart = 0;
    int32_t handleRangeEnd = 50;
    float handleLeft = 0.0f;
    float handleTop = 0.0f;
    float handleRight = 10.0f;
    float handleBottom = 10.0f;
    int32_t orientation = -1;  // also the controls' mouse response
    float segmentCount = 5.0f;
    bool hasTransparentPixel = false;
    int32_t transparentX = 0;
    int32_t transparentY = 0;
    // The loaded image's pixel size.
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    bool fromText = false;  // false: the image had no metadata text

    // Whole frames in the image: image height / frame height, 0 for a frame height that
    // is not positive (a height of 0 would otherwise divide by zero).
    int32_t frameCount() const
    {
        return frameHeight > 0 && imageHeight > 0 ? imageHeight / frameHeight : 0;
    }
};

// Orientation value of a text by its first letter; -1 when the letter means nothing.
int32_t orientationFromText(const char* text, size_t size);

// Reads a metadata text into `meta` (fields not named keep their values) and sets fromText.
void readImageMetadata(const char* text, size_t size, ImageMetadata& meta);

// The metadata of an image without a text: defaults, one frame the size of the image.
void setWholeImageFrame(ImageMetadata& meta, int32_t imageWidth, int32_t imageHeight);

}  // namespace sdk
