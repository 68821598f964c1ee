#include "Forms.h"
#include "Prog.h"
#include "Serial_port.h"
#include "Win32.h"

int main()
{
    StartEarlyPortLook();
    try {
        Application->Initialize();
        Application->SetTitle("Caldora");
        Application->CreateForm(Form1);
        Application->CreateForm(Form2);
        Application->Run();
    } catch (const Exception& error) {
        Application->ShowException(&error);
    } catch (...) {
        const Exception unknown("");
        Application->ShowException(&unknown);
    }
    return 0;
}
