#!/usr/bin/env python3
"""Builds the LALR(1) tables of the grammar-based LP reader.

The grammar below is the whole language of the reader; the output
(src/formats/lp/lpg_tables.inc) is committed, so building the library needs no
parser generator. Re-run after changing the grammar:

    python3 tools/gen_lpg_tables.py > src/formats/lp/lpg_tables.inc

Conflicts are settled as the classic generators settle them: a shift wins
over a reduction, and of two reductions the earlier production. The grammar
has exactly one kind: con_sections may start with an empty list or with a
first section, and the shift takes the second road.
"""
import sys

TOKENS = [
    ("END", 258), ("SUBJECT_TO", 259), ("LAZY_CONSTRAINTS", 260), ("USER_CUTS", 261),
    ("BOUNDS", 262), ("GENERALS", 263), ("BINARIES", 264), ("SEMI_CONTINUOUS", 265),
    ("SOS", 266), ("SOS1_TYPE", 267), ("SOS2_TYPE", 268), ("PWL", 269), ("NEWLINE", 270),
    ("LE", 271), ("GE", 272), ("PLUS_INF", 273), ("MINUS_INF", 274), ("FREE", 275),
    ("EQ", 276), ("MINUS", 277), ("PLUS", 278), ("TIMES", 279), ("LBRACKET", 280),
    ("RBRACKET_HALF", 281), ("RBRACKET", 282), ("SQUARE", 283), ("OTHER", 284),
    ("OBJ_SENSE", 285), ("NUMBER", 286), ("NAME", 287), ("LABEL", 288), ("TERM", 289),
    ("SOS_MEMBER", 290), ("INDICATOR_HEAD", 291), ("BREAKPOINT", 292), ("UNUSED", 293),
]

GRAMMAR = """
lp_file : leading_newlines objective con_sections bounds_part binaries_part generals_part semis_part sos_part pwl_part end
leading_newlines : | newlines
newlines : newlines NEWLINE | NEWLINE
objective : obj_sense | obj_sense obj_body done
obj_sense : OBJ_SENSE
obj_body : obj_expr | named_obj
named_obj : label | named obj_expr
obj_expr : lin_expr | lin_expr obj_const newlines | obj_const_only newlines | obj_quad | obj_quad obj_const newlines | lin_expr inner_sign obj_quad | lin_expr inner_sign obj_quad obj_const newlines
obj_const : inner_sign number
obj_const_only : number | sign number
obj_quad : open_bracket obj_quad_close | open_bracket quad_terms obj_quad_close
obj_quad_close : close_half | close_bracket
con_quad : open_bracket close_bracket | open_bracket quad_terms close_bracket
open_bracket : LBRACKET
close_half : RBRACKET_HALF
close_bracket : RBRACKET
quad_terms : quad_terms inner_sign quad_term | quad_terms NEWLINE | sign quad_term | quad_term
quad_term : quad_product | quad_square
quad_product : lin_term times lin_term
quad_square : lin_term square
times : TIMES
square : SQUARE
lin_expr : lin_expr inner_sign lin_term | lin_expr NEWLINE | sign lin_term | lin_term
lin_term : name | TERM
inner_sign : mark sign
sign : sign NEWLINE | MINUS | PLUS
con_sections : | con_sections con_section | con_section
con_section : con_head | con_head rows
con_head : st_head | lazy_head | cuts_head
st_head : SUBJECT_TO
lazy_head : LAZY_CONSTRAINTS
cuts_head : USER_CUTS
rows : rows row | row
row : unnamed row_body | named row_body | unnamed rhs_only | named rhs_only
row_body : lin_expr rhs_part newlines done | ind_head lin_expr rhs_part newlines done | ind_rhs_only | con_quad rhs_part newlines done | lin_expr inner_sign con_quad rhs_part newlines done
ind_rhs_only : ind_head rhs_part newlines done
rhs_only : rhs_part newlines done
ind_head : INDICATOR_HEAD
rhs_part : sense number | sense sign number
sense : LE | GE | eq
eq : EQ
label : LABEL
named : label mark
unnamed :
bounds_part : | bounds_head | bounds_head bound_list
bounds_head : BOUNDS newlines
bound_list : bound_list bound | bound
bound : bound_value sense name sense bound_value newlines done | bound_value sense name newlines done | name sense bound_value newlines done | name free newlines
free : FREE
bound_value : number | sign number | PLUS_INF | MINUS_INF
number : NUMBER
binaries_part : | binaries_head | binaries_head name_list done
binaries_head : BINARIES newlines
generals_part : | generals_head | generals_head name_list done
generals_head : GENERALS newlines
semis_part : | semis_head | semis_head name_list done
semis_head : SEMI_CONTINUOUS newlines
name_list : name_list mark name | name_list NEWLINE | name
sos_part : | sos_head sos_entries_opt
sos_head : SOS newlines
sos_entries_opt : | sos_entries
sos_entries : sos_entries sos_entry | sos_entry
sos_entry : unnamed sos_body | named sos_body
sos_body : sos_type newlines done | sos_type sos_members done | sos_type newlines sos_members done
sos_type : SOS1_TYPE | SOS2_TYPE
sos_members : sos_members sos_member | sos_member
sos_member : SOS_MEMBER
pwl_part : | pwl_head | pwl_head pwl_entries
pwl_head : PWL newlines
pwl_entries : pwl_entries pwl_entry | pwl_entry
pwl_entry : unnamed pwl_body | named pwl_body
pwl_body : name eq x_name first_slope breakpoints slope newlines done
x_name : x_name NEWLINE | name
first_slope : first_slope NEWLINE | slope
slope : slope_number | inner_sign number
slope_number : mark number
breakpoints : breakpoints breakpoint | breakpoint
breakpoint : BREAKPOINT
name : NAME
end : END
done :
mark :
"""


def parse_grammar():
    prods = []  # (lhs, rhs tuple, alt index)
    for line in GRAMMAR.strip().splitlines():
        lhs, rest = line.split(":", 1)
        lhs = lhs.strip()
        for alt, body in enumerate(rest.split("|")):
            prods.append((lhs, tuple(body.split()), alt))
    return prods


def main():
    tokens = dict(TOKENS)
    prods = parse_grammar()
    prods.insert(0, ("$accept", ("lp_file", "$end"), 0))
    nonterms = []
    for lhs, _, _ in prods:
        if lhs not in nonterms:
            nonterms.append(lhs)
    terms = ["$end", "$error", "$undef"] + [t for t, _ in TOKENS]
    for _, rhs, _ in prods:
        for s in rhs:
            if s not in terms and s not in nonterms:
                sys.exit("unknown symbol " + s)
    by_lhs = {}
    for i, (lhs, _, _) in enumerate(prods):
        by_lhs.setdefault(lhs, []).append(i)

    # Nullable and FIRST sets.
    nullable = set()
    changed = True
    while changed:
        changed = False
        for lhs, rhs, _ in prods:
            if lhs not in nullable and all(s in nullable for s in rhs):
                nullable.add(lhs)
                changed = True
    first = {t: {t} for t in terms}
    for n in nonterms:
        first[n] = set()
    changed = True
    while changed:
        changed = False
        for lhs, rhs, _ in prods:
            for s in rhs:
                add = first[s] - first[lhs]
                if add:
                    first[lhs] |= add
                    changed = True
                if s not in nullable:
                    break

    def first_seq(seq, la):
        out = set()
        for s in seq:
            out |= first[s]
            if s not in nullable:
                return out
        out.add(la)
        return out

    # Canonical LR(1) closure, then cores merged: LALR(1).
    def closure(items):
        items = set(items)
        work = list(items)
        while work:
            p, d, la = work.pop()
            rhs = prods[p][1]
            if d < len(rhs) and rhs[d] in by_lhs:
                for l2 in first_seq(rhs[d + 1:], la):
                    for q in by_lhs[rhs[d]]:
                        it = (q, 0, l2)
                        if it not in items:
                            items.add(it)
                            work.append(it)
        return frozenset(items)

    def core(items):
        return frozenset((p, d) for p, d, _ in items)

    start = closure({(0, 0, "$end")})
    states = [start]
    index = {core(start): 0}
    trans = {}
    work = [0]
    while work:
        i = work.pop()
        st = states[i]
        syms = []
        for p, d, _ in st:
            rhs = prods[p][1]
            if d < len(rhs) and rhs[d] != "$end" and rhs[d] not in syms:
                syms.append(rhs[d])
        for s in syms:
            nxt = closure({(p, d + 1, la) for p, d, la in st if d < len(prods[p][1]) and prods[p][1][d] == s})
            c = core(nxt)
            if c in index:
                j = index[c]
                merged = states[j] | nxt
                if merged != states[j]:
                    states[j] = closure(merged)
                    work.append(j)
            else:
                j = len(states)
                index[c] = j
                states.append(nxt)
                work.append(j)
            trans[(i, s)] = j

    # Action table: shift > 0 is state + 1, reduce < 0 is -(production),
    # accept is a separate marker; 0 is an error.
    nstates = len(states)
    action = [dict() for _ in range(nstates)]
    goto = [dict() for _ in range(nstates)]
    conflicts = []
    for i, st in enumerate(states):
        for (k, s), j in trans.items():
            if k != i:
                continue
            if s in nonterms:
                goto[i][s] = j
            else:
                action[i][s] = ("s", j)
        for p, d, la in st:
            rhs = prods[p][1]
            if p == 0 and d == 1:
                action[i]["$end"] = ("acc", 0)
            elif d == len(rhs):
                old = action[i].get(la)
                if old is not None and old != ("r", p):
                    conflicts.append((i, la, old, p))
                    if old[0] == "s" or (old[0] == "r" and old[1] < p):
                        continue
                action[i][la] = ("r", p)
    for c in conflicts:
        sys.stderr.write("conflict in state %d on %s: %s vs reduce %d\n" % c)

    term_ix = {t: k for k, t in enumerate(terms)}
    nt_ix = {n: k for k, n in enumerate(nonterms)}
    out = sys.stdout
    out.write("// Generated by tools/gen_lpg_tables.py from the grammar it holds; do not edit.\n")
    out.write("// %d states, %d productions, %d terminals, %d nonterminals.\n" %
              (nstates, len(prods), len(terms), len(nonterms)))
    out.write("// %d conflicts settled (shift over reduce).\n" % len(conflicts))
    out.write("inline constexpr int kLpgStates = %d;\n" % nstates)
    out.write("inline constexpr int kLpgTerms = %d;\n" % len(terms))
    out.write("inline constexpr int kLpgNonterms = %d;\n" % len(nonterms))
    out.write("inline constexpr int kLpgAccept = 32767;\n")
    out.write("// Terminal index of each token kind 256 + k (0 for no token).\n")
    out.write("inline constexpr unsigned char kLpgTokenIndex[] = {")
    out.write(", ".join(str(term_ix[t]) for t, _ in TOKENS))
    out.write("};\n")
    out.write("inline constexpr int kLpgFirstToken = 258;\n")
    out.write("enum lpg_prod : int {\n")
    for i, (lhs, rhs, alt) in enumerate(prods):
        name = "accept" if i == 0 else "%s_%d" % (lhs, alt)
        out.write("    P_%s = %d,  // %s : %s\n" % (name, i, lhs, " ".join(rhs) or "(empty)"))
    out.write("};\n")
    out.write("inline constexpr unsigned char kLpgProdLen[] = {")
    out.write(", ".join(str(len(r) if i else 1) for i, (_, r, _) in enumerate(prods)))
    out.write("};\n")
    out.write("inline constexpr unsigned char kLpgProdLhs[] = {")
    out.write(", ".join(str(nt_ix[l]) for l, _, _ in prods))
    out.write("};\n")
    out.write("// action[state][terminal]: state + 1 to shift, -production to reduce,\n")
    out.write("// kLpgAccept to accept, 0 for an error.\n")
    out.write("inline constexpr short kLpgAction[%d][%d] = {\n" % (nstates, len(terms)))
    for i in range(nstates):
        row = []
        for t in terms:
            a = action[i].get(t)
            if a is None:
                row.append(0)
            elif a[0] == "s":
                row.append(a[1] + 1)
            elif a[0] == "r":
                row.append(-a[1])
            else:
                row.append(32767)
        out.write("    {" + ",".join(str(v) for v in row) + "},\n")
    out.write("};\n")
    out.write("// The one production a state reduces without looking at the next token\n")
    out.write("// (a state with nothing to shift and one reduction), else 0.\n")
    out.write("inline constexpr unsigned char kLpgDefault[%d] = {" % nstates)
    defaults = []
    for i in range(nstates):
        acts = set(action[i].values())
        d = 0
        if len(acts) == 1:
            a = next(iter(acts))
            if a[0] == "r":
                d = a[1]
        defaults.append(str(d))
    out.write(",".join(defaults))
    out.write("};\n")
    out.write("// goto[state][nonterminal]: the next state, -1 for none.\n")
    out.write("inline constexpr short kLpgGoto[%d][%d] = {\n" % (nstates, len(nonterms)))
    for i in range(nstates):
        out.write("    {" + ",".join(str(goto[i].get(n, -1)) for n in nonterms) + "},\n")
    out.write("};\n")


if __name__ == "__main__":
    main()
