#!/usr/bin/python3
"""scripts/skip_reasons.py on ctest JUnit results: a reason for each skipped
test and none for the others, from a GoogleTest skip and from a script that
exits with the skip code.
Usage: tests/scripts/skip_reasons_test.py SOURCE-DIR"""

import subprocess
import sys
import tempfile
from xml.sax.saxutils import escape

CASES = [
    # name, skipped, output, reason printed (None: not listed)
    ("gtest_skip", True,
     "[ RUN      ] SettingsFile.FullDisk\n/src/tests/settings_file_test.cpp:347: Skipped\n"
     "mounting a small tmpfs\nto fill needs root\n\n[  SKIPPED ] SettingsFile.FullDisk (0 ms)\n"
     "[  PASSED  ] 0 tests.\n[  SKIPPED ] 1 test, listed below:\n[  SKIPPED ] SettingsFile.FullDisk\n",
     "mounting a small tmpfs to fill needs root"),
    ("gtest_skip_silent", True,
     "/src/a.cpp:9: Skipped\n\n[  SKIPPED ] A.B (0 ms)\n[  SKIPPED ] A.B\n", "it gave no reason"),
    ("script_skip", True,
     "starting weston\nweston is not installed (Debian packages weston, qt6-wayland): skipped\n\n",
     "weston is not installed (Debian packages weston, qt6-wayland)"),
    ("desktop_skip", True,
     "gnome_x11: the window manager framed no window: skipped\ngnome_x11: 22.0 s\n",
     "gnome_x11: the window manager framed no window"),
    ("unmarked_skip", True, "probing\nno session bus here\n", "no session bus here"),
    ("rig_skip", True, "rig: skipped, needs root (debootstrap, chroot, mounts)\n",
     "rig: skipped, needs root (debootstrap, chroot, mounts)"),
    ("silent_skip", True, "", "it gave no reason"),
    ("passed", False, "[  PASSED  ] 1 test.\n", None),
    ("failed", False, "/src/a.cpp:9: Skipped\n[  SKIPPED ] mentioned but failed\n", None),
]


def junit():
    cases = []
    for name, skipped, output, _ in CASES:
        mark = '<skipped message="SKIP_RETURN_CODE=77"/>' if skipped else ""
        status = "notrun" if skipped else "run"
        cases.append(f'<testcase name="{name}" classname="{name}" time="0.1" status="{status}">'
                     f"{mark}<system-out>{escape(output)}</system-out></testcase>")
    return '<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="t">' + "".join(cases) + "</testsuite>\n"


def run(source, content):
    with tempfile.NamedTemporaryFile("w", suffix=".xml") as results:
        results.write(content)
        results.flush()
        return subprocess.run([sys.executable, f"{source}/scripts/skip_reasons.py", results.name],
                              capture_output=True, text=True, check=True).stdout


def main(source):
    failed = False
    lines = run(source, junit()).splitlines()
    expected = ["Why the tests that did not run skipped:"] + [
        f"\t{name}: {why}" for name, _, _, why in CASES if why is not None]
    if lines != expected:
        print("FAIL: printed\n" + "\n".join(lines) + "\nnot\n" + "\n".join(expected))
        failed = True
    none_skipped = '<?xml version="1.0"?><testsuite><testcase name="a"><system-out/></testcase></testsuite>'
    if out := run(source, none_skipped):
        print(f"FAIL: with no test skipped it printed {out!r}")
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
