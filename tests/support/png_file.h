// Writing small PNG fixtures from straight ARGB words, as skin images are described.
#pragma once

#include <stb/stb_image_write.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace norva::test {

// A PNG of w x h whose pixel (x, y) is argb(x, y); false when it could not be written.
inline bool writeArgbPng(const std::filesystem::path& path, int w, int h, const std::function<uint32_t(int, int)>& argb)
{
    std::vector<unsigned char> rgba(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t v = argb(x, y);
            unsigned char* q = &rgba[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
            q[0] = (v >> 16) & 0xFF, q[1] = (v >> 8) & 0xFF, q[2] = v & 0xFF, q[3] = v >> 24;
        }
    return stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4) != 0;
}

}  // namespace norva::test
