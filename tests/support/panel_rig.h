// Drawn NorvaGui controls on a real panel: created by identifier with their described
// pins, started by the GUI runtime (with its echo), drawn by the panel's own passes into
// a recording session, and pointed at through the panel. Every transmit is logged.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "bytes.h"
#include "gmpi/mp_gfx_api.h"
#include "harness.h"
#include "norva/draw/recording.h"
#include "norva/gui_graph.h"
#include "norva/panel.h"
#include "observers.h"

namespace norva::test {

struct PanelRig {
    // Outlives the controls, which keep layers made in it.
    struct Session {
        draw::RecordingContext* rec = draw::createRecordingContext(400, 400);
        ~Session() { rec->release(); }
    } session;
    GuiGraph gui{nullptr};
    std::unique_ptr<Panel> panel = std::make_unique<Panel>(gui, 400, 400);
    struct Sent {
        int part, pin;
        std::vector<char> bytes;
    };
    std::vector<Sent> sent;

    PanelRig()
    {
        gui.addListener(norva::test::onTransmit([this](int part, int pin, const std::vector<char>& bytes) { sent.push_back({part, pin, bytes}); }));
    }
    ~PanelRig() { panel.reset(); }

    // A NorvaGui control placed on the panel; passes go into the session unless `onImage`.
    int add(const std::string& id, GmpiDrawing_API::MP1_RECT place, const std::string& name = "")
    {
        const PluginFile& file = plugin("NorvaGui");
        const ModuleDescription* d = file.descriptions().find(id);
        EXPECT_NE(d, nullptr) << id;
        const int part = gui.addPart(name.empty() ? id : name, createGuiPart("NorvaGui", id), d->gui.pins);
        panel->place(part, place);
        return part;
    }
    // Starts the runtime and draws every control once, as the host does after layout.
    void start(bool onImage = false)
    {
        if (!onImage)
            panel->drawPassesInto(session.rec);
        gui.start();
        panel->drawAll();
        sent.clear();
    }

    // The index of the pin of `part` that its description calls `name`.
    int pin(int part, const std::string& name) const { return pinIndex(gui.partPins(part), name); }

    template <typename T>
    void set(int part, PinRef pin, const T& v)
    {
        gui.setPinFromOutside({part, pin.in(gui.partPins(part))}, bytesOf(v));
    }
    void setText(int part, PinRef pin, const wchar_t* text) { set(part, pin, std::wstring(text)); }

    template <typename T>
    std::vector<T> values(int part, PinRef ref) const
    {
        const int pin = ref.in(gui.partPins(part));
        std::vector<T> out;
        for (const auto& s : sent)
            if (s.part == part && s.pin == pin) {
                EXPECT_EQ(s.bytes.size(), sizeof(T)) << "pin " << pin;
                T v{};
                std::memcpy(&v, s.bytes.data(), std::min(s.bytes.size(), sizeof v));
                out.push_back(v);
            }
        return out;
    }
    // The pins of one part in the order they were sent.
    std::vector<int> pinsSent(int part) const
    {
        std::vector<int> out;
        for (const auto& s : sent)
            if (s.part == part)
                out.push_back(s.pin);
        return out;
    }

    // The same, by name.
    std::vector<std::string> pinNamesSent(int part) const
    {
        std::vector<std::string> out;
        for (int pin : pinsSent(part))
            out.push_back(gui.partPins(part).at(static_cast<size_t>(pin)).name);
        return out;
    }

    gmpi_gui_api::IMpGraphics2* graphics(int part) const
    {
        void* p = nullptr;
        gui.part(part)->queryInterface(gmpi_gui_api::MP_IID_GUI_GRAPHICS2, &p);
        auto* g = static_cast<gmpi_gui_api::IMpGraphics2*>(p);
        g->release();  // the graph keeps the part
        return g;
    }

    // One drawing pass of a part; the calls it made.
    std::vector<draw::RecordedCall> render(int part)
    {
        session.rec->clearLog();
        panel->renderInto(session.rec, part);
        return session.rec->calls();
    }
    std::vector<std::string> renderLines(int part)
    {
        session.rec->clearLog();
        panel->renderInto(session.rec, part);
        return session.rec->lines();
    }
};

// Copies, so a pass's calls may be a temporary.
inline std::vector<draw::RecordedCall> callsNamed(const std::vector<draw::RecordedCall>& calls, const std::string& name)
{
    std::vector<draw::RecordedCall> out;
    for (const auto& c : calls)
        if (c.name == name)
            out.push_back(c);
    return out;
}

// The call lines with object numbers left out, so they compare across sessions.
inline std::vector<std::string> withoutIds(const std::vector<draw::RecordedCall>& calls)
{
    static const std::regex ids(" ?(-> )?#[0-9]+");
    std::vector<std::string> out;
    for (const auto& c : calls)
        out.push_back(std::regex_replace(c.line, ids, ""));
    return out;
}

}  // namespace norva::test
