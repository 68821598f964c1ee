// A stop signal raised in-process, wherever the program happens to be: the
// application's loop ends and the main form closes once, as by its close box.
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include "ExtCtrls.h"
#include "Forms.h"
#include "MessageBox.h"

namespace {

using Events = std::vector<std::string>;

int RunEventsFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    return loop.exec();
}

// The application with one main form, run until it ends; a watchdog closes
// the form should the signal not, so a fault fails instead of hanging.
class StopSignal : public ::testing::Test {
protected:
    StopSignal()
    {
        Application->CreateForm(Main);
        Main->OnClose = [this](TObject*, TCloseAction&) {
            Log.push_back("main closed");
            if (OnMainClose) {
                OnMainClose();
            }
        };
        Watchdog.setSingleShot(true);
        QObject::connect(&Watchdog, &QTimer::timeout, [this] {
            Log.push_back("watchdog");
            Main->Close();
        });
    }

    // Runs `during` once the application's loop runs.
    void Run(std::function<void()> during)
    {
        QTimer::singleShot(0, std::move(during));
        RunApplication();
    }

    void RunApplication()
    {
        Watchdog.start(10000);
        Application->Run();
        Watchdog.stop();
        EXPECT_EQ(Application->MainForm(), nullptr) << "the forms go when the run ends";
    }

    TForm* Main = nullptr;
    Events Log;
    std::function<void()> OnMainClose;
    QTimer Watchdog;
};

TEST_F(StopSignal, EachOfTheThreeClosesTheMainFormAndEndsTheRun)
{
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(number));
        if (Main == nullptr) {
            Application->CreateForm(Main);
            Main->OnClose = [this](TObject*, TCloseAction&) { Log.push_back("main closed"); };
        }
        Log.clear();
        Run([number] { raise(number); });
        EXPECT_EQ(Log, Events{"main closed"});
        Main = nullptr;
    }
}

TEST_F(StopSignal, AModalFormEndsFirstAndTheMainFormClosesAfterItsCallerReturns)
{
    TForm* dialog = nullptr;
    Application->CreateForm(dialog);
    dialog->OnClose = [this](TObject*, TCloseAction&) { Log.push_back("dialog closed"); };
    Run([&] {
        QTimer::singleShot(20, [] { raise(SIGTERM); });
        dialog->ShowModal();
        Log.push_back("modal returned");
    });
    EXPECT_EQ(Log, (Events{"modal returned", "main closed"}));
}

TEST_F(StopSignal, AMessageBoxEndsFirstAndTheMainFormClosesAfterItsCallerReturns)
{
    Run([&] {
        QTimer::singleShot(20, [] { raise(SIGTERM); });
        ShowMessageBox({"Port is open", "Error!", BoxOk});
        Log.push_back("box returned");
    });
    EXPECT_EQ(Log, (Events{"box returned", "main closed"}));
}

TEST_F(StopSignal, DuringABoxBeforeTheMainWindowIsShownTheRunEndsWithoutWaiting)
{
    Main->OnShow = [this](TObject*) {
        QTimer::singleShot(20, [] { raise(SIGTERM); });
        ShowMessageBox({"Port is open", "Error!", BoxOk});
        Log.push_back("box returned");
    };
    RunApplication();
    EXPECT_EQ(Log, (Events{"box returned", "main closed"}));
    EXPECT_EQ(RunEventsFor(10), 0) << "loops after the run work as before";
}

TEST_F(StopSignal, ASecondSignalWhileClosingChangesNothing)
{
    int nestedLoop = -2;
    OnMainClose = [&] {
        raise(SIGINT);
        raise(SIGTERM);
        // A loop in the close handler lets the notifier see both.
        nestedLoop = RunEventsFor(50);
    };
    Run([] { raise(SIGTERM); });
    EXPECT_EQ(Log, Events{"main closed"});
    EXPECT_EQ(nestedLoop, 0) << "the close handler's loop ran to its end";
}

TEST_F(StopSignal, ASignalDuringACloseBoxCloseDoesNotCloseAgain)
{
    OnMainClose = [] {
        raise(SIGTERM);
        RunEventsFor(50);
    };
    Run([this] { Main->Close(); });
    EXPECT_EQ(Log, Events{"main closed"});
}

TEST_F(StopSignal, ATickOverdueWhenTheSignalArrivesDoesNotRun)
{
    auto* timer = new TTimer(Main);
    timer->SetInterval(5);
    int ticks = 0;
    timer->OnTimer = [&](TObject*) {
        ++ticks;
        // As a poll does: the signal comes while the tick sleeps past the next one's time.
        raise(SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    };
    RunApplication();
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(Log, Events{"main closed"});
}

}  // namespace
