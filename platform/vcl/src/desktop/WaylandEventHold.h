// While one lives, nothing more is read from the Wayland compositor, and what
// had been read was handled first. libwayland never frees a surface named by
// a message that was read before the surface was destroyed and handled after,
// as the keyboard's leave and enter are when a window goes; so shown windows
// are hidden under one, and nothing else is done under one.
#pragma once

struct wl_display;

class WaylandEventHold {
public:
    WaylandEventHold();
    ~WaylandEventHold();
    WaylandEventHold(const WaylandEventHold&) = delete;
    WaylandEventHold& operator=(const WaylandEventHold&) = delete;

private:
    wl_display* Display = nullptr;
};
