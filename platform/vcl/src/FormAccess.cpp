#include "FormAccess.h"

#include <QAccessibleWidget>

#include "FormWindow.h"
#include "LabelAccess.h"

namespace {

// A form is a plain widget to Qt, which a reader would take for a pane: it is
// the program's frame, or a dialog while shown modally.
class FormAccessible : public QAccessibleWidget {
public:
    explicit FormAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Window) {}

    QAccessible::Role role() const override { return widget()->isModal() ? QAccessible::Dialog : QAccessible::Window; }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.modal = widget()->isModal();
        return state;
    }
};

QAccessibleInterface* FormInterface(const QString&, QObject* object)
{
    auto* window = dynamic_cast<FormWindow*>(object);
    return window != nullptr ? new FormAccessible(window) : nullptr;
}

}  // namespace

void InstallAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(FormInterface);
        QAccessible::installFactory(LabelInterface);
        return true;
    }();
    (void)installed;
}
