#!/usr/bin/env python3
"""Checks that a shared library exports only the public ZLM* symbols.

Usage: check_exports.py NM LIBRARY
Runs `NM -D --defined-only LIBRARY` and fails, listing them, when any
defined dynamic symbol does not start with ZLM, or when none does.
"""
import subprocess
import sys


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    nm, lib = sys.argv[1], sys.argv[2]
    out = subprocess.run([nm, "-D", "--defined-only", lib], check=True,
                         capture_output=True, text=True).stdout
    names = [line.split()[-1] for line in out.splitlines() if len(line.split()) >= 3]
    public = [n for n in names if n.startswith("ZLM")]
    other = sorted(n for n in names if not n.startswith("ZLM"))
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
