// Caldora's windows rebuilt in plain Qt, with none of the program's code: the
// main window's faces, sizes, colours, icon and menu, and the Serial Port
// dialog built hidden at start. Beside the program it tells what the windows
// themselves cost from what the program's own code adds.
//   twin_window changing|steady
// changing: each tick shows a new reading; steady: each tick sets the same one.
#include <optional>

#include <QApplication>
#include <QBitmap>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "Stimulus.h"

namespace {

// The design's face, or the stand-in the program takes where it is missing.
QFont Face(const QString& family, const QString& standIn, int pixels, bool emphasised = false)
{
    QFont font(QFontDatabase::hasFamily(family) ? family : standIn);
    font.setPixelSize(pixels);
    font.setBold(emphasised);
    font.setItalic(emphasised);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QIcon ArtIcon()
{
    QIcon icon;
    icon.addPixmap(QPixmap(QStringLiteral(":/art/serial-port-icon.xpm")));
    icon.addPixmap(QPixmap(QStringLiteral(":/art/serial-port-icon@2x.xpm")));
    return icon;
}

// A fixed-size window with a title and a close box only, its client area in
// one colour under an optional menu bar, as the program's windows are built.
QWidget* AddClient(QWidget* window, int width, int height, const QColor& colour, QMenuBar* menu = nullptr)
{
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    window->setFont(Face(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"), 11));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setMenuBar(menu);
    auto* client = new QWidget;
    client->setFixedSize(width, height);
    client->setAutoFillBackground(true);
    QPalette palette = client->palette();
    palette.setColor(QPalette::Window, colour);
    client->setPalette(palette);
    layout->addWidget(client);
    return client;
}

void CentreOnDesktop(QWidget* window)
{
    window->adjustSize();
    window->move(QGuiApplication::primaryScreen()->geometry().center() - window->rect().center());
}

QLabel* PlaceLabel(QWidget* client, int left, int top, int width, const QString& text, const QColor& colour,
                   bool emphasised)
{
    auto* label = new QLabel(text, client);
    label->setGeometry(left, top, width, 42);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setFont(Face(QStringLiteral("Segoe Print"), QStringLiteral("Comic Neue"), 24, emphasised));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QComboBox* PlaceList(QWidget* client, int top, const QStringList& items, int rows, int selected)
{
    auto* list = new QComboBox(client);
    list->setGeometry(16, top, 97, 21);
    list->setInsertPolicy(QComboBox::NoInsert);
    list->addItems(items);
    list->setMaxVisibleItems(rows);
    list->setCurrentIndex(selected);
    return list;
}

// The program makes its lists editable when the dialog first shows, not at start.
class SerialDialog : public QWidget {
public:
    SerialDialog()
    {
        setWindowTitle(QStringLiteral("Serial Port"));
        setWindowIcon(ArtIcon());
        QWidget* client = AddClient(this, 211, 161, QColor(240, 240, 240));

        auto* image = new QLabel(client);
        image->setGeometry(128, 32, 73, 73);
        image->setScaledContents(true);
        image->setAttribute(Qt::WA_TranslucentBackground);
        QPixmap plug(QStringLiteral(":/art/serial-plug.xpm"));
        const QImage art = plug.toImage();
        plug.setMask(QBitmap::fromImage(art.createMaskFromColor(art.pixel(0, art.height() - 1), Qt::MaskInColor)));
        image->setPixmap(plug);

        auto* portLabel = new QLabel(QStringLiteral("Port:"), client);
        portLabel->setGeometry(16, 16, 22, 13);
        auto* rateLabel = new QLabel(QStringLiteral("Baud Rate:"), client);
        rateLabel->setGeometry(16, 64, 54, 13);
        auto* ok = new QPushButton(QStringLiteral("OK"), client);
        ok->setGeometry(72, 120, 75, 25);
        ok->setFocusPolicy(Qt::StrongFocus);

        Ports = PlaceList(client, 32,
                          {QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3"), QStringLiteral("COM4"),
                           QStringLiteral("COM5"), QStringLiteral("COM6"), QStringLiteral("COM7"), QStringLiteral("COM8")},
                          4, 0);
        Rates = PlaceList(client, 80, {QStringLiteral("38400"), QStringLiteral("57600"), QStringLiteral("115200")}, 8, 2);
        portLabel->setBuddy(Ports);
        rateLabel->setBuddy(Rates);
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        for (QComboBox* list : {Ports, Rates}) {
            if (!list->isEditable()) {
                list->setEditable(true);
                list->setCompleter(nullptr);
            }
        }
        CentreOnDesktop(this);
        QWidget::showEvent(event);
    }

private:
    QComboBox* Ports = nullptr;
    QComboBox* Rates = nullptr;
};

}  // namespace

int main(int argc, char** argv)
{
    const std::optional<bool> stimulus = ChangingStimulus(argc, argv);
    if (!stimulus) {
        return 2;
    }
    const bool changing = *stimulus;
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("org.caldora.Caldora"));
    QApplication::setWindowIcon(ArtIcon());

    QWidget window;
    window.setWindowTitle(QStringLiteral("Caldora"));
    auto* menu = new QMenuBar;
    menu->setNativeMenuBar(false);
    QAction* serialPort = menu->addMenu(QStringLiteral("&Options"))->addAction(QStringLiteral("&Serial port"));
    QWidget* client = AddClient(&window, 196, 110, QColor(166, 202, 240), menu);
    const QColor maroon(128, 0, 0);
    PlaceLabel(client, 16, 8, 177, QStringLiteral("Temperatura:"), Qt::black, false);
    QLabel* reading = PlaceLabel(client, 48, 48, 81, QStringLiteral("Wait"), maroon, true);
    QLabel* unit = PlaceLabel(client, 112, 48, 41, QString(), maroon, true);

    SerialDialog dialog;
    QObject::connect(serialPort, &QAction::triggered, &dialog, &QWidget::show, Qt::QueuedConnection);

    int ticks = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, reading, [&] {
        reading->setText(changing && ++ticks % 2 == 0 ? QStringLiteral("23.6") : QStringLiteral("23.5"));
        unit->setText(QStringLiteral("\u00B0C"));
    });
    timer.start(1000);
    CentreOnDesktop(&window);
    window.show();
    return app.exec();
}
