"""The argument glossary (argument_meanings.tsv beside this file): what each
argument of an exported function means, shared by the reference page and
the Python wrappers' docstrings."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE = os.path.join(HERE, "argument_meanings.tsv")


class Glossary:
    def __init__(self, path=TABLE):
        self.plain, self.entry = {}, {}
        self.used = set()
        with open(path, encoding="utf-8") as f:
            for lineno, line in enumerate(f, 1):
                line = line.rstrip("\n")
                if not line.strip() or line.startswith("#"):
                    continue
                if "\t" not in line:
                    raise ValueError("%s:%d: expected name<TAB>meaning" % (path, lineno))
                key, text = [c.strip() for c in line.split("\t", 1)]
                # "..." is a name of its own, not an entry-qualified one.
                target = self.entry if "." in key.strip(".") else self.plain
                if key in target or not text:
                    raise ValueError("%s:%d: %s listed twice or without a meaning" % (path, lineno, key))
                target[key] = text

    def meaning(self, entry, arg):
        """The meaning of argument arg of entry (its name without the width
        prefix), or "" when the glossary has none."""
        key = "%s.%s" % (entry, arg)
        if key in self.entry:
            self.used.add(key)
            return self.entry[key]
        if arg in self.plain:
            self.used.add(arg)
            return self.plain[arg]
        return ""

    def unused(self):
        """Rows no argument asked for: stale after a rename."""
        return sorted(k for k in list(self.plain) + list(self.entry) if k not in self.used)
