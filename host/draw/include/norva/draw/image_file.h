// Skin image files: PNG, BMP and JPEG read into premultiplied ARGB words.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "norva/draw/image_limits.h"

namespace norva::draw {

struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // width x height words, rows from the top, premultiplied
};

// Largest image file read, in bytes.
constexpr long long kMaxImageFileBytes = 256LL << 20;

// Decodes a PNG, BMP or JPEG image held in memory, recognised by its content whatever the
// file is called; false (and a reason) for any other format, damaged data, or a size past
// kMaxImageSide a side or `maxPixels` in all.
bool decodeImage(const unsigned char* data, size_t size, DecodedImage& out, std::string* error = nullptr,
                 long long maxPixels = kMaxImagePixels);
// The width and height an image's header gives (PNG IHDR, BMP header, JPEG frame header),
// read without decoding a pixel; false (and a reason) when there is none to read.
bool readImageSize(const unsigned char* data, size_t size, long long& width, long long& height,
                   std::string* error = nullptr);

// Asked with the header's width and height before a pixel is decoded: false, with a
// reason, refuses the image.
using ImageAdmission = std::function<bool(long long width, long long height, std::string& why)>;

// The same for a file, which must be a regular file; the reason then names it. Its size
// is judged from its header first, by the limits and by `admit`.
bool decodeImageFile(const std::string& path, DecodedImage& out, std::string* error = nullptr,
                     const ImageAdmission& admit = nullptr);

}  // namespace norva::draw
