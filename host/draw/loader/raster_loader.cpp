// The host's side of the raster backend: the functions of norva/draw/raster.h, served by
// norva-draw.so, which is opened the first time one of them is called. Cairo, Pango, their
// fonts and the image codecs come with that library, so a run that never draws (a patch
// without a panel, `norva list`) never loads them.
#include <dlfcn.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "raster_backend.h"

namespace norva::draw {

namespace {

constexpr const char* kLibraryName = "norva-draw.so";

// Where the library may be: beside the running program (an installed or built norva),
// then where this build put it (tests and benchmarks run from elsewhere in the build).
std::vector<std::string> candidates()
{
    std::vector<std::string> paths;
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        std::string dir(exe, static_cast<size_t>(n));
        dir.erase(dir.find_last_of('/') + 1);
        paths.push_back(dir + kLibraryName);
    }
#ifdef NORVA_DRAW_LIBRARY
    paths.push_back(NORVA_DRAW_LIBRARY);
#endif
    return paths;
}

const RasterBackend* load()
{
    for (const std::string& path : candidates()) {
        if (::access(path.c_str(), F_OK) != 0)
            continue;
        // Kept for the life of the process: its objects may outlive any panel.
        void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            // The loader's reason usually starts with the path already.
            const char* reason = ::dlerror();
            std::string why = reason != nullptr ? reason : "unknown reason";
            if (why.rfind(path + ": ", 0) == 0)
                why.erase(0, path.size() + 2);
            throw std::runtime_error("cannot load the drawing library " + path + ": " + why);
        }
        auto entry = reinterpret_cast<const RasterBackend* (*)()>(::dlsym(library, NORVA_RASTER_BACKEND_ENTRY));
        const RasterBackend* table = entry ? entry() : nullptr;
        if (table == nullptr || table->version != RasterBackend::kVersion || table->size != sizeof(RasterBackend))
            throw std::runtime_error("the drawing library " + path + " is not the one this program was built with");
        return table;
    }
    throw std::runtime_error(std::string("cannot find the drawing library ") + kLibraryName + " beside the program");
}

const RasterBackend& backend()
{
    // A failed load throws and is tried again by the next caller.
    static const RasterBackend* table = load();
    return *table;
}

}  // namespace

GmpiDrawing_API::IMpFactory* createRasterFactory(const RasterOptions& options) { return backend().createRasterFactory(options); }

RasterTarget* createRasterTarget(int width, int height, GmpiDrawing_API::IMpFactory* factory, const RasterOptions& options)
{
    return backend().createRasterTarget(width, height, factory, options);
}

cairo_surface_t* surfaceOf(GmpiDrawing_API::IMpBitmap* bitmap) { return backend().surfaceOf(bitmap); }

bool writePng(cairo_surface_t* surface, const std::string& path, std::string* error)
{
    return backend().writePngToPath(surface, path, error);
}

bool writePng(cairo_surface_t* surface, int fd, const std::string& name, std::string* error)
{
    return backend().writePngToFd(surface, fd, name, error);
}

}  // namespace norva::draw
