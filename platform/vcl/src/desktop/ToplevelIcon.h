// The icon a Wayland compositor shows for a window only when the client sends
// it (KWin 6: task bar, switcher, title bar): Qt 6.8 sends none, so each
// top-level window's icon goes over xdg-toplevel-icon from here.
#pragma once

// From now on each top-level window, whenever it is shown, sends its icon,
// where the compositor offers the protocol. Elsewhere, and on X11, nothing.
void SendToplevelIcons();
