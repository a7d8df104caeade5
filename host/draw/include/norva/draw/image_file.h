// Skin image files: PNG, BMP and JPEG read into premultiplied ARGB words.
#pragma once

#include <cstdint>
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
// The same for a file, which must be a regular file; the reason then names it.
bool decodeImageFile(const std::string& path, DecodedImage& out, std::string* error = nullptr);

}  // namespace norva::draw
