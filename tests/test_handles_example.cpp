// The handle controls' example patch rendered as `make demo` renders it, with the demo's own
// skin: the joystick's drag is heard through the bridge to the filter's cutoff, the jog
// wheel's and polar picker's values are in the GUI trace, and the panel shows each handle
// where its drag left it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "harness.h"
#include "signals.h"
#include "norva/draw/image_file.h"
#include "norva/patch.h"
#include "norva/wav.h"

namespace fs = std::filesystem;
using namespace norva;

TEST(HandlesExample, DragsMoveTheCutoffTheTraceAndTheHandles)
{
    const fs::path dir = fs::temp_directory_path() / ("norva-handles-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string maker = std::string(NORVA_BINARY_DIR) + "/examples/make_demo_skin";
    ASSERT_EQ(std::system((maker + " " + (dir / "skin").string()).c_str()), 0);
    fs::copy_file(fs::path(NORVA_SOURCE_DIR) / "examples" / "panel-handles.json", dir / "panel-handles.json");
    test::writeStandInSound((dir / "demo-source.wav").string());
    PatchOptions options;
    options.pluginFolders = {test::pluginDir()};
    Patch::load((dir / "panel-handles.json").string(), options)->render();

    // Noise through the low-pass: the joystick's X goes from 0.25 to 0.75 at 0.5 to 0.8 s.
    AudioData out = readAudioFile((dir / "panel-handles.wav").string());
    ASSERT_EQ(out.channels.size(), 2u);
    auto rms = [&](double from, double to) { return test::rmsSeconds(out.channels[0], from, to); };
    EXPECT_GT(rms(1.0, 2.9), rms(0.05, 0.45) * 1.2);

    // The last value of each traced pin.
    std::map<std::string, double> last;
    std::ifstream trace(dir / "panel-handles-trace.txt");
    for (std::string line; std::getline(trace, line);) {
        std::istringstream fields(line);
        double time = 0;
        std::string pin, value;
        fields >> time >> pin >> value;
        last[pin] = std::atof(value.c_str());
    }
    EXPECT_NEAR(last["stick.X"], 0.75, 1e-4);
    EXPECT_NEAR(last["stick.Y"], 0.75, 1e-4);
    EXPECT_NEAR(last["jog.Value"], 6.25, 1e-3);  // a circle and a quarter at 5 a circle
    EXPECT_NEAR(last["polar.Angle"], 0.125, 1e-4);
    EXPECT_NEAR(last["polar.Radius"], std::hypot(0.625, 0.625), 1e-4);

    // The panel: each handle where its drag ended, its opaque pixels as in the skin.
    draw::DecodedImage panel, handle, jog;
    ASSERT_TRUE(draw::decodeImageFile((dir / "panel-handles.png").string(), panel));
    ASSERT_TRUE(draw::decodeImageFile((dir / "skin" / "handle.png").string(), handle));
    ASSERT_TRUE(draw::decodeImageFile((dir / "skin" / "jog.png").string(), jog));
    auto shows = [&](const draw::DecodedImage& image, int size, int frame, int left, int top) {
        int compared = 0, differing = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const uint32_t k = image.pixels[static_cast<size_t>(frame * size + y) * image.width + x];
                if ((k >> 24) != 0xFF)
                    continue;
                const uint32_t p = panel.pixels[static_cast<size_t>(top + y) * panel.width + left + x];
                ++compared;
                for (int shift : {0, 8, 16})
                    if (std::abs(int((k >> shift) & 0xFF) - int((p >> shift) & 0xFF)) > 2) {
                        ++differing;
                        break;
                    }
            }
        return compared > size * size / 2 && differing == 0;
    };
    // The joystick's handle at X and Y 0.75 (176 and 96 pixels of travel), not at 0.25.
    EXPECT_TRUE(shows(handle, 24, 0, 20 + 132, 25 + 24));
    EXPECT_FALSE(shows(handle, 24, 0, 20 + 44, 25 + 72));
    // The polar picker's at angle 0.125 and radius 0.884 (96 pixels of travel), not at the centre.
    EXPECT_TRUE(shows(handle, 24, 0, 324 + 78, 25 + 18));
    EXPECT_FALSE(shows(handle, 24, 0, 324 + 48, 25 + 48));
    // The jog wheel turned a circle and a quarter: wheel position 0.25 of 35 frames, frame 9.
    EXPECT_TRUE(shows(jog, 64, 9, 240, 53));
    EXPECT_FALSE(shows(jog, 64, 0, 240, 53));
    fs::remove_all(dir);
}
