#!/usr/bin/env python3
"""Checks src/env/params/parameters.tsv against the recorded parameter values.

The reference notes (the Markdown files of the folder --docs names) state
the type, range or default of many parameters, some in parameter tables,
most in passing where an algorithm reads one ("hidden MIP parameter 2149
(int, -1..4, default 0)").
A table row that drifts from those statements changes behaviour silently: a
default that switches a subsystem off, a range that refuses the documented
values. This check collects every such statement (markdown tables by their
column headers, running text by the parenthesis or clause that follows a
parameter's identifier or name) and compares each stated field with the row.

A statement that is known to differ from the row, because another note
that owns the feature says otherwise or because the text speaks of something
else than the stored value, is listed in EXCEPTIONS with the reason; an
exception that no longer matches a statement fails the check as well, so the
list cannot go stale.

Exit status: 0 when everything matches, 1 on a mismatch, 77 (skipped) when
the notes are absent.

Usage: check_param_table.py [--src DIR] [--docs DIR] [--list]
  --list prints every collected statement.
"""
import argparse
import glob
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_params  # noqa: E402

SKIP = 77
LMAX = gen_params.LMAX
# Codes that a symbolic maximum holds; the notes sometimes print the code
# itself in place of "thread limit".
THREAD_CODES = range(2147483547, 2147483553)

# (identifier, field, stated value) -> why the row keeps its own value.
# field is one of type, minimum, maximum, default; the stated value is written
# as the check prints it.
EXCEPTIONS = {
    (1048, "default", "500"): "the change cache's growth table names the step that the default -1 selects",
    (4002, "default", "200"): "the change cache's growth table names the step that the default -1 selects",
    (1009, "maximum", "6"): "the dual simplex state's pricing field, which also takes the internal choice 6 "
                            "written past the parameter's range 0..5",
}

TYPE_WORDS = [
    (r"64-bit(?: int(?:eger)?s?)?|int64|long|longs", "long"),
    (r"32-bit(?: int(?:eger)?s?)?|int32|ints?", "int"),
    # "integer" alone says nothing of the width: it matches both.
    (r"integers?", "integer"),
    (r"doubles?", "double"),
    (r"strings?", "string"),
]
# "a 64-bit count" names a type; "an integer, binary or semi-continuous
# column" does not.
TYPE_RE = re.compile(r"(?:a\s+(?=64-bit|32-bit|long|double)|an\s+(?=int\w* [-\d]))?(%s)\b"
                     % "|".join("(?:%s)" % w for w, _ in TYPE_WORDS))
NUM = r"[-+]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][-+]?\d+)?(?:\^\d+|\s*<<\s*\d+)?"
VALUE = r"(?:%s|thread limit|LMAX|-LMAX|empty|\"[^\"]*\")" % NUM
RANGE_FORMS = [
    re.compile(r"^(?:range\s+|values\s+)?(?:from\s+|in\s+)?(?P<lo>%s)\s*(?:\.\.|to)\s*(?P<hi>%s)$" % (VALUE, VALUE)),
    re.compile(r"^(?:range\s+|values\s+)?(?P<lo>%s)\s*(?:/|or)\s*(?P<hi>%s)$" % (NUM, NUM)),
    re.compile(r"^(?:range\s+|from\s+)?(?P<lo>%s)\s+up$" % NUM),
    re.compile(r"^(?:range\s+|values\s+)?in\s+\[(?P<lo>%s),\s*(?P<hi>%s)\]$" % (VALUE, VALUE)),
    re.compile(r"^(?:at most|maximum)\s+(?P<hi>%s)$" % VALUE),
    re.compile(r"^(?:at least|minimum)\s+(?P<lo>%s)$" % VALUE),
]

NAME = re.compile(r"\bZLM_?PARAM_\w+")
# "1046 and 1047 (int, ...)" speaks of both; in "1504, 1505 (default 1 << 49),
# 1506" the parenthesis belongs to 1505 alone.
_ID = r"(?<![\w.^-])(\d{4})(?![\w^]|\.\d|,\d)"
ID_GROUP = re.compile(r"%s(?:\s+(?:and|or)\s+%s)*" % (_ID, _ID))


def type_of(word):
    for pat, t in TYPE_WORDS:
        if re.fullmatch(pat, word):
            return t
    return None


def normalize(line):
    line = line.replace("\u2212", "-").replace("\u2026", "..").replace("\u2013", "-")
    line = line.replace("`", "")
    # Digit groups: 2,100,000,000.
    line = re.sub(r"(?<=\d),(?=\d{3}(?!\d))", "", line)
    line = re.sub(r"\[(%s),\s*(%s)\]" % (NUM, NUM), r"\1..\2", line)
    return line


def value_of(text):
    """A stated value as a number, a text or 'threads'; None if it is none."""
    text = text.strip()
    if text == "thread limit":
        return "threads"
    if text == "LMAX":
        return LMAX
    if text == "-LMAX":
        return -LMAX
    if text == "empty":
        return ""
    if len(text) >= 2 and text[0] == text[-1] == '"':
        return text[1:-1]
    if text == "on":
        return 1
    if text == "off":
        return 0
    m = re.fullmatch(r"([-+]?\d+)\^(\d+)", text)
    if m:
        return int(m.group(1)) ** int(m.group(2))
    m = re.fullmatch(r"([-+]?\d+)\s*<<\s*(\d+)", text)
    if m:
        return int(m.group(1)) << int(m.group(2))
    try:
        if re.fullmatch(r"[-+]?\d+", text):
            v = int(text)
            return "threads" if v in THREAD_CODES else v
        return float(text)
    except ValueError:
        return None


class Statement:
    def __init__(self, where, ident, text):
        self.where, self.id, self.text = where, ident, text
        self.fields = {}

    def set(self, field, value):
        if value is not None and field not in self.fields:
            self.fields[field] = value


def parse_clauses(st, text, bare_default=False, trusted=False):
    """Reads type, range and default from a comma-separated list of clauses.
    A range counts only next to a type, a default or the word "range" (or
    when the caller knows the text is a range, as in a table's range
    column): a bare "2 or 3" or "1110 to 1113" in a parenthesis lists values
    or identifiers. Returns the number of clauses understood."""
    text = re.sub(r"\([^()]*\)", "", text).split("|")[0]
    # A colon ends a name or starts a description ("the permutation seed:
    # 32-bit int, ...", "default 0: root task level"): each side on its own.
    return sum(parse_segment(st, seg, bare_default and k == 0, trusted)
               for k, seg in enumerate(text.split(":")))


def parse_segment(st, text, bare_default, trusted):
    found = {}
    understood = 0
    evidence = trusted
    for clause in re.split(r"[,;]|(?<!same range)\s+and\s+(?=default\b)", text):
        clause = clause.split(" = ")[0].strip().rstrip(".")
        if not clause:
            continue
        m = TYPE_RE.match(clause)
        if m and (m.end() == len(clause) or clause[m.end()] == " "):
            found.setdefault("type", type_of(m.group(1)))
            clause = clause[m.end():].strip()
            understood += 1
            evidence = True
            if not clause:
                continue
        clause = re.sub(r"^(?:parameters?|setting|of the \w+ block|\w+ block)\s*", "", clause)
        m = re.match(r"^(?:with\s+|its\s+)?(?:the\s+)?default(?:\s+value)?(?:\s+is)?\s+(%s|on|off)(?![\w.])" % VALUE,
                     clause)
        if m:
            found.setdefault("default", value_of(m.group(1)))
            understood += 1
            evidence = True
            continue
        m = re.match(r"^(.*?)\s+with\s+(?:the\s+)?default\s+(%s)$" % VALUE, clause)
        if m:
            found.setdefault("default", value_of(m.group(2)))
            evidence = True
            clause = m.group(1)
        if re.fullmatch(r"same range(?: and default)?(?: as \d{4})?", clause):
            found.setdefault("same", clause)
            understood += 1
            continue
        clause = re.sub(r"^(?:the\s+)?public range(?:\s+is)?\s+", "range ", clause)
        if re.match(r"^(?:range|ranges|values)\b", clause):
            evidence = True
            clause = re.sub(r"^(?:ranges?\s+(?:over\s+)?)", "range ", clause)
        for form in RANGE_FORMS:
            m = form.match(clause)
            if m:
                d = m.groupdict()
                if d.get("lo") is not None:
                    found.setdefault("minimum", value_of(d["lo"]))
                if d.get("hi") is not None:
                    found.setdefault("maximum", value_of(d["hi"]))
                understood += 1
                found.setdefault("_range", True)
                break
        else:
            if bare_default and "_range" in found and re.fullmatch(VALUE, clause):
                found.setdefault("default", value_of(clause))
                understood += 1
    found.pop("_range", None)
    if not evidence:
        found.pop("minimum", None)
        found.pop("maximum", None)
        understood = 0
    for k, v in found.items():
        st.set(k, v)
    return understood


def cut_clauses(text):
    """The clause list that follows a mention: up to the end of its sentence,
    cell or enclosing parenthesis."""
    depth = 0
    for i, c in enumerate(text):
        if c == "(":
            depth += 1
        elif c == ")":
            if depth == 0:
                return text[:i]
            depth -= 1
        elif depth == 0 and (c in ";|" or (c == "." and (i + 1 == len(text) or text[i + 1] == " "))):
            return text[:i]
    return text


def split_top(text, seps):
    """Splits at the separators that stand outside parentheses."""
    out, depth, start = [], 0, 0
    for i, c in enumerate(text):
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
        elif depth == 0 and c in seps:
            out.append(text[start:i])
            start = i + 1
    out.append(text[start:])
    return out


def parenthesis_at(text, i):
    """The text inside the balanced parenthesis opening at text[i], and the
    position after it."""
    depth = 0
    for j in range(i, len(text)):
        if text[j] == "(":
            depth += 1
        elif text[j] == ")":
            depth -= 1
            if depth == 0:
                return text[i + 1:j], j + 1
    return text[i + 1:], len(text)


class Collector:
    def __init__(self, params):
        self.params = {p.id: p for p in params}
        self.names = {}
        for p in params:
            for n in (p.old, p.new):
                if n != "-":
                    self.names[n] = p.id
        self.known = set(self.params)
        self.statements = []

    def add(self, st):
        if st.fields:
            self.statements.append(st)

    # Running text ------------------------------------------------------

    def mentions(self, line):
        """(ids, start, end) of every mention: a name, or a group of
        identifiers joined by 'and' or 'or'."""
        out = []
        for m in NAME.finditer(line):
            name = m.group(0)
            if name in self.names:
                out.append(([self.names[name]], m.start(), m.end()))
        for m in ID_GROUP.finditer(line):
            ids = [int(x) for x in re.findall(r"\d{4}", m.group(0))]
            if all(i in self.known for i in ids):
                out.append((ids, m.start(), m.end()))
        return out

    def prose(self, where, line):
        for ids, start, end in self.mentions(line):
            before = line[max(0, start - 60):start]
            rest = line[end:]
            st = Statement(where, ids, line[start:end + 120].strip())
            m = re.search(r"\b(integer|long|double|string|64-bit|32-bit) parameters?"
                          r"(?: of the \w+ block)?,?\s*(?:\(?id\s+)?$", before)
            if m:
                st.set("type", type_of(m.group(1)))
            self.after_mention(st, rest)
            for i in ids:
                one = Statement(where, i, st.text)
                one.fields = dict(st.fields)
                self.add(one)

    def after_mention(self, st, rest):
        # "ZLM_PARAM_WRITELEVEL: the integer parameter (0 to 4, default 0)",
        # "(ZLM_PARAM_ADVIND, 1001), an integer parameter of the general
        # block (0 to 2, default 1)".
        m = re.match(r"\)?\s*[:,]\s*(?:the|an?)\s+(?:hidden\s+)?(%s)\s+parameter\b[^().;]*\(" % TYPE_RE.pattern, rest)
        if m:
            st.set("type", type_of(m.group(2)))
            parse_clauses(st, parenthesis_at(rest, m.end() - 1)[0])
            return
        pos = 0
        for _ in range(3):
            # A few words may stand between the identifier and its
            # parenthesis ("1093 is positive (default 0)"), but not a
            # conjunction that brings in something else.
            m = re.match(r"\s*((?:[A-Za-z'=<>\u2264\u2265-]+\s+|\d{1,3}\s+){0,5}?)\(", rest[pos:])
            if m and not re.search(r"\b(?:and|or|with|for|by|from|when|if)\b", m.group(1)):
                inner, nxt = parenthesis_at(rest, pos + m.end() - 1)
                if parse_clauses(st, inner):
                    return
                pos = nxt
                continue
            break
        tail = rest[pos:]
        m = re.match(r"\s*(?:(?:of the [\w -]+? block|of the environment's \w+ block|(?:[a-z]+ ){0,3}[a-z]+)\s*)?"
                     r"([,:]|(?:is|are)\b|(?=ranges\b))", tail)
        if m and re.search(r"\b(?:and|or|with|for|by|from|when|if|to|set)\b", tail[:m.start(1)]):
            m = None
        if m:
            text = cut_clauses(tail[m.end():])
            self.clause_list(st, text, bare_default=m.group(1) == ":")
        if "default" not in st.fields:
            self.loose_default(st, rest)

    def clause_list(self, st, text, bare_default):
        """A clause list running on after a mention outside any parenthesis
        ("1101 of the general block, double, range 0 to 1, default 0.5"). It
        ends at a colon, where a description starts, and at a clause that
        names another parameter: "ZLM_PARAM_TILIM, ZLM_PARAM_DETTILIM, ..."
        lists parameters, it does not describe the first."""
        if not bare_default:
            text = split_top(text, ":")[0]
        kept = []
        for k, clause in enumerate(split_top(text, ",;")):
            mentioned = [i for ids, _, _ in self.mentions(clause) for i in ids]
            if any(i not in st.id for i in mentioned):
                break
            if parse_clauses(Statement(None, None, ""), clause, bare_default=bare_default, trusted=True):
                kept.append(clause)
                continue
            # A short name of the thing may carry its own parenthesis ("the
            # implied-integer level (int, -1 to 3, default 0)"), and "is 1,
            # default 0" starts with the value at hand; anything longer is
            # the sentence moving on.
            outside = re.sub(r"\([^()]*\)", "", clause).split()
            if mentioned or (k == 0 and len(outside) <= 2):
                continue
            if len(outside) > 4 or re.search(r"\d", " ".join(outside)):
                break
            kept += re.findall(r"\(([^()]*)\)", clause)
        parse_clauses(st, ", ".join(kept), bare_default=bare_default)

    def loose_default(self, st, rest):
        """A default named further on in the same clause: "2179 = 0 (default
        1)", "EPRHS at its default 1e-6", "COEREDIND is nonzero (the presolve
        state holds 2 for the default -1)". The clause ends at the next
        parameter, a comma or a conjunction, which bring in another subject;
        "by default" names a fallback, not the stored value."""
        window = rest[:160]
        starts = [start for _, start, _ in self.mentions(window)]
        if starts:
            window = window[:min(starts)]
        window = re.split(r"\.(?:\s|$)|[|,;]|\s(?:and|or|but|while|whose)\s", window)[0]
        m = re.search(r"(?<!by )\bdefault(?:\s+value)?(?:\s+is)?\s+(%s|on|off)(?![\w.])" % VALUE, window)
        if m:
            st.set("default", value_of(m.group(1)))

    # Tables ------------------------------------------------------------

    def table(self, where_of, header, rows):
        cols = [c.strip().lower() for c in header.strip().strip("|").split("|")]
        role = {}
        for i, c in enumerate(cols):
            if c in ("id", "identifier"):
                role.setdefault("id", i)
            elif c in ("parameter", "name", "names", "setting", "hidden parameter"):
                role.setdefault("name", i)
            elif c in ("type", "default", "minimum", "maximum", "range"):
                role[c] = i
            elif c in ("type, range, default", "range, default", "type and range", "type, default", "values"):
                role["combined"] = i
        # A table with a type column only lists what a setting is sent as.
        if not any(k in role for k in ("default", "minimum", "maximum", "range", "combined")):
            return
        if "id" not in role and "name" not in role:
            return
        for lineno, row in rows:
            cells = [c.strip() for c in row.strip().strip("|").split("|")]
            if len(cells) != len(cols):
                continue
            ids = []
            for key in ("id", "name"):
                if key in role:
                    cell = cells[role[key]]
                    ids = [int(x) for x in re.findall(r"(?<!\d)\d{4}(?!\d)", cell) if int(x) in self.known]
                    ids += [self.names[n] for n in re.findall(r"ZLM_?PARAM_\w+", cell) if n in self.names]
                    if ids:
                        break
            if not ids:
                continue
            st = Statement(where_of(lineno), None, row.strip())
            if "type" in role:
                m = TYPE_RE.match(cells[role["type"]])
                st.set("type", type_of(m.group(1)) if m else None)
            if "range" in role:
                parse_clauses(st, cells[role["range"]], trusted=True)
            for f in ("minimum", "maximum", "default"):
                if f in role:
                    cell = cells[role[f]]
                    if cell in ("none", "-") and f != "default":
                        st.set(f, "none" if cell == "none" else None)
                    else:
                        st.set(f, value_of(cell))
            if "combined" in role:
                parse_clauses(st, cells[role["combined"]], bare_default=True, trusted=True)
            for i in dict.fromkeys(ids):
                one = Statement(st.where, i, st.text)
                one.fields = dict(st.fields)
                self.add(one)

    # Lists by type -----------------------------------------------------

    def type_list(self, where, line):
        m = re.match(r"^- (int|int64|double|string) \(\d+\): ([\d, ]+)\.?$", line)
        if not m:
            return False
        for x in re.findall(r"\d{4}", m.group(2)):
            st = Statement(where, int(x), m.group(0)[:40] + "...")
            st.set("type", type_of(m.group(1)))
            self.add(st)
        return True

    def read(self, path):
        name = os.path.basename(path)
        with open(path, encoding="utf-8") as f:
            lines = [normalize(line.rstrip("\n")) for line in f]
        i = 0
        while i < len(lines):
            line = lines[i]
            if line.startswith("|") and i + 1 < len(lines) and re.fullmatch(r"\|[\s:|-]+\|", lines[i + 1].strip()):
                rows = []
                j = i + 2
                while j < len(lines) and lines[j].startswith("|"):
                    rows.append((j + 1, lines[j]))
                    j += 1
                self.table(lambda n: f"{name}:{n}", line, rows)
                for n, row in rows:
                    self.prose(f"{name}:{n}", row)
                i = j
                continue
            if not self.type_list(f"{name}:{i + 1}", line):
                self.prose(f"{name}:{i + 1}", line)
            i += 1


def fmt(v):
    if isinstance(v, float):
        r = repr(v)
        r = re.sub(r"e([-+])0*(\d)", lambda m: "e" + ("-" if m.group(1) == "-" else "") + m.group(2), r)
        return r[:-2] if r.endswith(".0") else r
    if isinstance(v, str) and v not in ("threads", "none"):
        return '"' + v + '"'
    if v == LMAX:
        return "LMAX"
    if v == -LMAX:
        return "-LMAX"
    return str(v)


def row_value(p, field):
    """The row's value of a field, in the form of a stated value."""
    if field == "type":
        return p.type
    if p.type == "string":
        return p.value if field == "default" else None
    if field == "default":
        return p.ddef if p.type == "double" else p.idef
    text = p.minimum if field == "minimum" else p.maximum
    if text in ("none", "threads"):
        return text
    if p.type == "double":
        return p.dmin if field == "minimum" else p.dmax
    return p.imin if field == "minimum" else p.imax


def same(a, b):
    if a == "integer":
        return b in ("int", "long")
    if isinstance(a, str) or isinstance(b, str):
        return a == b
    return float(a) == float(b) if isinstance(a, float) or isinstance(b, float) else a == b


def resolve_same(statements):
    """'same range as 1048' and 'same range and default' take the values of
    the statement they point at."""
    for k, st in enumerate(statements):
        text = st.fields.pop("same", None)
        if text is None:
            continue
        m = re.search(r"as (\d{4})", text)
        if m:
            src = [s for s in statements if s.id == int(m.group(1)) and "minimum" in s.fields]
        else:
            src = [s for s in statements[:k] if s.where == st.where and "minimum" in s.fields]
            src = src[-1:]
        if src:
            fields = ["minimum", "maximum"] + (["default"] if "default" in text else [])
            for f in fields:
                if f in src[0].fields:
                    st.set(f, src[0].fields[f])


def compare(params, statements):
    by_id = {p.id: p for p in params}
    used = set()
    bad = []
    for st in statements:
        p = by_id.get(st.id)
        if p is None:
            bad.append(f"{st.where}: {st.id} has no row in the table\n    {st.text}")
            continue
        for field, stated in sorted(st.fields.items()):
            have = row_value(p, field)
            if have is not None and same(stated, have):
                continue
            if field != "type" and p.type == "string" and have is None:
                have = "no range"
            key = (st.id, field, fmt(stated))
            if key in EXCEPTIONS:
                used.add(key)
                continue
            bad.append(f"{st.where}: {st.id} {field}: stated {fmt(stated)}, table {fmt(have)}\n    {st.text}")
    for key in EXCEPTIONS:
        if key not in used:
            bad.append(f"exception {key} matches no statement any more")
    return bad


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--src", default=os.path.dirname(here))
    ap.add_argument("--docs", default=None)
    ap.add_argument("--list", action="store_true")
    a = ap.parse_args()
    docs = a.docs or os.path.join(a.src, "..", "shared", "spec")
    files = sorted(glob.glob(os.path.join(docs, "*.md")))
    if not files:
        print("needs the notes under ../shared" if a.docs is None else f"needs the notes under {docs}")
        return SKIP
    params = gen_params.read_table(a.src)
    c = Collector(params)
    for path in files:
        c.read(path)
    resolve_same(c.statements)
    if a.list:
        for st in c.statements:
            print(f"{st.where}: {st.id} " + ", ".join(f"{k}={fmt(v)}" for k, v in sorted(st.fields.items())))
    bad = compare(params, c.statements)
    for b in bad:
        print(b)
    ids = {st.id for st in c.statements}
    print(f"{len(c.statements)} statements on {len(ids)} parameters checked, {len(bad)} mismatched")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
