#include "FormInternals.h"

#include "Forms.h"
#include "Native.h"

QWidget* ClientAreaOf(TComponent* owner)
{
    auto* form = dynamic_cast<TForm*>(owner);
    return form != nullptr ? ClientOf(*form) : nullptr;
}

const TFont* OwnerFormFont(TComponent* owner)
{
    auto* form = dynamic_cast<TForm*>(owner);
    return form != nullptr ? form->Font() : nullptr;
}

void DeliverEvent(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const Exception& error) {
        Application->ShowException(&error);
    } catch (...) {
        const Exception anonymous("");
        Application->ShowException(&anonymous);
    }
}

void DeliverNotify(const TNotifyEvent& event, TObject* sender)
{
    if (event) {
        DeliverEvent([&event, sender] { event(sender); });
    }
}
