#!/usr/bin/env python3
"""The example solver program from outside: its answers on the shipped
models, on infeasible and unbounded ones and on a QP and a QCP, parameter
errors with exit status 2, the short parameter forms, the solution file,
--help, usage without a model, every message that is not a result on
standard error, and Ctrl-C in the middle of a search on two threads.

    check_zelmo_solve.py PROGRAM SOURCE_DIR SCRATCH_DIR
"""
import os
import signal
import subprocess
import sys
import time

INFEASIBLE = """NAME          INFEAS
ROWS
 N  COST
 G  R1
 L  R2
COLUMNS
    X         COST         1.   R1           1.
    X         R2           1.
RHS
    RHS       R1           2.   R2           1.
ENDATA
"""

MALFORMED = """Minimize
 obj: x
Subject To
 c: x + >= 1
End
"""

UNBOUNDED = """NAME          UNBD
ROWS
 N  COST
 G  R1
COLUMNS
    X         COST        -1.   R1           1.
RHS
    RHS       R1           1.
ENDATA
"""


def market_split(rows=5, cols=40):
    """A market split model: rows of weights in 0..99 over binaries, each row
    to meet half its sum, the misses minimised. Its tree runs for minutes,
    far past the moment the search is interrupted."""
    seed = 12345
    lines = ["Minimize", " obj: " + " + ".join("p%d + m%d" % (i, i) for i in range(rows)), "Subject To"]
    for i in range(rows):
        weights = []
        for _ in range(cols):
            seed = (seed * 1103515245 + 12345) % 2147483648
            weights.append(seed // 65536 % 100)
        terms = " + ".join("%d x%d" % (w, j) for j, w in enumerate(weights))
        lines.append(" r%d: %s + p%d - m%d = %d" % (i, terms, i, i, sum(weights) // 2))
    lines += ["Binaries", " " + " ".join("x%d" % j for j in range(cols)), "End", ""]
    return "\n".join(lines)


def interrupted(program, model):
    """Ctrl-C once the tree search logs its progress (the workers are at it
    then; at the root the main thread runs alone): the workers polling the
    terminate flag stop and the best answer found is printed. Under a
    thread checker the handler's store to the flag the workers read must
    not be a data race (its report fails the exit status)."""
    p = subprocess.Popen([program, model, "Threads=2"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         universal_newlines=True)
    seen = []
    for line in p.stdout:
        seen.append(line)
        if line.startswith("Elapsed time"):
            break
    # A moment longer, so that the workers have read the flag since they
    # last met the main thread.
    time.sleep(0.3)
    p.send_signal(signal.SIGINT)
    try:
        rest, err = p.communicate(timeout=120)
    except subprocess.TimeoutExpired:
        p.kill()
        rest, err = p.communicate()
    return p.returncode, "".join(seen) + rest, err


def run(program, *args):
    p = subprocess.run([program] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       universal_newlines=True, timeout=120)
    return p.returncode, p.stdout, p.stderr


def field(out, name):
    for line in out.splitlines():
        if line.startswith(name + " "):
            return line[len(name):].strip()
    return None


def main(argv):
    program, source, scratch = argv
    data = os.path.join(source, "examples", "data")
    os.makedirs(scratch, exist_ok=True)
    infeasible = os.path.join(scratch, "infeasible.mps")
    unbounded = os.path.join(scratch, "unbounded.mps")
    with open(infeasible, "w") as f:
        f.write(INFEASIBLE)
    with open(unbounded, "w") as f:
        f.write(UNBOUNDED)
    files = {}
    for name, text in (("malformed.lp", MALFORMED),):
        files[name] = os.path.join(scratch, name)
        with open(files[name], "w") as f:
            f.write(text)
    solution = os.path.join(scratch, "facility.sol")
    failures = []

    def expect(what, ok):
        if not ok:
            failures.append(what)

    # (arguments, exit status, expected fields)
    cases = [
        (["--quiet", os.path.join(data, "shipping.mps")], 0, {"objective": "1729.5", "status": "1 optimal"}),
        (["--quiet", os.path.join(data, "facility.mps"), "Threads=1", "ZLMPARAM_MIP_Tolerances_MIPGap=0",
          "--write", solution], 0, {"objective": "1005", "best bound": "1005", "gap": "0 %"}),
        (["--quiet", infeasible], 0, {"objective": "none"}),
        (["--quiet", unbounded], 0, {"objective": "none"}),
        (["--quiet", "nosuchparam=1"], 2, {}),
        (["--quiet", "ZLM_PARAM_THREADS=two"], 2, {}),
        (["--quiet", "1039=-5"], 2, {}),
        (["--quiet", "--bogus"], 2, {}),
        (["--quiet", "--write=x.sol"], 2, {}),
        # The optimizer the problem type needs: the QP optimizer, the barrier
        # for quadratic constraints, whose iterations show.
        (["--quiet", os.path.join(data, "portfolio.lp")], 0, {"status": "1 optimal", "objective": 55 / 104}),
        (["--quiet", os.path.join(data, "cone.lp")], 0, {"status": "1 optimal", "objective": 3.0}),
        (["--quiet", os.path.join(data, "shipping.mps"), "LPMethod=4"], 0, {"objective": "1729.5"}),
        # Short forms: an old-style name without its prefix in any case, and
        # the last words of a new-style name.
        (["--quiet", os.path.join(data, "facility.mps"), "MIPGap=0", "threads=1", "Nodes=1000"], 0,
         {"objective": "1005"}),
        (["--quiet", os.path.join(data, "shipping.mps"), "MIPGap=-1"], 2, {}),
        (["--quiet", os.path.join(data, "shipping.mps"), "Gap=0.1"], 2, {}),
        (["--quiet", os.path.join(scratch, "no-such-model.mps")], 1, {}),
        (["--quiet", files["malformed.lp"]], 1, {}),
    ]
    for args, status, fields in cases:
        rc, out, err = run(program, *args)
        expect("%s: exit %d, expected %d (%s)" % (args, rc, status, err.strip()), rc == status)
        for name, value in fields.items():
            got = field(out, name)
            if isinstance(value, float):
                # An interior point's answer, to its own tolerance.
                ok = got is not None and abs(float(got) - value) <= 1e-6 * (1 + abs(value))
            else:
                ok = got == value
            expect("%s: %s is %r, expected %r" % (args, name, got, value), ok)
        if status != 0:
            expect("%s: no error message" % args, "ZELMO Error" in err or "unknown option" in err)
            expect("%s: an error on standard output %r" % (args, out), "Error" not in out)
        else:
            # An infeasible or unbounded answer is no error.
            expect("%s: error output %r" % (args, err + out), "Error" not in err + out)
    # Objectives to the digits printed, and the barrier's own count.
    rc, out, _ = run(program, "--quiet", os.path.join(data, "cone.lp"))
    expect("the barrier's iterations show", rc == 0 and int((field(out, "barrier") or "0").split()[0]) > 0)
    rc, out, err = run(program, "--quiet", files["malformed.lp"])
    expect("a read error names the file: %r" % err, "malformed.lp" in err)
    # Without a model: the usage, and a command-line error.
    rc, out, err = run(program)
    expect("no model: exit %d, %r" % (rc, err), rc == 2 and "usage: zelmo_solve" in err)
    expect("no solution file written", os.path.exists(solution) and "<ZELMOSolution" in open(solution).read())
    rc, out, _ = run(program, "--help")
    expect("--help lists the common parameters",
           rc == 0 and "ZLM_PARAM_TILIM" in out and "ZLMPARAM_TimeLimit" in out)
    expect("--help names every LP optimizer",
           all(m in out for m in ("primal", "dual", "network", "barrier", "sifting", "concurrent")))
    # Every group of new-style names is one the program completes a short
    # form with, so a new group cannot leave its parameters' short forms out.
    groups = set()
    with open(os.path.join(source, "src", "env", "params", "parameters.tsv")) as f:
        for line in f:
            cols = line.rstrip("\n").split("\t")
            if len(cols) > 5 and cols[3] == "visible" and cols[5].startswith("ZLMPARAM_"):
                words = cols[5][len("ZLMPARAM_"):].split("_")
                if len(words) > 1:
                    groups.add("_".join(words[:-1]) + "_")
    with open(os.path.join(source, "examples", "zelmo_solve.c")) as f:
        text = f.read()
    missing = sorted(g for g in groups if '"%s"' % g not in text)
    expect("groups the program does not complete short forms with: %s" % missing, not missing)
    # Without --quiet the log is on: the MIP shows its node log.
    rc, out, _ = run(program, os.path.join(data, "facility.mps"))
    expect("the node log shows without --quiet", rc == 0 and "Nodes" in out and "Best Integer" in out)
    split = os.path.join(scratch, "market_split.lp")
    with open(split, "w") as f:
        f.write(market_split())
    rc, out, err = interrupted(program, split)
    expect("Ctrl-C during the search: exit %d, %r" % (rc, err[-2000:]), rc == 0)
    expect("Ctrl-C during the search: not reported as interrupted", "interrupted" in out.splitlines())
    expect("Ctrl-C during the search: no outcome", field(out, "nodes") is not None)
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
