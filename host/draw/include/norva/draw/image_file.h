// Skin image files: PNG, BMP and JPEG read into premultiplied ARGB words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace norva::draw {

struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // width x height words, rows from the top, premultiplied
};

// Largest image file read, in bytes.
constexpr long long kMaxImageFileBytes = 256LL << 20;

// Decodes an image held in memory; false (and a reason) for a format it does not know,
// damaged data or a size past the backend's limits.
bool decodeImage(const unsigned char* data, size_t size, DecodedImage& out, std::string* error = nullptr);
bool decodeImageFile(const std::string& path, DecodedImage& out, std::string* error = nullptr);

}  // namespace norva::draw
