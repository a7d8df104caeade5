// Keeps the last real value of an input that falls back to -1 between values, as a menu
// selection does.
#include "mp_sdk_gui2.h"

class QX_ImgM2C : public SeGuiInvisibleBase {
public:
    QX_ImgM2C()
    {
        initializePin(pinOutput);
        initializePin(pinInput, &QX_ImgM2C::onInput);
    }

private:
    void onInput()
    {
        if (pinInput != -1)
            pinOutput = pinInput.getValue();
    }

    MpGuiPin<int32_t> pinOutput;
    MpGuiPin<int32_t> pinInput;
};

namespace {

int registerImgM2C()
{
    gmpi::Register<QX_ImgM2C>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_ImgM2C");
    return 0;
}

[[maybe_unused]] const int registered = registerImgM2C();

}  // namespace
