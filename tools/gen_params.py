#!/usr/bin/env python3
"""Generates the parameter table from src/env/params/parameters.tsv.

Called by gen_api.py as generate(src, out). Outputs (under out):
  zelmo/zelmo_params.h   public parameter numbers: old-style (ZLM_PARAM_*) and
                         new-style (ZLMPARAM_*) names
  param_table.inc        the descriptor rows, the identifier table, both name
                         indexes and the block sizes, included by
                         src/env/param_table.cpp
  zelmo_params.py        the old-style parameter numbers for the Python module

Run directly (python3 tools/gen_params.py --src . --out DIR) to check the table.
"""
import argparse
import glob
import math
import os
import sys

LMAX = 9223372036800000000
INT64_MIN = -9223372036854775808
INT64_MAX = 9223372036854775807
INT32_MIN = -2147483648
INT32_MAX = 2147483647
# A symbolic limit is stored as a code that resolves to the environment's
# thread limit each time it is used.
SYMBOLIC_CODE = 2147483547

TYPE_CODE = {"int": 1, "double": 2, "string": 3, "long": 4}
FLAG_HIDDEN, FLAG_SYM_MIN, FLAG_SYM_MAX = 0x10, 0x20, 0x40
# Record order of the environment's block pointers.
BLOCKS = ["general", "mip", "barrier", "quadratic", "network", "benders"]
BLOCK_ENUM = ["kParamGeneral", "kParamMip", "kParamBarrier", "kParamQuadratic", "kParamNetwork",
              "kParamBenders"]
STR_SLOT = 512
# The first slot of the general block holds the caller's log file.
LOG_FILE_SLOT = 8
# The first slot of the MIP block holds the flag under which SAV files carry
# the MIP starts; no descriptor reaches it.
MIP_FLAG_SLOT = 8

# Totals the rest of the library relies on (name indexes are searched over
# fixed ranges, walks visit every descriptor).
EXPECT_TOTAL = 400
EXPECT_VISIBLE = 176
EXPECT_BY_TYPE = {"int": 261, "long": 46, "double": 84, "string": 9}
EXPECT_VISIBLE_BY_TYPE = {"int": 106, "long": 21, "double": 44, "string": 5}


def fail(msg):
    sys.stderr.write("gen_params: " + msg + "\n")
    sys.exit(1)


class Param:
    pass


def parse_int(text, where, lo, hi):
    if text == "LMAX":
        v = LMAX
    elif text == "-LMAX":
        v = -LMAX
    else:
        try:
            v = int(text)
        except ValueError:
            fail(f"{where}: '{text}' is not an integer")
    if not lo <= v <= hi:
        fail(f"{where}: {v} does not fit the parameter's type")
    return v


def parse_double(text, where):
    try:
        v = float(text)
    except ValueError:
        fail(f"{where}: '{text}' is not a number")
    if math.isnan(v) or math.isinf(v):
        fail(f"{where}: '{text}' is not a finite number")
    return v


def read_table(src):
    path = os.path.join(src, "src/env/params/parameters.tsv")
    params = []
    with open(path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            cols = line.split("\t")
            where = f"{path}:{lineno}"
            if len(cols) < 9:
                fail(f"{where}: expected at least 9 columns, got {len(cols)}")
            p = Param()
            p.where = where
            p.id = int(cols[0])
            p.type, p.block, p.access, p.old, p.new = cols[1:6]
            p.default, p.minimum, p.maximum = cols[6:9]
            p.note = cols[9] if len(cols) > 9 else ""
            check_row(p)
            params.append(p)
    return params


def check_row(p):
    w = p.where
    if p.type not in TYPE_CODE:
        fail(f"{w}: unknown type '{p.type}'")
    if p.block not in BLOCKS:
        fail(f"{w}: unknown block '{p.block}'")
    if p.access not in ("visible", "hidden", "constant"):
        fail(f"{w}: unknown access '{p.access}'")
    if not 1001 <= p.id <= 5005:
        fail(f"{w}: identifier {p.id} outside 1001..5005")
    if p.access == "visible":
        if not p.old.startswith("ZLM_PARAM_") or not p.new.startswith("ZLMPARAM_"):
            fail(f"{w}: a visible parameter needs both names")
    else:
        if p.new != "-":
            fail(f"{w}: a hidden parameter has no new-style name")
        if p.access == "hidden" and p.old != "-":
            fail(f"{w}: a hidden parameter has no old-style name")
        if p.access == "constant" and not p.old.startswith("ZLM_PARAM_"):
            fail(f"{w}: a public constant needs its old-style name")
    p.hidden = p.access != "visible"
    p.flags = TYPE_CODE[p.type] | (FLAG_HIDDEN if p.hidden else 0)
    if p.type == "string":
        if not (len(p.default) >= 2 and p.default[0] == p.default[-1] == '"'):
            fail(f"{w}: a string default is written in double quotes")
        p.value = p.default[1:-1]
        if len(p.value.encode("utf-8")) >= STR_SLOT:
            fail(f"{w}: default text too long")
        if p.minimum != "-" or p.maximum != "-":
            fail(f"{w}: strings have no range")
        return
    if p.type == "double":
        if (p.minimum == "none") != (p.maximum == "none"):
            fail(f"{w}: 'none' marks both limits")
        p.dmin = 0.0 if p.minimum == "none" else parse_double(p.minimum, w)
        p.dmax = 0.0 if p.maximum == "none" else parse_double(p.maximum, w)
        p.ddef = parse_double(p.default, w)
        if p.dmin != p.dmax and not p.dmin <= p.ddef <= p.dmax:
            fail(f"{w}: default outside its range")
        return
    lo, hi = (INT32_MIN, INT32_MAX) if p.type == "int" else (INT64_MIN, INT64_MAX)
    p.idef = parse_int(p.default, w, lo, hi)
    if p.minimum == "threads":
        fail(f"{w}: only maxima are symbolic")
    p.imin = parse_int(p.minimum, w, lo, hi)
    if p.maximum == "threads":
        if p.type != "int":
            fail(f"{w}: symbolic limits are for int parameters")
        p.imax = SYMBOLIC_CODE
        p.flags |= FLAG_SYM_MAX
    else:
        p.imax = parse_int(p.maximum, w, lo, hi)
        if not p.imin <= p.idef <= p.imax:
            fail(f"{w}: default outside its range")


def check_table(params):
    ids = [p.id for p in params]
    if ids != sorted(ids) or len(set(ids)) != len(ids):
        fail("identifiers must be unique and in ascending order")
    if len(params) != EXPECT_TOTAL:
        fail(f"{len(params)} parameters, expected {EXPECT_TOTAL}")
    visible = [p for p in params if not p.hidden]
    if len(visible) != EXPECT_VISIBLE:
        fail(f"{len(visible)} visible parameters, expected {EXPECT_VISIBLE}")
    for t, n in EXPECT_BY_TYPE.items():
        got = sum(1 for p in params if p.type == t)
        if got != n:
            fail(f"{got} parameters of type {t}, expected {n}")
    for t, n in EXPECT_VISIBLE_BY_TYPE.items():
        got = sum(1 for p in visible if p.type == t)
        if got != n:
            fail(f"{got} visible parameters of type {t}, expected {n}")
    names = {}
    for p in params:
        for n in (p.old, p.new):
            if n == "-":
                continue
            if n in names:
                fail(f"{p.where}: name {n} already used at {names[n]}")
            names[n] = p.where


def layout(params):
    """Assigns every value its place; returns the block sizes."""
    sizes = []
    for b in BLOCKS:
        offset = {"general": LOG_FILE_SLOT, "mip": MIP_FLAG_SLOT}.get(b, 0)
        mine = [p for p in params if p.block == b]
        for group in (("long", "double"), ("int",), ("string",)):
            for p in mine:
                if p.type in group:
                    p.offset = offset
                    offset += {"int": 4, "long": 8, "double": 8, "string": STR_SLOT}[p.type]
            offset = (offset + 7) // 8 * 8
        sizes.append(max(offset, 8))
    return sizes


def c_string(text):
    out = []
    for b in text.encode("utf-8"):
        c = chr(b)
        if c in '"\\':
            out.append("\\" + c)
        elif 32 <= b < 127:
            out.append(c)
        else:
            out.append(f"\\{b:03o}")
    return '"' + "".join(out) + '"'


def c_long(v):
    if v == INT64_MIN:
        return "(-9223372036854775807LL - 1)"
    return f"{v}LL"


def c_double(v):
    r = repr(v)
    if "e" not in r and "." not in r and "inf" not in r:
        r += ".0"
    return r


def emit_inc(params, sizes):
    lines = ["// Generated by tools/gen_params.py from src/env/params/parameters.tsv: do not edit.",
             f"inline constexpr int kParamCount = {len(params)};",
             f"inline constexpr int kParamVisibleCount = {EXPECT_VISIBLE};",
             "inline constexpr std::uint32_t kParamBlockBytes[kParamBlockCount] = {"
             + ", ".join(str(s) for s in sizes) + "};",
             "",
             "constexpr param_descriptor kParamRows[kParamCount] = {"]
    ops = {"int": "&kParamOpsInt", "long": "&kParamOpsLong", "double": "&kParamOpsDouble",
           "string": "&kParamOpsString"}
    for p in params:
        old = "nullptr" if p.hidden else c_string(p.old)
        new = "nullptr" if p.hidden else c_string(p.new)
        if p.type == "int":
            lim = f"{{.i = {{{p.imin}, {p.imax}, {p.idef}}}}}"
        elif p.type == "long":
            lim = f"{{.l = {{{c_long(p.imin)}, {c_long(p.imax)}, {c_long(p.idef)}}}}}"
        elif p.type == "double":
            lim = f"{{.d = {{{c_double(p.dmin)}, {c_double(p.dmax)}, {c_double(p.ddef)}}}}}"
        else:
            lim = f"{{.s = {c_string(p.value)}}}"
        lines.append(f"    {{{p.id}, 0x{p.flags:02x}u, {BLOCK_ENUM[BLOCKS.index(p.block)]}, "
                     f"{p.offset}u, {old}, {new}, {ops[p.type]}, {lim}}},")
    lines.append("};")
    lines.append("")
    pos = {p.id: i for i, p in enumerate(params)}
    lines.append("const param_descriptor* const kParamTable[kParamCount + 1] = {")
    for i in range(len(params)):
        lines.append(f"    &kParamRows[{i}],")
    lines.append("    nullptr};")
    visible = [p for p in params if not p.hidden]
    for ident, key in (("kParamOldIndex", "old"), ("kParamNewIndex", "new")):
        # Byte order, as strcmp compares.
        order = sorted(visible, key=lambda p: getattr(p, key).encode("utf-8"))
        lines.append(f"const param_descriptor* const {ident}[kParamVisibleCount] = {{")
        for p in order:
            lines.append(f"    &kParamRows[{pos[p.id]}],  // {getattr(p, key)}")
        lines.append("};")
    return "\n".join(lines) + "\n"


def public_names(params):
    """(name, id) of every public parameter number, old-style first."""
    old = [(p.old, p.id) for p in params if p.old != "-"]
    new = [(p.new, p.id) for p in params if p.new != "-"]
    return old, new


def emit_header(params):
    old, new = public_names(params)
    lines = ["/* Generated by tools/gen_params.py from src/env/params/parameters.tsv: do not edit. */",
             "#ifndef ZELMO_ZELMO_PARAMS_H", "#define ZELMO_ZELMO_PARAMS_H", "",
             "/* Parameter numbers by old-style name. */"]
    lines += [f"#define {n} {i}" for n, i in old]
    lines += ["", "/* Parameter numbers by new-style name. */"]
    lines += [f"#define {n} {i}" for n, i in new]
    lines += ["", "#endif", ""]
    return "\n".join(lines)


def emit_python(params):
    old, _ = public_names(params)
    lines = ["# Generated by tools/gen_params.py: the parameter numbers of the library."]
    lines += [f"{n} = {i}" for n, i in old]
    return "\n".join(lines) + "\n"


def check_constants(src, params):
    """The parameter names must not collide with the other named constants."""
    taken = {}
    for path in glob.glob(os.path.join(src, "src/api/constants/*.tsv")):
        with open(path, encoding="utf-8") as f:
            for line in f:
                if line.strip() and not line.startswith("#"):
                    taken[line.split("\t")[0].strip()] = path
    old, new = public_names(params)
    for n, _ in old + new:
        if n in taken:
            fail(f"{n} is also defined in {taken[n]}")


def write(out, rel, text):
    path = os.path.join(out, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                os.utime(path)
                return
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def generate(src, out):
    params = read_table(src)
    check_table(params)
    check_constants(src, params)
    sizes = layout(params)
    write(out, "param_table.inc", emit_inc(params, sizes))
    write(out, "zelmo/zelmo_params.h", emit_header(params))
    write(out, "zelmo_params.py", emit_python(params))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--src", required=True)
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    generate(a.src, a.out)


if __name__ == "__main__":
    main()
