#include "TitleBar.h"

#include <algorithm>

#include <QAction>
#include <QEvent>
#include <QFontDatabase>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QWindow>

#include "GnomeHeaderBar.h"
#include "WaylandDecorations.h"

namespace {

// Between the caption and whatever is beside it.
constexpr int CaptionPadding = 3;

// The close box's cross, drawn as lines in the caption's colour: sharp at any
// scale, and as readable on the active bar as on the inactive one.
class CloseGlyphButton : public QToolButton {
public:
    explicit CloseGlyphButton(TitleBar* bar) : QToolButton(bar), Bar(bar) {}

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QToolButton::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // GNOME's cross is as wide as a caption letter, whatever the button's size.
        const qreal inset = Bar->GnomeLook() ? (height() - 6) / 2.0 : height() * 0.3;
        const QRectF cross = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        // Raised under the pointer, the button has a face of its own.
        const QColor ink = underMouse() || isDown() ? palette().color(QPalette::ButtonText) : Bar->CaptionColour();
        const qreal pen = Bar->GnomeLook() ? 2.0 : std::max(1.0, height() / 10.0);
        painter.setPen(QPen(ink, pen, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(cross.topLeft(), cross.bottomRight());
        painter.drawLine(cross.topRight(), cross.bottomLeft());
    }

private:
    const TitleBar* Bar;
};

QToolButton* PlainButton(QToolButton* button, const QString& name)
{
    button->setAutoRaise(true);
    // Tab goes round the form's controls only, as it does under a window manager's frame.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAccessibleName(name);
    button->setToolTip(name);
    return button;
}

}  // namespace

TitleBar::TitleBar(QWidget* window)
    : QWidget(window),
      Window(window),
      Gnome(GnomeLookWanted()),
      MenuButton(PlainButton(new QToolButton(this), QStringLiteral("System menu"))),
      CloseButton(PlainButton(new CloseGlyphButton(this), QStringLiteral("Close"))),
      Menu(new QMenu(this)),
      OpenMenuKey(new QAction(this))
{
    // The desktop's caption font, whatever font the form sets for its controls.
    QFont caption = Gnome ? gnomebar::CaptionFont() : QFontDatabase::systemFont(QFontDatabase::TitleFont);
    caption.setBold(true);
    caption.setResolveMask(QFont::AllPropertiesResolved);
    setFont(caption);
    setFixedHeight(Gnome ? gnomebar::Height : std::max(18, fontMetrics().height() + 4));

    const auto close = [window] { window->close(); };
    QAction* closeItem = Menu->addAction(QStringLiteral("&Close"), close);
    closeItem->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    // The keys work with the menu shut, as a window manager's would.
    addAction(closeItem);
    OpenMenuKey->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Space));
    connect(OpenMenuKey, &QAction::triggered, this, [this] { OpenSystemMenu(); });
    addAction(OpenMenuKey);

    const int side = height() - 2;
    MenuButton->setIconSize(QSize(side - 2, side - 2));
    MenuButton->setIcon(window->windowIcon());
    connect(MenuButton, &QToolButton::clicked, this, [this] { OpenSystemMenu(); });
    connect(CloseButton, &QToolButton::clicked, this, close);
    window->installEventFilter(this);
}

void TitleBar::SetSystemMenu(bool shown)
{
    // GNOME's bars open the menu only by a right click or Alt+Space.
    MenuButton->setVisible(shown && !Gnome);
    CloseButton->setVisible(shown);
    for (QAction* action : actions()) {
        action->setEnabled(shown);
    }
    update();
}

QRect TitleBar::CaptionArea() const
{
    // The same room on both sides keeps the caption centred on the bar.
    int side = MenuButton->isHidden() ? 0 : MenuButton->geometry().right() + 1;
    if (!CloseButton->isHidden()) {
        side = std::max(side, width() - CloseButton->geometry().left());
    }
    // Not over GNOME's line under the bar.
    return rect().adjusted(side + CaptionPadding, 0, -side - CaptionPadding, Gnome ? -1 : 0);
}

QString TitleBar::ShownCaption() const
{
    return fontMetrics().elidedText(Window->windowTitle(), Qt::ElideRight, CaptionArea().width());
}

void TitleBar::OpenSystemMenu()
{
    if (CloseButton->isHidden()) {
        return;
    }
    const QWidget* under = MenuButton->isHidden() ? static_cast<const QWidget*>(this) : MenuButton;
    Menu->popup(under->mapToGlobal(under->rect().bottomLeft()));
}

bool TitleBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Window && event->type() == QEvent::WindowTitleChange) {
        update();
    } else if (watched == Window && event->type() == QEvent::WindowIconChange) {
        MenuButton->setIcon(Window->windowIcon());
    }
    return QWidget::eventFilter(watched, event);
}

bool TitleBar::event(QEvent* event)
{
    // Only the window itself hears of activation as a change; its children
    // are told, and Qt repaints them only where the two palettes differ.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) {
        update();
    }
    return QWidget::event(event);
}

void TitleBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && Window->windowHandle() != nullptr) {
        Window->windowHandle()->startSystemMove();
    } else if (event->button() == Qt::RightButton && !CloseButton->isHidden()) {
        // As a window manager's title bar does: the system menu where the pointer is.
        Menu->popup(event->globalPosition().toPoint());
    }
    event->accept();
}

// The desktop's colours: its selection for the active window, as a window
// manager marks it, and the plain window colours otherwise.
QColor TitleBar::BarColour() const
{
    if (Gnome) {
        return gnomebar::BarColour(isActiveWindow());
    }
    return isActiveWindow() ? palette().color(QPalette::Active, QPalette::Highlight)
                            : palette().color(QPalette::Inactive, QPalette::Window);
}

QColor TitleBar::CaptionColour() const
{
    if (Gnome) {
        return gnomebar::CaptionColour(isActiveWindow());
    }
    return isActiveWindow() ? palette().color(QPalette::Active, QPalette::HighlightedText)
                            : palette().color(QPalette::Inactive, QPalette::PlaceholderText);
}

void TitleBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (Gnome) {
        gnomebar::Paint(painter, rect(), isActiveWindow());
    } else {
        painter.fillRect(rect(), BarColour());
    }
    painter.setPen(CaptionColour());
    painter.drawText(CaptionArea(), Qt::AlignCenter | Qt::TextSingleLine, ShownCaption());
}

void TitleBar::resizeEvent(QResizeEvent*)
{
    if (Gnome) {
        const int side = gnomebar::ButtonSide;
        CloseButton->setGeometry(width() - gnomebar::ButtonMargin - side, (height() - 1 - side) / 2, side, side);
        return;
    }
    const int side = height() - 2;
    MenuButton->setGeometry(1, 1, side, side);
    CloseButton->setGeometry(width() - 1 - side, 1, side, side);
}
