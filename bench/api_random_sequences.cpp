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

namespace {

constexpr double kInf = 1e20;

struct rng_t {
    std::mt19937_64 g;
    explicit rng_t(unsigned long long s) : g(s) {}
    double u() { return std::uniform_real_distribution<double>(0, 1)(g); }
    int i(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); }  // inclusive
    bool p(double q) { return u() < q; }
};

using entries = std::map<std::pair<int, int>, double>;

// The plain model: what the problem must answer.
struct model {
    int type = ZLMPROB_LP;
    int objsen = ZLM_MIN;
    double offset = 0;
    std::vector<double> obj, lb, ub;
    std::vector<char> ctype;  // empty unless a MIP type
    std::vector<double> rhs, rng;
    std::vector<char> sense;
    entries a;  // (row, column) -> value
    entries q;  // (column, column) -> value, both halves
    std::vector<std::string> cname, rname;
    bool names = true;
    std::string probname = "seq";
    int ncols() const { return (int)obj.size(); }
    int nrows() const { return (int)rhs.size(); }
    bool mip() const { return type == ZLMPROB_MILP || type == ZLMPROB_MIQP; }
    bool quad() const { return type == ZLMPROB_QP || type == ZLMPROB_MIQP; }
};

struct tally {
    long seeds = 0, calls = 0, bad = 0, solves = 0, faults = 0, codes = 0, files = 0, clones = 0;
};

bool g_verbose = false;
// Bad numbers (NaN, beyond the largest double) are refused only under the
// data check; without it they are not drawn.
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
    va_end(ap);
}

// ---------------------------------------------------------------- reading the problem

// Every query of the data; "" or the first failing query.
std::string snapshot(ZLMENVptr env, ZLMLPptr lp, model* m) {
    *m = model{};
    const int nr = ZLMgetnumrows(env, lp), nc = ZLMgetnumcols(env, lp);
    m->type = ZLMgetprobtype(env, lp);
    m->objsen = ZLMgetobjsen(env, lp);
    if (ZLMgetobjoffset(env, lp, &m->offset) != 0) return "getobjoffset";
    m->obj.resize(nc), m->lb.resize(nc), m->ub.resize(nc), m->rhs.resize(nr), m->rng.resize(nr), m->sense.resize(nr);
    if (nc > 0) {
        if (ZLMgetobj(env, lp, m->obj.data(), 0, nc - 1) != 0) return "getobj";
        if (ZLMgetlb(env, lp, m->lb.data(), 0, nc - 1) != 0) return "getlb";
        if (ZLMgetub(env, lp, m->ub.data(), 0, nc - 1) != 0) return "getub";
    }
    if (nr > 0) {
        if (ZLMgetrhs(env, lp, m->rhs.data(), 0, nr - 1) != 0) return "getrhs";
        if (ZLMgetrngval(env, lp, m->rng.data(), 0, nr - 1) != 0) return "getrngval";
        if (ZLMgetsense(env, lp, m->sense.data(), 0, nr - 1) != 0) return "getsense";
    }
    if (m->mip()) {
        m->ctype.resize(nc);
        if (nc > 0 && ZLMgetctype(env, lp, m->ctype.data(), 0, nc - 1) != 0) return "getctype";
    }
    const int nz = ZLMgetnumnz(env, lp);
    if (nr > 0) {
        std::vector<int> beg(nr), ind(nz + 1);
        std::vector<double> val(nz + 1);
        int got = 0, surplus = 0;
        if (int st = ZLMgetrows(env, lp, &got, beg.data(), ind.data(), val.data(), nz, &surplus, 0, nr - 1); st != 0)
            return "getrows " + std::to_string(st);
        if (got != nz || surplus != 0) return "getrows count " + std::to_string(got) + " of " + std::to_string(nz);
        for (int i = 0; i < nr; ++i)
            for (int k = beg[i]; k < (i + 1 < nr ? beg[i + 1] : got); ++k) {
                if (m->a.count({i, ind[k]}) != 0) return "getrows repeats an entry";
                m->a[{i, ind[k]}] = val[k];
            }
    }
    if (m->quad() && nc > 0) {
        const int qnz = ZLMgetnumqpnz(env, lp);
        std::vector<int> beg(nc), ind(qnz + 1);
        std::vector<double> val(qnz + 1);
        int got = 0, surplus = 0;
        if (int st = ZLMgetquad(env, lp, &got, beg.data(), ind.data(), val.data(), qnz, &surplus, 0, nc - 1); st != 0)
            return "getquad " + std::to_string(st);
        for (int j = 0; j < nc; ++j)
            for (int k = beg[j]; k < (j + 1 < nc ? beg[j + 1] : got); ++k) m->q[{ind[k], j}] = val[k];
    }
    // Names: absent names answer 1219.
    auto names = [&](bool rows, int n, std::vector<std::string>* out) -> std::string {
        if (n == 0) return "";
        int surplus = 0;
        std::vector<char*> p(n);
        int st = rows ? ZLMgetrowname(env, lp, p.data(), nullptr, 0, &surplus, 0, n - 1)
                      : ZLMgetcolname(env, lp, p.data(), nullptr, 0, &surplus, 0, n - 1);
        if (st == ZLMERR_NO_NAMES) {
            m->names = false;
            return "";
        }
        if (st != ZLMERR_NEGATIVE_SURPLUS || surplus >= 0) return "name size query " + std::to_string(st);
        std::vector<char> store(-surplus);
        st = rows ? ZLMgetrowname(env, lp, p.data(), store.data(), -surplus, &surplus, 0, n - 1)
                  : ZLMgetcolname(env, lp, p.data(), store.data(), (int)store.size(), &surplus, 0, n - 1);
        // The size query may answer more than the names take (the API
        // encoding can widen them); the op_space_query checks hold it to
        // the exact amount.
        if (st != 0 || surplus < 0) return "name query " + std::to_string(st);
        for (int k = 0; k < n; ++k) out->push_back(p[k]);
        return "";
    };
    if (auto e = names(false, nc, &m->cname); !e.empty()) return "col " + e;
    if (auto e = names(true, nr, &m->rname); !e.empty()) return "row " + e;
    if (!m->names) m->cname.clear(), m->rname.clear();
    char buf[256];
    int surplus = 0;
    if (ZLMgetprobname(env, lp, buf, sizeof buf, &surplus) != 0) return "getprobname";
    m->probname = buf;
    return "";
}

bool near(double x, double y, double tol) {
    if (x == y || (std::isnan(x) && std::isnan(y))) return true;
    if (std::fabs(x) >= kInf && std::fabs(y) >= kInf) return (x > 0) == (y > 0);
    return std::fabs(x - y) <= tol * std::max(1.0, std::max(std::fabs(x), std::fabs(y)));
}

// "" or the first difference. tol 0: exact.
std::string differ(const model& x, const model& y, double tol, bool names = true) {
    char b[300];
    if (x.type != y.type) return "type " + std::to_string(x.type) + " vs " + std::to_string(y.type);
    if (x.ncols() != y.ncols() || x.nrows() != y.nrows()) {
        std::snprintf(b, sizeof b, "size %dx%d vs %dx%d", x.nrows(), x.ncols(), y.nrows(), y.ncols());
        return b;
    }
    if (x.objsen != y.objsen) return "objsen";
    if (!near(x.offset, y.offset, tol)) return "offset";
    auto vec = [&](const char* what, const std::vector<double>& u, const std::vector<double>& v) -> std::string {
        for (size_t k = 0; k < u.size(); ++k)
            if (!near(u[k], v[k], tol)) {
                std::snprintf(b, sizeof b, "%s[%zu] %.17g vs %.17g", what, k, u[k], v[k]);
                return b;
            }
        return "";
    };
    for (auto e : {vec("obj", x.obj, y.obj), vec("lb", x.lb, y.lb), vec("ub", x.ub, y.ub), vec("rhs", x.rhs, y.rhs)})
        if (!e.empty()) return e;
    for (int i = 0; i < x.nrows(); ++i) {
        if (x.sense[i] != y.sense[i]) {
            std::snprintf(b, sizeof b, "sense[%d] %c vs %c", i, x.sense[i], y.sense[i]);
            return b;
        }
        // A range value counts only on a ranged row in a file.
        if ((tol == 0 || x.sense[i] == 'R') && !near(x.rng[i], y.rng[i], tol)) {
            std::snprintf(b, sizeof b, "rngval[%d] %.17g vs %.17g", i, x.rng[i], y.rng[i]);
            return b;
        }
    }
    if (x.ctype != y.ctype) return "ctype";
    auto mat = [&](const char* what, const entries& u, const entries& v) -> std::string {
        for (auto [k, val] : u) {
            auto it = v.find(k);
            if (it == v.end() || !near(val, it->second, tol)) {
                std::snprintf(b, sizeof b, "%s(%d,%d) %.17g vs %s", what, k.first, k.second, val,
                              it == v.end() ? "none" : std::to_string(it->second).c_str());
                return b;
            }
        }
        for (auto [k, val] : v)
            if (u.count(k) == 0) {
                std::snprintf(b, sizeof b, "%s(%d,%d) none vs %.17g", what, k.first, k.second, val);
                return b;
            }
        return "";
    };
    if (auto e = mat("a", x.a, y.a); !e.empty()) return e;
    if (auto e = mat("q", x.q, y.q); !e.empty()) return e;
    if (names) {
        if (x.names != y.names) return "names present vs absent";
        if (x.cname != y.cname) return "column names";
        if (x.rname != y.rname) return "row names";
    }
    return "";
}

// ---------------------------------------------------------------- building

// The whole model into an empty problem through the copy entries.
int build(ZLMENVptr env, ZLMLPptr lp, const model& m) {
    const int nc = m.ncols(), nr = m.nrows();
    std::vector<int> beg(nc + 1), cnt(nc), ind;
    std::vector<double> val;
    for (int j = 0; j < nc; ++j) {
        beg[j] = (int)ind.size();
        for (auto [k, v] : m.a)
            if (k.second == j) ind.push_back(k.first), val.push_back(v);
        cnt[j] = (int)ind.size() - beg[j];
    }
    ind.push_back(0), val.push_back(0);
    std::vector<char*> cn, rn;
    for (auto& s : m.cname) cn.push_back(const_cast<char*>(s.c_str()));
    for (auto& s : m.rname) rn.push_back(const_cast<char*>(s.c_str()));
    std::vector<double> obj = m.obj, lb = m.lb, ub = m.ub, rhs = m.rhs, rng = m.rng;
    std::vector<char> sense = m.sense;
    obj.push_back(0), lb.push_back(0), ub.push_back(0), rhs.push_back(0), rng.push_back(0), sense.push_back('L');
    int st = m.names ? ZLMcopylpwnames(env, lp, nc, nr, m.objsen, obj.data(), rhs.data(), sense.data(), beg.data(),
                                       cnt.data(), ind.data(), val.data(), lb.data(), ub.data(), rng.data(),
                                       cn.data(), rn.data())
                     : ZLMcopylp(env, lp, nc, nr, m.objsen, obj.data(), rhs.data(), sense.data(), beg.data(),
                                 cnt.data(), ind.data(), val.data(), lb.data(), ub.data(), rng.data());
    if (st != 0) return st;
    if (m.offset != 0 && (st = ZLMchgobjoffset(env, lp, m.offset)) != 0) return st;
    if (m.mip()) {
        std::vector<char> ct = m.ctype;
        ct.push_back('C');
        if ((st = ZLMcopyctype(env, lp, ct.data())) != 0) return st;
    }
    if (m.quad()) {
        std::vector<int> qb(nc + 1), qc(nc), qi;
        std::vector<double> qv;
        for (int j = 0; j < nc; ++j) {
            qb[j] = (int)qi.size();
            for (auto [k, v] : m.q)
                if (k.second == j) qi.push_back(k.first), qv.push_back(v);
            qc[j] = (int)qi.size() - qb[j];
        }
        qi.push_back(0), qv.push_back(0);
        if ((st = ZLMcopyquad(env, lp, qb.data(), qc.data(), qi.data(), qv.data())) != 0) return st;
    }
    if (m.type == ZLMPROB_QP && !m.quad()) return -1;
    return 0;
}

// ---------------------------------------------------------------- drawing

int g_name_counter = 0;
std::string new_name(char c) { return std::string(1, c) + std::to_string(g_name_counter++); }

bool diag_dominant(const model& m) {
    for (int j = 0; j < m.ncols(); ++j) {
        double d = 0, off = 0;
        for (int k = 0; k < m.ncols(); ++k) {
            auto it = m.q.find({j, k});
            if (it == m.q.end()) continue;
            if (k == j) d = it->second;
            else off += std::fabs(it->second);
        }
        if (d < off || d < 0) return false;
    }
    return true;
}

void draw_column(rng_t& r, model* m, std::vector<double>* x0) {
    const double t = r.u();
    const int a = r.i(-4, 4), w = r.i(0, 6);
    double lb = a, ub = a + w, x = a + r.i(0, w);
    if (t < 0.08) lb = -kInf, ub = kInf, x = r.i(-3, 3);
    else if (t < 0.2) ub = kInf;
    else if (t < 0.26) lb = -kInf, x = ub - r.i(0, 2);
    m->obj.push_back(r.i(-5, 5));
    m->lb.push_back(lb), m->ub.push_back(ub);
    x0->push_back(x);
    if (m->mip()) {
        char c = r.p(0.5) ? 'C' : 'I';
        if (c == 'I' && lb >= 0 && ub <= 1 && r.p(0.7)) c = 'B';
        if (r.p(0.15) && lb > -kInf && ub < kInf) m->lb.back() = 0, m->ub.back() = 1, x0->back() = r.i(0, 1), c = 'B';
        m->ctype.push_back(c);
    }
    m->cname.push_back(new_name('x'));
}

void draw_row(rng_t& r, model* m, const std::vector<double>& x0, int i) {
    double act = 0;
    for (int j = 0; j < m->ncols(); ++j)
        if (r.p(0.35)) {
            const double v = r.p(0.5) ? r.i(1, 5) : -r.i(1, 5);
            m->a[{i, j}] = v;
            act += v * x0[j];
        }
    const double t = r.u();
    const char s = t < 0.35 ? 'L' : t < 0.65 ? 'G' : t < 0.85 ? 'E' : 'R';
    const double slack = r.p(0.4) ? 0 : r.i(1, 4);
    double b = act, g = 0;
    if (s == 'L') b = act + slack;
    if (s == 'G') b = act - slack;
    if (s == 'R') b = act - slack, g = slack + r.i(0, 3);
    if (s == 'R' && r.p(0.3)) b = act + slack, g = -(slack + r.i(0, 3));
    m->sense.push_back(s), m->rhs.push_back(b), m->rng.push_back(g);
    m->rname.push_back(new_name('r'));
}

model draw(rng_t& r) {
    model m;
    const double t = r.u();
    m.type = t < 0.4 ? ZLMPROB_LP : t < 0.7 ? ZLMPROB_MILP : t < 0.9 ? ZLMPROB_QP : ZLMPROB_MIQP;
    m.objsen = r.p(0.3) ? ZLM_MAX : ZLM_MIN;
    if (r.p(0.3)) m.offset = r.i(-9, 9);
    const int n = r.i(1, 12), nr = r.i(0, 10);
    std::vector<double> x0;
    for (int j = 0; j < n; ++j) draw_column(r, &m, &x0);
    for (int i = 0; i < nr; ++i) draw_row(r, &m, x0, i);
    if (m.quad()) {
        for (int j = 0; j < n; ++j)
            if (r.p(0.8)) m.q[{j, j}] = r.i(2, 6);
        for (int j = 0; j + 1 < n; ++j)
            if (r.p(0.3)) {
                const int k = r.i(j + 1, n - 1);
                const double v = r.p(0.5) ? 1 : -1;
                m.q[{j, k}] = m.q[{k, j}] = v;
            }
        if (!diag_dominant(m))
            for (int j = 0; j < n; ++j) m.q[{j, j}] = n + 1.0;
        // A maximized quadratic must be concave.
        if (m.objsen == ZLM_MAX)
            for (auto& [k, v] : m.q) v = -v;
    }
    return m;
}

// ---------------------------------------------------------------- the sequence

struct solve_record {
    int status = 0;
    double obj = 0;
    bool have = false;
};

struct state {
    ZLMENVptr env = nullptr;
    ZLMLPptr lp = nullptr;
    model m;
    rng_t* r = nullptr;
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

// Solve the problem, then the model rebuilt fresh from the queries cold,
// and hold the two answers against each other and the point against the
// model.
void op_solve(state& s, solve_record* last) {
    const int method = s.r->i(0, 3);
    trace("solve %s type %d (%dx%d)", kMethod[method], s.m.type, s.m.nrows(), s.m.ncols());
    ++g_tally.solves;
    const int rc = solve(s.env, s.lp, s.m.type, method);
    const int stat = ZLMgetstat(s.env, s.lp);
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
        if ((rc == 0) != (frc == 0)) fault("solve answers %d, the fresh model %d", rc, frc);
    } else if (c < 0 || fc < 0) {
        // A limit or a numerical trouble: nothing to compare.
    } else if (c != fc && !(c == 3 && fc != 0) && !(fc == 3 && c != 0)) {
        fault("status %d after the sequence, %d for the fresh model (%s)", stat, fstat, kMethod[method]);
    } else if (c == 0) {
        const double tol = s.m.quad() ? 1e-5 : 1e-6;
        if (!near(obj, fobj, tol)) fault("objective %.12g after the sequence, %.12g fresh", obj, fobj);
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
        last->have = true, last->status = stat, last->obj = obj;
    }
    trace("  -> rc %d stat %d obj %.10g; fresh rc %d stat %d obj %.10g", rc, stat, obj, frc, fstat, fobj);
    ZLMfreeprob(s.env, &fresh);
}

// ---------------------------------------------------------------- good changes

std::vector<int> pick(rng_t& r, int n, int cnt) {
    std::vector<int> all(n);
    for (int k = 0; k < n; ++k) all[k] = k;
    std::shuffle(all.begin(), all.end(), r.g);
    all.resize(std::min(n, cnt));
    return all;
}

void remap_rows(model* m, const std::vector<int>& keep_new) {
    entries a;
    for (auto [k, v] : m->a)
        if (keep_new[k.first] >= 0) a[{keep_new[k.first], k.second}] = v;
    m->a = a;
}

// Delete the marked rows or columns of the plain model; mark[k] -> new index or -1.
void delete_marked(model* m, bool rows, const std::vector<int>& mark) {
    std::vector<int> to(mark.size());
    int next = 0;
    for (size_t k = 0; k < mark.size(); ++k) to[k] = mark[k] ? -1 : next++;
    auto keep = [&](auto& v) {
        std::remove_reference_t<decltype(v)> w;
        for (size_t k = 0; k < v.size(); ++k)
            if (to[k] >= 0) w.push_back(v[k]);
        v = w;
    };
    if (rows) {
        keep(m->rhs), keep(m->rng), keep(m->sense);
        if (m->names) keep(m->rname);
        remap_rows(m, to);
    } else {
        keep(m->obj), keep(m->lb), keep(m->ub);
        if (m->mip()) keep(m->ctype);
        if (m->names) keep(m->cname);
        entries a, q;
        for (auto [k, v] : m->a)
            if (to[k.second] >= 0) a[{k.first, to[k.second]}] = v;
        for (auto [k, v] : m->q)
            if (to[k.first] >= 0 && to[k.second] >= 0) q[{to[k.first], to[k.second]}] = v;
        m->a = a, m->q = q;
    }
}

double draw_bound(rng_t& r) { return r.p(0.1) ? (r.p(0.5) ? kInf : -kInf) : r.i(-6, 6); }

// One good change; the return code must be 0. Returns a description.
std::string good_change(state& s) {
    rng_t& r = *s.r;
    model& m = s.m;
    const int nc = m.ncols(), nr = m.nrows();
    char d[200];
    int rc = 0;
    const int which = r.i(0, 19);
    switch (which) {
        case 0: {  // chgbds
            if (nc == 0) return "";
            auto idx = pick(r, nc, r.i(1, 4));
            std::vector<char> lu;
            std::vector<double> bd;
            for (int j : idx) {
                const double t = r.u();
                const char c = t < 0.4 ? 'L' : t < 0.8 ? 'U' : 'B';
                double v = draw_bound(r);
                if (m.mip() && m.ctype[j] == 'B') v = r.i(0, 1);
                if (c == 'B' && std::fabs(v) >= kInf) v = r.i(-3, 3);
                lu.push_back(c), bd.push_back(v);
            }
            rc = ZLMchgbds(s.env, s.lp, (int)idx.size(), idx.data(), lu.data(), bd.data());
            // An infinite lower bound of +inf (upper of -inf) is ignored
            // with a warning.
            for (size_t k = 0; k < idx.size(); ++k) {
                if (lu[k] != 'U' && bd[k] < kInf) m.lb[idx[k]] = bd[k];
                if (lu[k] != 'L' && bd[k] > -kInf) m.ub[idx[k]] = bd[k];
            }
            std::snprintf(d, sizeof d, "chgbds %zu", idx.size());
            break;
        }
        case 1: {  // chgobj
            if (nc == 0) return "";
            auto idx = pick(r, nc, r.i(1, 4));
            std::vector<double> v;
            for (int j : idx) v.push_back(r.i(-5, 5)), m.obj[j] = v.back();
            rc = ZLMchgobj(s.env, s.lp, (int)idx.size(), idx.data(), v.data());
            std::snprintf(d, sizeof d, "chgobj %zu", idx.size());
            break;
        }
        case 2: {  // chgrhs
            if (nr == 0) return "";
            auto idx = pick(r, nr, r.i(1, 3));
            std::vector<double> v;
            for (int i : idx) v.push_back(m.rhs[i] + r.i(-2, 2)), m.rhs[i] = v.back();
            rc = ZLMchgrhs(s.env, s.lp, (int)idx.size(), idx.data(), v.data());
            std::snprintf(d, sizeof d, "chgrhs %zu", idx.size());
            break;
        }
        case 3: {  // chgrngval
            if (nr == 0) return "";
            auto idx = pick(r, nr, r.i(1, 3));
            std::vector<double> v;
            for (int i : idx) v.push_back(r.i(-4, 4)), m.rng[i] = v.back();
            rc = ZLMchgrngval(s.env, s.lp, (int)idx.size(), idx.data(), v.data());
            std::snprintf(d, sizeof d, "chgrngval %zu", idx.size());
            break;
        }
        case 4: {  // chgsense
            if (nr == 0) return "";
            auto idx = pick(r, nr, r.i(1, 3));
            std::vector<char> v;
            for (int i : idx) v.push_back("LGER"[r.i(0, 3)]), m.sense[i] = v.back();
            rc = ZLMchgsense(s.env, s.lp, (int)idx.size(), idx.data(), v.data());
            std::snprintf(d, sizeof d, "chgsense %zu", idx.size());
            break;
        }
        case 5: {  // chgcoef on the matrix, objective, rhs or range
            const int i = r.i(-1, nr - 1), j = i < 0 ? r.i(0, nc - 1) : r.i(-2, nc - 1);
            if (i < 0 && nc == 0) return "";
            if (i >= 0 && j == -2 && r.p(0.5)) return "";
            const double v = r.p(0.2) ? 0 : r.i(-5, 5);
            rc = ZLMchgcoef(s.env, s.lp, i, j, v);
            if (i == -1) m.obj[j] = v;
            else if (j == -1) m.rhs[i] = v;
            else if (j == -2) m.rng[i] = v;
            else if (v == 0) m.a.erase({i, j});
            else m.a[{i, j}] = v;
            std::snprintf(d, sizeof d, "chgcoef %d %d %g", i, j, v);
            break;
        }
        case 6: {  // chgcoeflist, distinct entries
            if (nr == 0 || nc == 0) return "";
            std::map<std::pair<int, int>, double> e;
            const int cnt = r.i(1, 5);
            for (int k = 0; k < cnt; ++k) e[{r.i(0, nr - 1), r.i(0, nc - 1)}] = r.p(0.2) ? 0 : r.i(-5, 5);
            std::vector<int> ri, ci;
            std::vector<double> v;
            for (auto [k, val] : e) {
                ri.push_back(k.first), ci.push_back(k.second), v.push_back(val);
                if (val == 0) m.a.erase(k);
                else m.a[k] = val;
            }
            rc = ZLMchgcoeflist(s.env, s.lp, (int)v.size(), ri.data(), ci.data(), v.data());
            std::snprintf(d, sizeof d, "chgcoeflist %zu", v.size());
            break;
        }
        case 7: {  // newrows
            const int cnt = r.i(1, 3);
            std::vector<double> rhs, rng;
            std::vector<char> sense;
            std::vector<std::string> names;
            std::vector<char*> np;
            for (int k = 0; k < cnt; ++k) {
                sense.push_back("LGER"[r.i(0, 3)]), rhs.push_back(r.i(-5, 5)), rng.push_back(r.i(-3, 3));
                names.push_back(new_name('r'));
            }
            for (auto& n : names) np.push_back(const_cast<char*>(n.c_str()));
            const bool with_rng = r.p(0.6) || std::count(sense.begin(), sense.end(), 'R') > 0;
            const bool with_names = m.names && r.p(0.9);
            rc = ZLMnewrows(s.env, s.lp, cnt, rhs.data(), sense.data(), with_rng ? rng.data() : nullptr,
                            with_names ? np.data() : nullptr);
            // Range values are kept when the call adds a ranged row.
            const bool ranged = std::count(sense.begin(), sense.end(), 'R') > 0;
            for (int k = 0; k < cnt; ++k) {
                m.rhs.push_back(rhs[k]), m.sense.push_back(sense[k]);
                m.rng.push_back(with_rng && ranged ? rng[k] : 0);
                if (m.names) m.rname.push_back(with_names ? names[k] : "?");
            }
            std::snprintf(d, sizeof d, "newrows %d%s", cnt, with_names ? "" : " (no names)");
            break;
        }
        case 8: {  // addrows, sometimes with new columns
            const int cnt = r.i(1, 3), ccnt = r.p(0.25) ? r.i(1, 2) : 0;
            std::vector<double> rhs, val;
            std::vector<char> sense;
            std::vector<int> beg, ind;
            std::vector<std::string> rn, cn;
            for (int k = 0; k < cnt; ++k) {
                sense.push_back("LGE"[r.i(0, 2)]), rhs.push_back(r.i(-5, 5));
                beg.push_back((int)ind.size());
                for (int j = 0; j < nc + ccnt; ++j)
                    if (r.p(0.4)) ind.push_back(j), val.push_back(r.p(0.5) ? r.i(1, 5) : -r.i(1, 5));
                rn.push_back(new_name('r'));
            }
            for (int k = 0; k < ccnt; ++k) cn.push_back(new_name('x'));
            std::vector<char*> rp, cp;
            for (auto& n : rn) rp.push_back(const_cast<char*>(n.c_str()));
            for (auto& n : cn) cp.push_back(const_cast<char*>(n.c_str()));
            ind.push_back(0), val.push_back(0);
            const bool names = m.names;
            rc = ZLMaddrows(s.env, s.lp, ccnt, cnt, (int)ind.size() - 1, rhs.data(), sense.data(), beg.data(),
                            ind.data(), val.data(), names ? cp.data() : nullptr, names ? rp.data() : nullptr);
            for (int k = 0; k < ccnt; ++k) {
                m.obj.push_back(0), m.lb.push_back(0), m.ub.push_back(kInf);
                if (m.mip()) m.ctype.push_back('C');
                if (names) m.cname.push_back(cn[k]);
            }
            for (int k = 0; k < cnt; ++k) {
                m.rhs.push_back(rhs[k]), m.sense.push_back(sense[k]), m.rng.push_back(0);
                if (names) m.rname.push_back(rn[k]);
                for (int p = beg[k]; p < (k + 1 < cnt ? beg[k + 1] : (int)ind.size() - 1); ++p)
                    m.a[{nr + k, ind[p]}] = val[p];
            }
            std::snprintf(d, sizeof d, "addrows %d rows %d cols", cnt, ccnt);
            break;
        }
        case 9: {  // newcols
            const int cnt = r.i(1, 3);
            std::vector<double> obj, lb, ub;
            std::vector<char> ct;
            std::vector<std::string> names;
            std::vector<char*> np;
            for (int k = 0; k < cnt; ++k) {
                obj.push_back(r.i(-5, 5));
                lb.push_back(r.i(-3, 1)), ub.push_back(r.p(0.2) ? kInf : lb.back() + r.i(0, 5));
                ct.push_back("CIB"[r.i(0, 2)]);
                if (ct.back() == 'B') lb.back() = 0, ub.back() = 1;
                names.push_back(new_name('x'));
            }
            for (auto& n : names) np.push_back(const_cast<char*>(n.c_str()));
            const bool with_lb = r.p(0.8), with_ub = r.p(0.8), with_names = m.names && r.p(0.9);
            const bool with_ct = m.mip() && r.p(0.8);
            rc = ZLMnewcols(s.env, s.lp, cnt, obj.data(), with_lb ? lb.data() : nullptr, with_ub ? ub.data() : nullptr,
                            with_ct ? ct.data() : nullptr, with_names ? np.data() : nullptr);
            for (int k = 0; k < cnt; ++k) {
                // A binary column without an upper bound gets 1.
                const bool binary = with_ct && ct[k] == 'B';
                m.obj.push_back(obj[k]), m.lb.push_back(with_lb ? lb[k] : 0);
                m.ub.push_back(with_ub ? ub[k] : binary ? 1 : kInf);
                if (m.mip()) m.ctype.push_back(with_ct ? ct[k] : 'C');
                if (m.names) m.cname.push_back(with_names ? names[k] : "?");
            }
            std::snprintf(d, sizeof d, "newcols %d", cnt);
            break;
        }
        case 10: {  // addcols
            const int cnt = r.i(1, 3);
            std::vector<double> obj, lb, ub, val;
            std::vector<int> beg, ind;
            std::vector<std::string> names;
            std::vector<char*> np;
            for (int k = 0; k < cnt; ++k) {
                obj.push_back(r.i(-5, 5)), lb.push_back(r.i(-2, 0)), ub.push_back(lb.back() + r.i(0, 6));
                beg.push_back((int)ind.size());
                for (int i = 0; i < nr; ++i)
                    if (r.p(0.4)) ind.push_back(i), val.push_back(r.p(0.5) ? r.i(1, 5) : -r.i(1, 5));
                names.push_back(new_name('x'));
            }
            for (auto& n : names) np.push_back(const_cast<char*>(n.c_str()));
            ind.push_back(0), val.push_back(0);
            rc = ZLMaddcols(s.env, s.lp, cnt, (int)ind.size() - 1, obj.data(), beg.data(), ind.data(), val.data(),
                            lb.data(), ub.data(), m.names ? np.data() : nullptr);
            for (int k = 0; k < cnt; ++k) {
                m.obj.push_back(obj[k]), m.lb.push_back(lb[k]), m.ub.push_back(ub[k]);
                if (m.mip()) m.ctype.push_back('C');
                if (m.names) m.cname.push_back(names[k]);
                for (int p = beg[k]; p < (k + 1 < cnt ? beg[k + 1] : (int)ind.size() - 1); ++p)
                    m.a[{ind[p], nc + k}] = val[p];
            }
            std::snprintf(d, sizeof d, "addcols %d", cnt);
            break;
        }
        case 11:
        case 12: {  // delrows / delcols by range (begin > end allowed: nothing)
            const bool rows = which == 11;
            const int n = rows ? nr : nc;
            if (n == 0 || (!rows && n == 1)) return "";
            int b = r.i(0, n - 1), e = std::min(n - 1, b + r.i(0, 2));
            if (!rows && e - b + 1 >= n) e = b;
            rc = rows ? ZLMdelrows(s.env, s.lp, b, e) : ZLMdelcols(s.env, s.lp, b, e);
            std::vector<int> mark(n, 0);
            for (int k = b; k <= e; ++k) mark[k] = 1;
            delete_marked(&m, rows, mark);
            std::snprintf(d, sizeof d, "del%s %d %d", rows ? "rows" : "cols", b, e);
            break;
        }
        case 13:
        case 14: {  // delsetrows / delsetcols: the new indices come back
            const bool rows = which == 13;
            const int n = rows ? nr : nc;
            if (n == 0 || (!rows && n == 1)) return "";
            std::vector<int> mark(n);
            int count = 0;
            for (int k = 0; k < n; ++k) mark[k] = r.p(0.25), count += mark[k];
            if (!rows && count == n) mark[0] = 0;
            std::vector<int> ds = mark;
            rc = rows ? ZLMdelsetrows(s.env, s.lp, ds.data()) : ZLMdelsetcols(s.env, s.lp, ds.data());
            int next = 0;
            for (int k = 0; k < n && rc == 0; ++k) {
                const int want = mark[k] ? -1 : next++;
                if (ds[k] != want) {
                    fault("delset%s answers %d for entry %d, not %d", rows ? "rows" : "cols", ds[k], k, want);
                    break;
                }
            }
            delete_marked(&m, rows, mark);
            std::snprintf(d, sizeof d, "delset%s", rows ? "rows" : "cols");
            break;
        }
        case 15: {  // chgctype
            if (!m.mip() || nc == 0) return "";
            auto idx = pick(r, nc, r.i(1, 3));
            std::vector<char> ct;
            for (int j : idx) {
                char c = "CI"[r.i(0, 1)];
                if (m.lb[j] >= 0 && m.ub[j] <= 1 && r.p(0.5)) c = 'B';
                ct.push_back(c), m.ctype[j] = c;
            }
            rc = ZLMchgctype(s.env, s.lp, (int)idx.size(), idx.data(), ct.data());
            std::snprintf(d, sizeof d, "chgctype %zu", idx.size());
            break;
        }
        case 16: {  // chgqpcoef keeping the matrix diagonally dominant
            if (!m.quad() || nc == 0) return "";
            const int i = r.i(0, nc - 1), j = r.p(0.5) ? i : r.i(0, nc - 1);
            const double sign = m.objsen == ZLM_MAX ? -1 : 1;
            double v = i == j ? sign * r.i(0, nc + 2) : (r.p(0.3) ? 0 : r.p(0.5) ? 1 : -1);
            model t = m;
            if (v == 0) t.q.erase({i, j}), t.q.erase({j, i});
            else t.q[{i, j}] = t.q[{j, i}] = v;
            model probe = t;
            if (m.objsen == ZLM_MAX)
                for (auto& [k, val] : probe.q) val = -val;
            if (!diag_dominant(probe)) return "";
            rc = ZLMchgqpcoef(s.env, s.lp, i, j, v);
            m.q = t.q;
            std::snprintf(d, sizeof d, "chgqpcoef %d %d %g", i, j, v);
            break;
        }
        case 17: {  // names
            if (!m.names) return "";
            const bool rows = r.p(0.5);
            const int n = rows ? nr : nc;
            if (n == 0) return "";
            auto idx = pick(r, n, r.i(1, 3));
            std::vector<std::string> nn;
            std::vector<char*> np;
            for (size_t k = 0; k < idx.size(); ++k) nn.push_back(new_name(rows ? 'r' : 'x'));
            for (auto& x : nn) np.push_back(const_cast<char*>(x.c_str()));
            if (idx.size() == 1 && r.p(0.5)) {
                rc = ZLMchgname(s.env, s.lp, rows ? 'r' : 'c', idx[0], np[0]);
            } else {
                rc = rows ? ZLMchgrowname(s.env, s.lp, (int)idx.size(), idx.data(), np.data())
                          : ZLMchgcolname(s.env, s.lp, (int)idx.size(), idx.data(), np.data());
            }
            for (size_t k = 0; k < idx.size(); ++k) (rows ? m.rname : m.cname)[idx[k]] = nn[k];
            std::snprintf(d, sizeof d, "chg%sname %zu", rows ? "row" : "col", idx.size());
            break;
        }
        case 18: {  // sense, offset, problem name
            const int t = r.i(0, 2);
            if (t == 0 && !m.quad()) {
                m.objsen = -m.objsen;
                rc = ZLMchgobjsen(s.env, s.lp, m.objsen);
            } else if (t == 1) {
                m.offset = r.i(-9, 9);
                rc = ZLMchgobjoffset(s.env, s.lp, m.offset);
            } else {
                m.probname = new_name('p');
                rc = ZLMchgprobname(s.env, s.lp, m.probname.c_str());
            }
            std::snprintf(d, sizeof d, "objsen/offset/probname %d", t);
            break;
        }
        default: {  // problem type between LP and MILP, QP and MIQP
            int to = m.type;
            if (m.type == ZLMPROB_LP) to = ZLMPROB_MILP;
            else if (m.type == ZLMPROB_MILP) to = ZLMPROB_LP;
            else if (m.type == ZLMPROB_QP) to = ZLMPROB_MIQP;
            else to = ZLMPROB_QP;
            rc = ZLMchgprobtype(s.env, s.lp, to);
            if (to == ZLMPROB_MILP || to == ZLMPROB_MIQP) m.ctype.assign(nc, 'C');
            else m.ctype.clear();
            m.type = to;
            std::snprintf(d, sizeof d, "chgprobtype %d", to);
            break;
        }
    }
    if (rc != 0) fault("%s answers %d", d, rc);
    return d;
}

// ---------------------------------------------------------------- bad calls

// A range (begin, end) of which at least one end is out.
std::pair<int, int> bad_range(rng_t& r, int n) {
    switch (r.i(0, 3)) {
        case 0: return {-r.i(1, 3), r.i(-1, n - 1)};
        case 1: return {r.i(0, n), n + r.i(0, 2)};
        case 2: return {-1, n};
        default: return {r.i(-5, -1), -r.i(1, 5) - 5};
    }
}

// One index past either end.
int bad_index(rng_t& r, int n) { return r.p(0.5) ? -r.i(1, 3) : n + r.i(0, 2); }

struct bad_call {
    std::string what;
    int rc = 0;
    std::vector<int> codes;  // acceptable codes (empty: any error)
    bool lenient = false;    // 0 is a fair answer too, its change taken as made
};

bad_call bad_change(state& s) {
    rng_t& r = *s.r;
    const model& m = s.m;
    const int nc = m.ncols(), nr = m.nrows();
    bad_call b;
    const double nan = std::nan("");
    const int which = r.i(0, 22);
    // A list whose last entry is the bad one.
    auto list = [&](int n, int cnt) {
        auto v = pick(r, n, cnt);
        v.push_back(bad_index(r, n));
        return v;
    };
    switch (which) {
        case 0: {
            auto idx = list(nc, r.i(0, 3));
            std::vector<char> lu(idx.size(), 'L');
            std::vector<double> bd(idx.size(), 1.0);
            b.rc = ZLMchgbds(s.env, s.lp, (int)idx.size(), idx.data(), lu.data(), bd.data());
            b.what = "chgbds bad index", b.codes = {ZLMERR_COL_INDEX_RANGE, ZLMERR_INDEX_RANGE};
            break;
        }
        case 1: {
            if (nc == 0) return b;
            auto idx = pick(r, nc, r.i(1, 3));
            std::vector<char> lu(idx.size(), 'U');
            std::vector<double> bd(idx.size(), 2.0);
            if (r.p(0.5)) lu.back() = "XlbuE"[r.i(0, 4)], b.what = "chgbds bad letter", b.codes = {ZLMERR_BAD_LUB};
            else bd.back() = nan, b.what = "chgbds bad number", b.codes = {ZLMERR_NAN};
            b.rc = ZLMchgbds(s.env, s.lp, (int)idx.size(), idx.data(), lu.data(), bd.data());
            break;
        }
        case 2: {
            const int t = r.i(0, 2);
            std::vector<int> idx{0};
            std::vector<char> lu{'L'};
            std::vector<double> bd{0.0};
            b.rc = ZLMchgbds(s.env, s.lp, t == 0 ? -1 : 1, t == 1 ? nullptr : idx.data(), lu.data(),
                             t == 2 ? nullptr : bd.data());
            b.what = "chgbds negative count or NULL", b.codes = {t == 0 ? ZLMERR_BAD_ARGUMENT : ZLMERR_NULL_POINTER};
            if (t != 0 && nc == 0) b.codes.clear();
            break;
        }
        case 3: {
            auto idx = list(nc, r.i(0, 3));
            std::vector<double> v(idx.size(), 3.0);
            b.rc = ZLMchgobj(s.env, s.lp, (int)idx.size(), idx.data(), v.data());
            b.what = "chgobj bad index", b.codes = {ZLMERR_COL_INDEX_RANGE, ZLMERR_INDEX_RANGE};
            break;
        }
        case 4: {
            if (nc == 0) return b;
            auto idx = pick(r, nc, r.i(1, 3));
            std::vector<double> v(idx.size(), 3.0);
            v.back() = r.p(0.5) ? nan : -HUGE_VAL;
            b.rc = ZLMchgobj(s.env, s.lp, (int)idx.size(), idx.data(), v.data());
            b.what = "chgobj bad number", b.codes = {ZLMERR_NAN, ZLMERR_DBL_MAX};
            break;
        }
        case 5: {
            auto idx = list(nr, r.i(0, 3));
            std::vector<double> v(idx.size(), 1.0);
            const int t = r.i(0, 1);
            b.rc = t == 0 ? ZLMchgrhs(s.env, s.lp, (int)idx.size(), idx.data(), v.data())
                          : ZLMchgrngval(s.env, s.lp, (int)idx.size(), idx.data(), v.data());
            b.what = t == 0 ? "chgrhs bad index" : "chgrngval bad index";
            b.codes = {ZLMERR_ROW_INDEX_RANGE, ZLMERR_INDEX_RANGE};
            break;
        }
        case 6: {
            if (nr == 0) return b;
            auto idx = pick(r, nr, r.i(1, 3));
            std::vector<double> v(idx.size(), 1.0);
            v.back() = r.p(0.5) ? nan : HUGE_VAL;
            const int t = r.i(0, 1);
            b.rc = t == 0 ? ZLMchgrhs(s.env, s.lp, (int)idx.size(), idx.data(), v.data())
                          : ZLMchgrngval(s.env, s.lp, (int)idx.size(), idx.data(), v.data());
            b.what = t == 0 ? "chgrhs bad number" : "chgrngval bad number";
            b.codes = {ZLMERR_NAN, ZLMERR_DBL_MAX};
            break;
        }
        case 7: {
            const bool badidx = nr == 0 || r.p(0.5);
            auto idx = badidx ? list(nr, r.i(0, 3)) : pick(r, nr, r.i(1, 3));
            std::vector<char> v(idx.size(), 'G');
            if (!badidx) v.back() = "lgNx0"[r.i(0, 4)];
            b.rc = ZLMchgsense(s.env, s.lp, (int)idx.size(), idx.data(), v.data());
            b.what = badidx ? "chgsense bad index" : "chgsense bad letter";
            b.codes = badidx ? std::vector<int>{ZLMERR_ROW_INDEX_RANGE, ZLMERR_INDEX_RANGE}
                             : std::vector<int>{ZLMERR_BAD_SENSE};
            break;
        }
        case 8: {
            const int t = r.i(0, 3);
            int i = r.i(-1, nr - 1), j = r.i(0, nc - 1);
            double v = 1;
            if (t == 0) i = r.p(0.5) ? -2 - r.i(0, 2) : nr + r.i(0, 2);
            else if (t == 1) j = r.p(0.5) ? -3 - r.i(0, 2) : nc + r.i(0, 2);
            else if (t == 2) i = -1, j = -2, b.codes = {ZLMERR_NO_RHS_IN_OBJ};  // the objective has no range
            else v = r.p(0.5) ? nan : HUGE_VAL;
            if (t == 3 && nc == 0) return b;
            b.rc = ZLMchgcoef(s.env, s.lp, i, j, v);
            b.what = "chgcoef " + std::to_string(i) + " " + std::to_string(j) + " " + std::to_string(v);
            if (t == 3) b.codes = {ZLMERR_NAN, ZLMERR_DBL_MAX};
            break;
        }
        case 9: {
            if (nr == 0 || nc == 0) return b;
            const int cnt = r.i(1, 4);
            std::vector<int> ri, ci;
            std::vector<double> v;
            for (int k = 0; k < cnt; ++k) ri.push_back(k % nr), ci.push_back(k / nr % nc), v.push_back(7);
            const int t = r.i(0, 2);
            if (t == 0) ri.back() = r.p(0.5) ? -2 - r.i(0, 2) : nr + r.i(0, 2), b.codes = {ZLMERR_ROW_INDEX_RANGE, ZLMERR_INDEX_RANGE};
            else if (t == 1) ci.back() = r.p(0.5) ? -3 - r.i(0, 2) : nc + r.i(0, 2), b.codes = {ZLMERR_COL_INDEX_RANGE, ZLMERR_INDEX_RANGE};
            else v.back() = nan, b.codes = {ZLMERR_NAN};
            b.rc = ZLMchgcoeflist(s.env, s.lp, cnt, ri.data(), ci.data(), v.data());
            b.what = "chgcoeflist bad entry " + std::to_string(t);
            break;
        }
        case 10: {
            int bgn = 0, end = 0;
            const bool rows = r.p(0.5);
            std::tie(bgn, end) = bad_range(r, rows ? nr : nc);
            if (r.p(0.2) && (rows ? nr : nc) > 0) bgn = r.i(1, rows ? nr : nc), end = bgn - 1;
            b.rc = rows ? ZLMdelrows(s.env, s.lp, bgn, end) : ZLMdelcols(s.env, s.lp, bgn, end);
            b.what = std::string(rows ? "delrows " : "delcols ") + std::to_string(bgn) + " " + std::to_string(end);
            b.codes = {ZLMERR_INDEX_RANGE};
            break;
        }
        case 11: {
            const bool rows = r.p(0.5);
            b.rc = rows ? ZLMdelsetrows(s.env, s.lp, nullptr) : ZLMdelsetcols(s.env, s.lp, nullptr);
            b.what = rows ? "delsetrows NULL" : "delsetcols NULL";
            if ((rows ? nr : nc) > 0) b.codes = {ZLMERR_NULL_POINTER};
            else if (b.rc == 0) b.what.clear();
            break;
        }
        case 12: {  // addrows with one bad entry in the last row
            const int cnt = r.i(1, 3);
            std::vector<double> rhs(cnt, 1.0), val;
            std::vector<char> sense(cnt, 'L');
            std::vector<int> beg, ind;
            for (int k = 0; k < cnt; ++k) {
                beg.push_back((int)ind.size());
                for (int j = 0; j < nc; ++j)
                    if (r.p(0.5)) ind.push_back(j), val.push_back(1);
            }
            const int t = r.i(0, 4);
            if (t == 0) ind.push_back(bad_index(r, nc)), val.push_back(1), b.codes = {ZLMERR_COL_INDEX_RANGE, ZLMERR_INDEX_RANGE};
            else if (t == 1) ind.push_back(0), val.push_back(nan), b.codes = {ZLMERR_NAN};
            else if (t == 2) sense.back() = 'X', b.codes = {ZLMERR_BAD_SENSE};
            else if (t == 3) rhs.back() = nan, b.codes = {ZLMERR_NAN};
            else if (cnt > 1) beg.back() = (int)ind.size() + 1, b.codes = {};
            else return b;
            if ((t == 1) && nc == 0) return b;
            ind.push_back(0), val.push_back(0);
            b.rc = ZLMaddrows(s.env, s.lp, 0, cnt, (int)ind.size() - 1, rhs.data(), sense.data(), beg.data(),
                              ind.data(), val.data(), nullptr, nullptr);
            b.what = "addrows bad " + std::to_string(t);
            break;
        }
        case 13: {  // addcols with one bad entry
            const int cnt = r.i(1, 3);
            std::vector<double> obj(cnt, 1.0), lb(cnt, 0.0), ub(cnt, 4.0), val;
            std::vector<int> beg, ind;
            for (int k = 0; k < cnt; ++k) {
                beg.push_back((int)ind.size());
                for (int i = 0; i < nr; ++i)
                    if (r.p(0.5)) ind.push_back(i), val.push_back(1);
            }
            const int t = r.i(0, 3);
            if (t == 0) ind.push_back(bad_index(r, nr)), val.push_back(1), b.codes = {ZLMERR_ROW_INDEX_RANGE, ZLMERR_INDEX_RANGE};
            else if (t == 1) lb.back() = nan, b.codes = {ZLMERR_NAN};
            else if (t == 2) obj.back() = HUGE_VAL, b.codes = {ZLMERR_DBL_MAX};
            else if (nr > 0) ind.push_back(0), val.push_back(nan), b.codes = {ZLMERR_NAN};
            else return b;
            ind.push_back(0), val.push_back(0);
            b.rc = ZLMaddcols(s.env, s.lp, cnt, (int)ind.size() - 1, obj.data(), beg.data(), ind.data(), val.data(),
                              lb.data(), ub.data(), nullptr);
            b.what = "addcols bad " + std::to_string(t);
            break;
        }
        case 14: {
            const int cnt = r.i(1, 3);
            std::vector<double> rhs(cnt, 0.0), rng(cnt, 0.0);
            std::vector<char> sense(cnt, 'E');
            const int t = r.i(0, 2);
            if (t == 0) sense.back() = 'Q', b.codes = {ZLMERR_BAD_SENSE};
            else if (t == 1) rhs.back() = nan, b.codes = {ZLMERR_NAN};
            else rng.back() = HUGE_VAL, b.codes = {ZLMERR_DBL_MAX};
            b.rc = ZLMnewrows(s.env, s.lp, cnt, rhs.data(), sense.data(), rng.data(), nullptr);
            b.what = "newrows bad " + std::to_string(t);
            break;
        }
        case 15: {
            const int cnt = r.i(1, 3);
            std::vector<double> obj(cnt, 0.0), lb(cnt, 0.0), ub(cnt, 1.0);
            std::vector<char> ct(cnt, 'C');
            const int t = r.i(0, 2);
            if (t == 0) ct.back() = 'Z', b.codes = {ZLMERR_BAD_CTYPE};
            else if (t == 1) ub.back() = nan, b.codes = {ZLMERR_NAN};
            else obj.back() = -HUGE_VAL, b.codes = {ZLMERR_DBL_MAX};
            b.rc = ZLMnewcols(s.env, s.lp, cnt, obj.data(), lb.data(), ub.data(), t == 0 || m.mip() ? ct.data() : nullptr,
                              nullptr);
            b.what = "newcols bad " + std::to_string(t);
            break;
        }
        case 16: {
            if (!m.mip()) return b;
            const bool badidx = nc == 0 || r.p(0.5);
            auto idx = badidx ? list(nc, r.i(0, 2)) : pick(r, nc, r.i(1, 3));
            std::vector<char> ct(idx.size(), 'I');
            if (!badidx) ct.back() = "xcQ7"[r.i(0, 3)];
            b.rc = ZLMchgctype(s.env, s.lp, (int)idx.size(), idx.data(), ct.data());
            b.what = badidx ? "chgctype bad index" : "chgctype bad letter";
            b.codes = badidx ? std::vector<int>{ZLMERR_COL_INDEX_RANGE, ZLMERR_INDEX_RANGE}
                             : std::vector<int>{ZLMERR_BAD_CTYPE};
            break;
        }
        case 17: {
            if (!m.quad()) return b;
            int i = r.i(0, nc - 1), j = r.i(0, nc - 1);
            double v = 1;
            const int t = r.i(0, 2);
            if (t == 0) i = bad_index(r, nc);
            else if (t == 1) j = bad_index(r, nc);
            else v = nan, b.codes = {ZLMERR_NAN};
            b.rc = ZLMchgqpcoef(s.env, s.lp, i, j, v);
            b.what = "chgqpcoef bad " + std::to_string(t);
            break;
        }
        case 18: {
            const int t = r.i(0, 3);
            const bool rows = r.p(0.5);
            const int n = rows ? nr : nc;
            if (t == 0) {
                b.rc = ZLMchgname(s.env, s.lp, "xyR"[r.i(0, 2)], 0, "zz");
                b.what = "chgname bad key";
            } else if (t == 1) {
                b.rc = ZLMchgname(s.env, s.lp, rows ? 'r' : 'c', bad_index(r, n), "zz");
                b.what = "chgname bad index";
            } else {
                auto idx = n > 0 ? pick(r, n, r.i(1, 3)) : std::vector<int>{};
                if (idx.empty()) return b;
                std::vector<std::string> nn;
                for (size_t k = 0; k < idx.size(); ++k) nn.push_back(new_name('z'));
                std::vector<char*> np;
                for (auto& x : nn) np.push_back(const_cast<char*>(x.c_str()));
                if (t == 2) np.back() = nullptr, b.lenient = true;
                else idx.back() = bad_index(r, n);
                b.rc = rows ? ZLMchgrowname(s.env, s.lp, (int)idx.size(), idx.data(), np.data())
                            : ZLMchgcolname(s.env, s.lp, (int)idx.size(), idx.data(), np.data());
                b.what = std::string(rows ? "chgrowname" : "chgcolname") + (t == 2 ? " NULL name" : " bad index");
            }
            break;
        }
        case 19: {
            const int v = r.p(0.5) ? 0 : r.p(0.5) ? 2 : -7;
            b.rc = ZLMchgobjsen(s.env, s.lp, v);
            b.what = "chgobjsen " + std::to_string(v), b.codes = {ZLMERR_BAD_ARGUMENT};
            break;
        }
        case 20: {
            const int v = r.p(0.5) ? 2 : r.p(0.5) ? -1 : 99;
            b.rc = ZLMchgprobtype(s.env, s.lp, v);
            b.what = "chgprobtype " + std::to_string(v);
            break;
        }
        case 21: {
            b.rc = ZLMchgobjoffset(s.env, s.lp, r.p(0.5) ? nan : HUGE_VAL);
            b.what = "chgobjoffset bad number", b.codes = {ZLMERR_NAN, ZLMERR_DBL_MAX};
            break;
        }
        default: {  // negative counts
            const int t = r.i(0, 3);
            std::vector<int> idx{0};
            std::vector<double> v{1};
            std::vector<char> c{'L'};
            if (t == 0) b.rc = ZLMchgobj(s.env, s.lp, -1, idx.data(), v.data());
            else if (t == 1) b.rc = ZLMchgrhs(s.env, s.lp, -2, idx.data(), v.data());
            else if (t == 2) b.rc = ZLMnewrows(s.env, s.lp, -1, v.data(), c.data(), nullptr, nullptr);
            else b.rc = ZLMnewcols(s.env, s.lp, -3, v.data(), nullptr, nullptr, nullptr, nullptr);
            b.what = "negative count " + std::to_string(t), b.codes = {ZLMERR_BAD_ARGUMENT};
            break;
        }
    }
    return b;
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
    if ((t == 3 || t == 4) && !s.m.names) return;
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
        else if (surplus != space - need) fault("%s space %ld of %ld: surplus %d", what, space, need, surplus);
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

bool adopt_names(model* m, const model& snap) {
    if (m->names != snap.names || m->cname.size() != snap.cname.size() || m->rname.size() != snap.rname.size())
        return false;
    for (size_t k = 0; k < m->cname.size(); ++k)
        if (m->cname[k] == "?") m->cname[k] = snap.cname[k];
    for (size_t k = 0; k < m->rname.size(); ++k)
        if (m->rname[k] == "?") m->rname[k] = snap.rname[k];
    return true;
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
            const bool number = std::find(b.codes.begin(), b.codes.end(), ZLMERR_NAN) != b.codes.end() ||
                                std::find(b.codes.begin(), b.codes.end(), ZLMERR_DBL_MAX) != b.codes.end();
            if (b.rc == 0 && (b.lenient || (number && !g_datacheck))) {
                // Taken as given without the data check: the sequence goes
                // on with it (nothing may crash or hang on it).
                s.m = after;
                continue;
            }
            if (b.rc == 0) {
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
