#!/usr/bin/python3
"""Caldora as a screen reader meets it: the built program on its own X screen
and session bus, read over the accessibility bus through pyatspi.

Usage: accessibility_test.py CALDORA THERMOSIM [unittest options]
"""
import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

CALDORA, THERMOSIM = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
del sys.argv[1:3]

PR_SET_CHILD_SUBREAPER = 36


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


class Desktop:
    """A private session bus, accessibility bus and registry, an X screen,
    the simulator and the program. Whatever these start themselves (the
    accessibility bus's own daemon) becomes this process's child, since it
    is made a subreaper, and is stopped with the rest."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="caldora-a11y-")
        self.processes = []
        self.env = dict(os.environ)
        for key in ("WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS"):
            self.env.pop(key, None)
        runtime = os.path.join(self.dir, "runtime")
        os.mkdir(runtime, 0o700)
        self.env.update(XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(self.dir, "config"))

    def log(self, name):
        return open(os.path.join(self.dir, name + ".log"), "wb")

    def start(self, name, argv, first_line=False, env=None):
        with self.log(name) as log:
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
            return None
        line = process.stdout.readline().decode().strip()
        if not line:
            raise RuntimeError(f"{name} reported nothing:\n{self.output(name)}")
        return line

    def output(self, name):
        with open(os.path.join(self.dir, name + ".log"), errors="replace") as log:
            return log.read()

    def up(self):
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
        display = self.start(
            "xvfb", ["Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"], True
        )
        self.env["DISPLAY"] = ":" + display
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.start(
            "dbus", ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"], True
        )
        self.start("bus-launcher", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately", "--a11y=1"])
        self.env["AT_SPI_BUS_ADDRESS"] = wait_for(self.a11y_address, 10)
        if not self.env["AT_SPI_BUS_ADDRESS"]:
            raise RuntimeError("no accessibility bus:\n" + self.output("bus-launcher"))
        self.start("registry", ["/usr/libexec/at-spi2-registryd", "--use-gnome-session=0"])
        # A program that starts before the registry owns its name is never listed.
        if not wait_for(lambda: self.owned(self.env["AT_SPI_BUS_ADDRESS"], "org.a11y.atspi.Registry"), 10):
            raise RuntimeError("no registry:\n" + self.output("registry"))
        ready = self.start(
            "thermosim",
            [THERMOSIM, "--ports", os.path.join(self.dir, "config", "caldora", "ports"), "--name", "COM1"],
            True,
        )
        if not ready.startswith("ready "):
            raise RuntimeError("thermosim: " + ready)
        # pyatspi reads these when it is first imported.
        os.environ.update({k: self.env[k] for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS")})

    def start_program(self):
        program = dict(self.env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        # Qt 6.4 given the bus's address directly connects but never registers;
        # asked through the session bus, as on a desktop, it does.
        del program["AT_SPI_BUS_ADDRESS"]
        self.start("caldora", [CALDORA], env=program)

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

    def down(self):
        # The program first, so it never sees its port or its screen vanish.
        for _, process in reversed(self.processes):
            self.stop(process)
        for pid in children_of_this_process():
            os.kill(pid, signal.SIGTERM)
            if not wait_for(lambda: os.waitpid(pid, os.WNOHANG)[0] == pid, 5):
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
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


desktop = Desktop()
pyatspi = None
# Names of labels whose name-changed event arrived, in order.
heard = []
NAME_CHANGED = "object:property-change:accessible-name"
READING = r"^2[0-9]\.[0-9] °C$"


def hear(event):
    if event.source is not None and event.source.getRole() == pyatspi.ROLE_LABEL:
        heard.append(event.source.name)


def setUpModule():
    global pyatspi
    try:
        desktop.up()
        import pyatspi as imported

        pyatspi = imported
        # Listening before the program starts, so the change from "Wait" is heard too.
        pyatspi.Registry.registerEventListener(hear, NAME_CHANGED)
        desktop.start_program()
    except Exception:
        desktop.down()
        raise


def tearDownModule():
    if pyatspi is not None:
        pyatspi.Registry.deregisterEventListener(hear, NAME_CHANGED)
    desktop.down()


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


def related(node, relation):
    targets = []
    for entry in node.getRelationSet():
        if entry.getRelationType() == relation:
            targets += [entry.getTarget(i) for i in range(entry.getNTargets())]
    return targets


def top_level(role, name):
    """The program's window of that role and name, once it is on the bus."""
    for app in children(pyatspi.Registry.getDesktop(0)):
        for window in children(app):
            if window.getRole() == role and window.name == name:
                return window
    return None


def showing_descendants(node):
    """Descendants in parts that are on the screen: Qt 6.8 calls a closed list's
    current entry focused and showing, though the list itself is not showing."""
    for child in children(node):
        if has(child, pyatspi.STATE_SHOWING):
            yield child
            yield from showing_descendants(child)


def focused_part(root):
    """The part of root that has the keyboard focus: a list's text field counts as the list."""
    node = next((n for n in showing_descendants(root) if has(n, pyatspi.STATE_FOCUSED)), None)
    while node is not None and node.getRole() not in (pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_PUSH_BUTTON):
        node = node.parent
    return node


def user(*actions):
    """Keys and clicks as a person gives them, through the X server's test
    extension (the registry's own key synthesis does not hold Alt for Qt)."""
    subprocess.run(["xdotool", *actions], env=desktop.env, check=True)


class ScreenReaderView(unittest.TestCase):
    """One run of the program, read in order: the main window, its reading
    as it changes, then the dialog opened from the keyboard."""

    @classmethod
    def setUpClass(cls):
        cls.frame = wait_for(lambda: top_level(pyatspi.ROLE_FRAME, "Caldora"), 20, pump=pump)
        if cls.frame is None:
            raise AssertionError('no frame "Caldora" on the accessibility bus\n' + desktop.output("caldora"))

    def shown_labels(self):
        labels = (n for n in descendants(self.frame) if n.getRole() == pyatspi.ROLE_LABEL)
        return [n.name for n in labels if has(n, pyatspi.STATE_SHOWING)]

    def test_1_main_window_parts(self):
        # Once the first reading is in: the heading, then the reading as one
        # value; the unit is not read a second time on its own.
        wait_for(lambda: any(name.endswith("°C") for name in self.shown_labels()), 10, pump=pump)
        labels = self.shown_labels()
        self.assertEqual(len(labels), 2, labels)
        self.assertEqual(labels[0], "Temperatura:")
        self.assertRegex(labels[1], READING)

        menu_bar = find(self.frame, pyatspi.ROLE_MENU_BAR)
        self.assertIsNotNone(menu_bar)
        options = [n for n in children(menu_bar) if n.getRole() == pyatspi.ROLE_MENU_ITEM and n.name == "Options"]
        self.assertEqual(len(options), 1, [(n.getRoleName(), n.name) for n in children(menu_bar)])
        self.assertIsNotNone(find(options[0], pyatspi.ROLE_MENU_ITEM, "Serial port"))
        names = [n.name for n in descendants(self.frame)]
        self.assertFalse([name for name in names if "&" in name], names)

    def test_2_reading_changes_are_heard(self):
        # The simulator's reading drifts by a tenth of a degree every few seconds.
        wait_for(lambda: len(heard) >= 3, 25, pump=pump)
        self.assertGreaterEqual(len(heard), 3, f"heard {heard}\n" + desktop.output("caldora"))
        for name in heard:
            self.assertRegex(name, READING)
        # Ticks that read the same again are not announced, so no name follows itself.
        self.assertFalse([a for a, b in zip(heard, heard[1:]) if a == b], heard)

    def test_3_dialog_from_the_keyboard(self):
        # With no window manager on the screen, a click gives the window the keyboard.
        heading = find(self.frame, pyatspi.ROLE_LABEL, "Temperatura:")
        place = heading.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        user("mousemove", str(place.x + 5), str(place.y + 5), "click", "1")
        self.assertTrue(wait_for(lambda: has(self.frame, pyatspi.STATE_ACTIVE), 5, pump=pump))
        user("key", "alt+o")
        settle(1)
        user("key", "s")
        dialog = wait_for(lambda: top_level(pyatspi.ROLE_DIALOG, "Serial Port"), 10, pump=pump)
        self.assertIsNotNone(dialog, "Alt+O, S opened no dialog")

        ok = find(dialog, pyatspi.ROLE_PUSH_BUTTON, "OK")
        self.assertIsNotNone(ok)
        lists = [n for n in descendants(dialog) if n.getRole() == pyatspi.ROLE_COMBO_BOX]
        self.assertEqual(len(lists), 2)
        labels = {}
        for a_list in lists:
            by = related(a_list, pyatspi.RELATION_LABELLED_BY)
            self.assertEqual(len(by), 1, a_list.name)
            self.assertEqual(by[0].getRole(), pyatspi.ROLE_LABEL)
            self.assertEqual([n.name for n in related(by[0], pyatspi.RELATION_LABEL_FOR)], [a_list.name])
            labels[by[0].name] = a_list
        self.assertEqual(sorted(labels), ["Baud Rate:", "Port:"])
        self.assertRegex(labels["Port:"].name, r"^COM[1-8]$")
        self.assertIn(labels["Baud Rate:"].name, ("38400", "57600", "115200"))

        # Focus starts on OK; Tab goes to the port list, the rate list, and back.
        order = [ok, labels["Port:"], labels["Baud Rate:"], ok]
        seen = [wait_for(lambda: focused_part(dialog), 5, pump=pump)]
        for _ in order[1:]:
            user("key", "Tab")
            settle(0.5)
            seen.append(focused_part(dialog))
        self.assertEqual([n and n.name for n in seen], [n.name for n in order])


if __name__ == "__main__":
    unittest.main(verbosity=2)
