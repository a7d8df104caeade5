// The raster backend's one entry point. The backend (Cairo, Pango, the image codecs) is
// built as a library of its own, norva-draw.so, that the host opens the first time it
// draws; the library answers with this table of the functions of norva/draw/raster.h.
#pragma once

#include <cstdint>
#include <string>

#include "norva/draw/raster.h"

namespace norva::draw {

struct RasterBackend {
    // The layout of this table: a library of another build is refused, not misread.
    static constexpr uint32_t kVersion = 2;
    uint32_t version;
    uint32_t size;
    GmpiDrawing_API::IMpFactory* (*createRasterFactory)(const RasterOptions& options);
    RasterTarget* (*createRasterTarget)(int width, int height, GmpiDrawing_API::IMpFactory* factory, const RasterOptions& options);
    cairo_surface_t* (*surfaceOf)(GmpiDrawing_API::IMpBitmap* bitmap);
    bool (*writePngToPath)(cairo_surface_t* surface, const std::string& path, std::string* error);
    bool (*writePngToFd)(cairo_surface_t* surface, int fd, const std::string& name, std::string* error);
};

}  // namespace norva::draw

// The name the library exports its table under.
#define NORVA_RASTER_BACKEND_ENTRY "norva_raster_backend"
extern "C" const norva::draw::RasterBackend* norva_raster_backend();
