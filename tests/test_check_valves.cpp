// Check valves in the host's GUI runtime: the switchable valves by mode, and the one-way
// valves on raw 32-bit words.
#include <gtest/gtest.h>

#include <cmath>

#include "gui_rig.h"

using namespace norva;
using norva::test::bytesOf;
using norva::test::GuiRig;
using Bytes = std::vector<char>;

TEST(CheckValve, PassesOnlyTheDirectionItsModeSelects)
{
    struct Case {
        int32_t mode;
        int notified;          // side 1 (A) or 2 (B) takes a new value
        std::vector<int> sends;
    };
    const std::vector<Case> cases = {
        {0, 1, {2}}, {0, 2, {}}, {1, 2, {1}}, {1, 1, {}}, {2, 1, {}}, {2, 2, {}}, {-1, 1, {}},
    };
    for (const char* id : {"QX_CheckValveInt", "QX_CheckValveFloat", "QX_CheckValveText", "QX_CheckValveBool",
                           "QX_CheckValveBlob"})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << id << " mode " << c.mode << " side " << c.notified);
            const std::string type = id;
            const Bytes value = type == "QX_CheckValveInt"     ? bytesOf(int32_t{5})
                                : type == "QX_CheckValveFloat" ? bytesOf(5.0f)
                                : type == "QX_CheckValveText"  ? bytesOf(L"five")
                                : type == "QX_CheckValveBool"  ? bytesOf(true)
                                                               : Bytes{5, 5};
            GuiRig rig(id);
            rig.init(0, c.mode);
            rig.start();
            rig.setBytes(c.notified, value);
            EXPECT_EQ(rig.sentPins(), c.sends);
            for (const auto& [pin, bytes] : rig.transmits())
                EXPECT_EQ(bytes, value);
            // Once both sides agree, the same value passes nothing.
            rig.forget();
            rig.setBytes(c.notified, value);
            EXPECT_TRUE(rig.sent.empty());
        }
}

TEST(CheckValve, NaNPassesOnEveryNotification)
{
    GuiRig rig("QX_CheckValveFloat");
    rig.start();
    for (int i = 0; i < 3; ++i)
        rig.set(1, NAN);
    ASSERT_EQ(rig.sentOn<float>(2).size(), 3u);
    EXPECT_TRUE(std::isnan(rig.sentOn<float>(2).back()));
    EXPECT_TRUE(rig.graph.runawayError().empty());
}

// Mode 1: a text that differs in its last character passes to side A. What reaches side A
// during that send (its echo, a module on side A answering) does not pass back.
TEST(CheckValve, BackwardTextPassesOnceAndSideAIsQuietDuringTheSend)
{
    GuiRig rig("QX_CheckValveText");
    rig.init(0, int32_t{1});
    rig.init(1, std::wstring(L"abc"));
    rig.init(2, std::wstring(L"abc"));
    auto* a = rig.wire<std::wstring>(1);
    a->reply = [](test::PanelPin<std::wstring>& p) {
        if (p.value.getValue() == L"abd")
            p.value = L"changed on A";
    };
    rig.start();
    rig.set(2, std::wstring(L"abd"));
    EXPECT_EQ(rig.sentOn<std::wstring>(1), std::vector<std::wstring>{L"abd"});
    EXPECT_TRUE(rig.sentOn<std::wstring>(2).empty());
}

// One-way valves: (class, index, bytes that arrive, right word before) -> what is sent.
TEST(OneWayValve, ComparesAndSendsRawWords)
{
    auto word = [](uint32_t w) { return bytesOf(w); };
    auto floatWord = [](float f) { return bytesOf(f); };
    struct Case {
        const char* id;
        int32_t index;
        Bytes arriving;
        Bytes before;  // the downstream word, written from outside first
        int32_t result;
        std::vector<std::pair<int, Bytes>> sends;
    };
    const std::vector<Case> cases = {
        {"QX_CheckValveLR_Int", 0, word(7), word(7), 0, {}},
        {"QX_CheckValveLR_Int", 0, word(7), word(3), 0, {{1, word(7)}}},
        {"QX_CheckValveLR_Float", 0, floatWord(0.0f), floatWord(-0.0f), 0, {{1, floatWord(0.0f)}}},
        {"QX_CheckValveLR_Float", 0, floatWord(NAN), floatWord(NAN), 0, {}},  // same bits
        {"QX_CheckValveLR_Bool", 0, Bytes{1}, word(0), 0, {{1, word(1)}}},
        {"QX_CheckValveLR_Bool", 0, Bytes{1}, word(1), 0, {}},
        // More than a word: its first four bytes.
        {"QX_CheckValveLR_Int", 0, Bytes{1, 0, 0, 0, 9, 9, 9, 9}, word(0), 0, {{1, word(1)}}},
        {"QX_CheckValveLR_Int", 1, word(8), word(0), 0, {}},  // downstream: stored only
        {"QX_CheckValveLR_Int", 2, word(8), word(0), -1, {}},
        {"QX_CheckValveRL_Float", 1, floatWord(-0.0f), floatWord(0.0f), 0, {{0, floatWord(-0.0f)}}},
        {"QX_CheckValveRL_Bool", 1, Bytes{1}, word(0), 0, {{0, word(1)}}},
        {"QX_CheckValveRL_Int", 0, word(8), word(0), 0, {}},
        {"QX_CheckValveRL_Int", 2, word(8), word(0), -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " index " << c.index << " bytes " << c.arriving.size());
        GuiRig rig(c.id);
        rig.start();
        const bool lr = std::string(c.id).find("LR") != std::string::npos;
        rig.store(lr ? 1 : 0, c.before);
        EXPECT_TRUE(rig.sent.empty());
        EXPECT_EQ(rig.store(c.index, c.arriving), c.result);
        EXPECT_EQ(rig.transmits(), c.sends);
    }
}

// A one-byte value replaces only the word's low byte: the upper bytes stay and count.
TEST(OneWayValve, AShortValueKeepsTheUpperBytesOfTheWord)
{
    GuiRig rig("QX_CheckValveLR_Bool");
    rig.start();
    rig.store(0, bytesOf(uint32_t{0x01020300}));
    rig.forget();
    rig.store(0, Bytes{'\xff'});
    EXPECT_EQ(rig.transmits(), (std::vector<std::pair<int, Bytes>>{{1, bytesOf(uint32_t{0x010203ff})}}));
}
