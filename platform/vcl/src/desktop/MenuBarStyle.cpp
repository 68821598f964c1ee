#include "MenuBarStyle.h"

#include <QApplication>
#include <QProxyStyle>

namespace {

class MenuBarStyle : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override
    {
        if (icon == SP_ToolBarHorizontalExtensionButton) {
            return {};
        }
        return QProxyStyle::standardIcon(icon, option, widget);
    }
};

}  // namespace

void InstallMenuBarStyle() { QApplication::setStyle(new MenuBarStyle); }
