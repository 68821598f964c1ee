#include "Menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "FormInternals.h"
#include "Forms.h"
#include "QtBridge.h"

TMenuItem::TMenuItem(TComponent* Owner) : TComponent(Owner), Action(new QAction)
{
    // Queued, so the menu has closed before the handler runs (it may open a
    // modal window).
    QObject::connect(
        Action, &QAction::triggered, Action, [this] { DeliverNotify(OnClick, this); }, Qt::QueuedConnection);
}

TMenuItem::~TMenuItem()
{
    delete Action;
    delete Submenu;
}

void TMenuItem::SetCaption(const AnsiString& caption)
{
    Action->setText(QStringLiteral("&") + ToQString(caption));
    if (Submenu != nullptr) {
        Submenu->setTitle(Action->text());
    }
}

void TMenuItem::Add(TMenuItem* item)
{
    if (Submenu == nullptr) {
        Submenu = new QMenu(Action->text());
        Action->setMenu(Submenu);
    }
    Submenu->addAction(item->Action);
}

TMainMenu::TMainMenu(TComponent* Owner) : TComponent(Owner), MenuBar(new QMenuBar) { MenuBar->setNativeMenuBar(false); }

TMainMenu::~TMainMenu() { delete MenuBar; }

void TMainMenu::Add(TMenuItem* item) { MenuBar->addAction(item->Action); }
