// Test support: the GUI rig. Parts of any built plug-in file run in the host's GUI runtime
// as a patch runs them (start phases, the echo, nets); every transmit of those parts is
// logged, stamped by an optional clock. Pins are named as the descriptions name them, or
// given by index. What some tests add is composed onto the rig as a fixture: the file's
// timer clock, a skin folder of its own, and the host's panel drawing into a recording
// session or an image.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bytes.h"
#include "gmpi/mp_gfx_api.h"
#include "harness.h"
#include "mp_sdk_common.h"
#include "mp_sdk_gui2.h"
#include "norva/draw/raster.h"
#include "norva/draw/recording.h"
#include "norva/gui_graph.h"
#include "norva/host_services.h"
#include "norva/panel.h"
#include "observers.h"
#include "png_file.h"

namespace norva::test {

// A fixture: a folder of its own for the skin images a test writes, removed with it.
class SkinFolder {
public:
    SkinFolder() : dir(fresh()) {}
    ~SkinFolder() { std::filesystem::remove_all(dir); }
    SkinFolder(const SkinFolder&) = delete;
    SkinFolder& operator=(const SkinFolder&) = delete;

    const std::filesystem::path dir;

    // A PNG of w x h whose pixels are straight ARGB words, and its metadata text (none
    // when null).
    void image(const std::string& name, int w, int h, const char* meta,
               const std::function<uint32_t(int, int)>& argb = [](int, int) { return 0xFF808080u; }) const
    {
        writeArgbPng(dir / name, w, h, argb);
        if (meta != nullptr)
            std::ofstream(dir / (name.substr(0, name.rfind('.')) + ".txt")) << meta;
    }

private:
    static std::filesystem::path fresh()
    {
        static int n = 0;
        auto p = std::filesystem::temp_directory_path() /
                 ("norva-skin-rig-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        std::filesystem::create_directories(p);
        return p;
    }
};

// A fixture: a plug-in file's timer clock, in milliseconds since the fixture was made.
class TimerClock {
public:
    explicit TimerClock(const std::string& pluginName) : file(plugin(pluginName)), base(file.timerTime()) {}

    const PluginFile& file;
    int64_t base;

    int64_t now() const { return file.timerTime() - base; }
    // Runs the file's timers up to `ms` since the fixture was made.
    void advanceTo(int64_t ms) const { file.advanceTimers(base + ms); }
};

// A fixture: the host's panel over a GUI runtime, its drawing passes going into a
// recording session (which outlives the controls, as they keep layers made in it), into
// an image of the panel's size that starts transparent before each pass (so its words are
// exactly what the controls drew), or into the panel's own image; or laid out alone, with
// nothing drawn until a test renders a part.
class PanelFixture {
public:
    enum Passes { Recording, Screen, OwnImage, LayoutOnly };

    PanelFixture(GuiGraph& graph, int width, int height, Passes passes, const draw::RecordingOptions& options)
        : rec(draw::createRecordingContext(static_cast<float>(width), static_cast<float>(height), options)),
          panel(std::make_unique<Panel>(graph, width, height)), width_(width), height_(height), passes_(passes)
    {
        if (passes == Screen)
            screen = draw::createRasterTarget(width, height, static_cast<GmpiDrawing_API::IMpFactory*>(panel->drawingFactory()));
    }
    // Leaves the recording session to the caller, to release once the controls are gone.
    ~PanelFixture()
    {
        panel.reset();
        if (screen != nullptr)
            screen->release();
    }
    PanelFixture(const PanelFixture&) = delete;
    PanelFixture& operator=(const PanelFixture&) = delete;

    draw::RecordingContext* rec;
    std::unique_ptr<Panel> panel;
    draw::RasterTarget* screen = nullptr;

    // Before the start: where the passes go.
    void pointPasses()
    {
        if (passes_ == Recording)
            panel->drawPassesInto(rec);
        else if (passes_ == Screen)
            panel->drawPassesInto(screen);
    }
    // After the start: the first pass, as the host makes after layout (or the layout alone).
    void afterStart()
    {
        if (passes_ == LayoutOnly)
            panel->layout();
        else
            pass();
    }
    // One drawing pass of the whole panel; the calls it made when the passes are recorded.
    const std::vector<draw::RecordedCall>& pass()
    {
        if (passes_ == Screen) {
            screen->BeginDraw();
            const GmpiDrawing_API::MP1_COLOR clear{0.0f, 0.0f, 0.0f, 0.0f};
            screen->Clear(&clear);
            panel->drawAll();
            screen->EndDraw();
        } else {
            rec->clearLog();
            panel->drawAll();
        }
        return rec->calls();
    }

    // The image's word at (x, y), and a column and the whole of it.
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
        for (int y = 0; y < height_; ++y)
            c.push_back(word(x, y));
        return c;
    }
    bool blank() const
    {
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                if (word(x, y) != 0)
                    return false;
        return true;
    }

private:
    int width_, height_;
    Passes passes_;
};

class GuiRig {
public:
    struct Sent {
        int64_t ms;  // on the rig's clock; 0 without one
        int part;
        int pin;
        std::vector<char> bytes;
    };
    // What the runtime is given when it is made.
    struct Setup {
        bool skinFolder = false;  // a folder of the rig's own is the runtime's default folder
    };

    // The runtime's default folder, when the setup asked for one.
    std::unique_ptr<SkinFolder> skins;  // removed after the parts are gone

private:
    struct AfterParts {
        std::vector<std::function<void()>> steps;
        ~AfterParts()
        {
            for (auto it = steps.rbegin(); it != steps.rend(); ++it)
                (*it)();
        }
    } afterParts_;  // made before the runtime, so run once it and its parts are gone

public:
    HostServices services;  // a folder for names, no output files
    GuiGraph graph;
    int module = -1;                        // the part under test: the first one added
    gmpi::IMpUserInterface2* ui = nullptr;  // its object, which the runtime keeps
    Panel* panel = nullptr;                 // the panel fixture's, when there is one
    std::vector<Sent> sent;                 // every transmit of the parts added, in order
    std::function<int64_t()> clock;         // stamps the log when set

    GuiRig() : GuiRig(Setup{}) {}
    // The runtime is made, watched and given its services here alone.
    explicit GuiRig(const Setup& setup) : skins(setup.skinFolder ? std::make_unique<SkinFolder>() : nullptr), graph(nullptr, &services)
    {
        if (skins)
            services.setDefaultFolder(skins->dir.string());
        graph.addListener(onTransmit([this](int part, int pin, const std::vector<char>& bytes) { logged(part, pin, bytes); }));
    }
    // With the module under test already added.
    explicit GuiRig(const std::string& id, int copies = 1, const std::string& pluginName = "NorvaGui") : GuiRig(Setup{})
    {
        add(id, copies, pluginName);
    }
    ~GuiRig() { onPanel_.reset(); }
    GuiRig(const GuiRig&) = delete;
    GuiRig& operator=(const GuiRig&) = delete;

    // --- Fixtures ---

    // Stamps the log with the plug-in file's timer clock from now on.
    TimerClock& useTimerClock(const std::string& pluginName = "NorvaGui")
    {
        timer_.emplace(pluginName);
        clock = [this] { return timer_->now(); };
        return *timer_;
    }
    TimerClock& timer() { return *timer_; }
    void advanceTo(int64_t ms) { timer_->advanceTo(ms); }

    // The host's panel over the rig's parts.
    PanelFixture& usePanel(int width = 400, int height = 400, PanelFixture::Passes passes = PanelFixture::Recording,
                           const draw::RecordingOptions& options = {})
    {
        onPanel_ = std::make_unique<PanelFixture>(graph, width, height, passes, options);
        draw::RecordingContext* rec = onPanel_->rec;
        afterParts_.steps.push_back([rec] { rec->release(); });
        panel = onPanel_->panel.get();
        return *onPanel_;
    }
    PanelFixture& onPanel() { return *onPanel_; }

    // A skin image in the rig's folder.
    void image(const std::string& name, int w, int h, const char* meta,
               const std::function<uint32_t(int, int)>& argb = [](int, int) { return 0xFF808080u; })
    {
        skins->image(name, w, h, meta, argb);
    }

    // --- Parts ---

    // A new part of a built plug-in file with its described pins (the autoduplicating one
    // `copies` times), called `name` (its identifier when empty); on the panel at `place`
    // in the second form.
    int add(const std::string& id, int copies = 1, const std::string& pluginName = "NorvaGui", const std::string& name = "")
    {
        const ModuleDescription* d = plugin(pluginName).descriptions().find(id);
        if (d == nullptr)
            throw std::runtime_error(pluginName + " describes no " + id);
        gmpi::IMpUserInterface2* part = createGuiPart(pluginName, id);
        if (part == nullptr)
            throw std::runtime_error(pluginName + " cannot create " + id);
        const int index = graph.addPart(name.empty() ? id : name, part, expandPins(d->gui, copies));
        logged_.resize(static_cast<size_t>(index) + 1, false);
        logged_[static_cast<size_t>(index)] = true;
        if (module < 0) {
            module = index;
            ui = part;
        }
        return index;
    }
    int add(const std::string& id, GmpiDrawing_API::MP1_RECT place, const std::string& name = "", const std::string& pluginName = "NorvaGui")
    {
        const int part = add(id, 1, pluginName, name);
        panel->place(part, place);
        return part;
    }

    // A module of a built plug-in file alone on a panel of its size (w x h), its pins
    // starting with `initial` values, started and drawn once.
    int showAlone(const std::string& pluginName, const std::string& id, int w, int h, PanelFixture::Passes passes,
                  const std::vector<std::pair<PinKey, std::vector<char>>>& initial = {})
    {
        usePanel(w, h, passes);
        const int part = add(id, {0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h)}, "", pluginName);
        for (const auto& [pin, bytes] : initial)
            graph.setInitialValue({part, pin.in(graph.partPins(part))}, bytes);
        startKeepingLog();
        return part;
    }

    // A panel pin wired to a pin of the module.
    template <typename T>
    PanelPin<T>* wire(PinKey ref)
    {
        const int pin = ref.in(graph.partPins(module));
        auto* probe = new PanelPin<T>();
        PinDescription d = graph.partPins(module).at(static_cast<size_t>(pin));
        d.defaultValue = std::nullopt;
        int index = graph.addPart("panel" + std::to_string(pin), probe, {d});
        graph.connect({module, pin}, {index, 0});
        forgetters_.push_back([probe] { probe->received.clear(); });
        return probe;
    }

    // The index of the pin the description calls `name` (of the module, or of `part`).
    int pin(const std::string& name) const { return pinIndex(graph.partPins(module), name); }
    int pin(int part, const std::string& name) const { return pinIndex(graph.partPins(part), name); }

    // The module's graphics interface (of `part`, when given); the runtime keeps the part.
    gmpi_gui_api::IMpGraphics2* graphics(int part = -1)
    {
        void* p = nullptr;
        graph.part(part < 0 ? module : part)->queryInterface(gmpi_gui_api::MP_IID_GUI_GRAPHICS2, &p);
        auto* g = static_cast<gmpi_gui_api::IMpGraphics2*>(p);
        if (g != nullptr)
            g->release();
        return g;
    }

    // --- Running ---

    // Before start: a pin's initial value.
    template <typename T>
    void init(PinKey ref, const T& v)
    {
        initBytes(ref, bytesOf(v));
    }
    void initBytes(PinKey ref, const std::vector<char>& bytes)
    {
        graph.setInitialValue({module, ref.in(graph.partPins(module))}, bytes);
    }

    // Starts the runtime and forgets what the start sent. With a panel: the passes are
    // pointed first, and every control drawn once after (unless the panel is only laid
    // out), as the host does after layout.
    void start()
    {
        startKeepingLog();
        forget();
    }
    void startKeepingLog()
    {
        if (onPanel_)
            onPanel_->pointPasses();
        graph.start();
        if (onPanel_)
            onPanel_->afterStart();
    }
    // Forgets what was sent, here and at the wired panel pins.
    void forget()
    {
        sent.clear();
        for (auto& f : forgetters_)
            f();
    }

    // A value from outside: stored and notified on the pin, then on its net (on the
    // module's pin, or on `part`'s).
    template <typename T>
    void set(PinKey ref, const T& v)
    {
        setBytes(ref, bytesOf(v));
    }
    template <typename T>
    void set(int part, PinKey ref, const T& v)
    {
        graph.setPinFromOutside({part, ref.in(graph.partPins(part))}, bytesOf(v));
    }
    void setBytes(PinKey ref, const std::vector<char>& bytes)
    {
        graph.setPinFromOutside({module, ref.in(graph.partPins(module))}, bytes);
    }
    void setText(int part, PinKey pin, const wchar_t* text) { set(part, pin, std::wstring(text)); }
    // The same, then a drawing pass of what changed.
    template <typename T>
    void setAndDraw(PinKey ref, const T& v)
    {
        set(ref, v);
        panel->drawChanged();
    }
    void load(PinKey pin, const std::string& name) { setAndDraw(pin, std::wstring(name.begin(), name.end())); }
    // A colour text on the pin.
    void colour(PinKey pin, const wchar_t* text) { set(pin, std::wstring(text)); }
    // A frame of points on the first pin, as the scope displays' DSP parts send it.
    void frame(const std::vector<MsgPt>& points)
    {
        const char* b = reinterpret_cast<const char*>(points.data());
        graph.setPinFromOutside({module, 0}, std::vector<char>(b, b + points.size() * sizeof(MsgPt)));
    }
    // The range message the scope displays' DSP parts send; what the module answers.
    int32_t message(float minimum, float maximum)
    {
        const float pair[2] = {minimum, maximum};
        return ui->receiveMessageFromAudio(0, 8, pair);
    }
    // The host's store alone, with what the module answers.
    int32_t store(PinKey ref, const std::vector<char>& bytes)
    {
        const int pin = ref.in(graph.partPins(module));
        return ui->setPin(pin, 0, static_cast<int32_t>(bytes.size()), bytes.empty() ? nullptr : bytes.data());
    }

    // Pointer events through the panel, in its coordinates.
    void down(float x, float y, int32_t flags = gmpi_gui::POINTER_FLAG_PRIMARY) { panel->pointerDown(x, y, flags); }
    void move(float x, float y, int32_t flags = gmpi_gui::POINTER_FLAG_PRIMARY) { panel->pointerMove(x, y, flags); }
    void up(float x, float y, int32_t flags = gmpi_gui::POINTER_FLAG_PRIMARY) { panel->pointerUp(x, y, flags); }
    bool captured() const { return panel->captured() == module; }

    // --- Drawing ---

    // A full drawing pass of the panel; the calls it made when the passes are recorded.
    const std::vector<draw::RecordedCall>& pass() { return onPanel_->pass(); }
    std::vector<draw::RecordedCall> draw() { return onPanel_->pass(); }
    // Words of the image the passes go into.
    uint32_t word(int x, int y) const { return onPanel_->word(x, y); }
    std::vector<uint32_t> column(int x) const { return onPanel_->column(x); }
    bool blank() const { return onPanel_->blank(); }
    // The calls of a full pass with this name.
    std::vector<draw::RecordedCall> drawn(const std::string& name)
    {
        std::vector<draw::RecordedCall> out;
        for (auto& c : draw())
            if (c.name == name)
                out.push_back(c);
        return out;
    }
    // Destination, then source, of the last bitmap a full pass drew; empty when none.
    std::vector<float> bitmapDrawn()
    {
        auto calls = drawn("DrawBitmap");
        if (calls.empty())
            return {};
        const auto& v = calls.back().values;
        return {v[0], v[1], v[2], v[3], v[6], v[7], v[8], v[9]};
    }
    // One drawing pass of a part; the calls it made.
    std::vector<draw::RecordedCall> render(int part)
    {
        onPanel_->rec->clearLog();
        panel->renderInto(onPanel_->rec, part);
        return onPanel_->rec->calls();
    }
    std::vector<std::string> renderLines(int part)
    {
        onPanel_->rec->clearLog();
        panel->renderInto(onPanel_->rec, part);
        return onPanel_->rec->lines();
    }

    // --- What was sent (by the module, or by `part`) ---

    template <typename T>
    std::vector<T> sentOn(PinKey ref) const
    {
        std::vector<T> out;
        for (const auto& bytes : sentBytes(ref))
            out.push_back(valueOf<T>(bytes));
        return out;
    }
    std::vector<std::vector<char>> sentBytes(PinKey ref) const
    {
        const int pin = ref.in(graph.partPins(module));
        std::vector<std::vector<char>> out;
        for (const auto& s : sent)
            if (s.part == module && s.pin == pin)
                out.push_back(s.bytes);
        return out;
    }
    // How many values were sent on the pin.
    size_t countOn(PinKey ref) const { return sentBytes(ref).size(); }
    // The values sent on the pin, each checked to have the value's size.
    template <typename T>
    std::vector<T> values(PinKey ref) const
    {
        return values<T>(module, ref);
    }
    template <typename T>
    std::vector<T> values(int part, PinKey ref) const
    {
        const int pin = ref.in(graph.partPins(part));
        std::vector<T> out;
        for (const auto& s : sent)
            if (s.part == part && s.pin == pin) {
                EXPECT_EQ(s.bytes.size(), sizeof(T)) << "pin " << pin;
                out.push_back(valueOf<T>(s.bytes));
            }
        return out;
    }
    // The pins in the order they were sent on, by index and by name.
    std::vector<int> sentPins(int part = -1) const
    {
        part = part < 0 ? module : part;
        std::vector<int> out;
        for (const auto& s : sent)
            if (s.part == part)
                out.push_back(s.pin);
        return out;
    }
    std::vector<std::string> sentPinNames(int part = -1) const
    {
        part = part < 0 ? module : part;
        std::vector<std::string> out;
        for (int pin : sentPins(part))
            out.push_back(graph.partPins(part).at(static_cast<size_t>(pin)).name);
        return out;
    }
    // (pin, bytes) of each of the module's transmits, in order.
    std::vector<std::pair<int, std::vector<char>>> transmits() const
    {
        std::vector<std::pair<int, std::vector<char>>> out;
        for (const auto& s : sent)
            if (s.part == module)
                out.emplace_back(s.pin, s.bytes);
        return out;
    }

private:
    void logged(int part, int pin, const std::vector<char>& bytes)
    {
        if (part >= 0 && static_cast<size_t>(part) < logged_.size() && logged_[static_cast<size_t>(part)])
            sent.push_back({clock ? clock() : 0, part, pin, bytes});
    }

    std::vector<bool> logged_;  // per part: added by the rig, so its transmits are logged
    std::vector<std::function<void()>> forgetters_;
    std::optional<TimerClock> timer_;
    std::unique_ptr<PanelFixture> onPanel_;
};

// The recorded calls of one name (copies, so the calls may be a temporary).
inline std::vector<draw::RecordedCall> callsNamed(const std::vector<draw::RecordedCall>& calls, const std::string& name)
{
    std::vector<draw::RecordedCall> out;
    for (const auto& c : calls)
        if (c.name == name)
            out.push_back(c);
    return out;
}

// The recorded calls of one name, in place (on a render target: any target but the
// session's own).
inline std::vector<const draw::RecordedCall*> namedCalls(const std::vector<draw::RecordedCall>& calls, const std::string& name)
{
    std::vector<const draw::RecordedCall*> out;
    for (const auto& c : calls)
        if (c.name == name)
            out.push_back(&c);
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

// What the recording context logs of a colour, and of a two-stop gradient (the position
// and colour of each stop).
inline std::vector<float> colourValues(const GmpiDrawing_API::MP1_COLOR& c) { return {c.r, c.g, c.b, c.a}; }
inline std::vector<float> twoStops(const GmpiDrawing_API::MP1_COLOR& a, const GmpiDrawing_API::MP1_COLOR& b)
{
    return {0.0f, a.r, a.g, a.b, a.a, 1.0f, b.r, b.g, b.b, b.a};
}

}  // namespace norva::test
