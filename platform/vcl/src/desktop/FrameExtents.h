// The frame a window manager puts around a top-level window: known before the
// window is mapped where the manager answers the request for it, otherwise
// as soon as the manager has framed the window.
#pragma once

#include <functional>
#include <optional>

#include <QMargins>

class QWidget;

// Asks the X window manager for the frame `window` will get (it creates the
// native window, still unmapped); nothing where no manager answers: a bare X
// server, or a platform other than X.
std::optional<QMargins> RequestFrameExtents(QWidget* window);

// Calls `framed` once, with the frame, when the X window manager frames
// `window` (after it is mapped). False off X or with no manager running,
// where nothing will.
bool WhenFramed(QWidget* window, std::function<void(const QMargins&)> framed);
// Right after `window` is shown: waits a little for the manager to frame
// it, so that `framed` runs before the window has been on screen long.
void AwaitFrame(QWidget* window);
