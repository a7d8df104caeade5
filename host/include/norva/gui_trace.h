// The GUI trace: one line per transmit of a GUI part ("<seconds> module.pin <value>") and
// per thing a host object did, each with its time.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "norva/gui_graph.h"

namespace norva {

// A pin value as text: numbers, true or false, texts quoted (a longer one by its first
// kShownTextCharacters characters and its length), blobs as their size and first bytes.
std::string guiValueText(int datatype, const std::vector<char>& bytes);
inline constexpr size_t kShownTextCharacters = 256;

// Listens to a GUI runtime for as long as it lives. Each line goes to `write` as it
// happens, or without it is kept for text(). `clock` gives the time in seconds.
class GuiTrace final : public GuiListener {
public:
    GuiTrace(GuiGraph& graph, std::function<double()> clock, std::function<void(const std::string&)> write = nullptr);
    ~GuiTrace() override;
    GuiTrace(const GuiTrace&) = delete;
    GuiTrace& operator=(const GuiTrace&) = delete;

    const std::string& text() const { return text_; }

    void transmitted(int part, int pin, const std::vector<char>& bytes) override;
    void noted(const std::string& text) override { line(text); }

private:
    void line(const std::string& text);

    GuiGraph& graph_;
    std::function<double()> clock_;
    std::function<void(const std::string&)> write_;
    std::string text_;
};

}  // namespace norva
