// The Qt objects behind the layer's public classes, for the layer itself and
// for tests that look at what a person sees.
#pragma once

#include <memory>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include "Controls.h"
#include "Forms.h"
#include "Menus.h"
#include "desktop/FormWindow.h"

struct TControl::Native {
    explicit Native(QWidget* widget) : Widget(widget) {}
    std::unique_ptr<QWidget> Widget;
};

struct TMenuItem::Native {
    QAction Action;
    std::unique_ptr<QMenu> Submenu;
};

struct TMainMenu::Native {
    QMenuBar Bar;
};

struct NativeAccess {
    static QWidget* Widget(const TControl& control) { return control.Parts->Widget.get(); }
    static QWidget* Window(const TForm& form) { return form.Window; }
    static QWidget* Client(const TForm& form) { return form.Window->Client(); }
    static QMenuBar* MenuBar(const TMainMenu& menu) { return &menu.Parts->Bar; }
};

inline QWidget* WidgetOf(const TControl& control) { return NativeAccess::Widget(control); }
// The top-level window, frame and menu bar included.
inline QWidget* WindowOf(const TForm& form) { return NativeAccess::Window(form); }
// The window less its frame and menu bar.
inline QWidget* ClientOf(const TForm& form) { return NativeAccess::Client(form); }
inline QMenuBar* MenuBarOf(const TMainMenu& menu) { return NativeAccess::MenuBar(menu); }
