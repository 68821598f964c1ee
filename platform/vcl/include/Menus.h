// The main menu bar of a form and its items.
#pragma once

#include <memory>

#include "AnsiString.h"
#include "Classes.h"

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
    struct Native;
    std::unique_ptr<Native> Parts;
};

// Laid out left to right across the top of the form that owns it.
class TMainMenu : public TComponent {
public:
    explicit TMainMenu(TComponent* Owner);
    ~TMainMenu() override;

    void Add(TMenuItem* item);

private:
    friend struct NativeAccess;
    struct Native;
    std::unique_ptr<Native> Parts;
};
