// One skinned control of NorvaGui on the host's panel, run as a patch runs it: started by
// the host's GUI runtime (so every value it sends comes back to it as the host's echo),
// drawn by the panel's own passes into a recording session, pointed at through the panel,
// its skin images written by the test into a folder of its own. Every transmit is logged.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bytes.h"
#include "gmpi/mp_gfx_api.h"
#include "harness.h"
#include "norva/draw/recording.h"
#include "norva/gui_graph.h"
#include "norva/host_services.h"
#include "norva/panel.h"
#include "observers.h"
#include "png_file.h"

namespace norva::test {

// What the recording context logs of a colour, and of a two-stop gradient (the position
// and colour of each stop).
inline std::vector<float> colourValues(const GmpiDrawing_API::MP1_COLOR& c) { return {c.r, c.g, c.b, c.a}; }
inline std::vector<float> twoStops(const GmpiDrawing_API::MP1_COLOR& a, const GmpiDrawing_API::MP1_COLOR& b)
{
    return {0.0f, a.r, a.g, a.b, a.a, 1.0f, b.r, b.g, b.b, b.a};
}

struct SkinRig {
    std::filesystem::path dir;
    draw::RecordingContext* rec;  // outlives the control, which may keep what it made
    HostServices services;
    GuiGraph gui{nullptr, &services};
    std::unique_ptr<Panel> panel;
    int part = -1;
    gmpi_gui_api::IMpGraphics2* g = nullptr;
    std::vector<std::pair<int, std::vector<char>>> sent;

    // The control `id` placed at (0, 0, width, height), started and drawn once.
    SkinRig(const std::string& id, float width, float height, const draw::RecordingOptions& options = {})
        : dir(freshDir()), rec(draw::createRecordingContext(400, 400, options))
    {
        const PluginFile& file = plugin("NorvaGui");
        const ModuleDescription* d = file.descriptions().find(id);
        services.setDefaultFolder(dir.string());
        panel = std::make_unique<Panel>(gui, 400, 400);
        part = gui.addPart("control", createGuiPart("NorvaGui", id), d->gui.pins);
        gui.addListener(norva::test::onTransmit([this](int, int pin, const std::vector<char>& bytes) { sent.emplace_back(pin, bytes); }));
        panel->place(part, {0, 0, width, height});
        void* p = nullptr;
        gui.part(part)->queryInterface(gmpi_gui_api::MP_IID_GUI_GRAPHICS2, &p);
        g = static_cast<gmpi_gui_api::IMpGraphics2*>(p);
        panel->drawPassesInto(rec);
        gui.start();
        panel->drawAll();
    }
    ~SkinRig()
    {
        g->release();
        panel.reset();
        rec->release();
        std::filesystem::remove_all(dir);
    }
    SkinRig(const SkinRig&) = delete;
    SkinRig& operator=(const SkinRig&) = delete;

    static std::filesystem::path freshDir()
    {
        static int n = 0;
        auto p = std::filesystem::temp_directory_path() /
                 ("norva-skin-rig-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        std::filesystem::create_directories(p);
        return p;
    }

    // A PNG of w x h whose pixels are straight ARGB words, and its metadata text (none
    // when null).
    void image(const std::string& name, int w, int h, const char* meta,
               const std::function<uint32_t(int, int)>& argb = [](int, int) { return 0xFF808080u; })
    {
        writeArgbPng(dir / name, w, h, argb);
        if (meta != nullptr)
            std::ofstream(dir / (name.substr(0, name.rfind('.')) + ".txt")) << meta;
    }

    // A value from outside (the patch, a wired module), then a drawing pass of what changed.
    template <typename T>
    void set(PinRef pin, const T& v)
    {
        gui.setPinFromOutside({part, pin.in(gui.partPins(part))}, bytesOf(v));
        panel->drawChanged();
    }
    void load(PinRef pin, const std::string& name) { set(pin, std::wstring(name.begin(), name.end())); }

    // Pointer events through the panel, in control coordinates (the control sits at 0, 0).
    void down(float x, float y, int32_t flags = gmpi_gui::POINTER_FLAG_PRIMARY) { panel->pointerDown(x, y, flags); }
    void move(float x, float y, int32_t flags = gmpi_gui::POINTER_FLAG_PRIMARY) { panel->pointerMove(x, y, flags); }
    void up(float x, float y, int32_t flags = gmpi_gui::POINTER_FLAG_PRIMARY) { panel->pointerUp(x, y, flags); }
    bool captured() const { return panel->captured() == part; }

    // The index of the pin the description calls `name`.
    int pin(const std::string& name) const { return pinIndex(gui.partPins(part), name); }

    template <typename T>
    std::vector<T> values(PinRef ref) const
    {
        const int pin = ref.in(gui.partPins(part));
        std::vector<T> out;
        for (const auto& [p, bytes] : sent)
            if (p == pin) {
                EXPECT_EQ(bytes.size(), sizeof(T)) << "pin " << p;
                T v{};
                std::memcpy(&v, bytes.data(), std::min(bytes.size(), sizeof v));
                out.push_back(v);
            }
        return out;
    }
    size_t sentOn(PinRef ref) const
    {
        const int pin = ref.in(gui.partPins(part));
        size_t n = 0;
        for (const auto& s : sent)
            n += s.first == pin;
        return n;
    }

    // A full drawing pass of the control; the calls it made.
    std::vector<draw::RecordedCall> draw()
    {
        rec->clearLog();
        panel->drawAll();
        return rec->calls();
    }
    // The calls of a pass with this name.
    std::vector<draw::RecordedCall> drawn(const std::string& name)
    {
        std::vector<draw::RecordedCall> out;
        for (auto& c : draw())
            if (c.name == name)
                out.push_back(c);
        return out;
    }
    // Destination, then source, of the last bitmap a pass drew; empty when none.
    std::vector<float> bitmapDrawn()
    {
        auto calls = drawn("DrawBitmap");
        if (calls.empty())
            return {};
        const auto& v = calls.back().values;
        return {v[0], v[1], v[2], v[3], v[6], v[7], v[8], v[9]};
    }
};

}  // namespace norva::test
