// libFuzzer target: the skin image metadata reader on any text. Besides sanitizer reports
// it checks what the bitmap controls rely on: every float field finite, orientation one
// of the known values, a frame count that is never negative, and the same text giving the
// same fields every time.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "image_metadata.h"

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

bool same(const sdk::ImageMetadata& a, const sdk::ImageMetadata& b)
{
    return a.type == b.type && a.frameWidth == b.frameWidth && a.frameHeight == b.frameHeight &&
           a.paddingTop == b.paddingTop && a.paddingBottom == b.paddingBottom && a.paddingLeft == b.paddingLeft &&
           a.paddingRight == b.paddingRight && a.handleRangeStart == b.handleRangeStart &&
           a.handleRangeEnd == b.handleRangeEnd && a.handleLeft == b.handleLeft && a.handleTop == b.handleTop &&
           a.handleRight == b.handleRight && a.handleBottom == b.handleBottom && a.orientation == b.orientation &&
           a.segmentCount == b.segmentCount && a.hasTransparentPixel == b.hasTransparentPixel &&
           a.transparentX == b.transparentX && a.transparentY == b.transparentY;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    sdk::ImageMetadata m;
    sdk::readImageMetadata(text, size, m);
    check(m.fromText);
    for (float f : {m.paddingTop, m.paddingBottom, m.paddingLeft, m.paddingRight, m.handleLeft, m.handleTop,
                    m.handleRight, m.handleBottom, m.segmentCount})
        check(std::isfinite(f));
    check(m.orientation >= -1 && m.orientation <= 5);
    check(m.type >= 0 && m.type <= 3);
    for (int32_t height : {0, 1, 100, 16384, INT32_MAX}) {
        m.imageHeight = height;
        check(m.frameCount() >= 0 && m.frameCount() <= height);
    }
    sdk::ImageMetadata again;
    sdk::readImageMetadata(text, size, again);
    m.imageHeight = again.imageHeight;
    check(same(m, again));
    if (size > 0)
        sdk::orientationFromText(text, size);
    return 0;
}
