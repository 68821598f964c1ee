// Whether the windows draw their own title bar. A Wayland compositor without
// server-side decorations leaves the title bar to the client, and Qt's own
// then shows minimise and maximise buttons the forms do not have and cuts
// short the caption of a small window.
#pragma once

#include <optional>

// Asked once per process, and only on Wayland: elsewhere it costs nothing.
bool OwnTitleBarNeeded();

// Whether the compositor at WAYLAND_DISPLAY offers server-side decorations;
// nothing when it cannot be reached.
std::optional<bool> CompositorDecorates();

// For tests: windows made from now on get their own title bar whatever the
// platform (`on`), or follow the platform again.
void ForceOwnTitleBar(bool on);
