#include "FormWindow.h"

#include <QCloseEvent>
#include <QMenuBar>
#include <QPainter>
#include <QVBoxLayout>

#include "TitleBar.h"

namespace {

constexpr int BorderWidth = 1;

}  // namespace

FormWindow::FormWindow() : Layout(new QVBoxLayout(this)), ClientWidget(new QWidget(this))
{
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(0);
    Layout->setSizeConstraint(QLayout::SetFixedSize);
    Layout->addWidget(ClientWidget);
    ClientWidget->setAutoFillBackground(true);
}

void FormWindow::SetMenuBar(QMenuBar* bar) { Layout->setMenuBar(bar); }

void FormWindow::UseOwnTitleBar(bool systemMenu)
{
    if (Title == nullptr) {
        Title = new TitleBar(this);
        // The layout puts the menu bar and the client inside these margins,
        // so the title bar and border add to the client's size as a frame would.
        setContentsMargins(BorderWidth, BorderWidth + Title->height(), BorderWidth, BorderWidth);
    }
    Title->SetSystemMenu(systemMenu);
}

void FormWindow::closeEvent(QCloseEvent* event)
{
    // The form decides whether and how it closes.
    event->ignore();
    if (OnCloseRequest) {
        OnCloseRequest();
    }
}

void FormWindow::paintEvent(QPaintEvent* event)
{
    if (Title == nullptr) {
        QWidget::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Shadow));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void FormWindow::resizeEvent(QResizeEvent* event)
{
    if (Title != nullptr) {
        Title->setGeometry(BorderWidth, BorderWidth, width() - 2 * BorderWidth, Title->height());
    }
    QWidget::resizeEvent(event);
}
