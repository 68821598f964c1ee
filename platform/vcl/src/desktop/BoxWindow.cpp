#include "BoxWindow.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QShowEvent>
#include <QSpacerItem>

#include "DesktopCentre.h"
#include "OwnFrame.h"
#include "TitleBar.h"
#include "WaylandDecorations.h"
#include "WaylandEventHold.h"

BoxWindow::BoxWindow(Icon icon, const QString& caption, const QString& text, QWidget* owner)
    : QMessageBox(icon, caption, text, QMessageBox::Ok, owner)
{
    // Before the flags: a message box resets them as its modality changes.
    setWindowModality(Qt::ApplicationModal);
    if (OwnTitleBarNeeded()) {
        // Qt's stand-in title bar would offer minimise and maximise.
        setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        Title = AddOwnFrame(this);
        Title->SetSystemMenu(true);
    }
}

int BoxWindow::CaptionWidth() const
{
    // Managers draw captions in the desktop's title font, some in bold; the own bar in its own.
    QFont font = Title != nullptr ? Title->font() : QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setBold(true);
    const QFontMetrics metrics(font);
    // A title bar's buttons are about twice its text high: the window's icon,
    // minimise and close, and the space around them.
    const int button = 2 * metrics.height();
    return metrics.horizontalAdvance(windowTitle()) + 4 * button;
}

void BoxWindow::setVisible(bool visible)
{
    if (visible || !isVisible()) {
        QMessageBox::setVisible(visible);
        return;
    }
    const WaylandEventHold hold;
    QMessageBox::setVisible(false);
}

void BoxWindow::paintEvent(QPaintEvent* event)
{
    if (Title == nullptr) {
        QMessageBox::paintEvent(event);
        return;
    }
    PaintOwnFrame(this);
}

void BoxWindow::resizeEvent(QResizeEvent* event)
{
    if (Title != nullptr) {
        PlaceOwnFrame(this, Title);
    }
    QMessageBox::resizeEvent(event);
}

void BoxWindow::showEvent(QShowEvent* event)
{
    // The box sizes itself to its layout each time the layout changes, so the
    // caption's room is a row of the layout; the box is mapped after this.
    auto* grid = qobject_cast<QGridLayout*>(layout());
    if (grid != nullptr && CaptionRoom == nullptr) {
        const QMargins margins = grid->contentsMargins() + contentsMargins();
        CaptionRoom = new QSpacerItem(CaptionWidth() - margins.left() - margins.right(), 0);
        grid->addItem(CaptionRoom, grid->rowCount(), 0, 1, grid->columnCount());
    }
    QMessageBox::showEvent(event);
    // Qt 6.8 sends a mapped box a second show of its own: placed once a showing.
    if (!event->spontaneous()) {
        CentreOnDesktop(this);
    }
}
