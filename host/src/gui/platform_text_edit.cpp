/*
 * Implements the platform text-edit object that a GUI part can ask for. Text, alignment and text
 * size are stored as the part sets them. showAsync passes the request to the AsyncObject base
 * under the "textEdits" kind and traces the rectangle and the settings. An answer arrives through
 * takeAnswer and replaces the stored text, which getText then returns. createPlatformTextEdit is
 * the only entry point outside the anonymous namespace.
 */
#include "norva/platform_text_edit.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "gmpi/mp_gui_api.h"

namespace norva {

namespace {

// Gives the text as one JSON string literal on a single line. Because of error_handler_t::replace,
// bytes that are not UTF-8 are replaced instead of making dump throw.
std::string jsonText(const std::string& text)
{
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// %g keeps trace numbers short: 10.0 prints as "10" and 0.5 as "0.5".
std::string number(double v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

class PlatformTextEdit final
    : public CountedHostObject<PlatformTextEdit, gmpi_gui::IMpPlatformTextEdit, gmpi_gui::SE_IID_GRAPHICS_PLATFORM_TEXT_EDIT>,
      public AsyncObject {
public:
    PlatformTextEdit(AsyncObjects& objects, const std::string& label, const GmpiDrawing_API::MP1_RECT& rect)
        : AsyncObject(objects, *findAsyncKind("textEdits"), label), rect_(rect)
    {
    }

    int32_t setText(const char* utf8Text) override
    {
        // A null pointer is stored as empty text.
        text_ = utf8Text != nullptr ? utf8Text : "";
        return gmpi::MP_OK;
    }
    int32_t getText(gmpi::IMpUnknown* returnString) override
    {
        void* p = nullptr;
        // The return object must answer MP_IID_RETURNSTRING. The reference that queryInterface
        // adds is dropped again after setData.
        if (returnString == nullptr || returnString->queryInterface(gmpi::MP_IID_RETURNSTRING, &p) != gmpi::MP_OK || p == nullptr)
            return gmpi::MP_FAIL;
        auto* s = static_cast<gmpi::IString*>(p);
        s->setData(text_.data(), static_cast<int32_t>(text_.size()));
        s->release();
        return gmpi::MP_OK;
    }
    int32_t showAsync(gmpi_gui::ICompletionCallback* completion) override
    {
        // If show reports a nonzero result, nothing is traced and the part gets MP_FAIL.
        if (show(completion) != 0)
            return gmpi::MP_FAIL;
        trace("shown over (" + number(rect_.left) + ", " + number(rect_.top) + ", " + number(rect_.right) + ", " +
              number(rect_.bottom) + ") alignment " + std::to_string(alignment_) + " text size " + number(textSize_) +
              " text " + jsonText(text_));
        return gmpi::MP_OK;
    }
    int32_t setAlignment(int32_t alignment) override
    {
        alignment_ = alignment;
        return gmpi::MP_OK;
    }
    int32_t setTextSize(float height) override
    {
        textSize_ = height;
        return gmpi::MP_OK;
    }

protected:
    // The answered text replaces what setText stored, so a later getText returns the answer.
    int32_t takeAnswer(const std::string& text) override
    {
        text_ = text;
        trace("accepted " + jsonText(text_));
        return 0;
    }

private:
    GmpiDrawing_API::MP1_RECT rect_;
    std::string text_;
    int32_t alignment_ = 0;
    float textSize_ = 0.0f;
};

}  // namespace

gmpi::IMpUnknown* createPlatformTextEdit(AsyncObjects& objects, const std::string& label, const GmpiDrawing_API::MP1_RECT& rect)
{
    // Casting through IMpPlatformTextEdit fixes which base the returned IMpUnknown pointer points
    // into.
    return static_cast<gmpi_gui::IMpPlatformTextEdit*>(new PlatformTextEdit(objects, label, rect));
}

}  // namespace norva
