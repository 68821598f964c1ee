// The window of a message box: wide enough for the window manager to show
// its caption beside the manager's icon and buttons, centred on the desktop
// like the forms, and with their own title bar where the compositor draws
// none. Modal to the whole application.
#pragma once

#include <QMessageBox>

class QSpacerItem;
class TitleBar;

class BoxWindow : public QMessageBox {
public:
    BoxWindow(Icon icon, const QString& caption, const QString& text, QWidget* owner);

    // The least width that leaves the caption whole in a title bar.
    int CaptionWidth() const;
    // Nothing where the window manager or compositor draws the title bar.
    TitleBar* OwnTitleBar() const { return Title; }

    // Hidden under a WaylandEventHold, as the forms are.
    void setVisible(bool visible) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QSpacerItem* CaptionRoom = nullptr;
    TitleBar* Title = nullptr;
};
