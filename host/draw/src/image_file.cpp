#include "norva/draw/image_file.h"

#include <climits>
#include <fstream>

#include <stb/stb_image.h>

#include "norva/draw/raster.h"

namespace norva::draw {

namespace {

bool fail(std::string* error, const std::string& why)
{
    if (error)
        *error = why;
    return false;
}

}  // namespace

bool decodeImage(const unsigned char* data, size_t size, DecodedImage& out, std::string* error)
{
    out = DecodedImage();
    if (data == nullptr || size == 0)
        return fail(error, "empty image data");
    if (size > static_cast<size_t>(INT_MAX))
        return fail(error, "image data too large");
    const int length = static_cast<int>(size);
    // The size first, so a header that claims a huge image costs nothing.
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(data, length, &w, &h, &channels))
        return fail(error, std::string("not a PNG, BMP or JPEG image: ") + (stbi_failure_reason() ? stbi_failure_reason() : "?"));
    if (w < 1 || h < 1 || w > kMaxImageSide || h > kMaxImageSide || static_cast<long long>(w) * h > kMaxImagePixels)
        return fail(error, "image size " + std::to_string(w) + " x " + std::to_string(h) + " is past the limits");
    unsigned char* rgba = stbi_load_from_memory(data, length, &w, &h, &channels, 4);
    if (rgba == nullptr)
        return fail(error, std::string("damaged image: ") + (stbi_failure_reason() ? stbi_failure_reason() : "?"));
    if (w < 1 || h < 1 || w > kMaxImageSide || h > kMaxImageSide || static_cast<long long>(w) * h > kMaxImagePixels) {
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
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return fail(error, path + ": cannot open");
    const std::streamoff size = in.tellg();
    if (size <= 0)
        return fail(error, path + ": empty or unreadable");
    if (size > kMaxImageFileBytes)
        return fail(error, path + ": file too large for an image");
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    if (in.gcount() != size)
        return fail(error, path + ": read error");
    if (!decodeImage(bytes.data(), bytes.size(), out, error)) {
        if (error)
            *error = path + ": " + *error;
        return false;
    }
    return true;
}

}  // namespace norva::draw
