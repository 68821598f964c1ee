#include "Thermometer.h"

#include "LinkSettings.h"
#include "Prog.h"
#include "SerialPort.h"
#include "StdCtrls.h"

AnsiString ReplyText;
int SilentPolls = 0;

namespace {

constexpr int WaitsPerPoll = 9;
// One lost answer is noise; three in a row (about eight seconds) mean the
// thermometer is gone and the last reading no longer holds.
constexpr int SilentPollLimit = 3;
constexpr DWORD ReplyLimit = sizeof(RxBuffer);
const char* const DegreesCelsius =
    "\xB0"
    "C";
const char* const WaitingText = "Wait";

// 38400, 57600 and 115200 baud, in the order of the rate list.
constexpr BYTE RateCodes[RateChoiceCount] = {0x00, 0x01, 0x02};

// No selection reopens at the fastest rate, so that is the one announced.
BYTE RateCodeFor(int rateIndex)
{
    return (rateIndex >= 0 && rateIndex < RateChoiceCount) ? RateCodes[rateIndex] : RateCodes[RateChoiceCount - 1];
}

void CountSilentPoll()
{
    if (SilentPolls < SilentPollLimit) {
        ++SilentPolls;
        if (SilentPolls == SilentPollLimit) {
            ShowWaiting();
        }
    }
}

}  // namespace

void ShowWaiting()
{
    SilentPolls = SilentPollLimit;
    // The port is also opened where no window is made (the link's own tests).
    if (Form1 != nullptr) {
        Form1->Temp->SetCaption(WaitingText);
        Form1->Label2->SetCaption("");
    }
}

void PollThermometer()
{
    if (PortIsOpen() && PortDeviceGone()) {
        // Let go at once, so the device can be taken up again when it is back.
        ClosePort();
        ShowWaiting();
    }
    if (!PortIsOpen()) {
        ReconnectPort();
    }
    if (!PortIsOpen()) {
        // Nothing can be sent or heard: the tick neither waits nor freezes the window.
        CountSilentPoll();
        return;
    }
    FlushFileBuffers(PortHandle);
    TxBuffer[0] = 't';
    SendBytes(PortHandle, TxBuffer, 1);
    for (int wait = 0; wait < WaitsPerPoll; ++wait) {
        WaitForInput();
    }
    ReceiveBytes(PortHandle, RxBuffer, &ReceivedCount, ReplyLimit);
    ShowReceivedReply();
}

void ShowReceivedReply()
{
    if (ReceivedCount == 0) {
        CountSilentPoll();
        return;
    }
    SilentPolls = 0;
    ReplyText = "";
    for (DWORD i = 0; i < ReceivedCount; ++i) {
        ReplyText += static_cast<char>(RxBuffer[i]);
    }
    Form1->Temp->SetCaption(ReplyText);
    Form1->Label2->SetCaption(DegreesCelsius);
}

void SendRateCommand(int rateIndex)
{
    TxBuffer[0] = 'O';
    TxBuffer[1] = RateCodeFor(rateIndex);
    SendBytes(PortHandle, TxBuffer, 2);
    FlushFileBuffers(PortHandle);
}
