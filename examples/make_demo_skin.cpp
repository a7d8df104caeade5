// Writes the demo's skin into a folder: a knob film strip (PNG), a vertical slider with
// its handle below the track (PNG) and a two-frame push button (24-bit BMP, its corners
// made transparent by the metadata's transparent pixel), each with its metadata text, and
// the font style file.
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979323846;

bool writeText(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

bool writePng(cairo_surface_t* s, const fs::path& path)
{
    cairo_surface_flush(s);
    return cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

void circle(cairo_t* cr, double x, double y, double r)
{
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, r, 0, 2 * kPi);
}

// 64 frames of 64 x 64: a dark body, a value arc and a pointer from -135 to +135 degrees.
bool knob(const fs::path& dir)
{
    const int size = 64, frames = 64;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size * frames);
    cairo_t* cr = cairo_create(s);
    for (int f = 0; f < frames; ++f) {
        const double cx = size / 2.0, cy = f * size + size / 2.0;
        const double value = f / double(frames - 1);
        const double start = kPi * 0.75, angle = start + value * kPi * 1.5;
        cairo_pattern_t* body = cairo_pattern_create_radial(cx - 8, cy - 10, 2, cx, cy, 26);
        cairo_pattern_add_color_stop_rgb(body, 0, 0.45, 0.47, 0.52);
        cairo_pattern_add_color_stop_rgb(body, 1, 0.12, 0.13, 0.16);
        circle(cr, cx, cy, 24);
        cairo_set_source(cr, body);
        cairo_fill(cr);
        cairo_pattern_destroy(body);
        cairo_set_line_width(cr, 4);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_source_rgb(cr, 0.2, 0.22, 0.25);
        cairo_arc(cr, cx, cy, 29, start, start + kPi * 1.5);
        cairo_stroke(cr);
        if (value > 0) {
            cairo_set_source_rgb(cr, 1.0, 0.62, 0.15);
            cairo_arc(cr, cx, cy, 29, start, angle);
            cairo_stroke(cr);
        }
        cairo_set_line_width(cr, 3);
        cairo_set_source_rgb(cr, 0.95, 0.95, 0.9);
        cairo_move_to(cr, cx + std::cos(angle) * 8, cy + std::sin(angle) * 8);
        cairo_line_to(cr, cx + std::cos(angle) * 21, cy + std::sin(angle) * 21);
        cairo_stroke(cr);
    }
    cairo_destroy(cr);
    bool ok = writePng(s, dir / "knob.png");
    cairo_surface_destroy(s);
    return ok && writeText(dir / "knob.txt", "type knob\nframe_size 64 64\norientation vertical\n");
}

// A 24 x 120 track, and below it a 24 x 16 handle that travels 104 pixels.
bool slider(const fs::path& dir)
{
    const int w = 24, track = 120, handle = 16;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, track + handle);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0.08, 0.08, 0.1);
    cairo_rectangle(cr, w / 2.0 - 3, 6, 6, track - 12);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.35, 0.37, 0.42);
    for (int y = 8; y < track - 6; y += 12) {
        cairo_rectangle(cr, 2, y, 5, 1);
        cairo_rectangle(cr, w - 7, y, 5, 1);
    }
    cairo_fill(cr);
    cairo_pattern_t* cap = cairo_pattern_create_linear(0, track, 0, track + handle);
    cairo_pattern_add_color_stop_rgb(cap, 0, 0.85, 0.86, 0.9);
    cairo_pattern_add_color_stop_rgb(cap, 1, 0.45, 0.47, 0.52);
    cairo_rectangle(cr, 1, track + 1, w - 2, handle - 2);
    cairo_set_source(cr, cap);
    cairo_fill(cr);
    cairo_pattern_destroy(cap);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_rectangle(cr, 3, track + handle / 2.0 - 1, w - 6, 2);
    cairo_fill(cr);
    cairo_destroy(cr);
    bool ok = writePng(s, dir / "slider.png");
    cairo_surface_destroy(s);
    return ok && writeText(dir / "slider.txt",
                           "type slider\nframe_size 24 120\nhandle_rect 0 120 24 136\nhandle_range 0 104\n"
                           "orientation vertical\n");
}

// Two frames of 40 x 24, off and on: a rounded key on a magenta field.
bool button(const fs::path& dir)
{
    const int w = 40, h = 24, frames = 2;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h * frames);
    cairo_t* cr = cairo_create(s);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgb(cr, 1, 0, 1);
    cairo_paint(cr);
    for (int f = 0; f < frames; ++f) {
        const double x = 2, y = f * h + 2, kw = w - 4, kh = h - 4, r = 6;
        cairo_new_path(cr);
        cairo_arc(cr, x + kw - r, y + r, r, -kPi / 2, 0);
        cairo_arc(cr, x + kw - r, y + kh - r, r, 0, kPi / 2);
        cairo_arc(cr, x + r, y + kh - r, r, kPi / 2, kPi);
        cairo_arc(cr, x + r, y + r, r, kPi, 1.5 * kPi);
        cairo_close_path(cr);
        if (f == 0)
            cairo_set_source_rgb(cr, 0.25, 0.27, 0.3);
        else
            cairo_set_source_rgb(cr, 0.2, 0.75, 0.35);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(s);

    // 24-bit BMP, rows bottom-up, each padded to four bytes. Antialiasing is off the
    // magenta field exactly, so only the field itself turns transparent.
    const int rowBytes = (w * 3 + 3) & ~3, height = h * frames;
    const uint32_t dataSize = static_cast<uint32_t>(rowBytes * height), fileSize = 54 + dataSize;
    std::vector<unsigned char> bmp(fileSize, 0);
    auto put16 = [&](size_t at, uint32_t v) { bmp[at] = v & 0xFF; bmp[at + 1] = (v >> 8) & 0xFF; };
    auto put32 = [&](size_t at, uint32_t v) { put16(at, v & 0xFFFF); put16(at + 2, v >> 16); };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, fileSize);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(height));
    put16(26, 1);
    put16(28, 24);
    put32(34, dataSize);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < height; ++y) {
        const auto* src = reinterpret_cast<const uint32_t*>(data + y * stride);
        unsigned char* dst = bmp.data() + 54 + static_cast<size_t>(height - 1 - y) * rowBytes;
        for (int x = 0; x < w; ++x) {
            dst[x * 3 + 0] = src[x] & 0xFF;
            dst[x * 3 + 1] = (src[x] >> 8) & 0xFF;
            dst[x * 3 + 2] = (src[x] >> 16) & 0xFF;
        }
    }
    cairo_surface_destroy(s);
    std::ofstream out(dir / "button.bmp", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
    return static_cast<bool>(out) &&
           writeText(dir / "button.txt", "type button\nframe_size 40 24\norientation click\ntransparent_pixel 0 0\n");
}

// Fills a disc with a radial gradient from `inner` at (fx, fy) to `outer` at its edge.
void radialDisc(cairo_t* cr, double cx, double cy, double r, double fx, double fy, const double inner[3], const double outer[3])
{
    cairo_pattern_t* p = cairo_pattern_create_radial(fx, fy, 1, cx, cy, r);
    cairo_pattern_add_color_stop_rgb(p, 0, inner[0], inner[1], inner[2]);
    cairo_pattern_add_color_stop_rgb(p, 1, outer[0], outer[1], outer[2]);
    circle(cr, cx, cy, r);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

// Ends the drawing and writes the image as `name`.png with its metadata text.
bool saveSkinImage(cairo_t* cr, cairo_surface_t* s, const fs::path& dir, const std::string& name, const std::string& meta)
{
    cairo_destroy(cr);
    const bool ok = writePng(s, dir / (name + ".png"));
    cairo_surface_destroy(s);
    return ok && writeText(dir / (name + ".txt"), meta);
}

// A 24 x 24 ball for the joystick and the polar picker, transparent around it (its
// corners among that).
bool handle(const fs::path& dir)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 24, 24);
    cairo_t* cr = cairo_create(s);
    const double light[3] = {1.0, 0.9, 0.7}, dark[3] = {0.85, 0.4, 0.08};
    radialDisc(cr, 12, 12, 11, 9, 8, light, dark);
    circle(cr, 12, 12, 11);
    cairo_set_line_width(cr, 1);
    cairo_set_source_rgba(cr, 0.15, 0.07, 0.02, 0.8);
    cairo_stroke(cr);
    return saveSkinImage(cr, s, dir, "handle", "type knob\nframe_size 24 24\n");
}

// A jog wheel of 36 frames of 64 x 64, turned a whole turn over the strip (the last frame
// is the first again): a ribbed rim, a dark face and a finger dimple.
bool jogWheel(const fs::path& dir)
{
    const int size = 64, frames = 36;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size * frames);
    cairo_t* cr = cairo_create(s);
    const double faceLight[3] = {0.36, 0.38, 0.43}, faceDark[3] = {0.1, 0.11, 0.13};
    const double dimpleLight[3] = {0.55, 0.85, 0.95}, dimpleDark[3] = {0.1, 0.35, 0.45};
    for (int f = 0; f < frames; ++f) {
        const double cx = size / 2.0, cy = f * size + size / 2.0;
        const double turn = 2 * kPi * f / (frames - 1);
        circle(cr, cx, cy, 30);
        cairo_set_source_rgb(cr, 0.32, 0.34, 0.38);
        cairo_fill(cr);
        cairo_set_line_width(cr, 2);
        cairo_set_source_rgb(cr, 0.18, 0.19, 0.22);
        for (int rib = 0; rib < 24; ++rib) {
            const double a = turn + 2 * kPi * rib / 24;
            cairo_move_to(cr, cx + std::cos(a) * 25, cy + std::sin(a) * 25);
            cairo_line_to(cr, cx + std::cos(a) * 30, cy + std::sin(a) * 30);
        }
        cairo_stroke(cr);
        radialDisc(cr, cx, cy, 24, cx - 6, cy - 8, faceLight, faceDark);
        const double dx = cx + std::cos(turn) * 15, dy = cy + std::sin(turn) * 15;
        radialDisc(cr, dx, dy, 6, dx + 1.5, dy + 1.5, dimpleLight, dimpleDark);
    }
    return saveSkinImage(cr, s, dir, "jog", "type knob\nframe_size 64 64\norientation rotary\n");
}

}  // namespace

// The skin's font styles: "normal" for plain text, "panel" for the panel's lists and entries.
bool fontStyles(const fs::path& dir)
{
    return writeText(dir / "fonts.txt",
                     "style normal\n"
                     "face DejaVu Sans\n"
                     "size 12\n"
                     "colour FF101820\n"
                     "background FFF0F0E8\n"
                     "\n"
                     "style panel\n"
                     "face DejaVu Sans\n"
                     "size 15\n"
                     "pixel_height 18\n"
                     "colour FF0A2A40\n"
                     "background FFFFF4D0\n"
                     "align centre\n");
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo_skin OUT-FOLDER\n");
        return 2;
    }
    const fs::path dir(argv[1]);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!knob(dir) || !slider(dir) || !button(dir) || !handle(dir) || !jogWheel(dir) || !fontStyles(dir)) {
        std::fprintf(stderr, "make_demo_skin: cannot write the skin into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
