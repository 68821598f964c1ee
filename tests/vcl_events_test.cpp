#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include "ExtCtrls.h"
#include "Forms.h"
#include "support/AnsiPrint.h"
#include "support/BoxRecorder.h"

namespace {

void RunEventsFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST(Timer, NeverReenteredWhileItsHandlerRunsANestedLoop)
{
    TTimer timer(nullptr);
    timer.SetInterval(5);
    int running = 0;
    int mostAtOnce = 0;
    int ticks = 0;
    timer.OnTimer = [&](TObject*) {
        ++running;
        ++ticks;
        mostAtOnce = std::max(mostAtOnce, running);
        if (ticks == 1) {
            RunEventsFor(60);
            timer.Tick();
        }
        --running;
    };
    RunEventsFor(150);
    timer.SetEnabled(false);
    EXPECT_EQ(mostAtOnce, 1);
    EXPECT_GE(ticks, 3) << "ticks resume once the handler returns";
}

TEST(Timer, DisabledTimerDoesNotTick)
{
    TTimer timer(nullptr);
    timer.SetInterval(5);
    timer.SetEnabled(false);
    int ticks = 0;
    timer.OnTimer = [&](TObject*) { ++ticks; };
    RunEventsFor(40);
    timer.Tick();
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(TTimer(nullptr).Interval(), 1000);
}

TEST(EventGuard, ReportsAnExceptionAndTheProgramRunsOn)
{
    BoxRecorder boxes;
    TTimer timer(nullptr);
    timer.SetEnabled(false);
    int ticks = 0;
    timer.OnTimer = [&](TObject*) {
        ++ticks;
        if (ticks == 1) {
            throw EConvertError("'x' is not a valid integer value");
        }
    };
    timer.SetEnabled(true);
    timer.Tick();
    timer.Tick();
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Request.Text, "'x' is not a valid integer value.");
    EXPECT_EQ(boxes.Boxes[0].Request.Caption, "Caldora");
    EXPECT_EQ(boxes.Boxes[0].Request.Style, BoxIconError);
    EXPECT_EQ(ticks, 2);
}

TEST(EventGuard, AnythingThatIsNotAnExceptionIsReportedWithAnEmptyMessage)
{
    BoxRecorder boxes;
    TTimer timer(nullptr);
    timer.OnTimer = [](TObject*) { throw 42; };
    timer.Tick();
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Request.Text, "");
}

TEST(ShowException, AppendsAFullStopAfterCharactersThatSortAfterIt)
{
    struct Case {
        AnsiString Message;
        AnsiString Shown;
    };
    for (const Case& c : {Case{"", ""},
                          {"boom", "boom."},
                          {"boom.", "boom."},
                          {"'x'", "'x'"},
                          {"7", "7."},
                          {"what!", "what!"},
                          {"a/", "a/."},
                          {"a-", "a-"},
                          {"\xB0", "\xB0."}}) {
        BoxRecorder boxes;
        const Exception error(c.Message);
        Application->ShowException(&error);
        ASSERT_EQ(boxes.Boxes.size(), 1u);
        EXPECT_EQ(boxes.Boxes[0].Request.Text, c.Shown) << c.Message.c_str();
    }
}

TEST(MessageBoxes, TheRealBoxIsModalToTheWholeApplication)
{
    Qt::WindowModality modality = Qt::NonModal;
    QString text;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(window); box != nullptr && box->isVisible()) {
                modality = box->windowModality();
                text = box->text();
                box->done(QMessageBox::Ok);
            }
        }
    });
    closer.start(10);
    EXPECT_EQ(ShowMessageBox({"Port is open", "Error!", BoxOk}), BoxResultOk);
    EXPECT_EQ(modality, Qt::ApplicationModal);
    EXPECT_EQ(text, QStringLiteral("Port is open"));
}

TEST(Form, ModalShowingReturnsWhenTheFormCloses)
{
    TForm form(nullptr);
    int shows = 0;
    form.OnShow = [&](TObject*) {
        ++shows;
        EXPECT_FALSE(form.Visible()) << "OnShow runs before the window is on screen";
    };
    QTimer::singleShot(20, [&] {
        EXPECT_TRUE(form.Visible());
        form.Close();
    });
    form.ShowModal();
    EXPECT_EQ(shows, 1);
    EXPECT_FALSE(form.Visible());
}

}  // namespace
