/*
 * Decides whether windows draw their own title bar and whether it takes GNOME's look, from the Qt
 * platform, the environment, Qt's plugins and the globals a Wayland compositor announces. Each
 * answer is worked out at the first unforced call and kept in a function static. The force flags
 * are looked at before that, so switching them leaves the kept answer alone.
 */
#include "WaylandDecorations.h"

#include <cstring>

#include <wayland-client.h>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>

namespace {

bool Forced = false;
bool GnomeForced = false;

void OnGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t)
{
    // The announced name alone answers the question, so nothing is bound.
    if (std::strcmp(interface, "zxdg_decoration_manager_v1") == 0) {
        *static_cast<bool*>(data) = true;
    }
}

void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener RegistryListener = {OnGlobal, OnGlobalRemove};

bool Detect()
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        return false;
    }
    // Then Qt draws no decorations at all, and neither do we.
    if (qEnvironmentVariableIntValue("QT_WAYLAND_DISABLE_WINDOWDECORATION") != 0) {
        return false;
    }
    // A compositor that cannot be asked is left to Qt.
    return !CompositorDecorates().value_or(true);
}

bool GnomeSession()
{
    // The variable is a colon-separated list and whole entries are compared: "ubuntu:GNOME" gives
    // two entries, and the second matches.
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'));
    return desktops.contains(QLatin1String("GNOME"), Qt::CaseInsensitive);
}

bool QtHasAdwaitaBar()
{
    return QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                             QLatin1String("/wayland-decoration-client/libadwaita.so"));
}

}  // namespace

bool GnomeLookWanted()
{
    if (GnomeForced) {
        return true;
    }
    static const bool wanted = GnomeSession() && QtHasAdwaitaBar();
    return wanted;
}

std::optional<bool> CompositorDecorates()
{
    // A connection of our own: Qt's is not reachable through Qt 6.4's public API.
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        return std::nullopt;
    }
    bool offered = false;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &RegistryListener, &offered);
    // The compositor answers requests in order, so the globals have reached OnGlobal before the
    // round trip returns; if it fails, `offered` proves nothing and is dropped.
    const bool answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return answered ? std::optional<bool>(offered) : std::nullopt;
}

bool OwnTitleBarNeeded()
{
    if (Forced) {
        return true;
    }
    static const bool needed = Detect();
    return needed;
}

void ForceOwnTitleBar(bool on) { Forced = on; }

void ForceGnomeLook(bool on) { GnomeForced = on; }
