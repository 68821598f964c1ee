"""The desktops most users run, started headless for one test run on top of
desktop.py's private session: GNOME's mutter and KDE's KWin, each on X11 (a
window manager on an Xvfb) and on Wayland (a nested compositor whose output
is a window on the Xvfb, so screen grabs and keys still go through the
Xvfb). A desktop that cannot start here, for want of its binary or of what
the machine allows, raises Unavailable, which a test reports as skipped;
only before the program starts, so that nothing it does can cause one."""
import json
import os
import re
import shutil
import subprocess
import sys

from desktop import Desktop, wait_for

WIDTH, HEIGHT = 1280, 800


class Unavailable(Exception):
    pass


class Session(Desktop):
    """x11 is true where the program's windows are X11 windows, on
    x_display; the screen a person would see is always the Xvfb's."""

    name = ""
    binary = ""
    x11 = True

    def __init__(self, caldora, thermosim):
        if shutil.which(self.binary) is None:
            raise Unavailable(f"{self.binary} is not installed")
        super().__init__(caldora, thermosim, f"caldora-{self.name}-", size=f"{WIDTH}x{HEIGHT}")
        # The desktops write their settings and caches: into the run's folder.
        home = self.path("home")
        self.env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                        XDG_CACHE_HOME=os.path.join(home, "cache"), XDG_STATE_HOME=os.path.join(home, "state"))
        for key in ("XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "GNOME_SETUP_DISPLAY"):
            self.env.pop(key, None)

    def up(self):
        super().up()
        self.screen = self.env["DISPLAY"]
        self.x_display = self.screen
        self.start_desktop()
        if self.x11:
            self.prove_framing()

    def prove_framing(self):
        """A manager that frames no window of the tests' own is not managing
        this screen; once it frames one, any window it leaves bare is the
        program's fault."""
        self.reference_window("caldora-reference")
        if self.framed_window("caldora-reference", 20) is None:
            raise Unavailable(f"{self.name}: the window manager frames no window, not even a plain X client")
        self.close_window("caldora-reference")

    def start_desktop(self):
        raise NotImplementedError

    def gone(self, name):
        process = next(p for n, p in self.processes if n == name)
        return process.poll() is not None

    def start(self, name, argv, first_line=False, env=None):
        try:
            return super().start(name, argv, first_line, env)
        except OSError as error:
            raise Unavailable(f"{self.name}: {argv[0]} cannot run here: {error}")

    def close_window(self, title):
        self.stop(next(p for n, p in self.processes if n == title))

    def reference_window(self, title):
        """A plain X client's window titled `title` on x_display, mapped; runs until close_window(title)."""
        here = os.path.dirname(os.path.abspath(__file__))
        ready = self.start(title, [sys.executable, os.path.join(here, "x_reference_window.py"), title], True,
                           env=dict(self.env, DISPLAY=self.x_display))
        if not ready.startswith("ready "):
            raise AssertionError(f"the reference window: {ready}")
        return ready.split()[1]

    def framed_window(self, title, limit):
        """The shown, framed top-level window with this exact title."""
        def framed():
            for line in self.x_tool("xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(title)}$").split():
                if " = " in self.x_tool("xprop", "-id", line, "_NET_FRAME_EXTENTS"):
                    return line
            return None

        return wait_for(framed, limit)

    def give_up(self, name, why):
        log = self.output(name).strip().splitlines()
        raise Unavailable(f"{self.name}: {why}: {log[-1] if log else 'no output'}")

    def x_tool(self, *argv, display=None):
        env = dict(self.env, DISPLAY=display or self.x_display)
        return subprocess.run(list(argv), env=env, capture_output=True, text=True, timeout=20).stdout

    def wait_for_window_manager(self, name):
        managed = lambda: self.gone(name) or "window id" in self.x_tool("xprop", "-root", "_NET_SUPPORTING_WM_CHECK")
        if not wait_for(managed, 20) or self.gone(name):
            self.give_up(name, "the window manager did not start")

    def program_env(self, **extra):
        env = super().program_env(**extra)
        env["DISPLAY"] = self.x_display
        return env


class MutterX11(Session):
    name, binary = "gnome_x11", "mutter"

    def start_desktop(self):
        self.start("mutter", ["mutter", "--x11", "--replace", "--sm-disable"])
        self.wait_for_window_manager("mutter")


class KWinX11(Session):
    name, binary = "kde_x11", "kwin_x11"

    def start_desktop(self):
        self.start("kwin", ["kwin_x11", "--replace"], env=dict(self.env, QT_QPA_PLATFORM="xcb"))
        self.wait_for_window_manager("kwin")


class WaylandSession(Session):
    x11 = False
    socket = "caldora-wayland"

    def wait_for_socket(self, name):
        made = lambda: self.gone(name) or os.path.exists(os.path.join(self.env["XDG_RUNTIME_DIR"], self.socket))
        if not wait_for(made, 20) or self.gone(name):
            self.give_up(name, "the compositor made no Wayland socket")
        # Grabs and keys go through the compositor's window on the Xvfb; one
        # that shows its output elsewhere cannot be tested this way.
        if not wait_for(self.shows_output, 10):
            self.give_up(name, "the compositor shows no window on the X screen")

    def shows_output(self):
        sizes = re.findall(r"\b(\d+)x(\d+)[+-]", self.x_tool("xwininfo", "-root", "-children", display=self.screen))
        return any(int(w) >= WIDTH and int(h) >= HEIGHT for w, h in sizes)

    def program_env(self, **extra):
        env = super().program_env(**extra)
        env.update(QT_QPA_PLATFORM="wayland", WAYLAND_DISPLAY=self.socket)
        return env


class MutterWayland(WaylandSession):
    name, binary = "gnome_wayland", "mutter"
    scale = 1

    def start_desktop(self):
        if "--nested" not in subprocess.run(["mutter", "--help"], capture_output=True, text=True).stdout:
            raise Unavailable("this mutter cannot run nested in a window")
        env = dict(self.env, MUTTER_DEBUG_DUMMY_MODE_SPECS=f"{WIDTH}x{HEIGHT}",
                   MUTTER_DEBUG_DUMMY_MONITOR_SCALES=str(self.scale))
        self.start("mutter", ["mutter", "--nested", "--wayland", "--no-x11", "--wayland-display=" + self.socket],
                   env=env)
        self.wait_for_socket("mutter")

    def program_env(self, **extra):
        # As GNOME's session sets it for the programs it starts.
        return dict(super().program_env(**extra), XDG_CURRENT_DESKTOP="GNOME")


class MutterWaylandScale2(MutterWayland):
    name = "gnome_wayland_scale2"
    scale = 2


class KWinWayland(WaylandSession):
    """kwin_wayland carries a file capability that a container or chroot may
    refuse to honour at exec; a plain copy of it runs anywhere."""

    name, binary = "kde_wayland", "kwin_wayland"
    xwayland = False

    def start_desktop(self):
        binary = shutil.which("kwin_wayland")
        try:
            os.getxattr(binary, "security.capability")
            binary = shutil.copy(binary, self.path("kwin_wayland"))
        except OSError:
            pass
        argv = [binary, "--x11-display", self.screen, "--width", str(WIDTH), "--height", str(HEIGHT),
                "--socket", self.socket, "--no-lockscreen"]
        if self.xwayland:
            # KWin starts its applications once Xwayland is up, with DISPLAY set to it.
            argv += ["--xwayland", f"sh -c 'echo \"$DISPLAY\" > {self.path('xwayland-display')}'"]
        # The window list the scripts print goes to the log only with this.
        self.start("kwin", argv, env=dict(self.env, QT_QPA_PLATFORM="xcb", DISPLAY=self.screen,
                                          QT_LOGGING_RULES="kwin_scripting=true"))
        self.wait_for_socket("kwin")
        if not wait_for(lambda: self.gone("kwin") or self.owned(self.env["DBUS_SESSION_BUS_ADDRESS"], "org.kde.KWin"),
                        20) or self.gone("kwin"):
            self.give_up("kwin", "KWin did not take its bus name")
        if self.xwayland:
            named = lambda: self.gone("kwin") or self.read(self.path("xwayland-display"))
            if not wait_for(named, 20) or self.gone("kwin"):
                self.give_up("kwin", "Xwayland did not start")
            self.x_display = self.read(self.path("xwayland-display"))

    @staticmethod
    def read(path):
        try:
            with open(path) as file:
                return file.read().strip()
        except FileNotFoundError:
            return ""

    def windows(self):
        """KWin's own view of its windows, asked through its scripting: a
        list of dicts with caption, minimizable, modal, transient, the
        frame's x, y, width, height, and icon: how Qt prints the QIcon KWin
        shows for it."""
        self.scripts = getattr(self, "scripts", 0) + 1
        tag = f"caldora-windows-{self.scripts}"
        script = self.path(tag + ".js")
        with open(script, "w") as file:
            file.write(WINDOWS_SCRIPT.replace("TAG", tag))
        for method, args in (("loadScript", ["string:" + script, "string:" + tag]), ("start", [])):
            subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.kde.KWin", "/Scripting",
                            "org.kde.kwin.Scripting." + method, *args], env=self.env, capture_output=True, timeout=10)
        line = wait_for(lambda: next((l for l in self.output("kwin").splitlines() if tag + " " in l), None), 5)
        return json.loads(line.split(tag + " ", 1)[1]) if line else []


class KWinXwayland(KWinWayland):
    name = "kde_xwayland"
    x11 = True
    xwayland = True

    def program_env(self, **extra):
        env = Session.program_env(self, **extra)
        env.update(QT_QPA_PLATFORM="xcb")
        return env


# KWin 5 lists its windows as clientList, KWin 6 as windowList.
WINDOWS_SCRIPT = """
var all = workspace.windowList ? workspace.windowList() : workspace.clientList();
var found = [];
for (var i = 0; i < all.length; ++i) {
    var w = all[i], g = w.frameGeometry;
    found.push({caption: w.caption, minimizable: w.minimizable, modal: w.modal, transient: w.transient,
                x: g.x, y: g.y, width: g.width, height: g.height, icon: String(w.icon)});
}
print("TAG " + JSON.stringify(found));
"""

SESSIONS = {session.name: session for session in
            (MutterX11, MutterWayland, MutterWaylandScale2, KWinX11, KWinWayland, KWinXwayland)}
