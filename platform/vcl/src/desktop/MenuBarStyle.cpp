#include "MenuBarStyle.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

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

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        QProxyStyle::drawControl(element, option, painter, widget);
        const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1;
        const bool pressed = (option->state & State_Selected) && (option->state & State_Sunken);
        if (element == CE_MenuBarItem && ratio > 1 && !pressed) {
            CloseBottomLine(option, painter, widget, ratio);
        }
    }

private:
    // On a dense screen the style strokes an item's bottom line a device
    // pixel short of the item's right edge, leaving a gap before the rest of
    // the bar. The bar's own look, drawn over the item's last column, closes it.
    void CloseBottomLine(const QStyleOption* option, QPainter* painter, const QWidget* widget, qreal ratio) const
    {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (item == nullptr) {
            return;
        }
        QStyleOptionMenuItem empty = *item;
        empty.menuItemType = QStyleOptionMenuItem::EmptyArea;
        empty.state &= ~(State_Selected | State_Sunken);
        empty.rect = QRect(0, 0, 2, option->rect.height());
        QPixmap strip(empty.rect.size() * ratio);
        strip.setDevicePixelRatio(ratio);
        strip.fill(Qt::transparent);
        {
            QPainter stripPainter(&strip);
            QProxyStyle::drawControl(CE_MenuBarEmptyArea, &empty, &stripPainter, widget);
        }
        const QRectF firstColumn(0, 0, ratio, strip.height());
        painter->drawPixmap(QPointF(option->rect.right(), option->rect.top()), strip, firstColumn);
    }
};

}  // namespace

void InstallMenuBarStyle() { QApplication::setStyle(new MenuBarStyle); }
