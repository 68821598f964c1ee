// Visual controls placed on a form's client area.
#pragma once

#include <memory>

#include "Classes.h"
#include "Graphics.h"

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

protected:
    // What the control shows on screen: the layer's own.
    struct Native;
    // Takes ownership of what the control shows, built inside the owner's
    // client area (so above the controls created before it), and shows it.
    TControl(TComponent* Owner, std::unique_ptr<Native> native);
    virtual void FontChanged();

private:
    friend struct NativeAccess;
    std::unique_ptr<Native> Parts;
    std::unique_ptr<TFont> OwnFont;
};
