#include "StdCtrls.h"

#include <cstring>
#include <functional>
#include <memory>
#include <utility>

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>

#include "FormInternals.h"
#include "LabelAccess.h"
#include "LabelText.h"
#include "Native.h"
#include "QtBridge.h"

namespace {

// A QLabel only so that a buddy's hot key and its screen-reader label work as
// for any Qt label; the drawing is the label's own.
class LabelWidget : public QLabel {
public:
    using QLabel::QLabel;
    TLabel* Label = nullptr;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window));
        DrawLabelText(painter, rect(), Label->Caption(), ToQFont(*Label->Font()), ToQColor(Label->Font()->Color()));
    }
};

// Enter clicks the focused button, as space does.
class ButtonWidget : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

// An editable list builds its text field at once, the dearest part of the
// dialog's start-up; a list is not seen before its window first shows, so the
// field is made then, before the list is first drawn.
class ListWidget : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> OnFirstShow;

protected:
    void showEvent(QShowEvent* event) override
    {
        if (OnFirstShow) {
            const std::function<void()> shown = std::move(OnFirstShow);
            OnFirstShow = nullptr;
            shown();
        }
        QComboBox::showEvent(event);
    }
};

// Qt finds a buddy's hot key in the label's own text, so a label that names
// a control keeps that text in step with its caption.
void ShowBuddyHotKey(const TLabel& label)
{
    auto* widget = static_cast<QLabel*>(WidgetOf(label));
    widget->setText(label.FocusControl() != nullptr ? ToQString(label.Caption()) : QString());
    widget->setBuddy(label.FocusControl() != nullptr ? WidgetOf(*label.FocusControl()) : nullptr);
}

QComboBox* Combo(const TControl* control) { return static_cast<QComboBox*>(WidgetOf(*control)); }

}  // namespace

TLabel::TLabel(TComponent* Owner) : TControl(Owner, std::make_unique<Native>(new LabelWidget(ClientAreaOf(Owner))))
{
    static_cast<LabelWidget*>(WidgetOf(*this))->Label = this;
    static_cast<LabelWidget*>(WidgetOf(*this))->setTextFormat(Qt::PlainText);
    WidgetOf(*this)->setAttribute(Qt::WA_OpaquePaintEvent);
}

TLabel::~TLabel()
{
    if (LeadLabel != nullptr) {
        LeadLabel->FollowerLabel = nullptr;
    }
    if (FollowerLabel != nullptr) {
        FollowerLabel->LeadLabel = nullptr;
    }
    static_cast<LabelWidget*>(WidgetOf(*this))->Label = nullptr;
}

void TLabel::SetCaption(const AnsiString& caption)
{
    AnsiString kept(caption.c_str(), static_cast<int>(std::strlen(caption.c_str())));
    // The reading is set at every poll, mostly unchanged.
    if (kept == LabelCaption) {
        return;
    }
    const LabelCaptionChange change(*this);
    LabelCaption = std::move(kept);
    if (Buddy != nullptr) {
        ShowBuddyHotKey(*this);
    }
    WidgetOf(*this)->update();
}

void TLabel::SetFocusControl(TControl* control)
{
    Buddy = control;
    ShowBuddyHotKey(*this);
}

void TLabel::ReadWith(TLabel* lead)
{
    if (LeadLabel != nullptr) {
        LeadLabel->FollowerLabel = nullptr;
    }
    LeadLabel = lead;
    if (lead != nullptr) {
        if (lead->FollowerLabel != nullptr) {
            lead->FollowerLabel->LeadLabel = nullptr;
        }
        lead->FollowerLabel = this;
    }
}

TLabel* LabelOfWidget(QObject* object)
{
    const auto* widget = dynamic_cast<const LabelWidget*>(object);
    return widget != nullptr ? widget->Label : nullptr;
}

TComboBox::TComboBox(TComponent* Owner) : TControl(Owner, std::make_unique<Native>(new ListWidget(ClientAreaOf(Owner))))
{
    QComboBox* combo = Combo(this);
    combo->setInsertPolicy(QComboBox::NoInsert);
    QObject::connect(combo, &QComboBox::activated, combo, [this](int index) {
        SelectedIndex = index;
        DeliverNotify(OnChange, this);
    });
    static_cast<ListWidget*>(combo)->OnFirstShow = [this] { MakeEditable(); };
    // The closed list tells of its current entry, as the open one does of each.
    QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [combo](int index) {
        const QString description = combo->itemData(index, Qt::AccessibleDescriptionRole).toString();
        combo->setToolTip(description);
        combo->setAccessibleDescription(description);
    });
}

void TComboBox::MakeEditable()
{
    QComboBox* combo = Combo(this);
    combo->setEditable(true);
    combo->setCompleter(nullptr);
    // An edit that leaves no more than the unselected text removed characters
    // and completes nothing, so Backspace works.
    auto kept = std::make_shared<qsizetype>(0);
    QLineEdit* edit = combo->lineEdit();
    const auto keep = [edit, kept] { *kept = edit->text().size() - edit->selectedText().size(); };
    QObject::connect(edit, &QLineEdit::selectionChanged, combo, keep);
    QObject::connect(combo, &QComboBox::currentIndexChanged, combo, keep);
    QObject::connect(edit, &QLineEdit::textEdited, combo, [this, kept, keep](const QString& text) {
        TextEdited(text.size() <= *kept);
        keep();
    });
}

void TComboBox::AddItem(const AnsiString& item)
{
    Items.push_back(item);
    Combo(this)->addItem(ToQString(item));
    ShowSelection();
}

void TComboBox::SetItemIndex(int index)
{
    SelectedIndex = (index >= 0 && index < ItemCount()) ? index : -1;
    ShowSelection();
}

void TComboBox::ShowSelection()
{
    QComboBox* combo = Combo(this);
    combo->setCurrentIndex(SelectedIndex);
    if (SelectedIndex < 0) {
        combo->setEditText(QString());
    }
}

void TComboBox::SetDropDownCount(int rows) { Combo(this)->setMaxVisibleItems(rows); }

void TComboBox::SetItemDescription(int index, const AnsiString& description)
{
    QComboBox* combo = Combo(this);
    if (index < 0 || index >= ItemCount()) {
        return;
    }
    const QString text = ToQString(description);
    combo->setItemData(index, text, Qt::ToolTipRole);
    combo->setItemData(index, text, Qt::AccessibleDescriptionRole);
    if (index == combo->currentIndex()) {
        combo->setToolTip(text);
        combo->setAccessibleDescription(text);
    }
}

void TComboBox::TextEdited(bool deleting)
{
    QLineEdit* edit = Combo(this)->lineEdit();
    const QString typed = edit->text();
    int found = -1;
    for (int i = 0; i < ItemCount() && !typed.isEmpty(); ++i) {
        const QString item = ToQString(Items[static_cast<std::size_t>(i)]);
        if (deleting ? item.compare(typed, Qt::CaseInsensitive) == 0 : item.startsWith(typed, Qt::CaseInsensitive)) {
            found = i;
            if (!deleting) {
                // Complete to the entry and leave the completed part selected;
                // the list's own index follows so the arrow keys step from it.
                {
                    const QSignalBlocker quiet(Combo(this));
                    Combo(this)->setCurrentIndex(i);
                }
                edit->setText(item);
                edit->setSelection(static_cast<int>(typed.size()), static_cast<int>(item.size() - typed.size()));
            }
            break;
        }
    }
    if (found == SelectedIndex) {
        return;
    }
    SelectedIndex = found;
    DeliverNotify(OnChange, this);
}

TBitBtn::TBitBtn(TComponent* Owner) : TControl(Owner, std::make_unique<Native>(new ButtonWidget(ClientAreaOf(Owner))))
{
    auto* button = static_cast<QPushButton*>(WidgetOf(*this));
    button->setFocusPolicy(Qt::StrongFocus);
    QObject::connect(button, &QPushButton::clicked, button, [this] { DeliverNotify(OnClick, this); });
}

void TBitBtn::SetCaption(const AnsiString& caption)
{
    static_cast<QPushButton*>(WidgetOf(*this))->setText(ToQString(caption));
}
