// KWin offers minimise on every normal and dialog window, whatever the Motif
// hints say, and minimising the modal dialog hides the whole program. It
// offers none on a utility window, which a modal window that belongs to
// another may be and still take the focus; a window of its own may not,
// as KWin then gives it no focus, so the main window keeps its minimise.
#pragma once

class QWidget;

// Before `window` is mapped: declares it a utility window where the X
// window manager is KWin and the window is modal and belongs to another.
// Nothing elsewhere.
void RefuseMinimise(QWidget* window);
