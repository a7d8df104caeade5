// Patch memory in the host: pins of one module that name the same parameter share one
// stored value. Patches take the real road: the patch file's values, the panel's start,
// its timed values and the audio engine's blocks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "harness.h"
#include "norva/gui_trace.h"
#include "norva/patch.h"
#include "observers.h"

namespace fs = std::filesystem;
using namespace norva;

namespace {

struct Seen {
    std::vector<std::string> gui;  // "sample pin value" of the memory module's transmits
    std::vector<std::string> dsp;  // "sample value" of its DSP output, past the graph-start report
};

nlohmann::json patchWith(const nlohmann::json& pm, const nlohmann::json& extra)
{
    nlohmann::json doc = {{"sampleRate", 48000}, {"blockSize", 96}, {"duration", 0.02}, {"plugins", {"NorvaGui"}}};
    doc["modules"] = nlohmann::json::array({pm, {{"name", "knob"}, {"type", "QX_FloatDspGuiBridge"}}});
    doc.update(extra);
    return doc;
}

Seen render(const nlohmann::json& doc, const std::vector<std::string>& folders)
{
    PatchOptions options;
    options.pluginFolders = folders;
    auto patch = Patch::parse(doc, "ties", ".", options);
    const int part = patch->guiPart("pm"), node = patch->dspNode("pm");
    patch->graph().recordOutputs(node);
    Seen seen;
    patch->gui().addListener(norva::test::onTransmit([&](int from, int pin, const std::vector<char>& bytes) {
        if (from == part)
            seen.gui.push_back(std::to_string(patch->graph().samplePosition()) + " " + std::to_string(pin) + " " +
                               guiValueText(gmpi::MP_FLOAT32, bytes));
    }));
    patch->render();
    for (const auto& e : patch->graph().recordedOutputs(node))
        if (e.kind == OutputEvent::Value && e.pin == 1)
            seen.dsp.push_back(std::to_string(e.sample) + " " + guiValueText(gmpi::MP_FLOAT32, e.data));
    if (!seen.dsp.empty())
        seen.dsp.erase(seen.dsp.begin());  // the graph-start report of the output's 0
    return seen;
}

}  // namespace

TEST(ParameterTies, ThePatchValueOfAnyTiedPinReachesGuiAndDspAtStart)
{
    struct Case {
        const char* name;
        nlohmann::json values, guiValues;
        bool knobWired;  // the knob, which starts at 3, wired to "Memory Value"
        Seen seen;
    };
    const nlohmann::json none = nlohmann::json::object();
    const Case cases[] = {
        {"the DSP input's value", {{"Value In", 5}}, none, false, {{"0 7 5"}, {"0 5"}}},
        {"the GUI pin's value", none, {{"Memory Value", 7}}, false, {{"0 7 7"}, {"0 7"}}},
        {"a value given to the GUI pin's net", none, none, true, {{"0 7 3"}, {"0 3"}}},
        {"no value: the description's default", none, none, false, {{}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const nlohmann::json pm = {{"name", "pm"}, {"type", "QX_PM_FLOAT_NAC"}, {"values", c.values}, {"guiValues", c.guiValues}};
        nlohmann::json doc = patchWith(pm, none);
        if (c.knobWired) {
            doc["modules"][1]["guiValues"] = {{"Value", 3}};
            doc["guiWires"] = nlohmann::json::array({nlohmann::json::array({"pm.Memory Value", "knob.Value"})});
        }
        const Seen seen = render(doc, {test::pluginDir()});
        EXPECT_EQ(seen.gui, c.seen.gui);
        EXPECT_EQ(seen.dsp, c.seen.dsp);
    }
}

TEST(ParameterTies, DifferentPatchValuesOnOneParameterAreAnError)
{
    const nlohmann::json pm = {{"name", "pm"},
                               {"type", "QX_PM_FLOAT_NAC_VOL"},
                               {"values", {{"Value In", 5}}},
                               {"guiValues", {{"Memory Value", 7}}}};
    std::string message;
    try {
        render(patchWith(pm, nlohmann::json::object()), {test::pluginDir()});
    } catch (const PatchError& e) {
        message = e.what();
    }
    EXPECT_NE(message.find("\"pm.Memory Value\" and \"pm.Value In\""), std::string::npos) << message;
}

// A description of our own that ties a second GUI pin: NorvaGui copied beside it.
TEST(ParameterTies, AGuiTransmitSetsTheOtherTiedPinsAtOnceAndTheDspInputAtItsSample)
{
    const fs::path dir = fs::temp_directory_path() / ("norva-ties-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::copy_file(fs::path(test::pluginDir()) / "NorvaGui.so", dir / "NorvaGui.so", fs::copy_options::overwrite_existing);
    nlohmann::json descriptions;
    std::ifstream(fs::path(test::pluginDir()) / "NorvaGui.json") >> descriptions;
    for (auto& m : descriptions["modules"])
        if (m["id"] == "QX_PM_FLOAT_NAC")
            m["gui"]["pins"][8]["parameter"] = "Value";  // "Float" joins "Memory Value" and "Value In"
    std::ofstream(dir / "NorvaGui.json") << descriptions.dump();

    const nlohmann::json pm = {{"name", "pm"}, {"type", "QX_PM_FLOAT_NAC"}};
    const nlohmann::json events = {{{"time", 500.0 / 48000.0}, {"part", "gui"}, {"pin", "pm.Value"}, {"value", 0.75}}};
    const Seen seen = render(patchWith(pm, {{"events", events}}), {dir.string()});
    fs::remove_all(dir);
    // Pin 7 copies to pin 1; the tie sets pin 8 inside that transmit, and the module copies
    // pin 8 to pin 2. The DSP input hears it at the panel's sample, mid-block.
    EXPECT_EQ(seen.gui, (std::vector<std::string>{"500 1 0.75", "500 2 0.75"}));
    EXPECT_EQ(seen.dsp, (std::vector<std::string>{"500 0.75"}));
}

// A NaN on the second group's value bounces between pins 7 and 1 (a NaN never equals its
// copy) until the host cuts the loop; cutting the echo does not cut the tie, so the DSP
// part hears the NaN at the panel's sample, as it hears a finite value.
TEST(ParameterTies, ABouncingValueStillReachesTheDspPart)
{
    const nlohmann::json pm = {{"name", "pm"}, {"type", "QX_PM_FLOAT_NAC"}};
    const nlohmann::json events = {{{"time", 500.0 / 48000.0}, {"part", "gui"}, {"pin", "pm.Value"}, {"value", "nan"}},
                                   {{"time", 800.0 / 48000.0}, {"part", "gui"}, {"pin", "pm.Value"}, {"value", 0.5}}};
    const Seen seen = render(patchWith(pm, {{"events", events}}), {test::pluginDir()});
    ASSERT_GT(seen.gui.size(), 2u);
    EXPECT_EQ(seen.gui.front(), "500 1 nan");
    EXPECT_EQ(seen.gui.back(), "800 1 0.5");
    EXPECT_EQ(seen.dsp, (std::vector<std::string>{"500 nan", "800 0.5"}));
}

TEST(ParameterTies, DescriptionsTieOnlyPinsThatCanShareAValue)
{
    struct Case {
        const char* name;
        nlohmann::json dsp, gui;
        const char* error;  // empty when the description is fine
    };
    auto pin = [](const char* name, const char* direction, const char* type, const char* parameter) {
        return nlohmann::json{{"name", name}, {"direction", direction}, {"type", type}, {"parameter", parameter}};
    };
    const Case cases[] = {
        {"int and enum mix", {pin("In", "in", "enum", "P")}, {pin("G", "in", "int", "P")}, ""},
        {"float and int do not", {pin("In", "in", "float", "P")}, {pin("G", "in", "int", "P")},
         "ties pins that cannot share a value: a float \"In\" and an int \"G\""},
        {"a DSP output takes no value", {pin("Out", "out", "float", "P")}, {pin("G", "in", "float", "P")},
         "names DSP pin \"Out\"; only control inputs"},
        {"nor does an audio input", {pin("In", "in", "audio", "P")}, nlohmann::json::array(),
         "names DSP pin \"In\"; only control inputs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const nlohmann::json doc = {{"modules", {{{"id", "M"}, {"dsp", {{"pins", c.dsp}}}, {"gui", {{"pins", c.gui}}}}}}};
        std::string message;
        try {
            parseDescriptions(doc, "d.json");
        } catch (const DescriptionError& e) {
            message = e.what();
        }
        if (*c.error == 0)
            EXPECT_EQ(message, "");
        else
            EXPECT_NE(message.find(c.error), std::string::npos) << message;
    }
}
