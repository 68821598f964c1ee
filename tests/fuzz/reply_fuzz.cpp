// Arbitrary thermometer replies through what the poll does after its read:
// the reply text, the labels' captions and the drawing of the reading.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <QImage>
#include <QWidget>

#include "Forms.h"
#include "Native.h"
#include "Prog.h"
#include "SerialPort.h"
#include "Thermometer.h"

namespace {

QImage* Canvas = nullptr;

void Check(bool holds)
{
    if (!holds) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Application->Initialize();
    Application->SetTitle("Caldora");
    // Not CreateForm: its create handler would write conf.inf into the caller's folder.
    Form1 = new TForm1(Application);
    Canvas = new QImage(WidgetOf(*Form1->Temp)->size(), QImage::Format_RGB32);
    // The window goes before the static application object, as when Run ends.
    std::atexit([] {
        delete Form1;
        Form1 = nullptr;
        delete Canvas;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Each input starts from the display as the program starts, so a finding replays alone.
    SilentPolls = 0;
    Form1->Temp->SetCaption("Wait");
    Form1->Label2->SetCaption("");

    // The poll's read takes at most the buffer's size.
    ReceivedCount = static_cast<DWORD>(std::min(size, sizeof RxBuffer));
    std::memcpy(RxBuffer, data, ReceivedCount);
    ShowReceivedReply();

    if (ReceivedCount > 0) {
        const char* reply = reinterpret_cast<const char*>(data);
        Check(ReplyText == AnsiString(reply, static_cast<int>(ReceivedCount)));
        const std::size_t shown = std::find(reply, reply + ReceivedCount, '\0') - reply;
        Check(Form1->Temp->Caption() == AnsiString(reply, static_cast<int>(shown)));
        Check(Form1->Label2->Caption() ==
              "\xB0"
              "C");
    } else {
        Check(Form1->Temp->Caption() == "Wait");
    }
    WidgetOf(*Form1->Temp)->render(Canvas);
    return 0;
}
