// Finds an entry of a window's menu bar, to choose it as the user would.
#pragma once

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

// Null when the window's menu bar has no such menu or entry.
inline QAction* MenuItem(const QWidget* window, const QString& menu, const QString& item)
{
    const auto* bar = window->findChild<QMenuBar*>();
    if (bar == nullptr) {
        return nullptr;
    }
    for (const QAction* top : bar->actions()) {
        if (top->text() == menu && top->menu() != nullptr) {
            for (QAction* entry : top->menu()->actions()) {
                if (entry->text() == item) {
                    return entry;
                }
            }
        }
    }
    return nullptr;
}
