"""A private desktop for one test run: a session bus, an accessibility bus and
its registry, a screen (Xvfb, or a headless Wayland compositor), the
thermometer simulator on COM1 and the built program, all in a folder of the
run's own, and all stopped and removed at the end. pyatspi reads the buses
from this process's environment, so it is imported only once they are up."""
import ctypes
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

PR_SET_CHILD_SUBREAPER = 36
READING = r"^2[0-9]\.[0-9] °C$"


def wait_for(what, timeout, pump=lambda: time.sleep(0.1)):
    """Calls what() until it returns a true value or timeout seconds pass."""
    deadline = time.monotonic() + timeout
    while True:
        found = what()
        if found or time.monotonic() > deadline:
            return found
        pump()


def children_of_this_process():
    mine = str(os.getpid())
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if fields[1] == mine:
            pids.append(int(entry))
    return pids


def weston_renderer_option():
    """Weston 12 replaced --use-pixman by --renderer; Debian 12 has 10, 13 has 14."""
    version = subprocess.run(["weston", "--version"], capture_output=True, text=True).stdout
    major = re.search(r"(\d+)\.", version)
    return "--renderer=pixman" if major and int(major.group(1)) >= 12 else "--use-pixman"


class Desktop:
    """Whatever the started programs start themselves (the accessibility bus's
    own daemon, the compositor's shell) becomes this process's child, since it
    is made a subreaper, and is stopped with the rest."""

    def __init__(self, caldora, thermosim, prefix, wayland=False, size="1024x768"):
        self.caldora, self.thermosim, self.wayland, self.size = caldora, thermosim, wayland, size
        self.dir = tempfile.mkdtemp(prefix=prefix)
        self.processes = []
        self.env = dict(os.environ)
        for key in ("DISPLAY", "WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS"):
            self.env.pop(key, None)
        runtime = os.path.join(self.dir, "runtime")
        os.mkdir(runtime, 0o700)
        self.env.update(XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(self.dir, "config"))

    def path(self, name):
        return os.path.join(self.dir, name)

    def start(self, name, argv, first_line=False, env=None):
        with open(self.path(name + ".log"), "wb") as log:
            process = subprocess.Popen(
                argv,
                cwd=self.dir,
                env=env or self.env,
                stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE if first_line else log,
                stderr=log,
            )
        self.processes.append((name, process))
        if not first_line:
            return process
        line = process.stdout.readline().decode().strip()
        if not line:
            raise RuntimeError(f"{name} reported nothing:\n{self.output(name)}")
        return line

    def output(self, name):
        try:
            with open(self.path(name + ".log"), errors="replace") as log:
                return log.read()
        except FileNotFoundError:
            return ""

    def up(self):
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
        if self.wayland:
            self.start_compositor()
        else:
            display = self.start(
                "xvfb", ["Xvfb", "-displayfd", "1", "-noreset", "-screen", "0", self.size + "x24", "-nolisten", "tcp"], True
            )
            self.env["DISPLAY"] = ":" + display
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.start(
            "dbus", ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"], True
        )
        self.start("bus-launcher", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately", "--a11y=1"])
        self.env["AT_SPI_BUS_ADDRESS"] = wait_for(self.a11y_address, 10)
        if not self.env["AT_SPI_BUS_ADDRESS"]:
            raise RuntimeError("no accessibility bus:\n" + self.output("bus-launcher"))
        self.start("registry", ["/usr/libexec/at-spi2-registryd"])
        # A program that starts before the registry owns its name is never listed.
        if not wait_for(lambda: self.owned(self.env["AT_SPI_BUS_ADDRESS"], "org.a11y.atspi.Registry"), 10):
            raise RuntimeError("no registry:\n" + self.output("registry"))
        ready = self.start(
            "thermosim",
            [self.thermosim, "--ports", os.path.join(self.dir, "config", "caldora", "ports"), "--name", "COM1"],
            True,
        )
        if not ready.startswith("ready "):
            raise RuntimeError("thermosim: " + ready)
        for key in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"):
            if key in self.env:
                os.environ[key] = self.env[key]

    def start_compositor(self):
        socket = "wayland-caldora"
        self.start(
            "weston",
            ["weston", "--backend=headless-backend.so", weston_renderer_option(), "--socket=" + socket,
             "--width=1024", "--height=768", "--idle-time=0", "--no-config"],
        )
        if not wait_for(lambda: os.path.exists(os.path.join(self.env["XDG_RUNTIME_DIR"], socket)), 10):
            raise RuntimeError("weston made no socket:\n" + self.output("weston"))
        self.env["WAYLAND_DISPLAY"] = socket

    def program_env(self, **extra):
        program = dict(self.env, QT_QPA_PLATFORM="wayland" if self.wayland else "xcb",
                       QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", **extra)
        # Qt 6.4 given the bus's address directly connects but never registers;
        # asked through the session bus, as on a desktop, it does.
        del program["AT_SPI_BUS_ADDRESS"]
        return program

    def start_program(self, **extra):
        return self.start("caldora", [self.caldora], env=self.program_env(**extra))

    def owned(self, bus, name):
        reply = subprocess.run(
            ["dbus-send", "--bus=" + bus, "--print-reply=literal", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.NameHasOwner", "string:" + name],
            env=self.env, capture_output=True, text=True,
        )
        return "true" in reply.stdout

    def a11y_address(self):
        # Asking before the launcher owns its name would start a second one.
        if not self.owned(self.env["DBUS_SESSION_BUS_ADDRESS"], "org.a11y.Bus"):
            return None
        reply = subprocess.run(
            ["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.a11y.Bus.GetAddress"],
            env=self.env, capture_output=True, text=True,
        )
        return reply.stdout.strip() if reply.returncode == 0 else None

    def down(self, keep=False):
        """keep leaves the run's folder (logs, screen grabs) for a person to read."""
        # The program first, so it never sees its port or its screen vanish.
        for _, process in reversed(self.processes):
            self.stop(process)
        for pid in children_of_this_process():
            os.kill(pid, signal.SIGTERM)
            if not wait_for(lambda: os.waitpid(pid, os.WNOHANG)[0] == pid, 5):
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
        if not keep:
            shutil.rmtree(self.dir, ignore_errors=True)

    @staticmethod
    def stop(process):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        for stream in (process.stdout, process.stderr):
            if stream:
                stream.close()


def pump():
    """Lets pyatspi deliver the events that arrived, for a tenth of a second."""
    from gi.repository import GLib

    context = GLib.MainContext.default()
    deadline = time.monotonic() + 0.1
    while time.monotonic() < deadline:
        if not context.iteration(False):
            time.sleep(0.01)


def settle(seconds):
    wait_for(lambda: False, seconds, pump=pump)


def children(node):
    return [child for child in (node.getChildAtIndex(i) for i in range(node.childCount)) if child is not None]


def descendants(node):
    for child in children(node):
        yield child
        yield from descendants(child)


def find(root, role, name=None):
    return next((n for n in descendants(root) if n.getRole() == role and (name is None or n.name == name)), None)


def has(node, state):
    return node.getState().contains(state)


def top_level(role, name):
    """The program's window of that role and name, once it is on the bus."""
    import pyatspi

    for app in children(pyatspi.Registry.getDesktop(0)):
        for window in children(app):
            if window.getRole() == role and window.name == name:
                return window
    return None
