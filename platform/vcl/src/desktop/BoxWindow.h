// The window of a message box: wide enough for the window manager to show
// its caption beside the manager's icon and buttons, and centred on the
// desktop like the forms.
#pragma once

#include <QMessageBox>

class QSpacerItem;

class BoxWindow : public QMessageBox {
public:
    BoxWindow(Icon icon, const QString& caption, const QString& text, QWidget* owner);

    // The least width that leaves the caption whole in a title bar.
    int CaptionWidth() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QSpacerItem* CaptionRoom = nullptr;
};
