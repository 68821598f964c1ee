// The top-level window behind a form. Its client area
// is a child of fixed size below the optional menu bar.
#pragma once

#include <functional>

#include <QWidget>

class QMenuBar;
class QVBoxLayout;
class TitleBar;

class FormWindow : public QWidget {
public:
    FormWindow();

    QWidget* Client() const { return ClientWidget; }
    void SetMenuBar(QMenuBar* bar);

    // Where the window has no frame but its own: a title bar above the menu
    // bar and a thin border, with the system menu and close box when `systemMenu`.
    void UseOwnTitleBar(bool systemMenu);
    // Nothing where the window manager or compositor draws the title bar.
    TitleBar* OwnTitleBar() const { return Title; }

    // The close box, the system menu and the window manager's close keystroke.
    std::function<void()> OnCloseRequest;

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QVBoxLayout* Layout;
    QWidget* ClientWidget;
    TitleBar* Title = nullptr;
};
