#include "Prog.h"

#include "ConfigFile.h"
#include "SerialPort.h"
#include "Serial_port.h"
#include "Thermometer.h"

TForm1* Form1 = nullptr;

namespace {

TLabel* PlaceLabel(TForm* form, int left, int top, int width, const AnsiString& caption, TColor color, bool emphasised)
{
    auto* label = new TLabel(form);
    label->SetBounds(left, top, width, 42);
    label->SetCaption(caption);
    label->Font()->SetName("Segoe Print");
    label->Font()->SetHeight(-24);
    label->Font()->SetColor(color);
    label->Font()->SetStyle({.Bold = emphasised, .Italic = emphasised});
    return label;
}

}  // namespace

TForm1::TForm1(TComponent* Owner) : TForm(Owner)
{
    SetCaption("Caldora");
    SetBorderStyle(bsSingle);
    SetBorderIcons({.SystemMenu = true, .Minimize = false, .Maximize = false});
    SetColor(clSkyBlue);
    Font()->SetName("MS Sans Serif");
    Font()->SetHeight(-11);
    SetPosition(poDesktopCenter);
    SetClientSize(196, 110);

    Label1 = PlaceLabel(this, 16, 8, 177, "Temperatura:", clWindowText, false);
    Temp = PlaceLabel(this, 48, 48, 81, "Wait", clMaroon, true);
    Label2 = PlaceLabel(this, 112, 48, 41, "", clMaroon, true);
    Label2->ReadWith(Temp);

    Menu_T = new TMainMenu(this);
    Options1 = new TMenuItem(this);
    Options1->SetCaption("Options");
    Menu_T->Add(Options1);
    Serialport1 = new TMenuItem(this);
    Serialport1->SetCaption("Serial port");
    Serialport1->OnClick = [this](TObject* Sender) { Serialport1Click(Sender); };
    Options1->Add(Serialport1);
    SetMenu(Menu_T);

    Timer1 = new TTimer(this);
    Timer1->SetEnabled(false);
    Timer1->SetInterval(1000);
    Timer1->OnTimer = [this](TObject* Sender) { Timer1Timer(Sender); };

    OnCreate = [this](TObject* Sender) { FormCreate(Sender); };
    OnShow = [this](TObject* Sender) { FormShow(Sender); };
    OnClose = [this](TObject* Sender, TCloseAction& Action) { FormClose(Sender, Action); };
}

void TForm1::FormCreate(TObject*) { EnsureConfigFile(); }

void TForm1::FormShow(TObject*)
{
    OpenPort();
    Timer1->SetEnabled(true);
}

void TForm1::FormClose(TObject*, TCloseAction&)
{
    // Stop first, so no tick can run against a closed handle.
    Timer1->SetEnabled(false);
    ClosePort();
}

void TForm1::Serialport1Click(TObject*) { Form2->ShowModal(); }

void TForm1::Timer1Timer(TObject*) { PollThermometer(); }
