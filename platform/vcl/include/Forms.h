// Forms and the application object that owns them.
#pragma once

#include <functional>

#include "AnsiString.h"
#include "Classes.h"
#include "Graphics.h"
#include "SysUtils.h"

class TMainMenu;
class FormWindow;

enum TCloseAction { caNone, caHide };
enum TFormBorderStyle { bsSizeable, bsSingle };
enum TPosition { poDesigned, poDesktopCenter };

struct TBorderIcons {
    bool SystemMenu = true;
    bool Minimize = true;
    bool Maximize = true;
};

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;

class TForm : public TComponent {
public:
    explicit TForm(TComponent* Owner);
    ~TForm() override;

    void SetCaption(const AnsiString& caption);
    // The client area: the window less its border, title and menu bar.
    void SetClientSize(int width, int height);
    void SetBorderStyle(TFormBorderStyle style);
    void SetBorderIcons(TBorderIcons icons);
    void SetColor(TColor color);
    // Centred on the whole desktop, across all screens, each time it is shown.
    void SetPosition(TPosition position);
    void SetMenu(TMainMenu* menu);
    void SetIcon(const AnsiString& resourcePath);
    TFont* Font() { return &FormFont; }

    // OnShow runs before the window is on screen.
    void Show();
    // Disables the application's other windows until this one closes.
    void ShowModal();
    void Close();
    bool Visible() const;

    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;
    TCloseEvent OnClose;

private:
    friend class TApplication;
    friend struct NativeAccess;
    void Created();
    void ApplyWindowFlags();
    // A form shown while the main form is up belongs to it, as a dialog does.
    void FollowMainForm();

    FormWindow* Window;
    TFont FormFont;
    TFormBorderStyle BorderStyle = bsSizeable;
    TBorderIcons BorderIcons;
    TPosition Position = poDesigned;
    bool OwnedByMain = false;
    std::function<void()> EndModal;
};

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    void Initialize();
    // Names the program to the desktop (its task-bar entry) and captions its error boxes.
    void SetTitle(const AnsiString& title);
    const AnsiString& Title() const { return AppTitle; }

    // The first form created becomes the main form; closing it ends Run.
    template <class FormClass>
    void CreateForm(FormClass*& reference)
    {
        reference = new FormClass(this);
        FormCreated(reference);
    }
    TForm* MainForm() const { return Main; }

    void Run();
    void Terminate();
    // An error box owned by the application, captioned with its title.
    void ShowException(const Exception* error);

private:
    friend class TForm;
    void FormCreated(TForm* form);

    AnsiString AppTitle;
    TForm* Main = nullptr;
};

extern TApplication* Application;
