/*
 * Loads skin bitmaps once per drawing factory and resolved path, pairs each with metadata from a
 * text file beside it, and draws frames of them. GetImage resolves the name through the host,
 * loads the bitmap, reads or builds its ImageMetadata and keys out the transparent pixel before
 * caching both. drawSkinFrame picks source rectangles from that metadata, drawing a magenta marker
 * when there is nothing to draw. The cache is process-wide and empties when its last client is
 * removed.
 */
#include "image_cache.h"

#include <algorithm>
#include <vector>

#include "file_checks.h"
#include "mp_sdk_gui2.h"

using namespace GmpiDrawing_API;

ImageCache* ImageCache::instance()
{
    static ImageCache cache;
    return &cache;
}

void ImageCache::removeClient()
{
    if (clients_ > 0 && --clients_ == 0)
        images_.clear();
}

namespace {

// The metadata text's name: the image name with its extension replaced by ".txt".
std::string metadataName(const std::string& imageName)
{
    // "knob.png" gives "knob.txt"; in "skins/v1.0/knob" the only dot is before the last slash, so
    // the result is "skins/v1.0/knob.txt".
    const size_t slash = imageName.find_last_of("/\\");
    const size_t dot = imageName.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return imageName + ".txt";
    return imageName.substr(0, dot) + ".txt";
}

std::string resolve(gmpi::IMpUserInterfaceHost2* host, const std::string& name, const char* category)
{
    gmpi_sdk::MpString path;
    // The name as given is used when there is no host, resolution fails or it yields an empty
    // path.
    if (host == nullptr || host->resolveResourcePath(name.c_str(), category, &path) != gmpi::MP_OK || path.str().empty())
        return name;
    return path.str();
}

// Only a regular file: a named pipe in the skin folder must not hang the panel.
bool readText(const std::string& path, std::string& text)
{
    bool longer = false;
    // A metadata file over kMaxMetadataBytes is read up to that limit rather than refused.
    return sdk::readRegularFile(path, ImageCache::kMaxMetadataBytes, text, nullptr, &longer);
}

}  // namespace

GmpiDrawing::Bitmap ImageCache::GetImage(gmpi::IMpUserInterfaceHost2* guiHost, gmpi_gui::IMpGraphicsHost* graphicsHost,
                                         const char* utf8FileName,
                                         std::shared_ptr<const sdk::ImageMetadata>* returnMetadata)
{
    // Reset first, so every early return leaves *returnMetadata empty.
    if (returnMetadata != nullptr)
        returnMetadata->reset();
    if (utf8FileName == nullptr || *utf8FileName == 0 || graphicsHost == nullptr)
        return {};

    gmpi::IMpUnknown* unknown = nullptr;
    if (graphicsHost->getDrawingFactory(&unknown) != gmpi::MP_OK || unknown == nullptr)
        return {};
    auto factoryRef = GmpiDrawing::queryAs<IMpFactory>(unknown, SE_IID_FACTORY_MPGUI);
    unknown->release();
    if (!factoryRef)
        return {};
    GmpiDrawing::Factory factory(factoryRef.get());

    const std::string name(utf8FileName);
    const std::string path = resolve(guiHost, name, gmpi::MP_RESOURCE_IMAGE);
    const auto key = std::make_pair(static_cast<const void*>(factory.Get()), path);
    auto found = images_.find(key);
    if (found != images_.end()) {
        if (returnMetadata != nullptr)
            *returnMetadata = found->second.metadata;
        return found->second.bitmap;
    }

    GmpiDrawing::Bitmap bitmap = factory.LoadImageU(path);
    if (!bitmap)
        return {};  // not kept: the file may appear later
    const auto size = bitmap.GetSize();
    // Sizes beyond INT32_MAX are clamped so they fit the int32_t metadata fields.
    const auto width = static_cast<int32_t>(std::min<uint32_t>(size.width, INT32_MAX));
    const auto height = static_cast<int32_t>(std::min<uint32_t>(size.height, INT32_MAX));

    auto meta = std::make_shared<sdk::ImageMetadata>();
    std::string text;
    // The metadata name is derived from the name as given and resolved on its own; without that
    // file the whole image is one frame.
    if (readText(resolve(guiHost, metadataName(name), gmpi::MP_RESOURCE_IMAGE_META), text)) {
        sdk::readImageMetadata(text.data(), text.size(), *meta);
    } else {
        sdk::setWholeImageFrame(*meta, width, height);
    }
    meta->imageWidth = width;
    meta->imageHeight = height;
    // Keying is done once, on the bitmap that is cached, so later hits get it already keyed.
    if (meta->hasTransparentPixel)
        sdk::applyTransparentPixel(bitmap, meta->transparentX, meta->transparentY);

    Entry& e = images_[key];
    e.bitmap = bitmap;
    e.metadata = meta;
    if (returnMetadata != nullptr)
        *returnMetadata = e.metadata;
    return bitmap;
}

namespace sdk {

void applyTransparentPixel(const GmpiDrawing::Bitmap& bitmap, int32_t x, int32_t y)
{
    const auto size = bitmap.GetSize();
    if (x < 0 || y < 0 || static_cast<uint32_t>(x) >= size.width || static_cast<uint32_t>(y) >= size.height)
        return;
    auto pixels = bitmap.lockPixels(MP1_BITMAP_LOCK_READ_WRITE);
    uint32_t* words = pixels.getWords();
    // Stride is in 32-bit pixels; no pixels, or a row narrower than the width, leaves the bitmap
    // as it is.
    const int32_t stride = pixels.getBytesPerRow() / 4;
    if (words == nullptr || stride < 0 || static_cast<uint32_t>(stride) < size.width)
        return;
    const uint32_t key = words[static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(x)];
    // Every pixel exactly equal to the one at (x, y), alpha included, becomes fully transparent.
    for (uint32_t row = 0; row < size.height; ++row) {
        uint32_t* line = words + static_cast<size_t>(row) * static_cast<size_t>(stride);
        for (uint32_t col = 0; col < size.width; ++col)
            if (line[col] == key)
                line[col] = 0;  // premultiplied: no alpha, no colour
    }
}

namespace {

void drawPart(IMpDeviceContext* context, const GmpiDrawing::Bitmap& bitmap, float sx, float sy, float w, float h,
              float dx, float dy)
{
    // A zero, negative or NaN size draws nothing; source and destination are the same size, so the
    // part is never scaled.
    if (!(w > 0.0f) || !(h > 0.0f))
        return;
    const MP1_RECT source{sx, sy, sx + w, sy + h};
    const MP1_RECT destination{dx, dy, dx + w, dy + h};
    context->DrawBitmap(bitmap.Get(), &destination, 1.0f, MP1_BITMAP_INTERPOLATION_MODE_LINEAR, &source);
}

}  // namespace

void drawMissingImage(IMpDeviceContext* context, MP1_POINT origin)
{
    if (context == nullptr)
        return;
    const MP1_COLOR magenta{1.0f, 0.0f, 1.0f, 1.0f};
    IMpSolidColorBrush* brush = nullptr;
    if (context->CreateSolidColorBrush(&magenta, &brush) != gmpi::MP_OK || brush == nullptr)
        return;
    const float x = origin.x, y = origin.y;
    // Half-pixel offsets put the 1-pixel strokes on pixel centres: a box with a cross, from origin
    // plus 0.5 to origin plus 9.5.
    const MP1_RECT box{x + 0.5f, y + 0.5f, x + 9.5f, y + 9.5f};
    context->DrawRectangle(&box, brush, 1.0f);
    context->DrawLine({x + 0.5f, y + 0.5f}, {x + 9.5f, y + 9.5f}, brush, 1.0f);
    context->DrawLine({x + 9.5f, y + 0.5f}, {x + 0.5f, y + 9.5f}, brush, 1.0f);
    brush->release();
}

void drawSkinFrame(IMpDeviceContext* context, const GmpiDrawing::Bitmap& bitmap, const ImageMetadata* meta,
                   int32_t frameValue, MP1_POINT origin)
{
    if (context == nullptr)
        return;
    if (!bitmap || meta == nullptr) {
        drawMissingImage(context, origin);
        return;
    }
    const float fw = static_cast<float>(meta->frameWidth);
    const float fh = static_cast<float>(meta->frameHeight);
    // frameValue is a pixel offset, not a frame number: the default case moves the source
    // rectangle v pixels down the strip.
    const float v = static_cast<float>(frameValue);
    const float left = origin.x + meta->paddingLeft;
    const float top = origin.y + meta->paddingTop;

    switch (meta->type) {
    case ImageMetadata::Slider: {
        // The background is frame 0 at the padded position; the handle comes from handle_rect and
        // moves by v along y when orientation is 0, along x otherwise.
        drawPart(context, bitmap, 0.0f, 0.0f, fw, fh, left, top);
        const float hw = meta->handleRight - meta->handleLeft;
        const float hh = meta->handleBottom - meta->handleTop;
        // Where the hit test finds the handle: no padding.
        if (meta->orientation == 0)
            drawPart(context, bitmap, meta->handleLeft, meta->handleTop, hw, hh, origin.x, origin.y + v);
        else
            drawPart(context, bitmap, meta->handleLeft, meta->handleTop, hw, hh, origin.x + v, origin.y);
        break;
    }
    case ImageMetadata::BarGraph: {
        const bool twoFrames = meta->frameCount() >= 2;
        if (twoFrames)
            drawPart(context, bitmap, 0.0f, 0.0f, fw, fh, left, top);
        // With two or more frames, frame 0 is the unlit background and the lit image is the frame
        // below it.
        const float litRow = twoFrames ? fh : 0.0f;
        // v is the last lit pixel, counted from the bar's start.
        const double longest = std::max(0.0f, meta->orientation == 0 ? fh : fw);
        // The lit length is frameValue + 1 clamped to the bar: with fh 100 and frameValue 49, 50
        // pixels are lit, taken vertically from source y 150 to 200 and drawn at the bar's bottom
        // half; frameValue -1 lights nothing.
        const double litWide = std::clamp(static_cast<double>(frameValue) + 1.0, 0.0, longest);
        const float lit = static_cast<float>(litWide);
        if (meta->orientation == 0)
            drawPart(context, bitmap, 0.0f, litRow + fh - lit, fw, lit, left, top + fh - lit);
        else
            drawPart(context, bitmap, 0.0f, litRow, lit, fh, left, top);
        break;
    }
    default:
        drawPart(context, bitmap, 0.0f, v, fw, fh, left, top);
    }
}

}  // namespace sdk
