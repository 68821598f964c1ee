#include "Controls.h"

#include <QWidget>

#include "FormInternals.h"
#include "QtBridge.h"

TControl::TControl(TComponent* Owner, QWidget* widget)
    : TComponent(Owner), ControlWidget(widget), OwnFont(std::make_unique<TFont>())
{
    if (const TFont* formFont = OwnerFormFont(Owner)) {
        OwnFont->Assign(*formFont);
    }
    OwnFont->OnChange = [this] { FontChanged(); };
    ControlWidget->setParent(ClientAreaOf(Owner));
    ControlWidget->setFont(ToQFont(*OwnFont));
    ControlWidget->show();
}

TControl::~TControl() { delete ControlWidget; }

void TControl::SetBounds(int left, int top, int width, int height)
{
    ControlWidget->setGeometry(left, top, width, height);
}

int TControl::Left() const { return ControlWidget->x(); }

int TControl::Top() const { return ControlWidget->y(); }

int TControl::Width() const { return ControlWidget->width(); }

int TControl::Height() const { return ControlWidget->height(); }

void TControl::FontChanged()
{
    ControlWidget->setFont(ToQFont(*OwnFont));
    ControlWidget->update();
}
