#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include "Forms.h"
#include "Native.h"
#include "StdCtrls.h"

namespace {

QAccessibleInterface* Access(const TControl* control)
{
    return QAccessible::queryAccessibleInterface(WidgetOf(*control));
}

class LabelAccess : public ::testing::Test {
protected:
    LabelAccess() { Form.SetClientSize(200, 100); }

    TLabel* AddLabel(const AnsiString& caption, int left, int width)
    {
        auto* label = new TLabel(&Form);
        label->SetBounds(left, 10, width, 42);
        label->SetCaption(caption);
        return label;
    }

    TForm Form{nullptr};
};

TEST_F(LabelAccess, ReadsTheCaptionAsShown)
{
    struct Case {
        AnsiString Caption;
        const char* Read;
    };
    for (const Case& c : {Case{"Port:", "Port:"},
                          {"&Port:", "Port:"},
                          {"Fish && Chips", "Fish & Chips"},
                          {"end&", "end"},
                          {"23.5\r\n", "23.5"},
                          {"two\r\nlines\rand\nmore", "two lines and more"},
                          {"a\tb", "a b"},
                          {AnsiString("ab\0cd", 5), "ab"},
                          {"", ""}}) {
        TLabel* label = AddLabel(c.Caption, 10, 120);
        QAccessibleInterface* access = Access(label);
        ASSERT_NE(access, nullptr);
        EXPECT_EQ(access->role(), QAccessible::StaticText);
        EXPECT_EQ(access->text(QAccessible::Name), QString::fromUtf8(c.Read)) << c.Caption.c_str();
        delete label;
    }
}

// A value and its unit, the unit's label lying over the value's right end.
class Reading : public LabelAccess {
protected:
    Reading()
    {
        Value = AddLabel("Wait", 48, 81);
        Unit = AddLabel("", 112, 41);
        Unit->ReadWith(Value);
        Form.Show();
    }

    TLabel* Value;
    TLabel* Unit;
};

TEST_F(Reading, ReadsAsOneValue)
{
    EXPECT_EQ(Access(Value)->text(QAccessible::Name), QStringLiteral("Wait"));
    Value->SetCaption("23.5\r\n");
    Unit->SetCaption(
        "\xB0"
        "C");
    EXPECT_EQ(Access(Value)->text(QAccessible::Name), QStringLiteral("23.5 °C"));
    EXPECT_FALSE(Access(Value)->state().invisible);
    // The unit is read with the value, not a second time on its own.
    EXPECT_TRUE(Access(Unit)->state().invisible);
    EXPECT_EQ(Access(Unit)->text(QAccessible::Name), QString());
    const QRect spans = Access(Value)->rect();
    EXPECT_EQ(spans.width(), 153 - 48);
    EXPECT_TRUE(spans.contains(Access(Unit)->rect()));
}

// Readers speak a notification as it shows, and one in a status display
// without naming its role; a plain label is neither.
TEST_F(Reading, IsANotificationInAStatusDisplay)
{
    EXPECT_EQ(Access(Value)->role(), QAccessible::Notification);
    EXPECT_EQ(Access(Unit)->role(), QAccessible::StaticText);
    EXPECT_EQ(Access(Value)->parent()->role(), QAccessible::StatusBar);

    TForm plain(nullptr);
    auto* heading = new TLabel(&plain);
    EXPECT_EQ(Access(heading)->role(), QAccessible::StaticText);
    EXPECT_EQ(Access(heading)->parent()->role(), QAccessible::Client);
}

TEST_F(Reading, ForgetsAPartnerThatIsGone)
{
    delete Unit;
    Value->SetCaption("23.5");
    EXPECT_EQ(Access(Value)->text(QAccessible::Name), QStringLiteral("23.5"));
    EXPECT_EQ(Value->ReadingFollower(), nullptr);
}

TEST_F(LabelAccess, NamesItsFocusControl)
{
    TLabel* label = AddLabel("&Port:", 10, 60);
    auto* list = new TComboBox(&Form);
    list->SetBounds(10, 60, 97, 21);
    list->AddItem("COM1");
    label->SetFocusControl(list);
    EXPECT_EQ(label->FocusControl(), list);

    const auto labelFor = Access(label)->relations(QAccessible::Labelled);
    ASSERT_EQ(labelFor.size(), 1);
    EXPECT_EQ(labelFor[0].first->object(), WidgetOf(*list));
    const auto labelledBy = Access(list)->relations(QAccessible::Label);
    ASSERT_EQ(labelledBy.size(), 1);
    EXPECT_EQ(labelledBy[0].first->object(), WidgetOf(*label));
    EXPECT_EQ(labelledBy[0].first->text(QAccessible::Name), QStringLiteral("Port:"));

    // The caption's hot key goes to the list, also after the caption changes.
    auto* other = new TComboBox(&Form);
    Form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(WindowOf(Form)));
    for (const char* caption : {"&Port:", "P&ort:"}) {
        label->SetCaption(caption);
        WidgetOf(*other)->setFocus();
        QTest::keyClick(WindowOf(Form), caption[1] == 'P' ? Qt::Key_P : Qt::Key_O, Qt::AltModifier);
        EXPECT_TRUE(WidgetOf(*list)->hasFocus() || WidgetOf(*list)->isAncestorOf(QApplication::focusWidget()))
            << caption;
    }
}

TEST(FormAccess, ReadsAsTheProgramsFrameOrAsADialogWhileModal)
{
    TForm form(nullptr);
    form.SetCaption("Serial Port");
    new TLabel(&form);
    form.Show();
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(WindowOf(form));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), QStringLiteral("Serial Port"));
    EXPECT_FALSE(window->state().modal);
    form.Close();

    QAccessible::Role whileModal = QAccessible::NoRole;
    QTimer::singleShot(0, [&] {
        whileModal = window->role();
        EXPECT_TRUE(window->state().modal);
        form.Close();
    });
    form.ShowModal();
    EXPECT_EQ(whileModal, QAccessible::Dialog);
    EXPECT_EQ(window->role(), QAccessible::Window);
}

}  // namespace
