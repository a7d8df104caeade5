// The render's one budget of texts and blobs, wherever they are held: on DSP inputs, in
// values and messages between the parts, in the queue of timed values and in the start
// values of GUI nets; and the bound on compressed inputs. Each case is a patch built and
// rendered as `norva render` does it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "hostile_files.h"
#include "patch_options.h"
#include "temp_dir.h"
#include "norva/patch.h"

namespace fs = std::filesystem;
using namespace norva;

namespace {

using norva::test::TempDir;

std::string buildError(const nlohmann::json& doc, const std::string& dir, const PatchOptions& options)
{
    try {
        Patch::parse(doc, "p.json", dir, options);
    } catch (const PatchError& e) {
        return e.what();
    }
    return {};
}

// A text on the DSP side: four bytes a character.
std::string dspText(const std::vector<char>& bytes)
{
    std::string text;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        int32_t c = 0;
        std::memcpy(&c, bytes.data() + i, 4);
        text += static_cast<char>(c);
    }
    return text;
}

size_t countOf(const std::vector<std::string>& lines, const std::string& part)
{
    size_t n = 0;
    for (const auto& l : lines)
        n += l.find(part) != std::string::npos ? 1 : 0;
    return n;
}

}  // namespace

// A 1 MiB text (4 MiB in wide characters) from one bridge's DSP output to 19 more: each
// input is counted by the text it was sent, so those past the budget (lowered here to
// 32 MiB; the render's own is 256 MiB) are not delivered, each named until five, then one
// line for the rest; the render goes on and writes.
TEST(ValueBudget, TextsOnTheDspSideCountAgainstTheBudget)
{
    TempDir dir;
    const std::string text(size_t(1) << 20, 'x');
    nlohmann::json modules = {{{"name", "b0"}, {"type", "QX_TextDspGuiBridge"}, {"values", {{"Value In", text}, {"Enable", true}}}},
                              {{"name", "out"}, {"type", "wav-out"}, {"file", "out.wav"}}};
    nlohmann::json wires = nlohmann::json::array();
    for (int i = 1; i < 20; ++i) {
        modules.push_back({{"name", "b" + std::to_string(i)}, {"type", "QX_TextDspGuiBridge"}, {"values", {{"Enable", true}}}});
        wires.push_back({"b0.Value Out", "b" + std::to_string(i) + ".Value In"});
    }
    const nlohmann::json doc = {{"duration", 0.01}, {"plugins", {"NorvaGui"}}, {"modules", modules}, {"wires", wires}};
    std::vector<std::string> warnings;
    auto patch = Patch::parse(doc, "p.json", dir.path.string(), test::patchOptions(&warnings));
    EXPECT_EQ(patch->graph().maxHeldValueBytes, size_t(256) << 20);
    patch->graph().maxHeldValueBytes = size_t(32) << 20;
    const auto written = patch->render();
    EXPECT_EQ(written, std::vector<std::string>{(dir.path / "out.wav").string()});
    const std::string refused = "\" was sent a value of 4194304 bytes, which would take the texts and blobs the render "
                                "holds (on pins, in queues and in messages) past the 33554432 bytes (32 MiB) it may "
                                "hold; it was not delivered";
    EXPECT_EQ(countOf(warnings, "p.json: \"b8.Value In" + refused), 0u) << "the 8th input fits";
    EXPECT_EQ(countOf(warnings, "p.json: \"b9.Value In" + refused), 1u);
    EXPECT_LE(countOf(warnings, refused), 5u);
    std::string all;
    for (const auto& w : warnings)
        all += w + "\n";
    EXPECT_NE(all.find(" more pins sent a value that was not delivered for the same reason (which would take the texts "
                       "and blobs the render holds (on pins, in queues and in messages) past the 33554432 bytes (32 MiB) "
                       "it may hold)\n"),
              std::string::npos)
        << all.substr(0, 3000);
}

// A start value on a GUI net is every pin's own copy: all the copies are charged before
// one is made, and a net whose copies do not fit is refused, naming it and the budget.
TEST(ValueBudget, AStartValueIsChargedForEveryPinOfItsNet)
{
    const std::string text(size_t(4) << 20, 'x');  // 16 MiB a pin
    struct Case {
        int savers;
        std::string error;
    };
    const Case cases[] = {
        {1, ""},
        {15, ""},
        {17, "p.json: guiValues: the start value of \"s0.Text\" is 16777216 bytes on each of the 17 pins of its net, which "
             "would take the texts and blobs held by GUI pins past the 268435456 bytes (256 MiB) a render's pins may hold "
             "together"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.savers);
        TempDir dir;
        nlohmann::json modules = {{{"name", "s0"}, {"type", "QX_StringSaver"}, {"guiValues", {{"Text", text}}}}};
        nlohmann::json wires = nlohmann::json::array();
        for (int i = 1; i < c.savers; ++i) {
            modules.push_back({{"name", "s" + std::to_string(i)}, {"type", "QX_StringSaver"}});
            wires.push_back({"s0.Text", "s" + std::to_string(i) + ".Text"});
        }
        const nlohmann::json doc = {{"duration", 0.01}, {"plugins", {"NorvaGui"}}, {"modules", modules}, {"guiWires", wires}};
        EXPECT_EQ(buildError(doc, dir.path.string(), test::patchOptions()), c.error);
    }
}

// Timed texts for one input at one sample: the queue keeps only the last (what it saves
// is memory, a copy a text, which the sanitizers hide); what the part hears stays as it
// was: the last value at a sample, and values at other samples and on other inputs.
TEST(ValueBudget, AQueuedTextReplacedAtTheSameSampleLeavesWhatThePartHears)
{
    struct Case {
        const char* what;
        nlohmann::json events;
        std::vector<std::string> heard;  // by pm.Value Out, in order
    };
    auto text = [](double time, const std::string& module, const std::string& value) {
        return nlohmann::json{{"time", time}, {"pin", module + ".Value In"}, {"value", value}};
    };
    const Case cases[] = {
        {"three at one sample", {text(0.01, "pm", "one"), text(0.01, "pm", "two"), text(0.01, "pm", "three")}, {"three"}},
        {"at two samples", {text(0.01, "pm", "one"), text(0.02, "pm", "two")}, {"one", "two"}},
        {"on two inputs", {text(0.01, "pm", "one"), text(0.01, "other", "two")}, {"one"}},
        {"replaced, then later", {text(0.01, "pm", "one"), text(0.01, "pm", "two"), text(0.02, "pm", "three")},
         {"two", "three"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const nlohmann::json doc = {
            {"duration", 0.05},
            {"plugins", {"NorvaGui"}},
            {"modules", {{{"name", "pm"}, {"type", "QX_PM_TEXT_NAC"}}, {{"name", "other"}, {"type", "QX_PM_TEXT_NAC"}}}},
            {"events", c.events}};
        auto patch = Patch::parse(doc, "p.json", dir.path.string(), test::patchOptions());
        const int node = patch->dspNode("pm");
        patch->graph().recordOutputs(node);
        patch->render();
        std::vector<std::string> heard;
        for (const OutputEvent& e : patch->graph().recordedOutputs(node))
            if (e.kind == OutputEvent::Value && !e.data.empty())
                heard.push_back(dspText(e.data));
        EXPECT_EQ(heard, c.heard);
    }
}

// Each compressed input keeps its decoder's state while the render plays it: their number
// is bounded (lowered here to two), and the one past it is refused, naming it.
TEST(ValueBudget, CompressedInputsAreBounded)
{
    TempDir dir;
    dir.write("a.flac", test::flacDecodeBombBytes(1, 1));
    PatchOptions o = test::patchOptions();
    o.limits.compressedInputs = 2;
    EXPECT_EQ(RenderLimits().compressedInputs, 64u);
    for (int inputs : {2, 3}) {
        SCOPED_TRACE(inputs);
        nlohmann::json modules = nlohmann::json::array();
        for (int i = 0; i < inputs; ++i)
            modules.push_back({{"name", "in" + std::to_string(i)}, {"type", "wav-in"}, {"file", "a.flac"}});
        const nlohmann::json doc = {{"duration", 0.01}, {"plugins", nlohmann::json::array()}, {"modules", modules}};
        EXPECT_EQ(buildError(doc, dir.path.string(), o),
                  inputs == 2 ? "" : "p.json: modules[2] (\"in2\"): the patch reads 3 compressed sound files (FLAC, Ogg, MP3) here, "
                                     "past the 2 a patch may read");
    }
}
