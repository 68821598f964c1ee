#include <QApplication>
#include <QMenuBar>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include "LinkSettings.h"
#include "Native.h"
#include "Prog.h"
#include "support/BoxRecorder.h"
#include "support/Render.h"
#include "support/ScratchDir.h"

namespace {

const QColor SkyBlue(166, 202, 240);
const QColor Maroon(128, 0, 0);

class MainWindow : public ::testing::Test {
protected:
    MainWindow() { Application->CreateForm(Form1); }
    ~MainWindow() override
    {
        delete Form1;
        Form1 = nullptr;
        ResetLinkSettings();
    }

    ScratchDir Scratch;
    BoxRecorder Boxes;
};

TEST_F(MainWindow, LayoutAsDesigned)
{
    QWidget* window = WindowOf(*Form1);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Caldora"));
    EXPECT_EQ(ClientOf(*Form1)->size(), QSize(196, 110));
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);

    struct Place {
        TLabel* Label;
        QRect Bounds;
    };
    for (const Place& p : {Place{Form1->Label1, {16, 8, 177, 42}},
                           {Form1->Temp, {48, 48, 81, 42}},
                           {Form1->Label2, {112, 48, 41, 42}}}) {
        EXPECT_EQ(QRect(p.Label->Left(), p.Label->Top(), p.Label->Width(), p.Label->Height()), p.Bounds);
        EXPECT_EQ(p.Label->Font()->Name(), "Segoe Print");
        EXPECT_EQ(p.Label->Font()->Height(), -24);
    }
    EXPECT_FALSE(Form1->Label1->Font()->Style().Bold);
    EXPECT_TRUE(Form1->Temp->Font()->Style().Bold && Form1->Temp->Font()->Style().Italic);
    EXPECT_EQ(Form1->Label2->Font()->Color(), clMaroon);
}

TEST_F(MainWindow, MenuHasOptionsThenSerialPortWithHotKeys)
{
    const auto* bar = WindowOf(*Form1)->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->actions().size(), 1);
    QAction* options = bar->actions()[0];
    EXPECT_EQ(options->text(), QStringLiteral("&Options"));
    ASSERT_NE(options->menu(), nullptr);
    ASSERT_EQ(options->menu()->actions().size(), 1);
    EXPECT_EQ(options->menu()->actions()[0]->text(), QStringLiteral("&Serial port"));
}

TEST_F(MainWindow, RendersSkyBlueWithMaroonReadingAndTheUnitOnTop)
{
    Form1->Temp->SetCaption("WWWWWWWW");
    const QImage image = RenderClient(*Form1);
    EXPECT_EQ(image.size(), QSize(196, 110));
    EXPECT_EQ(image.pixelColor(2, 105), SkyBlue);
    EXPECT_TRUE(AnyPixel(image, QRect(48, 48, 64, 42), Maroon)) << "the reading";
    EXPECT_TRUE(AllPixels(image, QRect(112, 48, 41, 42), SkyBlue)) << "the empty unit label covers the reading's end";
    EXPECT_FALSE(AllPixels(image, QRect(16, 8, 177, 40), SkyBlue)) << "Temperatura:";
}

TEST_F(MainWindow, CentredOnTheDesktopWhenShown)
{
    Form1->OnShow = nullptr;
    Form1->Show();
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    const QRect frame = WindowOf(*Form1)->frameGeometry();
    EXPECT_EQ(frame.x(), desktop.x() + (desktop.width() - frame.width()) / 2);
    EXPECT_EQ(frame.y(), desktop.y() + (desktop.height() - frame.height()) / 2);
    Form1->OnClose = nullptr;
    Form1->Close();
}

}  // namespace
