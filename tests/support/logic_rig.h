// Test support: one GUI part of a built plug-in file in the host's GUI runtime (start
// phases, the echo, nets), every transmit of the part logged, and panel pins wired to
// its pins.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bytes.h"
#include "harness.h"
#include "mp_sdk_gui2.h"
#include "norva/gui_graph.h"
#include "observers.h"

namespace norva::test {


struct LogicRig {
    GuiGraph graph{nullptr};
    int module = -1;
    gmpi::IMpUserInterface2* part = nullptr;
    std::vector<std::pair<int, std::vector<char>>> sent;  // (pin, bytes), in order

    explicit LogicRig(const std::string& id, int copies = 1, const std::string& pluginName = "NorvaGui")
    {
        const ModuleDescription* d = plugin(pluginName).descriptions().find(id);
        if (d == nullptr)
            throw std::runtime_error(pluginName + " describes no " + id);
        part = createGuiPart(pluginName, id);
        if (part == nullptr)
            throw std::runtime_error(pluginName + " cannot create " + id);
        module = graph.addPart(id, part, expandPins(d->gui, copies));
        graph.addListener(norva::test::onTransmit([this](int from, int pin, const std::vector<char>& bytes) {
            if (from == module)
                sent.emplace_back(pin, bytes);
        }));
    }

    // The index of the pin the description calls `name`.
    int pin(const std::string& name) const { return pinIndex(graph.partPins(module), name); }

    template <typename T>
    PanelPin<T>* wire(PinRef ref)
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

    // Before start: the pin's initial value.
    template <typename T>
    void init(PinRef ref, const T& v)
    {
        const int pin = ref.in(graph.partPins(module));
        graph.setInitialValue({module, pin}, bytesOf(v));
    }
    void start()
    {
        graph.start();
        forget();
    }
    void forget()
    {
        sent.clear();
        for (auto& f : forgetters_)
            f();
    }

    // A value from outside: stored and notified on the pin, then on its net.
    template <typename T>
    void set(PinRef ref, const T& v)
    {
        const int pin = ref.in(graph.partPins(module));
        graph.setPinFromOutside({module, pin}, bytesOf(v));
    }
    void setBytes(PinRef pin, const std::vector<char>& bytes)
    {
        graph.setPinFromOutside({module, pin.in(graph.partPins(module))}, bytes);
    }
    // The host's store alone, with what the part answers.
    int32_t store(PinRef ref, const std::vector<char>& bytes)
    {
        const int pin = ref.in(graph.partPins(module));
        return part->setPin(pin, 0, static_cast<int32_t>(bytes.size()), bytes.empty() ? nullptr : bytes.data());
    }

    template <typename T>
    std::vector<T> sentOn(PinRef ref) const
    {
        const int pin = ref.in(graph.partPins(module));
        std::vector<T> out;
        for (const auto& [p, bytes] : sent)
            if (p == pin)
                out.push_back(valueOf<T>(bytes));
        return out;
    }
    std::vector<std::vector<char>> sentBytes(PinRef ref) const
    {
        const int pin = ref.in(graph.partPins(module));
        std::vector<std::vector<char>> out;
        for (const auto& [p, bytes] : sent)
            if (p == pin)
                out.push_back(bytes);
        return out;
    }
    std::vector<int> sentPins() const
    {
        std::vector<int> out;
        for (const auto& s : sent)
            out.push_back(s.first);
        return out;
    }
    // The same, by name.
    std::vector<std::string> sentPinNames() const
    {
        std::vector<std::string> out;
        for (int pin : sentPins())
            out.push_back(graph.partPins(module).at(static_cast<size_t>(pin)).name);
        return out;
    }

private:
    std::vector<std::function<void()>> forgetters_;
};

// A GUI host with no runtime behind it, for what a host may do and ours never does (set
// only some pins, leave some unnotified, deliver a value in the middle of a send). It
// records transmits without echoing them, and answers getPinCount when `pinCount` >= 0.
class BareGuiHost : public gmpi::IMpUserInterfaceHost2, public gmpi::IMpUserInterfaceHost {
public:
    int32_t pinCount = -1;
    std::vector<std::pair<int, std::vector<char>>> sent;
    std::function<void(int pin)> duringTransmit;

    gmpi::IMpUnknown* unknown() { return static_cast<gmpi::IMpUserInterfaceHost2*>(this); }

    int32_t queryInterface(const gmpi::MpGuid& iid, void** r) override
    {
        return gmpi::answerInterface(this, iid, r,
                                     gmpi::offer<gmpi::IMpUserInterfaceHost2>(this, gmpi::MP_IID_UI_HOST2, gmpi::MP_IID_UNKNOWN),
                                     gmpi::offer<gmpi::IMpUserInterfaceHost>(this, gmpi::MP_IID_UI_HOST));
    }
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }
    int32_t pinTransmit(int32_t pin, int32_t size, const void* data, int32_t) override
    {
        const char* b = static_cast<const char*>(data);
        sent.emplace_back(pin, std::vector<char>(b, b + (b ? size : 0)));
        if (duringTransmit)
            duringTransmit(pin);
        return gmpi::MP_OK;
    }
    int32_t sendMessageToAudio(int32_t, int32_t, const void*) override { return gmpi::MP_FAIL; }
    int32_t resolveResourcePath(const char*, const char*, gmpi::IString*) override { return gmpi::MP_FAIL; }
    int32_t resolveFilename(const wchar_t*, int32_t, wchar_t*) override { return gmpi::MP_FAIL; }
    int32_t getPinCount(int32_t& count) override
    {
        count = pinCount;
        return pinCount >= 0 ? gmpi::MP_OK : gmpi::MP_FAIL;
    }
    std::vector<int> sentPins() const
    {
        std::vector<int> out;
        for (const auto& s : sent)
            out.push_back(s.first);
        return out;
    }
};

}  // namespace norva::test
