// examples/gui-logic.json as a user renders it: scripted increments step a cutoff through
// a splitter and a bridge, a comparison, a one-way valve into a fixed value that snaps
// back, and a double press that resets the cutoff. The trace and the sound show each.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "harness.h"
#include "signals.h"
#include "norva/patch.h"
#include "norva/wav.h"

namespace fs = std::filesystem;
using namespace norva;
using norva::test::rmsSeconds;

namespace {

struct Rendered {
    std::vector<std::vector<float>> audio;
    std::string trace;
};

Rendered render(int blockSize)
{
    const fs::path dir = fs::temp_directory_path() / ("norva-gui-logic-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    test::writeStandInSound((dir / "demo-source.wav").string());
    nlohmann::json patch;
    std::ifstream(fs::path(NORVA_SOURCE_DIR) / "examples" / "gui-logic.json") >> patch;
    patch["blockSize"] = blockSize;
    std::ofstream(dir / "gui-logic.json") << patch.dump();
    PatchOptions options;
    options.pluginFolders = {test::pluginDir()};
    Patch::load((dir / "gui-logic.json").string(), options)->render();
    Rendered r;
    r.audio = readAudioFile((dir / "gui-logic.wav").string()).channels;
    std::ifstream in(dir / "gui-logic-trace.txt");
    std::stringstream text;
    text << in.rdbuf();
    r.trace = text.str();
    fs::remove_all(dir);
    return r;
}

}  // namespace

TEST(GuiLogicExample, TraceShowsEachModuleAtWork)
{
    const Rendered r = render(96);
    for (const char* line : {
             "0.500000 step.Value 50\n",            // an increment steps the value
             "0.500000 split.Output 50\n",          // the splitter fans it out in order
             "0.500000 split.Output 2 50\n",
             "0.500000 split.Output 3 50\n",
             "0.500000 valve.Right 50\n",           // the valve passes left to right
             "0.500000 preset.Output 1 150\n",      // the fixed value snaps back
             "1.500000 above.Result true\n",        // 110 > 100
             "3.150000 reset.Output 30\n",          // presses 150 ms apart: a double press
             "3.150000 split.Output 30\n",
             "3.150000 above.Result false\n",
         })
        EXPECT_NE(r.trace.find(line), std::string::npos) << line << "in\n" << r.trace;
    // The first press (3.0 s) is no double press, and the snap-back never goes back left.
    EXPECT_EQ(r.trace.find("3.000000 reset.Output"), std::string::npos);
    EXPECT_EQ(r.trace.find("valve.Left"), std::string::npos);
    EXPECT_EQ(r.trace.find("valve.Right 150"), std::string::npos);
}

TEST(GuiLogicExample, TheSteppedCutoffIsHeardAndTheDoublePressBringsItBack)
{
    const Rendered r = render(96);
    ASSERT_EQ(r.audio.size(), 2u);
    const auto& left = r.audio[0];
    const double at20 = rmsSeconds(left, 0.1, 0.45), at80 = rmsSeconds(left, 1.1, 1.45), at170 = rmsSeconds(left, 2.6, 2.95),
                 at30 = rmsSeconds(left, 3.3, 3.9);
    EXPECT_GT(at80, at20 * 1.3);
    EXPECT_GT(at170, at80 * 1.3);
    EXPECT_LT(at30, at170 / 1.5);
}

// The presses are timed on the render's clock: the same at any block size.
TEST(GuiLogicExample, RendersTheSameAtEveryBlockSize)
{
    const Rendered a = render(1), b = render(96), c = render(4096);
    EXPECT_TRUE(a.audio == b.audio);
    EXPECT_TRUE(b.audio == c.audio);
    EXPECT_EQ(a.trace, b.trace);
    EXPECT_EQ(b.trace, c.trace);
}
