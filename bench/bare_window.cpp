// The floor the program is measured against: a plain Qt main window with a
// menu bar and one label, and a timer ticking every second.
//   bare_window changing|steady
// changing: each tick shows a new number, as a new reading would be shown;
// steady: each tick sets the same text again, as an unchanged reading is.
#include <optional>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>

#include "Stimulus.h"

int main(int argc, char** argv)
{
    const std::optional<bool> stimulus = ChangingStimulus(argc, argv);
    if (!stimulus) {
        return 2;
    }
    const bool changing = *stimulus;
    QApplication app(argc, argv);
    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("&Options"))->addAction(QStringLiteral("&Serial port"));
    auto* label = new QLabel(QStringLiteral("Wait"));
    window.setCentralWidget(label);
    int ticks = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, label, [&] {
        label->setText(changing ? QString::number(++ticks) : QStringLiteral("Wait"));
    });
    timer.start(1000);
    window.show();
    return app.exec();
}
