#!/usr/bin/python3
"""What a blind user hears: the real screen reader (Orca) and the built program
on the test's own X screen under openbox, with a session bus and an
accessibility bus of their own and speech going to speech-dispatcher's dummy
output. What Orca says is read from its debug log.

Usage: screen_reader_test.py CALDORA THERMOSIM [unittest options]
Exits with 77 (skipped) where Orca is not installed.
"""
import os
import re
import shutil
import subprocess
import sys
import unittest

from desktop import Desktop, wait_for

CALDORA, THERMOSIM = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
del sys.argv[1:3]

# Orca says a notification's text, with "notification" before it where the
# notification stands alone, and a full stop for the pause after it.
SPOKEN_READING = re.compile(r"SPEECH OUTPUT: '(?:notification )?(2[0-9]\.[0-9] °C|Wait)\.?'")

desktop = Desktop(CALDORA, THERMOSIM, "caldora-orca-")


def spoken():
    return desktop.output("orca-debug")


def setUpModule():
    try:
        desktop.up()
        home = desktop.path("home")
        desktop.env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, ".local", "share"))
        speechd = os.path.join(desktop.env["XDG_CONFIG_HOME"], "speech-dispatcher")
        os.makedirs(speechd)
        with open(os.path.join(speechd, "speechd.conf"), "w") as conf:
            conf.write('AddModule "dummy" "sd_dummy" ""\nDefaultModule dummy\n')
        desktop.start("openbox", ["openbox", "--sm-disable"])
        wait_for(lambda: "window id" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=desktop.env, capture_output=True, text=True
        ).stdout, 10)
        desktop.start("orca", ["orca", "--debug-file=" + desktop.path("orca-debug.log")])
        # Orca greets the user once it listens.
        if not wait_for(lambda: "SPEECH OUTPUT" in spoken(), 60):
            raise RuntimeError("Orca said nothing:\n" + desktop.output("orca")[-4000:])
    except Exception:
        desktop.down()
        raise


def tearDownModule():
    desktop.down()


class WhatOrcaSays(unittest.TestCase):
    def test_each_new_reading_is_spoken_once(self):
        desktop.start_program()
        # The first reading replaces "Wait"; the simulator's reading drifts by a
        # tenth of a degree every few seconds, so a second one follows.
        readings = lambda: [r for r in SPOKEN_READING.findall(spoken()) if r != "Wait"]
        wait_for(lambda: len(set(readings())) >= 2, 40)
        heard = readings()
        self.assertGreaterEqual(len(set(heard)), 2, f"Orca said the readings {heard}; caldora's output:\n"
                                + desktop.output("caldora")[-3000:])
        # Ticks that read the same again say nothing.
        self.assertFalse([a for a, b in zip(heard, heard[1:]) if a == b], heard)
        print("\nOrca said:", *re.findall(r"SPEECH OUTPUT: .*", spoken()), sep="\n  ")

    def test_the_port_list_names_the_selected_entry_s_device(self):
        if "caldora" not in [name for name, _ in desktop.processes]:
            desktop.start_program()
        xdotool = lambda *keys: subprocess.run(["xdotool", "key", "--delay", "300", *keys], env=desktop.env, check=True)
        before = len(spoken())
        speech = lambda: "\n".join(re.findall(r"SPEECH OUTPUT: .*", spoken()[before:]))
        # Alt+O, S opens the dialog with OK focused; Tab reaches the port list.
        for _ in range(3):
            xdotool("alt+o", "s")
            if wait_for(lambda: "Serial Port dialog" in speech(), 10):
                break
            xdotool("Escape")
        settle_until = len(speech())
        wait_for(lambda: "OK" in speech()[settle_until:], 3)
        xdotool("Tab")
        # Orca writes its log as it goes on: a key press of no effect moves it along.
        for _ in range(10):
            if wait_for(lambda: re.search(r"pts/[0-9]+", speech()), 2):
                break
            xdotool("shift")
        heard = speech()
        print("\nOrca said in the dialog:", heard, sep="\n")
        # The simulator's pseudo-terminal is COM1's device, said after the entry.
        self.assertRegex(heard, r"COM1\.'.*\n.*'pts/[0-9]+\.'")


if __name__ == "__main__":
    if shutil.which("orca") is None:
        print("orca is not installed (Debian packages orca, speech-dispatcher): skipped")
        sys.exit(77)
    unittest.main(verbosity=2)
