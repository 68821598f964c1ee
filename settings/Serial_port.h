// The Serial Port dialog: chooses the port and the rate.
#pragma once

#include "ExtCtrls.h"
#include "Forms.h"
#include "StdCtrls.h"

class TForm2 : public TForm {
public:
    explicit TForm2(TComponent* Owner);
    ~TForm2() override;

    TBitBtn* BitBtn1;
    TComboBox* Port_s;
    TComboBox* Port_b;
    TImage* Image1;
    TLabel* Label1;
    TLabel* Label2;

    void FormShow(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void BitBtn1Click(TObject* Sender);
};

extern TForm2* Form2;
