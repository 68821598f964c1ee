// The top-level window behind a form. Its client area
// is a child of fixed size below the optional menu bar.
#pragma once

#include <functional>

#include <QWidget>

class QMenuBar;
class QVBoxLayout;

class FormWindow : public QWidget {
public:
    FormWindow();

    QWidget* Client() const { return ClientWidget; }
    void SetMenuBar(QMenuBar* bar);

    // The close box, the system menu and the window manager's close keystroke.
    std::function<void()> OnCloseRequest;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QVBoxLayout* Layout;
    QWidget* ClientWidget;
};
