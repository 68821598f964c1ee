// The frame a window manager puts around a top-level window, heard of as the
// manager sets it, never waited for: some answer a request for it before the
// window is mapped, some only frame the window.
#pragma once

#include <functional>
#include <optional>

#include <QMargins>

class QWidget;

// The frame the X window manager last set on `window`: a former showing's,
// or its answer to a request. Nothing off X or where it set none.
std::optional<QMargins> SetFrameExtents(QWidget* window);

// For `window`, created and not yet mapped: asks the X window manager for
// its frame where the manager offers to tell it, and calls `framed` each time
// the manager sets one, from the event loop. `real` is false for an empty
// frame: mutter 48 answers the request so, then frames the window with a
// title bar. The calls end with a real one. False off X or with no manager
// running, where nothing will call.
bool WatchFrame(QWidget* window, std::function<void(const QMargins& frame, bool real)> framed);
