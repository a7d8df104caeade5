// libFuzzer target: the skin image decoder on any bytes. Besides sanitizer reports it
// checks what the drawing backend relies on: only PNG, BMP and JPEG data decodes, a
// decoded image has a size within the limits and one word per pixel, every pixel is
// premultiplied (no colour above its alpha), and a refusal always says why.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "norva/draw/image_file.h"

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// The host's own limit: what a skin image may cost the host is what the fuzzer may spend
// on one input.
constexpr long long kFuzzMaxPixels = norva::draw::kMaxImagePixels;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    norva::draw::DecodedImage image;
    std::string error;
    if (!norva::draw::decodeImage(data, size, image, &error, kFuzzMaxPixels)) {
        check(!error.empty());
        check(image.width == 0 && image.height == 0 && image.pixels.empty());
        return 0;
    }
    check(size >= 2 && (data[0] == 0x89 || data[0] == 'B' || data[0] == 0xFF));
    check(image.width >= 1 && image.height >= 1 && image.width <= norva::draw::kMaxImageSide &&
          image.height <= norva::draw::kMaxImageSide);
    check(static_cast<long long>(image.width) * image.height <= kFuzzMaxPixels);
    check(image.pixels.size() == static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    for (uint32_t p : image.pixels) {
        const uint32_t a = p >> 24;
        check(((p >> 16) & 0xFF) <= a && ((p >> 8) & 0xFF) <= a && (p & 0xFF) <= a);
    }
    return 0;
}
