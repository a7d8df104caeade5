// Files that claim more than they hold or are not what their names say: the bytes of each,
// for tests that hand them to the host as sound files or skin images.
#pragma once

#include <cstdint>
#include <string>

namespace norva::test {

namespace detail {

inline void putLe(std::string& s, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline void putBe(std::string& s, uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace detail

// A 16-bit binary PNM of 2 x 2 pixels.
inline std::string pnm16Bytes() { return std::string("P5\n2 2\n65535\n") + std::string(8, '\x7f'); }

// A 33-byte run-length TGA whose header claims 8000 x 8000 pixels.
inline std::string tinyTgaBytes()
{
    std::string s;
    s += '\0', s += '\0', s += '\x0a';  // no id, no colour map, run-length true colour
    detail::putLe(s, 0, 5);             // colour map
    detail::putLe(s, 0, 4);             // origin
    detail::putLe(s, 8000, 2), detail::putLe(s, 8000, 2);
    s += '\x18', s += '\0';  // 24 bits a pixel
    s += std::string("\xff\x01\x02\x03", 4) + std::string(11, '\0');
    return s;
}

// A 152-byte FLAC whose stream header claims 2^31 frames of 8 channels, followed by
// nothing that decodes.
inline std::string flacHeaderBombBytes()
{
    std::string s = "fLaC";
    s += '\x80';  // the last metadata block: stream info, 34 bytes
    detail::putBe(s, 34, 3);
    detail::putBe(s, 4096, 2), detail::putBe(s, 4096, 2);  // block sizes
    detail::putBe(s, 0, 3), detail::putBe(s, 0, 3);        // frame sizes unknown
    detail::putBe(s, (uint64_t(48000) << 44) | (uint64_t(7) << 41) | (uint64_t(15) << 36) | (uint64_t(1) << 31), 8);
    s += std::string(16, '\0');  // no checksum
    s += std::string("\xff\xf8\x69\x18\x00\x00", 6);
    while (s.size() < 152)
        s += static_cast<char>(s.size());
    return s;
}

// A WAV of 8 channels of 32-bit float whose header claims 4 GiB of data, holding 64 bytes.
inline std::string wavHeaderBombBytes()
{
    std::string s = "RIFF";
    detail::putLe(s, 0xFFFFFFF0u, 4);
    s += "WAVEfmt ";
    detail::putLe(s, 16, 4);
    detail::putLe(s, 3, 2), detail::putLe(s, 8, 2), detail::putLe(s, 48000, 4), detail::putLe(s, 48000 * 32, 4);
    detail::putLe(s, 32, 2), detail::putLe(s, 32, 2);
    s += "data";
    detail::putLe(s, 0xFFFFFFF0u, 4);
    s += std::string(64, '\0');
    return s;
}

}  // namespace norva::test
