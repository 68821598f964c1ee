// The icon the application's windows show unless they have their own: the
// desktop entry's icon from the icon theme where the program is installed,
// so that title bar, task bar and menu show the same picture.
#pragma once

#include <QIcon>
#include <QString>

// `builtIn` where no theme holds the entry's icon `name`. Looks in the
// theme only where the program's own icon is installed: a lookup costs
// more of the start-up than anything else the windows do.
QIcon ApplicationIcon(const QString& name, const QIcon& builtIn);

// The application's icon for every window; on Wayland also sent to the
// compositor where it shows only what the client sends.
void ApplyApplicationIcon(const QString& name, const QIcon& builtIn);
