// Whether the windows draw their own title bar. A Wayland compositor without
// server-side decorations leaves the title bar to the client, and Qt's own
// then shows minimise and maximise buttons the forms do not have and cuts
// short the caption of a small window.
#pragma once

#include <optional>

// Asked once per process, and only on Wayland: elsewhere it costs nothing.
bool OwnTitleBarNeeded();

// Whether the own title bar takes GNOME's look: in a GNOME session, with a Qt
// that gives GNOME sessions GNOME's look itself (it ships its Adwaita title
// bar, from Qt 6.5 on). Elsewhere the bar keeps the desktop's colours, as
// every other Qt program's there.
bool GnomeLookWanted();

// Whether the compositor at WAYLAND_DISPLAY offers server-side decorations;
// nothing when it cannot be reached.
std::optional<bool> CompositorDecorates();

// For tests: windows made from now on get their own title bar whatever the
// platform (`on`), or follow the platform again.
void ForceOwnTitleBar(bool on);
// For tests: bars made from now on take GNOME's look (`on`), or follow the session again.
void ForceGnomeLook(bool on);
