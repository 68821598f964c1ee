#include "MenuPopup.h"

#include "WaylandEventHold.h"

void MenuPopup::setVisible(bool visible)
{
    if (visible) {
        QMenu::setVisible(true);
        return;
    }
    const WaylandEventHold hold;
    QMenu::setVisible(false);
}
