#include "MessageBox.h"

#include <cstdio>
#include <utility>

#include <QApplication>
#include <QMessageBox>

#include "QtBridge.h"

namespace {

int ShowRealBox(const MessageBoxRequest& request)
{
    if (QApplication::instance() == nullptr) {
        std::fprintf(stderr, "%s: %s\n", request.Caption.c_str(), request.Text.c_str());
        return BoxResultOk;
    }
    const QMessageBox::Icon icon = (request.Style & BoxIconError) != 0 ? QMessageBox::Critical : QMessageBox::NoIcon;
    QMessageBox box(icon, ToQString(request.Caption), ToQString(request.Text), QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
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
