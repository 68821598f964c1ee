#include "WaylandEventHold.h"

#include <wayland-client.h>
#include <QGuiApplication>

namespace {

wl_display* QtDisplay()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    const auto* wayland =
        qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QWaylandApplication>() : nullptr;
    return wayland != nullptr ? wayland->display() : nullptr;
#else
    // Qt 6.4 gives no way to its connection.
    return nullptr;
#endif
}

}  // namespace

WaylandEventHold::WaylandEventHold() : Display(QtDisplay())
{
    if (Display == nullptr) {
        return;
    }
    Queue = wl_display_create_queue(Display);
    // A reader that has prepared and not yet read keeps every other reader
    // (Qt reads on a thread of its own) from reading.
    if (wl_display_prepare_read_queue(Display, Queue) != 0) {
        wl_event_queue_destroy(Queue);
        Queue = nullptr;
        return;
    }
    wl_display_dispatch_pending(Display);
}

WaylandEventHold::~WaylandEventHold()
{
    if (Queue == nullptr) {
        return;
    }
    wl_display_cancel_read(Display);
    wl_event_queue_destroy(Queue);
}
