#include "norva/draw/image_file.h"

#include <climits>
#include <cstring>

#include "file_checks.h"

// The decoder is compiled here, private to this file, with only the three formats a skin
// may use: whatever else it could read never gets a chance, and the sanitizers see it.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 16384
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

static_assert(STBI_MAX_DIMENSIONS == norva::draw::kMaxImageSide, "the decoder's limit is ours");

namespace norva::draw {

namespace {

bool fail(std::string* error, const std::string& why)
{
    if (error)
        *error = why;
    return false;
}

bool startsWith(const unsigned char* data, size_t size, const char* magic, size_t length)
{
    return size >= length && std::memcmp(data, magic, length) == 0;
}

// By the first bytes, never by the file's name.
bool isPngBmpOrJpeg(const unsigned char* data, size_t size)
{
    return startsWith(data, size, "\x89PNG\r\n\x1a\n", 8) || startsWith(data, size, "BM", 2) ||
           startsWith(data, size, "\xFF\xD8\xFF", 3);
}

bool sizeOk(int w, int h, long long maxPixels)
{
    return w >= 1 && h >= 1 && w <= kMaxImageSide && h <= kMaxImageSide && static_cast<long long>(w) * h <= maxPixels;
}

std::string reason() { return stbi_failure_reason() ? stbi_failure_reason() : "unknown fault"; }

}  // namespace

bool decodeImage(const unsigned char* data, size_t size, DecodedImage& out, std::string* error, long long maxPixels)
{
    out = DecodedImage();
    if (data == nullptr || size == 0)
        return fail(error, "empty image data");
    if (!isPngBmpOrJpeg(data, size))
        return fail(error, "not a PNG, BMP or JPEG image");
    if (size > static_cast<size_t>(INT_MAX))
        return fail(error, "image data too large");
    const int length = static_cast<int>(size);
    // The size first, so a header that claims a huge image costs nothing.
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(data, length, &w, &h, &channels))
        return fail(error, "damaged image: " + reason());
    if (!sizeOk(w, h, maxPixels))
        return fail(error, "image size " + std::to_string(w) + " x " + std::to_string(h) + " is past the limits");
    unsigned char* rgba = stbi_load_from_memory(data, length, &w, &h, &channels, 4);
    if (rgba == nullptr)
        return fail(error, "damaged image: " + reason());
    if (!sizeOk(w, h, maxPixels)) {
        stbi_image_free(rgba);
        return fail(error, "image size changed while decoding");
    }
    out.width = w;
    out.height = h;
    out.pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (size_t i = 0; i < out.pixels.size(); ++i) {
        const unsigned char* p = rgba + i * 4;
        const uint32_t a = p[3];
        // Rounded premultiplication: (c x a + 127) / 255.
        auto pre = [a](uint32_t c) { return (c * a + 127u) / 255u; };
        out.pixels[i] = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
    }
    stbi_image_free(rgba);
    return true;
}

bool decodeImageFile(const std::string& path, DecodedImage& out, std::string* error)
{
    out = DecodedImage();
    std::string bytes, why;
    if (!sdk::readRegularFile(path, static_cast<size_t>(kMaxImageFileBytes), bytes, &why))
        return fail(error, path + ": " + why);
    if (bytes.empty())
        return fail(error, path + ": empty file");
    if (!decodeImage(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out, &why))
        return fail(error, path + ": " + why);
    return true;
}

}  // namespace norva::draw
