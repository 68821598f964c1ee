#include "MessageBox.h"

#include <cstdio>
#include <utility>

#include <QApplication>

#include "Forms.h"
#include "Native.h"
#include "QtBridge.h"
#include "desktop/BoxWindow.h"

namespace {

// A box belongs to the window that is modal at the moment (the compositor
// keeps it above that one; above the main window only, a click on the modal
// dialog would raise the dialog over it), else to the main window while that
// is up (no task-bar entry of its own); before, as at start-up, it stands alone.
QWidget* Owner()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal->isVisible()) {
        return modal;
    }
    const TForm* main = Application != nullptr ? Application->MainForm() : nullptr;
    return main != nullptr && main->Visible() ? WindowOf(*main) : nullptr;
}

int ShowRealBox(const MessageBoxRequest& request)
{
    if (QApplication::instance() == nullptr) {
        std::fprintf(stderr, "%s: %s\n", request.Caption.c_str(), request.Text.c_str());
        return BoxResultOk;
    }
    const QMessageBox::Icon icon = (request.Style & BoxIconError) != 0 ? QMessageBox::Critical : QMessageBox::NoIcon;
    BoxWindow box(icon, ToQString(request.Caption), ToQString(request.Text), Owner());
    box.exec();
    return BoxResultOk;
}

MessageBoxHandler& CurrentHandler()
{
    static MessageBoxHandler handler;
    return handler;
}

}  // namespace

MessageBoxHandler ReplaceMessageBoxHandler(MessageBoxHandler handler)
{
    return std::exchange(CurrentHandler(), std::move(handler));
}

int ShowMessageBox(const MessageBoxRequest& request)
{
    const MessageBoxHandler& handler = CurrentHandler();
    return handler ? handler(request) : ShowRealBox(request);
}
