#!/usr/bin/env python3
"""Generates the library's API surface from its tables.

Inputs (under --src):
  src/api/entries/*.tsv    every exported function once (format in FORMAT.md there)
  src/api/constants/*.tsv  named constants: name, kind, value, comment
  src/env/errors.tsv       error table: code, constant name, message

Outputs (under --out):
  zelmo/zelmo_api.h        public declarations, three widths
  zelmo/zelmo_constants.h  public named constants (constants and error codes)
  api_impl.h               declarations of the implementations
  api_stubs.cpp            exported stubs and the dispatch tables
  error_table.inc          rows of the error table
  zelmo_constants.py       the same constants for the Python module
"""
import argparse
import glob
import os
import re
import sys

FEATURES = ["ext", "barrier", "lp", "handles", "indicator", "mip", "network", "qp", "qcp",
            "distmip"]
FEATURE_INDEX = {f: i for i, f in enumerate(FEATURES)}
WIDTHS = ["32", "S", "L"]
WIDTH_GROUP = {"32": 0, "S": 1, "L": 2}
PLAIN_PREFIX = {"32": "ZLM", "S": "ZLMS", "L": "ZLML"}
EXT_PREFIX = {"32": "ZLME", "S": "ZLMSE", "L": "ZLMLE"}
DIRECT_TOKENS = {"32": ("32", "ZLM"), "S": ("S", "ZLMS"), "L": ("L", "ZLML"),
                 "E": ("32", "ZLME"), "SE": ("S", "ZLMSE"), "LE": ("L", "ZLMLE")}
FORMS = {"status", "value", "ctor", "close", "channel", "problem", "errtext", "direct"}


def fail(msg):
    sys.stderr.write("gen_api: " + msg + "\n")
    sys.exit(1)


def read_tsv(path, ncols_min):
    rows = []
    with open(path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            cols = line.split("\t")
            if len(cols) < ncols_min:
                fail(f"{path}:{lineno}: expected at least {ncols_min} columns, got {len(cols)}")
            rows.append((path, lineno, [c.strip() for c in cols]))
    return rows


def width_types(text, width):
    nz = "ZLMCNT" if width == "L" else "int"
    sz = "int" if width == "32" else "ZLMSIZE"
    text = re.sub(r"\bZNZ\b", nz, text)
    return re.sub(r"\bZSZ\b", sz, text)


def split_params(params):
    if params in ("", "void"):
        return []
    out, depth, cur = [], 0, ""
    for ch in params:
        if ch == "(":
            depth += 1
        elif ch == ")":
            depth -= 1
        if ch == "," and depth == 0:
            out.append(cur.strip())
            cur = ""
        else:
            cur += ch
    if cur.strip():
        out.append(cur.strip())
    return out


def param_name(p):
    if p == "...":
        return "..."
    m = re.search(r"\(\s*\*\s*(\w+)\s*\)", p)  # function pointer
    if m:
        return m.group(1)
    m = re.search(r"(\w+)\s*(\[[^\]]*\])*\s*$", p)
    if not m:
        fail(f"cannot find the name in parameter '{p}'")
    return m.group(1)


class Entry:
    def __init__(self, path, lineno, cols):
        self.where = f"{path}:{lineno}"
        self.name, self.feature, self.form, widths, self.ret, self.params = cols[:6]
        self.summary = cols[6] if len(cols) > 6 else ""
        # Out-arguments the stub clears before anything else, so a caller
        # never reads stale values after a failed call.
        self.clear = []
        # Argument checks the stub runs before dispatching (see
        # CHECK_KINDS): space-separated calls such as count(n) need(p,n).
        self.checks = []
        for extra in cols[7:]:
            if extra.startswith("clear="):
                self.clear = [c for c in extra[len("clear="):].split(",") if c]
            elif extra.startswith("check="):
                for item in extra[len("check="):].split():
                    m = re.fullmatch(r"(\w+)\(([^()]*)\)", item)
                    if not m:
                        fail(f"{self.where}: malformed check '{item}'")
                    self.checks.append((m.group(1), [a.strip() for a in m.group(2).split(",")]))
            elif extra:
                fail(f"{self.where}: unknown column '{extra}'")
        if self.form not in FORMS:
            fail(f"{self.where}: unknown form '{self.form}'")
        if self.feature != "direct" and self.feature not in FEATURE_INDEX:
            fail(f"{self.where}: unknown feature '{self.feature}'")
        self.widths = [w.strip() for w in widths.split(",") if w.strip()]

    def exported(self):
        """(width, exported name) pairs."""
        out = []
        for w in self.widths:
            if self.feature == "direct":
                if w == "-":
                    out.append(("32", self.name))
                else:
                    if w not in DIRECT_TOKENS:
                        fail(f"{self.where}: unknown width '{w}'")
                    width, prefix = DIRECT_TOKENS[w]
                    out.append((width, prefix + self.name))
            else:
                if w not in WIDTH_GROUP:
                    fail(f"{self.where}: unknown width '{w}'")
                prefix = EXT_PREFIX[w] if self.feature == "ext" else PLAIN_PREFIX[w]
                out.append((w, prefix + self.name))
        return out


def failure_value(ret):
    r = ret.strip()
    if "*" in r:
        return "nullptr"
    if r in ("double", "float"):
        return "0.0"
    if r == "void":
        return ""
    return "0"


def gen_entries(src):
    entries = []
    for path in sorted(glob.glob(os.path.join(src, "src/api/entries/*.tsv"))):
        for p, ln, cols in read_tsv(path, 6):
            entries.append(Entry(p, ln, cols))
    seen = {}
    for e in entries:
        for w, name in e.exported():
            if name in seen:
                fail(f"{e.where}: {name} already listed at {seen[name]}")
            seen[name] = e.where
    return entries


def impl_params(e, width):
    params = split_params(width_types(e.params, width))
    if e.form in ("channel", "problem"):
        params = ["ZLMCENVptr env"] + params
    if params and params[-1] == "...":
        params[-1] = "va_list ap"
    return params


def emit_header(entries, out):
    lines = ["/* Generated by tools/gen_api.py from src/api/entries: do not edit. */",
             "#ifndef ZELMO_ZELMO_API_H", "#define ZELMO_ZELMO_API_H", "",
             "#ifdef __cplusplus", 'extern "C" {', "#endif", ""]
    for e in sorted(entries, key=lambda e: e.name.lower()):
        if e.summary:
            lines.append(f"/* {e.summary} */")
        for w, name in e.exported():
            params = ", ".join(split_params(width_types(e.params, w))) or "void"
            lines.append(f"ZLMAPI {width_types(e.ret, w)} {name}({params});")
    lines += ["", "#ifdef __cplusplus", "}", "#endif", "#endif", ""]
    write(out, "zelmo/zelmo_api.h", "\n".join(lines))


def emit_impl_header(entries, out):
    lines = ["// Generated by tools/gen_api.py: implementations behind the dispatch tables.",
             "// Every one is defined in the library: a missing one fails the link.",
             "#pragma once", "#include <cstdarg>", '#include "zelmo/zelmo.h"', "",
             'extern "C" {']
    for e in entries:
        if e.form == "direct":
            continue
        for w, name in e.exported():
            params = ", ".join(impl_params(e, w)) or "void"
            lines.append(f"__attribute__((visibility(\"hidden\"))) "
                         f"{width_types(e.ret, w)} zlm_impl_{name}({params});")
    lines += ["}", ""]
    write(out, "api_impl.h", "\n".join(lines))


def emit_stubs(entries, out):
    tables = {}  # (width, feature) -> list of (name, exported, entry)
    for e in entries:
        if e.form == "direct":
            continue
        for w, name in e.exported():
            tables.setdefault((w, e.feature), []).append((e.name, name, e))
    lines = ["// Generated by tools/gen_api.py from src/api/entries: do not edit.",
             "#include <cstdarg>", '#include "api_impl.h"', '#include "api/dispatch.hpp"',
             '#include "api/edge_checks.hpp"', "",
             "namespace {", "using zelmo::api_slot;", "using zelmo::api_report_error;",
             "using zelmo::err_string_noenv;", ""]
    slot_of = {}
    for (w, feat), items in sorted(tables.items()):
        items.sort(key=lambda t: (t[0].lower(), t[0]))
        ident = f"table_{w}_{feat}"
        lines.append(f"void* const {ident}[] = {{")
        for i, (_, name, _) in enumerate(items):
            slot_of[name] = i
            lines.append(f"    reinterpret_cast<void*>(&zlm_impl_{name}),")
        lines.append("    nullptr};")
    lines.append("")
    lines.append("}  // namespace")
    lines.append("")
    lines.append("namespace zelmo {")
    lines.append("void* const* const api_builtin_tables[36] = {")
    for w in WIDTHS:
        for i in range(12):
            feat = FEATURES[i] if i < len(FEATURES) else None
            if feat is not None and (w, feat) in tables:
                lines.append(f"    table_{w}_{feat},")
            else:
                lines.append("    nullptr,")
    lines.append("};")
    # Slot counts, so a table set built elsewhere (the remote one) can find
    # an entry's slot without reading past a table's end.
    lines.append("extern const int api_builtin_table_sizes[36] = {")
    for w in WIDTHS:
        for i in range(12):
            feat = FEATURES[i] if i < len(FEATURES) else None
            lines.append(f"    {len(tables.get((w, feat), [])) if feat is not None else 0},")
    lines.append("};")
    # The error report reaches these three slots of a handle's own tables.
    for n in ("geterrorstring", "getchannels", "msgstr"):
        lines.append(f"extern const int api_lp32_slot_{n} = {slot_of.get('ZLM' + n, -1)};")
    lines.append("}  // namespace zelmo")
    lines.append("")
    # A direct entry is written by hand in src/api/ and has no stub here.
    for e in entries:
        if e.form == "direct":
            continue
        for w, name in e.exported():
            lines += stub(e, w, name, slot_of[name])
    write(out, "api_stubs.cpp", "\n".join(lines) + "\n")


# What each check of the check= column becomes in a stub; the helpers are
# in src/api/edge_checks.hpp. An argument of finite() that starts with '@'
# names a dimension of the problem (the entry's second parameter): @c
# columns, @r rows, @q quadratic constraints.
CHECK_KINDS = {
    "count": (1, 1, lambda env, lp, a: f"zelmo::edge_count({env}, {a[0]})"),
    "need": (1, 2, lambda env, lp, a: f"zelmo::edge_need({env}, {', '.join(a)})"),
    "finite": (1, 2, lambda env, lp, a: (
        f"zelmo::edge_finite_dim({env}, {lp}, '{a[1][1:]}', {a[0]})" if len(a) == 2 and a[1].startswith("@")
        else f"zelmo::edge_finite({env}, {', '.join(a)})")),
    "sparse": (3, 3, lambda env, lp, a: f"zelmo::edge_finite_sparse({env}, {lp}, {', '.join(a)})"),
}


def check_lines(e, names):
    out = []
    if e.checks and e.form != "status":
        fail(f"{e.where}: checks need the status form")
    for kind, args in e.checks:
        if kind not in CHECK_KINDS:
            fail(f"{e.where}: unknown check '{kind}'")
        lo, hi, make = CHECK_KINDS[kind]
        if not lo <= len(args) <= hi:
            fail(f"{e.where}: check {kind} takes {lo} to {hi} arguments")
        for a in args:
            if not a.startswith("@") and not a.isdigit() and a not in names:
                fail(f"{e.where}: check {kind} names unknown parameter {a}")
        out.append(f"    if (int rc = {make(names[0], names[1] if len(names) > 1 else '', args)}; rc != 0) return rc;")
    return out


def stub(e, w, name, slot):
    ret = width_types(e.ret, w)
    params = split_params(width_types(e.params, w))
    names = [param_name(p) for p in params]
    fn_t = f"decltype(&zlm_impl_{name})"
    group, feat = WIDTH_GROUP[w], FEATURE_INDEX[e.feature]
    fv = failure_value(ret)
    body = []
    sig = f"extern \"C\" ZLMAPI {ret} {name}({', '.join(params) or 'void'}) {{"
    body.append(sig)
    for c in e.clear:
        if c not in names:
            fail(f"{e.where}: cannot clear unknown parameter {c}")
        body.append(f"    if ({c} != nullptr) *{c} = nullptr;")
    call_args = [n for n in names if n != "..."]
    if e.form in ("status", "value", "ctor", "errtext"):
        env = names[0]
        if e.form == "status":
            body.append(f"    if (!zelmo::api_handle_ok({env})) return ZLMERR_NO_ENVIRONMENT;")
            body += check_lines(e, names)
        elif e.form == "value":
            body.append(f"    if (!zelmo::api_handle_ok({env})) return {fv};")
        elif e.form == "ctor":
            if "status_p" not in names:
                fail(f"{e.where}: constructor without status_p")
            body.append(f"    if (!zelmo::api_handle_ok({env})) {{ if (status_p) *status_p = ZLMERR_NO_ENVIRONMENT; return nullptr; }}")
        elif e.form == "errtext":
            body.append(f"    if (!zelmo::api_handle_ok({env})) return err_string_noenv({names[1]}, {names[2]});")
        body.append(f"    auto f = reinterpret_cast<{fn_t}>(api_slot({env}, {group}, {feat}, {slot}));")
        miss = {"status": "return ZLMERR_UNSUPPORTED_OPERATION;",
                "value": f"return {fv};",
                "ctor": "if (status_p) *status_p = ZLMERR_UNSUPPORTED_OPERATION; return nullptr;",
                "errtext": "return nullptr;"}[e.form]
        body.append(f"    if (f == nullptr) {{ api_report_error({env}, ZLMERR_UNSUPPORTED_OPERATION); {miss} }}")
        body.append(f"    return f({', '.join(call_args)});")
    elif e.form == "close":
        p = names[0]
        body.append(f"    if ({p} == nullptr || *{p} == nullptr) return 0;")
        body.append(f"    if (!zelmo::api_handle_ok(*{p})) {{ *{p} = nullptr; return ZLMERR_NO_ENVIRONMENT; }}")
        body.append(f"    auto f = reinterpret_cast<{fn_t}>(api_slot(*{p}, {group}, {feat}, {slot}));")
        body.append(f"    if (f == nullptr) {{ api_report_error(*{p}, ZLMERR_UNSUPPORTED_OPERATION); return ZLMERR_UNSUPPORTED_OPERATION; }}")
        body.append(f"    return f({p});")
    elif e.form == "channel":
        ch = names[0]
        body.append(f"    ZLMCENVptr env = zelmo::api_channel_env({ch});")
        body.append(f"    if (!zelmo::api_handle_ok(env)) return {fv};")
        body.append(f"    auto f = reinterpret_cast<{fn_t}>(api_slot(env, {group}, {feat}, {slot}));")
        body.append(f"    if (f == nullptr) {{ api_report_error(env, ZLMERR_UNSUPPORTED_OPERATION); return {fv}; }}")
        if names[-1] == "...":
            body.append(f"    va_list ap;")
            body.append(f"    va_start(ap, {call_args[-1]});")
            body.append(f"    {ret} r = f(env, {', '.join(call_args)}, ap);")
            body.append(f"    va_end(ap);")
            body.append(f"    return r;")
        else:
            body.append(f"    return f(env, {', '.join(call_args)});")
    elif e.form == "problem":
        lp = names[0]
        bad = "ZLMERR_NO_ENVIRONMENT" if ret.strip() == "int" else fv
        body.append(f"    ZLMCENVptr env = zelmo::api_problem_env({lp});")
        body.append(f"    if (!zelmo::api_handle_ok(env)) return {bad};")
        body.append(f"    auto f = reinterpret_cast<{fn_t}>(api_slot(env, {group}, {feat}, {slot}));")
        miss = "ZLMERR_UNSUPPORTED_OPERATION" if bad == "ZLMERR_NO_ENVIRONMENT" else fv
        body.append(f"    if (f == nullptr) {{ api_report_error(env, ZLMERR_UNSUPPORTED_OPERATION); return {miss}; }}")
        body.append(f"    return f(env, {', '.join(call_args)});")
    body.append("}")
    body.append("")
    return body


# Direct entries whose NULL call is a real request on the whole library:
# ending it in the middle of the sweep would close what later calls use.
SWEEP_SKIP = {"finalize", "ZLMPfinitsolib", "finalizeMPIworkers"}


# Direct entries that answer 0 to any handle by design: a host-hook setter
# with nothing to set on a handle that is no environment.
REFUSE_SKIP = {"setJNI"}


def sweep_direct(e):
    """Calls of a direct entry with NULL for every pointer and zero for every
    number: each must return without touching memory. What they answer
    differs from entry to entry, so only the survival is checked; an
    environment opened by the call is closed again."""
    out = []
    if e.name in SWEEP_SKIP:
        return out
    for w, name in e.exported():
        ret = width_types(e.ret, w).strip()
        params = [p for p in split_params(width_types(e.params, w)) if p != "..."]
        args = ", ".join("0" for _ in params)
        if ret == "ZLMENVptr":
            out.append(f"    {{ ZLMENVptr opened = {name}({args}); if (opened) ZLMcloseZELMO(&opened); ++count; }}")
        else:
            out.append(f"    (void){name}({args}); ++count;")
        # An entry that takes an environment first must not reach its
        # outputs or its problem for a NULL one either: the second call
        # gives every other pointer a zeroed cell block, which a wrong
        # answer would write or read, and must be refused.
        if params and "ENVptr" in params[0] and ret == "int" and e.name not in REFUSE_SKIP:
            cells = ["0"] + ["0" if "(*" in q or "*" not in q else "sweep_cells" for q in params[1:]]
            out.append(f'    SWEEP_REFUSED({name}({", ".join(cells)}), "{name}");')
    return out


def emit_null_sweep(entries, out):
    """A C function that calls every dispatched export with a NULL first
    argument (and zero for everything else), for the test that checks each
    answers a missing environment without touching anything. Plain C keeps
    its compilation quick whatever the number of entries."""
    lines = ["/* Generated by tools/gen_api.py: do not edit. */",
             "#include <stdio.h>", '#include "zelmo/zelmo.h"', "",
             "#define SWEEP_EXPECT(call, want, name) \\",
             "    do { if ((call) != (want)) { fprintf(stderr, \"%s: wrong answer to a NULL environment\\n\", name); ++failures; } ++count; } while (0)",
             "#define SWEEP_REFUSED(call, name) \\",
             "    do { if ((call) == 0) { fprintf(stderr, \"%s: accepted a NULL environment\\n\", name); ++failures; } ++count; } while (0)",
             "", "/* Zeroed cells for the outputs of the environment-first direct entries. */",
             "static double sweep_cells[4096];",
             "", "int zelmo_null_sweep(int *checked) {", "    int failures = 0, count = 0;"]
    for e in entries:
        if e.form == "direct":
            lines += sweep_direct(e)
            continue
        for w, name in e.exported():
            ret = width_types(e.ret, w).strip()
            params = [p for p in split_params(width_types(e.params, w)) if p != "..."]
            args = ", ".join("0" for _ in params)
            if e.form == "status" or (e.form == "problem" and ret == "int"):
                want = "ZLMERR_NO_ENVIRONMENT"
            elif ret == "void":
                lines.append(f"    {name}({args}); ++count;")
                continue
            else:
                want = "0"
            lines.append(f'    SWEEP_EXPECT({name}({args}), {want}, "{name}");')
    lines += ["    *checked = count;", "    return failures;", "}", ""]
    write(out, "api_null_sweep.c", "\n".join(lines))


def gen_constants(src):
    consts = []
    for path in sorted(glob.glob(os.path.join(src, "src/api/constants/*.tsv"))):
        for p, ln, cols in read_tsv(path, 3):
            consts.append((cols[0], cols[1], cols[2], cols[3] if len(cols) > 3 else "", f"{p}:{ln}"))
    errors = []
    epath = os.path.join(src, "src/env/errors.tsv")
    if os.path.exists(epath):
        for p, ln, cols in read_tsv(epath, 3):
            errors.append((int(cols[0]), cols[1], cols[2]))
    return consts, errors


def c_literal(kind, value):
    if kind == "long":
        return value if value.endswith("LL") else value + "LL"
    return value


def emit_constants(consts, errors, out):
    seen = {}
    lines = ["/* Generated by tools/gen_api.py from src/api/constants and src/env/errors.tsv. */",
             "#ifndef ZELMO_ZELMO_CONSTANTS_H", "#define ZELMO_ZELMO_CONSTANTS_H", ""]
    py = ["# Generated by tools/gen_api.py: the library's named constants."]
    for name, kind, value, comment, where in consts:
        if name in seen:
            fail(f"{where}: constant {name} already defined at {seen[name]}")
        seen[name] = where
        c = f"  /* {comment} */" if comment else ""
        lit = c_literal(kind, value)
        # One-letter type codes fill char arrays in C; Python keeps strings.
        if kind == "str" and len(value) == 3 and value[0] == value[2] == '"':
            lit = "'" + value[1] + "'"
        if kind in ("int", "long") and lit.lstrip().startswith("-"):
            lit = f"({lit})"
        lines.append(f"#define {name} {lit}{c}")
        py.append(f"{name} = {value.rstrip('L') if kind == 'long' else value}")
    for code, name, msg in errors:
        if name in ("-", ""):
            continue
        if name in seen:
            fail(f"errors.tsv: {name} already defined at {seen[name]}")
        seen[name] = "errors.tsv"
        lines.append(f"#define {name} {code}")
        py.append(f"{name} = {code}")
    lines += ["", "#endif", ""]
    write(out, "zelmo/zelmo_constants.h", "\n".join(lines))
    write(out, "zelmo_constants.py", "\n".join(py) + "\n")
    rows = []
    for code, name, msg in sorted(errors):
        text = msg.replace("\\", "\\\\").replace('"', '\\"')
        rows.append(f'{{{code}, "{text}"}},')
    write(out, "error_table.inc", "\n".join(rows) + "\n")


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


# Entries whose call with real handles would end the test's own environment,
# wait on remote workers or read the terminal.
REAL_SWEEP_SKIP = {"closeZELMO", "setdefaults"}


def real_sweep_arg(p):
    t, _, name = p.rpartition(" ")
    # A pointer to a handle (ZLMNETptr *net_p) is a pointer like any other:
    # NULL. Handing the handle there would let the entry write into the
    # object itself.
    if name.startswith("*") or t.endswith("*"):
        return "0"
    t = t.replace("const ", "").strip()
    if t in ("ZLMENVptr", "ZLMCENVptr"):
        return "env"
    if t in ("ZLMLPptr", "ZLMCLPptr"):
        return "lp"
    if t in ("ZLMNETptr", "ZLMCNETptr"):
        return "net"
    return "0"


def emit_real_sweep(entries, out):
    """A C function that calls every dispatched export with a live
    environment and problem (a fresh one per call, from the caller's
    factory) and NULL for every other pointer, zero for every number. Each
    call must return without touching memory through the NULLs."""
    lines = ["/* Generated by tools/gen_api.py: do not edit. */",
             '#include "zelmo/zelmo.h"', "",
             "const char *volatile zelmo_real_sweep_last;", "",
             "int zelmo_real_sweep(ZLMENVptr env, ZLMLPptr (*make)(ZLMENVptr), ZLMNETptr (*make_net)(ZLMENVptr),",
             "                     void (*drop)(ZLMENVptr, ZLMLPptr, ZLMNETptr)) {",
             "    int count = 0;", "    ZLMLPptr lp; ZLMNETptr net;"]
    for e in entries:
        if e.form not in ("status", "problem", "value") or e.name in REAL_SWEEP_SKIP:
            continue
        for w, name in e.exported():
            params = split_params(width_types(e.params, w))
            if "..." in params:
                continue
            args = ", ".join(real_sweep_arg(p) for p in params)
            lines.append(f'    zelmo_real_sweep_last = "{name}"; lp = make(env); net = make_net(env); '
                         f'(void){name}({args}); drop(env, lp, net); ++count;')
    lines += ["    return count;", "}", ""]
    write(out, "api_real_sweep.c", "\n".join(lines))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--src", required=True)
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    entries = gen_entries(a.src)
    emit_header(entries, a.out)
    emit_impl_header(entries, a.out)
    emit_stubs(entries, a.out)
    emit_null_sweep(entries, a.out)
    emit_real_sweep(entries, a.out)
    consts, errors = gen_constants(a.src)
    emit_constants(consts, errors, a.out)
    # The parameter table has a generator of its own; until it exists its
    # outputs are empty so the build stays whole.
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    try:
        import gen_params
    except ImportError:
        gen_params = None
    if gen_params is not None:
        gen_params.generate(a.src, a.out)
    else:
        write(a.out, "zelmo/zelmo_params.h", "/* no parameter table yet */\n")
        write(a.out, "param_table.inc", "\n")


if __name__ == "__main__":
    main()
