#!/usr/bin/env python3
"""The library calls its own functions directly: a weak declaration tested
for null before the call once let a function that was never written pass as
one that finds nothing. Weak references are left only where a file of the
allow-list says why (a function of an outside library that some of its
releases lack).

With --sources ALLOWLIST ROOT PATH... it reads the sources under each PATH
(files or folders) and fails on any weak attribute, weak definition or weak
pragma in a file that the allow-list (paths relative to ROOT, one a line,
'#' starts a comment) does not name, and on an allow-list entry whose file
has none any more.

With object files alone it lists every weak reference of the library's
objects that has a same-named definition with another signature, and every
name that weak references declare with two signatures: such a reference
names another symbol and silently stays null.

With --unresolved LIBRARY OBJECTS... it checks the linked library instead:
a weak reference of the library's own (namespace zelmo, or an API worker)
that no object defines stays null for good, and the caller takes its "not
available" path without a word. Any such reference, in the library's
symbol table or in its objects (hidden ones leave no trace in the
library), fails the check, and the library is removed so that the next
build links and checks it again."""
import os
import re
import subprocess
import sys

OWN = ("zelmo::", "zlm_impl_")
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc")
WEAK = re.compile(r"__attribute__\s*\(\([^;{]*\b_*weak_*\b|\[\[\s*gnu::weak\b|#\s*pragma\s+weak\b")


def read_allowlist(path):
    allowed = set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            entry = line.split("#", 1)[0].strip()
            if entry:
                allowed.add(os.path.normpath(entry))
    return allowed


def source_files(paths):
    for p in paths:
        if os.path.isfile(p):
            yield p
            continue
        for folder, _, names in os.walk(p):
            for n in sorted(names):
                if n.endswith(SOURCE_SUFFIXES):
                    yield os.path.join(folder, n)


def weak_sources(allowlist, root, paths):
    allowed = read_allowlist(allowlist)
    seen = set()
    bad = 0
    for path in source_files(paths):
        rel = os.path.normpath(os.path.relpath(path, root))
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = f.read().split("\n")
        hits = [i + 1 for i, l in enumerate(lines) if WEAK.search(l) and not l.lstrip().startswith("//")]
        if not hits:
            continue
        if rel in allowed:
            seen.add(rel)
            continue
        for n in hits:
            bad += 1
            print(f"{rel}:{n}: weak symbol in a file {os.path.relpath(allowlist, root)} does not name")
    for rel in sorted(allowed - seen):
        bad += 1
        print(f"{os.path.relpath(allowlist, root)}: {rel} holds no weak symbol any more: drop the entry")
    if bad:
        print(f"{bad} weak symbols or stale allow-list entries: declare a function of the library plainly, "
              f"or name the file with its reason in the allow-list")
    return 1 if bad else 0


def symbols(objects):
    out = subprocess.run(["nm", "-C", "--defined-only", "-A"] + objects, capture_output=True, text=True,
                         check=True).stdout
    defined = set()
    for line in out.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3 and parts[1] in ("T", "t", "W"):
            defined.add(parts[2])
    out = subprocess.run(["nm", "-C", "--undefined-only", "-A"] + objects, capture_output=True, text=True,
                         check=True).stdout
    weak = {}
    for line in out.splitlines():
        where, _, rest = line.partition(": ")
        rest = rest.strip()
        if rest.startswith("w "):
            weak.setdefault(rest[2:], where)
    return defined, weak


def unresolved(library, objects):
    out = subprocess.run(["nm", "-C", library], capture_output=True, text=True, check=True).stdout
    missing = set()
    for line in out.splitlines():
        rest = line.strip()
        if rest.startswith("w ") and rest[2:].startswith(OWN):
            missing.add(rest[2:])
    defined, weak = symbols(objects)
    for ref in weak:
        if ref.startswith(OWN) and ref not in defined:
            missing.add(ref)
    for ref in sorted(missing):
        where = weak.get(ref, library)
        print(f"{where}: weak reference {ref} has no definition in the library")
    if missing:
        print(f"{len(missing)} weak references of the library left undefined")
        try:
            os.remove(library)
        except OSError:
            pass
        return 1
    return 0


def main():
    if len(sys.argv) > 4 and sys.argv[1] == "--sources":
        return weak_sources(sys.argv[2], sys.argv[3], sys.argv[4:])
    if len(sys.argv) > 2 and sys.argv[1] == "--unresolved":
        return unresolved(sys.argv[2], [a for a in sys.argv[3:] if a.endswith(".o")])
    objects = [a for a in sys.argv[1:] if a.endswith(".o")]
    defined, weak = symbols(objects)
    names = {}
    for d in defined:
        names.setdefault(d.split("(", 1)[0], []).append(d)
    bad = 0
    for ref, where in sorted(weak.items()):
        if ref in defined or "(" not in ref:
            continue
        others = names.get(ref.split("(", 1)[0])
        if others:
            bad += 1
            print(f"{where}: weak declaration {ref}\n    does not match the definition {others[0]}")
    by_name = {}
    for ref in weak:
        if "(" in ref:
            by_name.setdefault(ref.split("(", 1)[0], set()).add(ref)
    for name, refs in sorted(by_name.items()):
        if len(refs) > 1 and name not in names:
            bad += 1
            print(f"weak declarations of {name} disagree:\n    " + "\n    ".join(sorted(refs)))
    print(f"{len(weak)} weak references checked, {bad} mismatched")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
