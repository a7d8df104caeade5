// The one interface lookup every object of the host and of the modules answers with.
#include <gtest/gtest.h>

#include "gmpi/mp_api.h"

namespace {

// A DSP part's two interfaces on one object, counting its references.
class TwoFaced final : public gmpi::IMpPlugin2, public gmpi::IMpPinIntrospection {
public:
    // Starts at 1 for the test's own hold; addRef and release only move this count, so a test
    // reads how many references a lookup added.
    int references = 1;
    int32_t queryInterface(const gmpi::MpGuid& iid, void** r) override
    {
        // Each offer pairs one base-class view with the ids it answers, so the unknown id returns
        // the IMpPlugin2 view.
        return gmpi::answerInterface(this, iid, r, gmpi::offer<gmpi::IMpPlugin2>(this, gmpi::MP_IID_PLUGIN2, gmpi::MP_IID_UNKNOWN),
                                     gmpi::offer<gmpi::IMpPinIntrospection>(this, gmpi::MP_IID_PIN_INTROSPECTION));
    }
    int32_t addRef() override { return ++references; }
    int32_t release() override { return --references; }
    // These overrides are stubs that only complete the two interfaces.
    int32_t setHost(gmpi::IMpUnknown*) override { return gmpi::MP_OK; }
    int32_t open() override { return gmpi::MP_OK; }
    int32_t setBuffer(int32_t, float*) override { return gmpi::MP_OK; }
    void process(int32_t, const gmpi::MpEvent*) override {}
    int32_t receiveMessageFromGui(int32_t, int32_t, const void*) override { return gmpi::MP_OK; }
    int32_t getPinSlotCount() override { return 0; }
    int32_t getPinInfo(int32_t, int32_t&, int32_t&) override { return gmpi::MP_FAIL; }
};

}  // namespace

TEST(InterfaceLookup, AnswersEachOfferedIdWithItsOwnViewAndOneReference)
{
    TwoFaced object;
    // With two bases, these casts give two different subobject addresses; the assertion below
    // checks that they differ.
    void* const asPlugin = static_cast<gmpi::IMpPlugin2*>(&object);
    void* const asPins = static_cast<gmpi::IMpPinIntrospection*>(&object);
    ASSERT_NE(asPlugin, asPins);  // the test means something only when the views differ
    struct Case {
        gmpi::MpGuid iid;
        int32_t result;
        void* pointer;
    };
    for (const Case& c : {Case{gmpi::MP_IID_PLUGIN2, gmpi::MP_OK, asPlugin}, Case{gmpi::MP_IID_UNKNOWN, gmpi::MP_OK, asPlugin},
                          Case{gmpi::MP_IID_PIN_INTROSPECTION, gmpi::MP_OK, asPins},
                          Case{gmpi::MP_IID_HOST, gmpi::MP_NOT_FOUND, nullptr}}) {
        const int before = object.references;
        // Starting p at the object's address means a miss passes only if the lookup writes nullptr
        // over it.
        void* p = &object;  // a stale value must not survive a miss
        EXPECT_EQ(object.queryInterface(c.iid, &p), c.result);
        EXPECT_EQ(p, c.pointer);
        // Each hit adds one reference and a miss none: the count goes 1, 2, 3, 4, then stays 4 for
        // MP_IID_HOST.
        EXPECT_EQ(object.references, before + (c.result == gmpi::MP_OK ? 1 : 0));
    }
}

TEST(InterfaceLookup, ANullOutPointerFailsWithoutAReference)
{
    TwoFaced object;
    // With nowhere to write the view the lookup reports MP_FAIL, and the count staying 1 shows no
    // reference was taken.
    EXPECT_EQ(object.queryInterface(gmpi::MP_IID_PLUGIN2, nullptr), gmpi::MP_FAIL);
    EXPECT_EQ(object.references, 1);
}
