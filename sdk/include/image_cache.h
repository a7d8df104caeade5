// Skin images: one cache per plug-in file, shared by every bitmap control in it, and the
// mix-in through which a control holds and draws its image.
//
// Images are found through the GUI host ("Image" resources; the metadata text is an
// "ImageMeta" resource), loaded through the graphics host's drawing factory, and kept
// until the cache's last client goes.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "gmpi/mp_gfx_api.h"
#include "image_metadata.h"
#include "mp_drawing.h"

class ImageCache {
public:
    static ImageCache* instance();

    // The image of a file name, loaded on first use; empty (and no metadata) when it
    // cannot be found or read. `returnMetadata` receives the image's metadata, shared
    // with the cache.
    GmpiDrawing::Bitmap GetImage(gmpi::IMpUserInterfaceHost2* guiHost, gmpi_gui::IMpGraphicsHost* graphicsHost,
                                 const char* utf8FileName, std::shared_ptr<const sdk::ImageMetadata>* returnMetadata);

    void addClient() { ++clients_; }
    // The last client to go frees every cached image.
    void removeClient();
    int clientCount() const { return clients_; }
    size_t imageCount() const { return images_.size(); }

    // Largest metadata text read; longer ones are read up to this.
    static constexpr size_t kMaxMetadataBytes = 1 << 20;

private:
    ImageCache() = default;
    struct Entry {
        GmpiDrawing::Bitmap bitmap;
        std::shared_ptr<const sdk::ImageMetadata> metadata;
    };
    // Keyed by factory and resolved path: an image belongs to the backend that made it.
    std::map<std::pair<const void*, std::string>, Entry> images_;
    int clients_ = 0;
};

// Registers with the image cache for its lifetime.
class ImageCacheClient {
public:
    ImageCacheClient() { ImageCache::instance()->addClient(); }
    virtual ~ImageCacheClient() { ImageCache::instance()->removeClient(); }
    ImageCacheClient(const ImageCacheClient&) = delete;
    ImageCacheClient& operator=(const ImageCacheClient&) = delete;
};

namespace sdk {

// Pixels every pixel equal to the one at (x, y) transparent; nothing when (x, y) is outside.
void applyTransparentPixel(const GmpiDrawing::Bitmap& bitmap, int32_t x, int32_t y);

// Draws the part of a skin image that a frame value selects, at `origin`:
// - film strips (knob, animated, button): the frame whose top row is `frameValue`;
// - sliders: the first frame as the track, then the handle (the metadata's handle
//   rectangle of the image) moved by `frameValue` down (orientation 0) or right;
// - bar graphs: the first frame unlit, then the second frame lit over `frameValue` + 1
//   pixels, upward (orientation 0) or rightward (a one-frame image lights its only frame).
// Frames and the slider track sit inside the padding. Without an image, a placeholder.
void drawSkinFrame(GmpiDrawing_API::IMpDeviceContext* context, const GmpiDrawing::Bitmap& bitmap,
                   const ImageMetadata* meta, int32_t frameValue, GmpiDrawing_API::MP1_POINT origin);

// The placeholder of a control without an image: a 10 x 10 box with a cross.
void drawMissingImage(GmpiDrawing_API::IMpDeviceContext* context, GmpiDrawing_API::MP1_POINT origin);

}  // namespace sdk

// The skin of a bitmap control: its image, metadata and frame.
class skinBitmap : public ImageCacheClient {
public:
    void renderBitmap(GmpiDrawing_API::IMpDeviceContext* context, GmpiDrawing_API::MP1_POINT point)
    {
        sdk::drawSkinFrame(context, bitmap_, bitmapMetadata_.get(), currentFrame_, point);
    }

protected:
    GmpiDrawing::Bitmap bitmap_;
    std::shared_ptr<const sdk::ImageMetadata> bitmapMetadata_;
    int32_t currentFrame_ = 0;    // film strip: top row of the frame; slider: handle offset; bar graph: bar value
    int32_t lastFrameIndex_ = 0;  // frames in the image minus 1
};
