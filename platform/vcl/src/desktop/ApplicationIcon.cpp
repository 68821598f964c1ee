#include "ApplicationIcon.h"

#include <QGuiApplication>
#include <QStandardPaths>

#ifdef CALDORA_TOPLEVEL_ICON
#include "ToplevelIcon.h"
#endif

QIcon ApplicationIcon(const QString& name, const QIcon& builtIn)
{
    const QString installed = QStringLiteral("icons/hicolor/scalable/apps/%1.svg").arg(name);
    if (QStandardPaths::locate(QStandardPaths::GenericDataLocation, installed).isEmpty()) {
        return builtIn;
    }
    return QIcon::fromTheme(name, builtIn);
}

void ApplyApplicationIcon(const QString& name, const QIcon& builtIn)
{
    QGuiApplication::setWindowIcon(ApplicationIcon(name, builtIn));
#ifdef CALDORA_TOPLEVEL_ICON
    SendToplevelIcons();
#endif
}
