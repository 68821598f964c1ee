#include "FormAccess.h"

#include <QAccessibleWidget>

#include "LabelAccess.h"
#include "desktop/FormWindow.h"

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

// A client area that shows a reading is a status display: readers speak a
// notification inside one without naming its role, and read it on demand.
class ClientAccessible : public QAccessibleWidget {
public:
    explicit ClientAccessible(QWidget* widget) : QAccessibleWidget(widget) {}

    QAccessible::Role role() const override
    {
        for (QObject* child : widget()->children()) {
            const TLabel* label = LabelOfWidget(child);
            if (label != nullptr && ShowsReading(*label)) {
                return QAccessible::StatusBar;
            }
        }
        return QAccessibleWidget::role();
    }
};

QAccessibleInterface* FormInterface(const QString&, QObject* object)
{
    if (auto* window = dynamic_cast<FormWindow*>(object)) {
        return new FormAccessible(window);
    }
    auto* window = object->isWidgetType() ? dynamic_cast<FormWindow*>(object->parent()) : nullptr;
    return window != nullptr && window->Client() == object ? new ClientAccessible(window->Client()) : nullptr;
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
