#include "WaylandEventHold.h"

#include <wayland-client.h>
#include <QGuiApplication>
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
#include <qpa/qplatformnativeinterface.h>
#endif

namespace {

wl_display* QtDisplay()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    const auto* wayland =
        qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QWaylandApplication>() : nullptr;
    return wayland != nullptr ? wayland->display() : nullptr;
#else
    // Qt 6.4 hands its connection out only through the platform's native interface.
    auto* native = qGuiApp != nullptr ? QGuiApplication::platformNativeInterface() : nullptr;
    return native != nullptr && QGuiApplication::platformName().startsWith(QLatin1String("wayland"))
        ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"))
        : nullptr;
#endif
}

}  // namespace

WaylandEventHold::WaylandEventHold() : Display(QtDisplay())
{
    if (Display == nullptr) {
        return;
    }
    // A reader that has prepared and not yet read keeps every other reader
    // (Qt reads on a thread of its own) from reading. Preparing succeeds only
    // once all that was read has been handled; handled here, before the hold,
    // as Qt's handlers may wait for the compositor's answer to a question.
    while (wl_display_prepare_read(Display) != 0) {
        if (wl_display_dispatch_pending(Display) < 0) {
            Display = nullptr;
            return;
        }
    }
}

WaylandEventHold::~WaylandEventHold()
{
    if (Display != nullptr) {
        wl_display_cancel_read(Display);
    }
}
