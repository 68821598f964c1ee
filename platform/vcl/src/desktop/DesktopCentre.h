// Where a top-level window goes to stand in the middle of the whole desktop,
// all screens together, its frame counted.
#pragma once

#include <optional>

#include <QMargins>

class QWidget;

// Places `window` with the frame the manager `told` beforehand; without one,
// with the frame Qt knows, which is none until the window is on screen.
void CentreOnDesktop(QWidget* window, const std::optional<QMargins>& told);
