// Where a top-level window goes to stand in the middle of the whole desktop,
// all screens together, its frame counted.
#pragma once

class QWidget;

// For `window`, at its final size and not yet mapped; once a showing. Placed
// at once with the frame it had before or the last window got, and placed
// again, without waiting, as soon as the X manager sets another: mutter and
// KWin tell the frame only once they have framed the window.
void CentreOnDesktop(QWidget* window);
