// A stop signal while the Serial Port dialog is up: the program's own close
// runs, so the port it holds is closed and free for the next program.
#include <csignal>

#include <QTimer>

#include <sys/file.h>
#include <sys/ioctl.h>

#include <gtest/gtest.h>

#include "LinkSettings.h"
#include "Prog.h"
#include "SerialPort.h"
#include "Serial_port.h"
#include "support/PtyPort.h"
#include "support/ScratchDir.h"

namespace {

TEST(StopSignal, WithTheSettingsDialogUpClosesThePortAndEndsTheRun)
{
    ScratchDir scratch;
    PtyPort port(scratch.PortsDir(), "COM1");
    ResetLinkSettings();
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);

    bool dialogUp = false;
    bool timerOffInTheDialog = false;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(50, [&] {
            dialogUp = Form2->Visible();
            timerOffInTheDialog = !Form1->Timer1->Enabled();
            raise(SIGTERM);
        });
        Form1->Serialport1Click(nullptr);
    });
    // Should the signal not end the run, the dialog's and the main window's
    // close boxes do, and the checks below fail.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        Form2->Close();
        Form1->Close();
    });
    watchdog.start(10000);
    Application->Run();
    const bool ranOut = !watchdog.isActive();
    Form1 = nullptr;
    Form2 = nullptr;
    ResetLinkSettings();

    EXPECT_TRUE(dialogUp);
    EXPECT_TRUE(timerOffInTheDialog);
    EXPECT_FALSE(ranOut) << "the signal did not end the run";
    EXPECT_EQ(PortHandle, INVALID_HANDLE_VALUE);
    int exclusive = -1;
    ASSERT_EQ(ioctl(port.Slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0) << "the port is still marked exclusive";
    EXPECT_EQ(flock(port.Slave(), LOCK_EX | LOCK_NB), 0) << "the port is still locked";
}

}  // namespace
