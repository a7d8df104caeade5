// Raster drawing backend: Cairo image surfaces (premultiplied ARGB32), text through Pango.
//
// A host makes one target per panel image, hands it to each control's OnRender (controls
// query it for SE_IID_DEVICECONTEXT_MPGUI), moves it to each control's place in between,
// and writes the finished image to a PNG file.
//
// The backend is a library of its own (norva-draw.so) that the first call of any function
// here opens, so that programs load Cairo and Pango only when they draw. A library that
// cannot be found or loaded is reported by that call with a std::runtime_error.
#pragma once

#include <functional>
#include <string>

#include "gmpi/mp_drawing_api.h"
#include "norva/draw/image_limits.h"

// Cairo's own declaration: callers that use the surface include <cairo.h> themselves.
typedef struct _cairo_surface cairo_surface_t;

namespace norva::draw {

struct RasterOptions {
    // Makes CreateRadialGradientBrush fail, as some hosts do, so fallbacks can be tested.
    bool refuseRadialBrushes = false;
    // Told, with a message naming the file, of every image file that exists but is
    // refused (not a regular file, not a PNG, BMP or JPEG, damaged, too large), and of
    // every image refused by the pixel budget below. A missing file is not reported: its
    // control draws a placeholder.
    std::function<void(const std::string& message)> onImageRefused = nullptr;
    // The pixels that every image made through the factory holds while it is kept: images
    // read from files, images made (CreateImage) and the render targets of its contexts
    // (CreateCompatibleRenderTarget), each charged from its size before its pixels are
    // made and given back when it goes. One past it is refused, with a message naming it.
    // The targets made by createRasterTarget (a panel's own image) are not charged.
    long long pixelBudget = kImagePixelBudget;
    // Asked when an image is made: who messages about it name ("module \"scope\""), or
    // "" to name no one.
    std::function<std::string()> imageOwner = nullptr;
    // Told when the memory for an image, or for drawing on one, could not be had, with
    // what it was for ("a 4096 x 4096 image of module \"scope\""). The image then draws
    // nothing: the host must not take what was drawn for the real thing.
    std::function<void(const std::string& what)> onOutOfMemory = nullptr;
};

// For tests of what a host does when drawing runs out of memory: with the environment
// variable NORVA_DRAW_FAIL_PIXELS set to a number N > 0, the pixels of every image of at
// least N pixels that is made or read through a factory fail to allocate, as if memory had
// run out. The targets of createRasterTarget (a panel's own image) are not touched.
constexpr const char* kFailPixelsVariable = "NORVA_DRAW_FAIL_PIXELS";

// A drawing context on an image the host owns (a panel, or any test image).
class RasterTarget : public GmpiDrawing_API::IMpBitmapRenderTarget {
public:
    // Moves the origin to device pixel (x, y) and limits drawing to deviceClip (device pixels),
    // dropping any clip and transform the previous control left behind.
    virtual void setPlacement(float x, float y, const GmpiDrawing_API::MP1_RECT& deviceClip) = 0;
    // Back to origin (0, 0), no clip.
    virtual void clearPlacement() = 0;
    // The radial-brush switch of this target's factory (shared by targets made from it).
    virtual void setRefuseRadialBrushes(bool refuse) = 0;
    virtual cairo_surface_t* surface() = 0;
    virtual int width() = 0;
    virtual int height() = 0;

protected:
    ~RasterTarget() = default;
};

// A factory with one reference: text formats, images, and the options of targets made with it.
GmpiDrawing_API::IMpFactory* createRasterFactory(const RasterOptions& options = {});

// A target on a new, fully transparent image of width x height pixels, with one reference;
// null when the size is refused. With a null factory a new one is made from options.
RasterTarget* createRasterTarget(int width, int height, GmpiDrawing_API::IMpFactory* factory = nullptr,
                                 const RasterOptions& options = {});

// The Cairo surface behind a bitmap of this backend, or null for a foreign bitmap. Borrowed.
cairo_surface_t* surfaceOf(GmpiDrawing_API::IMpBitmap* bitmap);

// Writes a surface as PNG: to a temporary file beside `path`, renamed into place, so a
// reader never sees half a file. false and a message on failure.
bool writePng(cairo_surface_t* surface, const std::string& path, std::string* error = nullptr);
// Writes a surface as PNG into the open file `fd`, which stays open; `name` is for messages.
bool writePng(cairo_surface_t* surface, int fd, const std::string& name, std::string* error = nullptr);

}  // namespace norva::draw
