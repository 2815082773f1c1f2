#!/usr/bin/env python3
"""The documents' example check holds an example to the output block after
it: on a small copy of a document, an example that prints what its block
shows passes, one that prints something else fails, and so does an output
block with no example of its own before it.

    check_doc_outputs.py SOURCE_DIR BUILD_DIR WORK_DIR
"""
import os
import shutil
import subprocess
import sys

EXAMPLE = '```python\nprint("status", 1 + 2)\n```\n\nIt prints:\n\n```output\n%s\n```\n'

CASES = [
    ("the output it shows", EXAMPLE % "status 3", 0),
    ("another output", EXAMPLE % "status 4", 1),
    ("a second output block", EXAMPLE % "status 3" + "\n```output\nstatus 3\n```\n", 1),
]


def main(argv):
    source, build, work = argv[:3]
    check = os.path.join(source, "tests", "examples", "check_doc_blocks.py")
    failures = []
    for i, (what, text, want) in enumerate(CASES):
        root = os.path.join(work, "case%d" % i)
        if os.path.exists(root):
            shutil.rmtree(root)
        os.makedirs(os.path.join(root, "docs"))
        with open(os.path.join(root, "README.md"), "w", encoding="utf-8") as f:
            f.write("# Example\n\n" + text)
        p = subprocess.run([sys.executable, check, root, build, os.path.join(root, "scratch")],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
        if (p.returncode != 0) != bool(want):
            failures.append("%s: exit %d, expected %s:\n%s" % (what, p.returncode, "failure" if want else "success",
                                                              p.stdout))
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
