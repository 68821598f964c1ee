/*
 * Keeps a WaylandEventHold alive while a visible menu hides; other calls go straight to QMenu.
 */
#include "MenuPopup.h"

#include "WaylandEventHold.h"

void MenuPopup::setVisible(bool visible)
{
    if (visible || !isVisible()) {
        QMenu::setVisible(visible);
        return;
    }
    const WaylandEventHold hold;
    QMenu::setVisible(false);
}
