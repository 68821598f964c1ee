#include "ExtCtrls.h"

#include <QBitmap>
#include <QLabel>
#include <QPixmap>
#include <QTimer>

#include "ArtLoading.h"
#include "FormInternals.h"
#include "Native.h"
#include "QtBridge.h"
#include "desktop/StopSignals.h"

struct TTimer::Native {
    QTimer Timer;
};

TTimer::TTimer(TComponent* Owner) : TComponent(Owner), Clock(std::make_unique<Native>())
{
    QTimer* timer = &Clock->Timer;
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [this] {
        if (!StopSignalArrived()) {
            Tick();
        }
    });
    Restart();
}

TTimer::~TTimer() = default;

void TTimer::SetEnabled(bool enabled)
{
    IsEnabled = enabled;
    Restart();
}

void TTimer::SetInterval(int milliseconds)
{
    IntervalMs = milliseconds;
    Restart();
}

void TTimer::Restart()
{
    Clock->Timer.stop();
    if (IsEnabled && IntervalMs > 0) {
        Clock->Timer.start(IntervalMs);
    }
}

void TTimer::Tick()
{
    if (!IsEnabled || Ticking) {
        return;
    }
    Ticking = true;
    DeliverNotify(OnTimer, this);
    Ticking = false;
}

TImage::TImage(TComponent* Owner) : TControl(Owner, std::make_unique<Native>(new QLabel(ClientAreaOf(Owner))))
{
    auto* label = static_cast<QLabel*>(WidgetOf(*this));
    label->setScaledContents(true);
    label->setAttribute(Qt::WA_TranslucentBackground);
}

void TImage::LoadPicture(const AnsiString& resourcePath)
{
    auto* label = static_cast<QLabel*>(WidgetOf(*this));
    // On a dense screen the drawing made for it: a small one stretched blurs.
    const QIcon art = LoadArtIcon(ToQString(resourcePath));
    const QList<QSize> sizes = art.availableSizes();
    QPixmap picture = sizes.isEmpty() ? QPixmap() : art.pixmap(sizes.first(), label->devicePixelRatioF());
    // The colour of the bottom-left pixel is the picture's background.
    const QImage image = picture.toImage();
    if (!image.isNull()) {
        const QColor background = image.pixelColor(0, image.height() - 1);
        picture.setMask(QBitmap::fromImage(image.createMaskFromColor(background.rgb(), Qt::MaskInColor)));
    }
    label->setPixmap(picture);
}
