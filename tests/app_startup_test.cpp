#include <filesystem>

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include "LinkSettings.h"
#include "Native.h"
#include "Prog.h"
#include "SerialPort.h"
#include "Serial_port.h"
#include "support/AnsiPrint.h"
#include "support/BoxRecorder.h"
#include "support/Files.h"
#include "support/MenuItem.h"
#include "support/ProgramForms.h"
#include "support/PtyPort.h"
#include "support/ScratchDir.h"

namespace {

// Start-up as the entry routine does it, short of running the message loop.
class StartUp : public ::testing::Test {
protected:
    StartUp() { ResetLinkSettings(); }
    ~StartUp() override { CloseProgram(); }

    void CreateForms()
    {
        Application->CreateForm(Form1);
        Application->CreateForm(Form2);
    }

    ScratchDir Scratch;
    BoxRecorder Boxes{[] { return Form1 != nullptr && Form1->Visible(); }};
};

TEST_F(StartUp, WithoutASettingsFileCreatesItAndOpensCom1At115200)
{
    PtyPort port(Scratch.PortsDir(), "COM1");
    Application->CreateForm(Form1);
    EXPECT_EQ(ReadBytes("conf.inf"), "0\n2\n") << "created while the main window is created";
    Application->CreateForm(Form2);
    EXPECT_FALSE(Form2->Visible());
    EXPECT_EQ(Application->MainForm(), Form1);
    EXPECT_FALSE(Form1->Timer1->Enabled());

    Form1->Show();
    EXPECT_TRUE(Form1->Visible());
    EXPECT_NE(PortHandle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(port.Speed(), B115200);
    EXPECT_TRUE(Form1->Timer1->Enabled());
    EXPECT_EQ(Form1->Label1->Caption(), "Temperatura:");
    EXPECT_EQ(Form1->Temp->Caption(), "Wait");
    EXPECT_EQ(Form1->Label2->Caption(), "");
    EXPECT_TRUE(Boxes.Boxes.empty());
}

TEST_F(StartUp, AMissingPortIsReportedBeforeTheWindowIsOnScreenAndPollingStarts)
{
    std::filesystem::create_directories(Scratch.PortsDir());
    std::filesystem::create_symlink("/nonexistent/ttyUSB7", Scratch.PortsDir() / "COM1");
    CreateForms();
    Form1->Show();
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0].Request.Text, "Port is open");
    EXPECT_EQ(Boxes.Boxes[0].Request.Caption, "Error!");
    EXPECT_FALSE(Boxes.Boxes[0].MainWindowVisible);
    EXPECT_TRUE(Form1->Visible());
    EXPECT_TRUE(Form1->Timer1->Enabled());
    EXPECT_EQ(Form1->Temp->Caption(), "Wait");
}

TEST_F(StartUp, ABadSettingsByteIsReportedAndPollingStaysOff)
{
    PtyPort port(Scratch.PortsDir(), "COM1");
    WriteBytes("conf.inf", "x\n2\n");
    CreateForms();
    Form1->Show();
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0].Request.Text, "'x' is not a valid integer value.");
    EXPECT_EQ(Boxes.Boxes[0].Request.Caption, "Caldora");
    EXPECT_EQ(Boxes.Boxes[0].Request.Style, BoxIconError);
    EXPECT_FALSE(Boxes.Boxes[0].MainWindowVisible);
    EXPECT_TRUE(Form1->Visible()) << "the window is shown all the same";
    EXPECT_FALSE(Form1->Timer1->Enabled());
}

TEST_F(StartUp, TheSettingsFileSelectsThePortAndRate)
{
    PtyPort port(Scratch.PortsDir(), "COM6");
    WriteBytes("conf.inf", "5\n1");
    CreateForms();
    Form1->Show();
    EXPECT_STREQ(PortName, "COM6");
    EXPECT_EQ(port.Speed(), B57600);
    EXPECT_EQ(Form2->Port_s->ItemIndex(), 5);
    EXPECT_EQ(Form2->Port_b->ItemIndex(), 1);
}

TEST_F(StartUp, ClosingTheMainWindowStopsPollingThenReleasesThePort)
{
    PtyPort port(Scratch.PortsDir(), "COM1");
    CreateForms();
    Form1->Show();
    ASSERT_NE(PortHandle, INVALID_HANDLE_VALUE);
    Form1->Close();
    EXPECT_FALSE(Form1->Visible());
    EXPECT_FALSE(Form1->Timer1->Enabled());
    EXPECT_EQ(PortHandle, INVALID_HANDLE_VALUE);
    const HANDLE again = CreateFileA("COM1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(again, INVALID_HANDLE_VALUE) << "the port is free for others";
    CloseHandle(again);
}

TEST_F(StartUp, TheMenuOpensTheSerialPortDialog)
{
    PtyPort port(Scratch.PortsDir(), "COM1");
    CreateForms();
    Form1->Show();
    bool shown = false;
    bool pollingPaused = false;
    Form2->OnShow = [&](TObject* sender) {
        shown = true;
        Form2->FormShow(sender);
        pollingPaused = !Form1->Timer1->Enabled();
        QTimer::singleShot(0, [] { Form2->Close(); });
    };
    QAction* serialPort = MenuItem(WindowOf(*Form1), "&Options", "&Serial port");
    ASSERT_NE(serialPort, nullptr);
    serialPort->trigger();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(pollingPaused) << "the dialog pauses polling";
    EXPECT_TRUE(Form1->Timer1->Enabled()) << "and its close resumes it";
}

}  // namespace
