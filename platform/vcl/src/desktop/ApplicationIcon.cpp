#include "ApplicationIcon.h"

#include <QStandardPaths>

QIcon ApplicationIcon(const QString& name, const QIcon& builtIn)
{
    const QString installed = QStringLiteral("icons/hicolor/scalable/apps/%1.svg").arg(name);
    if (QStandardPaths::locate(QStandardPaths::GenericDataLocation, installed).isEmpty()) {
        return builtIn;
    }
    return QIcon::fromTheme(name, builtIn);
}
