#include "norva/draw/image_file.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include "file_checks.h"

// Three formats, each recognised by its first bytes whatever the file is called: PNG
// through libpng, JPEG through libjpeg, BMP read here. Nothing else is tried, so a file
// in any other format never reaches a decoder.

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

bool sizeOk(long long w, long long h, long long maxPixels)
{
    return w >= 1 && h >= 1 && w <= kMaxImageSide && h <= kMaxImageSide && w * h <= maxPixels;
}

std::string sizeError(long long w, long long h)
{
    return "image size " + std::to_string(w) + " x " + std::to_string(h) + " is past the limits";
}

// The image's own pixel words, sized for w x h, as the straight RGBA bytes a decoder
// writes: each is turned into its premultiplied word where it lies, so one decoded copy
// is all an image ever takes.
unsigned char* rgbaBytes(DecodedImage& out, size_t w, size_t h)
{
    out.width = static_cast<int>(w);
    out.height = static_cast<int>(h);
    out.pixels.assign(w * h, 0);
    return reinterpret_cast<unsigned char*>(out.pixels.data());
}

// Straight RGBA bytes, rows from the top, into premultiplied ARGB words, in place.
void premultiply(DecodedImage& out)
{
    for (uint32_t& word : out.pixels) {
        unsigned char p[4];
        std::memcpy(p, &word, 4);
        const uint32_t a = p[3];
        // Rounded premultiplication: (c x a + 127) / 255.
        auto pre = [a](uint32_t c) { return (c * a + 127u) / 255u; };
        word = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
    }
}

uint32_t be16(const unsigned char* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }
uint32_t be32(const unsigned char* p) { return be16(p) << 16 | be16(p + 2); }

// --- PNG ---------------------------------------------------------------------------

bool decodePng(const unsigned char* data, size_t size, DecodedImage& out, std::string* error, long long maxPixels)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size))
        return fail(error, std::string("damaged image: ") + image.message);
    // The size first, so a header that claims a huge image costs nothing.
    if (!sizeOk(image.width, image.height, maxPixels)) {
        png_image_free(&image);
        return fail(error, sizeError(image.width, image.height));
    }
    // 16-bit samples are scaled down as they stand, without a change of gamma.
    image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    image.format = PNG_FORMAT_RGBA;
    unsigned char* rgba = rgbaBytes(out, image.width, image.height);
    if (!png_image_finish_read(&image, nullptr, rgba, 0, nullptr))
        return fail(error, std::string("damaged image: ") + image.message);
    premultiply(out);
    return true;
}

// --- JPEG --------------------------------------------------------------------------

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpegFailed(j_common_ptr info)
{
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings let a damaged file decode as far as it can, but a file that was cut short
// is refused.
void jpegMessage(j_common_ptr info, int level)
{
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
        jpegFailed(info);
}

// Everything with a destructor lives outside this function: a jump back to the setjmp
// must not skip one.
bool decodeJpegInto(const unsigned char* data, size_t size, DecodedImage& out, std::string& why, long long maxPixels)
{
    jpeg_decompress_struct info;
    std::memset(&info, 0, sizeof info);  // safe to destroy whatever fails first
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFailed;
    errors.manager.emit_message = jpegMessage;
    errors.message[0] = 0;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        why = std::string("damaged image: ") + errors.message;
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    if (!sizeOk(info.image_width, info.image_height, maxPixels)) {
        why = sizeError(info.image_width, info.image_height);
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    if (!sizeOk(info.output_width, info.output_height, maxPixels) || info.output_components != 4) {
        why = "image size changed while decoding";
        jpeg_destroy_decompress(&info);
        return false;
    }
    const size_t w = info.output_width;
    unsigned char* rgba = rgbaBytes(out, w, info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = rgba + static_cast<size_t>(info.output_scanline) * w * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

bool decodeJpeg(const unsigned char* data, size_t size, DecodedImage& out, std::string* error, long long maxPixels)
{
    std::string why;
    if (!decodeJpegInto(data, size, out, why, maxPixels))
        return fail(error, why);
    premultiply(out);
    return true;
}

// --- BMP ---------------------------------------------------------------------------

uint32_t le16(const unsigned char* p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }
uint32_t le32(const unsigned char* p) { return le16(p) | le16(p + 2) << 16; }

// One channel of a bit-field pixel, scaled to 0..255; `fallback` when the mask is empty.
struct Field {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    explicit Field(uint32_t m) : mask(m)
    {
        if (mask == 0)
            return;
        while (((mask >> shift) & 1u) == 0)
            ++shift;
        while (shift + bits < 32 && ((mask >> (shift + bits)) & 1u) != 0)
            ++bits;
    }
    bool contiguous() const { return mask == 0 || (mask >> shift) == (bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1u); }
    unsigned char of(uint32_t pixel, unsigned char fallback) const
    {
        if (mask == 0)
            return fallback;
        const uint32_t v = (pixel & mask) >> shift;
        if (bits >= 8)
            return static_cast<unsigned char>(v >> (bits - 8));
        return static_cast<unsigned char>((v * 255u + ((1u << bits) - 1u) / 2u) / ((1u << bits) - 1u));
    }
};

// Uncompressed BMPs: 1, 4 and 8 bits through a palette, 16 and 32 bits with bit fields,
// 24 bits; rows bottom-up or top-down. 32 bits without an alpha field take the fourth
// byte as alpha unless it is 0 everywhere.
bool decodeBmp(const unsigned char* data, size_t size, DecodedImage& out, std::string* error, long long maxPixels)
{
    if (size < 14 + 12)
        return fail(error, "damaged image: BMP header cut short");
    const uint32_t dataOffset = le32(data + 10);
    const uint32_t headerSize = le32(data + 14);
    const bool core = headerSize == 12;
    if (!core && headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 && headerSize != 124)
        return fail(error, "damaged image: unknown BMP header of " + std::to_string(headerSize) + " bytes");
    if (size < 14 + static_cast<size_t>(headerSize))
        return fail(error, "damaged image: BMP header cut short");
    const unsigned char* h = data + 14;
    long long width = 0, height = 0;
    uint32_t planes = 0, bpp = 0, compression = 0, colours = 0;
    if (core) {
        width = le16(h + 4);
        height = static_cast<int16_t>(le16(h + 6));
        planes = le16(h + 8);
        bpp = le16(h + 10);
    } else {
        width = static_cast<int32_t>(le32(h + 4));
        height = static_cast<int32_t>(le32(h + 8));
        planes = le16(h + 12);
        bpp = le16(h + 14);
        compression = le32(h + 16);
        colours = le32(h + 32);
    }
    const bool topDown = height < 0;
    if (topDown)
        height = -height;
    if (planes != 1)
        return fail(error, "damaged image: BMP with " + std::to_string(planes) + " planes");
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return fail(error, "damaged image: BMP with " + std::to_string(bpp) + " bits a pixel");
    if (compression != 0 && compression != 3 && compression != 6)
        return fail(error, "BMP compression " + std::to_string(compression) + " is not supported (only uncompressed)");
    if (compression != 0 && bpp != 16 && bpp != 32)
        return fail(error, "damaged image: BMP bit fields need 16 or 32 bits a pixel");
    if (!sizeOk(width, height, maxPixels))
        return fail(error, sizeError(width, height));

    // Bit fields: inside a newer header, else right after the 40-byte one.
    size_t after = 14 + static_cast<size_t>(headerSize);
    uint32_t masks[4] = {0, 0, 0, 0};
    if (compression == 3 || compression == 6) {
        const unsigned char* m = h + 40;
        int count = compression == 6 ? 4 : 3;
        if (headerSize == 40) {
            if (size < after + static_cast<size_t>(count) * 4)
                return fail(error, "damaged image: BMP bit fields cut short");
            after += static_cast<size_t>(count) * 4;
        } else {
            count = headerSize >= 56 ? 4 : 3;  // as many as the header holds
        }
        for (int i = 0; i < count; ++i)
            masks[i] = le32(m + 4 * i);
    } else if (bpp == 16) {
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else if (bpp == 32) {
        masks[0] = 0x00FF0000, masks[1] = 0x0000FF00, masks[2] = 0x000000FF, masks[3] = 0xFF000000;
    }
    const Field fields[4] = {Field(masks[0]), Field(masks[1]), Field(masks[2]), Field(masks[3])};
    for (const Field& f : fields)
        if (!f.contiguous())
            return fail(error, "damaged image: BMP bit field with gaps");

    // The palette follows the header (and its bit fields).
    uint32_t palette[256];
    std::fill(std::begin(palette), std::end(palette), 0xFF000000u);  // straight ARGB
    if (bpp <= 8) {
        const uint32_t most = 1u << bpp;
        const uint32_t entries = colours == 0 || colours > most ? most : colours;
        const size_t entrySize = core ? 3 : 4;
        if (size < after + entries * entrySize)
            return fail(error, "damaged image: BMP palette cut short");
        for (uint32_t i = 0; i < entries; ++i) {
            const unsigned char* e = data + after + i * entrySize;
            palette[i] = 0xFF000000u | static_cast<uint32_t>(e[2]) << 16 | static_cast<uint32_t>(e[1]) << 8 | e[0];
        }
    }

    const size_t w = static_cast<size_t>(width), rows = static_cast<size_t>(height);
    const size_t stride = (w * bpp + 31) / 32 * 4;
    if (dataOffset > size || (size - dataOffset) / stride < rows)
        return fail(error, "damaged image: BMP pixel data cut short");
    unsigned char* rgba = rgbaBytes(out, w, rows);
    bool anyAlpha = false;
    for (size_t y = 0; y < rows; ++y) {
        const unsigned char* src = data + dataOffset + (topDown ? y : rows - 1 - y) * stride;
        unsigned char* dst = rgba + y * w * 4;
        for (size_t x = 0; x < w; ++x, dst += 4) {
            if (bpp <= 8) {
                const size_t bit = x * bpp;
                const uint32_t index = (src[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1u);
                const uint32_t c = palette[index];
                dst[0] = (c >> 16) & 0xFF, dst[1] = (c >> 8) & 0xFF, dst[2] = c & 0xFF, dst[3] = 0xFF;
            } else if (bpp == 24) {
                const unsigned char* p = src + x * 3;
                dst[0] = p[2], dst[1] = p[1], dst[2] = p[0], dst[3] = 0xFF;
            } else {
                const uint32_t p = bpp == 16 ? le16(src + x * 2) : le32(src + x * 4);
                dst[0] = fields[0].of(p, 0), dst[1] = fields[1].of(p, 0), dst[2] = fields[2].of(p, 0);
                dst[3] = fields[3].of(p, 0xFF);
                anyAlpha = anyAlpha || dst[3] != 0;
            }
        }
    }
    // Many writers leave the fourth byte of 32-bit pixels 0: such an image is opaque.
    if (bpp == 32 && compression == 0 && !anyAlpha)
        for (size_t i = 3; i < w * rows * 4; i += 4)
            rgba[i] = 0xFF;
    premultiply(out);
    return true;
}

}  // namespace

bool readImageSize(const unsigned char* data, size_t size, long long& width, long long& height, std::string* error)
{
    width = height = 0;
    if (data == nullptr || size == 0)
        return fail(error, "empty image data");
    if (startsWith(data, size, "\x89PNG\r\n\x1a\n", 8)) {
        // IHDR comes first, and says it all.
        if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0)
            return fail(error, "damaged image: no PNG header");
        width = be32(data + 16);
        height = be32(data + 20);
        return true;
    }
    if (startsWith(data, size, "BM", 2)) {
        if (size < 14 + 12)
            return fail(error, "damaged image: BMP header cut short");
        if (le32(data + 14) == 12) {
            width = le16(data + 18);
            height = static_cast<int16_t>(le16(data + 20));
        } else if (size >= 14 + 12 + 4) {
            width = static_cast<int32_t>(le32(data + 18));
            height = static_cast<int32_t>(le32(data + 22));
        } else {
            return fail(error, "damaged image: BMP header cut short");
        }
        height = height < 0 ? -height : height;
        return true;
    }
    if (startsWith(data, size, "\xFF\xD8\xFF", 3)) {
        // Segments up to the first frame header (SOF0 to SOF15, less DHT, JPG and DAC).
        size_t at = 2;
        while (at + 4 <= size) {
            if (data[at] != 0xFF)
                break;
            const unsigned char marker = data[at + 1];
            if (marker == 0xFF) {  // fill byte
                ++at;
                continue;
            }
            if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
                if (at + 9 > size)
                    break;
                height = be16(data + at + 5);
                width = be16(data + at + 7);
                return true;
            }
            if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
                at += 2;
                continue;
            }
            if (marker == 0xD9 || marker == 0xDA)
                break;  // the end, or pixel data before any frame header
            at += 2 + be16(data + at + 2);
        }
        return fail(error, "damaged image: no JPEG frame header");
    }
    return fail(error, "not a PNG, BMP or JPEG image");
}

bool decodeImage(const unsigned char* data, size_t size, DecodedImage& out, std::string* error, long long maxPixels)
{
    out = DecodedImage();
    if (data == nullptr || size == 0)
        return fail(error, "empty image data");
    bool ok = false;
    if (startsWith(data, size, "\x89PNG\r\n\x1a\n", 8))
        ok = decodePng(data, size, out, error, maxPixels);
    else if (startsWith(data, size, "\xFF\xD8\xFF", 3))
        ok = decodeJpeg(data, size, out, error, maxPixels);
    else if (startsWith(data, size, "BM", 2))
        ok = decodeBmp(data, size, out, error, maxPixels);
    else
        return fail(error, "not a PNG, BMP or JPEG image");
    if (!ok)
        out = DecodedImage();
    return ok;
}

bool decodeImageFile(const std::string& path, DecodedImage& out, std::string* error, const ImageAdmission& admit)
{
    out = DecodedImage();
    std::string bytes, why;
    if (!sdk::readRegularFile(path, static_cast<size_t>(kMaxImageFileBytes), bytes, &why))
        return fail(error, path + ": " + why);
    if (bytes.empty())
        return fail(error, path + ": empty file");
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    long long width = 0, height = 0;
    if (!readImageSize(data, bytes.size(), width, height, &why))
        return fail(error, path + ": " + why);
    // Refused by what its header claims, before a pixel is decoded.
    if (!sizeOk(width, height, kMaxImagePixels))
        return fail(error, path + ": " + sizeError(width, height));
    if (admit && !admit(width, height, why))
        return fail(error, path + ": " + why);
    if (!decodeImage(data, bytes.size(), out, &why))
        return fail(error, path + ": " + why);
    if (out.width != width || out.height != height) {
        out = DecodedImage();
        return fail(error, path + ": damaged image: its header and its frame differ in size");
    }
    return true;
}

}  // namespace norva::draw
