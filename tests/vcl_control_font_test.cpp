#include <functional>
#include <string>

#include <QFont>
#include <QWidget>

#include <gtest/gtest.h>

#include "Forms.h"
#include "Native.h"
#include "QtBridge.h"
#include "StdCtrls.h"

namespace {

std::string Described(const QFont& font) { return font.toString().toStdString(); }

// A control takes the form's font when it is built and keeps it, as its own
// font says, when the form's font changes later.
TEST(ControlFont, StaysWhenTheFormsFontChangesAfterwards)
{
    struct Case {
        const char* Name;
        std::function<TControl*(TForm*)> Make;
    };
    const Case cases[] = {
        {"button", [](TForm* form) { return new TBitBtn(form); }},
        {"list", [](TForm* form) { return new TComboBox(form); }},
        {"label", [](TForm* form) { return new TLabel(form); }},
    };
    for (const Case& c : cases) {
        TForm form(nullptr);
        form.Font()->SetName("MS Sans Serif");
        form.Font()->SetHeight(-11);
        TControl* control = c.Make(&form);
        const std::string built = Described(WidgetOf(*control)->font());
        EXPECT_EQ(built, Described(ToQFont(*control->Font()))) << c.Name << ": built with the form's font";

        form.Font()->SetHeight(-16);
        EXPECT_EQ(Described(WidgetOf(*control)->font()), built) << c.Name;
    }
}

}  // namespace
