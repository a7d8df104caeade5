// The drawing library through `norva render`: Cairo, Pango and the rest of the raster
// backend live in norva-draw.so, which the program opens only for a patch with a panel.
// The loader's own log (LD_DEBUG=files) says which libraries a run brought in.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

struct Folder {
    fs::path path = fs::temp_directory_path() / ("norva-drawlib-" + std::to_string(::getpid()));
    Folder() { fs::create_directories(path); }
    ~Folder() { fs::remove_all(path); }
    std::string write(const std::string& name, const std::string& text) const
    {
        std::ofstream(path / name) << text;
        return (path / name).string();
    }
    std::string read(const std::string& name) const
    {
        std::ifstream in(path / name);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

const char* kAudioOnly =
    R"({"duration": 0.01, "plugins": ["NorvaCore"], "modules": [{"name": "vca", "type": "ZJ_StereoVCA"},
        {"name": "out", "type": "wav-out", "file": "a.wav"}], "wires": [["vca.Left Out", "out.1"]]})";
const char* kWithPanel =
    R"({"duration": 0.01, "plugins": ["NorvaGui"], "modules": [{"name": "line", "type": "QX_Line",
        "guiValues": {"Line Colour": "FFFF8000"}}], "panel": {"width": 20, "height": 20, "file": "p.png",
        "controls": [{"module": "line", "rect": [0, 0, 20, 20]}]}})";

// Runs `program render patch` with the loader's log of the files it opens; its status.
int render(const std::string& program, const std::string& patch, const std::string& log)
{
    const std::string command = "LD_DEBUG=files LD_DEBUG_OUTPUT=" + log + " " + program + " render " + patch + " > /dev/null 2> " + log + ".err";
    return std::system(command.c_str());
}

// Everything the loader wrote for one run (it adds the process id to the file's name).
std::string loaderLog(const Folder& f, const std::string& log)
{
    std::string text;
    for (const auto& e : fs::directory_iterator(f.path))
        if (e.path().filename().string().rfind(log + ".", 0) == 0 && e.path().extension() != ".err") {
            std::ifstream in(e.path());
            text += std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
    return text;
}

}  // namespace

TEST(DrawingLibrary, OpenedOnlyForAPatchWithAPanel)
{
    Folder f;
    const std::string norva = std::string(NORVA_BINARY_DIR) + "/norva";

    ASSERT_EQ(render(norva, f.write("audio.json", kAudioOnly), (f.path / "audio").string()), 0) << f.read("audio.err");
    EXPECT_TRUE(fs::exists(f.path / "a.wav"));
    const std::string audio = loaderLog(f, "audio");
    ASSERT_NE(audio.find("NorvaCore"), std::string::npos);  // the log is there
    for (const char* library : {"norva-draw.so", "libcairo", "libpango", "libfontconfig", "libpng", "libjpeg"})
        EXPECT_EQ(audio.find(library), std::string::npos) << library;

    ASSERT_EQ(render(norva, f.write("panel.json", kWithPanel), (f.path / "panel").string()), 0) << f.read("panel.err");
    EXPECT_TRUE(fs::exists(f.path / "p.png"));
    const std::string panel = loaderLog(f, "panel");
    for (const char* library : {"norva-draw.so", "libcairo", "libpango"})
        EXPECT_NE(panel.find(library), std::string::npos) << library;
}

// A drawing library that cannot be loaded stops a patch with a panel before it runs, with
// a message that names the patch and the library; a patch without a panel does not care.
TEST(DrawingLibrary, OneThatCannotBeLoadedIsReported)
{
    Folder f;
    const fs::path program = f.path / "norva";
    fs::copy_file(fs::path(NORVA_BINARY_DIR) / "norva", program);
    f.write("norva-draw.so", "not a library");
    const std::string env = std::string("NORVA_PLUGIN_PATH=") + NORVA_TEST_PLUGIN_DIR + " ";

    const std::string panelRun = env + program.string() + " render " + f.write("panel.json", kWithPanel) + " 2> " + (f.path / "err").string();
    EXPECT_NE(std::system(panelRun.c_str()), 0);
    const std::string err = f.read("err");
    EXPECT_NE(err.find("panel.json: panel: cannot load the drawing library " + (f.path / "norva-draw.so").string()), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(f.path / "p.png"));

    const std::string audioRun = env + program.string() + " render " + f.write("audio.json", kAudioOnly) + " 2> " + (f.path / "err").string();
    EXPECT_EQ(std::system(audioRun.c_str()), 0) << f.read("err");
    EXPECT_TRUE(fs::exists(f.path / "a.wav"));
}
