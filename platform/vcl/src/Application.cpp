#include <QApplication>
#include <QIcon>

#include "ArtLoading.h"
#include "FormAccess.h"
#include "Forms.h"
#include "MessageBox.h"
#include "QtBridge.h"
#include "desktop/ApplicationIcon.h"
#include "desktop/DisplayFailure.h"
#include "desktop/DisplayLoss.h"
#include "desktop/MenuBarStyle.h"
#include "desktop/StopSignals.h"

namespace {

// The program reads no command line; Qt still wants one to hold on to.
int FixedArgc = 1;
char ProgramName[] = "caldora";
char* FixedArgv[] = {ProgramName, nullptr};

const QString DesktopId = QStringLiteral("org.caldora.Caldora");
const QString BuiltInIcon = QStringLiteral(":/art/application-icon.xpm");

TApplication TheApplication;

}  // namespace

TApplication* Application = &TheApplication;

TApplication::TApplication() : TComponent(nullptr) {}

// Qt's own globals are gone by the time static objects are destroyed, so the
// windows go when Run ends and Qt's application object lives as long as the process.
TApplication::~TApplication() = default;

void TApplication::Initialize()
{
    if (QApplication::instance() == nullptr) {
        const DisplayFailureExit noDisplay(ProgramName);
        new QApplication(FixedArgc, FixedArgv);
        QApplication::setQuitOnLastWindowClosed(false);
        // The desktop entry's name: task bars group the windows under it and show its icon.
        QGuiApplication::setDesktopFileName(DesktopId);
        ApplyApplicationIcon(DesktopId, LoadArtIcon(BuiltInIcon));
        InstallMenuBarStyle();
    }
    // Before any window exists: Qt 6.8 makes a widget's accessible interface,
    // and keeps it, as soon as the widget changes, with or without a reader.
    InstallAccessibility();
}

void TApplication::SetTitle(const AnsiString& title)
{
    AppTitle = title;
    QCoreApplication::setApplicationName(ToQString(title));
}

void TApplication::FormCreated(TForm* form)
{
    if (Main == nullptr) {
        Main = form;
    }
    form->Created();
}

void TApplication::Run()
{
    if (Main == nullptr) {
        return;
    }
    ListenForStopSignals();
    {
        // Only the close handler: the windows cannot be touched without a display.
        const DisplayLossExit displayLoss(ProgramName, [this] {
            if (Main != nullptr && Main->OnClose) {
                TCloseAction action = caHide;
                Main->OnClose(Main, action);
            }
        });
        Main->Show();
        if (Main != nullptr && Main->Visible()) {
            RunMainLoop();
        }
        // A stop signal has ended every loop by now, so the close box's close
        // runs after the handlers it interrupted have finished.
        if (Main != nullptr && Main->Visible() && StopRequested()) {
            Main->Close();
        }
    }
    DestroyComponents();
}

void TApplication::Terminate() { QApplication::quit(); }

void TApplication::ShowException(const Exception* error)
{
    AnsiString text = error->Message;
    if (!text.IsEmpty() && static_cast<unsigned char>(text.Bytes().back()) > '.') {
        text += '.';
    }
    ShowMessageBox({text, AppTitle, BoxIconError});
}
