/*
 * Reads the metadata text that tells how a skin image is cut into frames and handles.
 * readImageMetadata splits the text into lines and each line into tokens whose first is a key.
 * Recognised keys set ImageMetadata fields from the numbers after them; anything else is ignored,
 * and later lines override earlier ones. setWholeImageFrame builds the metadata used when there is
 * no text: one frame as large as the image.
 */
#include "image_metadata.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "mp_sdk_common.h"

namespace sdk {

namespace {

// A comma counts as a separator, so "40,40" and "40 40" read alike; CR does too, so CRLF lines
// read like LF ones.
bool isSeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r' || c == '\v' || c == '\f'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s)
{
    std::string out(s);
    for (auto& c : out)
        c = lower(c);
    return out;
}

std::vector<std::string_view> tokens(std::string_view line)
{
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isSeparator(line[i]))
            ++i;
        size_t start = i;
        while (i < line.size() && !isSeparator(line[i]))
            ++i;
        // Runs of separators give no empty tokens.
        if (i > start)
            out.push_back(line.substr(start, i - start));
    }
    return out;
}

// A finite number at the start of the token ("12px" reads 12), or nothing.
bool number(std::string_view token, double& out)
{
    const char* first = token.data();
    const char* last = first + token.size();
    // from_chars rejects a leading '+', so it is skipped here; "inf" and "nan" parse but fail
    // isfinite.
    if (first != last && *first == '+')
        ++first;
    double v = 0.0;
    auto [end, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || end == first || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

// The numbers after the key, up to the first that is not one.
std::vector<double> numbers(const std::vector<std::string_view>& t)
{
    std::vector<double> out;
    for (size_t i = 1; i < t.size(); ++i) {
        double v = 0.0;
        // "padding 1 2 x 4" gives 1 and 2 only.
        if (!number(t[i], v))
            break;
        out.push_back(v);
    }
    return out;
}

void setInts(const std::vector<double>& v, std::initializer_list<int32_t*> fields)
{
    size_t i = 0;
    for (int32_t* f : fields) {
        // Fields past the last number keep their values.
        if (i >= v.size())
            return;
        *f = sdk::saturatingInt(v[i++]);
    }
}

void setFloats(const std::vector<double>& v, std::initializer_list<float*> fields)
{
    size_t i = 0;
    for (float* f : fields) {
        if (i >= v.size())
            return;
        const float x = static_cast<float>(v[i++]);
        // A value beyond float's range stops the assignment; fields already set keep their new
        // values.
        if (!std::isfinite(x))  // beyond float's range
            return;
        *f = x;
    }
}

void readLine(std::string_view line, ImageMetadata& m)
{
    auto t = tokens(line);
    if (t.empty())
        return;
    std::string key = lowered(t[0]);
    // "key:" and "key=" read like "key".
    if (!key.empty() && (key.back() == ':' || key.back() == '='))
        key.pop_back();
    const auto v = numbers(t);

    if (key == "type") {
        if (t.size() < 2)
            return;
        const std::string value = lowered(t[1]);
        // Type values are case-insensitive; an unknown one leaves the type as it was.
        if (value == "slider")
            m.type = ImageMetadata::Slider;
        else if (value == "knob" || value == "animated")
            m.type = ImageMetadata::Animated;
        else if (value == "button")
            m.type = ImageMetadata::Button;
        else if (value == "bargraph")
            m.type = ImageMetadata::BarGraph;
    } else if (key == "frame_size") {
        setInts(v, {&m.frameWidth, &m.frameHeight});
    } else if (key == "padding") {
        setFloats(v, {&m.paddingTop, &m.paddingBottom, &m.paddingLeft, &m.paddingRight});
    } else if (key == "handle_range" || key == "segment") {
        setInts(v, {&m.handleRangeStart, &m.handleRangeEnd});
    } else if (key == "handle_rect") {
        setFloats(v, {&m.handleLeft, &m.handleTop, &m.handleRight, &m.handleBottom});
    } else if (key == "orientation" || key == "tiled" || key == "mouse_response") {
        if (t.size() < 2)
            return;
        const int32_t o = orientationFromText(t[1].data(), t[1].size());
        if (o >= 0)
            m.orientation = o;
    } else if (key == "segment_count" || key == "line_end_length") {
        setFloats(v, {&m.segmentCount});
    } else if (key == "transparent_pixel") {
        // Both coordinates are needed; a single number leaves the pixel and its flag unset.
        if (v.size() < 2)
            return;
        setInts(v, {&m.transparentX, &m.transparentY});
        m.hasTransparentPixel = true;
    }
}

}  // namespace

int32_t orientationFromText(const char* text, size_t size)
{
    if (text == nullptr || size == 0)
        return -1;
    // Only the first letter counts, in either case, except after 'r', where a second 'e' gives 5
    // instead of 3; anything unrecognised gives -1, which readLine ignores.
    switch (lower(text[0])) {
    case 'v':
    case 't':
        return 0;
    case 'h':
    case 'f':
        return 1;
    case 'c':
        return 2;
    case 'r':
        return size > 1 && lower(text[1]) == 'e' ? 5 : 3;
    case 's':
        return 4;
    default:
        return -1;
    }
}

void readImageMetadata(const char* text, size_t size, ImageMetadata& meta)
{
    // Set even for null text; fields are not reset, so the text's keys are laid over what meta
    // already holds.
    meta.fromText = true;
    if (text == nullptr)
        return;
    std::string_view all(text, size);
    size_t start = 0;
    // Using <= lets a last line without a newline be read; text ending in a newline adds one empty
    // line, which readLine ignores.
    while (start <= all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string_view::npos)
            end = all.size();
        readLine(all.substr(start, end - start), meta);
        start = end + 1;
    }
}

void setWholeImageFrame(ImageMetadata& meta, int32_t imageWidth, int32_t imageHeight)
{
    // Every field first returns to its default before the sizes are set.
    meta = ImageMetadata();
    meta.frameWidth = imageWidth;
    meta.frameHeight = imageHeight;
    meta.imageWidth = imageWidth;
    meta.imageHeight = imageHeight;
}

}  // namespace sdk
