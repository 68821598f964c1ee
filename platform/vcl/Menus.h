// The main menu bar of a form and its items.
#pragma once

#include "AnsiString.h"
#include "Classes.h"

class QAction;
class QMenu;
class QMenuBar;
class TForm;

class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* Owner);
    ~TMenuItem() override;

    // The first letter becomes the item's hot key.
    void SetCaption(const AnsiString& caption);
    void Add(TMenuItem* item);

    TNotifyEvent OnClick;

private:
    friend class TMainMenu;

    QAction* Action;
    QMenu* Submenu = nullptr;
};

// Laid out left to right across the top of the form that owns it.
class TMainMenu : public TComponent {
public:
    explicit TMainMenu(TComponent* Owner);
    ~TMainMenu() override;

    void Add(TMenuItem* item);
    QMenuBar* Bar() const { return MenuBar; }

private:
    QMenuBar* MenuBar;
};
