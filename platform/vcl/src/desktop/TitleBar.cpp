#include "TitleBar.h"

#include <algorithm>

#include <QAction>
#include <QEvent>
#include <QFontDatabase>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QWindow>

namespace {

// Between the caption and whatever is beside it.
constexpr int CaptionPadding = 3;

QToolButton* PlainButton(QWidget* parent, const QString& name)
{
    auto* button = new QToolButton(parent);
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
      MenuButton(PlainButton(this, QStringLiteral("System menu"))),
      CloseButton(PlainButton(this, QStringLiteral("Close"))),
      Menu(new QMenu(this)),
      OpenMenuKey(new QAction(this))
{
    // The desktop's caption font, whatever font the form sets for its controls.
    QFont caption = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    caption.setBold(true);
    caption.setResolveMask(QFont::AllPropertiesResolved);
    setFont(caption);
    setFixedHeight(std::max(18, fontMetrics().height() + 4));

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
    CloseButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton, nullptr, this));
    connect(CloseButton, &QToolButton::clicked, this, close);
    window->installEventFilter(this);
}

void TitleBar::SetSystemMenu(bool shown)
{
    MenuButton->setVisible(shown);
    CloseButton->setVisible(shown);
    for (QAction* action : actions()) {
        action->setEnabled(shown);
    }
    update();
}

QRect TitleBar::CaptionArea() const
{
    // The same room on both sides keeps the caption centred on the bar.
    const int side = MenuButton->isHidden() ? 0 : MenuButton->geometry().right() + 1;
    return rect().adjusted(side + CaptionPadding, 0, -side - CaptionPadding, 0);
}

QString TitleBar::ShownCaption() const
{
    return fontMetrics().elidedText(Window->windowTitle(), Qt::ElideRight, CaptionArea().width());
}

void TitleBar::OpenSystemMenu()
{
    if (!MenuButton->isHidden()) {
        Menu->popup(MenuButton->mapToGlobal(MenuButton->rect().bottomLeft()));
    }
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

void TitleBar::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange) {
        update();
    }
    QWidget::changeEvent(event);
}

void TitleBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && Window->windowHandle() != nullptr) {
        Window->windowHandle()->startSystemMove();
    }
    event->accept();
}

void TitleBar::paintEvent(QPaintEvent*)
{
    const bool active = isActiveWindow();
    const QPalette::ColorGroup group = active ? QPalette::Active : QPalette::Inactive;
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(group, active ? QPalette::Highlight : QPalette::Mid));
    painter.setPen(palette().color(group, active ? QPalette::HighlightedText : QPalette::WindowText));
    painter.drawText(CaptionArea(), Qt::AlignCenter | Qt::TextSingleLine, ShownCaption());
}

void TitleBar::resizeEvent(QResizeEvent*)
{
    const int side = height() - 2;
    MenuButton->setGeometry(1, 1, side, side);
    CloseButton->setGeometry(width() - 1 - side, 1, side, side);
}
