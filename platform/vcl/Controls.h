// Visual controls placed on a form's client area.
#pragma once

#include <memory>

#include "Classes.h"
#include "Graphics.h"

class QWidget;

class TControl : public TComponent {
public:
    ~TControl() override;

    void SetBounds(int left, int top, int width, int height);
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;

    // Starts as a copy of the owning form's font.
    TFont* Font() { return OwnFont.get(); }

    QWidget* Widget() const { return ControlWidget; }

protected:
    // Takes ownership of the widget and places it on the owner's client area,
    // above the controls created before it.
    TControl(TComponent* Owner, QWidget* widget);
    virtual void FontChanged();

private:
    QWidget* ControlWidget;
    std::unique_ptr<TFont> OwnFont;
};
