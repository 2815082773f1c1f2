#!/usr/bin/env python3
"""The reference pages' check catches what would make them wrong: an
argument of an exported function without a meaning, a glossary row no
argument uses, a solution status without a text, and a page edited by hand.
Each case runs tools/docs/gen_docs.py --check on a copy of the tables with
one fault put in.

    check_gen_docs.py SOURCE_DIR WORK_DIR
"""
import os
import shutil
import subprocess
import sys

INPUTS = ["tools/gen_api.py", "tools/gen_params.py", "tools/docs", "src/api/entries",
          "src/api/constants", "src/env/errors.tsv", "src/env/params", "src/problem/small_queries.cpp"]


def copy_tree(src, dst):
    if os.path.exists(dst):
        shutil.rmtree(dst)
    for rel in INPUTS:
        a, b = os.path.join(src, rel), os.path.join(dst, rel)
        os.makedirs(os.path.dirname(b), exist_ok=True)
        if os.path.isdir(a):
            shutil.copytree(a, b, ignore=shutil.ignore_patterns("__pycache__"))
        else:
            shutil.copy(a, b)
    os.makedirs(os.path.join(dst, "docs"))


def gen(root, *args):
    p = subprocess.run([sys.executable, os.path.join(root, "tools/docs/gen_docs.py"), "--src", root] + list(args),
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
    return p.returncode, p.stderr


def append(path, text):
    with open(path, "a", encoding="utf-8") as f:
        f.write(text)


def replace(path, old, new):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if old not in text:
        raise SystemExit("%s: %r not found" % (path, old))
    with open(path, "w", encoding="utf-8") as f:
        f.write(text.replace(old, new, 1))


def main(argv):
    src, work = argv[1], argv[2]
    entry = "frobnicate\tlp\tstatus\t32,S,L\tint\tZLMCENVptr env, ZLMLPptr lp, int wibble\tA test entry.\n"
    cases = [
        ("an argument without a meaning", "frobnicate argument wibble",
         lambda r: append(os.path.join(r, "src/api/entries/lp.tsv"), entry)),
        ("a glossary row no argument uses", "rows no exported function's argument uses: wibble",
         lambda r: append(os.path.join(r, "tools/docs/argument_meanings.tsv"), "wibble\ta stale row\n")),
        ("a status constant without a text", "ZLM_STAT_WIBBLE (77) has no status text",
         lambda r: append(os.path.join(r, "src/api/constants/status.tsv"),
                          "# Solution statuses of continuous problems (1)\n"
                          "ZLM_STAT_WIBBLE\tint\t77\tcontinuous solution status\n")),
        ("a page edited by hand", "docs/functions.md is out of date",
         lambda r: append(os.path.join(r, "docs/functions.md"), "edited\n")),
        ("a stale page", "docs/functions/zz.md is stale",
         lambda r: append(os.path.join(r, "docs/functions/zz.md"), "old\n")),
    ]
    failures = 0
    root = os.path.join(work, "tree")
    copy_tree(src, root)
    rc, err = gen(root)
    rc2, err2 = gen(root, "--check")
    if rc != 0 or rc2 != 0:
        print("the pages of the real tables do not regenerate cleanly:\n" + err + err2)
        return 1
    clean = os.path.join(work, "clean")
    if os.path.exists(clean):
        shutil.rmtree(clean)
    shutil.copytree(root, clean)
    for what, expect, fault in cases:
        shutil.rmtree(root)
        shutil.copytree(clean, root)
        fault(root)
        rc, err = gen(root, "--check")
        if rc == 0 or expect not in err:
            print("%s: the check answered %d with %r, expected a failure naming %r" % (what, rc, err, expect))
            failures += 1
    # Written again, a page edited by hand is what the tables give.
    shutil.rmtree(root)
    shutil.copytree(clean, root)
    append(os.path.join(root, "docs/functions.md"), "edited\n")
    if gen(root)[0] != 0 or gen(root, "--check")[0] != 0:
        print("regenerating does not give pages the check accepts")
        failures += 1
    print("%d of %d cases caught" % (len(cases) - failures, len(cases)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
