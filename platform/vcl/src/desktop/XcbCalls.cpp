/*
 * Asks the X server for atoms and window properties, and reads the window manager's feature list
 * and name out of them. Each query blocks until its reply is there, and the reply is owned by a
 * pointer that frees it. ManagerSupports and ManagerName both start at the root window and take a
 * missing or oddly shaped property as no answer.
 */
#include "XcbCalls.h"

#include <cstring>

#include <QGuiApplication>

namespace {

template <typename Reply>
XcbReply<Reply> Own(Reply* reply)
{
    // xcb allocates replies with malloc, hence free; a failed request leaves the pointer null.
    return XcbReply<Reply>(reply, &std::free);
}

}  // namespace

xcb_connection_t* X11Connection()
{
    if (qApp == nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) {
        return nullptr;
    }
    const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_window_t RootWindow(xcb_connection_t* connection)
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    // The 0 has the server create a name it does not know yet, so XCB_ATOM_NONE comes back only
    // when the request failed.
    const auto reply = Own(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

XcbReply<xcb_get_property_reply_t> Property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name,
                                            xcb_atom_t type, uint32_t length)
{
    // `length` counts 32-bit units: 4096 reads at most 16384 bytes, and 64 cuts a name at 256.
    return Own(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, name, type, 0, length), nullptr));
}

bool ManagerSupports(xcb_connection_t* connection, xcb_atom_t feature)
{
    const auto supported =
        Property(connection, RootWindow(connection), Atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 4096);
    if (!supported || supported->format != 32) {
        return false;
    }
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(supported.get()));
    // The length is in bytes: 40 bytes hold 10 atoms.
    const int count = xcb_get_property_value_length(supported.get()) / 4;
    for (int i = 0; i < count; ++i) {
        if (atoms[i] == feature) {
            return true;
        }
    }
    return false;
}

std::string ManagerName(xcb_connection_t* connection)
{
    const auto check =
        Property(connection, RootWindow(connection), Atom(connection, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 1);
    if (!check || check->format != 32 || xcb_get_property_value_length(check.get()) != 4) {
        return {};
    }
    const auto manager = *static_cast<const xcb_window_t*>(xcb_get_property_value(check.get()));
    const auto name =
        Property(connection, manager, Atom(connection, "_NET_WM_NAME"), Atom(connection, "UTF8_STRING"), 64);
    if (!name || name->format != 8) {
        return {};
    }
    // The value carries no closing null of its own, so its length is passed along.
    return std::string(static_cast<const char*>(xcb_get_property_value(name.get())),
                       static_cast<size_t>(xcb_get_property_value_length(name.get())));
}
