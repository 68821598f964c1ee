// The real message box as the window manager gets it: wide enough for its
// caption beside the manager's icon and buttons, centred on the desktop.
#include <functional>

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include "MessageBox.h"

namespace {

// Shows the box, hands it to `look` once it is on screen, and closes it.
void WithShownBox(const MessageBoxRequest& request, const std::function<void(QMessageBox&)>& look)
{
    bool seen = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(window); box != nullptr && box->isVisible()) {
                seen = true;
                look(*box);
                box->done(QMessageBox::Ok);
            }
        }
    });
    closer.start(10);
    ShowMessageBox(request);
    EXPECT_TRUE(seen) << "no box on screen";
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

}  // namespace
