/*
 * Learns a window's frame from the _NET_FRAME_EXTENTS property, either read on the spot or
 * followed as it changes. WatchFrame enters the window in a single event filter and then asks the
 * manager for the frame; when the property changes, the filter reads it and calls back. An entry
 * stays until a frame that is not empty arrives or its widget is gone.
 */
#include "FrameExtents.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include "XcbCalls.h"

namespace {

std::optional<QMargins> ReadExtents(xcb_connection_t* connection, xcb_window_t id, xcb_atom_t extents, qreal ratio)
{
    const auto reply = Property(connection, id, extents, XCB_ATOM_CARDINAL, 4);
    // Four 32-bit values make 16 bytes; a missing, shorter or differently typed property counts as
    // no frame.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16) {
        return std::nullopt;
    }
    const auto* sides = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    // Device pixels, in the order left, right, top, bottom.
    const auto logical = [ratio](uint32_t side) { return qRound(side / ratio); };
    // QMargins takes left, top, right, bottom, hence the swapped middle indices: 2, 4, 74, 6 at
    // ratio 2 give left 1, top 37, right 2, bottom 3.
    return QMargins(logical(sides[0]), logical(sides[2]), logical(sides[1]), logical(sides[3]));
}

// Hears the manager set the frame as Qt's events pass: the GUI thread never
// stops for it.
class FrameWatch : public QAbstractNativeEventFilter {
public:
    // The QPointer turns null when the widget is destroyed, so an entry may outlive its window.
    struct Watched {
        QPointer<QWidget> Window;
        std::function<void(const QMargins&, bool)> Framed;
    };

    FrameWatch(xcb_connection_t* connection, xcb_atom_t extents) : Connection(connection), Extents(extents) {}

    void Add(xcb_window_t id, Watched watched)
    {
        // Entries of destroyed widgets are dropped here, as their windows may never send another
        // change. Adding an id already watched replaces its callback.
        Windows.removeIf([](const auto& entry) { return entry.value().Window == nullptr; });
        Windows.insert(id, std::move(watched));
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (Windows.isEmpty() || type != "xcb_generic_event_t") {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks an event sent by another client; masked off, such events count too.
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) {
            return false;
        }
        const auto* change = static_cast<const xcb_property_notify_event_t*>(message);
        // A deleted property also notifies, but has no frame to read.
        if (change->atom == Extents && change->state == XCB_PROPERTY_NEW_VALUE) {
            Deliver(change->window);
        }
        // False leaves the event for Qt to handle as well.
        return false;
    }

private:
    void Deliver(xcb_window_t id)
    {
        const auto found = Windows.constFind(id);
        if (found == Windows.constEnd()) {
            return;
        }
        // A copy, because the entry may be erased before the callback runs, and the callback may
        // itself change the table by watching a window.
        const Watched watched = found.value();
        if (watched.Window == nullptr) {
            Windows.erase(found);
            return;
        }
        const auto frame = ReadExtents(Connection, id, Extents, watched.Window->devicePixelRatioF());
        if (!frame) {
            return;
        }
        const bool real = !frame->isNull();
        // An empty frame keeps the entry: 0, 0, 0, 0 followed by 0, 0, 37, 0 calls back twice,
        // first with false, then with true. Erasing before the call keeps a watch the callback
        // adds for the same window.
        if (real) {
            Windows.erase(found);
        }
        watched.Framed(*frame, real);
    }

    xcb_connection_t* Connection;
    xcb_atom_t Extents;
    QHash<xcb_window_t, Watched> Windows;
};

// One filter serves all windows. It is made at the first call, with that call's connection, and
// needs the application object to exist.
FrameWatch* Watch(xcb_connection_t* connection)
{
    static FrameWatch* const watch = [connection] {
        auto* made = new FrameWatch(connection, Atom(connection, "_NET_FRAME_EXTENTS"));
        qApp->installNativeEventFilter(made);
        return made;
    }();
    return watch;
}

void SendRequest(xcb_connection_t* connection, xcb_window_t window)
{
    const xcb_atom_t request = Atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    // Without the manager's support nothing is asked, but the watch stays and hears the frame when
    // the manager sets it.
    if (request == XCB_ATOM_NONE || !ManagerSupports(connection, request)) {
        return;
    }
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = request;
    // Sent to the root window with these masks, the message reaches the window manager, which
    // listens there; its window field names the one asked about.
    xcb_send_event(connection, 0, RootWindow(connection),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
}

}  // namespace

// winId() creates the native window if there is none yet.
std::optional<QMargins> SetFrameExtents(QWidget* window)
{
    xcb_connection_t* connection = X11Connection();
    if (connection == nullptr) {
        return std::nullopt;
    }
    return ReadExtents(connection, static_cast<xcb_window_t>(window->winId()),
                       Atom(connection, "_NET_FRAME_EXTENTS"), window->devicePixelRatioF());
}

bool WatchFrame(QWidget* window, std::function<void(const QMargins& frame, bool real)> framed)
{
    xcb_connection_t* connection = X11Connection();
    if (connection == nullptr || ManagerName(connection).empty()) {
        return false;
    }
    const auto id = static_cast<xcb_window_t>(window->winId());
    Watch(connection)->Add(id, {window, std::move(framed)});
    SendRequest(connection, id);
    // xcb only queues requests; unflushed, this one could sit in the buffer while the loop waits
    // for its answer.
    xcb_flush(connection);
    return true;
}
