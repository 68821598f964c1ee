// How controls find the form they are placed on, and
// the guard every event passes through on its way to the program.
#pragma once

#include <functional>

#include "Classes.h"

class QWidget;
class TFont;

QWidget* ClientAreaOf(TComponent* owner);
const TFont* OwnerFormFont(TComponent* owner);

// Runs a handler of the program's; an exception leaving it is reported the
// way the application reports any exception, and the program runs on.
void DeliverEvent(const std::function<void()>& handler);
// The same for a notification, which may have no handler bound.
void DeliverNotify(const TNotifyEvent& event, TObject* sender);
