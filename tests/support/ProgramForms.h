// Ends a test's run of the program as closing it would, and frees its windows.
#pragma once

#include "LinkSettings.h"
#include "Prog.h"
#include "Serial_port.h"

inline void CloseProgram()
{
    if (Form1 != nullptr) {
        Form1->Close();
    }
    delete Form2;
    delete Form1;
    Form2 = nullptr;
    Form1 = nullptr;
    ResetLinkSettings();
}
