// The main window: shows the temperature and drives the poll.
#pragma once

#include "ExtCtrls.h"
#include "Forms.h"
#include "Menus.h"
#include "StdCtrls.h"

class TForm1 : public TForm {
public:
    explicit TForm1(TComponent* Owner);

    TMainMenu* Menu_T;
    TMenuItem* Options1;
    TMenuItem* Serialport1;
    TTimer* Timer1;
    TLabel* Label1;
    TLabel* Temp;
    TLabel* Label2;

    void FormCreate(TObject* Sender);
    void FormShow(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void Serialport1Click(TObject* Sender);
    void Timer1Timer(TObject* Sender);
};

extern TForm1* Form1;
