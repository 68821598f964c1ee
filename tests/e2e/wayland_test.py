#!/usr/bin/python3
"""Caldora in a Wayland session: the built program on a headless weston of the
test's own, against the simulator. weston leaves title bars to the client and
takes no input, so the dialog is opened through the accessibility bus as a
screen reader would; who owns whom is read from the program's own Wayland
protocol log.

Usage: wayland_test.py CALDORA THERMOSIM [unittest options]
Exits with 77 (skipped) where weston is not installed.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import unittest

from desktop import READING, Desktop, descendants, has, pump, top_level, wait_for

CALDORA, THERMOSIM = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
del sys.argv[1:3]
HERE = os.path.dirname(os.path.abspath(__file__))

# Picking the menu item runs the dialog's own loop before the call returns,
# so it is made from a process of its own that the test does not wait for.
PICK_SERIAL_PORT = """
import sys
sys.path.insert(0, sys.argv[1])
import pyatspi
from desktop import descendants, top_level
frame = top_level(pyatspi.ROLE_FRAME, "Caldora")
item = next(n for n in descendants(frame) if n.getRole() == pyatspi.ROLE_MENU_ITEM and n.name == "Serial port")
item.queryAction().doAction(0)
"""

desktop = Desktop(CALDORA, THERMOSIM, "caldora-wayland-", wayland=True)


def setUpModule():
    try:
        desktop.up()
    except Exception:
        desktop.down()
        raise


def tearDownModule():
    desktop.down()


# libwayland 1.23 (Debian 13) writes "xdg_toplevel#12" where 1.21 wrote "@12".
TOPLEVEL = r"xdg_toplevel[@#](\d+)"


def toplevels_titled(log, title):
    return [int(n) for n, t in re.findall(TOPLEVEL + r'\.set_title\("([^"]*)"\)', log) if t == title]


class WaylandSession(unittest.TestCase):
    def test_polls_dialog_belongs_to_main_window_sigterm_closes(self):
        import pyatspi

        program = desktop.start_program(WAYLAND_DEBUG="client")
        frame = wait_for(lambda: top_level(pyatspi.ROLE_FRAME, "Caldora"), 20, pump=pump)
        self.assertIsNotNone(frame, 'no frame "Caldora" on the accessibility bus\n' + desktop.output("caldora")[-4000:])

        def reading():
            shown = (n for n in descendants(frame) if n.getRole() == pyatspi.ROLE_NOTIFICATION)
            return next((n.name for n in shown if has(n, pyatspi.STATE_SHOWING) and re.match(READING, n.name)), None)

        self.assertIsNotNone(wait_for(reading, 10, pump=pump), "no reading on the main window")

        # weston draws no title bars, so the window draws its own: the system
        # menu and the close box, nothing to minimise or maximise.
        buttons = sorted(n.name for n in descendants(frame) if n.getRole() == pyatspi.ROLE_PUSH_BUTTON)
        self.assertEqual(buttons, ["Close", "System menu"])

        picker = desktop.start("picker", [sys.executable, "-c", PICK_SERIAL_PORT, HERE], env=dict(os.environ))
        dialog = wait_for(lambda: top_level(pyatspi.ROLE_DIALOG, "Serial Port"), 10, pump=pump)
        self.assertIsNotNone(dialog, "the menu item opened no dialog\n" + desktop.output("picker"))

        log = desktop.output("caldora")
        mains, dialogs = toplevels_titled(log, "Caldora"), toplevels_titled(log, "Serial Port")
        requests = "\n".join(line for line in log.splitlines() if "xdg_toplevel" in line)
        self.assertTrue(mains and dialogs, "no titled toplevels in the protocol log:\n" + requests)
        parents = {int(c): int(p) for c, p in re.findall(TOPLEVEL + r"\.set_parent\(" + TOPLEVEL + r"\)", log)}
        self.assertEqual(parents.get(dialogs[-1]), mains[-1], requests)

        # A logout's SIGTERM closes the program cleanly with the dialog up.
        program.send_signal(signal.SIGTERM)
        try:
            status = program.wait(10)
        except subprocess.TimeoutExpired:
            status = None
        self.assertEqual(status, 0, desktop.output("caldora")[-4000:])
        desktop.stop(picker)


if __name__ == "__main__":
    if shutil.which("weston") is None:
        print("weston is not installed (Debian packages weston, qt6-wayland): skipped")
        sys.exit(77)
    unittest.main(verbosity=2)
