// Where JSON ends: values written in patch and description files become pin bytes and
// plain structs here. Nothing below the patch includes this header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "norva/async_objects.h"
#include "norva/description.h"

namespace norva {

// A JSON value (number, bool, string; null for the type's zero value) as the bytes of a
// pin value of `datatype`. Throws GraphError for a value the type cannot take.
std::vector<char> encodePatchValue(int datatype, const nlohmann::json& value);

// A module description file's contents; throws DescriptionError naming the place.
DescriptionSet parseDescriptions(const nlohmann::json& doc, const std::string& source);

// One entry of a host-object answer list ("textEdits", "dialogs"), checked for its kind.
// Throws AsyncError (without the place) when it is malformed.
AsyncAnswer readAsyncAnswer(const AsyncKind& kind, const nlohmann::json& entry);
// Every kind's list of answers in a patch: [{"time": seconds, ...}, ...], in patch order.
// Throws AsyncError naming the entry.
std::vector<AsyncEntry> readAsyncScripts(const nlohmann::json& doc, const std::string& source, double sampleRate,
                                         double maxSeconds);

}  // namespace norva
