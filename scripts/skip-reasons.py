#!/usr/bin/env python3
"""Lists the tests a ctest run skipped with the reason each gave.

GoogleTest prints a skipped test's message between the "Skipped" line and
"[  SKIPPED ]"; ctest keeps every test's output in LastTest.log, one block
per test that ends with its "Test Passed"/"Test Skipped" line.

    scripts/skip-reasons.py build/Testing/Temporary/LastTest.log
"""
import collections
import re
import sys

SKIP_END = re.compile(r"^\[  SKIPPED \] (\S+)")
# Test names listed per reason; the count says how many there are.
kShown = 3


def reasons(lines):
    found = []
    message = None
    for line in lines:
        line = line.rstrip("\n")
        if line.endswith(": Skipped") or line == "Skipped":
            message = []
        elif SKIP_END.match(line) and message is not None:
            # The message is the first line; a trace GoogleTest adds after it
            # (SCOPED_TRACE) names a case, not the reason.
            if None in message:
                message = message[:message.index(None)]
            text = [m.strip() for m in message if m.strip()]
            found.append((SKIP_END.match(line).group(1), text[0] if text else ""))
            message = None
        elif line.startswith("Google Test trace:"):
            if message is not None:
                message.append(None)
        elif message is not None:
            message.append(line)
    return found


def main(argv):
    if len(argv) != 1:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        with open(argv[0], encoding="utf-8", errors="replace") as f:
            found = reasons(f)
    except OSError:
        return 0
    unique = collections.OrderedDict()
    for name, why in found:
        unique.setdefault(name, why or "(no message)")
    if not unique:
        return 0
    by_reason = collections.OrderedDict()
    for name, why in unique.items():
        by_reason.setdefault(why, []).append(name)
    print("Skipped tests (%d), by reason:" % len(unique))
    for why, names in sorted(by_reason.items(), key=lambda kv: -len(kv[1])):
        shown = ", ".join(names[:kShown]) + (", ..." if len(names) > kShown else "")
        print("  %4d  %s (%s)" % (len(names), why, shown))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
