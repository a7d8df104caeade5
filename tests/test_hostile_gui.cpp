// Every GUI part of every built plug-in file, driven with seeded random pin values of
// any size (NaN and infinite floats, huge texts and blobs, indices past the last pin),
// notifications, messages and answers to the file dialogs they open. Texts are sometimes
// names of files in a skin folder of real and hostile images (decoded for real on the
// panel). Passing means no crash, no hang and no sanitizer report, and any file the host
// refuses is one of the hostile ones.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include <stb/stb_image_write.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bytes.h"
#include "harness.h"
#include "hostile_files.h"
#include "norva/draw/raster.h"
#include "norva/draw/recording.h"
#include "norva/gui_graph.h"
#include "norva/host_services.h"
#include "norva/panel.h"
#include "norva/patch_parser.h"

using namespace norva;

namespace {

constexpr int kSeeds = 3;
constexpr int kSteps = 60;

namespace fs = std::filesystem;

// Real skin images with metadata, and files that only look like images by their names.
const char* const kSkinNames[] = {"knob.png", "strip.bmp", "photo.jpg", "pnm16.png", "tga.png", "cut.png",
                                  "pipe.png", "folder.png", "meta-pipe.png", "missing.png"};

struct SkinFolder {
    fs::path path = fs::temp_directory_path() / ("norva-hostile-skin-" + std::to_string(::getpid()));
    SkinFolder()
    {
        fs::remove_all(path);
        fs::create_directories(path);
        std::vector<unsigned char> rgba(32 * 96 * 4);
        for (size_t i = 0; i < rgba.size(); ++i)
            rgba[i] = static_cast<unsigned char>(i * 7 + i / 128);
        stbi_write_png((path / "knob.png").c_str(), 32, 96, 4, rgba.data(), 32 * 4);
        write("knob.txt", "type knob\nframe_size 32 32\norientation rotary\n");
        stbi_write_bmp((path / "strip.bmp").c_str(), 16, 48, 3, rgba.data());
        write("strip.txt", "type slider\nframe_size 16 16\nhandle_rect 0 16 16 20\norientation v\n");
        stbi_write_jpg((path / "photo.jpg").c_str(), 20, 20, 3, rgba.data(), 70);
        write("pnm16.png", norva::test::pnm16Bytes());
        write("tga.png", norva::test::tinyTgaBytes());
        std::ifstream in(path / "knob.png", std::ios::binary);
        std::string png((std::istreambuf_iterator<char>(in)), {});
        write("cut.png", png.substr(0, png.size() / 2));
        ::mkfifo((path / "pipe.png").c_str(), 0600);
        fs::create_directory(path / "folder.png");
        fs::copy_file(path / "knob.png", path / "meta-pipe.png");
        ::mkfifo((path / "meta-pipe.txt").c_str(), 0600);
        // Font styles at their limits, for the text controls; "3.5" is a text the steps send.
        write("fonts.txt", "style normal\nface Arial\nsize 1000\npixel_height -2147483648\nvertical_offset 2147483647\n"
                           "legacy_offset 1\nalign centre\nsize 99999999999\n"
                           "style 3.5\nface MS Sans Serif\nsize 1\npixel_height 2147483647\nvertical_offset -2147483648\n"
                           "legacy_offset 1\ncolour FFFFFFFFF\n");
    }
    ~SkinFolder() { fs::remove_all(path); }
    void write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(path / name, std::ios::binary) << bytes;
    }
};

const SkinFolder& skinFolder()
{
    static const SkinFolder folder;
    return folder;
}

// Parts driven whose skin files the host refused.
int& refusals()
{
    static int n = 0;
    return n;
}

std::vector<char> randomBytes(std::mt19937& rng)
{
    static const float floats[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, FLT_MAX, 1e-40f, 0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 1e9f};
    static const int32_t ints[] = {INT_MIN, INT_MAX, -1, 0, 1, 2, 3, 255, 256, 1000000, -1000000};
    std::vector<char> bytes;
    auto put = [&](const auto& v) {
        const char* p = reinterpret_cast<const char*>(&v);
        bytes.assign(p, p + sizeof v);
    };
    switch (rng() % 6) {
    case 0:
        put(floats[rng() % (sizeof floats / sizeof floats[0])]);
        break;
    case 1:
        put(ints[rng() % (sizeof ints / sizeof ints[0])]);
        break;
    case 2:  // sizes 0 to 9
        bytes.resize(rng() % 10);
        for (auto& b : bytes)
            b = static_cast<char>(rng());
        break;
    case 3: {  // text, sometimes huge, sometimes with a partial code unit
        size_t n = rng() % 6 == 0 ? 20000 : rng() % 40;
        std::wstring s;
        for (size_t i = 0; i < n; ++i)
            s += static_cast<wchar_t>(rng() % 3 == 0 ? rng() % 0x110000 : 32 + rng() % 95);
        bytes.assign(reinterpret_cast<const char*>(s.data()), reinterpret_cast<const char*>(s.data() + s.size()));
        if (rng() % 4 == 0 && !bytes.empty())
            bytes.pop_back();
        break;
    }
    case 4: {  // a number as text, as users type them, or a skin file's name
        static const char* texts[] = {"", "-", "1e999", "nan", "-inf", "12abc", "0x1F", "99999999999999999999", " 7 ", "3.5"};
        std::wstring s = sdk::utf8ToWide(rng() % 2 ? texts[rng() % 10] : kSkinNames[rng() % std::size(kSkinNames)]);
        bytes.assign(reinterpret_cast<const char*>(s.data()), reinterpret_cast<const char*>(s.data() + s.size()));
        break;
    }
    default:
        bytes.resize(rng() % 6 == 0 ? 100000 : rng() % 64);
        for (auto& b : bytes)
            b = static_cast<char>(rng());
    }
    return bytes;
}

// The text saver writes files by the names it is given, from the current folder: it
// gets no name that could leave it (every "/" of a text becomes "_").
void keepNamesInside(const std::string& id, std::vector<char>& bytes)
{
    if (id != "QX_StringSaver")
        return;
    for (size_t i = 0; i + sizeof(wchar_t) <= bytes.size(); i += sizeof(wchar_t)) {
        wchar_t c;
        std::memcpy(&c, bytes.data() + i, sizeof c);
        if (c == L'/') {
            c = L'_';
            std::memcpy(bytes.data() + i, &c, sizeof c);
        }
    }
}

// The process works in a scratch folder of its own while parts are driven, so whatever
// a part writes by a relative name lands there.
struct ScratchAsCurrentFolder {
    fs::path path = fs::temp_directory_path() / ("norva-hostile-cwd-" + std::to_string(::getpid()));
    int previous = -1;
    ScratchAsCurrentFolder()
    {
        fs::remove_all(path);
        fs::create_directories(path);
        previous = ::open(".", O_RDONLY | O_DIRECTORY);
        EXPECT_EQ(::chdir(path.c_str()), 0);
    }
    ~ScratchAsCurrentFolder()
    {
        EXPECT_EQ(::fchdir(previous), 0);
        ::close(previous);
        fs::remove_all(path);
    }
};

// The user answers the oldest file dialog a part opened: a file of the skin folder, or a
// cancel.
void answerOldestDialog(GuiGraph& graph, std::mt19937& rng)
{
    const AsyncKind& dialogs = *findAsyncKind("dialogs");
    if (graph.asyncObjects().openCount(dialogs) == 0)
        return;
    const nlohmann::json answer = rng() % 3 == 0 ? nlohmann::json{{"cancel", true}}
                                                 : nlohmann::json{{"file", kSkinNames[rng() % std::size(kSkinNames)]}};
    graph.asyncObjects().answer(dialogs, readAsyncAnswer(dialogs, answer), "a hostile step");
}

void drive(const PluginFile& file, const std::string& id, const PartDescription& part, uint32_t seed)
{
    std::mt19937 rng(seed);
    gmpi::IMpUnknown* object = file.create(id, gmpi::MP_SUB_TYPE_GUI2);
    ASSERT_NE(object, nullptr);
    void* p = nullptr;
    ASSERT_EQ(object->queryInterface(gmpi::MP_IID_GUI_PLUGIN2, &p), gmpi::MP_OK);
    object->release();
    auto* gui = static_cast<gmpi::IMpUserInterface2*>(p);

    HostServices services{skinFolder().path.string()};
    GuiGraph graph(nullptr, &services);
    auto pins = expandPins(part, static_cast<int>(rng() % 4));
    const int count = static_cast<int>(pins.size());
    // Drawn parts sit on a panel: any size, pointer events anywhere with any flags, a
    // drawing after each.
    void* g = nullptr;
    gui->queryInterface(gmpi_gui_api::MP_IID_GUI_GRAPHICS2, &g);
    auto* graphics = static_cast<gmpi_gui_api::IMpGraphics2*>(g);
    std::unique_ptr<Panel> panel;
    if (graphics != nullptr)
        panel = std::make_unique<Panel>(graph, 64, 64);
    int index = graph.addPart(id, gui, pins);
    static const float sizes[] = {0.25f, 0.5f, 1.0f, 7.5f, 64.0f, 1e5f, 1e30f};
    if (panel) {
        const GmpiDrawing_API::MP1_RECT place{0.0f, 0.0f, sizes[rng() % 7], sizes[rng() % 7]};
        // A rect reaching past the panel is refused; the part then fills the panel.
        if (place.right > 64.0f || place.bottom > 64.0f) {
            EXPECT_THROW(panel->place(index, place), std::runtime_error);
            panel->place(index, {0.0f, 0.0f, 64.0f, 64.0f});
        } else {
            panel->place(index, place);
        }
    }
    // Every text pin starts as a skin file's name, so image parts load one at once.
    for (int pin = 0; pin < count; ++pin)
        if (pins[static_cast<size_t>(pin)].datatype == gmpi::MP_STRING) {
            const char* name = kSkinNames[rng() % std::size(kSkinNames)];
            graph.setInitialValue({index, pin}, test::bytesOf(std::wstring(name, name + std::strlen(name))));
        }
    graph.start();
    auto pointerAndDraw = [&] {
        static const float coords[] = {NAN, INFINITY, -INFINITY, -1e30f, -1.0f, 0.0f, 0.5f, 3.0f, 31.7f, 63.0f, 1e9f};
        const float x = coords[rng() % 11], y = coords[rng() % 11];
        const int32_t flags = static_cast<int32_t>(rng() % 3 == 0 ? rng() : rng() % 2 ? gmpi_gui::POINTER_FLAG_PRIMARY : 0);
        switch (rng() % 8) {
        case 0: panel->pointerDown(x, y, flags); break;
        case 1: panel->pointerMove(x, y, flags); break;
        case 2: panel->pointerUp(x, y, flags); break;
        case 3: panel->contextMenu(x, y, static_cast<int>(rng() % 4) - 1); break;
        case 4: panel->toolTip(x, y); break;
        case 5: {
            const float w = sizes[rng() % 7] * (rng() % 4 == 0 ? 0.0f : 1.0f);
            GmpiDrawing_API::MP1_SIZE desired{0, 0};
            graphics->measure({w, coords[rng() % 11]}, &desired);
            graphics->arrange({0.0f, 0.0f, w, w});
            break;
        }
        case 6: {  // the user answers the oldest open editor
            const AsyncKind& edits = *findAsyncKind("textEdits");
            if (graph.asyncObjects().openCount(edits) == 0)
                break;
            const auto text = randomBytes(rng);
            graph.asyncObjects().answer(edits,
                                        readAsyncAnswer(edits, rng() % 3 == 0 ? nlohmann::json{{"cancel", true}}
                                                       : nlohmann::json{{"text", std::string(text.begin(), text.end())}}),
                                        "hostile");
            break;
        }
        default: graphics->hitTest({x, y});
        }
        auto* rec = draw::createRecordingContext(64, 64);
        panel->renderInto(rec, index);
        rec->release();
        if (rng() % 8 == 0) {
            auto* target = draw::createRasterTarget(64, 64, static_cast<GmpiDrawing_API::IMpFactory*>(panel->drawingFactory()));
            target->BeginDraw();
            panel->renderInto(target, index);
            target->EndDraw();
            target->release();
        }
    };
    for (int step = 0; step < kSteps; ++step) {
        int32_t pin = static_cast<int32_t>(rng() % static_cast<uint32_t>(count + 3)) - 1;  // also -1 and past the end
        if (rng() % 8 == 0) {
            static const int32_t far[] = {INT32_MIN, INT32_MAX, 1000000};
            pin = far[rng() % 3];
        }
        auto bytes = randomBytes(rng);
        keepNamesInside(id, bytes);
        switch (rng() % 4) {
        case 0:
            gui->setPin(pin, 0, static_cast<int32_t>(bytes.size()), bytes.data());
            break;
        case 1:
            gui->notifyPin(pin, 0);
            break;
        case 2:
            gui->receiveMessageFromAudio(static_cast<int32_t>(rng()), static_cast<int32_t>(bytes.size()), bytes.data());
            break;
        default:
            if (pin >= 0 && pin < count)
                graph.setPinFromOutside({index, pin}, bytes);
        }
        if (rng() % 6 == 0)
            answerOldestDialog(graph, rng);
        if (panel)
            pointerAndDraw();
        // Timer ticks run among the values, as they would on a live panel.
        file.advanceTimers(file.timerTime() + static_cast<int64_t>(rng() % 25));
    }
    if (graphics != nullptr)
        graphics->release();
    std::string refused = services.fileError();
    // A refused image names the module that read it first.
    if (refused.rfind("module \"", 0) == 0)
        refused.erase(0, refused.find("\": ") + 3);
    if (!refused.empty()) {
        const bool hostile = refused.rfind((skinFolder().path / "pnm16.png").string(), 0) == 0 ||
                             refused.rfind((skinFolder().path / "tga.png").string(), 0) == 0 ||
                             refused.rfind((skinFolder().path / "cut.png").string(), 0) == 0 ||
                             refused.rfind((skinFolder().path / "pipe.png").string(), 0) == 0 ||
                             refused.rfind((skinFolder().path / "folder.png").string(), 0) == 0 ||
                             refused.rfind((skinFolder().path / "meta-pipe.txt").string(), 0) == 0;
        EXPECT_TRUE(hostile) << refused;
        ++refusals();
    }
}

}  // namespace

TEST(HostileInput, EveryGuiPartSurvivesRandomValues)
{
    ScratchAsCurrentFolder scratch;
    for (const auto& name : test::builtPluginNames()) {
        const PluginFile& file = test::plugin(name);
        for (const auto& r : file.registrations()) {
            if (r.subtype != gmpi::MP_SUB_TYPE_GUI2)
                continue;
            const ModuleDescription* d = file.descriptions().find(r.id);
            if (d == nullptr || !d->gui.present)
                continue;  // the description test reports it
            for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
                SCOPED_TRACE(name + " " + r.id + " seed " + std::to_string(seed));
                drive(file, r.id, d->gui, seed * 104729u + static_cast<uint32_t>(std::hash<std::string>()(r.id)));
            }
        }
    }
    EXPECT_GT(refusals(), 0) << "no part reached a hostile skin file";
}
