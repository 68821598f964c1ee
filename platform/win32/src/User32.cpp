#include "MessageBox.h"
#include "Win32.h"

static_assert(MB_OK == BoxOk && MB_ICONERROR == BoxIconError && IDOK == BoxResultOk);

// Owner windows are not honoured: every box is modal to the whole program,
// so nothing behind it can start a second action while it is up.
int MessageBoxA(HWND, LPCSTR lpText, LPCSTR lpCaption, UINT uType)
{
    return ShowMessageBox({lpText, lpCaption, uType});
}
