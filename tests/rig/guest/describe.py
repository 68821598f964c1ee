"""Prints, as JSON, what a screen reader hears for each entry of the open
Serial Port dialog's port list: {"COM1": description, ...}. Runs as the
program's user, on that user's session bus."""
import json
import sys
import time

import pyatspi

NAMES = ["COM%d" % n for n in range(1, 9)]


def children(node):
    return [child for child in (node.getChildAtIndex(i) for i in range(node.childCount)) if child is not None]


def descendants(node):
    for child in children(node):
        yield child
        yield from descendants(child)


def port_list():
    for app in children(pyatspi.Registry.getDesktop(0)):
        for top in children(app):
            if top.getRole() == pyatspi.ROLE_DIALOG and top.name == "Serial Port":
                for node in descendants(top):
                    if node.getRole() == pyatspi.ROLE_COMBO_BOX and node.name in NAMES:
                        return node
    return None


def entries(combo):
    found = {}
    for node in descendants(combo):
        if node.name in NAMES and node.getRole() != pyatspi.ROLE_COMBO_BOX:
            found[node.name] = node.description
    return found


def main():
    deadline = time.monotonic() + 30
    while True:
        combo = port_list()
        found = entries(combo) if combo is not None else {}
        if len(found) == len(NAMES) or time.monotonic() > deadline:
            break
        time.sleep(0.5)
    if combo is None:
        print("no Serial Port dialog on the accessibility bus", file=sys.stderr)
        return 1
    json.dump({"entries": found, "current": [combo.name, combo.description]}, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
