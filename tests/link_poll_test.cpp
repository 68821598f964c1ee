#include <chrono>

#include <gtest/gtest.h>

#include "ConfigFile.h"
#include "LinkSettings.h"
#include "Prog.h"
#include "SerialPort.h"
#include "Thermometer.h"
#include "support/AnsiPrint.h"
#include "support/BoxRecorder.h"
#include "support/Files.h"
#include "support/OneShotThermometer.h"
#include "support/PtyPort.h"
#include "support/Render.h"
#include "support/ScratchDir.h"

namespace {

using std::chrono::milliseconds;

class Polling : public ::testing::Test {
protected:
    Polling() : Port(Scratch.PortsDir(), "COM1")
    {
        ResetLinkSettings();
        Application->CreateForm(Form1);
        OpenPort();
    }
    ~Polling() override
    {
        ClosePort();
        delete Form1;
        Form1 = nullptr;
        ReplyText = "";
        SilentPolls = 0;
        ResetLinkSettings();
    }

    ScratchDir Scratch;
    BoxRecorder Boxes;
    PtyPort Port;
};

TEST_F(Polling, ShowsTheAnswerAndTheUnit)
{
    {
        OneShotThermometer thermometer(Port.Master(), "23.5\r\n");
        PollThermometer();
    }
    EXPECT_EQ(ReplyText, "23.5\r\n");
    EXPECT_EQ(Form1->Temp->Caption(), "23.5\r\n");
    EXPECT_EQ(Form1->Label2->Caption(),
              "\xB0"
              "C");

    const QImage shown = RenderClient(*Form1);
    Form1->Temp->SetCaption("23.5");
    EXPECT_EQ(RenderClient(*Form1), shown) << "the first line reads 23.5";
}

TEST_F(Polling, AnAnswerThatStartsAfterTheFirstWaitGaveUpIsStillCollected)
{
    OneShotThermometer thermometer(Port.Master(), "19.0", milliseconds(700));
    PollThermometer();
    EXPECT_EQ(Form1->Temp->Caption(), "19.0");
}

TEST_F(Polling, TakesAtMostTheFirst256BytesAndTheNextQueryDropsTheRest)
{
    std::string flood;
    for (int i = 0; i < 300; ++i) {
        flood += static_cast<char>('0' + i % 10);
    }
    {
        OneShotThermometer thermometer(Port.Master(), flood);
        PollThermometer();
    }
    EXPECT_EQ(ReplyText, AnsiString(flood.c_str(), 256));
    OneShotThermometer thermometer(Port.Master(), "7");
    PollThermometer();
    EXPECT_EQ(ReplyText, "7");
}

TEST_F(Polling, AStaleAnswerNeverReachesTheNextReceive)
{
    Port.Send("99.9\r\n");
    WaitForInput();
    OneShotThermometer thermometer(Port.Master(), "20.1");
    PollThermometer();
    EXPECT_EQ(ReplyText, "20.1");
}

TEST_F(Polling, ControlBytesStayInTheReplyAndTheLabelEndsAtNul)
{
    OneShotThermometer thermometer(Port.Master(), std::string("2\0"
                                                              "3",
                                                              3));
    PollThermometer();
    EXPECT_EQ(ReplyText, AnsiString("2\0"
                                    "3",
                                    3));
    EXPECT_EQ(Form1->Temp->Caption(), "2");
}

TEST_F(Polling, ASilentThermometerChangesNothing)
{
    const auto start = std::chrono::steady_clock::now();
    PollThermometer();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, milliseconds(2700));
    EXPECT_LT(took, milliseconds(15000));
    EXPECT_EQ(Form1->Temp->Caption(), "Wait");
    EXPECT_EQ(Form1->Label2->Caption(), "");
    EXPECT_EQ(Port.Receive(), "t") << "one query, no retries";
}

TEST_F(Polling, EachTickSendsOneQuery)
{
    OneShotThermometer thermometer(Port.Master(), "1");
    Form1->Timer1->SetEnabled(true);
    Form1->Timer1->Tick();
    EXPECT_EQ(Form1->Temp->Caption(), "1");
    EXPECT_EQ(Port.Receive(), "") << "the responder took the one query; no second one followed";
}

const char* const Unit =
    "\xB0"
    "C";

// Each silent poll takes 2.7 s, so one run covers the whole sequence.
TEST_F(Polling, ThreeSilentPollsInARowBringBackWaitAndTheNextAnswerShowsAtOnce)
{
    PollThermometer();
    PollThermometer();
    EXPECT_EQ(Form1->Temp->Caption(), "Wait") << "silent from the start";
    EXPECT_EQ(Form1->Label2->Caption(), "");
    {
        OneShotThermometer thermometer(Port.Master(), "21.0");
        PollThermometer();
    }
    EXPECT_EQ(Form1->Temp->Caption(), "21.0") << "the silent polls before it do not count against it";
    PollThermometer();
    PollThermometer();
    EXPECT_EQ(Form1->Temp->Caption(), "21.0") << "two silent polls keep the reading";
    EXPECT_EQ(Form1->Label2->Caption(), Unit);
    PollThermometer();
    EXPECT_EQ(Form1->Temp->Caption(), "Wait") << "the third one in a row";
    EXPECT_EQ(Form1->Label2->Caption(), "");
    OneShotThermometer thermometer(Port.Master(), "21.5");
    PollThermometer();
    EXPECT_EQ(Form1->Temp->Caption(), "21.5");
    EXPECT_EQ(Form1->Label2->Caption(), Unit);
}

TEST_F(Polling, AnUnpluggedThermometerBringsBackWaitAndAReplugShowsAtOnce)
{
    {
        OneShotThermometer thermometer(Port.Master(), "22.0");
        PollThermometer();
    }
    Port.CloseMaster();
    const auto start = std::chrono::steady_clock::now();
    PollThermometer();
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(1000)) << "no waiting on a device that is gone";
    EXPECT_EQ(Form1->Temp->Caption(), "Wait") << "at once, not after three silent polls";
    EXPECT_EQ(Form1->Label2->Caption(), "");
    EXPECT_EQ(PortHandle, INVALID_HANDLE_VALUE) << "let go";

    PtyPort replugged(Scratch.PortsDir(), "COM2");
    WriteBytes("conf.inf", "1\n2\n");
    ClosePort();
    OpenPort();
    OneShotThermometer thermometer(replugged.Master(), "22.5");
    PollThermometer();
    EXPECT_EQ(Form1->Temp->Caption(), "22.5");
    EXPECT_EQ(Form1->Label2->Caption(), Unit);
}

struct RateCase {
    int Index;
    char Code;
};

TEST_F(Polling, TheRateCommandAnnouncesTheRateThePortReopensAt)
{
    for (const RateCase& c : {RateCase{0, '\x00'}, {1, '\x01'}, {2, '\x02'}, {-1, '\x02'}}) {
        SendRateCommand(c.Index);
        EXPECT_EQ(Port.ReceiveCount(2), std::string({'O', c.Code})) << c.Index;
    }
}

}  // namespace
