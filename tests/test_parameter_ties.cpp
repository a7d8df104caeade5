// Patch memory in the host: pins of one module that name the same parameter share one
// stored value.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "harness.h"
#include "norva/patch.h"

namespace fs = std::filesystem;
using namespace norva;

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
         "ties pins that cannot share a value: float \"In\" and int \"G\""},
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
