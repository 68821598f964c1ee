/*
 * Stacks the client area under an optional menu bar without gaps. Title decides how the window is
 * framed: while it is null, painting and resizing are plain QWidget's; once UseOwnTitleBar has set
 * it, both go through the OwnFrame functions. Close events are refused and handed to
 * OnCloseRequest.
 */
#include "FormWindow.h"

#include <QCloseEvent>
#include <QMenuBar>
#include <QVBoxLayout>

#include "OwnFrame.h"
#include "TitleBar.h"

FormWindow::FormWindow() : Layout(new QVBoxLayout(this)), ClientWidget(new QWidget(this))
{
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(0);
    // The window takes its layout's size hint and cannot be resized by the user.
    Layout->setSizeConstraint(QLayout::SetFixedSize);
    Layout->addWidget(ClientWidget);
    ClientWidget->setAutoFillBackground(true);
}

void FormWindow::SetMenuBar(QMenuBar* bar) { Layout->setMenuBar(bar); }

void FormWindow::UseOwnTitleBar(bool systemMenu)
{
    // The frame is added once; later calls change only the system menu.
    if (Title == nullptr) {
        Title = AddOwnFrame(this);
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
    PaintOwnFrame(this);
}

void FormWindow::resizeEvent(QResizeEvent* event)
{
    if (Title != nullptr) {
        PlaceOwnFrame(this, Title);
    }
    QWidget::resizeEvent(event);
}
