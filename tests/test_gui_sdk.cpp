// The GUI side of the SDK: pin stores, notifications, change tests and value sizes.
#include <gtest/gtest.h>

#include <cstring>

#include "mp_sdk_gui2.h"

namespace {

class FakeGuiHost : public gmpi::IMpUserInterfaceHost2 {
public:
    struct Sent {
        int32_t pin;
        std::vector<char> bytes;
    };
    std::vector<Sent> sent;
    bool refuse = false;  // answers every transmit as a host that would not deliver it
    int32_t queryInterface(const gmpi::MpGuid& iid, void** r) override
    {
        return gmpi::answerInterface(this, iid, r, gmpi::offer<gmpi::IMpUserInterfaceHost2>(this, gmpi::MP_IID_UI_HOST2));
    }
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }
    int32_t pinTransmit(int32_t pin, int32_t size, const void* data, int32_t) override
    {
        const char* p = static_cast<const char*>(data);
        sent.push_back({pin, std::vector<char>(p, p + size)});
        return refuse ? gmpi::MP_FAIL : gmpi::MP_OK;
    }
    int32_t sendMessageToAudio(int32_t, int32_t, const void*) override { return gmpi::MP_OK; }
    int32_t resolveResourcePath(const char*, const char*, gmpi::IString*) override { return gmpi::MP_FAIL; }
};

class Part : public SeGuiInvisibleBase {
public:
    MpGuiPin<int32_t> number;  // 0
    MpGuiPin<float> level;     // 1
    MpGuiPin<bool> flag;       // 2
    StringGuiPin text;         // 3
    MpGuiPin<MpBlob> blob;     // 4
    int numberCalls = 0;
    Part()
    {
        initializePin(number, &Part::onNumber);
        initializePin(level);
        initializePin(flag);
        initializePin(text);
        initializePin(blob);
    }
    void onNumber() { ++numberCalls; }
};

struct Rig {
    FakeGuiHost host;
    Part* part = new Part();
    Rig() { part->setHost(&host); }
    ~Rig() { part->release(); }
};

}  // namespace

TEST(GuiSdk, SetPinStoresWithoutCallbackAndNotifyAlwaysCalls)
{
    Rig rig;
    const int32_t v = 5;
    EXPECT_EQ(rig.part->setPin(0, 0, 4, &v), 0);
    EXPECT_EQ(rig.part->number.getValue(), 5);
    EXPECT_EQ(rig.part->numberCalls, 0);
    rig.part->notifyPin(0, 0);
    rig.part->notifyPin(0, 0);  // same value: the callback still runs
    EXPECT_EQ(rig.part->numberCalls, 2);
    EXPECT_EQ(rig.part->setPin(9, 0, 4, &v), -1);  // no pin object there
    EXPECT_EQ(rig.part->notifyPin(1, 0), 0);       // a pin without a callback
}

TEST(GuiSdk, AssignmentTransmitsOnlyOnChange)
{
    Rig rig;
    rig.part->number = 3;
    rig.part->number = 3;
    rig.part->level = 0.0f;  // equal to the initial 0
    rig.part->level = -0.0f;
    rig.part->level = NAN;
    rig.part->level = NAN;
    rig.part->text = L"é";
    rig.part->text = L"é";
    rig.part->flag = true;
    rig.part->blob = MpBlob(2, "ab");
    rig.part->blob = MpBlob(2, "ab");
    ASSERT_EQ(rig.host.sent.size(), 6u);
    EXPECT_EQ(rig.host.sent[0].bytes.size(), 4u);
    EXPECT_EQ(rig.host.sent[3].bytes.size(), sizeof(wchar_t));  // one code unit, no terminator
    EXPECT_EQ(rig.host.sent[4].bytes.size(), 1u);               // bool: one byte
    EXPECT_EQ(rig.host.sent[5].bytes.size(), 2u);
}

// A value the host refuses (past what a value or the render's pins may hold) is not kept:
// the pin goes back to what it held, so the part holds no copy the host did not grant.
TEST(GuiSdk, AValueTheHostRefusesIsNotKept)
{
    Rig rig;
    rig.part->text = L"kept";
    rig.host.refuse = true;
    rig.part->text = std::wstring(1000, L'x');
    EXPECT_EQ(rig.part->text.getValue(), L"kept");
    rig.part->blob = MpBlob(2, "ab");
    EXPECT_EQ(rig.part->blob.getValue().getSize(), 0);
    EXPECT_EQ(rig.host.sent.size(), 3u) << "each was offered";
    rig.host.refuse = false;
    rig.part->text = L"new";
    EXPECT_EQ(rig.part->text.getValue(), L"new");
}

TEST(GuiSdk, ValueSizes)
{
    Rig rig;
    const int32_t start = 0x11223344;
    rig.part->setPin(0, 0, 4, &start);
    const uint16_t low = 0xAABB;
    rig.part->setPin(0, 0, 2, &low);  // replaces only the low two bytes
    EXPECT_EQ(rig.part->number.getValue(), 0x1122AABB);

    const int32_t wideTrue = 0x01000000;
    rig.part->setPin(2, 0, 4, &wideTrue);
    EXPECT_TRUE(rig.part->flag.getValue());
    const char oneFalse = 0;
    rig.part->setPin(2, 0, 1, &oneFalse);
    EXPECT_FALSE(rig.part->flag.getValue());

    const wchar_t odd[] = L"ab";
    rig.part->setPin(3, 0, static_cast<int32_t>(sizeof(wchar_t) + 1), odd);  // a partial unit is dropped
    EXPECT_EQ(rig.part->text.getValue(), L"a");
    rig.part->setPin(3, 0, 0, nullptr);
    EXPECT_EQ(rig.part->text.getValue(), L"");
}

TEST(GuiSdk, RawTransmitLeavesTheStoredValue)
{
    Rig rig;
    rig.part->number = 1;
    const int32_t v = 99;
    rig.part->pinTransmit(0, 4, &v);
    EXPECT_EQ(rig.part->number.getValue(), 1);
    EXPECT_EQ(rig.host.sent.back().pin, 0);
}

TEST(GuiSdk, BlobBytesStayInPlaceUntilTheNextSet)
{
    Rig rig;
    const char bytes[] = "0123456789";
    rig.part->setPin(4, 0, 10, bytes);
    const char* data = rig.part->blob.getValue().getData();
    rig.part->notifyPin(4, 0);
    EXPECT_EQ(std::memcmp(data, bytes, 10), 0);
    EXPECT_EQ(rig.part->blob.getValue().getSize(), 10);
}

TEST(GuiSdk, TextConvertsToAndFromUtf8)
{
    const std::wstring w = L"A\u00e9\u20ac\U0001F3B9";
    const std::string u = "A\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb9";
    EXPECT_EQ(sdk::wideToUtf8(w), u);
    EXPECT_EQ(sdk::utf8ToWide(u), w);
    EXPECT_EQ(sdk::utf8ToWide(std::string("\xff\xc3")), L"\uFFFD\uFFFD");  // bad bytes never throw
}
