// Test support: what watches a GUI graph or a DSP graph from outside: listeners made from
// functions, and panel pins wired to a part's pins.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mp_sdk_gui2.h"
#include "norva/gui_graph.h"

namespace norva::test {

// A panel pin wired to one of a part's pins: records what arrives and can answer at once,
// inside the sender's transmit, as a wired module does.
template <typename T>
class PanelPin : public SeGuiInvisibleBase {
public:
    MpGuiPin<T> value;
    std::vector<T> received;
    std::function<void(PanelPin&)> reply;
    PanelPin() { initializePin(value, &PanelPin::onValue); }
    void onValue()
    {
        received.push_back(value.getValue());
        if (reply)
            reply(*this);
    }
};

// Hands every transmit of the graph's parts to `f`: (part, pin, bytes).
inline std::unique_ptr<GuiListener> onTransmit(std::function<void(int, int, const std::vector<char>&)> f)
{
    class Listener final : public GuiListener {
    public:
        explicit Listener(std::function<void(int, int, const std::vector<char>&)> f) : f_(std::move(f)) {}
        void transmitted(int part, int pin, const std::vector<char>& bytes) override { f_(part, pin, bytes); }

    private:
        std::function<void(int, int, const std::vector<char>&)> f_;
    };
    return std::make_unique<Listener>(std::move(f));
}

// Hands every warning of the graph to `f`.
inline std::unique_ptr<GuiListener> onWarning(std::function<void(const std::string&)> f)
{
    class Listener final : public GuiListener {
    public:
        explicit Listener(std::function<void(const std::string&)> f) : f_(std::move(f)) {}
        void warned(const std::string& message) override { f_(message); }

    private:
        std::function<void(const std::string&)> f_;
    };
    return std::make_unique<Listener>(std::move(f));
}

// Hands every message a DSP part sends to its GUI part to `f`: (node, id, bytes), then
// on to the listener that was there (a GUI runtime), if any.
class DspMessages final : public DspListener {
public:
    DspMessages(DspGraph& graph, std::function<void(int, int32_t, const std::vector<char>&)> f)
        : graph_(graph), next_(graph.listener()), f_(std::move(f))
    {
        graph_.setListener(this);
    }
    ~DspMessages() { graph_.setListener(next_); }
    DspMessages(const DspMessages&) = delete;
    DspMessages& operator=(const DspMessages&) = delete;

    void outputValue(int node, int pin, const std::vector<char>& bytes) override
    {
        if (next_ != nullptr)
            next_->outputValue(node, pin, bytes);
    }
    void messageToGui(int node, int32_t id, const std::vector<char>& bytes) override
    {
        f_(node, id, bytes);
        if (next_ != nullptr)
            next_->messageToGui(node, id, bytes);
    }
    void warned(const std::string& message) override
    {
        if (next_ != nullptr)
            next_->warned(message);
    }

private:
    DspGraph& graph_;
    DspListener* next_;
    std::function<void(int, int32_t, const std::vector<char>&)> f_;
};

}  // namespace norva::test
