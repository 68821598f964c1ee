// What a window manager would do to the test's screen, which has none:
//   top_windows list          prints the title of each mapped top-level window, one a line
//   top_windows close TITLE   sends each mapped top-level window titled TITLE
//                             what its close box sends (WM_DELETE_WINDOW);
//                             exits 1 when there is none
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <xcb/xcb.h>

namespace {

// xcb hands out replies allocated with malloc that the caller must release with free, so the
// default deleter would be wrong.
template <typename Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
Owned<Reply> Own(Reply* reply)
{
    return Owned<Reply>(reply, &std::free);
}

// Waits for the server's answer on each call. The 0 asks it to create an unknown atom, so
// XCB_ATOM_NONE comes back only when there is no reply.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    const auto reply =
        Own(xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Reads at most 1024 four-byte units, or 4096 bytes, of the title. The value has no terminating
// zero, so its length has to be passed along. A window without a title, or one that has vanished,
// yields an empty string.
std::string Title(xcb_connection_t* connection, xcb_window_t window)
{
    const auto reply = Own(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
        nullptr));
    if (!reply) {
        return {};
    }
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

// Looks only at direct children of the root. Without a window manager those are the programs' own
// windows; a manager that reparents would put its frames there instead.
std::vector<xcb_window_t> MappedTopLevels(xcb_connection_t* connection, xcb_window_t root)
{
    std::vector<xcb_window_t> mapped;
    const auto tree = Own(xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
    if (!tree) {
        return mapped;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const auto attributes = Own(
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, children[i]), nullptr));
        // A window destroyed since the tree was read gives no reply and is passed over.
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
            mapped.push_back(children[i]);
        }
    }
    return mapped;
}

// With no event mask and no propagation, the server delivers the event to the client that created
// the window. The program decides for itself whether to close, and the request may still sit in
// the output buffer on return.
void SendDelete(xcb_connection_t* connection, xcb_window_t window)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = Atom(connection, "WM_PROTOCOLS");
    event.data.data32[0] = Atom(connection, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    // Checked before connecting, so wrong usage is reported even without a display. Both kinds of
    // setup error exit with 2, which keeps 1 free for "no such window".
    if (!(command == "list" && argc == 2) && !(command == "close" && argc == 3)) {
        std::fprintf(stderr, "usage: top_windows list | top_windows close TITLE\n");
        return 2;
    }
    // A null name means the display comes from DISPLAY. xcb_connect returns a connection object
    // even on failure, hence the separate error check.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        std::fprintf(stderr, "top_windows: cannot open the display\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // Counts the messages sent, not the windows that really closed.
    int closed = 0;
    for (const xcb_window_t window : MappedTopLevels(connection, root)) {
        const std::string title = Title(connection, window);
        if (command == "list") {
            std::printf("%s\n", title.c_str());
        } else if (title == argv[2]) {
            SendDelete(connection, window);
            ++closed;
        }
    }
    // A round trip, so the server has taken the messages before we go.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
    // An empty list still counts as success; only close reports 1 when no title matched exactly.
    return command == "close" && closed == 0 ? 1 : 0;
}
