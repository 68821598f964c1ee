// Where a top-level window goes to stand in the middle of the whole desktop,
// all screens together, its frame counted.
#pragma once

class QWidget;

// For `window`, at its final size and not yet mapped. Where the X manager
// tells the frame only once it has framed the window (KWin), the window is
// placed with the frame the last one got, and placed again as soon as the
// manager tells its own, if that differs.
void CentreOnDesktop(QWidget* window);

// Right after `window` is shown: where it was placed without knowing its
// frame, waits a little for the manager to frame it and places it again.
void SettleOnDesktop(QWidget* window);
