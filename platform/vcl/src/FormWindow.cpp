#include "FormWindow.h"

#include <QCloseEvent>
#include <QMenuBar>
#include <QVBoxLayout>

FormWindow::FormWindow() : Layout(new QVBoxLayout(this)), ClientWidget(new QWidget(this))
{
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(0);
    Layout->setSizeConstraint(QLayout::SetFixedSize);
    Layout->addWidget(ClientWidget);
    ClientWidget->setAutoFillBackground(true);
}

void FormWindow::SetMenuBar(QMenuBar* bar) { Layout->setMenuBar(bar); }

void FormWindow::closeEvent(QCloseEvent* event)
{
    // The form decides whether and how it closes.
    event->ignore();
    if (OnCloseRequest) {
        OnCloseRequest();
    }
}
