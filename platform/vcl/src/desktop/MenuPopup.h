// A drop-down menu that closes under a WaylandEventHold, as windows do: it
// has the keyboard while open, so the compositor names it as it closes.
#pragma once

#include <QMenu>

class MenuPopup : public QMenu {
public:
    using QMenu::QMenu;

    void setVisible(bool visible) override;
};
