// The vector-panel example renders as a user runs it: the scripted circular drag turns
// the knob (its first press lands on it, drawn before it is pointed at), the bridge
// carries the value into the filter's cutoff, and the mouse box and the hover box write
// the scripted pointer positions into the GUI trace.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "harness.h"
#include "signals.h"
#include "norva/patch.h"
#include "norva/wav.h"

namespace fs = std::filesystem;
using namespace norva;
using norva::test::rmsSeconds;

namespace {

struct Rendered {
    AudioData audio;
    std::vector<std::pair<double, std::string>> trace;  // time, "module.pin value"

    // The values a pin sent, in order (pin names may hold blanks, values of numbers do not).
    std::vector<std::string> sent(const std::string& pin) const
    {
        std::vector<std::string> out;
        for (const auto& [time, rest] : trace)
            if (rest.rfind(pin + " ", 0) == 0 && rest.find(' ', pin.size() + 1) == std::string::npos)
                out.push_back(rest.substr(pin.size() + 1));
        return out;
    }
    double firstTime(const std::string& pin) const
    {
        for (const auto& [time, rest] : trace)
            if (rest.rfind(pin + " ", 0) == 0)
                return time;
        return -1;
    }
};

Rendered render()
{
    const fs::path dir = fs::temp_directory_path() / ("norva-panel-vector-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::copy_file(fs::path(NORVA_SOURCE_DIR) / "examples" / "panel-vector.json", dir / "p.json", fs::copy_options::overwrite_existing);
    test::writeStandInSound((dir / "demo-source.wav").string());
    PatchOptions options;
    options.pluginFolders = {test::pluginDir()};
    Patch::load((dir / "p.json").string(), options)->render();
    Rendered r;
    r.audio = readAudioFile((dir / "panel-vector.wav").string());
    std::ifstream in(dir / "panel-vector-trace.txt");
    for (std::string line; std::getline(in, line);) {
        const size_t blank = line.find(' ');
        if (blank != std::string::npos)
            r.trace.emplace_back(std::stod(line.substr(0, blank)), line.substr(blank + 1));
    }
    fs::remove_all(dir);
    return r;
}

}  // namespace

TEST(PanelVectorExample, DragTurnsTheKnobAndBoxesTracePositions)
{
    const Rendered r = render();
    // Three quarters of a turn clockwise over a range of 0.9 a turn: 0.2 becomes 0.875,
    // the cutoff 200 Hz becomes 875 Hz.
    const auto knob = r.sent("knob.Value");
    ASSERT_EQ(knob.size(), 12u);
    EXPECT_NEAR(r.firstTime("knob.Value"), 0.55, 1e-6);  // the first move after the press at 0.5 s
    EXPECT_NEAR(std::stod(knob.back()), 0.875, 1e-3);
    ASSERT_FALSE(r.sent("scale.Out").empty());
    EXPECT_NEAR(std::stod(r.sent("scale.Out").back()), 87.5, 0.1);
    ASSERT_EQ(r.audio.channels.size(), 2u);
    EXPECT_GT(rmsSeconds(r.audio.channels[0], 1.3, 2.4), rmsSeconds(r.audio.channels[0], 0.05, 0.45) * 1.5);

    // The press at (200, 120) is the mouse box's; the hover box above it passed it on.
    EXPECT_EQ(r.sent("pad.X"), (std::vector<std::string>{"40", "90", "160"}));
    EXPECT_EQ(r.sent("pad.Mouse Down"), (std::vector<std::string>{"true", "false"}));
    // Hovering, then the press: normalised over the 180 x 150 box.
    const auto hover = r.sent("hover.X");
    ASSERT_EQ(hover.size(), 3u);
    EXPECT_NEAR(std::stod(hover[0]), 90.0 / 179.0, 1e-6);
    EXPECT_NEAR(std::stod(hover[1]), 140.0 / 179.0, 1e-6);
    EXPECT_NEAR(std::stod(hover[2]), 40.0 / 179.0, 1e-6);
}
