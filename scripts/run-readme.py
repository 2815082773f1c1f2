#!/usr/bin/env python3
"""Runs the shell commands of README.md as a reader would type them.

Every fenced block marked ``sh`` runs, in order, from the project's root, in
one bash that stops at the first failing command; so a README step that no
longer works fails the run that calls this (CI does).

    scripts/run-readme.py [README.md] [--list]
"""
import os
import re
import subprocess
import sys

BLOCK = re.compile(r"^```sh\n(.*?)^```", re.M | re.S)


def blocks(text):
    return [m.group(1) for m in BLOCK.finditer(text)]


def main(argv):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    args = [a for a in argv if not a.startswith("--")]
    path = args[0] if args else os.path.join(root, "README.md")
    with open(path, encoding="utf-8") as f:
        found = blocks(f.read())
    if not found:
        print("no sh blocks in %s" % path, file=sys.stderr)
        return 1
    if "--list" in argv:
        print("\n".join(found))
        return 0
    for i, block in enumerate(found, 1):
        print("== README block %d of %d:\n%s" % (i, len(found), block.rstrip()), flush=True)
        rc = subprocess.call(["bash", "-euo", "pipefail", "-c", block], cwd=root)
        if rc != 0:
            print("README block %d failed with status %d" % (i, rc), file=sys.stderr)
            return rc
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
