#!/usr/bin/env python3
"""Lists the tests a ctest run skipped with the reason each gave.

ctest keeps every test's output in LastTest.log, one block per test that
starts with its "Testing: NAME" line. GoogleTest prints a skipped test's
message between the "Skipped" line and "[  SKIPPED ]". A test that is a
program of its own skips by its exit code (77), which LastTest.log records
as a pass: ctest's console output, when given, names every skipped test
("The following tests did not run:"), and such a test's reason is the line
of its output that starts with "needs ", else its last line.

    scripts/skip-reasons.py build/Testing/Temporary/LastTest.log [console.log]

With the console output the list accounts for every test ctest skipped,
and says so; a skip without any reason shows as "(no message)".
"""
import collections
import re
import sys

BLOCK = re.compile(r"^\d+/\d+ Testing: (.+)$")
SKIP_END = re.compile(r"^\[  SKIPPED \] (\S+)")
NOT_RUN = re.compile(r"^\s*\d+ - (.+) \((Skipped|Disabled)\)$")
# Test names listed per reason; the count says how many there are.
kShown = 3


def gtest_reason(lines):
    """The message of a GoogleTest skip in one block's output, or None."""
    message = None
    for line in lines:
        if line.endswith(": Skipped") or line == "Skipped":
            message = []
        elif SKIP_END.match(line) and message is not None:
            # The message is the first line; a trace GoogleTest adds after it
            # (SCOPED_TRACE) names a case, not the reason.
            if None in message:
                message = message[:message.index(None)]
            text = [m.strip() for m in message if m.strip()]
            return text[0] if text else ""
        elif line.startswith("Google Test trace:"):
            if message is not None:
                message.append(None)
        elif message is not None:
            message.append(line)
    return None


def program_reason(lines):
    """The reason a program of its own gave: a "needs" line, else its last."""
    output = []
    inside = False
    for line in lines:
        if line == "Output:":
            inside = True
        elif line == "<end of output>":
            break
        elif inside and not line.startswith("-" * 20):
            output.append(line.strip())
    output = [o for o in output if o]
    for o in output:
        if o.startswith("needs "):
            return o
    return output[-1] if output else ""


def blocks(f):
    """(ctest name, output lines) for each test of the log."""
    name, lines = None, []
    for line in f:
        line = line.rstrip("\n")
        m = BLOCK.match(line)
        if m:
            if name is not None:
                yield name, lines
            name, lines = m.group(1), []
        elif name is not None:
            lines.append(line)
    if name is not None:
        yield name, lines


def skipped_by_ctest(path):
    out = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = NOT_RUN.match(line.rstrip("\n"))
            if m:
                out.append(m.group(1))
    return out


def main(argv):
    if len(argv) not in (1, 2):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        with open(argv[0], encoding="utf-8", errors="replace") as f:
            log = collections.OrderedDict(blocks(f))
    except OSError:
        return 0
    listed = None
    if len(argv) == 2:
        try:
            listed = skipped_by_ctest(argv[1])
        except OSError:
            listed = None
    found = collections.OrderedDict()
    for name, lines in log.items():
        why = gtest_reason(lines)
        if why is not None:
            found[name] = why or "(no message)"
    for name in listed or []:
        if name not in found:
            found[name] = (program_reason(log[name]) if name in log else "") or "(no message)"
    if not found:
        return 0
    by_reason = collections.OrderedDict()
    for name, why in found.items():
        by_reason.setdefault(why, []).append(name)
    print("Skipped tests (%d), by reason:" % len(found))
    for why, names in sorted(by_reason.items(), key=lambda kv: -len(kv[1])):
        shown = ", ".join(names[:kShown]) + (", ..." if len(names) > kShown else "")
        print("  %4d  %s (%s)" % (len(names), why, shown))
    if listed is not None:
        # Every test ctest skipped has its line above; a count that differs
        # is a GoogleTest skip ctest did not take for one.
        print("ctest skipped %d, the list above %d" % (len(listed), len(found)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
