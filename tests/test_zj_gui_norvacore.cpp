// NorvaCore's registration list: exactly its 28 pairs, each the right kind of part, and
// colour tables built once at load.
#include <gtest/gtest.h>

#include <set>

#include "gmpi/mp_gui_api.h"
#include "harness.h"

using norva::PluginFile;

TEST(NorvaCore, AnswersExactlyItsPairs)
{
    // DSP parts are checked against the plugin interface and GUI parts against the GUI interface,
    // so one subtype constant decides both the expected set and the interface probes below.
    constexpr int dsp = gmpi::MP_SUB_TYPE_AUDIO, gui = gmpi::MP_SUB_TYPE_GUI2;
    const std::set<std::pair<std::string, int>> expected = {
        {"ZJ_VelScal", dsp},         {"XWME_RndPch", dsp},        {"XWDistrib", dsp},        {"XW_Glider8", dsp},
        {"ZJ_StereoVCA", dsp},       {"ZJ_StereoHaas", dsp},      {"ZJ_StBiquad", dsp},      {"ZJ_SmartADSR", dsp},
        {"ZJ_PGM16", dsp},           {"ZJ_LogicGate", dsp},       {"ZJ_GUIStrEnc", gui},     {"ZJ_GUIStrDec", gui},
        {"ZJ_GUIStringAppend", gui}, {"ZJ_GUIRngScal", gui},      {"ZJ_GUIPanelCtrl", gui},  {"ZJ_GUIIntAdd", gui},
        {"ZJ_GUIFloatMul", gui},     {"ZJ_GUIFBKnobScaler", gui}, {"ZJ_GUICmpStrOff", gui},  {"ZJ_GUICharsetSplt", gui},
        {"ZJ_GUIBoolTrg", gui},      {"ZJ_GT2G", dsp},            {"ZJ_FMul", dsp},          {"ZJ_FMax", dsp},
        {"ZJ_dB2VF", dsp},           {"ZJ_CompareVolts", dsp},    {"ZJ_ClipDet", dsp},       {"ZJ_AT_ACT", dsp},
    };
    // Guards the literal itself: a pair typed twice would collapse in the set and leave fewer than
    // 28.
    ASSERT_EQ(expected.size(), 28u);
    const PluginFile& file = norva::test::plugin("NorvaCore");
    const auto regs = file.registrations();
    std::set<std::pair<std::string, int>> registered;
    for (const auto& r : regs)
        registered.insert({r.id, r.subtype});
    // Counting the raw list as well catches a duplicate registration, which the set comparison
    // alone would hide.
    EXPECT_EQ(regs.size(), 28u);
    EXPECT_EQ(registered, expected);

    for (const auto& [id, subtype] : expected) {
        SCOPED_TRACE(id);
        int32_t result = 99;
        gmpi::IMpUnknown* object = file.create(id, subtype, &result);
        ASSERT_EQ(result, gmpi::MP_OK);
        ASSERT_NE(object, nullptr);
        void* p = nullptr;
        // A DSP object must answer the plugin interface and refuse the GUI one; a GUI object must
        // do the reverse.
        const gmpi::MpGuid& own = subtype == dsp ? gmpi::MP_IID_PLUGIN2 : gmpi::MP_IID_GUI_PLUGIN2;
        const gmpi::MpGuid& other = subtype == dsp ? gmpi::MP_IID_GUI_PLUGIN2 : gmpi::MP_IID_PLUGIN2;
        ASSERT_EQ(object->queryInterface(own, &p), gmpi::MP_OK);
        // The successful query handed out a reference, so it is released here; otherwise the final
        // release below could not return zero.
        static_cast<gmpi::IMpUnknown*>(p)->release();
        EXPECT_EQ(object->queryInterface(other, &p), gmpi::MP_NOT_FOUND);
        // A count of zero shows that the creation's own reference was the last one, so neither
        // query left a reference behind.
        EXPECT_EQ(object->release(), 0);
        // No module has both parts.
        EXPECT_EQ(file.create(id, subtype == dsp ? gui : dsp, &result), nullptr);
        EXPECT_EQ(result, gmpi::MP_NOT_FOUND);
    }
}

TEST(NorvaCore, BuildsItsColourTablesOnceAtLoad)
{
    // One build in total is expected for the plugin, checked after the test above has created each
    // of its parts.
    EXPECT_EQ(norva::test::gammaTableBuildCount(norva::test::plugin("NorvaCore")), 1);
}
