#include "Thermometer.h"

#include "LinkSettings.h"
#include "Prog.h"
#include "SerialPort.h"
#include "StdCtrls.h"

AnsiString ReplyText;

namespace {

constexpr int WaitsPerPoll = 9;
constexpr DWORD ReplyLimit = sizeof(RxBuffer);
const char* const DegreesCelsius =
    "\xB0"
    "C";

}  // namespace

unsigned char RateCodeFor(int rateIndex)
{
    // No selection opens at the fastest rate, so announce that one too.
    return (rateIndex >= 0 && rateIndex < RateChoiceCount) ? static_cast<unsigned char>(rateIndex) : 0x02;
}

void PollThermometer()
{
    FlushFileBuffers(PortHandle);
    TxBuffer[0] = 't';
    SendBytes(PortHandle, TxBuffer, 1);
    for (int wait = 0; wait < WaitsPerPoll; ++wait) {
        WaitForInput();
    }
    ReceiveBytes(PortHandle, RxBuffer, &ReceivedCount, ReplyLimit);
    if (ReceivedCount == 0) {
        return;
    }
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
