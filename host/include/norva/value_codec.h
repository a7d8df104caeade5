// Values written as JSON (in patch and module description files) become pin bytes here.
// The bottom of the host: it knows the pin data types and nothing of descriptions,
// patches or the engine, which take the size limit of a value from here. Only a JSON
// declaration is included, so the engine sees no JSON.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace norva {

// The most bytes one pin value may hold (a text of 4,194,304 characters, or a blob): a
// larger value a part sends is not delivered, and the patch may give none. Parts that
// build values from each other's (an append wired in a ring) would otherwise grow them
// without end.
constexpr size_t kMaxValueBytes = size_t(16) << 20;
// The texts and blobs that one render holds together: its GUI and DSP pins, each counted
// by the value it holds now, and values and messages on their way between the parts. A
// value that would take them past it is not delivered. One text through a splitter to
// many savers would otherwise be held once by every pin it reaches.
constexpr size_t kMaxHeldValueBytes = size_t(256) << 20;

// A value the pin type cannot take; the text says why, without the place (the caller
// knows it).
class ValueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A JSON value (number, bool, string; null for the type's zero value) as the bytes of a
// pin value of `datatype` (gmpi::MpPinDatatype). Throws ValueError for a value the type
// cannot take.
std::vector<char> encodePatchValue(int datatype, const nlohmann::json& value);

// As encodePatchValue, for a value a patch author wrote, where a value the pin would quietly
// turn into another is a slip: a float or audio pin takes numbers and texts of them, an int
// or enum pin whole numbers, a bool pin true, false, 0 and 1. Description defaults stay lenient.
std::vector<char> encodeAuthoredValue(int datatype, const nlohmann::json& value);

// The message of a JSON library error without the library's own tag
// ("[json.exception.parse_error.101] ").
std::string jsonErrorText(const std::exception& e);

}  // namespace norva
