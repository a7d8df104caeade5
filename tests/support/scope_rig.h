// One NorvaDspMac display (plotter or oscilloscope GUI part) on a panel, drawn by the
// panel's own passes either into an image of the display's size that starts transparent
// before each pass (so its words are exactly what the display drew), or into a recording
// session that lives as long as the display's layers.
#pragma once


#include <cairo.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bytes.h"
#include "gmpi/mp_gfx_api.h"
#include "harness.h"
#include "mp_sdk_common.h"
#include "norva/draw/raster.h"
#include "norva/draw/recording.h"
#include "norva/gui_graph.h"
#include "norva/panel.h"

namespace norva::test {

struct ScopeRig {
    enum Mode { Pixels, Recording };

    struct Session {
        draw::RecordingContext* rec;
        explicit Session(float w, float h) : rec(draw::createRecordingContext(w, h)) {}
        ~Session() { rec->release(); }
    };

    Session session;
    GuiGraph gui{nullptr};
    std::unique_ptr<Panel> panel;
    draw::RasterTarget* screen = nullptr;
    gmpi::IMpUserInterface2* ui = nullptr;           // the graph's
    gmpi_gui_api::IMpGraphics2* graphics = nullptr;  // one reference of ours
    int part = -1;
    int width, height;
    Mode mode;

    // `start`: pin values the display starts with (the host's initial values).
    ScopeRig(const char* id, int w, int h, Mode m = Pixels, const std::vector<std::pair<PinRef, std::vector<char>>>& start = {})
        : session(static_cast<float>(w), static_cast<float>(h)), width(w), height(h), mode(m)
    {
        const PluginFile& file = plugin("NorvaDspMac");
        const ModuleDescription* d = file.descriptions().find(id);
        ui = createGuiPart("NorvaDspMac", id);
        void* g = nullptr;
        ui->queryInterface(gmpi_gui_api::MP_IID_GUI_GRAPHICS2, &g);
        graphics = static_cast<gmpi_gui_api::IMpGraphics2*>(g);
        panel = std::make_unique<Panel>(gui, w, h);
        part = gui.addPart(id, ui, d->gui.pins);
        for (const auto& [pin, bytes] : start)
            gui.setInitialValue({part, pin.in(d->gui.pins)}, bytes);
        panel->place(part, {0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h)});
        screen = draw::createRasterTarget(w, h, static_cast<GmpiDrawing_API::IMpFactory*>(panel->drawingFactory()));
        panel->drawPassesInto(mode == Pixels ? static_cast<gmpi::IMpUnknown*>(screen) : session.rec);
        gui.start();
        pass();
    }
    ~ScopeRig()
    {
        graphics->release();
        panel.reset();
        screen->release();
    }

    // The index of the pin the description calls `name`.
    int pin(const std::string& name) const { return pinIndex(gui.partPins(part), name); }

    template <typename T>
    void set(PinRef pin, const T& v)
    {
        gui.setPinFromOutside({part, pin.in(gui.partPins(part))}, bytesOf(v));
    }
    void colour(PinRef pin, const wchar_t* text) { set(pin, std::wstring(text)); }
    void frame(const std::vector<MsgPt>& points)
    {
        const char* b = reinterpret_cast<const char*>(points.data());
        gui.setPinFromOutside({part, 0}, std::vector<char>(b, b + points.size() * sizeof(MsgPt)));
    }
    int32_t message(float minimum, float maximum)
    {
        const float pair[2] = {minimum, maximum};
        return ui->receiveMessageFromAudio(0, 8, pair);
    }

    // One drawing pass of the panel; in recording mode, the calls it made.
    const std::vector<draw::RecordedCall>& pass()
    {
        if (mode == Pixels) {
            screen->BeginDraw();
            const GmpiDrawing_API::MP1_COLOR clear{0.0f, 0.0f, 0.0f, 0.0f};
            screen->Clear(&clear);
            panel->drawAll();
            screen->EndDraw();
        } else {
            session.rec->clearLog();
            panel->drawAll();
        }
        return session.rec->calls();
    }

    uint32_t word(int x, int y) const
    {
        cairo_surface_t* s = screen->surface();
        cairo_surface_flush(s);
        const unsigned char* row = cairo_image_surface_get_data(s) + static_cast<size_t>(y) * cairo_image_surface_get_stride(s);
        uint32_t w;
        std::memcpy(&w, row + static_cast<size_t>(x) * 4, 4);
        return w;
    }
    std::vector<uint32_t> column(int x) const
    {
        std::vector<uint32_t> c;
        for (int y = 0; y < height; ++y)
            c.push_back(word(x, y));
        return c;
    }
    bool blank() const
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (word(x, y) != 0)
                    return false;
        return true;
    }
};

// The recorded calls of one name, on a render target (any target but the session's own).
inline std::vector<const draw::RecordedCall*> callsNamed(const std::vector<draw::RecordedCall>& calls, const std::string& name)
{
    std::vector<const draw::RecordedCall*> out;
    for (const auto& c : calls)
        if (c.name == name)
            out.push_back(&c);
    return out;
}

}  // namespace norva::test
