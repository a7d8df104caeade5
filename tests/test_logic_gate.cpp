// The logic gate: gate inputs found from the host's pin list (0, 1 and many copies), AND
// and OR with inversion, recomputation only on gate values, and the output's change test.
#include <gtest/gtest.h>

#include "harness.h"

using norva::OutputEvent;
using norva::test::ModuleRun;

namespace {

// (sample, value) of every value the gate sent.
std::vector<std::pair<int64_t, bool>> sent(const ModuleRun& run)
{
    std::vector<std::pair<int64_t, bool>> out;
    for (const auto& e : run.events("Result"))
        if (e.kind == OutputEvent::Value)
            out.emplace_back(e.sample, e.asBool());
    return out;
}

bool finalOutput(int copies, int mode, bool invert, const std::vector<bool>& gates)
{
    ModuleRun run("NorvaCore", "ZJ_LogicGate", copies);
    run.set("Mode", mode).set("Invert", invert);
    for (size_t i = 0; i < gates.size(); ++i)
        run.set(i == 0 ? "Input" : "Input " + std::to_string(i + 1), static_cast<bool>(gates[i]));
    run.run(96);
    const auto values = sent(run);
    return !values.empty() && values.back().second;
}

}  // namespace

TEST(LogicGate, WithoutGateInputsTheOutputStaysFalse)
{
    ModuleRun run("NorvaCore", "ZJ_LogicGate", 0);
    ASSERT_EQ(run.pins().size(), 3u);
    run.set("Mode", 1).set("Invert", true).at(100, "Invert", false).at(200, "Mode", 0).at(300, "Invert", true).run(480);
    const std::vector<std::pair<int64_t, bool>> expected = {{0, false}};  // graph start only
    EXPECT_EQ(sent(run), expected);
}

TEST(LogicGate, AndOrAndInvertOverTheGateInputs)
{
    struct Case {
        int mode;
        bool invert;
        std::vector<bool> gates;
        bool expected;
    };
    const Case cases[] = {
        // One input: both modes copy it.
        {0, false, {true}, true}, {0, false, {false}, false}, {1, false, {true}, true}, {1, false, {false}, false},
        {0, true, {true}, false}, {1, true, {false}, true},
        // Many inputs.
        {0, false, {true, true, true, true, true}, true},
        {0, false, {true, true, false, true, true}, false},
        {0, false, {true, true, true, true, false}, false},
        {1, false, {false, false, false, false, false}, false},
        {1, false, {false, false, false, false, true}, true},
        {1, false, {true, false, false, false, false}, true},
        {0, true, {true, true, true, true, true}, false},
        {1, true, {false, false, false, false, false}, true},
        // Any mode other than 0 is OR.
        {7, false, {false, true}, true},
        {-1, false, {false, true}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " invert " << c.invert << " copies " << c.gates.size());
        EXPECT_EQ(finalOutput(static_cast<int>(c.gates.size()), c.mode, c.invert, c.gates), c.expected);
    }
}

// Kept: mode and invert take effect at the next gate value, and an equal gate value
// counts as one.
TEST(LogicGate, ModeOrInvertAloneDoesNotRecompute)
{
    ModuleRun run("NorvaCore", "ZJ_LogicGate", 2);
    run.set("Input", true).set("Input 2", false);  // AND: false
    run.at(100, "Invert", true)                     // would give true
        .at(200, "Input 2", false)                  // the same value again: AND inverted, true
        .at(300, "Mode", 1)                         // would give OR inverted, false
        .at(400, "Input", true);                    // the same value again: false
    run.run(480);
    const std::vector<std::pair<int64_t, bool>> expected = {{0, false}, {200, true}, {400, false}};
    EXPECT_EQ(sent(run), expected);
}

TEST(LogicGate, OutputIsSentOnlyWhenItChanges)
{
    ModuleRun run("NorvaCore", "ZJ_LogicGate", 3);
    run.set("Mode", 1);
    for (int t : {10, 20, 30})
        run.at(t, "Input 2", true);
    run.at(40, "Input 3", true).at(50, "Input 2", false).at(60, "Input 3", false).at(70, "Input", false);
    run.run(96);
    const std::vector<std::pair<int64_t, bool>> expected = {{0, false}, {10, true}, {60, false}};
    EXPECT_EQ(sent(run), expected);
}
