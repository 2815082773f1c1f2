// Random sequences of C API calls on one problem, each checked against a
// plain model kept beside it.
//
// From a seed a small LP, MIP, QP or MIQP is drawn and built through the C
// interface, then a random sequence of calls follows: rows and columns added
// and deleted (by range and by set), bounds, types, senses, right-hand
// sides, range values, coefficients (one and lists), the linear and
// quadratic objective, the sense, the offset and names changed; the problem
// cloned and written to a SAV, MPS or LP file and read back; solves and warm
// re-solves; queries of the data and the solution over random ranges.
// About a third of the calls are bad on purpose: indices below zero or past
// the end, NULL arrays, letters and numbers that are not allowed (often only
// the last entry of a list is bad, so a call that applies part of its list
// before it sees the fault shows), negative counts, buffers too small.
//
// Checks:
//   - a good change returns 0 and the problem then answers every query as
//     the plain model says;
//   - a bad call returns an error code (the documented one where there is a
//     single one) and leaves every query's answer as it was, the solution
//     status included;
//   - a query over a part of a range answers the same as the whole range;
//     a query with too little space answers 1207 with the amount missing;
//   - a solve answers the same status and objective as the model rebuilt
//     fresh from the queries and solved cold, and its point holds on that
//     model (rows, bounds, integrality, the objective it reports, slacks,
//     and for continuous problems reduced costs against the duals);
//   - a clone and a file read back answer every query as the original.
//
//   api_random_sequences SEEDS [FIRST [CALLS [-v] [-nocheck]]]
//
// Prints every fault as "seed S call K: what", then a summary line; -v
// traces every call; -nocheck runs with the data check off
// (and draws no bad numbers, which only the data check refuses). The exit status is 1 when a fault was seen.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "formats/roundtrip/roundtrip_compare.hpp"
#include "zelmo/zelmo.h"

#include "api_random_sequences.hpp"

namespace api_seq {

struct tally {
    long seeds = 0, calls = 0, bad = 0, solves = 0, faults = 0, codes = 0, files = 0, clones = 0;
};

bool g_verbose = false;
bool g_datacheck = true;
tally g_tally;
unsigned long long g_seed = 0;
long g_call = 0;
std::string g_path;

void fault(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void fault(const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    std::printf("seed %llu call %ld: %s\n", g_seed, g_call, buf);
    std::fflush(stdout);
    ++g_tally.faults;
}

void trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void trace(const char* fmt, ...) {
    if (!g_verbose) return;
    va_list ap;
    va_start(ap, fmt);
    std::printf("  [%ld] ", g_call);
    std::vprintf(fmt, ap);
    std::printf("\n");
    std::fflush(stdout);
    va_end(ap);
}

}  // namespace api_seq

using namespace api_seq;

namespace {

// ---------------------------------------------------------------- the sequence

struct solve_record {
    int status = 0;
    double obj = 0;
    bool have = false;
};

// Classes of an answer: 0 optimal, 1 infeasible, 2 unbounded, 3 either, -1 other.
int answer_class(int s) {
    switch (s) {
        case ZLM_STAT_OPTIMAL: case ZLMMIP_OPTIMAL: case ZLMMIP_OPTIMAL_TOL: return 0;
        case ZLM_STAT_INFEASIBLE: case ZLMMIP_INFEASIBLE: return 1;
        case ZLM_STAT_UNBOUNDED: case ZLMMIP_UNBOUNDED: return 2;
        case ZLM_STAT_INForUNBD: case ZLMMIP_INForUNBD: return 3;
        default: return -1;
    }
}

double objective_at(const model& m, const std::vector<double>& x) {
    double f = m.offset;
    for (int j = 0; j < m.ncols(); ++j) f += m.obj[j] * x[j];
    for (auto [k, v] : m.q) f += 0.5 * v * x[k.first] * x[k.second];
    return f;
}

// Rows, bounds and integrality of x on m; "" or the first violation.
std::string check_point(const model& m, const std::vector<double>& x, const std::vector<double>* slack) {
    char b[300];
    const double tol = 1e-6;
    for (int j = 0; j < m.ncols(); ++j) {
        if (!std::isfinite(x[j]) || x[j] < m.lb[j] - tol * std::max(1.0, std::fabs(m.lb[j])) ||
            x[j] > m.ub[j] + tol * std::max(1.0, std::fabs(m.ub[j]))) {
            std::snprintf(b, sizeof b, "x[%d] = %.9g outside [%g, %g]", j, x[j], m.lb[j], m.ub[j]);
            return b;
        }
        if (m.mip() && m.ctype[j] != 'C' && std::fabs(x[j] - std::round(x[j])) > 1e-5) {
            std::snprintf(b, sizeof b, "x[%d] = %.9g not integral", j, x[j]);
            return b;
        }
    }
    std::vector<double> act(m.nrows(), 0.0), mag(m.nrows(), 1.0);
    for (auto [k, v] : m.a) act[k.first] += v * x[k.second], mag[k.first] += std::fabs(v * x[k.second]);
    for (int i = 0; i < m.nrows(); ++i) {
        double lo = -kInf, hi = kInf;
        switch (m.sense[i]) {
            case 'L': hi = m.rhs[i]; break;
            case 'G': lo = m.rhs[i]; break;
            case 'E': lo = hi = m.rhs[i]; break;
            default: lo = m.rhs[i] + std::min(0.0, m.rng[i]), hi = m.rhs[i] + std::max(0.0, m.rng[i]);
        }
        const double t = tol * std::max(mag[i], std::fabs(m.rhs[i]));
        if (act[i] < lo - t || act[i] > hi + t) {
            std::snprintf(b, sizeof b, "row %d activity %.9g outside [%g, %g]", i, act[i], lo, hi);
            return b;
        }
        if (slack != nullptr && m.sense[i] != 'R' &&
            std::fabs((*slack)[i] - (m.rhs[i] - act[i])) > 1e-6 * std::max(mag[i], std::fabs(m.rhs[i]))) {
            std::snprintf(b, sizeof b, "slack %d = %.9g, rhs - activity %.9g", i, (*slack)[i], m.rhs[i] - act[i]);
            return b;
        }
    }
    return "";
}

int solve(ZLMENVptr env, ZLMLPptr lp, int type, int method) {
    if (type == ZLMPROB_MILP || type == ZLMPROB_MIQP) return ZLMmipopt(env, lp);
    if (type == ZLMPROB_QP) return ZLMqpopt(env, lp);
    switch (method) {
        case 0: return ZLMprimopt(env, lp);
        case 1: return ZLMdualopt(env, lp);
        case 2: return ZLMbaropt(env, lp);
        default: return ZLMlpopt(env, lp);
    }
}

const char* const kMethod[] = {"primopt", "dualopt", "baropt", "lpopt"};

// The node limit of every search (see main).
constexpr long kNodeLimit = 200000;

// Most solves get a feasible model: the point x0 is moved into the bounds
// (a crossed pair of bounds closed on the lower) and every row it fails
// gets a right-hand side it holds, through the change entries, so that
// warm re-solves meet optima as often as proofs.
void repair(state& s) {
    model& m = s.m;
    const int nc = m.ncols(), nr = m.nrows();
    m.x0.resize(nc, 0.0);
    std::vector<int> bj;
    std::vector<char> blu;
    std::vector<double> bv;
    for (int j = 0; j < nc; ++j) {
        if (m.lb[j] > m.ub[j]) bj.push_back(j), blu.push_back('U'), bv.push_back(m.lb[j]), m.ub[j] = m.lb[j];
        double x = std::min(std::max(m.x0[j], m.lb[j]), m.ub[j]);
        if (m.lb[j] <= -kInf && m.ub[j] >= kInf) x = m.x0[j];
        m.x0[j] = std::round(x);
        if (m.x0[j] < m.lb[j] || m.x0[j] > m.ub[j]) m.x0[j] = m.lb[j] > -kInf ? m.lb[j] : m.ub[j];
    }
    std::vector<double> act(nr, 0.0);
    for (auto [k, v] : m.a) act[k.first] += v * m.x0[k.second];
    std::vector<int> ri;
    std::vector<double> rv;
    for (int i = 0; i < nr; ++i) {
        const double a = act[i], b = m.rhs[i], g = m.rng[i];
        const bool holds = m.sense[i] == 'L'   ? a <= b
                           : m.sense[i] == 'G' ? a >= b
                           : m.sense[i] == 'E' ? a == b
                                               : a >= b + std::min(0.0, g) && a <= b + std::max(0.0, g);
        if (holds) continue;
        const double slack = s.r->i(0, 2);
        ri.push_back(i);
        rv.push_back(m.sense[i] == 'L' ? a + slack : m.sense[i] == 'G' ? a - slack : a);
        m.rhs[i] = rv.back();
    }
    if (!bj.empty() && ZLMchgbds(s.env, s.lp, (int)bj.size(), bj.data(), blu.data(), bv.data()) != 0)
        fault("the repair's chgbds fails");
    if (!ri.empty() && ZLMchgrhs(s.env, s.lp, (int)ri.size(), ri.data(), rv.data()) != 0)
        fault("the repair's chgrhs fails");
    trace("repair: %zu bounds, %zu rows", bj.size(), ri.size());
}

// The basis of a simplex optimum: one basic per row, nonbasic columns at
// the bound their status names; loaded into the fresh model it leads a
// primal re-solve to the same objective.
void check_basis(state& s, const model& m, const std::vector<double>& x, ZLMLPptr fresh, double obj) {
    const int nc = m.ncols(), nr = m.nrows();
    std::vector<int> cstat(nc + 1, -1), rstat(nr + 1, -1);
    if (int st = ZLMgetbase(s.env, s.lp, cstat.data(), rstat.data()); st != 0)
        return fault("getbase answers %d at a simplex optimum", st);
    const int basic = (int)std::count(cstat.begin(), cstat.begin() + nc, ZLM_BASIC) +
                      (int)std::count(rstat.begin(), rstat.begin() + nr, ZLM_BASIC);
    if (basic != nr) return fault("the basis holds %d basic for %d rows", basic, nr);
    for (int j = 0; j < nc; ++j) {
        const double at = cstat[j] == ZLM_AT_LOWER ? m.lb[j] : cstat[j] == ZLM_AT_UPPER ? m.ub[j] : x[j];
        if (cstat[j] < 0 || cstat[j] > 3 || !near(at, x[j], 1e-9))
            return fault("column %d has status %d at %.9g in [%g, %g]", j, cstat[j], x[j], m.lb[j], m.ub[j]);
    }
    if (int st = ZLMcopybase(s.env, fresh, cstat.data(), rstat.data()); st != 0)
        return fault("copybase of the optimal basis answers %d", st);
    double fobj = 0;
    if (int st = ZLMprimopt(s.env, fresh); st != 0) return fault("primopt from the optimal basis answers %d", st);
    ZLMgetobjval(s.env, fresh, &fobj);
    if (ZLMgetstat(s.env, fresh) != ZLM_STAT_OPTIMAL || !near(fobj, obj, 1e-6))
        fault("from the optimal basis the fresh model ends %d at %.12g, not at %.12g", ZLMgetstat(s.env, fresh), fobj,
              obj);
    int it = -1;
    it = ZLMgetitcnt(s.env, fresh);
    if (it != 0) trace("  re-solve from the optimal basis took %d iterations", it);
}

// Whether two optimal objectives of the same model differ only by what the
// feasibility tolerance lets a point gain. The model is solved again at
// 1e-9 (near its exact optimum v) and with every row and finite bound eased
// by the default tolerance of 1e-6 (a bound b below every point that holds
// the model within it); each answer's distance from v must then stay within
// v - b, the most such a point can gain (seed 628453 call 193: -9.0000149
// after a warm MIP re-solve of a continuous model, -9 fresh, eased bound
// -9.000214). A suboptimal answer lies past that slack on the other side.
bool within_slack(ZLMENVptr env, const model& snap, int method, double obj, double fobj) {
    const auto value = [&](double eased, double* out) {
        ZLMLPptr lp = ZLMcreateprob(env, nullptr, "slack");
        bool ok = lp != nullptr && build(env, lp, snap) == 0;
        const int m = ok ? ZLMgetnumrows(env, lp) : 0, n = ok ? ZLMgetnumcols(env, lp) : 0;
        for (int i = 0; ok && i < m && eased > 0; ++i) {
            char sense = 'E';
            double rhs = 0, range = 0;
            ok = ZLMgetsense(env, lp, &sense, i, i) == 0 && ZLMgetrhs(env, lp, &rhs, i, i) == 0;
            if (ok && sense == 'R') ok = ZLMgetrngval(env, lp, &range, i, i) == 0;
            if (!ok) break;
            if (sense == 'L') rhs += eased;
            if (sense == 'G') rhs -= eased;
            if (sense == 'E' || sense == 'R') {
                const double low = std::min(rhs, rhs + range) - eased, width = std::fabs(range) + 2 * eased;
                const char r = 'R';
                ok = ZLMchgsense(env, lp, 1, &i, &r) == 0 && ZLMchgrngval(env, lp, 1, &i, &width) == 0;
                rhs = low;
            }
            ok = ok && ZLMchgrhs(env, lp, 1, &i, &rhs) == 0;
        }
        for (int j = 0; ok && j < n && eased > 0; ++j) {
            double lb = 0, ub = 0;
            ok = ZLMgetlb(env, lp, &lb, j, j) == 0 && ZLMgetub(env, lp, &ub, j, j) == 0;
            const char lo = 'L', up = 'U';
            lb -= eased, ub += eased;
            if (ok && lb > -kInf) ok = ZLMchgbds(env, lp, 1, &j, &lo, &lb) == 0;
            if (ok && ub < kInf) ok = ZLMchgbds(env, lp, 1, &j, &up, &ub) == 0;
        }
        double eprhs = 1e-6, epopt = 1e-6;
        ZLMgetdblparam(env, ZLM_PARAM_EPRHS, &eprhs);
        ZLMgetdblparam(env, ZLM_PARAM_EPOPT, &epopt);
        if (ok && eased == 0) {
            ZLMsetdblparam(env, ZLM_PARAM_EPRHS, 1e-9);
            ZLMsetdblparam(env, ZLM_PARAM_EPOPT, 1e-9);
        }
        ok = ok && solve(env, lp, snap.type, method) == 0 && answer_class(ZLMgetstat(env, lp)) == 0;
        // A search's best bound holds for every point; its incumbent only
        // within the gap.
        const bool mip = snap.type == ZLMPROB_MILP || snap.type == ZLMPROB_MIQP;
        ok = ok && (mip && eased > 0 ? ZLMgetbestobjval(env, lp, out) : ZLMgetobjval(env, lp, out)) == 0;
        ZLMsetdblparam(env, ZLM_PARAM_EPRHS, eprhs);
        ZLMsetdblparam(env, ZLM_PARAM_EPOPT, epopt);
        if (lp != nullptr) ZLMfreeprob(env, &lp);
        return ok;
    };
    double v = 0, b = 0;
    if (!value(0, &v) || !value(1e-6, &b)) return false;
    const double slack = std::fabs(v - b) + 1e-9 * std::max(1.0, std::fabs(v));
    return std::fabs(obj - v) <= slack && std::fabs(fobj - v) <= slack;
}

// Solve the problem, then the model rebuilt fresh from the queries cold,
// and hold the two answers against each other and the point against the
// model.
void op_solve(state& s, solve_record* last) {
    const int method = s.r->i(0, 3);
    if (s.r->p(0.75)) repair(s);
    trace("solve %s type %d (%dx%d)", kMethod[method], s.m.type, s.m.nrows(), s.m.ncols());
    if (g_verbose) {
        // The problem as the solve meets it, for a crash to be replayed.
        const std::string path = g_path + "-before.sav";
        ZLMwriteprob(s.env, s.lp, path.c_str(), "SAV");
        ZLMmbasewrite(s.env, s.lp, (g_path + "-before.bas").c_str());
    }
    ++g_tally.solves;
    const int rc = solve(s.env, s.lp, s.m.type, method);
    const int stat = ZLMgetstat(s.env, s.lp);
    if (stat == ZLMMIP_NODE_LIM_FEAS || stat == ZLMMIP_NODE_LIM_INFEAS)
        fault("the search passed %ld nodes (status %d, %dx%d)", kNodeLimit, stat, s.m.nrows(), s.m.ncols());
    model snap;
    if (auto e = snapshot(s.env, s.lp, &snap); !e.empty()) return fault("after a solve the query %s fails", e.c_str());
    if (auto e = differ(s.m, snap, 0); !e.empty()) return fault("a solve changed the model: %s", e.c_str());
    ZLMLPptr fresh = ZLMcreateprob(s.env, nullptr, "fresh");
    int brc = build(s.env, fresh, snap);
    if (brc != 0) {
        ZLMfreeprob(s.env, &fresh);
        return fault("the model does not rebuild from its queries (%d)", brc);
    }
    const int frc = solve(s.env, fresh, snap.type, method);
    const int fstat = ZLMgetstat(s.env, fresh);
    double obj = 0, fobj = 0;
    ZLMgetobjval(s.env, s.lp, &obj);
    ZLMgetobjval(s.env, fresh, &fobj);
    const int c = answer_class(stat), fc = answer_class(fstat);
    last->have = false;
    if (rc != 0 || frc != 0) {
        if ((rc == 0) != (frc == 0)) {
            fault("solve answers %d, the fresh model %d", rc, frc);
            if (g_verbose) {
                const std::string path = g_path + "-fault.lp";
                ZLMwriteprob(s.env, s.lp, path.c_str(), "LP");
                std::printf("  problem written to %s\n", path.c_str());
            }
        }
    } else if (c < 0 || fc < 0) {
        // A limit or a numerical trouble: nothing to compare.
    } else if (c != fc && !(c == 3 && fc != 0) && !(fc == 3 && c != 0)) {
        fault("status %d after the sequence, %d for the fresh model (%s)", stat, fstat, kMethod[method]);
    } else if (c == 0) {
        const double tol = s.m.quad() ? 1e-5 : 1e-6;
        if (!near(obj, fobj, tol) && !within_slack(s.env, snap, method, obj, fobj))
            fault("objective %.12g after the sequence, %.12g fresh", obj, fobj);
        const int nc = snap.ncols(), nr = snap.nrows();
        std::vector<double> x(nc + 1), slack(nr + 1), pi(nr + 1), dj(nc + 1);
        if (nc > 0 && ZLMgetx(s.env, s.lp, x.data(), 0, nc - 1) != 0) fault("getx fails at an optimum");
        if (nr > 0 && ZLMgetslack(s.env, s.lp, slack.data(), 0, nr - 1) != 0) fault("getslack fails at an optimum");
        if (auto e = check_point(snap, x, &slack); !e.empty()) fault("the optimum fails the model: %s", e.c_str());
        const double at = objective_at(snap, x);
        if (!near(at, obj, s.m.quad() ? 1e-5 : 1e-7))
            fault("objective reported %.12g, at the point %.12g", obj, at);
        if (!s.m.mip()) {
            int pst = nr > 0 ? ZLMgetpi(s.env, s.lp, pi.data(), 0, nr - 1) : 0;
            int dst = nc > 0 ? ZLMgetdj(s.env, s.lp, dj.data(), 0, nc - 1) : 0;
            if (pst != 0 || dst != 0) fault("getpi %d getdj %d at an optimum", pst, dst);
            std::vector<double> g(snap.obj);
            for (auto [k, v] : snap.q) g[k.first] += v * x[k.second];
            for (auto [k, v] : snap.a) g[k.second] -= v * pi[k.first];
            for (int j = 0; j < nc; ++j)
                if (std::fabs(g[j] - dj[j]) > 1e-6 * std::max(1.0, std::fabs(snap.obj[j])) * 10) {
                    fault("dj[%d] = %.9g, c - A'pi (+Qx) = %.9g", j, dj[j], g[j]);
                    break;
                }
        }
        if (snap.type == ZLMPROB_LP && method != 2) check_basis(s, snap, x, fresh, obj);
        last->have = true, last->status = stat, last->obj = obj;
    }
    trace("  -> rc %d stat %d obj %.10g; fresh rc %d stat %d obj %.10g", rc, stat, obj, frc, fstat, fobj);
    ZLMfreeprob(s.env, &fresh);
}

// ---------------------------------------------------------------- queries

// A query of range begin..end of one kind, into a buffer guarded on both
// sides; -1 when the kind does not apply.
struct range_query {
    const char* name;
    int dim;  // 'c' or 'r'
    bool solution;
};
const range_query kQueries[] = {
    {"getx", 'c', true},   {"getslack", 'r', true}, {"getpi", 'r', true}, {"getdj", 'c', true},
    {"getlb", 'c', false}, {"getub", 'c', false},   {"getobj", 'c', false}, {"getrhs", 'r', false},
    {"getrngval", 'r', false}, {"getsense", 'r', false}, {"getctype", 'c', false},
};

int run_query(state& s, int q, void* out, int b, int e) {
    auto* d = static_cast<double*>(out);
    auto* c = static_cast<char*>(out);
    switch (q) {
        case 0: return ZLMgetx(s.env, s.lp, d, b, e);
        case 1: return ZLMgetslack(s.env, s.lp, d, b, e);
        case 2: return ZLMgetpi(s.env, s.lp, d, b, e);
        case 3: return ZLMgetdj(s.env, s.lp, d, b, e);
        case 4: return ZLMgetlb(s.env, s.lp, d, b, e);
        case 5: return ZLMgetub(s.env, s.lp, d, b, e);
        case 6: return ZLMgetobj(s.env, s.lp, d, b, e);
        case 7: return ZLMgetrhs(s.env, s.lp, d, b, e);
        case 8: return ZLMgetrngval(s.env, s.lp, d, b, e);
        case 9: return ZLMgetsense(s.env, s.lp, c, b, e);
        default: return ZLMgetctype(s.env, s.lp, c, b, e);
    }
}

constexpr int kGuard = 8;
constexpr unsigned char kPoison = 0xA5;

// Range queries: a good sub-range answers the slice of the whole range; a
// bad one answers 1200 and writes nothing; NULL answers 1004.
void op_query(state& s) {
    rng_t& r = *s.r;
    const int q = r.i(0, (int)(sizeof kQueries / sizeof kQueries[0]) - 1);
    const range_query& rq = kQueries[q];
    const int n = rq.dim == 'c' ? s.m.ncols() : s.m.nrows();
    const size_t w = (q >= 9) ? 1 : sizeof(double);
    if (q == 10 && !s.m.mip()) return;
    std::vector<unsigned char> whole((n + 2 * kGuard) * w, kPoison), part((n + 2 * kGuard) * w + 64, kPoison);
    const int st_whole = n > 0 ? run_query(s, q, whole.data() + kGuard * w, 0, n - 1) : 0;
    const int t = r.i(0, 9);
    int b = 0, e = 0;
    if (t < 5 && n > 0) b = r.i(0, n - 1), e = r.i(b - 1, n - 1);
    else if (t < 9) std::tie(b, e) = bad_range(r, n);
    const bool bad = b < 0 || e >= n;
    const int cnt = std::max(0, e - b + 1);
    trace("%s %d %d%s", rq.name, b, e, t == 9 ? " NULL" : "");
    ++g_tally.calls;
    if (t == 9) {
        if (n == 0) return;
        b = 0, e = r.i(0, n - 1);
        const int st = run_query(s, q, nullptr, b, e);
        if (st != ZLMERR_NULL_POINTER && !(rq.solution && st_whole != 0 && st != 0))
            fault("%s with NULL answers %d, not %d", rq.name, st, ZLMERR_NULL_POINTER);
        return;
    }
    unsigned char* o = part.data() + kGuard * w;
    const int st = run_query(s, q, o, b, e);
    if (bad) {
        if (st == 0) fault("%s %d %d of %d answers 0", rq.name, b, e, n);
        else if (st != ZLMERR_INDEX_RANGE && !(rq.solution && st_whole != 0)) {
            ++g_tally.codes;
            fault("%s %d %d of %d answers %d, not %d", rq.name, b, e, n, st, ZLMERR_INDEX_RANGE);
        }
    } else if (st != st_whole && !(cnt == 0 && st == 0)) {
        fault("%s %d %d answers %d, the whole range %d", rq.name, b, e, st, st_whole);
    } else if (st == 0 && cnt > 0 && std::memcmp(o, whole.data() + (kGuard + b) * w, cnt * w) != 0) {
        fault("%s %d %d answers other values than the whole range", rq.name, b, e);
    }
    for (size_t k = 0; k < part.size(); ++k) {
        if (o - part.data() <= (long)k && (long)k < o - part.data() + (long)(cnt * w) && st == 0 && !bad) continue;
        if (part[k] != kPoison) {
            fault("%s %d %d (status %d) writes outside its range (byte %ld)", rq.name, b, e, st,
                  (long)k - (long)(kGuard * w));
            break;
        }
    }
}

// Matrix, quadratic and name queries with too little space and bad ranges.
void op_space_query(state& s) {
    rng_t& r = *s.r;
    const int t = r.i(0, 4);
    const bool rows = t == 0 || t == 3;
    const int n = t == 0 || t == 3 ? s.m.nrows() : s.m.ncols();
    if (t == 2 && !s.m.quad()) return;
    if ((t == 3 && !s.m.rnames) || (t == 4 && !s.m.cnames)) return;
    int b = 0, e = n - 1;
    const bool bad = r.p(0.3);
    if (bad) std::tie(b, e) = bad_range(r, n);
    else if (n > 0) b = r.i(0, n - 1), e = r.i(b, n - 1);
    else return;
    const int cnt = std::max(0, e - b + 1);
    // What the range needs.
    long need = 0;
    if (!bad) {
        if (t <= 1) {
            for (auto [k, v] : s.m.a)
                if ((rows ? k.first : k.second) >= b && (rows ? k.first : k.second) <= e) ++need;
        } else if (t == 2) {
            for (auto [k, v] : s.m.q)
                if (k.second >= b && k.second <= e) ++need;
        } else {
            for (int k = b; k <= e; ++k) need += (long)(rows ? s.m.rname : s.m.cname)[k].size() + 1;
        }
    }
    const long space = bad ? r.i(0, 5) : r.p(0.3) ? 0 : std::max(0L, need - r.i(0, 3));
    std::vector<int> beg(cnt + kGuard, -7), ind(space + kGuard, -7);
    std::vector<double> val(space + kGuard, -7.0);
    std::vector<char> store(space + kGuard, 'Z');
    std::vector<char*> names(cnt + kGuard, nullptr);
    int nz = -5, surplus = -99;
    int st;
    const char* what = t == 0 ? "getrows" : t == 1 ? "getcols" : t == 2 ? "getquad" : t == 3 ? "getrowname" : "getcolname";
    ++g_tally.calls;
    trace("%s %d %d space %ld need %ld", what, b, e, space, need);
    if (t == 0) st = ZLMgetrows(s.env, s.lp, &nz, beg.data(), ind.data(), val.data(), (int)space, &surplus, b, e);
    else if (t == 1) st = ZLMgetcols(s.env, s.lp, &nz, beg.data(), ind.data(), val.data(), (int)space, &surplus, b, e);
    else if (t == 2) st = ZLMgetquad(s.env, s.lp, &nz, beg.data(), ind.data(), val.data(), (int)space, &surplus, b, e);
    else if (t == 3) st = ZLMgetrowname(s.env, s.lp, names.data(), space ? store.data() : nullptr, (int)space, &surplus, b, e);
    else st = ZLMgetcolname(s.env, s.lp, names.data(), space ? store.data() : nullptr, (int)space, &surplus, b, e);
    if (bad) {
        if (st == 0) fault("%s %d %d of %d answers 0", what, b, e, n);
        else if (st != ZLMERR_INDEX_RANGE) ++g_tally.codes, fault("%s %d %d of %d answers %d", what, b, e, n, st);
    } else if (space < need) {
        if (st != ZLMERR_NEGATIVE_SURPLUS) fault("%s space %ld of %ld answers %d, not 1207", what, space, need, st);
        // A size query of names may answer more than the names take: the
        // API encoding can widen them.
        else if (surplus != space - need && !(t >= 3 && space == 0 && surplus < space - need))
            fault("%s space %ld of %ld: surplus %d", what, space, need, surplus);
    } else if (st != 0) {
        fault("%s space %ld of %ld answers %d", what, space, need, st);
    } else if (surplus != space - need) {
        fault("%s space %ld of %ld: surplus %d on success", what, space, need, surplus);
    }
    for (long k = space; k < space + kGuard; ++k)
        if (ind[k] != -7 || val[k] != -7.0 || store[k] != 'Z') {
            fault("%s writes past its space %ld (status %d)", what, space, st);
            break;
        }
    for (int k = cnt; k < cnt + kGuard; ++k)
        if (beg[k] != -7 || names[k] != nullptr) {
            fault("%s writes past its range of %d (status %d)", what, cnt, st);
            break;
        }
}

// ---------------------------------------------------------------- names

// Index by name: a name answers the first row or column that holds it (a
// rename or a deletion may not leave the old name behind), a name nobody
// holds answers 1210.
void op_lookup(state& s) {
    rng_t& r = *s.r;
    const bool rows = r.p(0.5);
    const std::vector<std::string>& names = rows ? s.m.rname : s.m.cname;
    if (!(rows ? s.m.rnames : s.m.cnames) || names.empty()) return;
    ++g_tally.calls;
    std::string name;
    long want = -1;
    if (r.p(0.8)) {
        name = names[r.i(0, (int)names.size() - 1)];
        want = std::find(names.begin(), names.end(), name) - names.begin();
    } else {
        name = "gone" + std::to_string(r.i(0, 99));
    }
    int index = -7;
    const int st = rows ? ZLMgetrowindex(s.env, s.lp, name.c_str(), &index)
                        : ZLMgetcolindex(s.env, s.lp, name.c_str(), &index);
    trace("get%sindex %s -> %d (%d)", rows ? "row" : "col", name.c_str(), st, index);
    if (want >= 0 && (st != 0 || index != want))
        fault("get%sindex of '%s' answers %d with %d, not %ld", rows ? "row" : "col", name.c_str(), st, index, want);
    if (want < 0 && st != ZLMERR_NAME_NOT_FOUND)
        fault("get%sindex of '%s' answers %d with %d, not 1210", rows ? "row" : "col", name.c_str(), st, index);
}

// ---------------------------------------------------------------- copies

// Swap in a problem read back or cloned when it answers as the model.
void op_copy(state& s) {
    rng_t& r = *s.r;
    const int t = r.i(0, 3);
    ZLMLPptr other = nullptr;
    int st = 0;
    const char* kind = t == 0 ? "clone" : t == 1 ? "SAV" : t == 2 ? "MPS" : "LP";
    trace("copy %s", kind);
    ++g_tally.calls;
    if (t == 0) {
        ++g_tally.clones;
        other = ZLMcloneprob(s.env, s.lp, &st);
        if (other == nullptr || st != 0) return fault("cloneprob answers %d", st);
    } else if (t >= 2 && s.poisoned) {
        return;
    } else if (t >= 2) {
        // The text files through the file tests' own comparison, which
        // knows what each kind keeps and how it writes what it cannot.
        ++g_tally.files;
        const auto kind_t = t == 2 ? zelmo::roundtrip::file_kind::mps : zelmo::roundtrip::file_kind::lp;
        const std::string path = g_path + (t == 2 ? ".mps" : ".lp");
        const std::string e = zelmo::roundtrip::round_trip(s.env, s.lp, path, kind_t);
        if (!e.empty()) fault("%s file: %s", kind, e.c_str());
        std::remove(path.c_str());
        return;
    } else {
        ++g_tally.files;
        const std::string path = g_path + ".sav";
        if ((st = ZLMwriteprob(s.env, s.lp, path.c_str(), kind)) != 0) return fault("writeprob %s answers %d", kind, st);
        other = ZLMcreateprob(s.env, &st, "read");
        if ((st = ZLMreadcopyprob(s.env, other, path.c_str(), kind)) != 0) {
            ZLMfreeprob(s.env, &other);
            return fault("readcopyprob %s answers %d", kind, st);
        }
        std::remove(path.c_str());
    }
    model snap;
    if (auto e = snapshot(s.env, other, &snap); !e.empty()) {
        fault("%s: query %s fails", kind, e.c_str());
    } else {
        if (auto e = differ(s.m, snap, 0); !e.empty()) {
            fault("%s differs from the original: %s", kind, e.c_str());
        } else if (r.p(0.5)) {
            std::swap(s.lp, other);  // go on with the copy
        }
    }
    ZLMfreeprob(s.env, &other);
}

// ---------------------------------------------------------------- one seed

// Names the calls left to the problem ("?": added without a name) are
// taken from it; a kind whose names were all left so takes the problem's
// word on whether it has names at all.
void adopt_names(model* m, const model& snap) {
    auto kind = [](bool* has, std::vector<std::string>* v, bool shas, const std::vector<std::string>& sv) {
        if (std::all_of(v->begin(), v->end(), [](const std::string& x) { return x == "?"; })) {
            *has = shas, *v = sv;
            return;
        }
        if (*has != shas || v->size() != sv.size()) return;
        for (size_t k = 0; k < v->size(); ++k)
            if ((*v)[k] == "?") (*v)[k] = sv[k];
    };
    kind(&m->cnames, &m->cname, snap.cnames, snap.cname);
    kind(&m->rnames, &m->rname, snap.rnames, snap.rname);
}

void run_seed(ZLMENVptr env, unsigned long long seed, int calls) {
    g_seed = seed, g_call = 0;
    rng_t r(seed * 0x9E3779B97F4A7C15ULL + 11);
    state s;
    s.env = env, s.r = &r;
    s.m = draw(r);
    int st = 0;
    s.lp = ZLMcreateprob(env, &st, s.m.probname.c_str());
    if ((st = build(env, s.lp, s.m)) != 0) {
        fault("the drawn model does not build (%d)", st);
        ZLMfreeprob(env, &s.lp);
        return;
    }
    {
        model snap;
        if (auto e = snapshot(env, s.lp, &snap); !e.empty()) fault("query %s fails on the drawn model", e.c_str());
        else if (auto d = differ(s.m, snap, 0); !d.empty()) fault("the drawn model answers otherwise: %s", d.c_str());
    }
    solve_record last;
    for (g_call = 1; g_call <= calls; ++g_call) {
        const double t = r.u();
        if (t < 0.12) {
            op_solve(s, &last);
            continue;
        }
        if (t < 0.27) {
            op_query(s);
            continue;
        }
        if (t < 0.35) {
            op_space_query(s);
            continue;
        }
        if (t < 0.39) {
            op_copy(s);
            continue;
        }
        if (t < 0.42) {
            op_lookup(s);
            continue;
        }
        model before;
        const int stat_before = ZLMgetstat(env, s.lp);
        if (t < 0.62) {
            if (auto e = snapshot(env, s.lp, &before); !e.empty()) {
                fault("query %s fails", e.c_str());
                break;
            }
            bad_call b = bad_change(s);
            if (b.what.empty()) continue;
            ++g_tally.calls, ++g_tally.bad;
            trace("bad %s -> %d", b.what.c_str(), b.rc);
            model after;
            const int stat_after = ZLMgetstat(env, s.lp);
            if (auto e = snapshot(env, s.lp, &after); !e.empty()) {
                fault("after %s the query %s fails", b.what.c_str(), e.c_str());
                break;
            }
            const bool number = b.checked ||
                                std::find(b.codes.begin(), b.codes.end(), ZLMERR_NAN) != b.codes.end() ||
                                std::find(b.codes.begin(), b.codes.end(), ZLMERR_DBL_MAX) != b.codes.end();
            if (b.rc == 0 && (b.lenient || (number && !g_datacheck))) {
                // Taken as given without the data check: the sequence goes
                // on with it (nothing may crash or hang on it), but files
                // need not carry what the checks would have refused.
                s.m = after;
                if (!b.lenient) s.poisoned = true;
                continue;
            }
            if (b.rc == 0 && !b.quiet) {
                fault("%s answers 0", b.what.c_str());
            } else if (!b.codes.empty() && std::find(b.codes.begin(), b.codes.end(), b.rc) == b.codes.end()) {
                ++g_tally.codes;
                fault("%s answers %d, not %d", b.what.c_str(), b.rc, b.codes[0]);
            }
            if (auto e = differ(before, after, 0); !e.empty()) {
                fault("%s (answer %d) changed the model: %s", b.what.c_str(), b.rc, e.c_str());
                s.m = after;  // go on from what the problem holds
            }
            if (b.rc != 0 && stat_before != stat_after)
                fault("%s (answer %d) changed the solution status %d to %d", b.what.c_str(), b.rc, stat_before,
                      stat_after);
            continue;
        }
        const std::string d = good_change(s);
        if (d.empty()) continue;
        ++g_tally.calls;
        trace("%s", d.c_str());
        model after;
        if (auto e = snapshot(env, s.lp, &after); !e.empty()) {
            fault("after %s the query %s fails", d.c_str(), e.c_str());
            break;
        }
        adopt_names(&s.m, after);
        if (auto e = differ(s.m, after, 0); !e.empty()) {
            fault("after %s the problem answers otherwise than the model: %s", d.c_str(), e.c_str());
            s.m = after;
        }
    }
    ZLMfreeprob(env, &s.lp);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SEEDS [FIRST [CALLS [-v]]]\n", argv[0]);
        return 2;
    }
    const long seeds = std::atol(argv[1]);
    const unsigned long long first = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    const int calls = argc > 3 ? std::atoi(argv[3]) : 120;
    for (int k = 4; k < argc; ++k) {
        if (std::strcmp(argv[k], "-v") == 0) g_verbose = true;
        if (std::strcmp(argv[k], "-nocheck") == 0) g_datacheck = false;
    }
    g_path = "/tmp/api-random-sequences-" + std::to_string(getpid());
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    if (env == nullptr) return 2;
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_DATACHECK, g_datacheck ? 1 : 0);
    ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9);
    ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9);
    // A search of these small models ends within a few thousand nodes; one
    // that does not is a fault to print, not a run that never ends.
    ZLMsetlongparam(env, ZLM_PARAM_NODELIM, kNodeLimit);
    // The bad calls print their errors; only the faults are wanted here.
    ZLMCHANNELptr res = nullptr, warn = nullptr, err = nullptr, log = nullptr;
    if (!g_verbose && ZLMgetchannels(env, &res, &warn, &err, &log) == 0) {
        ZLMdisconnectchannel(env, err);
        ZLMdisconnectchannel(env, warn);
    }
    for (long k = 0; k < seeds; ++k) {
        run_seed(env, first + k, calls);
        ++g_tally.seeds;
    }
    std::printf("api_random_sequences: %ld seeds from %llu, %ld calls (%ld bad), %ld solves, %ld clones, %ld files: "
                "%ld faults (%ld of them error codes)\n",
                g_tally.seeds, first, g_tally.calls, g_tally.bad, g_tally.solves, g_tally.clones, g_tally.files,
                g_tally.faults, g_tally.codes);
    ZLMcloseZELMO(&env);
    return g_tally.faults > 0 ? 1 : 0;
}
