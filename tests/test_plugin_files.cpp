// Plug-in files: what each factory answers, the SDK state each file keeps for itself,
// and that every module description matches the pins its code creates.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "bytes.h"
#include "fake_host.h"
#include "harness.h"
#include "gmpi/mp_api.h"
#include "mp_sdk_common.h"

using namespace norva;

namespace {

// Builds the path to a fixture plug-in in the build's fixture directory, so "FixtureA" becomes
// "<dir>/FixtureA.so".
std::string fixture(const char* name) { return std::string(NORVA_TEST_FIXTURE_PLUGIN_DIR) + "/" + name + ".so"; }

}  // namespace

// Every registered (id, subtype) pair must create an object with MP_OK. Any other subtype from 0
// to 3 for a registered id, an unknown id and an empty id must give null. A null id passed
// straight to the factory must give MP_FAIL.
TEST(PluginFiles, FactoryAnswersOnlyRegisteredPairs)
{
    for (const auto& name : test::builtPluginNames()) {
        SCOPED_TRACE(name);
        const PluginFile& file = test::plugin(name);
        std::set<std::pair<std::string, int>> registered;
        for (const auto& r : file.registrations()) {
            registered.insert({r.id, r.subtype});
            // Seeded with 99 so the check proves that create wrote a result.
            int32_t result = 99;
            gmpi::IMpUnknown* object = file.create(r.id, r.subtype, &result);
            EXPECT_EQ(result, gmpi::MP_OK) << r.id;
            ASSERT_NE(object, nullptr);
            // A release that returns 0 shows the count went from one to zero, so the object
            // started with exactly one reference and is destroyed here.
            EXPECT_EQ(object->release(), 0) << r.id << " starts with one reference";
        }
        // A second pass, because the set of registered pairs must be complete before any missing
        // pair can be recognised.
        for (const auto& r : file.registrations())
            for (int subtype : {0, 1, 2, 3})
                if (!registered.count({r.id, subtype})) {
                    int32_t result = 0;
                    EXPECT_EQ(file.create(r.id, subtype, &result), nullptr);
                    EXPECT_EQ(result, gmpi::MP_NOT_FOUND);
                }
        int32_t result = 0;
        EXPECT_EQ(file.create("NoSuchModule", 0, &result), nullptr);
        EXPECT_EQ(result, gmpi::MP_NOT_FOUND);
        // This reuses the MP_NOT_FOUND left in result from the call above, so only the null return
        // is checked.
        EXPECT_EQ(file.create("", 0, &result), nullptr);
        // The factory is called directly, with a null id and a null out-pointer.
        EXPECT_EQ(file.factory()->createInstance(nullptr, 0, nullptr), gmpi::MP_FAIL);
    }
}

// Two fixture files loaded side by side must keep their own registration lists and their own gamma
// table build counts.
TEST(PluginFiles, TwoFilesKeepSeparateSdkState)
{
    PluginFile a(fixture("FixtureA"));
    PluginFile b(fixture("FixtureB"));
    // A second registration of the same pair is ignored.
    ASSERT_EQ(a.registrations().size(), 1u);
    EXPECT_EQ(a.registrations()[0].id, "FixtureAModule");
    // Registrations belong to their file, so neither file creates the other's module.
    EXPECT_EQ(a.create("FixtureBModule", 0), nullptr);
    EXPECT_EQ(b.create("FixtureAModule", 0), nullptr);

    // Zero right after loading: loading alone builds no tables.
    EXPECT_EQ(norva::test::gammaTableBuildCount(a), 0);
    EXPECT_EQ(norva::test::gammaTableBuildCount(b), 0);
    // Three creations but a count of 1 afterwards means the tables are built once per file and
    // then reused. B staying at 0 shows that A's build does not reach B.
    for (int i = 0; i < 3; ++i) {
        gmpi::IMpUnknown* m = a.create("FixtureAModule", 0);  // its constructor asks for the tables
        ASSERT_NE(m, nullptr);
        m->release();
    }
    EXPECT_EQ(norva::test::gammaTableBuildCount(a), 1);
    EXPECT_EQ(norva::test::gammaTableBuildCount(b), 0);
}

// For each registered part, the test expands the description's pins for 0, 1 and 3 copies and
// hands that list to a fake host. It opens the object where it can, then compares the pins the
// object reports with the description, slot by slot.
TEST(PluginFiles, DescriptionsMatchThePinsTheCodeCreates)
{
    for (const auto& name : test::builtPluginNames()) {
        const PluginFile& file = test::plugin(name);
        ASSERT_TRUE(file.hasDescriptions()) << name;
        for (const auto& r : file.registrations()) {
            SCOPED_TRACE(name + " " + r.id + " subtype " + std::to_string(r.subtype));
            const ModuleDescription* d = file.descriptions().find(r.id);
            ASSERT_NE(d, nullptr) << "no description";
            // Subtype 0 checks the dsp part and every other subtype checks the gui part.
            const PartDescription& part = r.subtype == 0 ? d->dsp : d->gui;
            ASSERT_TRUE(part.present) << "description lacks this part";
            for (int copies : {0, 1, 3}) {
                bool autoDuplicates = false;
                for (const auto& p : part.pins)
                    autoDuplicates = autoDuplicates || p.autoDuplicate;
                // A part with no autoduplicating pin is checked only at one copy. The 0 and 3
                // cases run only where such a pin exists.
                if (!autoDuplicates && copies != 1)
                    continue;
                auto pins = expandPins(part, copies);
                // A fresh object for each copy count, so pins created by an earlier open do not
                // carry over.
                gmpi::IMpUnknown* object = file.create(r.id, r.subtype);
                ASSERT_NE(object, nullptr);
                // The host's pin list follows the expanded pins in order, which is how the object
                // learns how many copies there are.
                test::FakeDspHost host;
                for (const auto& p : pins)
                    host.pinList.emplace_back(p.direction, p.datatype);
                void* dsp = nullptr;
                // Only objects that expose IMpPlugin2 get a host and are opened. Others are
                // introspected as they were created.
                if (object->queryInterface(gmpi::MP_IID_PLUGIN2, &dsp) == gmpi::MP_OK) {
                    auto* plugin = static_cast<gmpi::IMpPlugin2*>(dsp);
                    plugin->setHost(&host);
                    plugin->open();  // parts with autoduplicating pins create them here
                    // Drops only the reference that queryInterface added; the test still holds the
                    // object.
                    plugin->release();
                }
                void* intro = nullptr;
                ASSERT_EQ(object->queryInterface(gmpi::MP_IID_PIN_INTROSPECTION, &intro), gmpi::MP_OK);
                auto* pinsOf = static_cast<gmpi::IMpPinIntrospection*>(intro);
                // A GUI part may leave its autoduplicated pins without pin objects and
                // handle them itself.
                const bool gui = r.subtype == gmpi::MP_SUB_TYPE_GUI2;
                if (gui)
                    EXPECT_LE(pinsOf->getPinSlotCount(), static_cast<int32_t>(pins.size())) << "copies " << copies;
                else
                    EXPECT_EQ(pinsOf->getPinSlotCount(), static_cast<int32_t>(pins.size())) << "copies " << copies;
                for (size_t i = 0; i < pins.size(); ++i) {
                    int32_t direction = -1, datatype = -1;
                    // A failed lookup is accepted only for an autoduplicating pin of a GUI part.
                    if (pinsOf->getPinInfo(static_cast<int32_t>(i), direction, datatype) != gmpi::MP_OK) {
                        EXPECT_TRUE(gui && pins[i].autoDuplicate) << "no pin object at " << i;
                        continue;
                    }
                    if (direction >= 0)  // GUI pins leave their direction to the description
                        EXPECT_EQ(direction, pins[i].direction) << "pin " << i << " " << pins[i].name;
                    auto intLike = [](int t) { return t == gmpi::MP_INT32 || t == gmpi::MP_ENUM; };
                    // The one-way valves hold a raw 32-bit word in int pins, whatever type
                    // their identifier, and so their description, names.
                    const bool rawWord = gui && datatype == gmpi::MP_INT32 &&
                                         (r.id.rfind("QX_CheckValveLR_", 0) == 0 || r.id.rfind("QX_CheckValveRL_", 0) == 0);
                    // GUI parts treat int32 and enum as interchangeable in both directions. For
                    // example, a described enum pin that reports MP_INT32 passes.
                    if (!rawWord && !(r.subtype == gmpi::MP_SUB_TYPE_GUI2 && intLike(datatype) && intLike(pins[i].datatype)))
                        EXPECT_EQ(datatype, pins[i].datatype) << "pin " << i << " " << pins[i].name;
                }
                // Releases the introspection reference first and then the test's own reference to
                // the object.
                pinsOf->release();
                object->release();
            }
        }
    }
}

// A description's default is read like a patch value; one its pin type cannot take is
// still a default (a tied parameter starts from it), the type's zero value.
TEST(PluginFiles, DescriptionDefaultsTheTypeCannotTakeAreItsZero)
{
    struct Case {
        const char* type;
        nlohmann::json value;
        std::vector<char> expected;
    };
    // "0.5" read as a float gives 0.5, and "loud" gives 0. 1e20 does not fit an int32, so it gives
    // 0. A number on a text pin gives no bytes, and "abc" on a blob pin gives its raw bytes.
    const Case cases[] = {
        {"float", "0.5", test::bytesOf(0.5f)},
        {"float", "loud", test::bytesOf(0.0f)},
        {"int", 1e20, test::bytesOf(int32_t{0})},
        {"enum", 3, test::bytesOf(int32_t{3})},
        {"bool", "yes", test::bytesOf(false)},
        {"text", 7, {}},
        {"blob", "abc", {'a', 'b', 'c'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.value.dump());
        const nlohmann::json pin = {{"name", "P"}, {"direction", "in"}, {"type", c.type}, {"default", c.value}};
        const DescriptionSet set = parseDescriptions({{"modules", {{{"id", "M"}, {"dsp", {{"pins", {pin}}}}}}}}, "d.json");
        const PinDescription& described = set.find("M")->dsp.pins.at(0);
        ASSERT_TRUE(described.defaultValue.has_value());
        EXPECT_EQ(*described.defaultValue, c.expected);
        // The initial value must be the same bytes as the stored default.
        EXPECT_EQ(described.initialValue(), c.expected);
    }
}

TEST(PluginFiles, OnlyTheEntryPointIsExported)
{
    for (const auto& name : test::builtPluginNames()) {
        SCOPED_TRACE(name);
        // Lists only the symbols each plug-in defines in its dynamic table.
        const std::string command = "nm -D --defined-only " + test::pluginDir() + "/" + name + ".so";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::vector<std::string> symbols;
        char line[512];
        while (std::fgets(line, sizeof line, pipe) != nullptr) {
            std::string s(line);
            // Strips the line ending and keeps the text after the last space. For example,
            // "0000000000001234 T MP_GetFactory" keeps "MP_GetFactory".
            s.erase(s.find_last_not_of("\r\n") + 1);
            symbols.push_back(s.substr(s.rfind(' ') + 1));
        }
        // A zero status from pclose means nm itself succeeded, so an empty list cannot pass by
        // accident.
        EXPECT_EQ(pclose(pipe), 0);
        EXPECT_EQ(symbols, std::vector<std::string>{"MP_GetFactory"});
    }
}
