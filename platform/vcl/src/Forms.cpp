#include "Forms.h"

#include <QEventLoop>
#include <QWindow>

#include "ArtLoading.h"
#include "FormInternals.h"
#include "Menus.h"
#include "Native.h"
#include "QtBridge.h"
#include "desktop/DesktopCentre.h"
#include "desktop/FormWindow.h"
#include "desktop/WaylandDecorations.h"
#include "desktop/WaylandEventHold.h"

TForm::TForm(TComponent* Owner) : TComponent(Owner), Window(new FormWindow)
{
    Window->OnCloseRequest = [this] { Close(); };
    FormFont.OnChange = [this] {
        // Each control keeps the font it took from the form when it was built,
        // as its own font says; only the form's own text follows.
        for (QWidget* control : Window->Client()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!control->testAttribute(Qt::WA_SetFont)) {
                control->setFont(control->font());
            }
        }
        Window->setFont(ToQFont(FormFont));
    };
    Window->setFont(ToQFont(FormFont));
    ApplyWindowFlags();
}

TForm::~TForm()
{
    if (EndModal) {
        EndModal();
    }
    DestroyComponents();
    delete Window;
    if (Application != nullptr && Application->Main == this) {
        Application->Main = nullptr;
    }
}

void TForm::SetCaption(const AnsiString& caption) { Window->setWindowTitle(ToQString(caption)); }

void TForm::SetClientSize(int width, int height) { Window->Client()->setFixedSize(width, height); }

void TForm::SetBorderStyle(TFormBorderStyle style)
{
    BorderStyle = style;
    ApplyWindowFlags();
}

void TForm::SetBorderIcons(TBorderIcons icons)
{
    BorderIcons = icons;
    ApplyWindowFlags();
}

void TForm::ApplyWindowFlags()
{
    const Qt::WindowFlags type = OwnedByMain ? Qt::Dialog : Qt::Window;
    if (OwnTitleBarNeeded()) {
        // Qt's stand-in frame would show buttons the form does not have. No
        // button hints here: with a close button hint Qt drops the frameless one.
        Window->UseOwnTitleBar(BorderIcons.SystemMenu);
        Window->setWindowFlags(type | Qt::FramelessWindowHint);
        return;
    }
    Qt::WindowFlags flags = type | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (BorderIcons.SystemMenu) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    if (BorderIcons.Minimize) {
        flags |= Qt::WindowMinimizeButtonHint;
    }
    if (BorderIcons.Maximize && BorderStyle == bsSizeable) {
        flags |= Qt::WindowMaximizeButtonHint;
    }
    if (BorderStyle == bsSingle) {
        flags |= Qt::MSWindowsFixedSizeDialogHint;
    }
    Window->setWindowFlags(flags);
}

void TForm::SetColor(TColor color)
{
    QPalette palette = Window->Client()->palette();
    palette.setColor(QPalette::Window, ToQColor(color));
    Window->Client()->setPalette(palette);
}

void TForm::SetPosition(TPosition position) { Position = position; }

void TForm::SetMenu(TMainMenu* menu) { Window->SetMenuBar(menu != nullptr ? MenuBarOf(*menu) : nullptr); }

void TForm::SetIcon(const AnsiString& resourcePath) { Window->setWindowIcon(LoadArtIcon(ToQString(resourcePath))); }

void TForm::FollowMainForm()
{
    const TForm* main = Application != nullptr ? Application->MainForm() : nullptr;
    const bool owned = main != nullptr && main != this && main->Visible();
    if (owned != OwnedByMain) {
        OwnedByMain = owned;
        ApplyWindowFlags();
    }
    if (owned) {
        // Kept above the main window, and no task-bar entry of its own.
        Window->winId();
        Window->windowHandle()->setTransientParent(main->Window->windowHandle());
    } else if (Window->windowHandle() != nullptr) {
        Window->windowHandle()->setTransientParent(nullptr);
    }
}

void TForm::Show()
{
    if (Window->isVisible()) {
        return;
    }
    DeliverNotify(OnShow, this);
    FollowMainForm();
    if (Position == poDesktopCenter) {
        Window->adjustSize();
        CentreOnDesktop(Window);
    }
    Window->show();
    // The first control in tab order takes the focus, as a dialog's does.
    QWidget* first = Window->Client()->nextInFocusChain();
    while (first != nullptr && first != Window->Client() && first->focusPolicy() != Qt::StrongFocus &&
           first->focusPolicy() != Qt::WheelFocus) {
        first = first->nextInFocusChain();
    }
    if (first != nullptr && first != Window->Client() && Window->isAncestorOf(first)) {
        first->setFocus(Qt::TabFocusReason);
    }
}

void TForm::ShowModal()
{
    if (Window->isVisible()) {
        return;
    }
    QEventLoop loop;
    EndModal = [&loop] { loop.quit(); };
    Window->setWindowModality(Qt::ApplicationModal);
    Show();
    if (Window->isVisible()) {
        loop.exec();
    }
    EndModal = nullptr;
    Window->setWindowModality(Qt::NonModal);
}

void TForm::Close()
{
    TCloseAction action = caHide;
    DeliverEvent([this, &action] {
        if (OnClose) {
            OnClose(this, action);
        }
    });
    if (action == caNone) {
        return;
    }
    if (Window->isVisible()) {
        const WaylandEventHold hold;
        Window->hide();
    }
    if (EndModal) {
        EndModal();
    }
    if (Application != nullptr && Application->MainForm() == this) {
        Application->Terminate();
    }
}

bool TForm::Visible() const { return Window->isVisible(); }

void TForm::Created() { DeliverNotify(OnCreate, this); }
