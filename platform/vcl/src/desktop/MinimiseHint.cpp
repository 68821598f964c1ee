#include "MinimiseHint.h"

#include <array>

#include <QWidget>
#include <QWindow>

#include "XcbCalls.h"

void RefuseMinimise(QWidget* window)
{
    xcb_connection_t* connection = X11Connection();
    if (connection == nullptr || !window->isModal() || window->windowHandle() == nullptr ||
        window->windowHandle()->transientParent() == nullptr) {
        return;
    }
    static const bool kwin = ManagerName(connection) == "KWin";
    if (!kwin) {
        return;
    }
    // Qt wrote the dialog type as the window was made; a manager takes the
    // first type it knows, so the dialog stays for any that knows no utility.
    const std::array<xcb_atom_t, 2> types = {Atom(connection, "_NET_WM_WINDOW_TYPE_UTILITY"),
                                             Atom(connection, "_NET_WM_WINDOW_TYPE_DIALOG")};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()),
                        Atom(connection, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, types.size(), types.data());
}
