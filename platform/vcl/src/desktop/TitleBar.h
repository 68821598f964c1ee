// The title bar a window draws itself where the compositor leaves that to
// it: the window's icon opening the system menu, the caption, the close box;
// in GNOME's look the caption and the close box alone, as GNOME's own bars.
// Dragging it moves the window, a right click opens the system menu; nothing
// resizes or maximises it.
#pragma once

#include <QWidget>

class QAction;
class QMenu;
class QToolButton;

class TitleBar : public QWidget {
public:
    // Closing goes through `window`'s close event, as the window manager's would.
    explicit TitleBar(QWidget* window);

    // The system menu and the close box come and go together.
    void SetSystemMenu(bool shown);

    // The caption as drawn, and the room it has between the buttons.
    QString ShownCaption() const;
    QRect CaptionArea() const;

    // Whether it has GNOME's look; fixed when it is made.
    bool GnomeLook() const { return Gnome; }

    // Whether the window is active shows in these.
    QColor BarColour() const;
    QColor CaptionColour() const;

    QToolButton* SystemButton() const { return MenuButton; }
    QToolButton* CloseBox() const { return CloseButton; }
    QMenu* SystemMenu() const { return Menu; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void OpenSystemMenu();

    QWidget* Window;
    bool Gnome;
    QToolButton* MenuButton;
    QToolButton* CloseButton;
    QMenu* Menu;
    QAction* OpenMenuKey;
};
