// The floor the program is measured against: a plain Qt main window with a
// menu bar and one label whose text changes each second.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("&Options"))->addAction(QStringLiteral("&Serial port"));
    auto* label = new QLabel(QStringLiteral("Wait"));
    window.setCentralWidget(label);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, label, [&] { label->setText(QString::number(++ticks)); });
    timer.start(1000);
    window.show();
    return app.exec();
}
