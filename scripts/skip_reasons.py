#!/usr/bin/python3
"""Prints why each skipped test skipped, from ctest's JUnit results
(ctest --output-junit FILE): the message a GoogleTest case gave GTEST_SKIP,
or else the last line the test printed. Prints nothing when none skipped.
Usage: scripts/skip_reasons.py RESULTS.xml"""

import re
import sys
import xml.etree.ElementTree as ElementTree

# GoogleTest prints "FILE:LINE: Skipped", the message, then "[  SKIPPED ] ...".
GTEST_SKIP = re.compile(r"^[^\n]*:\d+: Skipped\n(.*?)^\[  SKIPPED \]", re.M | re.S)


def reason(output):
    found = GTEST_SKIP.search(output)
    if found:
        return " ".join(found.group(1).split()) or "it gave no reason"
    lines = [line.strip() for line in output.splitlines() if line.strip()]
    if not lines:
        return "it gave no reason"
    return re.sub(r":? *skipped\.?$", "", lines[-1], flags=re.I) or lines[-1]


def main(results):
    skipped = []
    for case in ElementTree.parse(results).iter("testcase"):
        if case.find("skipped") is not None:
            skipped.append((case.get("name"), reason(case.findtext("system-out") or "")))
    if skipped:
        print("Why the tests that did not run skipped:")
        for name, why in skipped:
            print(f"\t{name}: {why}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
