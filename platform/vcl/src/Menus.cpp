#include "Menus.h"

#include "FormInternals.h"
#include "Native.h"
#include "QtBridge.h"
#include "desktop/MenuPopup.h"

TMenuItem::TMenuItem(TComponent* Owner) : TComponent(Owner), Parts(std::make_unique<Native>())
{
    // Queued, so the menu has closed before the handler runs (it may open a
    // modal window).
    QAction* action = &Parts->Action;
    QObject::connect(
        action, &QAction::triggered, action, [this] { DeliverNotify(OnClick, this); }, Qt::QueuedConnection);
}

// The submenu goes before the action it hangs from.
TMenuItem::~TMenuItem() { Parts->Submenu.reset(); }

void TMenuItem::SetCaption(const AnsiString& caption)
{
    Parts->Action.setText(QStringLiteral("&") + ToQString(caption));
    if (Parts->Submenu != nullptr) {
        Parts->Submenu->setTitle(Parts->Action.text());
    }
}

void TMenuItem::Add(TMenuItem* item)
{
    if (Parts->Submenu == nullptr) {
        Parts->Submenu = std::make_unique<MenuPopup>(Parts->Action.text());
        Parts->Action.setMenu(Parts->Submenu.get());
    }
    Parts->Submenu->addAction(&item->Parts->Action);
}

TMainMenu::TMainMenu(TComponent* Owner) : TComponent(Owner), Parts(std::make_unique<Native>())
{
    Parts->Bar.setNativeMenuBar(false);
}

TMainMenu::~TMainMenu() = default;

void TMainMenu::Add(TMenuItem* item) { Parts->Bar.addAction(&item->Parts->Action); }
