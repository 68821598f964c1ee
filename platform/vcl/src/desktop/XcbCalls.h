// The few X calls the desktop code makes itself, past Qt, on Qt's own
// connection to the X server.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include <xcb/xcb.h>

template <typename Reply>
using XcbReply = std::unique_ptr<Reply, decltype(&std::free)>;

// Qt's connection where the windows are on X; none on other platforms,
// the offscreen one included, which may offer an X connection too.
xcb_connection_t* X11Connection();
xcb_window_t RootWindow(xcb_connection_t* connection);
xcb_atom_t Atom(xcb_connection_t* connection, const char* name);
XcbReply<xcb_get_property_reply_t> Property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name,
                                            xcb_atom_t type, uint32_t length);
// Whether the window manager lists `feature` in _NET_SUPPORTED.
bool ManagerSupports(xcb_connection_t* connection, xcb_atom_t feature);
// The running window manager's name (_NET_WM_NAME); empty without one.
std::string ManagerName(xcb_connection_t* connection);
