// The frame a top-level window draws itself where the compositor draws none:
// its own title bar above and a thin border all round, which add to the
// window's contents as a window manager's frame would.
#pragma once

class QWidget;
class TitleBar;

// Gives `window` the title bar and the border's room; once per window.
TitleBar* AddOwnFrame(QWidget* window);
// For the window's resize and paint events.
void PlaceOwnFrame(QWidget* window, TitleBar* title);
void PaintOwnFrame(QWidget* window);
