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
// `window` (after it is mapped). False off X, where it never will.
bool WhenFramed(QWidget* window, std::function<void(const QMargins&)> framed);
