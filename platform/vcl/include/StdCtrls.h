// Labels, drop-down lists and push buttons.
#pragma once

#include <vector>

#include "AnsiString.h"
#include "Controls.h"

// Fixed size and opaque: fills its rectangle with the form's colour, then
// draws its caption as plain text (line breaks, tabs, '&' hot-key marks).
class TLabel : public TControl {
public:
    explicit TLabel(TComponent* Owner);
    ~TLabel() override;

    // Kept as NUL-terminated text: whatever follows a NUL byte is dropped.
    void SetCaption(const AnsiString& caption);
    const AnsiString& Caption() const { return LabelCaption; }

    // The control the label names: a screen reader reads the caption as the
    // control's label, and the caption's hot key focuses the control.
    void SetFocusControl(TControl* control);
    TControl* FocusControl() const { return Buddy; }

    // For a label shown beside another as one value (a number and its
    // unit): a screen reader reads the two captions as the lead's text, and
    // this label not on its own.
    void ReadWith(TLabel* lead);
    TLabel* ReadingLead() const { return LeadLabel; }
    TLabel* ReadingFollower() const { return FollowerLabel; }

private:
    AnsiString LabelCaption;
    TControl* Buddy = nullptr;
    TLabel* LeadLabel = nullptr;
    TLabel* FollowerLabel = nullptr;
};

// A drop-down list whose text can be typed, completing to the first entry
// it begins (in any letter case).
class TComboBox : public TControl {
public:
    explicit TComboBox(TComponent* Owner);

    void AddItem(const AnsiString& item);
    int ItemCount() const { return static_cast<int>(Items.size()); }
    // -1 for no selection; an index that names no entry clears the selection.
    int ItemIndex() const { return SelectedIndex; }
    void SetItemIndex(int index);
    void SetDropDownCount(int rows);
    // Said of an entry beside its text: its tooltip, and what a screen reader
    // adds when the entry is selected.
    void SetItemDescription(int index, const AnsiString& description);

    // Runs when the user changes the selection, not when SetItemIndex does.
    TNotifyEvent OnChange;

private:
    void MakeEditable();
    void TextEdited(bool deleting);
    void ShowSelection();

    std::vector<AnsiString> Items;
    int SelectedIndex = -1;
};

class TBitBtn : public TControl {
public:
    explicit TBitBtn(TComponent* Owner);

    void SetCaption(const AnsiString& caption);

    TNotifyEvent OnClick;
};
