#include "FrameExtents.h"

#include <chrono>
#include <thread>

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include "XcbCalls.h"

namespace {

using namespace std::chrono_literals;

// A manager that supports the request answers within milliseconds; one that
// claims to but hangs must not freeze the program.
constexpr auto AnswerLimit = 500ms;
// KWin frames a window within a few milliseconds of its mapping; a manager
// that frames later has its frame taken when the event loop hears of it.
constexpr auto FramingLimit = 100ms;

std::optional<QMargins> ReadExtents(xcb_connection_t* connection, xcb_window_t id, xcb_atom_t extents, qreal ratio)
{
    const auto reply = Property(connection, id, extents, XCB_ATOM_CARDINAL, 4);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16) {
        return std::nullopt;
    }
    const auto* sides = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    // Device pixels, in the order left, right, top, bottom.
    const auto logical = [ratio](uint32_t side) { return qRound(side / ratio); };
    return QMargins(logical(sides[0]), logical(sides[2]), logical(sides[1]), logical(sides[3]));
}

// The manager sets the frame on the window as it frames it; Qt's own reading
// of that comes too late to place the window before it is seen.
class FrameWatch : public QAbstractNativeEventFilter {
public:
    struct Waiting {
        QPointer<QWidget> Window;
        std::function<void(const QMargins&)> Framed;
    };

    explicit FrameWatch(xcb_connection_t* connection)
        : Connection(connection), Extents(Atom(connection, "_NET_FRAME_EXTENTS"))
    {
    }

    void Add(xcb_window_t id, Waiting waiting)
    {
        Windows.removeIf([](const auto& entry) { return entry.value().Window == nullptr; });
        Windows.insert(id, std::move(waiting));
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (Windows.isEmpty() || type != "xcb_generic_event_t") {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) {
            return false;
        }
        const auto* change = static_cast<const xcb_property_notify_event_t*>(message);
        if (change->atom != Extents || change->state != XCB_PROPERTY_NEW_VALUE) {
            return false;
        }
        Deliver(change->window);
        return false;
    }

    // Calls the window's `framed` and forgets it once the manager has set the frame.
    bool Deliver(xcb_window_t id)
    {
        const auto found = Windows.constFind(id);
        if (found == Windows.constEnd()) {
            return true;
        }
        if (found.value().Window == nullptr) {
            Windows.erase(found);
            return true;
        }
        const auto frame = ReadExtents(Connection, id, Extents, found.value().Window->devicePixelRatioF());
        if (!frame) {
            return false;
        }
        const Waiting waiting = found.value();
        Windows.erase(found);
        waiting.Framed(*frame);
        return true;
    }

private:
    xcb_connection_t* Connection;
    xcb_atom_t Extents;
    QHash<xcb_window_t, Waiting> Windows;
};

void SendRequest(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, xcb_atom_t request)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = request;
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

FrameWatch* Watch(xcb_connection_t* connection)
{
    static FrameWatch* const watch = [connection] {
        auto* made = new FrameWatch(connection);
        qApp->installNativeEventFilter(made);
        return made;
    }();
    return watch;
}

}  // namespace

std::optional<QMargins> RequestFrameExtents(QWidget* window)
{
    xcb_connection_t* connection = X11Connection();
    if (connection == nullptr) {
        return std::nullopt;
    }
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_window_t root = RootWindow(connection);
    const xcb_atom_t request = Atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = Atom(connection, "_NET_FRAME_EXTENTS");
    if (request == XCB_ATOM_NONE || extents == XCB_ATOM_NONE || !ManagerSupports(connection, request)) {
        return std::nullopt;
    }
    // What a previous showing left is not an answer to this request.
    xcb_delete_property(connection, id, extents);
    SendRequest(connection, root, id, request);

    const auto deadline = std::chrono::steady_clock::now() + AnswerLimit;
    do {
        if (const auto frame = ReadExtents(connection, id, extents, window->devicePixelRatioF())) {
            return frame;
        }
        std::this_thread::sleep_for(2ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

bool WhenFramed(QWidget* window, std::function<void(const QMargins&)> framed)
{
    xcb_connection_t* connection = X11Connection();
    if (connection == nullptr || ManagerName(connection).empty()) {
        return false;
    }
    FrameWatch* watch = Watch(connection);
    const auto id = static_cast<xcb_window_t>(window->winId());
    // A frame left from an earlier showing is not this one's.
    xcb_delete_property(connection, id, Atom(connection, "_NET_FRAME_EXTENTS"));
    xcb_flush(connection);
    watch->Add(id, {window, std::move(framed)});
    return true;
}

void AwaitFrame(QWidget* window)
{
    xcb_connection_t* connection = X11Connection();
    if (connection == nullptr) {
        return;
    }
    FrameWatch* watch = Watch(connection);
    const auto id = static_cast<xcb_window_t>(window->winId());
    xcb_flush(connection);
    const auto deadline = std::chrono::steady_clock::now() + FramingLimit;
    while (!watch->Deliver(id) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
}
