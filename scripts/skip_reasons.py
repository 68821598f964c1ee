#!/usr/bin/python3
"""Prints why each skipped test skipped, from ctest's JUnit results
(ctest --output-junit FILE): the message a GoogleTest case gave GTEST_SKIP,
or else the last line the test printed that ends in "skipped", or else its
last line. Prints nothing when none skipped.
Usage: scripts/skip_reasons.py RESULTS.xml"""

import re
import sys
import xml.etree.ElementTree as ElementTree

# GoogleTest prints "FILE:LINE: Skipped", the message, then "[  SKIPPED ] ...".
GTEST_SKIP = re.compile(r"^[^\n]*:\d+: Skipped\n(.*?)^\[  SKIPPED \]", re.M | re.S)
SCRIPT_SKIP = re.compile(r":? *skipped\.?$", re.I)


def reason(output):
    found = GTEST_SKIP.search(output)
    if found:
        return " ".join(found.group(1).split()) or "it gave no reason"
    lines = [line.strip() for line in output.splitlines() if line.strip()]
    if not lines:
        return "it gave no reason"
    # The tests' scripts say "REASON: skipped", maybe followed by a closing line.
    marked = [line for line in lines if SCRIPT_SKIP.search(line)]
    if marked:
        return SCRIPT_SKIP.sub("", marked[-1]) or marked[-1]
    return lines[-1]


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
