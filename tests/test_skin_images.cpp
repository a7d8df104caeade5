// Skin images on the SDK and host side: the metadata reader, image files (PNG, BMP, JPEG),
// the image cache with its clients, and what a skin frame draws.
#include <gtest/gtest.h>

#include <cairo.h>
#include <stb/stb_image_write.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/stat.h>

#include "hostile_files.h"
#include "png_file.h"
#include "temp_dir.h"
#include "image_cache.h"
#include "image_metadata.h"
#include "mp_sdk_gui2.h"
#include "norva/draw/image_file.h"
#include "norva/draw/raster.h"
#include "norva/draw/recording.h"

namespace fs = std::filesystem;
using sdk::ImageMetadata;

namespace {

// Parses the text into a default-constructed ImageMetadata. The length is passed, so the text
// needs no terminator and may hold line breaks. The reader's return value is not checked.
ImageMetadata read(const std::string& text)
{
    ImageMetadata m;
    sdk::readImageMetadata(text.data(), text.size(), m);
    return m;
}

// A temporary folder, removed with the object.
using norva::test::TempDir;

// A PNG of w x h whose pixel (x, y) has the given straight ARGB value.
void writePng(const fs::path& path, int w, int h, const std::function<uint32_t(int, int)>& argb)
{
    // An ASSERT inside a void helper ends only the helper on failure; the test is marked failed
    // but carries on.
    ASSERT_TRUE(norva::test::writeArgbPng(path, w, h, argb));
}

// The GUI host's resource lookup: every name in one folder, categories recorded.
class FolderHost : public gmpi::IMpUserInterfaceHost2 {
public:
    // Maps every resource name into one folder without checking that the file exists. It records
    // each (name, category) pair so the tests can see which lookups the cache made.
    explicit FolderHost(fs::path folder) : folder_(std::move(folder)) {}
    std::vector<std::pair<std::string, std::string>> asked;  // (name, category)
    // Offers no further interfaces. addRef and release return 1 without counting, as the host
    // lives on the test's stack.
    int32_t queryInterface(const gmpi::MpGuid&, void** r) override
    {
        if (r) *r = nullptr;
        return gmpi::MP_NOT_FOUND;
    }
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }
    int32_t pinTransmit(int32_t, int32_t, const void*, int32_t) override { return gmpi::MP_OK; }
    int32_t sendMessageToAudio(int32_t, int32_t, const void*) override { return gmpi::MP_FAIL; }
    // Always succeeds, so a missing file shows up later, when the image is loaded, not here.
    int32_t resolveResourcePath(const char* name, const char* category, gmpi::IString* out) override
    {
        asked.emplace_back(name, category);
        std::string p = (folder_ / name).string();
        out->setData(p.data(), static_cast<int32_t>(p.size()));
        return gmpi::MP_OK;
    }

private:
    fs::path folder_;
};

// The graphics host's drawing factory: the raster backend.
class FactoryHost : public gmpi_gui::IMpGraphicsHost {
public:
    // Holds one reference to a raster factory for its lifetime. getDrawingFactory adds a reference
    // for each caller, which that caller owns and must release.
    FactoryHost() : factory_(norva::draw::createRasterFactory()) {}
    ~FactoryHost() { factory_->release(); }
    int32_t queryInterface(const gmpi::MpGuid&, void** r) override
    {
        if (r) *r = nullptr;
        return gmpi::MP_NOT_FOUND;
    }
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }
    void invalidateRect(const GmpiDrawing_API::MP1_RECT*) override {}
    void invalidateMeasure() override {}
    int32_t setCapture() override { return gmpi::MP_OK; }
    // Capture is never held: getCapture reports 0, and setCapture and releaseCapture succeed doing
    // nothing.
    int32_t getCapture(int32_t& v) override
    {
        v = 0;
        return gmpi::MP_OK;
    }
    int32_t releaseCapture() override { return gmpi::MP_OK; }
    int32_t getDrawingFactory(gmpi::IMpUnknown** out) override
    {
        factory_->addRef();
        *out = factory_;
        return gmpi::MP_OK;
    }
    // No text editing: the call fails and hands back null.
    int32_t createPlatformTextEdit(GmpiDrawing_API::MP1_RECT*, gmpi::IMpUnknown** out) override
    {
        *out = nullptr;
        return gmpi::MP_FAIL;
    }

private:
    GmpiDrawing_API::IMpFactory* factory_;
};

// Reads one pixel word under a read lock. The row stride is bytes per row divided by 4, so padded
// rows are still indexed right. For example, 16 bytes per row puts (3, 3) at word 3 * 4 + 3 = 15.
uint32_t pixelAt(const GmpiDrawing::Bitmap& b, int x, int y)
{
    auto px = b.lockPixels(GmpiDrawing_API::MP1_BITMAP_LOCK_READ);
    return px.getWords()[static_cast<size_t>(y) * (px.getBytesPerRow() / 4) + x];
}

}  // namespace

TEST(ImageMetadataReader, DefaultsWhenTheTextNamesNothing)
{
    // An empty text still counts as read from text. Every field keeps its default, including a 10
    // x 10 frame, handle range 0..50 and five segments.
    ImageMetadata m = read("");
    EXPECT_TRUE(m.fromText);
    EXPECT_EQ(m.type, 1);
    EXPECT_EQ(m.frameWidth, 10);
    EXPECT_EQ(m.frameHeight, 10);
    EXPECT_EQ(m.paddingTop, 0.0f);
    EXPECT_EQ(m.paddingRight, 0.0f);
    EXPECT_EQ(m.handleRangeStart, 0);
    EXPECT_EQ(m.handleRangeEnd, 50);
    EXPECT_EQ(m.handleLeft, 0.0f);
    EXPECT_EQ(m.handleTop, 0.0f);
    EXPECT_EQ(m.handleRight, 10.0f);
    EXPECT_EQ(m.handleBottom, 10.0f);
    EXPECT_EQ(m.orientation, -1);
    EXPECT_EQ(m.segmentCount, 5.0f);
    EXPECT_FALSE(m.hasTransparentPixel);
}

TEST(ImageMetadataReader, LinesToFields)
{
    struct Case {
        const char* text;
        std::function<void(const ImageMetadata&)> check;
    };
    // Type names map to numbers, with "animated" equal to "knob", and an unknown type keeps the
    // earlier line's value. A frame_size with one number keeps the default height 10, and a comma
    // or a trailing carriage return is accepted. "segment" sets the same range as handle_range,
    // and line_end_length sets the same field as segment_count. Unknown keys and "#" lines are
    // skipped, and a repeated key's last line wins.
    const Case cases[] = {
        {"type slider", [](auto& m) { EXPECT_EQ(m.type, 0); }},
        {"type knob", [](auto& m) { EXPECT_EQ(m.type, 1); }},
        {"type animated", [](auto& m) { EXPECT_EQ(m.type, 1); }},
        {"type button", [](auto& m) { EXPECT_EQ(m.type, 2); }},
        {"type bargraph", [](auto& m) { EXPECT_EQ(m.type, 3); }},
        {"type slider\ntype wobbly", [](auto& m) { EXPECT_EQ(m.type, 0); }},
        {"frame_size 64 48", [](auto& m) { EXPECT_EQ(m.frameWidth, 64); EXPECT_EQ(m.frameHeight, 48); }},
        {"frame_size 64", [](auto& m) { EXPECT_EQ(m.frameWidth, 64); EXPECT_EQ(m.frameHeight, 10); }},
        {"frame_size 64,48\r", [](auto& m) { EXPECT_EQ(m.frameHeight, 48); }},
        {"padding 1 2 3.5 4", [](auto& m) {
             // The four numbers land as top, bottom, left, right in that order.
             EXPECT_EQ(m.paddingTop, 1.0f); EXPECT_EQ(m.paddingBottom, 2.0f);
             EXPECT_EQ(m.paddingLeft, 3.5f); EXPECT_EQ(m.paddingRight, 4.0f); }},
        {"handle_range 5 95", [](auto& m) { EXPECT_EQ(m.handleRangeStart, 5); EXPECT_EQ(m.handleRangeEnd, 95); }},
        {"segment 3 7", [](auto& m) { EXPECT_EQ(m.handleRangeStart, 3); EXPECT_EQ(m.handleRangeEnd, 7); }},
        {"handle_rect 1 2 30 40.5", [](auto& m) {
             EXPECT_EQ(m.handleLeft, 1.0f); EXPECT_EQ(m.handleTop, 2.0f);
             EXPECT_EQ(m.handleRight, 30.0f); EXPECT_EQ(m.handleBottom, 40.5f); }},
        {"segment_count 12", [](auto& m) { EXPECT_EQ(m.segmentCount, 12.0f); }},
        {"line_end_length 2.5", [](auto& m) { EXPECT_EQ(m.segmentCount, 2.5f); }},
        {"transparent_pixel 3 4", [](auto& m) {
             // Set only when both coordinates parse; with one number the flag stays false.
             EXPECT_TRUE(m.hasTransparentPixel); EXPECT_EQ(m.transparentX, 3); EXPECT_EQ(m.transparentY, 4); }},
        {"transparent_pixel 3", [](auto& m) { EXPECT_FALSE(m.hasTransparentPixel); }},
        {"colour red\n# comment\nframe_size 20 20", [](auto& m) { EXPECT_EQ(m.frameWidth, 20); }},
        {"frame_size 20 20\nframe_size 30 30", [](auto& m) { EXPECT_EQ(m.frameWidth, 30); }},
        // Damaged numbers stop the line; out-of-range ones saturate.
        {"frame_size x 20", [](auto& m) { EXPECT_EQ(m.frameWidth, 10); EXPECT_EQ(m.frameHeight, 10); }},
        {"frame_size 20 nan", [](auto& m) { EXPECT_EQ(m.frameWidth, 20); EXPECT_EQ(m.frameHeight, 10); }},
        {"padding inf 1", [](auto& m) { EXPECT_EQ(m.paddingTop, 0.0f); EXPECT_EQ(m.paddingBottom, 0.0f); }},
        {"padding 1e300", [](auto& m) { EXPECT_EQ(m.paddingTop, 0.0f); }},
        {"frame_size 1e12 -1e12", [](auto& m) { EXPECT_EQ(m.frameWidth, INT32_MAX); EXPECT_EQ(m.frameHeight, INT32_MIN); }},
    };
    // In the damaged cases a bad number ends the line but keeps fields already read, so "20 nan"
    // keeps width 20. inf and the float overflow 1e300 leave padding at 0, while integer fields
    // past their range clamp to INT32_MAX and INT32_MIN.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        c.check(read(c.text));
    }
}

TEST(ImageMetadataReader, OrientationByFirstLetter)
{
    // The value is judged by its leading letters. "r" alone is rotary but "re" is reverse, and "f"
    // counts as horizontal. The capital in "Vertical" still gives 0. An unrecognised letter, or a
    // key with no value, leaves the default -1, and the same mapping holds under all three keys.
    const std::pair<const char*, int> cases[] = {
        {"vertical", 0}, {"tiled", 0}, {"horizontal", 1}, {"f", 1}, {"click", 2},
        {"rotary", 3}, {"r", 3}, {"reverse", 5}, {"re", 5}, {"stepped", 4},
        {"Vertical", 0}, {"x", -1},
    };
    for (const auto& [value, expected] : cases) {
        for (const char* key : {"orientation", "tiled", "mouse_response"}) {
            SCOPED_TRACE(std::string(key) + " " + value);
            EXPECT_EQ(read(std::string(key) + " " + value).orientation, expected);
        }
    }
    EXPECT_EQ(read("orientation").orientation, -1);
}

TEST(ImageMetadataReader, FrameCountNeverDividesByZero)
{
    ImageMetadata m;
    m.imageHeight = 100;
    // With imageHeight 100, frameCount is the integer quotient, so 30 gives 3 and 101 gives 0. A
    // zero or negative frame height, INT32_MIN included, yields 0 frames without dividing.
    const std::pair<int32_t, int32_t> cases[] = {{10, 10}, {30, 3}, {100, 1}, {101, 0}, {0, 0}, {-10, 0}, {INT32_MIN, 0}};
    for (auto [frameHeight, frames] : cases) {
        m.frameHeight = frameHeight;
        EXPECT_EQ(m.frameCount(), frames) << frameHeight;
    }
}

TEST(ImageFiles, PngBmpAndJpegDecodeToPremultipliedWords)
{
    TempDir dir;
    // PNG with a half-transparent red pixel.
    writePng(dir.path / "a.png", 2, 1, [](int x, int) { return x == 0 ? 0x80FF0000u : 0xFF00FF00u; });
    // 24-bit BMP, 2 x 2, rows bottom-up: bottom row blue, top row white.
    std::string bmp(54 + 16, '\0');
    // Writes v little-endian at byte offset at, the byte order of BMP header fields.
    auto put32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) bmp[at + i] = char((v >> (8 * i)) & 0xFF); };
    bmp[0] = 'B', bmp[1] = 'M';
    // File size 70 is 54 header bytes plus 16 pixel bytes, with pixel data at 54, a 40-byte info
    // header, width 2 and height 2. A positive height stores rows bottom-up.
    put32(2, 70), put32(10, 54), put32(14, 40), put32(18, 2), put32(22, 2);
    // One colour plane, 24 bits per pixel.
    bmp[26] = 1, bmp[28] = 24;
    const unsigned char rows[16] = {255, 0, 0, 255, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0};
    for (int i = 0; i < 16; ++i)
        bmp[54 + i] = char(rows[i]);
    dir.write("b.bmp", bmp);
    // JPEG, mid grey.
    std::vector<unsigned char> grey(8 * 8 * 3, 128);
    // Quality 95. JPEG is lossy, which is why the grey is checked only to within 3 of 128 below.
    ASSERT_NE(stbi_write_jpg((dir.path / "c.jpg").c_str(), 8, 8, 3, grey.data(), 95), 0);

    norva::draw::DecodedImage img;
    ASSERT_TRUE(norva::draw::decodeImageFile((dir.path / "a.png").string(), img));
    ASSERT_EQ(img.width, 2);
    EXPECT_EQ(img.pixels[0], 0x80800000u);  // 255 x 128 / 255 rounded
    EXPECT_EQ(img.pixels[1], 0xFF00FF00u);
    ASSERT_TRUE(norva::draw::decodeImageFile((dir.path / "b.bmp").string(), img));
    ASSERT_EQ(img.height, 2);
    EXPECT_EQ(img.pixels[0], 0xFFFFFFFFu);  // top row first
    // Pixel 2 starts the second decoded row, the bottom row of the file, so it is blue.
    EXPECT_EQ(img.pixels[2], 0xFF0000FFu);
    ASSERT_TRUE(norva::draw::decodeImageFile((dir.path / "c.jpg").string(), img));
    EXPECT_EQ(img.width, 8);
    // Word 27 is row 3, column 3 of the 8 x 8 image; its low byte is blue, and its alpha must be
    // opaque.
    EXPECT_NEAR(static_cast<int>(img.pixels[27] & 0xFF), 128, 3);
    EXPECT_EQ(img.pixels[27] >> 24, 0xFFu);

    // The raster factory loads all three.
    auto* factory = norva::draw::createRasterFactory();
    // The wrapper keeps using the factory after the creation reference is released on the next
    // line, so it holds its own reference.
    GmpiDrawing::Factory f(factory);
    factory->release();
    for (const char* name : {"a.png", "b.bmp", "c.jpg"})
        EXPECT_FALSE(f.LoadImageU((dir.path / name).string()).isNull()) << name;
    // A file that does not exist gives a null bitmap.
    EXPECT_TRUE(f.LoadImageU((dir.path / "missing.png").string()).isNull());
}

TEST(ImageFiles, DamagedOrHugeImagesAreRefused)
{
    TempDir dir;
    writePng(dir.path / "ok.png", 4, 4, [](int, int) { return 0xFF102030u; });
    std::ifstream in(dir.path / "ok.png", std::ios::binary);
    std::string png((std::istreambuf_iterator<char>(in)), {});
    norva::draw::DecodedImage img;
    // Cuts at 0 bytes, at 8 (the signature alone), at 30 and at half the file must all be refused.
    for (size_t cut : {size_t(0), size_t(8), size_t(30), png.size() / 2})
        EXPECT_FALSE(norva::draw::decodeImage(reinterpret_cast<const unsigned char*>(png.data()), cut, img)) << cut;
    // A BMP header that claims 100000 x 100000 pixels with no data.
    std::string bmp(54, '\0');
    auto put32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) bmp[at + i] = char((v >> (8 * i)) & 0xFF); };
    bmp[0] = 'B', bmp[1] = 'M';
    // The header claims 100000 x 100000 pixels at 24 bits with no pixel data behind it. The
    // refusal must also fill the error text.
    put32(10, 54), put32(14, 40), put32(18, 100000), put32(22, 100000);
    bmp[26] = 1, bmp[28] = 24;
    std::string error;
    EXPECT_FALSE(norva::draw::decodeImage(reinterpret_cast<const unsigned char*>(bmp.data()), bmp.size(), img, &error));
    EXPECT_FALSE(error.empty());
    // A GIF signature alone is refused.
    EXPECT_FALSE(norva::draw::decodeImage(reinterpret_cast<const unsigned char*>("GIF89a"), 6, img));
}

// The seed files of the image decoder's fuzz target, each a variant of a format.
std::string corpusFile(const std::string& name)
{
    // Reads a seed file from the source tree. A missing file yields an empty string, which each
    // caller asserts against.
    std::ifstream in(fs::path(NORVA_SOURCE_DIR) / "tests" / "fuzz" / "corpus_image_decoder" / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(ImageFiles, BmpVariantsDecode)
{
    struct Case {
        const char* file;
        int width, height;
        std::vector<std::pair<int, uint32_t>> pixels;  // (index from the top left, premultiplied ARGB)
    };
    // Pixel indices run row by row from the top left. In the 9 x 3 mono image, index 8 ends the
    // first row and 26 is the last pixel.
    const Case cases[] = {
        {"mono.bmp", 9, 3, {{0, 0xFFFFFFFFu}, {1, 0xFF000000u}, {8, 0xFFFFFFFFu}, {26, 0xFFFFFFFFu}}},
        {"pal4_topdown.bmp", 5, 2, {{0, 0xFF00FF00u}, {4, 0xFF20BF40u}, {5, 0xFF780FF0u}}},
        // Indices past a short palette are black.
        {"pal8_short.bmp", 4, 2, {{0, 0xFF060402u}, {3, 0xFF000000u}, {7, 0xFF000000u}}},
        {"rgb565.bmp", 3, 2, {{0, 0xFFFF0000u}, {1, 0xFF00FF00u}, {2, 0xFF0000FFu}}},
        {"rgb555.bmp", 2, 2, {{0, 0xFFFF0000u}, {1, 0xFF00FFFFu}}},
        {"argb_v5.bmp", 2, 2, {{0, 0x80800000u}, {1, 0x40004000u}}},
        {"alpha_fields.bmp", 2, 1, {{0, 0x78081828u}}},
        // A fourth byte that is 0 everywhere is no alpha.
        {"xrgb.bmp", 2, 2, {{0, 0xFFFF0000u}, {1, 0xFF00FF00u}}},
        {"core.bmp", 3, 2, {{0, 0xFF0B0A09u}, {3, 0xFF020100u}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string bytes = corpusFile(c.file);
        ASSERT_FALSE(bytes.empty());
        norva::draw::DecodedImage img;
        std::string error;
        ASSERT_TRUE(norva::draw::decodeImage(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), img, &error))
            << error;
        EXPECT_EQ(img.width, c.width);
        EXPECT_EQ(img.height, c.height);
        for (auto [i, argb] : c.pixels)
            EXPECT_EQ(img.pixels.at(static_cast<size_t>(i)), argb) << "pixel " << i;
        // Every cut of the file is refused, never read past.
        for (size_t cut = 0; cut < bytes.size(); ++cut)
            EXPECT_FALSE(norva::draw::decodeImage(reinterpret_cast<const unsigned char*>(bytes.data()), cut, img)) << cut;
    }
}

TEST(ImageFiles, RecognisedByContentNotByName)
{
    TempDir dir;
    writePng(dir.path / "png.bmp", 2, 2, [](int, int) { return 0xFF336699u; });
    // Each file's name claims a different format from its bytes, or it holds nothing decodable.
    // decodeImageFile goes by the bytes, so png.bmp and bmp.png both decode.
    dir.write("bmp.png", corpusFile("rgb565.bmp"));
    dir.write("16bit.png", corpusFile("rgba16.png"));
    dir.write("grey.jpeg.png", corpusFile("grey.jpg"));
    std::string jpeg = corpusFile("rgb.jpg");
    dir.write("cut.jpg", jpeg.substr(0, jpeg.size() / 2));
    dir.write("pnm16.png", norva::test::pnm16Bytes());
    dir.write("tga.png", norva::test::tinyTgaBytes());
    dir.write("gif.png", "GIF89a\x01\x00\x01\x00\x00\x00\x00;");
    dir.write("empty.png", "");
    // A named pipe and a folder with image names cover the refusals of things that are not regular
    // files.
    ASSERT_EQ(::mkfifo((dir.path / "pipe.png").c_str(), 0600), 0);
    fs::create_directory(dir.path / "folder.png");

    norva::draw::DecodedImage img;
    std::string error;
    for (const char* name : {"png.bmp", "bmp.png", "16bit.png", "grey.jpeg.png"})
        EXPECT_TRUE(norva::draw::decodeImageFile((dir.path / name).string(), img, &error)) << name << ": " << error;
    EXPECT_EQ(img.width, 9);  // the grey JPEG
    // img still holds the last file decoded; its first pixel's blue byte is within JPEG rounding
    // of 40.
    EXPECT_NEAR(static_cast<int>(img.pixels[0] & 0xFF), 40, 3);
    const std::pair<const char*, const char*> refused[] = {
        {"cut.jpg", "damaged image"},
        {"pnm16.png", "not a PNG, BMP or JPEG image"},
        {"tga.png", "not a PNG, BMP or JPEG image"},
        {"gif.png", "not a PNG, BMP or JPEG image"},
        {"empty.png", "empty file"},
        {"pipe.png", "a named pipe, not a regular file"},
        {"folder.png", "a folder, not a file"},
        {"missing.png", "no such file"},
    };
    std::vector<std::string> told;
    norva::draw::RasterOptions options;
    options.onImageRefused = [&](const std::string& message) { told.push_back(message); };
    auto* factory = norva::draw::createRasterFactory(options);
    GmpiDrawing::Factory f(factory);
    factory->release();
    for (auto [name, why] : refused) {
        SCOPED_TRACE(name);
        const std::string path = (dir.path / name).string();
        EXPECT_FALSE(norva::draw::decodeImageFile(path, img, &error));
        // rfind at position 0 checks that the message starts with the path, ": " and the reason,
        // so more text may follow.
        EXPECT_EQ(error.rfind(path + ": " + why, 0), 0u) << error;
        // Cleared for each file so that each load's reports are counted alone.
        told.clear();
        EXPECT_TRUE(f.LoadImageU(path).isNull());
        // The backend tells of every refusal but a missing file's, which draws a placeholder.
        if (std::string(name) == "missing.png")
            EXPECT_TRUE(told.empty());
        else
            EXPECT_EQ(told, std::vector<std::string>{error});
    }
}

// Every corpus image's header gives the size its decoder finds, read without a pixel.
TEST(ImageFiles, TheHeaderGivesTheSizeBeforeDecoding)
{
    // Covers interlaced, palette and 16-bit PNGs, two JPEGs, and BMPs with several header kinds,
    // including a top-down one.
    for (const char* name : {"rgba.png", "interlaced.png", "palette.png", "rgba16.png", "grey.jpg", "rgb.jpg", "core.bmp",
                             "rgb.bmp", "argb_v5.bmp", "pal4_topdown.bmp", "rgb565.bmp"}) {
        SCOPED_TRACE(name);
        const std::string bytes = corpusFile(name);
        ASSERT_FALSE(bytes.empty());
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        long long w = 0, h = 0;
        // The size comes back as long long and must match what the full decoder finds for the same
        // bytes.
        ASSERT_TRUE(norva::draw::readImageSize(data, bytes.size(), w, h));
        norva::draw::DecodedImage img;
        ASSERT_TRUE(norva::draw::decodeImage(data, bytes.size(), img));
        EXPECT_EQ(w, img.width);
        EXPECT_EQ(h, img.height);
    }
}

namespace {

// A PNG of its signature and header alone: what it claims, without a pixel to decode.
std::string pngHeaderOnly(uint32_t w, uint32_t h)
{
    // Eight signature bytes, then the IHDR length 13 and its type, make 16 bytes; the explicit
    // length keeps the embedded zero bytes.
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    // Width, then height, each big-endian.
    for (uint32_t v : {w, h})
        for (int i = 3; i >= 0; --i)
            png += char((v >> (8 * i)) & 0xFF);
    // Compression, filter and interlace are 0. The file ends after the four CRC bytes, 33 bytes in
    // all, with no pixel data.
    png += std::string("\x08\x06\0\0\0", 5) + std::string(4, '\0');  // 8-bit RGBA; the CRC is not read
    return png;
}

}  // namespace

// The images a factory reads from files share one budget of pixels while they are held:
// one that would pass it is refused with a message naming it, and a released image gives
// its pixels back. (The real budget, 2^27 pixels, is the same test with larger files.)
TEST(ImageFiles, LoadedImagesShareABudgetOfPixels)
{
    TempDir dir;
    for (const char* name : {"a.png", "b.png", "c.png"})
        writePng(dir.path / name, 40, 50, [](int, int) { return 0xFF808080u; });
    std::vector<std::string> told;
    norva::draw::RasterOptions options;
    options.onImageRefused = [&](const std::string& message) { told.push_back(message); };
    // Room for two 40 x 50 images: 2 x 2000 = 4000 pixels.
    options.pixelBudget = 2 * 40 * 50;
    auto* factory = norva::draw::createRasterFactory(options);
    GmpiDrawing::Factory f(factory);
    factory->release();
    auto a = f.LoadImageU((dir.path / "a.png").string());
    auto b = f.LoadImageU((dir.path / "b.png").string());
    ASSERT_FALSE(a.isNull());
    ASSERT_FALSE(b.isNull());
    EXPECT_TRUE(told.empty());
    const std::string c = (dir.path / "c.png").string();
    // A third image would bring the total to 3 x 2000 = 6000, past 4000, so it is refused and
    // reported once.
    EXPECT_TRUE(f.LoadImageU(c).isNull());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], c + ": its 40 x 50 pixels would bring the panel's images to 6000 pixels, past the 4000 they "
                           "may hold together");
    // Dropping the bitmap gives back its 2000 pixels, so c now fits within 4000 and loads without
    // a report.
    a = GmpiDrawing::Bitmap();
    EXPECT_FALSE(f.LoadImageU(c).isNull());
    EXPECT_EQ(told.size(), 1u);
    // The default budget is 2^27 = 134217728 pixels.
    EXPECT_EQ(norva::draw::RasterOptions().pixelBudget, int64_t(1) << 27);
}

// Images are judged by their header before a pixel is decoded: one whose header alone
// would pass the budget, or the limits of one image, is refused for that, not found
// damaged by a decoder that went first. (Three 8192 x 8192 PNGs of 277 KB each once
// peaked at twice the budget before the third was refused.)
TEST(ImageFiles, ImagesPastTheBudgetAreRefusedFromTheirHeader)
{
    TempDir dir;
    writePng(dir.path / "a.png", 40, 50, [](int, int) { return 0xFF808080u; });
    dir.write("budget.png", pngHeaderOnly(8192, 8192));
    dir.write("wide.png", pngHeaderOnly(16385, 1));
    dir.write("many.png", pngHeaderOnly(16384, 16384));
    std::vector<std::string> told;
    norva::draw::RasterOptions options;
    options.onImageRefused = [&](const std::string& message) { told.push_back(message); };
    // 8192 x 8192 = 67108864, plus 1000, gives 67109864. With the 2000 pixels of a.png held,
    // budget.png would bring the total to 67110864, over by 1000.
    options.pixelBudget = 8192LL * 8192 + 1000;
    auto* factory = norva::draw::createRasterFactory(options);
    GmpiDrawing::Factory f(factory);
    factory->release();
    auto a = f.LoadImageU((dir.path / "a.png").string());
    ASSERT_FALSE(a.isNull());
    // None of the three files holds pixel data, so each refusal comes from its header alone.
    for (const char* name : {"budget.png", "wide.png", "many.png"})
        EXPECT_TRUE(f.LoadImageU((dir.path / name).string()).isNull()) << name;
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[0], (dir.path / "budget.png").string() +
                           ": its 8192 x 8192 pixels would bring the panel's images to 67110864 pixels, past the "
                           "67109864 they may hold together");
    // wide.png has only 16385 pixels, far under the budget, yet it is refused for its size.
    // many.png would pass the budget too, but the limits message is the one given.
    EXPECT_EQ(told[1], (dir.path / "wide.png").string() + ": image size 16385 x 1 is past the limits");
    EXPECT_EQ(told[2], (dir.path / "many.png").string() + ": image size 16384 x 16384 is past the limits");
}

TEST(ImageCacheTest, MetadataBesideTheImageAndItsDefaults)
{
    TempDir dir;
    writePng(dir.path / "strip.png", 20, 60, [](int, int) { return 0xFF808080u; });
    dir.write("strip.txt", "type button\nframe_size 20 20\n");
    writePng(dir.path / "plain.png", 30, 40, [](int, int) { return 0xFF808080u; });
    FolderHost host(dir.path);
    FactoryHost graphics;
    // Keeps the cache's images alive until the end of the test.
    ImageCacheClient client;
    std::shared_ptr<const ImageMetadata> meta;

    // The image and then its metadata are looked up, under categories "Image" and "ImageMeta"; the
    // metadata name swaps the image's extension for .txt.
    auto strip = ImageCache::instance()->GetImage(&host, &graphics, "strip.png", &meta);
    ASSERT_FALSE(strip.isNull());
    ASSERT_TRUE(meta);
    EXPECT_TRUE(meta->fromText);
    EXPECT_EQ(meta->type, 2);
    // 60 / 20 gives 3 frames of the 20 x 20 size from the text.
    EXPECT_EQ(meta->frameCount(), 3);
    EXPECT_EQ(meta->imageWidth, 20);
    EXPECT_EQ(meta->imageHeight, 60);
    const std::vector<std::pair<std::string, std::string>> asked = {{"strip.png", "Image"}, {"strip.txt", "ImageMeta"}};
    EXPECT_EQ(host.asked, asked);

    // Without a text: one frame, the whole image.
    auto plain = ImageCache::instance()->GetImage(&host, &graphics, "plain.png", &meta);
    ASSERT_TRUE(meta);
    EXPECT_FALSE(meta->fromText);
    EXPECT_EQ(meta->frameWidth, 30);
    EXPECT_EQ(meta->frameHeight, 40);
    EXPECT_EQ(meta->frameCount(), 1);
    EXPECT_EQ(meta->type, 1);
    // Type and orientation keep the reader's defaults.
    EXPECT_EQ(meta->orientation, -1);

    // Cached: the same bitmap, no new lookups of the metadata.
    host.asked.clear();
    auto again = ImageCache::instance()->GetImage(&host, &graphics, "strip.png", &meta);
    EXPECT_EQ(again.Get(), strip.Get());
    // The one lookup left is the image name: the metadata is not asked for again, and the same
    // bitmap comes back.
    EXPECT_EQ(host.asked.size(), 1u);

    // An image that fails to load clears the metadata pointer as well as returning null.
    auto none = ImageCache::instance()->GetImage(&host, &graphics, "absent.png", &meta);
    EXPECT_TRUE(none.isNull());
    EXPECT_FALSE(meta);
    // An empty name gives null, and so does a missing graphics host.
    EXPECT_TRUE(ImageCache::instance()->GetImage(&host, &graphics, "", &meta).isNull());
    EXPECT_TRUE(ImageCache::instance()->GetImage(&host, nullptr, "strip.png", &meta).isNull());
}

TEST(ImageCacheTest, ImagesGoWithTheLastClient)
{
    TempDir dir;
    writePng(dir.path / "k.png", 4, 4, [](int, int) { return 0xFF000000u; });
    FolderHost host(dir.path);
    FactoryHost graphics;
    // The cache is one instance shared by the whole process, so client counts are checked against
    // the count from before.
    const int before = ImageCache::instance()->clientCount();
    {
        auto first = std::make_unique<ImageCacheClient>();
        {
            ImageCacheClient second;
            EXPECT_EQ(ImageCache::instance()->clientCount(), before + 2);
            std::shared_ptr<const ImageMetadata> meta;
            ImageCache::instance()->GetImage(&host, &graphics, "k.png", &meta);
            EXPECT_EQ(ImageCache::instance()->imageCount(), 1u);
        }
        // The inner client's end keeps the image while first still lives.
        EXPECT_EQ(ImageCache::instance()->imageCount(), 1u);
        first.reset();
    }
    EXPECT_EQ(ImageCache::instance()->clientCount(), before);
    // When the last client goes, the cached images are dropped.
    EXPECT_EQ(ImageCache::instance()->imageCount(), 0u);
}

TEST(ImageCacheTest, TransparentPixelClearsEveryEqualPixelOnLoad)
{
    TempDir dir;
    // Magenta field with a grey centre; the key colour's own position is (0, 0).
    writePng(dir.path / "key.bmp.png", 4, 4, [](int x, int y) {
        return (x == 1 || x == 2) && (y == 1 || y == 2) ? 0xFF808080u : 0xFFFF00FFu;
    });
    // The metadata for key.bmp.png is key.bmp.txt: only the final extension is swapped.
    dir.write("key.bmp.txt", "transparent_pixel 0 0\n");
    writePng(dir.path / "far.png", 2, 2, [](int, int) { return 0xFFFF00FFu; });
    dir.write("far.txt", "transparent_pixel 5 -1\n");
    FolderHost host(dir.path);
    FactoryHost graphics;
    ImageCacheClient client;
    std::shared_ptr<const ImageMetadata> meta;
    auto b = ImageCache::instance()->GetImage(&host, &graphics, "key.bmp.png", &meta);
    ASSERT_FALSE(b.isNull());
    // Every pixel equal to the colour at (0, 0) becomes zero, fully transparent in premultiplied
    // form, including the far corner (3, 3). The grey centre stays.
    EXPECT_EQ(pixelAt(b, 0, 0), 0u);
    EXPECT_EQ(pixelAt(b, 3, 3), 0u);
    EXPECT_EQ(pixelAt(b, 1, 1), 0xFF808080u);
    // A key pixel outside the image changes nothing.
    auto far = ImageCache::instance()->GetImage(&host, &graphics, "far.png", &meta);
    EXPECT_EQ(pixelAt(far, 0, 0), 0xFFFF00FFu);
}

TEST(SkinFrame, DrawsTheSelectedPart)
{
    auto* factory = norva::draw::createRasterFactory();
    GmpiDrawing::Factory f(factory);
    factory->release();
    auto bitmap = f.CreateImage(100, 100);
    struct Case {
        const char* text;
        int32_t frameValue;
        std::vector<std::vector<float>> draws;  // destination then source of each DrawBitmap
    };
    // The first case is a default knob with ten 40 x 10 frames in a 100-high image. Value 50 draws
    // the frame at y 50, shifted 3 right and 2 down by the left and top padding. Sliders draw the
    // background frame, then the handle rect moved to y 30 or x 25. Bargraphs draw the background,
    // then the lit part from the second frame: 60 pixels from the left for 59, or the bottom 20 of
    // 50 for 19. Value -1 draws the background alone, and a 0 x 0 frame draws nothing.
    const Case cases[] = {
        {"frame_size 40 10\npadding 2 0 3 0", 50, {{3, 2, 43, 12, 0, 50, 40, 60}}},
        {"type slider\nframe_size 20 80\nhandle_rect 0 80 20 90\norientation vertical", 30,
         {{0, 0, 20, 80, 0, 0, 20, 80}, {0, 30, 20, 40, 0, 80, 20, 90}}},
        {"type slider\nframe_size 80 20\nhandle_rect 0 20 10 40\norientation horizontal", 25,
         {{0, 0, 80, 20, 0, 0, 80, 20}, {25, 0, 35, 20, 0, 20, 10, 40}}},
        {"type bargraph\nframe_size 100 10\norientation h", 59,
         {{0, 0, 100, 10, 0, 0, 100, 10}, {0, 0, 60, 10, 0, 10, 60, 20}}},
        {"type bargraph\nframe_size 10 50\norientation v", 19,
         {{0, 0, 10, 50, 0, 0, 10, 50}, {0, 30, 10, 50, 0, 80, 10, 100}}},
        {"type bargraph\nframe_size 100 10\norientation h", -1, {{0, 0, 100, 10, 0, 0, 100, 10}}},
        {"frame_size 0 0", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ImageMetadata m = read(c.text);
        // Set by hand, since this metadata comes with no loaded image and the frame positions
        // depend on the image size.
        m.imageWidth = 100;
        m.imageHeight = 100;
        auto* rec = norva::draw::createRecordingContext(200, 200);
        sdk::drawSkinFrame(rec, bitmap, &m, c.frameValue, {0.0f, 0.0f});
        std::vector<std::vector<float>> draws;
        for (const auto& call : rec->calls())
            if (call.name == "DrawBitmap") {
                const auto& v = call.values;
                // Values 0 to 3 are the destination rectangle and 6 to 9 the source; 4 and 5 are
                // not compared.
                draws.push_back({v[0], v[1], v[2], v[3], v[6], v[7], v[8], v[9]});
            }
        EXPECT_EQ(draws, c.draws);
        rec->release();
    }
}

TEST(SkinFrame, PlaceholderWithoutAnImage)
{
    auto* rec = norva::draw::createRecordingContext(50, 50);
    // A null bitmap with null metadata still draws something in place of the image.
    sdk::drawSkinFrame(rec, GmpiDrawing::Bitmap(), nullptr, 0, {0.0f, 0.0f});
    int lines = 0, boxes = 0;
    for (const auto& call : rec->calls()) {
        lines += call.name == "DrawLine";
        boxes += call.name == "DrawRectangle";
        EXPECT_NE(call.name, "DrawBitmap");
    }
    // The placeholder is one rectangle and two lines, and no bitmap is drawn.
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(boxes, 1);
    rec->release();
}
