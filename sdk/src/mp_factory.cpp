// The plug-in file's factory and registry, built on first use so that registration
// works from static initialisers that run before any other SDK initialiser.
#include <cwchar>
#include <string>
#include <vector>

#include "gmpi/mp_test_api.h"
#include "mp_sdk_common.h"
#include "mp_timer.h"

namespace {

struct Registration {
    int32_t subtype;
    std::wstring id;
    gmpi::MP_CreateFunc2 create;
};

class Factory final : public gmpi::IMpFactory, public gmpi::IMpTestExtension {
public:
    std::vector<Registration> registry;

    int32_t queryInterface(const gmpi::MpGuid& iid, void** returnInterface) override
    {
        // The timer driver is an object of its own.
        if (iid == gmpi::MP_IID_TIMER_DRIVER)
            return sdk::timerDriver()->queryInterface(iid, returnInterface);
        return gmpi::answerInterface(this, iid, returnInterface,
                                     gmpi::offer<gmpi::IMpFactory>(this, gmpi::MP_IID_FACTORY, gmpi::MP_IID_UNKNOWN),
                                     gmpi::offer<gmpi::IMpTestExtension>(this, gmpi::MP_IID_TEST_EXTENSION));
    }
    // The factory lives as long as the plug-in file is loaded.
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }

    int32_t createInstance(const wchar_t* uniqueId, int32_t subtype, void** returnInterface) override
    {
        if (returnInterface == nullptr)
            return gmpi::MP_FAIL;
        *returnInterface = nullptr;
        if (uniqueId == nullptr)
            return gmpi::MP_NOT_FOUND;
        for (const auto& r : registry) {
            if (r.subtype == subtype && r.id == uniqueId) {
                gmpi::IMpUnknown* object = r.create();
                if (object == nullptr)
                    return gmpi::MP_FAIL;
                *returnInterface = object;
                return gmpi::MP_OK;
            }
        }
        return gmpi::MP_NOT_FOUND;
    }

    int32_t getRegisteredCount() override { return static_cast<int32_t>(registry.size()); }

    int32_t getRegistered(int32_t index, const wchar_t** returnId, int32_t& returnSubtype) override
    {
        if (index < 0 || index >= static_cast<int32_t>(registry.size()) || returnId == nullptr)
            return gmpi::MP_FAIL;
        *returnId = registry[index].id.c_str();
        returnSubtype = registry[index].subtype;
        return gmpi::MP_OK;
    }

    int32_t getGammaTableBuildCount() override { return sdk::gammaTableBuildCount(); }
};

Factory* theFactory = nullptr;  // constant-initialised: valid before any dynamic initialiser

// Frees the registry and the factory when the file is unloaded or the process exits.
struct FactoryCleanup {
    ~FactoryCleanup()
    {
        delete theFactory;
        theFactory = nullptr;
    }
} factoryCleanup;

Factory& factory()
{
    if (theFactory == nullptr)
        theFactory = new Factory();
    return *theFactory;
}

}  // namespace

namespace gmpi {

int32_t RegisterPlugin(int32_t subtype, const wchar_t* uniqueId, MP_CreateFunc2 create)
{
    if (uniqueId == nullptr || create == nullptr)
        return MP_FAIL;
    auto& f = factory();
    for (const auto& r : f.registry)
        if (r.subtype == subtype && r.id == uniqueId)
            return MP_OK;  // first registration stays
    f.registry.push_back({subtype, uniqueId, create});
    return MP_OK;
}

}  // namespace gmpi

extern "C" __attribute__((visibility("default"))) int32_t MP_GetFactory(void** returnInterface)
{
    if (returnInterface == nullptr)
        return gmpi::MP_FAIL;
    *returnInterface = static_cast<gmpi::IMpFactory*>(&factory());
    return gmpi::MP_OK;
}
