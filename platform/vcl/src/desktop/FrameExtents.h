// The frame a window manager puts around a top-level
// window, known before the window is mapped so it can be placed once.
#pragma once

#include <optional>

#include <QMargins>

class QWidget;

// Asks the X window manager for the frame `window` will get (it creates the
// native window, still unmapped); nothing where no manager answers: a bare X
// server, or a platform other than X.
std::optional<QMargins> RequestFrameExtents(QWidget* window);
