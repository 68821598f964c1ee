#include <termios.h>

#include <gtest/gtest.h>

#include "ConfigFile.h"
#include "LinkSettings.h"
#include "SerialPort.h"
#include "SysUtils.h"
#include "support/BoxRecorder.h"
#include "support/Files.h"
#include "support/PtyPort.h"
#include "support/ScratchDir.h"

namespace {

class OpeningThePort : public ::testing::Test {
protected:
    OpeningThePort() { ResetLinkSettings(); }
    ~OpeningThePort() override
    {
        ClosePort();
        ResetLinkSettings();
    }

    ScratchDir Scratch;
    BoxRecorder Boxes;
};

struct OpenCase {
    std::string File;
    std::string Port;
    speed_t Speed;
};

TEST_F(OpeningThePort, OpensTheChosenPortAtTheChosenRate)
{
    const OpenCase cases[] = {
        {"0\n2\n", "COM1", B115200},
        {"0\n0", "COM1", B38400},
        {"0\n1", "COM1", B57600},
        {"5\n1", "COM6", B57600},
        {"7\n0", "COM8", B38400},
        // No selection: COM1 at 115200.
        {"8\n3", "COM1", B115200},
    };
    for (const OpenCase& c : cases) {
        PtyPort port(Scratch.PortsDir(), c.Port);
        WriteBytes("conf.inf", c.File);
        OpenPort();
        ASSERT_NE(PortHandle, INVALID_HANDLE_VALUE) << c.File;
        EXPECT_STREQ(PortName, c.Port.c_str());
        EXPECT_EQ(port.Speed(), c.Speed) << c.File;
        ClosePort();
        EXPECT_EQ(PortHandle, INVALID_HANDLE_VALUE);
    }
    EXPECT_TRUE(Boxes.Boxes.empty());
}

TEST_F(OpeningThePort, SetsARaw8N1LineWithoutFlowControl)
{
    PtyPort port(Scratch.PortsDir(), "COM1");
    EnsureConfigFile();
    OpenPort();
    const termios line = port.LineSettings();
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(line.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    EXPECT_EQ(line.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(PortDcb.fDtrControl, DTR_CONTROL_DISABLE);
    EXPECT_EQ(PortDcb.fRtsControl, RTS_CONTROL_DISABLE);
    EXPECT_EQ(PortDcb.fParity, 1u);
}

TEST_F(OpeningThePort, APortThatCannotBeOpenedIsReportedAndTheProgramRunsOn)
{
    std::filesystem::create_directories(Scratch.PortsDir());
    std::filesystem::create_symlink("/nonexistent/ttyUSB7", Scratch.PortsDir() / "COM1");
    EnsureConfigFile();
    OpenPort();
    EXPECT_EQ(PortHandle, INVALID_HANDLE_VALUE);
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0].Request.Text, "Port is open");
    EXPECT_EQ(Boxes.Boxes[0].Request.Caption, "Error!");
    EXPECT_EQ(Boxes.Boxes[0].Request.Style, MB_OK);
}

TEST_F(OpeningThePort, APortHeldElsewhereCannotBeOpened)
{
    PtyPort port(Scratch.PortsDir(), "COM1");
    const HANDLE other = CreateFileA("COM1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EnsureConfigFile();
    OpenPort();
    EXPECT_EQ(PortHandle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Boxes.Boxes.size(), 1u);
    CloseHandle(other);
}

TEST_F(OpeningThePort, ABadSettingsByteLeavesThePortAsItWas)
{
    PtyPort port(Scratch.PortsDir(), "COM1");
    WriteBytes("conf.inf", "x\n2\n");
    PortHandle = INVALID_HANDLE_VALUE;
    EXPECT_THROW(OpenPort(), EConvertError);
    EXPECT_EQ(PortHandle, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(Boxes.Boxes.empty());
}

class TheLine : public OpeningThePort {
protected:
    TheLine() : Port(Scratch.PortsDir(), "COM1")
    {
        EnsureConfigFile();
        OpenPort();
    }

    PtyPort Port;
};

TEST_F(TheLine, SendDiscardsUnreadInputFirst)
{
    Port.Send("old answer");
    WaitForInput();
    const BYTE query[] = {'t'};
    EXPECT_TRUE(SendBytes(PortHandle, query, 1));
    EXPECT_EQ(Port.ReceiveCount(1), "t");
    ReceiveBytes(PortHandle, RxBuffer, &ReceivedCount, 256);
    EXPECT_EQ(ReceivedCount, 0u);
}

TEST_F(TheLine, ReceiveTakesAtMostTheMaximumAndLeavesTheRestQueued)
{
    Port.Send(std::string(300, '7'));
    for (int i = 0; i < 10; ++i) {
        WaitForInput();
    }
    ReceiveBytes(PortHandle, RxBuffer, &ReceivedCount, 256);
    EXPECT_EQ(ReceivedCount, 256u);
    ReceiveBytes(PortHandle, RxBuffer, &ReceivedCount, 256);
    EXPECT_EQ(ReceivedCount, 44u);
    ReceiveBytes(PortHandle, RxBuffer, &ReceivedCount, 256);
    EXPECT_EQ(ReceivedCount, 0u) << "an empty queue reads nothing";
}

TEST_F(TheLine, WaitReturnsAfterOneSleepOnceInputIsQueued)
{
    Port.Send("2");
    WaitForInput();
    const auto start = std::chrono::steady_clock::now();
    WaitForInput();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

TEST_F(TheLine, WithNoAnswerAWaitSleepsAHundredTimes)
{
    CommStatus.cbInQue = 0;
    const auto start = std::chrono::steady_clock::now();
    WaitForInput();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(300));
    EXPECT_LT(took, std::chrono::milliseconds(3000));
}

TEST(WaitingForInput, OnAPortThatIsNotOpenEndsAfterOneSleep)
{
    PortHandle = INVALID_HANDLE_VALUE;
    CommStatus.cbInQue = 0;
    const auto start = std::chrono::steady_clock::now();
    WaitForInput();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

TEST(PortTables, NamesAndRatesByIndex)
{
    EXPECT_STREQ(PortNameFor(0), "COM1");
    EXPECT_STREQ(PortNameFor(7), "COM8");
    EXPECT_STREQ(PortNameFor(-1), "COM1");
    EXPECT_STREQ(PortNameFor(8), "COM1");
    EXPECT_EQ(BaudRateFor(0), 38400u);
    EXPECT_EQ(BaudRateFor(1), 57600u);
    EXPECT_EQ(BaudRateFor(2), 115200u);
    EXPECT_EQ(BaudRateFor(-1), 115200u);
    EXPECT_EQ(BaudRateFor(3), 115200u);
}

}  // namespace
