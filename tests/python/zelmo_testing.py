"""Shared helpers of the Python tests: the test models and a feasibility
check of a solution against the problem's own data."""
import os

DATA = os.environ.get("ZELMO_TEST_DATA", os.path.join(os.path.dirname(__file__), "..", "..", "..",
                                                      "shared", "data"))
NETLIB = os.path.join(DATA, "netlib")


def have_data():
    return os.path.isfile(os.path.join(NETLIB, "models.tsv"))


def netlib_models():
    """(name, rows, cols, nonzeros, optimal objective) of models.tsv."""
    out = []
    with open(os.path.join(NETLIB, "models.tsv")) as f:
        next(f)
        for line in f:
            cols = line.split()
            if len(cols) >= 5:
                out.append((cols[0], int(cols[1]), int(cols[2]), int(cols[3]), float(cols[4])))
    return out


def model_path(name):
    for ext in (".mps.gz", ".mps", ".mps.bz2"):
        p = os.path.join(NETLIB, name + ext)
        if os.path.exists(p):
            return p
    return None


def max_violation(lp):
    """Largest bound or row violation of the problem's current x."""
    x = lp.x()
    lb, ub = lp.lb(), lp.ub()
    worst = 0.0
    for j, v in enumerate(x):
        worst = max(worst, lb[j] - v, v - ub[j])
    rhs, senses = lp.rhs(), lp.senses()
    for i, (ind, val) in enumerate(lp.rows()):
        act = sum(a * x[j] for j, a in zip(ind, val))
        scale = 1.0 + abs(rhs[i])
        if senses[i] == "L":
            worst = max(worst, (act - rhs[i]) / scale)
        elif senses[i] == "G":
            worst = max(worst, (rhs[i] - act) / scale)
        elif senses[i] == "E":
            worst = max(worst, abs(act - rhs[i]) / scale)
    return worst
