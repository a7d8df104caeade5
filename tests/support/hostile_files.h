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

namespace detail {

class BitWriter {
public:
    void put(uint64_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            current_ = static_cast<uint8_t>((current_ << 1) | ((value >> i) & 1u));
            if (++filled_ == 8) {
                bytes += static_cast<char>(current_);
                current_ = 0;
                filled_ = 0;
            }
        }
    }
    std::string bytes;  // whole bytes written so far

private:
    uint8_t current_ = 0;
    int filled_ = 0;
};

inline uint8_t flacCrc8(const std::string& s, size_t start)
{
    uint8_t crc = 0;
    for (size_t i = start; i < s.size(); ++i) {
        crc ^= static_cast<uint8_t>(s[i]);
        for (int b = 0; b < 8; ++b)
            crc = static_cast<uint8_t>(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

inline uint16_t flacCrc16(const std::string& s, size_t start)
{
    uint16_t crc = 0;
    for (size_t i = start; i < s.size(); ++i) {
        crc ^= static_cast<uint16_t>(static_cast<uint8_t>(s[i]) << 8);
        for (int b = 0; b < 8; ++b)
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

// The frame number as FLAC codes it: UTF-8's scheme, up to 31 bits.
inline void putCodedNumber(BitWriter& w, uint32_t n)
{
    if (n < 0x80) {
        w.put(n, 8);
        return;
    }
    int extra = n < 0x800 ? 1 : n < 0x10000 ? 2 : n < 0x200000 ? 3 : n < 0x4000000 ? 4 : 5;
    const uint32_t lead = (0xFF00u >> (extra + 1)) & 0xFFu;
    w.put(lead | (n >> (6 * extra)), 8);
    for (int i = extra - 1; i >= 0; --i)
        w.put(0x80u | ((n >> (6 * i)) & 0x3Fu), 8);
}

}  // namespace detail

// A FLAC that decodes to a vast amount of audio from a few bytes: `blocks` frames of the
// largest block (65535 frames), each channel of each one constant subframe of three bytes,
// so about 40 bytes stand for 65535 frames of 8 channels (32768 blocks, 1.3 MB, decode to
// 2^31 frames). `channels` 1 to 8 of 16 bits, every sample `level`.
inline std::string flacDecodeBombBytes(uint32_t blocks, int channels = 8, uint32_t sampleRate = 48000, int16_t level = 1000)
{
    constexpr uint32_t kBlock = 65535;
    detail::BitWriter w;
    for (char c : std::string("fLaC"))
        w.put(static_cast<uint8_t>(c), 8);
    w.put(1, 1);   // last metadata block
    w.put(0, 7);   // STREAMINFO
    w.put(34, 24);
    w.put(kBlock, 16);
    w.put(kBlock, 16);
    w.put(0, 24);  // frame sizes unknown
    w.put(0, 24);
    w.put(sampleRate, 20);
    w.put(static_cast<uint32_t>(channels - 1), 3);
    w.put(15, 5);  // 16 bits a sample
    w.put(static_cast<uint64_t>(blocks) * kBlock, 36);
    for (int i = 0; i < 16; ++i)
        w.put(0, 8);  // no signature
    for (uint32_t f = 0; f < blocks; ++f) {
        const size_t start = w.bytes.size();
        w.put(0x3FFE, 14);  // sync
        w.put(0, 1);
        w.put(0, 1);        // fixed block size
        w.put(7, 4);        // block size - 1 follows in 16 bits
        w.put(0, 4);        // sample rate from STREAMINFO
        w.put(static_cast<uint32_t>(channels - 1), 4);
        w.put(4, 3);        // 16 bits
        w.put(0, 1);
        detail::putCodedNumber(w, f);
        w.put(kBlock - 1, 16);
        w.put(detail::flacCrc8(w.bytes, start), 8);
        for (int c = 0; c < channels; ++c) {
            w.put(0, 8);  // constant subframe, no wasted bits
            w.put(static_cast<uint16_t>(level), 16);
        }
        w.put(detail::flacCrc16(w.bytes, start), 16);
    }
    return w.bytes;
}

}  // namespace norva::test
