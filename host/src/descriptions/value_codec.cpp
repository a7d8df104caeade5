/*
 * Turns JSON values into the raw bytes that a pin of a given datatype holds. encodePatchValue is
 * lenient: null or empty text gives zero, booleans count as 0 or 1, and text is parsed as a
 * number. It throws ValueError only for values it cannot read, or that are out of range or too
 * large. encodeAuthoredValue first checks a value against what the pin type accepts, refusing 2
 * for a bool or 1.5 for an int, then encodes it through encodePatchValue. jsonErrorText strips the
 * JSON library's exception tag for messages.
 */
#include "norva/value_codec.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "gmpi/mp_api.h"
#include "gmpi/mp_text.h"
#include "norva/shown_text.h"

namespace norva {

namespace {

// A value as a message shows it: a number or a word as written, a text clipped and
// escaped, a list or an object by its kind only (it may be long, or nested deep).
std::string shownValue(const nlohmann::json& value)
{
    if (value.is_string())
        return quotedText(value.get_ref<const std::string&>());
    if (value.is_array())
        return "a list";
    if (value.is_object())
        return "an object";
    // Numbers, booleans and null are shown as their JSON text.
    return value.dump();
}

// -?digits, with a fraction of zeros at most ("2.0"): the whole numbers a text may hold
// for an int, enum or bool pin.
bool isWholeNumberText(const std::string& s)
{
    // For example, "-12", "3.00" and "3." pass, while "", "-", ".5" and "3.5" fail.
    size_t i = s.size() > 0 && s[0] == '-' ? 1 : 0;
    const size_t digits = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
        ++i;
    if (i == digits)
        return false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] == '0')
            ++i;
    }
    return i == s.size();
}

// A decimal number as JSON writes one (a sign, digits, a fraction, an exponent), or "nan",
// "inf" or "infinity" with any case and sign: the texts a float or audio pin takes.
bool isNumberText(const std::string& s)
{
    size_t i = !s.empty() && (s[0] == '-' || s[0] == '+') ? 1 : 0;
    std::string word;
    // The word after an optional sign is lowercased, so "-INF" and "+NaN" match.
    for (size_t k = i; k < s.size(); ++k)
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(s[k])));
    if (word == "nan" || word == "inf" || word == "infinity")
        return true;
    auto digits = [&] {
        const size_t from = i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
            ++i;
        return i - from;
    };
    // Digits may stand on either side of the point, but there must be at least one: ".5" and "5."
    // pass, "." fails. An exponent needs digits, so "1e" and "1e+" fail.
    size_t mantissa = digits();
    if (i < s.size() && s[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+'))
            ++i;
        if (digits() == 0)
            return false;
    }
    return i == s.size();
}

}  // namespace

std::vector<char> encodePatchValue(int datatype, const nlohmann::json& value)
{
    auto bytesOf = [](const auto& v) {
        const char* p = reinterpret_cast<const char*>(&v);
        return std::vector<char>(p, p + sizeof v);
    };
    // Reads the value as a double, giving fallback for null or empty text. Text must parse in full
    // with strtod, so "1.5x" throws.
    auto number = [&](double fallback) -> double {
        if (value.is_null())
            return fallback;
        if (value.is_boolean())
            return value.get<bool>() ? 1.0 : 0.0;
        if (value.is_number())
            return value.get<double>();
        if (value.is_string()) {
            const std::string& s = value.get_ref<const std::string&>();
            if (s.empty())
                return fallback;
            char* endp = nullptr;
            double d = std::strtod(s.c_str(), &endp);
            if (endp == s.c_str() + s.size())
                return d;
        }
        throw ValueError("expected a number, not " + shownValue(value));
    };
    switch (datatype) {
    case gmpi::MP_FLOAT32:
    case gmpi::MP_AUDIO:
        return bytesOf(static_cast<float>(number(0.0)));
    case gmpi::MP_INT32:
    case gmpi::MP_ENUM: {
        double d = number(0.0);
        // Non-finite values and values outside int32 throw. Within range, the cast truncates
        // toward zero, so 2.7 stores 2 and -2.7 stores -2.
        if (!std::isfinite(d) || d < std::numeric_limits<int32_t>::min() || d > std::numeric_limits<int32_t>::max())
            throw ValueError("integer out of range: " + shownValue(value));
        return bytesOf(static_cast<int32_t>(d));
    }
    case gmpi::MP_BOOL: {
        // Any non-zero number is true, for example 0.5, and so is the text "3".
        bool b = number(0.0) != 0.0;
        return bytesOf(b);
    }
    case gmpi::MP_STRING: {
        if (value.is_null())
            return {};
        if (!value.is_string())
            throw ValueError("expected a text, not " + shownValue(value));
        // The size limit applies to the wide form in bytes. An empty text encodes as no bytes.
        std::wstring w = sdk::utf8ToWide(value.get_ref<const std::string&>());
        if (w.size() * sizeof(wchar_t) > kMaxValueBytes)
            throw ValueError("a text of " + std::to_string(w.size()) + " characters; a value may hold at most " +
                             std::to_string(kMaxValueBytes / sizeof(wchar_t)) + " (16 MiB)");
        const char* p = reinterpret_cast<const char*>(w.data());
        return std::vector<char>(p, p + w.size() * sizeof(wchar_t));
    }
    case gmpi::MP_BLOB: {
        if (value.is_null())
            return {};
        if (!value.is_string())
            throw ValueError("expected a text for a blob, not " + shownValue(value));
        const std::string& s = value.get_ref<const std::string&>();
        if (s.size() > kMaxValueBytes)
            throw ValueError("a blob of " + std::to_string(s.size()) + " bytes; a value may hold at most " +
                             std::to_string(kMaxValueBytes) + " (16 MiB)");
        // A blob holds the UTF-8 bytes of the text as they are.
        return std::vector<char>(s.begin(), s.end());
    }
    default:
        // Unknown types encode as an empty value.
        return {};
    }
}

std::vector<char> encodeAuthoredValue(int datatype, const nlohmann::json& value)
{
    // refuse throws, so each case below reaches break only when the value passes.
    auto refuse = [&](const std::string& takes) { throw ValueError(takes + ", not " + shownValue(value)); };
    auto whole = [](double d) { return std::isfinite(d) && d == std::floor(d); };
    const bool text = value.is_string();
    const std::string empty;
    // For values that are not text, s refers to an empty string, which fails every text check.
    const std::string& s = text ? value.get_ref<const std::string&>() : empty;
    switch (datatype) {
    case gmpi::MP_FLOAT32:
    case gmpi::MP_AUDIO: {
        const std::string takes = std::string(datatype == gmpi::MP_AUDIO ? "an audio" : "a float") +
                                  " pin takes a number (or a text of one: \"0.5\", \"nan\", \"inf\")";
        if (!value.is_number() && !(text && isNumberText(s)))
            refuse(takes);
        break;
    }
    case gmpi::MP_INT32:
    case gmpi::MP_ENUM: {
        const std::string takes = std::string(datatype == gmpi::MP_ENUM ? "an enum" : "an int") + " pin takes a whole number";
        // A float must be whole: 3.0 passes and 3.5 fails. Otherwise an integer or a whole-number
        // text passes. Anything else, booleans included, is refused.
        if (value.is_number_float() ? !whole(value.get<double>()) : !value.is_number_integer() && !(text && isWholeNumberText(s)))
            refuse(takes);
        break;
    }
    case gmpi::MP_BOOL: {
        // As an int pin reads a number or a text of one, but only 0 and 1 are a bool's.
        const std::string takes = "a bool pin takes true, false, 0 or 1";
        if (value.is_boolean())
            break;
        // d starts at -1, so a value that is neither a number nor a whole-number text fails the
        // 0-or-1 test. The text "1.0" passes.
        double d = -1.0;
        if (value.is_number())
            d = value.get<double>();
        else if (text && isWholeNumberText(s))
            d = std::strtod(s.c_str(), nullptr);
        if (d != 0.0 && d != 1.0)
            refuse(takes);
        break;
    }
    default:
        break;
    }
    // Values that pass are still encoded leniently. Text and blob pins have no check here and rely
    // on encodePatchValue alone.
    return encodePatchValue(datatype, value);
}

std::string jsonErrorText(const std::exception& e)
{
    const std::string text = e.what();
    // Strips a leading "[json.exception.…] " tag and keeps the message after it. Other texts pass
    // unchanged.
    if (text.rfind("[json.exception.", 0) == 0) {
        const size_t end = text.find("] ");
        if (end != std::string::npos)
            return text.substr(end + 2);
    }
    return text;
}

}  // namespace norva
