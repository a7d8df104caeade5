/*
 * Turns patch JSON into the raw bytes a value of a given GMPI datatype takes, and reads the timed
 * answers for each asynchronous kind from a patch document. Numbers accept null, booleans, numbers
 * or numeric strings; texts become wide characters and blobs keep their bytes. Each refused entry
 * throws GraphError or AsyncError, and the script reader prefixes the entry's place in the
 * document.
 */
#include "norva/patch_values.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "gmpi/mp_text.h"
#include "norva/dsp_graph.h"

namespace norva {

std::vector<char> encodePatchValue(int datatype, const nlohmann::json& value)
{
    // Copies the value's object representation in host byte order: 4 bytes for a float or an
    // int32_t, sizeof(bool) for a bool.
    auto bytesOf = [](const auto& v) {
        const char* p = reinterpret_cast<const char*>(&v);
        return std::vector<char>(p, p + sizeof v);
    };
    // Null and the empty string give the fallback. A string counts only if strtod consumes all of
    // it, so "1.5" gives 1.5 but "1.5x" or " " throws.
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
        throw GraphError("expected a number, not " + value.dump());
    };
    switch (datatype) {
    case gmpi::MP_FLOAT32:
    case gmpi::MP_AUDIO:
        return bytesOf(static_cast<float>(number(0.0)));
    case gmpi::MP_INT32:
    case gmpi::MP_ENUM: {
        double d = number(0.0);
        // The range is checked before the cast because converting a non-finite or out-of-range
        // double to int32_t is undefined. In range, fractions truncate toward zero: 2.9 gives 2,
        // -2.9 gives -2.
        if (!std::isfinite(d) || d < std::numeric_limits<int32_t>::min() || d > std::numeric_limits<int32_t>::max())
            throw GraphError("integer out of range: " + value.dump());
        return bytesOf(static_cast<int32_t>(d));
    }
    case gmpi::MP_BOOL: {
        // Any nonzero number is true, so "0.5" and -1 give true, while null and "" give false.
        bool b = number(0.0) != 0.0;
        return bytesOf(b);
    }
    case gmpi::MP_STRING: {
        if (value.is_null())
            return {};
        if (!value.is_string())
            throw GraphError("expected a text, not " + value.dump());
        std::wstring w = sdk::utf8ToWide(value.get<std::string>());
        // The limit is counted in bytes of wchar_t, so where wchar_t is 4 bytes a text holds at
        // most kMaxValueBytes / 4 characters.
        if (w.size() * sizeof(wchar_t) > kMaxValueBytes)
            throw GraphError("a text of " + std::to_string(w.size()) + " characters; a value may hold at most " +
                             std::to_string(kMaxValueBytes / sizeof(wchar_t)) + " (16 MiB)");
        // The value is the wide characters with no terminator; null gives an empty value.
        const char* p = reinterpret_cast<const char*>(w.data());
        return std::vector<char>(p, p + w.size() * sizeof(wchar_t));
    }
    case gmpi::MP_BLOB: {
        if (value.is_null())
            return {};
        if (!value.is_string())
            throw GraphError("expected a text for a blob, not " + value.dump());
        // A blob's bytes are the string's bytes exactly as given, with no decoding.
        const std::string& s = value.get_ref<const std::string&>();
        if (s.size() > kMaxValueBytes)
            throw GraphError("a blob of " + std::to_string(s.size()) + " bytes; a value may hold at most " +
                             std::to_string(kMaxValueBytes) + " (16 MiB)");
        return std::vector<char>(s.begin(), s.end());
    }
    // Any other datatype gives an empty value rather than an error.
    default:
        return {};
    }
}

AsyncAnswer readAsyncAnswer(const AsyncKind& kind, const nlohmann::json& entry)
{
    // A dialog entry needs exactly one of "cancel": true or a nonempty "file" string. A cancel of
    // false, or an empty file name, counts as absent, so an entry with neither throws.
    if (std::string(kind.patchKey) == "dialogs") {
        const bool cancel = entry.contains("cancel") && entry["cancel"].is_boolean() && entry["cancel"].get<bool>();
        const bool file = entry.contains("file") && entry["file"].is_string() && !entry["file"].get<std::string>().empty();
        if (cancel == file)
            throw AsyncError("expected {\"time\": seconds, \"file\": name} or {\"time\": seconds, \"cancel\": true}");
        return cancel ? AsyncAnswer{true, {}} : AsyncAnswer{false, entry["file"].get<std::string>()};
    }
    const bool text = entry.contains("text");
    const bool cancel = entry.contains("cancel");
    // Other kinds need exactly one of the keys "text" or "cancel". The text must be a string and
    // cancel must equal true, so "cancel": false throws here.
    if (text == cancel || (text && !entry["text"].is_string()) || (cancel && entry["cancel"] != true))
        throw AsyncError("expected {\"time\": seconds, \"text\": \"...\"} or {\"time\": seconds, \"cancel\": true}");
    return cancel ? AsyncAnswer{true, {}} : AsyncAnswer{false, entry["text"].get<std::string>()};
}

std::vector<AsyncEntry> readAsyncScripts(const nlohmann::json& doc, const std::string& source, double sampleRate,
                                         double maxSeconds)
{
    std::vector<AsyncEntry> entries;
    for (const auto& kind : asyncKinds()) {
        if (!doc.contains(kind.patchKey))
            continue;
        const auto& list = doc[kind.patchKey];
        if (!list.is_array())
            throw AsyncError(source + ": " + kind.patchKey + ": expected a list of {\"time\": seconds, ...}");
        size_t index = 0;
        for (const auto& e : list) {
            const std::string where = source + ": " + kind.patchKey + "[" + std::to_string(index++) + "]";
            if (!e.is_object() || !e.contains("time") || !e["time"].is_number())
                throw AsyncError(where + ": expected {\"time\": seconds, ...}");
            const double t = e["time"].get<double>();
            // The negated form also refuses a value that fails both comparisons, such as NaN.
            if (!(t >= 0.0 && t <= maxSeconds))
                throw AsyncError(where + ": time must be from 0 to the patch's duration");
            AsyncAnswer answer;
            try {
                answer = readAsyncAnswer(kind, e);
            } catch (const AsyncError& err) {
                throw AsyncError(where + ": " + err.what());
            }
            // The time is rounded to the nearest sample: 0.5 s at 44100 Hz gives 22050. Entries
            // stay in document order, grouped by kind, not sorted by time.
            entries.push_back({static_cast<int64_t>(std::llround(t * sampleRate)), &kind, std::move(answer), where});
        }
    }
    return entries;
}

}  // namespace norva
