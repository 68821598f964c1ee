#include <filesystem>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include "LinkSettings.h"
#include "MessageBox.h"
#include "Native.h"
#include "Prog.h"
#include "SerialPort.h"
#include "Serial_port.h"
#include "Thermometer.h"
#include "support/AnsiPrint.h"
#include "support/BoxRecorder.h"
#include "support/FakeDevices.h"
#include "support/Files.h"
#include "support/LiveThermometer.h"
#include "support/MenuItem.h"
#include "support/ProgramForms.h"
#include "support/PtyPort.h"
#include "support/Render.h"
#include "support/ScratchDir.h"
#include "support/ShownBox.h"

namespace {

using std::chrono::milliseconds;

// The program started against a thermometer on COM1 at 115200, with the
// dialog opened from the menu and driven by `inDialog` once it is on screen.
class SerialPortDialog : public ::testing::Test {
protected:
    SerialPortDialog() : Com1(Scratch.PortsDir(), "COM1")
    {
        ResetLinkSettings();
        Application->CreateForm(Form1);
        Application->CreateForm(Form2);
        Form1->Show();
    }
    ~SerialPortDialog() override { CloseProgram(); }

    void OpenDialog(const std::function<void()>& inDialog)
    {
        QAction* serialPort = MenuItem(WindowOf(*Form1), "&Options", "&Serial port");
        ASSERT_NE(serialPort, nullptr);
        serialPort->trigger();
        // Queued behind the menu's handler, so it runs inside the dialog's loop.
        QTimer::singleShot(0, [inDialog] {
            ASSERT_TRUE(Form2->Visible()) << "the menu opens the dialog";
            inDialog();
            if (Form2->Visible()) {
                Form2->Close();
            }
        });
        QCoreApplication::sendPostedEvents();
    }

    static QComboBox* Combo(TComboBox* list) { return static_cast<QComboBox*>(WidgetOf(*list)); }
    static void Choose(TComboBox* list, int index)
    {
        QComboBox* combo = Combo(list);
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    static void PressOk() { QTest::mouseClick(static_cast<QPushButton*>(WidgetOf(*Form2->BitBtn1)), Qt::LeftButton); }

    ScratchDir Scratch;
    BoxRecorder Boxes;
    PtyPort Com1;
};

TEST_F(SerialPortDialog, LayoutAsDesigned)
{
    QWidget* window = WindowOf(*Form2);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Serial Port"));
    EXPECT_EQ(ClientOf(*Form2)->size(), QSize(211, 161));
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(window->windowIcon().isNull());
    struct Place {
        TControl* Control;
        QRect Bounds;
    };
    for (const Place& p : {Place{Form2->Image1, {128, 32, 73, 73}},
                           {Form2->Label1, {16, 16, 22, 13}},
                           {Form2->Label2, {16, 64, 54, 13}},
                           {Form2->BitBtn1, {72, 120, 75, 25}},
                           {Form2->Port_s, {16, 32, 97, 21}},
                           {Form2->Port_b, {16, 80, 97, 21}}}) {
        EXPECT_EQ(WidgetOf(*p.Control)->geometry(), p.Bounds);
    }
    EXPECT_EQ(Form2->Label1->Caption(), "Port:");
    EXPECT_EQ(Form2->Label2->Caption(), "Baud Rate:");
    EXPECT_EQ(static_cast<QPushButton*>(WidgetOf(*Form2->BitBtn1))->text(), QStringLiteral("OK"));
    EXPECT_EQ(Combo(Form2->Port_s)->count(), 8);
    EXPECT_EQ(Combo(Form2->Port_s)->itemText(7), QStringLiteral("COM8"));
    EXPECT_EQ(Combo(Form2->Port_s)->maxVisibleItems(), 4);
    EXPECT_EQ(Combo(Form2->Port_b)->itemText(2), QStringLiteral("115200"));
    EXPECT_EQ(Combo(Form2->Port_b)->maxVisibleItems(), 8);
    const QImage image = RenderClient(*Form2);
    EXPECT_EQ(image.pixelColor(5, 150), QColor(240, 240, 240));
    EXPECT_EQ(image.pixelColor(128, 104), QColor(240, 240, 240)) << "the picture's background is transparent";
    EXPECT_FALSE(AllPixels(image, QRect(140, 40, 50, 50), QColor(240, 240, 240))) << "the picture";
}

TEST_F(SerialPortDialog, OpensWithTheFocusOnOkAndPollingPaused)
{
    OpenDialog([] {
        EXPECT_FALSE(Form1->Timer1->Enabled());
        EXPECT_EQ(WindowOf(*Form2)->focusWidget(), WidgetOf(*Form2->BitBtn1));
        ASSERT_TRUE(QTest::qWaitForWindowActive(WindowOf(*Form2)));
        QWidget* focused = QApplication::focusWidget();
        ASSERT_EQ(focused, WidgetOf(*Form2->BitBtn1));
        QTest::keyClick(focused, Qt::Key_Escape);
        EXPECT_TRUE(Form2->Visible()) << "Escape does nothing";
        QTest::keyClick(WidgetOf(*Form2->BitBtn1), Qt::Key_Return);
        EXPECT_FALSE(Form2->Visible()) << "Enter confirms";
    });
    EXPECT_TRUE(Form1->Timer1->Enabled());
}

TEST_F(SerialPortDialog, EachPortEntryNamesItsDevice)
{
    FakeDeviceSource devices;
    const ScopedDeviceSource inUse(devices);
    const std::filesystem::path byId = Scratch.path() / "by-id";
    const PtyPort adapter(byId, "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0");
    SerialDevice plugged;
    plugged.Node = std::filesystem::canonical(ttyname(adapter.Slave())).string();
    plugged.StableName = (byId / "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0").string();
    plugged.Model = "FT232R USB UART";
    plugged.SerialNumber = "A1B2C3";
    devices.Plugged = {plugged};
    const QString com1 = QString::fromLocal8Bit(ttyname(Com1.Slave())).mid(5);
    const QString com2 = plugged.Node.substr(5).c_str() + QString::fromUtf8(" \u2014 FT232R USB UART, serial A1B2C3");

    OpenDialog([&] {
        QComboBox* ports = Combo(Form2->Port_s);
        const QString expected[] = {com1, com2, "no device"};
        for (int index = 0; index < 3; ++index) {
            SCOPED_TRACE(index);
            EXPECT_EQ(ports->itemData(index, Qt::ToolTipRole).toString(), expected[index]);
            EXPECT_EQ(ports->itemData(index, Qt::AccessibleDescriptionRole).toString(), expected[index]);
        }
        EXPECT_EQ(ports->itemText(1), QStringLiteral("COM2")) << "the entries' texts stay";
        EXPECT_EQ(ports->accessibleDescription(), com1) << "the selected entry's";
        Choose(Form2->Port_s, 1);
        EXPECT_EQ(ports->accessibleDescription(), com2);
        EXPECT_EQ(ports->toolTip(), com2);
    });
}

TEST_F(SerialPortDialog, OkSavesSendsTheRateAtTheOldRateAndReopensTheChosenPort)
{
    PtyPort com3(Scratch.PortsDir(), "COM3");
    OpenDialog([&] {
        Choose(Form2->Port_s, 2);
        Choose(Form2->Port_b, 1);
        EXPECT_EQ(LinkSettings.PortIndex, 2);
        EXPECT_EQ(LinkSettings.RateIndex, 1);
        PressOk();
    });
    EXPECT_EQ(ReadBytes("conf.inf"), "2\n1\n") << "the old fourth byte stays";
    EXPECT_EQ(Com1.ReceiveCount(2), std::string("O\x01", 2)) << "sent through the old port";
    EXPECT_STREQ(PortName, "COM3");
    EXPECT_EQ(com3.Speed(), B57600);
    EXPECT_TRUE(Form1->Timer1->Enabled());
    EXPECT_FALSE(Form2->Visible());
    EXPECT_TRUE(Boxes.Boxes.empty());
}

TEST_F(SerialPortDialog, TheRateCommandLeavesAtTheOldRateBeforeThePortIsReopened)
{
    struct Change {
        int Rate;
        std::string Command;
        speed_t Before;
        speed_t After;
    };
    for (const Change& c :
         {Change{0, std::string("O\x00", 2), B115200, B38400}, {2, std::string("O\x02", 2), B38400, B115200}}) {
        // The reload of the settings file is the first step of reopening.
        std::string sentBeforeReopen;
        speed_t speedBeforeReopen = 0;
        OpenDialog([&] {
            Choose(Form2->Port_b, c.Rate);
            ListenToLinkSettings(&speedBeforeReopen, [&] {
                if (speedBeforeReopen == 0) {
                    speedBeforeReopen = Com1.Speed();
                    sentBeforeReopen = Com1.ReceiveCount(2);
                }
            });
            PressOk();
            StopListeningToLinkSettings(&speedBeforeReopen);
        });
        EXPECT_EQ(sentBeforeReopen, c.Command) << c.Rate;
        EXPECT_EQ(speedBeforeReopen, c.Before) << c.Rate;
        EXPECT_EQ(Com1.Speed(), c.After) << c.Rate;
    }
}

TEST_F(SerialPortDialog, TheCloseBoxIsACancelAndPollingResumes)
{
    PtyPort com5(Scratch.PortsDir(), "COM5");
    {
        const LiveThermometer thermometer(Com1.Master(), "19.5");
        OpenDialog([&] {
            Choose(Form2->Port_s, 4);
            Choose(Form2->Port_b, 0);
            WindowOf(*Form2)->close();
            EXPECT_FALSE(Form2->Visible());
        });
        EXPECT_TRUE(QTest::qWaitFor([] { return Form1->Temp->Caption() == "19.5"; }, 1500))
            << "polling resumed within 1.5 s";
        EXPECT_EQ(thermometer.Heard().find('O'), std::string::npos) << "no rate command";
    }
    EXPECT_EQ(ReadBytes("conf.inf"), "0\n2\n");
    EXPECT_STREQ(PortName, "COM1");
    EXPECT_EQ(Com1.Speed(), B115200);

    OpenDialog([&] {
        EXPECT_EQ(Form2->Port_s->ItemIndex(), 4) << "the dismissed choice is kept";
        EXPECT_EQ(Form2->Port_b->ItemIndex(), 0);
        PressOk();
    });
    EXPECT_EQ(ReadBytes("conf.inf"), "4\n0\n");
    EXPECT_EQ(Com1.ReceiveCount(2), std::string("O\x00", 2));
    EXPECT_STREQ(PortName, "COM5");
    EXPECT_EQ(com5.Speed(), B38400);
}

TEST_F(SerialPortDialog, ListsShowWhatTheLastLoadRead)
{
    WriteBytes("conf.inf", "8\n3");
    ClosePort();
    OpenPort();
    OpenDialog([] {
        EXPECT_EQ(Form2->Port_s->ItemIndex(), -1);
        EXPECT_EQ(Combo(Form2->Port_s)->currentText(), QString());
        EXPECT_EQ(Form2->Port_b->ItemIndex(), -1);
    });
}

TEST_F(SerialPortDialog, AnEmptiedListConfirmedLeavesALoadableFile)
{
    OpenDialog([&] {
        QLineEdit* edit = Combo(Form2->Port_b)->lineEdit();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        EXPECT_EQ(Form2->Port_b->ItemIndex(), -1);
        PressOk();
    });
    EXPECT_EQ(ReadBytes("conf.inf"), "0\n2\n");
    EXPECT_EQ(Com1.ReceiveCount(2), std::string("O\x02", 2)) << "announces the rate it reopens at";
    EXPECT_EQ(Com1.Speed(), B115200);
    EXPECT_EQ(Form2->Port_b->ItemIndex(), 2) << "the reload shows what is in force";
    EXPECT_TRUE(Boxes.Boxes.empty());
    EXPECT_TRUE(Form1->Timer1->Enabled());
}

TEST_F(SerialPortDialog, TypingAPrefixInAnyCaseSelectsTheEntry)
{
    struct Typed {
        TComboBox* List;
        const char* Keys;
        int Index;
    };
    OpenDialog([] {
        for (const Typed& t : {Typed{Form2->Port_s, "com5", 4},
                               {Form2->Port_s, "CoM8", 7},
                               {Form2->Port_s, "x", -1},
                               {Form2->Port_b, "11", 2},
                               {Form2->Port_b, "5", 1},
                               {Form2->Port_b, "9", -1}}) {
            QLineEdit* edit = Combo(t.List)->lineEdit();
            edit->selectAll();
            QTest::keyClicks(edit, t.Keys);
            EXPECT_EQ(t.List->ItemIndex(), t.Index) << t.Keys;
            if (t.Index >= 0) {
                EXPECT_EQ(Combo(t.List)->currentIndex(), t.Index) << "the arrow keys step from the entry typed";
            }
        }
        EXPECT_EQ(LinkSettings.PortIndex, -1);
        EXPECT_EQ(LinkSettings.RateIndex, -1);
    });
}

TEST_F(SerialPortDialog, OkAfterTheFileWasDeletedWritesTheChoiceAndReopensWithIt)
{
    std::filesystem::remove("conf.inf");
    OpenDialog([&] {
        Choose(Form2->Port_b, 0);
        PressOk();
    });
    EXPECT_EQ(ReadBytes("conf.inf"), "0\n0\n");
    EXPECT_EQ(Com1.Speed(), B38400) << "the reload read the choice back";
    EXPECT_TRUE(Boxes.Boxes.empty());
    EXPECT_FALSE(Form2->Visible());
    EXPECT_TRUE(Form1->Timer1->Enabled());
}

TEST_F(SerialPortDialog, APortThatCannotBeReopenedIsReportedAndTheDialogCloses)
{
    std::filesystem::create_symlink("/nonexistent/ttyUSB7", Scratch.PortsDir() / "COM7");
    OpenDialog([&] {
        Choose(Form2->Port_s, 6);
        PressOk();
    });
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0].Request.Text, "Port is open");
    EXPECT_EQ(PortHandle, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(Form1->Timer1->Enabled());
    EXPECT_FALSE(Form2->Visible());

    // Plugged in afterwards: taken up by itself, without another box.
    std::filesystem::remove(Scratch.PortsDir() / "COM7");
    PtyPort com7(Scratch.PortsDir(), "COM7");
    const LiveThermometer thermometer(com7.Master(), "18.5");
    EXPECT_TRUE(QTest::qWaitFor([] { return Form1->Temp->Caption() == "18.5"; }, 2000));
    EXPECT_EQ(Boxes.Boxes.size(), 1u);
}

// Unplugged while the dialog is up: the reopen at OK fails, and the last reading must not stay
// up behind the box and for the seconds until the silent polls run out.
TEST_F(SerialPortDialog, AReopenThatFailsAtOkShowsWaitAtOnce)
{
    const LiveThermometer thermometer(Com1.Master(), "21.5");
    ASSERT_TRUE(QTest::qWaitFor([] { return Form1->Temp->Caption() == "21.5"; }, 5000));
    AnsiString shownAtBox;
    Boxes.OnBox = [&] { shownAtBox = Form1->Temp->Caption() + Form1->Label2->Caption(); };
    OpenDialog([&] {
        std::filesystem::remove(Scratch.PortsDir() / "COM1");
        std::filesystem::create_symlink("/nonexistent/ttyUSB0", Scratch.PortsDir() / "COM1");
        PressOk();
    });
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(shownAtBox, "Wait");
    EXPECT_EQ(Form1->Temp->Caption(), "Wait");
}

// The window the real box is kept above, read while it is up; `show` brings it.
QWindow* BoxOwner(const std::function<void()>& show)
{
    QWindow* owner = nullptr;
    const MessageBoxHandler recorder = ReplaceMessageBoxHandler(nullptr);
    WhileBoxShown(show, [&](QMessageBox& box) { owner = box.windowHandle()->transientParent(); });
    ReplaceMessageBoxHandler(recorder);
    return owner;
}

TEST_F(SerialPortDialog, TheBoxBelongsToTheDialogWhileItIsUpElseToTheMainWindow)
{
    std::filesystem::create_symlink("/nonexistent/ttyUSB7", Scratch.PortsDir() / "COM7");
    QWindow* fromOk = nullptr;
    bool dialogUp = false;
    OpenDialog([&] {
        Choose(Form2->Port_s, 6);
        fromOk = BoxOwner([&] {
            QTimer::singleShot(0, [&] { dialogUp = Form2->Visible(); });
            PressOk();
        });
    });
    EXPECT_TRUE(dialogUp) << "the box came while the dialog was still up";
    EXPECT_EQ(fromOk, WindowOf(*Form2)->windowHandle()) << "a click on the dialog would raise it over the box";

    QWindow* fromMain = BoxOwner([] { ShowMessageBox({"Port is open", "Error!", BoxIconError}); });
    EXPECT_EQ(fromMain, WindowOf(*Form1)->windowHandle());
}

}  // namespace
