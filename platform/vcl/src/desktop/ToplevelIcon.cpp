#include "ToplevelIcon.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include <wayland-client.h>
#include <xdg-toplevel-icon-v1-client-protocol.h>
#include <qpa/qplatformnativeinterface.h>
#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QWindow>

namespace {

// The edge of the icon in the compositor's units, and the scales a picture is
// sent for: the application's icon is drawn at 32 and 64 pixels.
constexpr int IconEdge = 32;
constexpr int IconScales[] = {1, 2};

struct Globals {
    wl_display* Display = nullptr;
    wl_event_queue* Queue = nullptr;
    xdg_toplevel_icon_manager_v1* Manager = nullptr;
    wl_shm* Shm = nullptr;
};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    auto* globals = static_cast<Globals*>(data);
    if (std::strcmp(interface, xdg_toplevel_icon_manager_v1_interface.name) == 0) {
        globals->Manager = static_cast<xdg_toplevel_icon_manager_v1*>(
            wl_registry_bind(registry, name, &xdg_toplevel_icon_manager_v1_interface, 1));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        globals->Shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    }
}

void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener RegistryListener = {OnGlobal, OnGlobalRemove};

// The compositor maps the memory itself: ours is let go once filled.
wl_buffer* ShmBuffer(wl_shm* shm, const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int stride = image.width() * 4;
    const int size = stride * image.height();
    const int fd = memfd_create("caldora-icon", MFD_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    wl_buffer* buffer = nullptr;
    void* memory = ftruncate(fd, size) == 0 ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                                            : MAP_FAILED;
    if (memory != MAP_FAILED) {
        for (int y = 0; y < image.height(); ++y) {
            std::memcpy(static_cast<char*>(memory) + y * stride, image.constScanLine(y), stride);
        }
        munmap(memory, size);
        wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
        buffer = wl_shm_pool_create_buffer(pool, 0, image.width(), image.height(), stride, WL_SHM_FORMAT_ARGB8888);
        wl_shm_pool_destroy(pool);
    }
    close(fd);
    return buffer;
}

// One protocol icon per picture, kept with its buffers for the process's
// life: the protocol wants the buffers alive as long as the icon, and every
// window showing the same icon shares it.
xdg_toplevel_icon_v1* ProtocolIcon(const Globals& globals, const QIcon& icon)
{
    static auto* const made = new QHash<qint64, xdg_toplevel_icon_v1*>;
    if (const auto found = made->constFind(icon.cacheKey()); found != made->cend()) {
        return *found;
    }
    xdg_toplevel_icon_v1* sent = xdg_toplevel_icon_manager_v1_create_icon(globals.Manager);
    // The installed theme's icon, by name: the compositor draws it at any size.
    if (!icon.name().isEmpty()) {
        xdg_toplevel_icon_v1_set_name(sent, icon.name().toUtf8().constData());
    }
    for (const int scale : IconScales) {
        const QImage picture = icon.pixmap(QSize(IconEdge, IconEdge), scale).toImage();
        // Only a picture drawn for the scale: a smaller one would claim a smaller icon.
        if (picture.width() != IconEdge * scale || picture.height() != IconEdge * scale) {
            continue;
        }
        if (wl_buffer* buffer = ShmBuffer(globals.Shm, picture)) {
            xdg_toplevel_icon_v1_add_buffer(sent, buffer, scale);
        }
    }
    made->insert(icon.cacheKey(), sent);
    return sent;
}

// Qt makes a window's xdg_toplevel afresh each time the window is shown, and
// no event says when: the icon goes at the first event after the show that
// finds it, at the latest the exposure before the first picture, whose
// commit the compositor takes the icon with.
class IconSender : public QObject {
public:
    IconSender(const Globals& globals, QObject* parent) : QObject(parent), Wayland(globals) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if ((type != QEvent::Show && type != QEvent::Expose && type != QEvent::Hide &&
             type != QEvent::WindowIconChange) ||
            !watched->isWindowType()) {
            return false;
        }
        auto* window = static_cast<QWindow*>(watched);
        if (type == QEvent::Hide) {
            Waiting.remove(window);
            return false;
        }
        // A spontaneous show is the compositor's again, on the same toplevel.
        if ((type == QEvent::Show && !event->spontaneous()) ||
            (type == QEvent::WindowIconChange && window->isVisible())) {
            Waiting.insert(window);
        }
        if (Waiting.contains(window) && Send(window)) {
            Waiting.remove(window);
        }
        return false;
    }

private:
    bool Send(QWindow* window)
    {
        auto* toplevel = static_cast<xdg_toplevel*>(
            QGuiApplication::platformNativeInterface()->nativeResourceForWindow("xdg_toplevel", window));
        if (toplevel == nullptr) {
            return false;
        }
        xdg_toplevel_icon_manager_v1_set_icon(Wayland.Manager, toplevel, ProtocolIcon(Wayland, window->icon()));
        wl_display_flush(Wayland.Display);
        return true;
    }

    const Globals& Wayland;
    QSet<QWindow*> Waiting;
};

}  // namespace

void SendToplevelIcons()
{
    const auto* wayland = qGuiApp->nativeInterface<QNativeInterface::QWaylandApplication>();
    if (wayland == nullptr) {
        return;
    }
    // Qt's own connection, which the windows' xdg_toplevels belong to, with a
    // queue of ours: Qt's events stay with Qt.
    static auto* const globals = new Globals;
    globals->Display = wayland->display();
    globals->Queue = wl_display_create_queue(globals->Display);
    auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(globals->Display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), globals->Queue);
    wl_registry* registry = wl_display_get_registry(wrapped);
    wl_proxy_wrapper_destroy(wrapped);
    wl_registry_add_listener(registry, &RegistryListener, globals);
    wl_display_roundtrip_queue(globals->Display, globals->Queue);
    wl_registry_destroy(registry);
    if (globals->Manager != nullptr && globals->Shm != nullptr) {
        qApp->installEventFilter(new IconSender(*globals, qApp));
        return;
    }
    if (globals->Manager != nullptr) {
        xdg_toplevel_icon_manager_v1_destroy(globals->Manager);
    }
    if (globals->Shm != nullptr) {
        wl_shm_destroy(globals->Shm);
    }
    wl_event_queue_destroy(globals->Queue);
    *globals = Globals{};
}
