#!/usr/bin/env python3
"""The example solver program from outside: its answers on the shipped
models and on infeasible and unbounded ones, parameter errors with exit
status 2, the solution file and --help.

    check_zelmo_solve.py PROGRAM SOURCE_DIR SCRATCH_DIR
"""
import os
import subprocess
import sys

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
    solution = os.path.join(scratch, "facility.sol")
    failures = []

    def expect(what, ok):
        if not ok:
            failures.append(what)

    # (arguments, exit status, expected fields)
    cases = [
        (["--quiet", os.path.join(data, "afiro_like.mps")], 0, {"objective": "1729.5", "status": "1 optimal"}),
        (["--quiet", os.path.join(data, "facility.mps"), "Threads=1", "ZLMPARAM_MIP_Tolerances_MIPGap=0",
          "--write", solution], 0, {"objective": "1005", "best bound": "1005", "gap": "0 %"}),
        (["--quiet", infeasible], 0, {"objective": "none"}),
        (["--quiet", unbounded], 0, {"objective": "none"}),
        (["--quiet", "nosuchparam=1"], 2, {}),
        (["--quiet", "ZLM_PARAM_THREADS=two"], 2, {}),
        (["--quiet", "1039=-5"], 2, {}),
        (["--quiet", "--bogus"], 2, {}),
        (["--quiet", "--write=x.sol"], 2, {}),
    ]
    for args, status, fields in cases:
        rc, out, err = run(program, *args)
        expect("%s: exit %d, expected %d (%s)" % (args, rc, status, err.strip()), rc == status)
        for name, value in fields.items():
            got = field(out, name)
            expect("%s: %s is %r, expected %r" % (args, name, got, value), got == value)
        if status == 2:
            expect("%s: no error message" % args, "ZELMO Error" in err or "unknown option" in err)
        else:
            # An infeasible or unbounded answer is no error.
            expect("%s: error output %r" % (args, err + out), "Error" not in err + out)
    expect("no solution file written", os.path.exists(solution) and "<ZELMOSolution" in open(solution).read())
    rc, out, _ = run(program, "--help")
    expect("--help lists the common parameters",
           rc == 0 and "ZLM_PARAM_TILIM" in out and "ZLMPARAM_TimeLimit" in out)
    # Without --quiet the log is on: the MIP shows its node log.
    rc, out, _ = run(program, os.path.join(data, "facility.mps"))
    expect("the node log shows without --quiet", rc == 0 and "Nodes" in out and "Best Integer" in out)
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
