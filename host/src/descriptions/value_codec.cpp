#include "norva/value_codec.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "gmpi/mp_api.h"
#include "gmpi/mp_text.h"

namespace norva {

std::vector<char> encodePatchValue(int datatype, const nlohmann::json& value)
{
    auto bytesOf = [](const auto& v) {
        const char* p = reinterpret_cast<const char*>(&v);
        return std::vector<char>(p, p + sizeof v);
    };
    auto number = [&](double fallback) -> double {
        if (value.is_null())
            return fallback;
        if (value.is_boolean())
            return value.get<bool>() ? 1.0 : 0.0;
        if (value.is_number())
            return value.get<double>();
        if (value.is_string()) {
            const std::string s = value.get<std::string>();
            if (s.empty())
                return fallback;
            char* endp = nullptr;
            double d = std::strtod(s.c_str(), &endp);
            if (endp != nullptr && *endp == 0)
                return d;
        }
        throw ValueError("expected a number, not " + value.dump());
    };
    switch (datatype) {
    case gmpi::MP_FLOAT32:
    case gmpi::MP_AUDIO:
        return bytesOf(static_cast<float>(number(0.0)));
    case gmpi::MP_INT32:
    case gmpi::MP_ENUM: {
        double d = number(0.0);
        if (!std::isfinite(d) || d < std::numeric_limits<int32_t>::min() || d > std::numeric_limits<int32_t>::max())
            throw ValueError("integer out of range: " + value.dump());
        return bytesOf(static_cast<int32_t>(d));
    }
    case gmpi::MP_BOOL: {
        bool b = number(0.0) != 0.0;
        return bytesOf(b);
    }
    case gmpi::MP_STRING: {
        if (value.is_null())
            return {};
        if (!value.is_string())
            throw ValueError("expected a text, not " + value.dump());
        std::wstring w = sdk::utf8ToWide(value.get<std::string>());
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
            throw ValueError("expected a text for a blob, not " + value.dump());
        const std::string& s = value.get_ref<const std::string&>();
        if (s.size() > kMaxValueBytes)
            throw ValueError("a blob of " + std::to_string(s.size()) + " bytes; a value may hold at most " +
                             std::to_string(kMaxValueBytes) + " (16 MiB)");
        return std::vector<char>(s.begin(), s.end());
    }
    default:
        return {};
    }
}

std::vector<char> encodeAuthoredValue(int datatype, const nlohmann::json& value)
{
    if (datatype == gmpi::MP_INT32 || datatype == gmpi::MP_ENUM) {
        const char* kind = datatype == gmpi::MP_ENUM ? "an enum" : "an int";
        auto refuse = [&] {
            throw ValueError(std::string(kind) + " pin takes a whole number, not " + value.dump());
        };
        if (value.is_null() || value.is_boolean())
            refuse();
        if (value.is_number_float()) {
            const double d = value.get<double>();
            if (std::isfinite(d) && d != std::floor(d))
                refuse();
        }
        if (value.is_string()) {
            const std::string s = value.get<std::string>();
            char* endp = nullptr;
            const double d = std::strtod(s.c_str(), &endp);
            if (!s.empty() && endp != nullptr && *endp == 0 && std::isfinite(d) && d != std::floor(d))
                refuse();
        }
    }
    return encodePatchValue(datatype, value);
}

std::string jsonErrorText(const std::exception& e)
{
    const std::string text = e.what();
    if (text.rfind("[json.exception.", 0) == 0) {
        const size_t end = text.find("] ");
        if (end != std::string::npos)
            return text.substr(end + 2);
    }
    return text;
}

}  // namespace norva
