// NorvaGui's registration list: the pairs built so far, in the order the file runs its
// registration functions, aliases answering with the same kind of part, colour tables
// built once.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "gmpi/mp_gui_api.h"
#include "harness.h"

// The expected rows are grouped by topic, each tagged with the run that registers it, and the
// stable sort below restores the file's order. Rows sharing a run keep the order they were pushed
// in, so run 28 expects QX_FloatInc before QX_IntInc.
TEST(NorvaGui, RegistersItsModulesInRunOrder)
{
    // Subtypes stay plain ints so they can sit in the tuples and be compared with each
    // registration's subtype.
    constexpr int dsp = gmpi::MP_SUB_TYPE_AUDIO, gui = gmpi::MP_SUB_TYPE_GUI2;
    // (run, identifier, subtype): the file runs its registration functions by run.
    std::vector<std::tuple<int, std::string, int>> rows = {
        {11, "QX_ScrollBar", gui}, {27, "QX_Int2TxtC", gui}, {30, "QX_Image", gui}, {33, "QX_Float2TxtC", gui}};
    // With the suffix loop outside, all five plain bridges come before the five "2" bridges: Int,
    // Float, Bool, Text, Blob, then Int2 and the rest. That gives run 40 twenty rows.
    for (const char* suffix : {"", "2"})
        for (const char* type : {"Int", "Float", "Bool", "Text", "Blob"}) {
            const std::string id = std::string("QX_") + type + "DspGuiBridge" + suffix;
            // Each bridge identifier registers twice, DSP before GUI, and the test expects that
            // order.
            rows.push_back({40, id, dsp});
            rows.push_back({40, id, gui});
        }
    // Run 44 is pushed before many lower runs, so the sort has to move it behind run 43.
    rows.push_back({44, "QX_ARGB2Str", gui});

    // Value routing and small logic.
    for (const char* type : {"Int", "Float", "String", "Bool", "Blob"})
        rows.push_back({3, std::string("QX_Trigger") + type + "2", gui});
    for (const char* type : {"Int", "Float", "String", "Bool", "Blob"})
        rows.push_back({4, std::string("QX_Trigger") + type, gui});
    rows.push_back({5, "QX_ToggleSwitch", gui});
    for (const char* type : {"Int", "Float", "Text", "Bool", "Blob"})
        rows.push_back({9, std::string("QX_Splitter") + type, gui});
    rows.push_back({17, "QX_PMInc", gui});
    // Direction is the outer loop, so the order is LR_Bool, LR_Float, LR_Int, then the three RL
    // ones.
    for (const char* way : {"LR", "RL"})
        for (const char* type : {"Bool", "Float", "Int"})
            rows.push_back({21, std::string("QX_CheckValve") + way + "_" + type, gui});
    rows.push_back({28, "QX_FloatInc", gui});
    rows.push_back({28, "QX_IntInc", gui});
    rows.push_back({29, "QX_ImgM2C", gui});
    for (const char* type : {"Int", "Float", "String", "Bool"})
        rows.push_back({34, std::string("QX_Fixed_") + type, gui});
    rows.push_back({37, "QX_DblClckRes", gui});
    for (const char* type : {"Int", "Float", "String"})
        rows.push_back({38, std::string("QX_Cmp") + type, gui});
    // These run-39 identifiers have no direction or underscore, so they are distinct from the
    // run-21 QX_CheckValveLR_/RL_ names.
    for (const char* type : {"Int", "Float", "Text", "Bool", "Blob"})
        rows.push_back({39, std::string("QX_CheckValve") + type, gui});

    // Timed and converted values.
    rows.push_back({2, "QX_V2dB", gui});
    rows.push_back({2, "QX_dB2V", gui});
    rows.push_back({6, "QX_GUITimer", gui});
    rows.push_back({13, "QX_RndInt", gui});
    rows.push_back({14, "QX_RndFloat", gui});
    rows.push_back({15, "QX_RadioButtons", gui});
    rows.push_back({18, "QX_Pitch2Note", gui});
    rows.push_back({20, "QX_Oct2Hz", gui});
    rows.push_back({20, "QX_Hz2Oct", gui});
    rows.push_back({23, "QX_GUI_MIDI2Pitch", gui});
    rows.push_back({23, "QX_GUI_Pitch2MIDI", gui});
    rows.push_back({24, "QX_MIDI2Note", gui});

    // Vector-drawn and invisible controls.
    rows.push_back({1, "QX_VecJS", gui});
    rows.push_back({22, "QX_MouseBox", gui});
    rows.push_back({25, "QX_Line", gui});
    rows.push_back({31, "QX_HoverBox", gui});

    // Skinned handle controls.
    rows.push_back({16, "QX_PolarPickerImg", gui});
    rows.push_back({26, "QX_JogShuttleImg", gui});
    rows.push_back({43, "QX_BetterJoystickImg", gui});
    rows.push_back({43, "QX_BetterJoystickImgC", gui});

    // Text on the panel.
    rows.push_back({41, "QX_BetterTextEntry", gui});
    rows.push_back({42, "QX_BetterListBox", gui});

    // Parts with a DSP side: sample rate, patch memory, set to trigger.
    rows.push_back({12, "QX_GUISampleRate", dsp});
    rows.push_back({12, "QX_GUISampleRate", gui});
    // Type is the outer loop and suffix the inner, each with DSP then GUI. That makes 6 × 2 × 2 =
    // 24 rows for run 19, starting QX_PM_INT_NAC DSP, QX_PM_INT_NAC GUI, QX_PM_INT_NAC_VOL DSP.
    for (const char* type : {"INT", "FLOAT", "BOOL", "TEXT", "BLOB", "LIST"})
        for (const char* suffix : {"_NAC", "_NAC_VOL"}) {
            rows.push_back({19, std::string("QX_PM_") + type + suffix, dsp});
            rows.push_back({19, std::string("QX_PM_") + type + suffix, gui});
        }
    rows.push_back({32, "QX_GUISet2Trig", dsp});
    rows.push_back({32, "QX_GUISet2Trig", gui});

    // Files: names, text files, the file dialog and the folder browser.
    rows.push_back({7, "QX_StringSaver", gui});
    rows.push_back({8, "QX_StringLoader", gui});
    rows.push_back({10, "QX_SplitFName", gui});
    rows.push_back({35, "QX_FileReq", gui});
    rows.push_back({36, "QX_FileBrowser", gui});
    rows.push_back({45, "QX_AppendFName", gui});

    // A plain sort could swap rows of the same run, such as QX_V2dB and QX_dB2V in run 2. The
    // stable sort keeps the pushed order, which is what the file is expected to follow.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
    // The run number only orders the rows; the comparison uses just identifier and subtype.
    std::vector<std::pair<std::string, int>> expected;
    for (const auto& [run, id, subtype] : rows)
        expected.push_back({id, subtype});

    const auto& file = norva::test::plugin("NorvaGui");
    std::vector<std::pair<std::string, int>> registered;
    for (const auto& r : file.registrations())
        registered.push_back({r.id, r.subtype});
    // The whole vectors are compared, so a missing, extra, duplicated or reordered registration
    // each fails the test.
    EXPECT_EQ(registered, expected);
    EXPECT_EQ(norva::test::gammaTableBuildCount(file), 1);
}

// Each bridge, under its plain and its "2" name, must yield a DSP object with the plugin interface
// and a GUI object with the GUI interface.
TEST(NorvaGui, AliasIdentifiersCreateTheSameKindOfParts)
{
    const auto& file = norva::test::plugin("NorvaGui");
    for (const char* type : {"Int", "Float", "Bool", "Text", "Blob"}) {
        const std::string id = std::string("QX_") + type + "DspGuiBridge";
        for (const std::string& name : {id, id + "2"}) {
            SCOPED_TRACE(name);
            gmpi::IMpUnknown* dsp = file.create(name, gmpi::MP_SUB_TYPE_AUDIO);
            gmpi::IMpUnknown* gui = file.create(name, gmpi::MP_SUB_TYPE_GUI2);
            ASSERT_NE(dsp, nullptr);
            ASSERT_NE(gui, nullptr);
            // p is reused for both queries; each successful query adds a reference, which is
            // dropped at once so only the two created objects remain to release.
            void* p = nullptr;
            EXPECT_EQ(dsp->queryInterface(gmpi::MP_IID_PLUGIN2, &p), gmpi::MP_OK);
            static_cast<gmpi::IMpUnknown*>(p)->release();
            EXPECT_EQ(gui->queryInterface(gmpi::MP_IID_GUI_PLUGIN2, &p), gmpi::MP_OK);
            static_cast<gmpi::IMpUnknown*>(p)->release();
            // Same pins under both names.
            gmpi::IMpPinIntrospection* pins = nullptr;
            gui->queryInterface(gmpi::MP_IID_PIN_INTROSPECTION, reinterpret_cast<void**>(&pins));
            // A slot count of 1 under both names shows the alias builds the same GUI pin layout.
            EXPECT_EQ(pins->getPinSlotCount(), 1);
            pins->release();
            dsp->release();
            gui->release();
        }
    }
}

TEST(NorvaGui, BothJoystickIdentifiersCreateTheSameControl)
{
    const auto& file = norva::test::plugin("NorvaGui");
    for (const char* id : {"QX_BetterJoystickImg", "QX_BetterJoystickImgC"}) {
        SCOPED_TRACE(id);
        gmpi::IMpUnknown* gui = file.create(id, gmpi::MP_SUB_TYPE_GUI2);
        ASSERT_NE(gui, nullptr);
        // The joystick is GUI-only, so asking for its audio side under either name must give null.
        EXPECT_EQ(file.create(id, gmpi::MP_SUB_TYPE_AUDIO), nullptr);
        gmpi::IMpPinIntrospection* pins = nullptr;
        ASSERT_EQ(gui->queryInterface(gmpi::MP_IID_PIN_INTROSPECTION, reinterpret_cast<void**>(&pins)), gmpi::MP_OK);
        EXPECT_EQ(pins->getPinSlotCount(), 23);
        // The -1 starting values make the type check fail if getPinInfo leaves its out-parameters
        // unwritten.
        int32_t direction = -1, type = -1;
        pins->getPinInfo(7, direction, type);
        EXPECT_EQ(type, gmpi::MP_FLOAT32);
        pins->release();
        gui->release();
        // The description gives the alias the same pins.
        const auto* d = file.descriptions().find(id);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->gui.pins.size(), 23u);
        EXPECT_EQ(d->gui.pins[7].name, "X");
    }
}

TEST(NorvaGui, PatchMemoryVolatileIdentifiersCreateTheSameClasses)
{
    const auto& file = norva::test::plugin("NorvaGui");
    // Objects of one class share their virtual table.
    auto classOf = [&](const std::string& id, int subtype) {
        gmpi::IMpUnknown* object = file.create(id, subtype);
        EXPECT_NE(object, nullptr) << id;
        // The first pointer-sized word of the object is taken as its table address. A null object
        // gives null, so the comparison still runs after the failed expectation.
        const void* table = object ? *reinterpret_cast<void* const*>(object) : nullptr;
        // The object is released before returning; only the address is compared, never
        // dereferenced.
        if (object)
            object->release();
        return table;
    };
    for (const char* type : {"INT", "FLOAT", "BOOL", "TEXT", "BLOB", "LIST"}) {
        const std::string id = std::string("QX_PM_") + type + "_NAC";
        SCOPED_TRACE(id);
        // The _NAC and _NAC_VOL names are compared within each subtype, never across subtypes.
        for (int subtype : {gmpi::MP_SUB_TYPE_AUDIO, gmpi::MP_SUB_TYPE_GUI2})
            EXPECT_EQ(classOf(id, subtype), classOf(id + "_VOL", subtype));
    }
    // Two different types must give different tables, so the equalities above cannot pass merely
    // because every identifier creates one class.
    EXPECT_NE(classOf("QX_PM_INT_NAC", gmpi::MP_SUB_TYPE_GUI2), classOf("QX_PM_FLOAT_NAC", gmpi::MP_SUB_TYPE_GUI2));
}
