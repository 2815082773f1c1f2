#!/usr/bin/env python3
"""Checks that a shared library exports only the public ZLM* symbols and
the few public functions the export map names one by one.

Usage: check_exports.py NM LIBRARY
Runs `NM -D --defined-only LIBRARY` and fails, listing them, when any
defined dynamic symbol neither starts with ZLM nor is named in the export
map's global list, or when none starts with ZLM.
"""
import os
import re
import subprocess
import sys

EXPORT_MAP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "api", "exports.map")


def named_exports():
    """The exact names of the export map's global list (no wildcards)."""
    try:
        text = open(EXPORT_MAP).read()
    except OSError:
        return set()
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    m = re.search(r"global:(.*?)local:", text, flags=re.S)
    if not m:
        return set()
    return {n.strip() for n in m.group(1).split(";") if n.strip() and "*" not in n}


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    nm, lib = sys.argv[1], sys.argv[2]
    out = subprocess.run([nm, "-D", "--defined-only", lib], check=True,
                         capture_output=True, text=True).stdout
    names = [line.split()[-1] for line in out.splitlines() if len(line.split()) >= 3]
    public = [n for n in names if n.startswith("ZLM")]
    named = named_exports()
    other = sorted(n for n in names if not n.startswith("ZLM") and n not in named)
    if not public:
        print(f"{lib}: exports no ZLM symbol", file=sys.stderr)
        return 1
    if other:
        print(f"{lib}: {len(other)} exported symbols outside the public interface:",
              file=sys.stderr)
        for n in other:
            print(f"  {n}", file=sys.stderr)
        return 1
    print(f"{lib}: {len(public)} public symbols, nothing else")
    return 0


if __name__ == "__main__":
    sys.exit(main())
