#!/usr/bin/python3
"""Caldora as a user has it under GNOME and KDE, on X11 and on Wayland: one
desktop per run, started once, every property checked in that one session.

The program starts with its port pointing nowhere, so the "Port is open" box
comes first; the box is dismissed, the main window shows, the thermometer is
plugged in, and the Serial Port dialog (Alt+O, S) reopens the port with OK,
after which the reading shows. Then the main window is closed.

Usage: desktops_test.py DESKTOP CALDORA THERMOSIM SCREEN_GRAB
Exits with 77 (skipped) where the desktop cannot start here, or its window
manager frames not even a plain X client of the test's own; never once the
program runs.
"""
import glob
import os
import re
import signal
import subprocess
import sys
import time

from desktop import READING, descendants, pump, wait_for
from desktops import HEIGHT, SESSIONS, WIDTH, Unavailable

# The checks each desktop still fails with this program: what the desktop
# does not let a program ask for. A known fault that passes is reported, so
# its entry can go; any other failing check fails.
# - KWin offers minimise on every window it gives the focus, whatever its
#   hints; a utility window it offers none, but hides while another program
#   is active. Every window keeps it.
# - modal_declared counts only where the compositor offers xdg_wm_dialog_v1
#   (none on Debian 12) and Qt speaks it.
# - menu_line at scale 2: the window's last device pixel column under the menu
#   bar, beyond the bar's own drawing.
KNOWN_FAULTS = {
    "gnome_x11": set(),
    "gnome_wayland": set(),
    "gnome_wayland_scale2": {"menu_line"},
    "kde_x11": {"no_minimise_main", "no_minimise_dialog", "no_minimise_box"},
    "kde_wayland": {"no_minimise_main", "no_minimise_dialog", "no_minimise_box"},
    "kde_xwayland": {"no_minimise_main", "no_minimise_dialog", "no_minimise_box"},
}

# X11 windows: a frame within this many pixels of the screen's centre is centred.
CENTRE_SLACK = 2
# The own title bar's buttons; a bar that offers more lets the user minimise.
OWN_BAR_BUTTONS = ["Close", "System menu"]
# GNOME's look has the close box alone, where Qt gives GNOME sessions GNOME's
# look itself: where it ships its Adwaita title bar.
GNOME_BAR_BUTTONS = ["Close"]
QT_ADWAITA_BAR = "/usr/lib/*/qt6/plugins/wayland-decoration-client/libadwaita.so"


class Run:
    def __init__(self, session, grab):
        self.session, self.grab = session, grab
        self.results = {}
        self.grabs = 0
        # The icon KWin shows for each window, by what the window is.
        self.icons = {}

    def record(self, check, passed, detail):
        """passed None: the desktop gives no way to tell. A check recorded
        several times (one per window) fails if any of them fails."""
        before = self.results.get(check)
        if before is None or before[0] is None or (before[0] and passed is not None):
            merged = passed
        else:
            merged = before[0]
        details = (before[1] + "; " if before else "") + detail
        self.results[check] = (merged, details)

    def screen(self, name):
        """The Xvfb's screen now; also kept as PNG."""
        self.grabs += 1
        ppm, png = (self.session.path(f"{self.grabs:02d}-{name}.{ext}") for ext in ("ppm", "png"))
        subprocess.run([self.grab, ppm, png], env=dict(self.session.env, DISPLAY=self.session.screen),
                       capture_output=True, timeout=20, check=True)
        with open(ppm, "rb") as file:
            data = file.read()
        os.remove(ppm)
        return Grab(data)


class Grab:
    """A binary PPM's pixels."""

    def __init__(self, ppm):
        _, width, height, _, self.pixels = ppm.split(maxsplit=4)
        self.width, self.height = int(width), int(height)

    def __call__(self, x, y):
        at = (y * self.width + x) * 3
        return self.pixels[at:at + 3]


# ---- X11: windows read with the X tools on the program's display ----------

def x_place(session, window):
    """(frame x, y, width, height, title bar height), read until the window
    manager stops moving the window."""
    def read():
        info = session.x_tool("xwininfo", "-id", window)
        extents = re.search(r"= (\d+), (\d+), (\d+), (\d+)", session.x_tool("xprop", "-id", window, "_NET_FRAME_EXTENTS"))
        number = lambda pattern: int(re.search(pattern, info).group(1))
        x, y = number(r"Absolute upper-left X:\s+(-?\d+)"), number(r"Absolute upper-left Y:\s+(-?\d+)")
        width, height = number(r"Width:\s+(\d+)"), number(r"Height:\s+(\d+)")
        left, right, top, bottom = (int(n) for n in extents.groups())
        return (x - left, y - top, width + left + right, height + top + bottom, top)

    place = read()
    for _ in range(10):
        time.sleep(0.3)
        again = read()
        if again == place:
            break
        place = again
    return place


def x_atoms(session, window, name):
    return set(re.findall(r"_NET_\w+", session.x_tool("xprop", "-id", window, name).split("=", 1)[-1]))


def check_x_window(run, window, what, key):
    session = run.session
    x, y, width, height, top = x_place(session, window)
    dx, dy = x - (WIDTH - width) // 2, y - (HEIGHT - height) // 2
    run.record("centred_" + key, abs(dx) <= CENTRE_SLACK and abs(dy) <= CENTRE_SLACK and top > 0,
               f"{what} frame {width}x{height}+{x}+{y} (title bar {top}) is {dx:+d},{dy:+d} px off centre")
    actions = x_atoms(session, window, "_NET_WM_ALLOWED_ACTIONS")
    if actions:
        run.record("no_minimise_" + key, "_NET_WM_ACTION_MINIMIZE" not in actions,
                   f"{what} allows {'minimise' if '_NET_WM_ACTION_MINIMIZE' in actions else 'no minimise'}")
    else:
        run.record("no_minimise_" + key, None, "the window manager lists no allowed actions")


def check_shown_while_another_is_active(run, window, what):
    """A user who turns to another program to look something up still sees
    the window. KWin hides a utility window of an inactive program a moment
    after the switch: it is watched for a while."""
    session = run.session
    other = session.reference_window("caldora-other-program")
    if session.framed_window("caldora-other-program", 10) is None:
        raise AssertionError("the window manager did not frame the other program's window")
    session.x_tool("xdotool", "windowactivate", "--sync", other)
    active = re.search(r"window id # (0x[0-9a-f]+)", session.x_tool("xprop", "-root", "_NET_ACTIVE_WINDOW"))
    switched = active is not None and int(active.group(1), 16) == int(other)

    def hidden():
        state = x_atoms(session, window, "_NET_WM_STATE")
        mapped = "IsViewable" in session.x_tool("xwininfo", "-id", window)
        return "hidden" if "_NET_WM_STATE_HIDDEN" in state else None if mapped else "unmapped"

    seen = wait_for(hidden, 3)
    session.close_window("caldora-other-program")
    run.record("shown_" + what, switched and not seen,
               f"with {'another program' if switched else 'still itself'} active the {what} is {seen or 'shown'}")


def set_x_title(session, window, title):
    session.x_tool("xprop", "-id", window, "-f", "_NET_WM_NAME", "8u", "-set", "_NET_WM_NAME", title)
    session.x_tool("xprop", "-id", window, "-f", "WM_NAME", "8s", "-set", "WM_NAME", title)


def caption_width(run, window, name, restore):
    """How wide the window manager draws "Error!" on this window: the columns
    of its title bar that change when the title is blanked."""
    session = run.session
    x, y, width, _, top = x_place(session, window)
    # The frame's rounded corners blend with what is under them: left out.
    columns, rows = range(max(x + 6, 0), min(x + width - 6, WIDTH)), range(max(y, 0), min(y + top, HEIGHT))
    changed = lambda a, b: [c for c in columns if any(a(c, r) != b(c, r) for r in rows)]

    def retitled(title, before, shot):
        """The screen once the manager has redrawn the bar, or after 3 s."""
        set_x_title(session, window, title)
        deadline = time.monotonic() + 3
        while True:
            after = run.screen(shot)
            if changed(before, after) or time.monotonic() > deadline:
                return after
            time.sleep(0.2)

    before = run.screen(name + "-before")
    shown = retitled("Error!", before, name + "-caption") if restore != "Error!" else before
    blank = retitled("", shown, name + "-blank")
    set_x_title(session, window, restore)
    drawn = changed(shown, blank)
    return drawn[-1] - drawn[0] + 1 if drawn else 0


def x_session(run, program):
    session = run.session
    box = session.framed_window("Error!", 20)
    if box is None:
        made = session.x_tool("xdotool", "search", "--name", "^Error!$").split()
        # The manager framed the tests' own window: one it leaves bare is the program's.
        raise AssertionError(("a \"Port is open\" box that the window manager never framed" if made else
                              "no \"Port is open\" box at start") + "\n" + session.output("caldora")[-3000:])
    check_x_window(run, box, "box", "box")
    box_caption = caption_width(run, box, "box", "Error!")
    session.x_tool("xdotool", "windowactivate", "--sync", box)
    keys(session, "Return")

    main = session.framed_window("Caldora", 10)
    if main is None:
        raise AssertionError("no main window after the box\n" + session.output("caldora")[-3000:])
    check_x_window(run, main, "main window", "main")
    # The same caption on the wider main window shows it in full.
    full_caption = caption_width(run, main, "main", "Caldora")
    run.record("caption", full_caption > 0 and box_caption >= full_caption - 2,
               f"the box shows {box_caption} px of the {full_caption} px caption \"Error!\"")

    plug_in(session)
    session.x_tool("xdotool", "windowactivate", "--sync", main)
    keys(session, "alt+o")
    keys(session, "s")
    dialog = session.framed_window("Serial Port", 10)
    if dialog is None:
        raise AssertionError("Alt+O, S showed no dialog\n" + session.output("caldora")[-3000:])
    check_x_window(run, dialog, "dialog", "dialog")
    state = x_atoms(session, dialog, "_NET_WM_STATE")
    owner = re.search(r"window id # (0x[0-9a-f]+)", session.x_tool("xprop", "-id", dialog, "WM_TRANSIENT_FOR"))
    run.record("modal", "_NET_WM_STATE_MODAL" in state and owner is not None and int(owner.group(1), 16) == int(main),
               f"dialog state {sorted(state)}, transient for {owner.group(1) if owner else 'none'}, main {hex(int(main))}")
    # The main window shows the application's icon, the dialog its own.
    icons = [session.x_tool("xprop", "-notype", "-id", w, "_NET_WM_ICON").split("=", 1)[-1] for w in (main, dialog)]
    run.record("icons", icons[0] != icons[1] and "not found" not in icons[0],
               "the main window shows " + ("no icon" if "not found" in icons[0] else
                                           "the dialog's icon" if icons[0] == icons[1] else "an icon of its own"))
    check_shown_while_another_is_active(run, dialog, "dialog")
    run.screen("dialog")
    session.x_tool("xdotool", "windowactivate", "--sync", dialog)
    keys(session, "Return")
    check_reading(run)

    # The window manager's close keystroke, as its close box would.
    session.x_tool("xdotool", "windowactivate", "--sync", main)
    keys(session, "alt+F4")
    check_exit(run, program, "alt+F4")


# ---- Wayland: windows read over the accessibility bus and the protocol log --

def atspi_window(name, limit):
    import pyatspi

    def shown():
        for app in pyatspi.Registry.getDesktop(0):
            # Mutter 48 draws X11 frames in a program of its own, whose windows take their clients' names.
            if app is None or app.name != "Caldora":
                continue
            for window in app:
                if window is not None and window.name == name and window.getState().contains(pyatspi.STATE_SHOWING):
                    return window
        return None

    return wait_for(shown, limit, pump=pump)


def own_bar_buttons(window):
    import pyatspi

    # A button the bar hides stays in the tree.
    return sorted(n.name for n in descendants(window) if n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name != "OK"
                  and n.getState().contains(pyatspi.STATE_SHOWING))


TOPLEVEL = r"xdg_toplevel[@#](\d+)"
ICON_MANAGER = "xdg_toplevel_icon_manager_v1"


def protocol(session):
    log = session.output("caldora")
    titled = lambda title: [int(n) for n, t in re.findall(TOPLEVEL + r'\.set_title\("([^"]*)"\)', log) if t == title]
    parents = {int(c): int(p) for c, p in re.findall(TOPLEVEL + r"\.set_parent\(" + TOPLEVEL + r"\)", log)}
    return log, titled, parents


def keys(session, *names):
    """Keys typed on the Xvfb: a window manager there passes them to the
    active window, a nested compositor gets them as the window under the
    pointer and does the same."""
    session.x_tool("xdotool", "mousemove", str(WIDTH // 2), str(HEIGHT - 5), display=session.screen)
    for name in names:
        session.x_tool("xdotool", "key", name, display=session.screen)
        time.sleep(0.3)


def wayland_session(run, program):
    session = run.session
    kwin = hasattr(session, "windows")
    gnome_look = session.name.startswith("gnome_wayland") and bool(glob.glob(QT_ADWAITA_BAR))
    expected = GNOME_BAR_BUTTONS if gnome_look else OWN_BAR_BUTTONS
    box = atspi_window("Error!", 20)
    if box is None:
        raise AssertionError("no \"Port is open\" box at start\n" + session.output("caldora")[-3000:])
    time.sleep(0.5)
    run.screen("box")
    run.record("centred", None, "Wayland leaves placing windows to the compositor")
    if kwin:
        check_kwin_window(run, "Error!", "box", "box")
        run.record("caption", None, "KWin draws the caption where no tool can blank it to measure")
    else:
        # Where the compositor draws no title bars the box needs the program's
        # own, which lays out its caption in full and offers no minimise.
        buttons = own_bar_buttons(box)
        run.record("no_minimise_box", buttons == expected, f"box's own title bar buttons {buttons}")
        run.record("caption", buttons == expected,
                   "the box's caption is drawn by " + ("its own title bar" if buttons else "Qt's stock title bar"))
    keys(session, "Return")

    main = atspi_window("Caldora", 10)
    if main is None:
        raise AssertionError("no main window after the box\n" + session.output("caldora")[-3000:])
    time.sleep(0.5)
    if kwin:
        check_kwin_window(run, "Caldora", "main window", "main")
    else:
        buttons = own_bar_buttons(main)
        run.record("no_minimise_main", buttons == expected, f"main window's own title bar buttons {buttons}")
    active = run.screen("main-active")
    if not kwin:
        bar = OwnBar(main, active, getattr(session, "scale", 1))
        check_menu_line(run, active, bar)
        check_bar_menu(run, bar)
        if gnome_look:
            check_gnome_bar(run, active, bar)
        elif session.name.startswith("gnome_wayland"):
            for check in GNOME_BAR_CHECKS:
                run.record(check, None, f"no Qt Adwaita title bar ({QT_ADWAITA_BAR}): the own bar keeps the "
                           "desktop's colours, as Qt's own programs here")

    plug_in(session)
    keys(session, "alt+o", "s")
    dialog = atspi_window("Serial Port", 10)
    if dialog is None:
        raise AssertionError("Alt+O, S showed no dialog\n" + session.output("caldora")[-3000:])
    time.sleep(0.5)
    inactive = run.screen("main-inactive")
    if kwin:
        check_kwin_window(run, "Serial Port", "dialog", "dialog")
    else:
        buttons = own_bar_buttons(dialog)
        run.record("no_minimise_dialog", buttons == expected, f"dialog's own title bar buttons {buttons}")
        check_active_bar(run, bar, active, inactive)

    log, titled, parents = protocol(session)
    mains, dialogs = titled("Caldora"), titled("Serial Port")
    parented = bool(mains and dialogs) and parents.get(dialogs[-1]) == mains[-1]
    offered = "xdg_wm_dialog_v1" in log
    declared = re.search(r"xdg_dialog_v1[@#]\d+\.set_modal\(\)", log) is not None
    run.record("modal", parented, f"the dialog's parent {'is' if parented else 'is not'} the main window")
    run.record("modal_declared", declared if offered else None,
               f"the compositor offers xdg_wm_dialog_v1, set_modal {'sent' if declared else 'not sent'}" if offered
               else "the compositor offers no xdg_wm_dialog_v1")
    if not kwin:
        check_sent_icons(run, log, titled)
    keys(session, "Return")
    check_reading(run)
    check_box_over_dialog(run)

    # The compositor's close keystroke, as its close box would.
    keys(session, "alt+F4")
    check_exit(run, program, "alt+F4")


def check_sent_icons(run, log, titled):
    """Where no compositor's view of the icon can be read: each toplevel
    named in the protocol log got one, where the compositor offers it."""
    if ICON_MANAGER not in log:
        run.record("icon", None, f"the compositor offers no {ICON_MANAGER}")
        return
    given = {int(n) for n in re.findall(r"set_icon\(" + TOPLEVEL, log)}
    for title in ("Error!", "Caldora", "Serial Port"):
        sent = bool(titled(title)) and titled(title)[-1] in given
        run.record("icon", sent, f"{title!r} {'was' if sent else 'was not'} sent an icon")


def check_box_over_dialog(run):
    """OK with a port that cannot be opened brings the "Port is open" box
    while the Serial Port dialog is still up. The box belongs to the dialog,
    so a click on the dialog leaves the box above it, and the box still takes
    the keys."""
    session = run.session
    before = run.screen("owned-box-before")
    keys(session, "alt+o", "s")
    if atspi_window("Serial Port", 10) is None:
        raise AssertionError("Alt+O, S showed no dialog the second time\n" + session.output("caldora")[-3000:])
    time.sleep(0.5)
    with_dialog = run.screen("owned-box-dialog")
    # The thermometer's port goes away, so OK cannot reopen it.
    os.remove(os.path.join(session.env["XDG_CONFIG_HOME"], "caldora", "ports", "COM8"))
    keys(session, "Return")
    if atspi_window("Error!", 10) is None:
        raise AssertionError("OK with the port gone showed no box\n" + session.output("caldora")[-3000:])
    time.sleep(0.5)
    with_box = run.screen("owned-box-box")

    log, titled, parents = protocol(session)
    boxes, dialogs = titled("Error!"), titled("Serial Port")
    owner = parents.get(boxes[-1]) if boxes else None
    run.record("box_owner", bool(dialogs) and owner == dialogs[-1],
               f"the box's parent is xdg_toplevel {owner}, the dialog's {dialogs[-1] if dialogs else None}")

    spot = dialog_spot(before, with_dialog, with_box)
    if spot is None:
        run.record("box_above", False, "no part of the dialog outside the box found on screen")
        return
    box_pixels = [(x, y) for y in range(HEIGHT) for x in range(WIDTH) if unlike(with_dialog(x, y), with_box(x, y))]
    click(session, *spot)
    clicked = run.screen("owned-box-clicked")
    # The box's own title bar turns inactive, which may match the dialog under it.
    covered = sum(not unlike(clicked(x, y), with_dialog(x, y)) for x, y in box_pixels)
    run.record("box_above", covered * 2 < len(box_pixels),
               f"a click on the dialog at {spot[0]},{spot[1]} brings back the dialog over {covered} of the "
               f"{len(box_pixels)} pixels the box drew")
    keys(session, "Return")
    # Without the protocol the box is known not to take the keys: no long wait for it.
    gone = wait_for(lambda: atspi_window("Error!", 0) is None, 20 if "xdg_wm_dialog_v1" in log else 5, pump=pump)
    if "xdg_wm_dialog_v1" in log:
        run.record("box_input", gone, "Return after the click " + ("closes" if gone else "does not close") + " the box")
    else:
        run.record("box_input", None, "the compositor offers no xdg_wm_dialog_v1, so the click gives the dialog the "
                   "keys; Return " + ("closes" if gone else "does not close") + " the box")
    if not gone:
        import pyatspi

        # Where the click left the keys with the dialog, the box is pressed through its own OK
        # button, as a screen reader would: a spot on screen may be the dialog's, since the
        # reading behind them changed too.
        box = atspi_window("Error!", 0)
        if box is not None:
            button = next((n for n in descendants(box) if n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name == "OK"), None)
            if button is not None:
                button.queryAction().doAction(0)
        wait_for(lambda: atspi_window("Error!", 0) is None, 20, pump=pump)
    closed = wait_for(lambda: atspi_window("Serial Port", 0) is None, 20, pump=pump)
    run.record("box_then_dialog", closed, "the dialog " + ("closes" if closed else "stays up") + " after the box")


def click(session, x, y):
    """A left click at a point of the screen, the pointer then moved off the windows."""
    session.x_tool("xdotool", "mousemove", str(x), str(y), "click", "1",
                   "mousemove", str(WIDTH // 2), str(HEIGHT - 5), display=session.screen)
    time.sleep(1)


def dialog_spot(before, with_dialog, with_box):
    """A point of the dialog that the box leaves uncovered: near the left end
    of the dialog's bottom (the main window's bar, which also changes as the
    dialog comes, is above it), where the box's showing changed nothing."""
    left, _, bottom = lowest_change(before, with_dialog)
    x, y = left + 12, bottom - 12
    return None if left < 0 or unlike(with_dialog(x, y), with_box(x, y)) else (x, y)


def lowest_change(before, after):
    """The ends and the row of the lowest row across which 100 pixels or more
    changed: the bottom of the dialog that came; -1s where none did."""
    for y in range(HEIGHT - 1, -1, -1):
        changed = [x for x in range(WIDTH) if unlike(before(x, y), after(x, y))]
        if len(changed) >= 100:
            return changed[0], changed[-1], y
    return -1, -1, -1


def unlike(pixel, other):
    """Apart by more than the compositor's dithering of the background from
    one frame to the next."""
    return max(abs(a - b) for a, b in zip(pixel, other)) > 12


def check_kwin_window(run, caption, what, key):
    window = next((w for w in run.session.windows() if w["caption"] == caption), None)
    if window is None:
        run.record("no_minimise_" + key, False, f"KWin lists no window {caption!r}")
        return
    run.record("no_minimise_" + key, not window["minimizable"],
               f"KWin {'lets' if window['minimizable'] else 'does not let'} the {what} be minimised")
    check_kwin_icon(run, window, what)


def check_kwin_icon(run, window, what):
    """The window's icon as KWin holds it: one the program sent, where KWin
    offers xdg_toplevel_icon_manager_v1, and no desktop entry gives one."""
    if ICON_MANAGER not in protocol(run.session)[0]:
        run.record("icon", None, f"the compositor offers no {ICON_MANAGER}")
        return
    icon = window.get("icon", "")
    run.record("icon", "QIcon(null)" not in icon and "QSize(32, 32)" in icon, f"KWin shows the {what} with {icon}")
    # As under X11: the dialog shows its own icon, not the application's.
    run.icons[what] = icon
    if what == "dialog" and "main window" in run.icons:
        own = icon != run.icons["main window"]
        run.record("icon", own, f"the dialog's icon {'differs from' if own else 'is'} the main window's")


class OwnBar:
    """Where the main window's own title bar and menu bar are on screen,
    found from the window's background colour there and its parts' places
    in the window."""

    def __init__(self, main, grab, scale):
        import pyatspi

        close = next(n for n in descendants(main) if n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name == "Close")
        menu = next(n for n in descendants(main) if n.getRole() == pyatspi.ROLE_MENU_BAR)
        close, menu = (n.queryComponent().getExtents(pyatspi.WINDOW_COORDS) for n in (close, menu))
        self.corner = background_corner(grab)
        self.scale = scale
        # The window's own top left and width, its border included.
        self.origin = (self.corner[0] - menu.x * scale, self.corner[1] - (menu.y + menu.height) * scale)
        self.width = (menu.width + 2 * menu.x) * scale
        # The client area starts under the menu bar, at its left.
        left = self.corner[0] - menu.x * scale
        top = self.corner[1] - (menu.y + menu.height) * scale
        self.rows = range(top + close.y * scale, top + (close.y + close.height) * scale)
        self.columns = range(left + (menu.x + 2) * scale, left + (close.x - 2) * scale)
        self.menu_rows = range(top + menu.y * scale, top + (menu.y + menu.height) * scale)
        self.menu_width = menu.width * scale

    def changed(self, before, after, rows):
        return sum(before(x, y) != after(x, y) for y in rows for x in self.columns
                   if 0 <= x < WIDTH and 0 <= y < HEIGHT)


def check_bar_menu(run, bar):
    """A right click on the title bar opens the window's system menu, which
    drops over the menu bar."""
    session = run.session
    # The pointer is drawn into the screen: kept off the window in both grabs.
    away = ["mousemove", str(WIDTH // 2), str(HEIGHT - 5)]
    session.x_tool("xdotool", *away, display=session.screen)
    before = run.screen("bar-menu-before")
    x, y = bar.columns[len(bar.columns) // 2], bar.rows[len(bar.rows) // 2]
    session.x_tool("xdotool", "mousemove", str(x), str(y), "click", "3", *away, display=session.screen)
    time.sleep(1)
    changed = bar.changed(before, run.screen("bar-menu"), bar.menu_rows)
    run.record("bar_menu", changed > 20, f"a right click on the title bar at {x},{y} changes {changed} pixels "
               "of the menu bar under it")
    keys(session, "Escape")


GNOME_BAR_CHECKS = ("gnome_bar_height", "gnome_bar_shades", "gnome_caption", "gnome_buttons", "gnome_corners")


def check_gnome_bar(run, active, bar):
    """The main window's bar beside a GTK 3 window's, measured alike from
    screen grabs: active (the main window in `active`, the GTK window as it
    comes) and inactive (the main window while the GTK window is active, a
    GTK window once another is)."""
    session = run.session
    here = os.path.dirname(os.path.abspath(__file__))
    env = dict(session.program_env(), GDK_BACKEND="wayland")

    def reference(name, title, height):
        line = session.start(name, [sys.executable, os.path.join(here, "gtk_reference_window.py"), title,
                                    str(height)], True, env=env)
        if line != "ready" and "cannot be loaded" not in line:
            raise AssertionError(f"the GTK window {title!r}: {line}\n{session.output(name)[-2000:]}")
        return line

    # Titled as the main window, so that the captions' ink compares. Mutter
    # puts each in the middle of the screen: a low one leaves the main
    # window's bar above it to be seen, out of its shadow, and a low one over
    # a tall one the tall one's bar.
    line = reference("gtk-low", "Caldora", 1)
    if line != "ready":
        for check in GNOME_BAR_CHECKS:
            run.record(check, None, line)
        return
    time.sleep(0.5)
    gtk_active = run.screen("gtk-active")
    session.close_window("gtk-low")
    reference("gtk-tall", "Caldora", 200)
    reference("gtk-other", "Other", 1)
    time.sleep(0.5)
    gtk_inactive = run.screen("gtk-inactive")
    session.close_window("gtk-other")
    session.close_window("gtk-tall")
    # The keys the test types next go to the main window, once the click can reach it.
    wait_for(lambda: gtk_contents(run.screen("gtk-gone")) is None, 10)
    click(session, bar.corner[0] + 10 * bar.scale, bar.corner[1] + 10 * bar.scale)

    scale = bar.scale
    left, top = bar.origin
    ours = {"active": bar_figures(active, left, left + bar.width - 1, top + 18 * scale, scale),
            "inactive": bar_figures(gtk_active, left, left + bar.width - 1, top + 18 * scale, scale)}
    contents = gtk_contents(gtk_active)
    if contents is None:
        for check in GNOME_BAR_CHECKS:
            run.record(check, False, "the GTK window's contents are not on screen")
        return
    x0, x1, y0 = contents
    if y0 - 40 * scale < top + 40 * scale and x0 < left + bar.width and left < x1:
        for check in GNOME_BAR_CHECKS:
            run.record(check, False, f"the GTK window (contents from {x0},{y0}) covers the main window's bar")
        return
    tall = gtk_contents(gtk_inactive)
    if tall is None:
        for check in GNOME_BAR_CHECKS:
            run.record(check, False, "the inactive GTK window's contents are not on screen")
        return
    gtk = {"active": bar_figures(gtk_active, x0, x1, y0 - 10 * scale, scale),
           "inactive": bar_figures(gtk_inactive, tall[0], tall[1], tall[2] - 10 * scale, scale)}
    for state in ("active", "inactive"):
        mine, theirs = ours[state], gtk[state]
        said = lambda key: f"{state}: ours {mine[key]}, GTK's {theirs[key]}"
        run.record("gnome_bar_height", abs(mine["height"] - theirs["height"]) <= scale and mine["line"] == theirs["line"],
                   f"{state}: bar and line ours {mine['height']}+{mine['line']} px, GTK's "
                   f"{theirs['height']}+{theirs['line']} px")
        run.record("gnome_bar_shades", near(mine["shade"], theirs["shade"], 8) and near(mine["line_shade"],
                   theirs["line_shade"], 12), said("shade") + "; line " + said("line_shade"))
        caption, their_caption = mine["caption"], theirs["caption"]
        weight = caption and their_caption and 0.8 <= caption["ink"] / their_caption["ink"] <= 1.25
        run.record("gnome_caption", bool(weight) and near(caption["darkest"], their_caption["darkest"], 40),
                   f"{state}: caption ink (pixels, darkest) ours {caption and (caption['ink'], caption['darkest'])}, "
                   f"GTK's {their_caption and (their_caption['ink'], their_caption['darkest'])}")
        placed = len(mine["buttons"]) == len(theirs["buttons"]) and all(
            abs(a - b) <= 3 * scale for a, b in zip(mine["buttons"], theirs["buttons"]))
        run.record("gnome_buttons", placed, f"{state}: button glyphs' ends from the window's right end ours "
                   f"{mine['buttons']}, GTK's {theirs['buttons']}")
        run.record("gnome_corners", mine["rounded"] and theirs["rounded"],
                   f"{state}: top corners show the desktop: ours {mine['rounded']}, GTK's {theirs['rounded']}")


def gtk_contents(grab):
    """The GTK window's contents: left and right end and top row."""
    colour = bytes((214, 41, 118))
    at = grab.pixels.find(colour)
    while at >= 0 and at % 3:
        at = grab.pixels.find(colour, at + 1)
    if at < 0:
        return None
    x0, y0 = (at // 3) % grab.width, (at // 3) // grab.width
    x1 = x0
    while x1 + 1 < grab.width and grab(x1 + 1, y0) == colour:
        x1 += 1
    return x0, x1, y0


def near(pixel, other, slack):
    return max(abs(a - b) for a, b in zip(pixel, other)) <= slack


def bar_figures(grab, left, right, row, scale):
    """A window's title bar, from a row inside it between its ends: height
    (its light rows), the line under it (rows of one shade that differ from
    the bar's last at once: the bar's own shades change by a step a row),
    their shades, the caption's ink (the widest run of columns that differ
    from the bar), where the other runs end (the buttons' glyphs, counted
    from the window's right end) and whether the top corners show what is
    behind the window."""
    column = left + 12 * scale
    top = row
    while top > 0 and min(grab(column, top - 1)) > 150:
        top -= 1
    bottom = row
    while near(grab(column, bottom + 1), grab(column, bottom), 12):
        bottom += 1
    line = 1
    while line < 4 * scale and near(grab(column, bottom + 1 + line), grab(column, bottom + 1), 12):
        line += 1
    ink = {}
    for y in range(top, bottom + 1):
        shade = grab(column, y)
        # Clear of the rounded corners.
        for x in range(left + 8 * scale, right - 8 * scale + 1):
            if not near(grab(x, y), shade, 60):
                ink.setdefault(x, []).append(grab(x, y))
    runs = []
    for x in sorted(ink):
        if runs and x - runs[-1][1] <= 6 * scale:
            runs[-1][1] = x
        else:
            runs.append([x, x])
    caption = max(runs, key=lambda r: r[1] - r[0], default=None)
    pixels = [p for x in range(caption[0], caption[1] + 1) for p in ink.get(x, [])] if caption else []
    return {"height": bottom - top + 1, "line": line, "shade": tuple(grab(column, (top + bottom) // 2)),
            "line_shade": tuple(grab(column, bottom + 1)),
            "caption": {"ink": len(pixels), "darkest": tuple(min(pixels, key=sum))} if pixels else None,
            "buttons": [right - r[1] for r in runs if r is not caption and r[0] > caption[1]] if caption else [],
            "rounded": all(min(grab(x, top)) <= 150 for x in (left, right))}


def check_active_bar(run, bar, active, inactive):
    """The main window's own title bar looks different once another window,
    the dialog, is active."""
    changed = bar.changed(active, inactive, bar.rows)
    run.record("active_bar", changed > 20, f"{changed} pixels of the title bar ({len(bar.columns)}x{len(bar.rows)} at "
               f"{bar.columns.start},{bar.rows.start}) change when the main window is deactivated")


def check_menu_line(run, grab, bar):
    """The line under the menu bar runs the window's whole width: rows just
    above the client area whose colour is not the bar's own have no breaks."""
    (x, y), width, scale = bar.corner, bar.menu_width, bar.scale
    bar = grab(x + width // 2, y - 4 * scale - 2)
    breaks = []
    for row in range(y - 4 * scale, y):
        pixels = [grab(column, row) for column in range(x, x + width)]
        line = max(set(pixels), key=pixels.count)
        if line != bar:
            breaks += [x + i for i, pixel in enumerate(pixels) if pixel != line]
    run.record("menu_line", not breaks, f"the menu bar's bottom line breaks at x {sorted(set(breaks))[:8]}"
               if breaks else "the menu bar's bottom line is whole")


def background_corner(grab):
    """The top left of the main window's background colour, (166, 202, 240)."""
    at = grab.pixels.find(bytes((166, 202, 240)))
    while at >= 0 and at % 3:
        at = grab.pixels.find(bytes((166, 202, 240)), at + 1)
    return None if at < 0 else ((at // 3) % grab.width, (at // 3) // grab.width)


# ---- Both ------------------------------------------------------------------

def plug_in(session):
    """The thermometer, on the port the program is set to."""
    ports = os.path.join(session.env["XDG_CONFIG_HOME"], "caldora", "ports")
    os.remove(os.path.join(ports, "COM8"))
    ready = session.start("thermosim-com8", [session.thermosim, "--ports", ports, "--name", "COM8"], True)
    if not ready.startswith("ready "):
        raise AssertionError("thermosim: " + ready)


def check_reading(run):
    import pyatspi

    def reading():
        main = atspi_window("Caldora", 0)
        shown = (n for n in descendants(main) if n.getRole() == pyatspi.ROLE_NOTIFICATION) if main else ()
        return next((n.name for n in shown if re.match(READING, n.name)), None)

    found = wait_for(reading, 15, pump=pump)
    run.screen("reading")
    run.record("reading", found is not None, f"the main window reads {found!r}")


def check_exit(run, program, how="SIGTERM"):
    """A close the window manager did not pass on is followed by a SIGTERM.
    A sanitizer build reports leaks at exit with a status of its own: that
    is told apart from not ending cleanly."""
    try:
        status = program.wait(10)
    except subprocess.TimeoutExpired:
        how += " left it running, then SIGTERM"
        program.send_signal(signal.SIGTERM)
        try:
            status = program.wait(10)
        except subprocess.TimeoutExpired:
            status = "still running"
    log = run.session.output("caldora")
    leaks = re.findall(r"^SUMMARY: \w+Sanitizer: .*leaked.*$", log, re.MULTILINE)
    run.record("exit", status == 0 or (status == 1 and bool(leaks)), f"{how}: the program ended with {status}")
    sources = sorted(set(re.findall(r"\(([^()+]+)\+0x[0-9a-f]+\)", log.split("LeakSanitizer", 1)[-1]))) if leaks else []
    run.record("no_leaks", not leaks, f"{leaks[0]} from {', '.join(sources[:4])}" if leaks else "no leaks at exit")


def report(run, known):
    failed = []
    for check, (passed, detail) in sorted(run.results.items()):
        if passed is None:
            verdict = "not applicable"
        elif passed:
            verdict = "PASSES, known fault no more: drop it from KNOWN_FAULTS" if check in known else "passes"
        elif check in known:
            verdict = "known fault"
        else:
            verdict = "FAILS"
            failed.append(check)
        print(f"{check:12} {verdict}: {detail}")
    return failed


def main():
    name, caldora, thermosim, grab = sys.argv[1], *(os.path.abspath(a) for a in sys.argv[2:5])
    started = time.monotonic()
    try:
        session = SESSIONS[name](caldora, thermosim)
    except Unavailable as why:
        print(f"{why}: skipped")
        return 77
    try:
        session.up()
    except Unavailable as why:
        session.down()
        print(f"{why}: skipped")
        return 77
    except Exception:
        session.down(keep=True)
        raise
    run = Run(session, grab)
    failed = ["session"]
    try:
        os.makedirs(os.path.join(session.env["XDG_CONFIG_HOME"], "caldora", "ports"), exist_ok=True)
        with open(session.path("conf.inf"), "w") as conf:
            conf.write("7\n2\n")
        os.symlink(session.path("unplugged"), os.path.join(session.env["XDG_CONFIG_HOME"], "caldora", "ports", "COM8"))
        program = session.start_program(**({} if session.x11 else {"WAYLAND_DEBUG": "client"}))
        try:
            (x_session if session.x11 else wayland_session)(run, program)
        except Exception:
            report(run, KNOWN_FAULTS[name])
            raise
        failed = report(run, KNOWN_FAULTS[name])
    finally:
        session.down(keep=bool(failed))
        print(f"{name}: {time.monotonic() - started:.1f} s")
        if failed:
            print(f"failed: {', '.join(failed)}; logs and screen grabs kept in {session.dir}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
