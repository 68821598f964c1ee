#include "Controls.h"

#include "FormInternals.h"
#include "Native.h"
#include "QtBridge.h"

TControl::TControl(TComponent* Owner, std::unique_ptr<Native> native)
    : TComponent(Owner), Parts(std::move(native)), OwnFont(std::make_unique<TFont>())
{
    QWidget* widget = Parts->Widget.get();
    if (const TFont* formFont = OwnerFormFont(Owner)) {
        OwnFont->Assign(*formFont);
    }
    OwnFont->OnChange = [this] { FontChanged(); };
    // Each control's widget is built inside its form's client area, so it has
    // the form's font already; setting it again would tell the widget its
    // font changed, and a list answers that by building its drop-down before
    // anyone opens it.
    if (const QFont font = ToQFont(*OwnFont); widget->font() != font) {
        widget->setFont(font);
    }
    // Sized now, so showing it does not measure its content for a size the
    // form's bounds replace straight after.
    widget->resize(widget->size());
    widget->show();
}

TControl::~TControl() = default;

void TControl::SetBounds(int left, int top, int width, int height)
{
    Parts->Widget->setGeometry(left, top, width, height);
}

int TControl::Left() const { return Parts->Widget->x(); }

int TControl::Top() const { return Parts->Widget->y(); }

int TControl::Width() const { return Parts->Widget->width(); }

int TControl::Height() const { return Parts->Widget->height(); }

void TControl::FontChanged()
{
    Parts->Widget->setFont(ToQFont(*OwnFont));
    Parts->Widget->update();
}
