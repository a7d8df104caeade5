// One NorvaGui part in the host's GUI runtime (echo on), the file's timers driven by a
// test clock in milliseconds; every transmit of the part is logged with its time.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bytes.h"
#include "harness.h"
#include "mp_sdk_gui2.h"
#include "norva/gui_graph.h"
#include "observers.h"

namespace norva::test {


struct GuiModuleRig {
    struct Sent {
        int64_t ms;
        int pin;
        std::vector<char> bytes;
    };

    const PluginFile& file = plugin("NorvaGui");
    GuiGraph graph{nullptr};
    int module = -1;
    gmpi::IMpUserInterface2* part = nullptr;
    std::vector<Sent> sent;
    int64_t base = file.timerTime();

    explicit GuiModuleRig(const std::string& id, int copies = 1)
    {
        const ModuleDescription* d = file.descriptions().find(id);
        EXPECT_NE(d, nullptr) << id;
        part = createGuiPart("NorvaGui", id);
        EXPECT_NE(part, nullptr) << id;
        module = graph.addPart(id, part, expandPins(d->gui, copies));
        graph.addListener(norva::test::onTransmit([this](int from, int pin, const std::vector<char>& bytes) {
            if (from == module)
                sent.push_back({now(), pin, bytes});
        }));
    }

    // Milliseconds since the rig was made, on the file's timer clock.
    int64_t now() const { return file.timerTime() - base; }
    // Runs the file's timers up to `ms` since the rig was made.
    void advanceTo(int64_t ms) { file.advanceTimers(base + ms); }

    // The index of the pin the description calls `name`.
    int pin(const std::string& name) const { return pinIndex(graph.partPins(module), name); }

    template <typename T>
    PanelPin<T>* wire(PinRef ref)
    {
        const int pin = ref.in(graph.partPins(module));
        auto* probe = new PanelPin<T>();
        PinDescription d = graph.partPins(module).at(static_cast<size_t>(pin));
        d.defaultValue = std::nullopt;
        int index = graph.addPart("probe" + std::to_string(pin), probe, {d});
        graph.connect({module, pin}, {index, 0});
        return probe;
    }

    template <typename T>
    void init(PinRef ref, const T& v)
    {
        const int pin = ref.in(graph.partPins(module));
        graph.setInitialValue({module, pin}, bytesOf(v));
    }
    void start() { graph.start(); }

    template <typename T>
    void set(PinRef ref, const T& v)
    {
        const int pin = ref.in(graph.partPins(module));
        graph.setPinFromOutside({module, pin}, bytesOf(v));
    }

    template <typename T>
    std::vector<T> sentOn(PinRef ref) const
    {
        const int pin = ref.in(graph.partPins(module));
        std::vector<T> out;
        for (const auto& s : sent)
            if (s.pin == pin)
                out.push_back(valueOf<T>(s.bytes));
        return out;
    }
};

}  // namespace norva::test
