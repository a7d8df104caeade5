// sRGB <-> linear colour tables, built once per plug-in file.
#include <cmath>

#include "mp_sdk_common.h"

namespace sdk {

namespace {

// Null until the first gammaLookupTables call; tablesCleanup deletes the tables at unload.
GammaTables* tables = nullptr;  // constant-initialised guard
int buildCount = 0;

float srgbToLinear(double x)
{
    return static_cast<float>(x <= 0.0404482362771082 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4));
}

struct TablesCleanup {
    ~TablesCleanup()
    {
        delete tables;
        tables = nullptr;
    }
} tablesCleanup;

}  // namespace

const GammaTables& gammaLookupTables()
{
    if (tables == nullptr) {
        auto* t = new GammaTables();
        for (int i = 0; i < 256; ++i) {
            t->toLinear[i] = srgbToLinear(i / 255.0);
            // The half table samples half a code below each step, with code 0 fixed at 0.
            t->toLinearHalf[i] = i == 0 ? 0.0f : srgbToLinear((i - 0.5) / 255.0);
        }
        tables = t;
        // Counts builds, reported by gammaTableBuildCount; it stays 1 while tables are reused.
        ++buildCount;
    }
    return *tables;
}

int gammaTableBuildCount() { return buildCount; }

}  // namespace sdk
