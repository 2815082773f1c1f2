#!/usr/bin/env python3
"""Optional links between areas are weak declarations of the other area's
function, tested for null before the call. A declaration whose signature
differs from the definition names another symbol: the link silently stays
null and the caller takes its "not available" path for good. This check lists
every weak reference of the library's objects that has a same-named
definition with another signature, and every name that weak references
declare with two signatures: once the definition lands, one of them would
stay null.

With --unresolved LIBRARY OBJECTS... it checks the linked library instead:
a weak reference of the library's own (namespace zelmo, or an API worker)
that no object defines stays null for good, and the caller takes its "not
available" path without a word. Any such reference, in the library's
symbol table or in its objects (hidden ones leave no trace in the
library), fails the check, and the library is removed so that the next
build links and checks it again."""
import os
import subprocess
import sys

OWN = ("zelmo::", "zlm_impl_")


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
