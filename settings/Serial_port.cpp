#include "Serial_port.h"

#include "ComPorts.h"
#include "ConfigFile.h"
#include "LinkSettings.h"
#include "Prog.h"
#include "SerialPort.h"
#include "Thermometer.h"

TForm2* Form2 = nullptr;

TForm2::TForm2(TComponent* Owner) : TForm(Owner)
{
    SetCaption("Serial Port");
    SetBorderStyle(bsSingle);
    SetBorderIcons({.SystemMenu = true, .Minimize = false, .Maximize = false});
    SetColor(clBtnFace);
    Font()->SetName("MS Sans Serif");
    Font()->SetHeight(-11);
    SetPosition(poDesktopCenter);
    SetIcon(":/art/serial-port-icon.xpm");
    SetClientSize(211, 161);

    Image1 = new TImage(this);
    Image1->SetBounds(128, 32, 73, 73);
    Image1->LoadPicture(":/art/serial-plug.xpm");

    Label1 = new TLabel(this);
    Label1->SetBounds(16, 16, 22, 13);
    Label1->SetCaption("Port:");
    Label2 = new TLabel(this);
    Label2->SetBounds(16, 64, 54, 13);
    Label2->SetCaption("Baud Rate:");

    BitBtn1 = new TBitBtn(this);
    BitBtn1->SetBounds(72, 120, 75, 25);
    BitBtn1->SetCaption("OK");
    BitBtn1->OnClick = [this](TObject* Sender) { BitBtn1Click(Sender); };

    Port_s = new TComboBox(this);
    Port_s->SetBounds(16, 32, 97, 21);
    for (const char* name : {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8"}) {
        Port_s->AddItem(name);
    }
    Port_s->SetDropDownCount(4);
    Port_s->OnChange = [this](TObject*) { SetLinkPort(Port_s->ItemIndex()); };

    Port_b = new TComboBox(this);
    Port_b->SetBounds(16, 80, 97, 21);
    for (const char* rate : {"38400", "57600", "115200"}) {
        Port_b->AddItem(rate);
    }
    Port_b->SetDropDownCount(8);
    Port_b->OnChange = [this](TObject*) { SetLinkRate(Port_b->ItemIndex()); };
    Label1->SetFocusControl(Port_s);
    Label2->SetFocusControl(Port_b);

    // The lists show the settings; only a list that disagrees is touched, so
    // text being typed into the other is left alone.
    const auto showSettings = [this] {
        if (Port_s->ItemIndex() != LinkSettings.PortIndex) {
            Port_s->SetItemIndex(LinkSettings.PortIndex);
        }
        if (Port_b->ItemIndex() != LinkSettings.RateIndex) {
            Port_b->SetItemIndex(LinkSettings.RateIndex);
        }
    };
    ListenToLinkSettings(this, showSettings);
    showSettings();

    OnShow = [this](TObject* Sender) { FormShow(Sender); };
    OnClose = [this](TObject* Sender, TCloseAction& Action) { FormClose(Sender, Action); };
}

TForm2::~TForm2() { StopListeningToLinkSettings(this); }

void TForm2::FormShow(TObject*)
{
    Form1->Timer1->SetEnabled(false);
    // A device plugged in since the last look gets its number before the user picks one.
    FindComPorts();
    for (int index = 0; index < Port_s->ItemCount(); ++index) {
        Port_s->SetItemDescription(index, DescribeComPort(PortNameFor(index)).c_str());
    }
}

// However the dialog goes, polling goes on: a paused poll would leave the last
// reading on screen looking live.
void TForm2::FormClose(TObject*, TCloseAction&) { Form1->Timer1->SetEnabled(true); }

void TForm2::BitBtn1Click(TObject*)
{
    SaveLinkSettings();
    SendRateCommand(LinkSettings.RateIndex);
    ClosePort();
    OpenPort();
    Form1->Timer1->SetEnabled(true);
    Close();
}
