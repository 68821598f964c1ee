#!/usr/bin/python3
"""Caldora as a screen reader meets it: the built program on its own X screen
and session bus, read over the accessibility bus through pyatspi.

Usage: accessibility_test.py CALDORA THERMOSIM [unittest options]
"""
import os
import subprocess
import sys
import unittest

from desktop import READING, Desktop, children, descendants, find, has, pump, settle, top_level, wait_for

CALDORA, THERMOSIM = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
del sys.argv[1:3]

desktop = Desktop(CALDORA, THERMOSIM, "caldora-a11y-")
pyatspi = None
# Names of readings whose name-changed event arrived, in order.
heard = []
NAME_CHANGED = "object:property-change:accessible-name"


def hear(event):
    if event.source is not None and event.source.getRole() == pyatspi.ROLE_NOTIFICATION:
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


def related(node, relation):
    targets = []
    for entry in node.getRelationSet():
        if entry.getRelationType() == relation:
            targets += [entry.getTarget(i) for i in range(entry.getNTargets())]
    return targets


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

    def shown_texts(self):
        texts = (n for n in descendants(self.frame) if n.getRole() in (pyatspi.ROLE_LABEL, pyatspi.ROLE_NOTIFICATION))
        return [(n.getRole(), n.name) for n in texts if has(n, pyatspi.STATE_SHOWING)]

    def test_1_main_window_parts(self):
        # Once the first reading is in: the heading, then the reading as one
        # value, a notification in a status display, so that readers speak it
        # as it changes; the unit is not read a second time on its own.
        wait_for(lambda: any(name.endswith("°C") for _, name in self.shown_texts()), 30, pump=pump)
        texts = self.shown_texts()
        self.assertEqual(len(texts), 2, texts)
        self.assertEqual(texts[0], (pyatspi.ROLE_LABEL, "Temperatura:"))
        self.assertEqual(texts[1][0], pyatspi.ROLE_NOTIFICATION)
        self.assertRegex(texts[1][1], READING)
        reading = find(self.frame, pyatspi.ROLE_NOTIFICATION)
        self.assertEqual(reading.parent.getRole(), pyatspi.ROLE_STATUS_BAR)

        menu_bar = find(self.frame, pyatspi.ROLE_MENU_BAR)
        self.assertIsNotNone(menu_bar)
        options = [n for n in children(menu_bar) if n.getRole() == pyatspi.ROLE_MENU_ITEM and n.name == "Options"]
        self.assertEqual(len(options), 1, [(n.getRoleName(), n.name) for n in children(menu_bar)])
        self.assertIsNotNone(find(options[0], pyatspi.ROLE_MENU_ITEM, "Serial port"))
        names = [n.name for n in descendants(self.frame)]
        self.assertFalse([name for name in names if "&" in name], names)

    def test_2_reading_changes_are_heard(self):
        # The simulator's reading drifts by a tenth of a degree every few
        # seconds; the wait ends at the third, so its limit allows a slow machine.
        wait_for(lambda: len(heard) >= 3, 90, pump=pump)
        self.assertGreaterEqual(len(heard), 3, f"heard {heard}\n" + desktop.output("caldora"))
        for name in heard:
            self.assertRegex(name, READING)
        # Ticks that read the same again are not announced, so no name follows itself.
        self.assertFalse([a for a, b in zip(heard, heard[1:]) if a == b], heard)

    def test_3_dialog_from_the_keyboard(self):
        # With no window manager on the screen, a click gives the window the
        # keyboard. Synthetic keys on a loaded machine, with no window manager,
        # now and then miss the menu or find it closed again, so the steps are
        # taken again, as a person would.
        heading = find(self.frame, pyatspi.ROLE_LABEL, "Temperatura:")
        place = heading.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        item = find(self.frame, pyatspi.ROLE_MENU_ITEM, "Serial port")
        dialog = None
        for _ in range(3):
            user("mousemove", str(place.x + 5), str(place.y + 5), "click", "1")
            self.assertTrue(wait_for(lambda: has(self.frame, pyatspi.STATE_ACTIVE), 5, pump=pump))
            user("key", "alt+o")
            if wait_for(lambda: has(item, pyatspi.STATE_SHOWING), 3, pump=pump):
                user("key", "s")
                dialog = wait_for(lambda: top_level(pyatspi.ROLE_DIALOG, "Serial Port"), 5, pump=pump)
                if dialog is not None:
                    break
            user("key", "Escape")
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
        # The simulator's pseudo-terminal, behind the COM1 link.
        self.assertRegex(labels["Port:"].description, r"^pts/[0-9]+$")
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
