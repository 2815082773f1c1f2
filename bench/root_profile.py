#!/usr/bin/python3
"""The root's figures from the logs of Zelmo, CBC and HiGHS, for
bench/compare_root_restarts.sh.

  root_profile.py zelmo|cbc|highs LOG
      Prints one line: the bound after the root's cuts, the root's seconds,
      the first incumbent's value and seconds (none -), the restarts and
      what each fixed (HiGHS's share of inactive integer columns; Zelmo's
      "Repeating presolve." count), the nodes, the solve's seconds and the
      milliseconds per node after the root.

Zelmo's log is bench/mip_solve_time FILE SECONDS 1035=1 2012=3 2013=1000000
(the full solve, then the root run whose bound is its sixth field), CBC's
"cbc FILE -threads 1 -seconds S -ratio R -solve", HiGHS's
bench/highs_milp.py solve FILE SECONDS GAP log.
"""
import re
import sys


def zelmo(text):
    runs = text.split("Selected objective sense")
    full = runs[1] if len(runs) > 1 else text
    last = text.strip().splitlines()[-1].split()
    m = re.search(r"Root node processing \(before b&c\):\s+Real time\s+=\s+([0-9.]+) sec", full)
    first = re.search(r"Found incumbent of value (\S+) after ([0-9.]+) sec", full)
    return {"root": last[5], "root_s": m.group(1) if m else "nan",
            "first": (first.group(1), first.group(2)) if first else ("none", "-"),
            "restarts": str(full.count("Repeating presolve.")), "nodes": last[3], "seconds": last[4]}


def cbc(text):
    m = re.search(r"At root node, .* to (\S+) in", text)
    r = re.search(r"Cbc0010I After 0 nodes.*\(([0-9.]+) seconds\)", text)
    f = re.search(r"Integer solution of (\S+) found.*\(([0-9.]+) seconds\)", text)
    n = re.search(r"Enumerated nodes:\s+(\d+)", text)
    t = re.search(r"Time \(Wallclock seconds\):\s+([0-9.]+)", text)
    return {"root": m.group(1) if m else "nan", "root_s": r.group(1) if r else "nan",
            "first": (f.group(1), f.group(2)) if f else ("none", "-"), "restarts": "0",
            "nodes": n.group(1) if n else "0", "seconds": t.group(1) if t else "nan"}


def highs(text):
    rows, shares, last = [], [], None
    for line in text.splitlines():
        if "inactive integer columns, restarting" in line:
            shares.append(line.split("%")[0].strip() + "%")
        t = line.split()
        if len(t) >= 3 and t[0] in ("Optimal", "Stopped", "Infeasible"):
            last = t
            continue
        if not t or not t[-1].endswith("s") or "%" not in line:
            continue
        cols = t[1:] if len(t[0]) == 1 and t[0].isalpha() else t
        try:
            rows.append((int(cols[0]), cols, t[-1][:-1]))
        except ValueError:
            continue
    root = [r for r in rows if r[0] == 0]
    first = next(((r[1][5], r[2]) for r in rows if len(r[1]) > 5 and r[1][5] != "inf"), ("none", "-"))
    restarts = str(len(shares)) + (" (" + " ".join(shares) + ")" if shares else "")
    return {"root": root[-1][1][4] if root else "nan", "root_s": root[-1][2] if root else "nan", "first": first,
            "restarts": restarts, "nodes": last[2] if last else "0", "seconds": last[3] if last else "nan"}


def main():
    r = {"zelmo": zelmo, "cbc": cbc, "highs": highs}[sys.argv[1]](open(sys.argv[2], errors="replace").read())
    # A search that ends at the root has no time per node.
    try:
        nodes = int(r["nodes"])
        per_node = "%.2f" % (1000 * (float(r["seconds"]) - float(r["root_s"])) / nodes) if nodes > 1 else "-"
    except ValueError:
        per_node = "-"
    print(r["root"], r["root_s"], r["first"][0], r["first"][1], r["nodes"], r["seconds"], per_node, r["restarts"])


main()
