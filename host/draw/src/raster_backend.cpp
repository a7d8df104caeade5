// The table norva-draw.so hands to the host: the raster backend's functions.
#include "raster_backend.h"

// Exported by name with C linkage so the host can find it under NORVA_RASTER_BACKEND_ENTRY and
// check version and size before calling anything.
extern "C" __attribute__((visibility("default"))) const norva::draw::RasterBackend* norva_raster_backend()
{
    using namespace norva::draw;
    // Built once, on first call; the lambdas fix which writePng overload fills which slot, one for
    // a path and one for a descriptor.
    static const RasterBackend table{
        RasterBackend::kVersion,
        sizeof(RasterBackend),
        [](const RasterOptions& o) { return createRasterFactory(o); },
        [](int w, int h, GmpiDrawing_API::IMpFactory* f, const RasterOptions& o) { return createRasterTarget(w, h, f, o); },
        [](GmpiDrawing_API::IMpBitmap* b) { return surfaceOf(b); },
        [](cairo_surface_t* s, const std::string& path, std::string* error) { return writePng(s, path, error); },
        [](cairo_surface_t* s, int fd, const std::string& name, std::string* error) { return writePng(s, fd, name, error); },
    };
    // A static table, so the pointer stays valid while the library is loaded.
    return &table;
}
