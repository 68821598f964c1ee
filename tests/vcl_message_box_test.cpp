// The real message box as the window manager gets it: wide enough for its
// caption beside the manager's icon and buttons, centred on the desktop.
#include <functional>

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include "MessageBox.h"
#include "desktop/BoxWindow.h"
#include "desktop/TitleBar.h"
#include "desktop/WaylandDecorations.h"
#include "support/ShownBox.h"

namespace {

// Shows the box, hands it to `look` once it is on screen, and closes it.
void WithShownBox(const MessageBoxRequest& request, const std::function<void(QMessageBox&)>& look)
{
    WhileBoxShown([&] { ShowMessageBox(request); }, look);
}

TEST(RealMessageBox, LeavesItsCaptionRoomBesideTheTitleBarsButtons)
{
    QFont title = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    title.setBold(true);
    const QFontMetrics metrics(title);
    for (const char* caption : {"Error!", "E", "A caption longer than the text of the box"}) {
        WithShownBox({"Port is open", caption, BoxIconError}, [&](QMessageBox& box) {
            // The window's icon, minimise and close each take about two lines of the caption's height.
            EXPECT_GE(box.width(), metrics.horizontalAdvance(QString::fromLatin1(caption)) + 6 * metrics.height())
                << caption;
            EXPECT_GE(box.width(), box.sizeHint().width()) << "the text and the button still fit: " << caption;
        });
    }
}

TEST(RealMessageBox, StandsInTheMiddleOfTheDesktop)
{
    WithShownBox({"Port is open", "Error!", BoxIconError}, [](QMessageBox& box) {
        const QRect desktop = QGuiApplication::primaryScreen()->geometry();
        const QPoint offset = box.geometry().center() - desktop.center();
        EXPECT_LE(std::abs(offset.x()), 1) << offset.x();
        EXPECT_LE(std::abs(offset.y()), 1) << offset.y();
    });
}

TEST(RealMessageBox, TakesTheFormsOwnTitleBarWhereTheCompositorDrawsNone)
{
    ForceOwnTitleBar(true);
    bool closedByCloseBox = false;
    WithShownBox({"Port is open", "Error!", BoxIconError}, [&](QMessageBox& shown) {
        auto* box = dynamic_cast<BoxWindow*>(&shown);
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->windowFlags() & Qt::FramelessWindowHint) << "no stand-in title bar of Qt's";
        EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
        TitleBar* bar = box->OwnTitleBar();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->ShownCaption(), QStringLiteral("Error!"));
        for (const QToolButton* button : bar->findChildren<QToolButton*>()) {
            EXPECT_TRUE(button == bar->SystemButton() || button == bar->CloseBox());
        }
        EXPECT_GE(box->contentsMargins().top(), bar->height()) << "the text sits below the bar";
        QTest::mouseClick(bar->CloseBox(), Qt::LeftButton);
        closedByCloseBox = !box->isVisible();
    });
    ForceOwnTitleBar(false);
    EXPECT_TRUE(closedByCloseBox);
}

TEST(RealMessageBox, KeepsItsCaptionWholeInGnomesLook)
{
    ForceOwnTitleBar(true);
    ForceGnomeLook(true);
    for (const char* caption : {"Error!", "A caption longer than the text of the box"}) {
        WithShownBox({"Port is open", caption, BoxIconError}, [&](QMessageBox& shown) {
            auto* box = dynamic_cast<BoxWindow*>(&shown);
            ASSERT_NE(box, nullptr);
            TitleBar* bar = box->OwnTitleBar();
            ASSERT_NE(bar, nullptr);
            EXPECT_TRUE(bar->GnomeLook());
            EXPECT_EQ(bar->ShownCaption(), QString::fromLatin1(caption));
            EXPECT_EQ(bar->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly).size(), 2);
            EXPECT_FALSE(bar->SystemButton()->isVisible()) << "the close box alone";
            EXPECT_TRUE(bar->CloseBox()->isVisible());
        });
    }
    ForceGnomeLook(false);
    ForceOwnTitleBar(false);
}

}  // namespace
