#include "LabelAccess.h"

#include <QAccessibleWidget>
#include <QLabel>
#include <QTimer>

#include "Native.h"
#include "QtBridge.h"
#include "StdCtrls.h"

namespace {

const TLabel& Shown(const TLabel& label) { return label.ReadingLead() != nullptr ? *label.ReadingLead() : label; }

// What a reader last heard a label say, while a change waits to be told.
class PendingName : public QObject {
public:
    PendingName(QObject* label, QString heard) : QObject(label), Heard(std::move(heard)) { setObjectName(Tag); }

    static constexpr const char* Tag = "pending accessible name";
    const QString Heard;
};

PendingName* PendingOn(QObject* label)
{
    return static_cast<PendingName*>(label->findChild<QObject*>(PendingName::Tag, Qt::FindDirectChildrenOnly));
}

class LabelAccessible : public QAccessibleWidget {
public:
    explicit LabelAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::StaticText) {}

    QAccessible::Role role() const override
    {
        const TLabel* label = LabelOfWidget(object());
        return label != nullptr && ShowsReading(*label) ? QAccessible::Notification : QAccessible::StaticText;
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind != QAccessible::Name) {
            return QAccessibleWidget::text(kind);
        }
        const TLabel* label = LabelOfWidget(object());
        return label != nullptr ? LabelAccessibleName(*label) : QString();
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        const TLabel* label = LabelOfWidget(object());
        if (label != nullptr && label->ReadingLead() != nullptr) {
            state.invisible = true;
        }
        return state;
    }

    // A lead covers its follower's caption too, so pointing at either reads both.
    QRect rect() const override
    {
        const TLabel* label = LabelOfWidget(object());
        const TLabel* follower = label != nullptr ? label->ReadingFollower() : nullptr;
        if (follower == nullptr) {
            return QAccessibleWidget::rect();
        }
        const QWidget* other = WidgetOf(*follower);
        return QAccessibleWidget::rect().united(QRect(other->mapToGlobal(QPoint(0, 0)), other->size()));
    }

    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override
    {
        auto related = QAccessibleWidget::relations(match);
        const auto* label = static_cast<const QLabel*>(widget());
        if ((match & QAccessible::Labelled) && label->buddy() != nullptr) {
            related.append({QAccessible::queryAccessibleInterface(label->buddy()), QAccessible::Labelled});
        }
        return related;
    }
};

}  // namespace

bool ShowsReading(const TLabel& label) { return label.ReadingFollower() != nullptr; }

QString LabelReading(const AnsiString& caption)
{
    const QString text = ToQString(caption);
    QString read;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text[i];
        if (c == u'&') {
            if (++i == text.size()) {
                break;
            }
            c = text[i];
        }
        read += (c == u'\r' || c == u'\n' || c == u'\t') ? QChar(u' ') : c;
    }
    return read.simplified();
}

QString LabelAccessibleName(const TLabel& label)
{
    if (label.ReadingLead() != nullptr) {
        return QString();
    }
    const QString own = LabelReading(label.Caption());
    const QString after =
        label.ReadingFollower() != nullptr ? LabelReading(label.ReadingFollower()->Caption()) : QString();
    return (own.isEmpty() || after.isEmpty()) ? own + after : own + u' ' + after;
}

QAccessibleInterface* LabelInterface(const QString&, QObject* object)
{
    return LabelOfWidget(object) != nullptr ? new LabelAccessible(static_cast<QWidget*>(object)) : nullptr;
}

LabelCaptionChange::LabelCaptionChange(TLabel& label)
    : Label(label),
      Watched(QAccessible::isActive() && PendingOn(WidgetOf(Shown(label))) == nullptr),
      Before(Watched ? LabelAccessibleName(Shown(label)) : QString())
{
}

LabelCaptionChange::~LabelCaptionChange()
{
    if (!Watched || LabelAccessibleName(Shown(Label)) == Before) {
        return;
    }
    // A value and its unit change one after the other; the reader hears the
    // pair once, when the program is back in its event loop.
    QWidget* lead = WidgetOf(Shown(Label));
    auto* pending = new PendingName(lead, Before);
    QTimer::singleShot(0, pending, [pending, lead] {
        const TLabel* label = LabelOfWidget(lead);
        if (label != nullptr && LabelAccessibleName(*label) != pending->Heard) {
            QAccessibleEvent event(lead, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&event);
            // Readers present a notification as it shows, not as its name
            // changes; only while the window is active, so a reading does
            // not talk over the program the user is in.
            if (ShowsReading(*label) && lead->isActiveWindow()) {
                QAccessibleEvent shown(lead, QAccessible::ObjectShow);
                QAccessible::updateAccessibility(&shown);
            }
        }
        delete pending;
    });
}
