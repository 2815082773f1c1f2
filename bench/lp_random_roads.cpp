// Random LPs through every LP road, every claim checked on the user's model.
//
// Each draw is a small-to-medium LP shaped to give presolve work (ranged,
// equality, empty, singleton and duplicate rows; free, fixed, empty,
// singleton and parallel columns; doubleton equations; big and tiny row
// scales; min and max; an objective constant), built with a known answer
// class: optimal (a feasible point and a dual-feasible objective are built
// in), infeasible (a contradiction is planted), unbounded (a ray of new
// columns is planted) or both infeasible and dual infeasible. Every draw is
// solved by the primal and dual simplex, the barrier with and without
// crossover, sifting, concurrent, the network road and the automatic choice,
// each with presolve on and off, and by both simplex methods under several
// presolve settings; then warm re-solves after modifications are held
// against cold solves of the modified model.
//
// The checks read only the model as drawn, never the solver's data: an
// optimum must hold rows and bounds, carry the objective it reports, have
// slacks that match its rows, duals and reduced costs that are dual feasible
// with complementary slackness and a dual objective equal to the primal one,
// and a basis (when it has one) whose nonbasic columns and rows sit at their
// bounds. An infeasibility claim with a Farkas certificate must prove it; an
// unboundedness claim with a ray must carry a ray. Every road must agree with
// the class the draw was built with and with the other roads' optimal value;
// two optima apart by no more than one point's violations within the
// tolerance allow (weak duality on the other's duals) print as a note.
//
//   lp_random_roads SEEDS [FIRST [ROAD|all [-v]]]
//
// Seeds from 100000 on draw medium-sized LPs of the same kinds; seeds from
// 200000 on draw small LPs scaled badly (the entries of a column spread over
// 1e-12 .. 1e4), solved with scaling off on every road.
//
// Prints every fault as "seed S road R: what"; with a road name only that
// road (and the reference) is run, -v writes the model to
// lp-random-roads-S.lp and .sav and turns the solver's log on. With
// LP_RANDOM_ROADS_WEAK set in the environment every weaker status (5, 6,
// 21, 22) is listed as "weak: seed S road R status N".
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

constexpr double kInf = 1e20;

enum answer_class { kOptimal, kInfeasible, kUnbounded, kBothInfeasible };
const char* const kClassName[] = {"optimal", "infeasible", "unbounded", "infeasible and dual infeasible"};

struct lp_model {
    int objsen = ZLM_MIN;
    double offset = 0;
    std::vector<double> obj, lb, ub;
    std::vector<char> sense;
    std::vector<double> rhs, rng;
    std::vector<std::vector<std::pair<int, double>>> rows;
    answer_class truth = kOptimal;
    int ncols() const { return (int)obj.size(); }
    int nrows() const { return (int)rhs.size(); }
    // The row's activity interval [lo, hi].
    void limits(int i, double* lo, double* hi) const {
        switch (sense[i]) {
        case 'L': *lo = -kInf, *hi = rhs[i]; break;
        case 'G': *lo = rhs[i], *hi = kInf; break;
        case 'E': *lo = *hi = rhs[i]; break;
        default:
            *lo = rhs[i] + std::min(0.0, rng[i]);
            *hi = rhs[i] + std::max(0.0, rng[i]);
        }
    }
};

struct rng_t {
    std::mt19937_64 g;
    explicit rng_t(unsigned long long s) : g(s) {}
    double u() { return std::uniform_real_distribution<double>(0, 1)(g); }
    int i(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); }  // inclusive
    bool p(double q) { return u() < q; }
};

double activity(const lp_model& m, int i, const std::vector<double>& x, double* absum) {
    double a = 0, s = 0;
    for (auto [j, v] : m.rows[i]) a += v * x[j], s += std::fabs(v * x[j]);
    if (absum != nullptr) *absum = s;
    return a;
}

// A feasible point x0 inside the bounds, rows with rhs around A x0, an
// objective c = A^T y + d with y and d of the signs that make the LP dual
// feasible: the draw has an optimum. Shapes that give presolve work are
// mixed in.
// Shapes: small general LPs; wide ones (many more columns than rows, the
// sifting road's kind); flow networks (node rows over arcs) with a few
// side rows, for the network road and its extraction from an LP.
// Seeds from 100000 draw medium LPs instead (up to 150 rows and 250
// columns, row scales of 1e-4 to 1e4), so that the small seeds keep their
// models.
// Seeds from 200000 draw small LPs whose entries are multiplied by powers
// of ten from 1e-12 to 1e4 and solve them unscaled: the entries the solver
// takes for rounding are then data, and a ratio test or a ray query that
// passes over them answers for another model.
enum shape { kSmall, kWide, kNetwork, kMedium, kBadlyScaled };
constexpr int kMediumSeeds = 100000;
constexpr int kBadlyScaledSeeds = 200000;

lp_model draw_optimal(rng_t& r, shape sh) {
    lp_model m;
    const int nodes = r.i(4, 25), arcs = nodes + r.i(2, 3 * nodes);
    const int n = sh == kWide ? r.i(120, 400) : sh == kNetwork ? arcs : sh == kMedium ? r.i(50, 250) : r.i(4, 45);
    const int mm = sh == kWide ? r.i(5, 25) : sh == kNetwork ? r.i(0, 3) : sh == kMedium ? r.i(40, 150) : r.i(3, 35);
    const double density = sh == kWide || sh == kMedium ? 0.03 + 0.08 * r.u() : 0.08 + 0.25 * r.u();
    const int exponent = sh == kMedium ? 4 : 3;
    std::vector<double> x0(n);
    m.obj.assign(n, 0), m.lb.resize(n), m.ub.resize(n);
    std::vector<std::pair<int, int>> ends;  // arc tail and head
    if (sh == kNetwork) {
        for (int j = 0; j < n; ++j) {
            const int t = j < nodes ? j : r.i(0, nodes - 1);
            int h = j < nodes ? (j + 1) % nodes : r.i(0, nodes - 2);
            if (j >= nodes && h >= t) ++h;
            ends.emplace_back(t, h);
            m.lb[j] = 0, m.ub[j] = r.p(0.3) ? kInf : r.i(1, 12);
            x0[j] = r.p(0.4) ? 0 : m.ub[j] < kInf ? r.i(0, (int)m.ub[j]) : r.i(0, 6);
        }
    }
    for (int j = 0; j < n && sh != kNetwork; ++j) {
        const double t = r.u();
        const double a = r.i(-5, 5), w = r.i(0, 8);
        if (t < 0.1) m.lb[j] = -kInf, m.ub[j] = kInf, x0[j] = r.i(-4, 4);
        else if (t < 0.18) m.lb[j] = m.ub[j] = a, x0[j] = a;
        else if (t < 0.45) m.lb[j] = a, m.ub[j] = kInf, x0[j] = a + r.i(0, 3) * r.p(0.6);
        else if (t < 0.52) m.lb[j] = -kInf, m.ub[j] = a, x0[j] = a - r.i(0, 3) * r.p(0.6);
        else m.lb[j] = a, m.ub[j] = a + w, x0[j] = r.p(0.3) ? a : r.p(0.3) ? a + w : a + r.i(0, (int)w);
    }
    auto add_row = [&](std::vector<std::pair<int, double>> row) {
        double act = 0;
        for (auto [j, v] : row) act += v * x0[j];
        const double t = r.u();
        char s = t < 0.35 ? 'L' : t < 0.65 ? 'G' : t < 0.85 ? 'E' : 'R';
        double b = act, g = 0;
        const double slack = r.p(0.4) ? 0 : r.i(1, 6) * (std::fabs(act) > 100 ? std::fabs(act) * 0.01 : 1);
        if (s == 'L') b = act + slack;
        if (s == 'G') b = act - slack;
        if (s == 'R') {
            g = r.i(0, 6) * (r.p(0.5) ? 1 : -1);
            b = g >= 0 ? act - std::floor(r.u() * (g + 1)) : act + std::floor(r.u() * (-g + 1));
        }
        m.rows.push_back(std::move(row)), m.sense.push_back(s), m.rhs.push_back(b), m.rng.push_back(g);
    };
    if (sh == kNetwork) {
        // Node rows: flow out minus flow in; mostly balances, some one-sided.
        std::vector<std::vector<std::pair<int, double>>> node_rows(nodes);
        for (int j = 0; j < n; ++j)
            node_rows[ends[j].first].emplace_back(j, 1.0), node_rows[ends[j].second].emplace_back(j, -1.0);
        for (auto& row : node_rows) {
            std::sort(row.begin(), row.end());
            double act = 0;
            for (auto [j, v] : row) act += v * x0[j];
            const double t = r.u();
            const char sn = t < 0.8 ? 'E' : t < 0.9 ? 'L' : 'G';
            m.rows.push_back(row), m.sense.push_back(sn), m.rng.push_back(0);
            m.rhs.push_back(sn == 'E' ? act : sn == 'L' ? act + r.i(0, 3) : act - r.i(0, 3));
        }
    }
    for (int i = 0; i < mm; ++i) {
        std::vector<std::pair<int, double>> row;
        // A badly scaled row either carries one power of ten, so that the
        // rows of a column lie far apart, or spreads its own entries.
        const bool spread = sh == kBadlyScaled && r.p(0.5);
        const double scale = sh == kBadlyScaled ? (spread ? 1 : std::pow(10.0, r.i(-12, 4)))
                             : r.p(0.15)       ? std::pow(10.0, r.i(-exponent, exponent))
                                               : 1;
        for (int j = 0; j < n; ++j)
            if (r.p(density)) {
                double v = r.i(-9, 9);
                if (v == 0) v = 1;
                if (spread && r.p(0.5)) v *= std::pow(10.0, r.i(-12, 4));
                row.emplace_back(j, v * scale);
            }
        add_row(std::move(row));
    }
    // Structures: singleton rows, duplicate and parallel rows, doubleton
    // equations, an empty row, an empty column, a parallel column.
    const int extras = sh == kNetwork ? 0 : r.i(0, 6);
    for (int e = 0; e < extras; ++e) {
        const double t = r.u();
        if (t < 0.25) {
            add_row({{r.i(0, n - 1), (double)r.i(1, 4) * (r.p(0.5) ? 1 : -1)}});
        } else if (t < 0.45 && m.nrows() > 0) {
            auto row = m.rows[r.i(0, m.nrows() - 1)];
            const double f = r.p(0.5) ? 1 : r.i(-3, 3) == 0 ? 2 : r.i(2, 3) * (r.p(0.5) ? 1 : -1);
            for (auto& [j, v] : row) v *= f;
            add_row(std::move(row));
        } else if (t < 0.65 && n >= 2) {
            const int a = r.i(0, n - 1), b = (a + r.i(1, n - 1)) % n;
            std::vector<std::pair<int, double>> row = {{std::min(a, b), (double)r.i(1, 3)}, {std::max(a, b), -(double)r.i(1, 3)}};
            double act = 0;
            for (auto [j, v] : row) act += v * x0[j];
            m.rows.push_back(row), m.sense.push_back('E'), m.rhs.push_back(act), m.rng.push_back(0);
        } else if (t < 0.72) {
            m.rows.push_back({}), m.sense.push_back('L'), m.rhs.push_back(r.i(0, 3)), m.rng.push_back(0);
        } else if (t < 0.86) {
            // A column copying another's entries (parallel columns).
            const int src = r.i(0, n - 1);
            const int j = m.ncols();
            const double f = r.i(1, 3) * (r.p(0.7) ? 1 : -1);
            m.lb.push_back(0), m.ub.push_back(r.p(0.5) ? kInf : r.i(1, 5)), m.obj.push_back(0), x0.push_back(0);
            for (auto& row : m.rows)
                for (std::size_t k = 0; k < row.size(); ++k)
                    if (row[k].first == src) {
                        row.emplace_back(j, row[k].second * f);
                        break;
                    }
        } else {
            const double a = r.i(-3, 3);
            m.lb.push_back(a), m.ub.push_back(r.p(0.5) ? kInf : a + r.i(0, 4)), m.obj.push_back(0), x0.push_back(a);
        }
    }
    // Dual-feasible objective: y of the row signs, d of the bound signs, for
    // a minimization; a maximization takes the negated objective.
    const int nn = m.ncols();
    std::vector<double> y(m.nrows(), 0);
    for (int i = 0; i < m.nrows(); ++i) {
        if (r.p(0.45)) continue;  // zero duals make degenerate, multiple optima
        const double v = r.i(1, 6);
        y[i] = m.sense[i] == 'L' ? -v : m.sense[i] == 'G' ? v : v * (r.p(0.5) ? 1 : -1);
    }
    std::vector<double> c(nn, 0);
    for (int i = 0; i < m.nrows(); ++i)
        for (auto [j, v] : m.rows[i]) c[j] += y[i] * v;
    for (int j = 0; j < nn; ++j) {
        if (r.p(0.4)) continue;
        const double d = r.i(0, 5);
        const bool lo = m.lb[j] > -kInf, hi = m.ub[j] < kInf;
        if (lo && hi) c[j] += r.p(0.5) ? d : -d;
        else if (lo) c[j] += d;
        else if (hi) c[j] -= d;
    }
    // Ranged rows: y's sign picks the active end, both finite; nothing to do.
    m.objsen = r.p(0.5) ? ZLM_MIN : ZLM_MAX;
    for (int j = 0; j < nn; ++j) m.obj[j] = m.objsen == ZLM_MIN ? c[j] : -c[j];
    m.offset = r.p(0.3) ? r.i(-50, 50) : 0;
    return m;
}

// A contradiction that holds for every x: a row duplicated with a rhs out
// of its reach, an empty row that cannot hold, a singleton row past a
// bound, or two rows whose sum cannot hold.
void plant_infeasibility(rng_t& r, lp_model& m) {
    const double t = r.u();
    const int n = m.ncols();
    if (t < 0.15 || m.nrows() == 0) {
        m.rows.push_back({}), m.sense.push_back(r.p(0.5) ? 'G' : 'E'), m.rhs.push_back(r.i(1, 4)), m.rng.push_back(0);
    } else if (t < 0.4) {
        int j = r.i(0, n - 1);
        for (int k = 0; k < n && m.lb[j] <= -kInf && m.ub[j] >= kInf; ++k) j = (j + 1) % n;
        if (m.ub[j] < kInf) {
            m.rows.push_back({{j, 2.0}}), m.sense.push_back('G'), m.rhs.push_back(2 * m.ub[j] + r.i(1, 3)), m.rng.push_back(0);
        } else if (m.lb[j] > -kInf) {
            m.rows.push_back({{j, -1.0}}), m.sense.push_back('G'), m.rhs.push_back(-m.lb[j] + r.i(1, 3)), m.rng.push_back(0);
        } else {
            m.rows.push_back({}), m.sense.push_back('E'), m.rhs.push_back(1), m.rng.push_back(0);
        }
    } else if (t < 0.7) {
        // a x >= b + g and a x <= b: a gap of g > 0.
        const int i = r.i(0, m.nrows() - 1);
        auto row = m.rows[i];
        if (row.empty()) row.emplace_back(r.i(0, n - 1), 1.0);
        double lo = 0, hi = 0;
        m.limits(i, &lo, &hi);
        const double base = hi < kInf ? hi : lo > -kInf ? lo : m.rhs[i];
        const double gap = r.i(1, 5);
        m.rows.push_back(row), m.sense.push_back('L'), m.rhs.push_back(base), m.rng.push_back(0);
        m.rows.push_back(row), m.sense.push_back('G'), m.rhs.push_back(base + gap), m.rng.push_back(0);
    } else {
        // Two rows a x + z <= b - g, -a x - z <= -b (their sum: 0 <= -g),
        // each mixed with a row of the model so no single row shows it.
        const int i = r.i(0, m.nrows() - 1);
        auto a = m.rows[i];
        if (a.empty()) a.emplace_back(r.i(0, n - 1), 1.0);
        auto na = a;
        for (auto& [j, v] : na) v = -v;
        const double b = r.i(-5, 5), g = r.i(1, 4);
        m.rows.push_back(a), m.sense.push_back('L'), m.rhs.push_back(b - g), m.rng.push_back(0);
        m.rows.push_back(na), m.sense.push_back('R'), m.rhs.push_back(-b - r.i(0, 3)), m.rng.push_back(0);
        m.rng.back() = -m.rhs.back() - b;  // range [-b - k, -b]
    }
}

// New columns x_k >= 0 with a direction of all ones that keeps every row and
// improves the objective without limit.
void plant_ray(rng_t& r, lp_model& m) {
    const int k = r.i(1, 3), first = m.ncols();
    for (int c = 0; c < k; ++c) m.lb.push_back(0), m.ub.push_back(kInf), m.obj.push_back(r.i(-4, 4));
    double sum = 0;
    for (int c = 0; c < k; ++c) sum += m.obj[first + c];
    // Improving direction: sum of objective < 0 for min, > 0 for max.
    const double want = m.objsen == ZLM_MIN ? -(double)r.i(1, 3) : (double)r.i(1, 3);
    m.obj[first + k - 1] += want - sum;
    for (int i = 0; i < m.nrows(); ++i) {
        double s = 0;
        std::vector<double> e(k, 0);
        for (int c = 0; c < k; ++c)
            if (r.p(0.3)) e[c] = r.i(-4, 4), s += e[c];
        const char sn = m.sense[i];
        if (sn == 'E' || sn == 'R') e[k - 1] -= s;
        else if (sn == 'L' && s > 0) e[k - 1] -= s;
        else if (sn == 'G' && s < 0) e[k - 1] -= s;
        for (int c = 0; c < k; ++c)
            if (e[c] != 0) m.rows[i].emplace_back(first + c, e[c]);
    }
}

lp_model draw(int seed) {
    rng_t r(0x9e3779b97f4a7c15ULL * (unsigned long long)(seed + 1));
    const double t = r.u(), ts = r.u();
    const shape sh = seed >= kBadlyScaledSeeds ? kBadlyScaled
                     : seed >= kMediumSeeds    ? kMedium
                     : ts < 0.7                ? kSmall
                     : ts < 0.85               ? kWide
                                               : kNetwork;
    lp_model m = draw_optimal(r, sh);
    if (t < 0.55) {
        m.truth = kOptimal;
    } else if (t < 0.75) {
        plant_infeasibility(r, m), m.truth = kInfeasible;
        if (r.p(0.3)) plant_infeasibility(r, m);
    } else if (t < 0.92) {
        plant_ray(r, m), m.truth = kUnbounded;
    } else {
        // The ray first: its columns must not enter the contradiction's rows.
        plant_ray(r, m), plant_infeasibility(r, m), m.truth = kBothInfeasible;
    }
    return m;
}

ZLMLPptr build(ZLMENVptr env, const lp_model& m) {
    int st = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &st, "random_roads");
    if (lp == nullptr) return nullptr;
    ZLMnewcols(env, lp, m.ncols(), m.obj.data(), m.lb.data(), m.ub.data(), nullptr, nullptr);
    std::vector<int> beg, ind;
    std::vector<double> val;
    for (const auto& row : m.rows) {
        beg.push_back((int)ind.size());
        for (auto [j, v] : row) ind.push_back(j), val.push_back(v);
    }
    if (m.nrows() > 0)
        ZLMaddrows(env, lp, 0, m.nrows(), (int)ind.size(), m.rhs.data(), m.sense.data(), beg.data(), ind.data(),
                   val.data(), nullptr, nullptr);
    std::vector<int> rr;
    std::vector<double> rv;
    for (int i = 0; i < m.nrows(); ++i)
        if (m.sense[i] == 'R') rr.push_back(i), rv.push_back(m.rng[i]);
    if (!rr.empty()) ZLMchgrngval(env, lp, (int)rr.size(), rr.data(), rv.data());
    ZLMchgobjsen(env, lp, m.objsen);
    if (m.offset != 0) ZLMchgobjoffset(env, lp, m.offset);
    return lp;
}

// ---- Roads ----

struct road {
    std::string name;
    std::vector<std::pair<int, int>> params;  // int parameters over the defaults
    std::function<int(ZLMENVptr, ZLMLPptr)> run;
    bool simplex_basis;  // ends with a basis of the user's model
};

const std::vector<std::pair<int, int>> kDefaults = {
    {ZLM_PARAM_PREIND, 1},  {ZLM_PARAM_PREDUAL, 0},     {ZLM_PARAM_AGGIND, -1},  {ZLM_PARAM_DEPIND, -1},
    {ZLM_PARAM_REDUCE, 3},  {ZLM_PARAM_PRELINEAR, 1},   {ZLM_PARAM_LPMETHOD, 0}, {ZLM_PARAM_BARCROSSALG, 0},
    {ZLM_PARAM_ADVIND, 1},  {ZLM_PARAM_SCRIND, 0},      {ZLM_PARAM_PREPASS, -1},   {ZLM_PARAM_THREADS, 1},
};

std::vector<road> roads() {
    auto primal = [](ZLMENVptr e, ZLMLPptr l) { return ZLMprimopt(e, l); };
    auto dual = [](ZLMENVptr e, ZLMLPptr l) { return ZLMdualopt(e, l); };
    auto bar = [](ZLMENVptr e, ZLMLPptr l) { return ZLMbaropt(e, l); };
    auto hybd = [](ZLMENVptr e, ZLMLPptr l) { return ZLMhybbaropt(e, l, 'd'); };
    auto hybp = [](ZLMENVptr e, ZLMLPptr l) { return ZLMhybbaropt(e, l, 'p'); };
    auto sift = [](ZLMENVptr e, ZLMLPptr l) { return ZLMsiftopt(e, l); };
    auto lpopt = [](ZLMENVptr e, ZLMLPptr l) { return ZLMlpopt(e, l); };
    auto netd = [](ZLMENVptr e, ZLMLPptr l) { return ZLMhybnetopt(e, l, 'd'); };
    auto netp = [](ZLMENVptr e, ZLMLPptr l) { return ZLMhybnetopt(e, l, 'p'); };
    std::vector<road> v;
    for (int pre = 0; pre < 2; ++pre) {
        const std::string s = pre ? "" : "-nopre";
        const std::pair<int, int> p = {ZLM_PARAM_PREIND, pre};
        v.push_back({"primal" + s, {p}, primal, true});
        v.push_back({"dual" + s, {p}, dual, true});
        v.push_back({"barrier" + s, {p}, hybp, true});
        v.push_back({"barrier-dualcross" + s, {p}, hybd, true});
        v.push_back({"barrier-alone" + s, {p}, bar, false});
        v.push_back({"barrier-lpopt" + s, {p, {ZLM_PARAM_LPMETHOD, 4}}, lpopt, true});
        v.push_back({"barrier-lpopt-nocross" + s, {p, {ZLM_PARAM_LPMETHOD, 4}, {ZLM_PARAM_BARCROSSALG, -1}}, lpopt, false});
        v.push_back({"sifting" + s, {p}, sift, true});
        v.push_back({"concurrent" + s, {p, {ZLM_PARAM_LPMETHOD, 6}}, lpopt, true});
        v.push_back({"auto" + s, {p}, lpopt, true});
        v.push_back({"network-dual" + s, {p}, netd, true});
        v.push_back({"network-primal" + s, {p}, netp, true});
    }
    struct variant {
        const char* name;
        std::vector<std::pair<int, int>> params;
    };
    const variant variants[] = {
        {"predual", {{ZLM_PARAM_PREDUAL, 1}}},   {"nopredual", {{ZLM_PARAM_PREDUAL, -1}}},
        {"reduce1", {{ZLM_PARAM_REDUCE, 1}}},    {"reduce2", {{ZLM_PARAM_REDUCE, 2}}},
        {"reduce0", {{ZLM_PARAM_REDUCE, 0}}},    {"noagg", {{ZLM_PARAM_AGGIND, 0}}},
        {"agg9", {{ZLM_PARAM_AGGIND, 9}}},       {"dep3", {{ZLM_PARAM_DEPIND, 3}}},
        {"dep1", {{ZLM_PARAM_DEPIND, 1}}},       {"nolinear", {{ZLM_PARAM_PRELINEAR, 0}}},
        {"onepass", {{ZLM_PARAM_PREPASS, 1}}},
    };
    for (const variant& w : variants) {
        v.push_back({std::string("dual-") + w.name, w.params, dual, true});
        v.push_back({std::string("primal-") + w.name, w.params, primal, true});
    }
    v.push_back({"barrier-predual", {{ZLM_PARAM_PREDUAL, 1}}, hybp, true});
    v.push_back({"sifting-dep3", {{ZLM_PARAM_DEPIND, 3}}, sift, true});
    // Two threads: the concurrent race and the barrier's parallel paths.
    v.push_back({"concurrent-2threads", {{ZLM_PARAM_LPMETHOD, 6}, {ZLM_PARAM_THREADS, 2}}, lpopt, true});
    v.push_back({"barrier-2threads", {{ZLM_PARAM_THREADS, 2}}, hybp, true});
    return v;
}

// Scaling off on every road (the badly scaled seeds).
bool g_unscaled = false;

void set_params(ZLMENVptr env, const std::vector<std::pair<int, int>>& over) {
    for (auto [id, v] : kDefaults) ZLMsetintparam(env, id, v);
    ZLMsetintparam(env, ZLM_PARAM_SCAIND, g_unscaled ? -1 : 0);
    for (auto [id, v] : over) ZLMsetintparam(env, id, v);
}

// ---- What a road answered, and its checks on the model ----

struct answer {
    int rc = 0, stat = 0, method = -1;
    double objval = NAN;
    std::vector<double> x, pi, slack, dj;
    bool has_primal = false, has_dual = false;
    std::vector<int> cstat, rstat;
    bool has_basis = false;
    int farkas_rc = -1;
    std::vector<double> farkas;
    double farkas_proof = NAN;
    int ray_rc = -1;
    std::vector<double> ray;
    int itcnt = 0, baritcnt = 0;
};

answer read_answer(ZLMENVptr env, ZLMLPptr lp, const lp_model& m, int rc) {
    answer a;
    a.rc = rc;
    a.stat = ZLMgetstat(env, lp);
    a.itcnt = ZLMgetitcnt(env, lp);
    a.baritcnt = ZLMgetbaritcnt(env, lp);
    a.method = ZLMgetmethod(env, lp);
    ZLMgetobjval(env, lp, &a.objval);
    const int n = m.ncols(), mm = m.nrows();
    a.x.assign(n, 0), a.pi.assign(mm, 0), a.slack.assign(mm, 0), a.dj.assign(n, 0);
    int pf = 0, df = 0, type = 0, meth = 0;
    ZLMsolninfo(env, lp, &meth, &type, &pf, &df);
    if (type != 0) {
        a.has_primal = ZLMsolution(env, lp, nullptr, nullptr, a.x.data(), nullptr, a.slack.data(), nullptr) == 0;
        a.has_dual = ZLMsolution(env, lp, nullptr, nullptr, nullptr, a.pi.data(), nullptr, a.dj.data()) == 0;
    }
    a.cstat.assign(n, -1), a.rstat.assign(mm, -1);
    a.has_basis = ZLMgetbase(env, lp, a.cstat.data(), a.rstat.data()) == 0;
    if (a.stat == ZLM_STAT_INFEASIBLE) {
        a.farkas.assign(mm, 0);
        a.farkas_rc = ZLMdualfarkas(env, lp, a.farkas.data(), &a.farkas_proof);
    }
    if (a.stat == ZLM_STAT_UNBOUNDED) {
        a.ray.assign(n, 0);
        a.ray_rc = ZLMgetray(env, lp, a.ray.data());
    }
    return a;
}

struct judge {
    std::vector<std::string> faults;
    void fault(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        char buf[512];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        faults.emplace_back(buf);
    }
};

constexpr double kFeasTol = 1e-6, kOptTol = 1e-6;

// Primal: bounds, rows, slacks, objective.
void check_primal(const lp_model& m, const answer& a, judge& j) {
    double objsum = m.offset, objabs = std::fabs(m.offset);
    for (int c = 0; c < m.ncols(); ++c) {
        const double x = a.x[c];
        if (!std::isfinite(x)) {
            j.fault("x%d = %g", c, x);
            return;
        }
        // A bound of 1e20 is no bound: a column free upwards may lie beyond
        // it (1.4e21 against a row entry of 7e-11 balancing a free column
        // held by a row of 6e-11).
        if ((m.lb[c] > -kInf && x < m.lb[c] - kFeasTol * (1 + std::fabs(m.lb[c]))) ||
            (m.ub[c] < kInf && x > m.ub[c] + kFeasTol * (1 + std::fabs(m.ub[c]))))
            j.fault("x%d = %.9g outside [%g, %g]", c, x, m.lb[c], m.ub[c]);
        objsum += m.obj[c] * x, objabs += std::fabs(m.obj[c] * x);
    }
    for (int i = 0; i < m.nrows(); ++i) {
        double absum = 0, lo = 0, hi = 0;
        const double act = activity(m, i, a.x, &absum);
        m.limits(i, &lo, &hi);
        const double tol = kFeasTol * (1 + absum + std::fabs(m.rhs[i]));
        // The same for a row's limits: a G row's activity past 1e20 (an
        // exact optimum with a column near 5e18) breaks no limit.
        if ((lo > -kInf && act < lo - tol) || (hi < kInf && act > hi + tol))
            j.fault("row %d (%c) activity %.9g outside [%g, %g]", i, m.sense[i], act, lo, hi);
        const double slack = m.sense[i] == 'R' ? act - m.rhs[i] : m.rhs[i] - act;
        if (std::fabs(slack - a.slack[i]) > tol) j.fault("row %d slack %.9g, the row gives %.9g", i, a.slack[i], slack);
    }
    if (std::fabs(objsum - a.objval) > kOptTol * (1 + objabs))
        j.fault("objective %.12g reported, x gives %.12g", a.objval, objsum);
}

// An unbounded claim's point: a ray proves unboundedness only from a
// feasible point, and a model both infeasible and dual infeasible has a
// ray that holds and no such point. The point's bounds and rows are held
// to the feasibility tolerance as an optimum's are (relative to the row's
// terms: such points lie far out).
void check_unbounded_point(const lp_model& m, const answer& a, judge& j) {
    for (int c = 0; c < m.ncols(); ++c) {
        const double x = a.x[c];
        if (!std::isfinite(x)) {
            j.fault("unbounded claim on x%d = %g", c, x);
            return;
        }
        if ((m.lb[c] > -kInf && x < m.lb[c] - kFeasTol * (1 + std::fabs(m.lb[c]))) ||
            (m.ub[c] < kInf && x > m.ub[c] + kFeasTol * (1 + std::fabs(m.ub[c])))) {
            j.fault("unbounded claim on a point with x%d = %.9g outside [%g, %g]", c, x, m.lb[c], m.ub[c]);
            return;
        }
    }
    for (int i = 0; i < m.nrows(); ++i) {
        double absum = 0, lo = 0, hi = 0;
        const double act = activity(m, i, a.x, &absum);
        m.limits(i, &lo, &hi);
        const double tol = kFeasTol * (1 + absum + std::fabs(m.rhs[i]));
        if ((lo > -kInf && act < lo - tol) || (hi < kInf && act > hi + tol)) {
            j.fault("unbounded claim on a point whose row %d (%c) activity %.9g is outside [%g, %g]", i, m.sense[i],
                    act, lo, hi);
            return;
        }
    }
}

// Dual: dj = c - A^T pi, signs of pi and dj for the sense, complementary
// slackness against x (a basic answer) and the dual objective equal to the
// primal one (every optimal answer).
void check_dual(const lp_model& m, const answer& a, bool basic, judge& j) {
    const double w = m.objsen == ZLM_MIN ? 1 : -1;  // to minimization
    // A barrier point without crossover meets dual feasibility relative to
    // the size of its duals (1e-8 of norms near 100 leaves reduced costs a
    // few 1e-6 off): its signs are held to ten times the simplex tolerance.
    const double opt_tol = basic ? kOptTol : 10 * kOptTol;
    const int n = m.ncols(), mm = m.nrows();
    std::vector<double> atpi(n, 0), atabs(n, 0);
    for (int i = 0; i < mm; ++i)
        for (auto [c, v] : m.rows[i]) atpi[c] += v * a.pi[i], atabs[c] += std::fabs(v * a.pi[i]);
    double dualobj = m.offset * w, scale = 1 + std::fabs(a.objval);
    // A reduced cost within the tolerance on a column with no bound on its
    // side adds nothing to the dual objective, and its complementarity gap
    // |d x| separates the two objectives: rounding of 2.4e-13 on a free
    // column at -7.9e10 alone is 0.019.
    double allowed = 0;
    for (int c = 0; c < n; ++c) {
        const double tol = opt_tol * (1 + std::fabs(m.obj[c]) + atabs[c]);
        const double dj = m.obj[c] - atpi[c];
        if (std::fabs(dj - a.dj[c]) > tol) j.fault("dj%d %.9g, c - A^T pi gives %.9g", c, a.dj[c], dj);
        const double d = w * dj;  // reduced cost of the minimization
        const bool lo = m.lb[c] > -kInf, hi = m.ub[c] < kInf;
        if (d > tol && !lo) j.fault("dj%d %.9g of the wrong sign: no lower bound", c, a.dj[c]);
        if (d < -tol && !hi) j.fault("dj%d %.9g of the wrong sign: no upper bound", c, a.dj[c]);
        const double x = a.x[c];
        if (basic && m.lb[c] != m.ub[c]) {
            const double near = kFeasTol * 10 * (1 + std::fabs(x));
            if (d > tol && x > m.lb[c] + near) j.fault("dj%d %.9g > 0 with x %.9g above its lower bound %g", c, a.dj[c], x, m.lb[c]);
            if (d < -tol && x < m.ub[c] - near) j.fault("dj%d %.9g < 0 with x %.9g below its upper bound %g", c, a.dj[c], x, m.ub[c]);
        }
        if (d > 0 && lo) dualobj += d * m.lb[c];
        else if (d < 0 && hi) dualobj += d * m.ub[c];
        else if (lo && hi) dualobj += d * (d > 0 ? m.lb[c] : m.ub[c]);
        else if (std::fabs(d) <= tol) allowed += std::fabs(d * x);
        scale += std::fabs(d) * (std::fabs(lo ? m.lb[c] : 0) + std::fabs(hi ? m.ub[c] : 0));
    }
    for (int i = 0; i < mm; ++i) {
        double lo = 0, hi = 0, absum = 0;
        m.limits(i, &lo, &hi);
        const double y = w * a.pi[i];
        // A row drawn with tiny coefficients is scaled up inside, which
        // divides its dual's tolerance by the same factor here.
        double amax = 0;
        for (auto [c, v] : m.rows[i]) amax = std::max(amax, std::fabs(v));
        const double tol = opt_tol * (1 + (amax > 0 ? 1 / amax : 0));
        if (y > tol && lo <= -kInf) j.fault("pi%d %.9g of the wrong sign for a %c row", i, a.pi[i], m.sense[i]);
        if (y < -tol && hi >= kInf) j.fault("pi%d %.9g of the wrong sign for a %c row", i, a.pi[i], m.sense[i]);
        if (basic && lo < hi) {
            const double act = activity(m, i, a.x, &absum);
            const double near = kFeasTol * 10 * (1 + absum + std::fabs(m.rhs[i]));
            if (y > tol && act > lo + near) j.fault("pi%d %.9g > 0 with row %d (%c) %.9g off its lower limit %g", i, a.pi[i], i, m.sense[i], act, lo);
            if (y < -tol && act < hi - near) j.fault("pi%d %.9g < 0 with row %d (%c) %.9g off its upper limit %g", i, a.pi[i], i, m.sense[i], act, hi);
        }
        const double b = y > 0 ? lo : hi;
        if (y != 0 && std::fabs(b) < kInf) dualobj += y * b, scale += std::fabs(y * b);
        // A dual within the tolerance of the side without a limit adds
        // nothing, as a reduced cost does on a column without a bound there:
        // its gap is |y| times the activity (2.3e-8 on a row held at
        // -169200 parts the objectives by 0.004, 238675).
        else if (y != 0 && std::fabs(y) <= tol) allowed += std::fabs(y * activity(m, i, a.x, &absum));
    }
    // The primal objective is itself a sum in floating point: with terms
    // near 7e13 (columns forced to 3.5e12 by rows of 4e-10 entries) its
    // rounding alone is some 0.02, and the reported optimum and the sum at
    // the reported point part by 1.7e-3 (213251); the two objectives are
    // held to each other within that rounding as well.
    double terms = std::fabs(m.offset);
    for (int c = 0; c < n; ++c) terms += std::fabs(m.obj[c] * a.x[c]);
    allowed += 1e-15 * terms;
    const double primal = w * a.objval;
    if (std::fabs(dualobj - primal) > opt_tol * scale + allowed)
        j.fault("dual objective %.12g, primal %.12g", w * dualobj, a.objval);
}

void check_basis(const lp_model& m, const answer& a, judge& j) {
    int basic = 0;
    for (int c = 0; c < m.ncols(); ++c) {
        const double x = a.x[c], tol = kFeasTol * (1 + std::fabs(x));
        switch (a.cstat[c]) {
        case ZLM_BASIC: ++basic; break;
        case ZLM_AT_LOWER:
            if (m.lb[c] <= -kInf || std::fabs(x - m.lb[c]) > tol) j.fault("x%d %.9g nonbasic at lower bound %g", c, x, m.lb[c]);
            break;
        case ZLM_AT_UPPER:
            if (m.ub[c] >= kInf || std::fabs(x - m.ub[c]) > tol) j.fault("x%d %.9g nonbasic at upper bound %g", c, x, m.ub[c]);
            break;
        case ZLM_FREE_SUPER:
            if (std::fabs(x) > tol && (m.lb[c] > -kInf || m.ub[c] < kInf)) j.fault("x%d %.9g free nonbasic", c, x);
            break;
        default: j.fault("column %d basis status %d", c, a.cstat[c]);
        }
    }
    for (int i = 0; i < m.nrows(); ++i) {
        if (a.rstat[i] == ZLM_BASIC) {
            ++basic;
            continue;
        }
        double lo = 0, hi = 0, absum = 0;
        m.limits(i, &lo, &hi);
        const double act = activity(m, i, a.x, &absum), tol = kFeasTol * (1 + absum + std::fabs(m.rhs[i]));
        if (m.sense[i] == 'R') {
            const double at = a.rstat[i] == ZLM_AT_UPPER ? hi : lo;
            if (std::fabs(act - at) > tol)
                j.fault("ranged row %d (status %d) activity %.9g not at its limit %g", i, a.rstat[i], act, at);
        } else if (std::fabs(act - m.rhs[i]) > tol) {
            j.fault("row %d nonbasic with activity %.9g, rhs %g", i, act, m.rhs[i]);
        }
    }
    if (basic != m.nrows()) j.fault("%d basic variables for %d rows", basic, m.nrows());
}

// y proves infeasibility when the largest value y^T A x can take over the
// column bounds lies below the smallest y^T (row activity) the rows allow.
bool check_farkas(const lp_model& m, const std::vector<double>& y, judge& j, double* margin) {
    double ymax = 0;
    for (double v : y) ymax = std::max(ymax, std::fabs(v));
    if (ymax == 0 || !std::isfinite(ymax)) {
        j.fault("Farkas certificate zero or not finite");
        return false;
    }
    double need = 0, needabs = 0;  // sum over rows of min over the row's limits of y_i * activity
    for (int i = 0; i < m.nrows(); ++i) {
        if (y[i] == 0) continue;
        double lo = 0, hi = 0;
        m.limits(i, &lo, &hi);
        const double b = y[i] > 0 ? lo : hi;
        if (std::fabs(b) >= kInf) {
            if (std::fabs(y[i]) > 1e-9 * ymax) {
                j.fault("Farkas multiplier %.9g on row %d (%c) has no limit on that side", y[i], i, m.sense[i]);
                return false;
            }
            continue;
        }
        need += y[i] * b, needabs += std::fabs(y[i] * b);
    }
    std::vector<double> ya(m.ncols(), 0), yabs(m.ncols(), 0);
    for (int i = 0; i < m.nrows(); ++i)
        for (auto [c, v] : m.rows[i]) ya[c] += y[i] * v, yabs[c] += std::fabs(y[i] * v);
    // Each column's y^T A_j is rounding only by its own terms' share,
    // whatever the size of y elsewhere: with multipliers up to 1e11 on rows
    // of 1e-11 entries (215147's warm step), a share of the largest passed
    // columns' whole terms of 0.1 .. 1 as rounding and refused a certificate
    // that proves the model infeasible exactly; on 215925's warm step it let
    // a free column's lone term of 3.6e-15 pass on a model that has points.
    double reach = 0;
    for (int c = 0; c < m.ncols(); ++c) {
        const double a = ya[c];
        if (std::fabs(a) <= 1e-11 * yabs[c]) continue;
        const double bd = a > 0 ? m.ub[c] : m.lb[c];
        if (std::fabs(bd) >= kInf) {
            if (std::fabs(a) > 1e-9 * yabs[c]) {
                j.fault("Farkas certificate: column %d gets %.3g with an infinite bound", c, a);
                return false;
            }
            continue;
        }
        reach += a * bd, needabs += std::fabs(a * bd);
    }
    *margin = need - reach;
    if (!(need - reach > 1e-9 * (1 + needabs))) {
        j.fault("Farkas certificate proves nothing: rows need %.12g, columns reach %.12g", need, reach);
        return false;
    }
    return true;
}


bool check_ray(const lp_model& m, const std::vector<double>& z, judge& j) {
    double zmax = 0;
    for (double v : z) zmax = std::max(zmax, std::fabs(v));
    if (zmax == 0 || !std::isfinite(zmax)) {
        j.fault("ray zero or not finite");
        return false;
    }
    bool ok = true;
    double cz = 0, czabs = 0;
    for (int c = 0; c < m.ncols(); ++c) {
        const double t = 1e-9 * zmax;
        if ((m.lb[c] > -kInf && z[c] < -t) || (m.ub[c] < kInf && z[c] > t)) {
            j.fault("ray leaves the bounds of column %d (%.9g)", c, z[c]);
            ok = false;
        }
        cz += m.obj[c] * z[c], czabs += std::fabs(m.obj[c] * z[c]);
    }
    for (int i = 0; i < m.nrows(); ++i) {
        double absum = 0, lo = 0, hi = 0;
        const double az = activity(m, i, z, &absum);
        m.limits(i, &lo, &hi);
        // A ray is a direction computed in floating point: it holds each
        // row's recession cone to the feasibility tolerance of a unit step,
        // relative to the row's terms.
        const double t = kFeasTol * (zmax + absum);
        if ((lo > -kInf && az < -t) || (hi < kInf && az > t)) {
            j.fault("ray breaks row %d (%c): A z = %.9g, largest entry %.3g, terms %.3g", i, m.sense[i], az, zmax,
                    absum);
            ok = false;
            continue;
        }
        // Held to its own terms too: a row of tiny entries bounds its
        // columns far out, and a direction that breaks it by the whole of
        // its terms passes the unit step's tolerance above while the model
        // is bounded (a free column's only bounding row of 9e-10 entries).
        // The floor is the rounding of the direction's entries carried
        // through the row's entries on them.
        double entries = 0;
        for (auto [c, v] : m.rows[i])
            if (z[c] != 0) entries += std::fabs(v);
        const double own = kFeasTol * absum + 1e-13 * zmax * entries;
        if ((lo > -kInf && az < -own) || (hi < kInf && az > own)) {
            j.fault("ray breaks row %d (%c) beyond its own terms: A z = %.9g, terms %.3g", i, m.sense[i], az, absum);
            ok = false;
        }
    }
    const double improve = m.objsen == ZLM_MIN ? -cz : cz;
    if (!(improve > 1e-9 * (1 + czabs))) {
        j.fault("ray does not improve the objective (c z = %.9g)", cz);
        ok = false;
    }
    return ok;
}

struct stats {
    long models = 0, solves = 0, faulty_models = 0, faults = 0;
    long farkas_checked = 0, farkas_absent = 0, rays_checked = 0, rays_absent = 0, inforunbd = 0, limits = 0, weak = 0;
    long explained = 0;  // optimal values apart by what a point's violations within the tolerance allow
    long cold_apart = 0;  // cold solves that disagree exactly but not within the tolerances
    std::map<int, long> by_class;
};

// How far, at most, point b's objective can lie beyond point a's on the
// improving side while b keeps the rows and bounds only within the
// tolerance, read from a's duals by weak duality (in minimization form,
// y = pi and d = c - A^T y of a):
//   c x_b - c x_a = sum_i y_i (A_i x_b - beta_i) + sum_j d_j (x_bj - gamma_j) - gap_a
// with beta and gamma the limits the duals' signs name. A term is below 0
// only where b passes such a limit, so the advantage is at most the duals
// times b's violations, plus a's own duality gap, plus the terms of duals
// of the wrong sign (within the tolerance) measured against a's point.
// Optima of two roads apart by more than the agreement tolerance but by no
// more than this are both within the tolerance, not a wrong answer: a
// reduced cost of 2.4e7 on a column 8.7e-7 below its bound is worth 21.
// The sums run in extended precision: with row duals of 2e13 on a row whose
// terms are near 1e5, b's residual of 7.7e-11 is worth 1534, and the
// double rounding of that residual and of a's gap (some 80) hid 80 of it
// (274029: an exact optimum 1533 short of the other road's, refused).
// 245123: under a dual of 3.3e11 a miss of 9e-12 on terms near 3 is worth
// the whole gap of 3, which a double sum showed as 2.99998.
double tolerance_allowance(const lp_model& m, const answer& a, const answer& b) {
    using wide = long double;
    const wide w = m.objsen == ZLM_MIN ? 1 : -1;
    const int n = m.ncols(), mm = m.nrows();
    std::vector<wide> atpi(n, 0);
    for (int i = 0; i < mm; ++i)
        for (auto [c, v] : m.rows[i]) atpi[c] += (wide)v * a.pi[i];
    auto act = [&](int i, const std::vector<double>& x) {
        wide s = 0;
        for (auto [c, v] : m.rows[i]) s += (wide)v * x[c];
        return s;
    };
    wide allow = 0, dual_obj = m.offset * w, primal_a = m.offset * w;
    for (int c = 0; c < n; ++c) {
        const wide d = w * (m.obj[c] - atpi[c]);
        primal_a += w * m.obj[c] * a.x[c];
        const bool lo = m.lb[c] > -kInf, hi = m.ub[c] < kInf;
        wide gamma = d > 0 ? m.lb[c] : m.ub[c];
        if (d == 0 || (d > 0 && !lo) || (d < 0 && !hi)) gamma = a.x[c];  // no limit on that side
        dual_obj += d * gamma;
        allow += std::max((wide)0, -d * (b.x[c] - gamma));
    }
    for (int i = 0; i < mm; ++i) {
        double lo = 0, hi = 0;
        m.limits(i, &lo, &hi);
        const wide y = w * a.pi[i];
        wide beta = y > 0 ? lo : hi;
        if (y == 0 || std::fabs(y > 0 ? lo : hi) >= kInf) beta = act(i, a.x);
        dual_obj += y * beta;
        allow += std::max((wide)0, -y * (act(i, b.x) - beta));
    }
    return (double)(allow + std::fabs(primal_a - dual_obj));
}

bool g_verbose = false;
// With LP_RANDOM_ROADS_WEAK set in the environment, every weaker status
// (5, 6, 21, 22) is listed with its seed and road.
bool g_list_weak = false;
bool g_trace = false;

bool weak_status(const answer& a) {
    return a.rc == 0 && (a.stat == ZLM_STAT_NUM_BEST || a.stat == ZLM_STAT_OPTIMAL_INFEAS ||
                         a.stat == ZLM_STAT_ABORT_PRIM_OBJ_LIM || a.stat == ZLM_STAT_ABORT_DUAL_OBJ_LIM);
}

// Checks on one road's answer alone; returns its status class for the
// comparison across roads.
void judge_answer(const lp_model& m, const answer& a, bool basis_road, judge& j, stats& s) {
    if (a.rc != 0) {
        j.fault("returned error %d", a.rc);
        return;
    }
    switch (a.stat) {
    case ZLM_STAT_OPTIMAL:
        if (!a.has_primal) j.fault("optimal without a primal solution");
        else check_primal(m, a, j);
        if (!a.has_dual) j.fault("optimal without a dual solution");
        else if (a.has_primal) check_dual(m, a, a.has_basis, j);
        if (basis_road && !a.has_basis) j.fault("optimal without a basis");
        if (a.has_basis && a.has_primal) check_basis(m, a, j);
        break;
    case ZLM_STAT_INFEASIBLE:
        if (a.farkas_rc == 0) {
            double margin = 0;
            // The proof value handed back must say what the certificate
            // proves: positive exactly when it proves infeasibility.
            if (check_farkas(m, a.farkas, j, &margin) && !(a.farkas_proof > 0))
                j.fault("Farkas certificate proves infeasibility by %.9g, the proof value says %.9g", margin,
                        a.farkas_proof);
            ++s.farkas_checked;
        } else {
            ++s.farkas_absent;
            if (a.method == ZLM_ALG_DUAL) j.fault("dual simplex infeasible without a certificate (%d)", a.farkas_rc);
        }
        break;
    case ZLM_STAT_UNBOUNDED:
        if (!a.has_primal) j.fault("unbounded without a point");
        else check_unbounded_point(m, a, j);
        if (a.ray_rc == 0) {
            check_ray(m, a.ray, j);
            ++s.rays_checked;
        } else {
            ++s.rays_absent;
            if (a.method == ZLM_ALG_PRIMAL || a.method == ZLM_ALG_DUAL)
                j.fault("simplex unbounded without a ray (%d)", a.ray_rc);
        }
        break;
    case ZLM_STAT_INForUNBD: ++s.inforunbd; break;
    case ZLM_STAT_ABORT_TIME_LIM:
    case ZLM_STAT_ABORT_IT_LIM:
    case ZLM_STAT_ABORT_DETTIME_LIM: ++s.limits; j.fault("stopped at a limit (%d)", a.stat); break;
    case ZLM_STAT_NUM_BEST:
    case ZLM_STAT_OPTIMAL_INFEAS:
    case ZLM_STAT_ABORT_PRIM_OBJ_LIM:
    case ZLM_STAT_ABORT_DUAL_OBJ_LIM: ++s.weak; break;  // weaker claims, not wrong ones
    default: j.fault("status %d", a.stat);
    }
}

// Is the status consistent with the class the draw was built with?
void judge_truth(answer_class truth, const answer& a, judge& j) {
    if (a.rc != 0) return;
    const int st = a.stat;
    bool ok = true;
    if (st == ZLM_STAT_NUM_BEST || st == ZLM_STAT_OPTIMAL_INFEAS || st == ZLM_STAT_ABORT_PRIM_OBJ_LIM ||
        st == ZLM_STAT_ABORT_DUAL_OBJ_LIM)
        return;
    switch (truth) {
    case kOptimal: ok = st == ZLM_STAT_OPTIMAL; break;
    case kInfeasible: ok = st == ZLM_STAT_INFEASIBLE || st == ZLM_STAT_INForUNBD; break;
    case kUnbounded: ok = st == ZLM_STAT_UNBOUNDED || st == ZLM_STAT_INForUNBD; break;
    case kBothInfeasible: ok = st == ZLM_STAT_INFEASIBLE || st == ZLM_STAT_INForUNBD; break;
    }
    if (!ok) j.fault("status %d for a model built %s", st, kClassName[truth]);
}

answer solve_road(ZLMENVptr env, const lp_model& m, const road& r) {
    set_params(env, r.params);
    if (g_verbose) ZLMsetintparam(env, ZLM_PARAM_SCRIND, 1);
    ZLMLPptr lp = build(env, m);
    const int rc = r.run(env, lp);
    answer a = read_answer(env, lp, m, rc);
    ZLMfreeprob(env, &lp);
    return a;
}

void report(int seed, const std::string& road, const judge& j, stats& s, bool* bad) {
    for (const std::string& f : j.faults) {
        std::printf("seed %d road %s: %s\n", seed, road.c_str(), f.c_str());
        ++s.faults;
    }
    if (!j.faults.empty()) *bad = true;
}

// Two optima whose values are apart by no more than the better point's
// violations within the tolerance allow, read from the other's duals: a
// note, not a fault.
bool values_apart_within_tolerance(int seed, const std::string& name, const lp_model& m, const answer& a,
                                   const answer& b, stats& s) {
    const double w = m.objsen == ZLM_MIN ? 1 : -1;
    const answer& better = w * a.objval < w * b.objval ? a : b;
    const answer& other = &better == &a ? b : a;
    if (!other.has_dual || !other.has_primal || !better.has_primal) return false;
    // Both values are sums in floating point: on a face of optima that
    // runs far out, a point with columns near 1e12 has objective terms near
    // 4e15 that cancel, and its value alone is uncertain by some 0.5
    // (224686: 0.098 apart, the duals' allowance 0.003; 224324: 6.0008
    // apart beside 5.997 from a reduced cost of 1.2e-11 on a column at 5e11,
    // the rest rounding on terms near 3e13).
    double terms = 2 * std::fabs(m.offset);
    for (int c = 0; c < m.ncols(); ++c)
        terms += std::fabs(m.obj[c] * better.x[c]) + std::fabs(m.obj[c] * other.x[c]);
    const double allow = tolerance_allowance(m, other, better) + 1e-15 * terms;
    const double advantage = w * (other.objval - better.objval);
    if (advantage > allow + 1e-6 * (1 + std::fabs(other.objval))) return false;
    ++s.explained;
    std::printf("note: seed %d road %s: optimal value %.12g, the other %.12g: within what the %s point's violations "
                "allow (%.3g)\n",
                seed, name.c_str(), a.objval, b.objval, &better == &a ? "first" : "other", allow);
    return true;
}

// Every road must agree with the others: one optimal value, no optimum
// beside an infeasibility or unboundedness claim.
void judge_agreement(int seed, const lp_model& m, const std::vector<std::pair<std::string, answer>>& all, stats& s,
                     bool* bad) {
    const answer* ref = nullptr;
    for (const auto& [name, a] : all)
        if (a.rc == 0 && a.stat == ZLM_STAT_OPTIMAL) {
            ref = &a;
            break;
        }
    for (const auto& [name, a] : all) {
        if (a.rc != 0) continue;
        judge j;
        if (ref != nullptr && a.stat == ZLM_STAT_OPTIMAL &&
            std::fabs(a.objval - ref->objval) > 1e-6 * (1 + std::fabs(ref->objval)) &&
            !values_apart_within_tolerance(seed, name, m, a, *ref, s))
            j.fault("optimal value %.12g, another road %.12g", a.objval, ref->objval);
        if (ref != nullptr && (a.stat == ZLM_STAT_INFEASIBLE || a.stat == ZLM_STAT_UNBOUNDED || a.stat == ZLM_STAT_INForUNBD))
            j.fault("status %d where another road has an optimum", a.stat);
        report(seed, name + " (across roads)", j, s, bad);
    }
}

// ---- Warm re-solves after modifications ----

struct modification {
    std::string what;
    std::function<void(ZLMENVptr, ZLMLPptr, lp_model&)> apply;
};

modification draw_modification(rng_t& r, const lp_model& m) {
    const int n = m.ncols(), mm = m.nrows();
    const double t = r.u();
    if (t < 0.2 && n > 0) {
        const int j = r.i(0, n - 1);
        const double nb = r.i(-4, 4);
        const char lu = r.p(0.5) ? 'L' : 'U';
        return {"bound", [=](ZLMENVptr e, ZLMLPptr lp, lp_model& md) {
                    char c = lu;
                    double v = nb;
                    if (lu == 'L') md.lb[j] = nb; else md.ub[j] = nb;
                    if (md.lb[j] > md.ub[j]) {  // keep the bounds ordered: move both
                        c = 'B';
                        md.lb[j] = md.ub[j] = nb;
                    }
                    ZLMchgbds(e, lp, 1, &j, &c, &v);
                }};
    }
    if (t < 0.35 && n > 0) {
        const int j = r.i(0, n - 1);
        const double v = r.i(-6, 6);
        return {"objective", [=](ZLMENVptr e, ZLMLPptr lp, lp_model& md) {
                    md.obj[j] = v;
                    ZLMchgobj(e, lp, 1, &j, &v);
                }};
    }
    if (t < 0.5 && mm > 0) {
        const int i = r.i(0, mm - 1);
        const double d = r.i(-3, 3);
        return {"rhs", [=](ZLMENVptr e, ZLMLPptr lp, lp_model& md) {
                    double v = md.rhs[i] + d;
                    md.rhs[i] = v;
                    ZLMchgrhs(e, lp, 1, &i, &v);
                }};
    }
    if (t < 0.57 && n > 0 && mm > 0) {
        const int i = r.i(0, mm - 1), j = r.i(0, n - 1);
        const double v = r.p(0.2) ? 0.0 : r.i(1, 6) * (r.p(0.5) ? 1.0 : -1.0);
        return {"coefficient", [=](ZLMENVptr e, ZLMLPptr lp, lp_model& md) {
                    auto& row = md.rows[i];
                    bool found = false;
                    for (std::size_t k = 0; k < row.size(); ++k)
                        if (row[k].first == j) {
                            found = true;
                            if (v == 0) row.erase(row.begin() + k);
                            else row[k].second = v;
                            break;
                        }
                    if (!found && v != 0) row.emplace_back(j, v);
                    ZLMchgcoef(e, lp, i, j, v);
                }};
    }
    if (t < 0.65 && n > 0) {
        std::vector<std::pair<int, double>> row;
        for (int j = 0; j < n; ++j)
            if (r.p(0.2)) row.emplace_back(j, r.i(1, 5) * (r.p(0.5) ? 1.0 : -1.0));
        const char s = r.p(0.5) ? 'L' : r.p(0.5) ? 'G' : 'E';
        const double b = r.i(-5, 10);
        return {"add row", [=](ZLMENVptr e, ZLMLPptr lp, lp_model& md) {
                    std::vector<int> ind;
                    std::vector<double> val;
                    for (auto [j, v] : row) ind.push_back(j), val.push_back(v);
                    int beg = 0;
                    md.rows.push_back(row), md.sense.push_back(s), md.rhs.push_back(b), md.rng.push_back(0);
                    ZLMaddrows(e, lp, 0, 1, (int)ind.size(), &b, &s, &beg, ind.data(), val.data(), nullptr, nullptr);
                }};
    }
    if (t < 0.8 && mm > 0) {
        std::vector<std::pair<int, double>> col;
        for (int i = 0; i < mm; ++i)
            if (r.p(0.25)) col.emplace_back(i, r.i(1, 5) * (r.p(0.5) ? 1.0 : -1.0));
        const double c = r.i(-5, 5), lb = r.p(0.8) ? 0 : -kInf, ub = r.p(0.5) ? kInf : r.i(1, 6);
        return {"add column", [=](ZLMENVptr e, ZLMLPptr lp, lp_model& md) {
                    const int j = md.ncols();
                    md.obj.push_back(c), md.lb.push_back(lb), md.ub.push_back(ub);
                    std::vector<int> ind;
                    std::vector<double> val;
                    for (auto [i, v] : col) ind.push_back(i), val.push_back(v), md.rows[i].emplace_back(j, v);
                    int beg = 0;
                    ZLMaddcols(e, lp, 1, (int)ind.size(), &c, &beg, ind.data(), val.data(), &lb, &ub, nullptr);
                }};
    }
    if (t < 0.9 && mm > 1) {
        const int i = r.i(0, mm - 1);
        return {"delete row", [=](ZLMENVptr e, ZLMLPptr lp, lp_model& md) {
                    md.rows.erase(md.rows.begin() + i), md.sense.erase(md.sense.begin() + i);
                    md.rhs.erase(md.rhs.begin() + i), md.rng.erase(md.rng.begin() + i);
                    ZLMdelrows(e, lp, i, i);
                }};
    }
    if (n > 1) {
        const int j = r.i(0, n - 1);
        return {"delete column", [=](ZLMENVptr e, ZLMLPptr lp, lp_model& md) {
                    md.obj.erase(md.obj.begin() + j), md.lb.erase(md.lb.begin() + j), md.ub.erase(md.ub.begin() + j);
                    for (auto& row : md.rows) {
                        std::vector<std::pair<int, double>> kept;
                        for (auto [c, v] : row)
                            if (c != j) kept.emplace_back(c > j ? c - 1 : c, v);
                        row = kept;
                    }
                    ZLMdelcols(e, lp, j, j);
                }};
    }
    return {"nothing", [](ZLMENVptr, ZLMLPptr, lp_model&) {}};
}

// Statuses that say the same thing about the model.
int status_class(int st) {
    return st == ZLM_STAT_OPTIMAL ? 1 : st == ZLM_STAT_INFEASIBLE ? 3 : st == ZLM_STAT_UNBOUNDED ? 2 : st == ZLM_STAT_INForUNBD ? 4 : st;
}

bool compatible(int a, int b) {
    a = status_class(a), b = status_class(b);
    if (a == b) return true;
    // A weaker claim (the barrier's best, an objective-limit stop) says
    // nothing that another answer could contradict.
    const auto weak = [](int st) {
        return st == ZLM_STAT_NUM_BEST || st == ZLM_STAT_OPTIMAL_INFEAS || st == ZLM_STAT_ABORT_PRIM_OBJ_LIM ||
               st == ZLM_STAT_ABORT_DUAL_OBJ_LIM;
    };
    if (weak(a) || weak(b)) return true;
    if (a == 4) return b == 2 || b == 3;
    if (b == 4) return a == 2 || a == 3;
    return false;
}

// Two cold answers that contradict each other exactly but not within the
// tolerances: a note, not a fault. An infeasible claim's Farkas margin that
// the other answer's point (an unbounded or an optimal one), within the
// feasibility tolerance on every row and bound, misses by no more than its
// violations weighed by the certificate (a model made infeasible by 2.7e-7
// on one row, its planted ray exact; an optimum 2.8e-7 below a column's
// bound where the certificate weighs that bound by 3.4e9 against a margin
// of 934); or an optimum whose reduced costs and duals, each of the
// wrong sign by no more than the optimality tolerance, account along the
// other answer's ray for the whole of its gain (a row dual of -9.3e-8
// against a ray that moves the row by 4.9e7).
bool disagree_within_tolerance(const lp_model& m, const answer& a, const answer& b) {
    const answer* inf = a.stat == ZLM_STAT_INFEASIBLE ? &a : b.stat == ZLM_STAT_INFEASIBLE ? &b : nullptr;
    const answer* unb = a.stat == ZLM_STAT_UNBOUNDED ? &a : b.stat == ZLM_STAT_UNBOUNDED ? &b : nullptr;
    const answer* opt = a.stat == ZLM_STAT_OPTIMAL ? &a : b.stat == ZLM_STAT_OPTIMAL ? &b : nullptr;
    const int n = m.ncols(), mm = m.nrows();
    const answer* point = unb != nullptr ? unb : opt;
    if (inf != nullptr && point != nullptr && inf->farkas_rc == 0 && point->has_primal) {
        judge quiet;
        double margin = 0;
        if (!check_farkas(m, inf->farkas, quiet, &margin)) return false;
        const std::vector<double>& y = inf->farkas;
        const std::vector<double>& x = point->x;
        double explained = 0, size = 0;
        std::vector<double> ya(n, 0);
        for (int i = 0; i < mm; ++i) {
            double lo = 0, hi = 0, absum = 0;
            m.limits(i, &lo, &hi);
            const double act = activity(m, i, x, &absum);
            const double miss = std::max(lo > -kInf ? lo - act : 0.0, hi < kInf ? act - hi : 0.0);
            if (miss > kFeasTol * (1 + absum + std::fabs(m.rhs[i]))) return false;
            explained += std::fabs(y[i]) * std::max(miss, 0.0);
            size += std::fabs(y[i]) * (absum + std::fabs(m.rhs[i]));
            for (auto [c, v] : m.rows[i]) ya[c] += y[i] * v;
        }
        for (int c = 0; c < n; ++c) {
            const double miss = std::max(m.lb[c] - x[c], x[c] - m.ub[c]);
            if (miss > kFeasTol * (1 + std::fabs(x[c]))) return false;
            explained += std::fabs(ya[c]) * std::max(miss, 0.0);
        }
        return margin <= explained * (1 + 1e-6) + 1e-12 * size;
    }
    if (opt != nullptr && unb != nullptr && opt->has_dual && unb->ray_rc == 0) {
        const double w = m.objsen == ZLM_MIN ? 1 : -1;
        const std::vector<double>& d = unb->ray;
        double gain = 0, explained = 0;
        for (int c = 0; c < n; ++c) gain -= w * m.obj[c] * d[c];
        if (!(gain > 0)) return false;
        double dmax = 0;
        for (double v : d) dmax = std::max(dmax, std::fabs(v));
        // Each term of c d = y'(A d) + dj'd that works against the gain: a
        // dual of the wrong sign for its row or bound, within the
        // tolerance, or the ray's own rounding against a bound or row.
        for (int c = 0; c < n; ++c) {
            if (d[c] == 0) continue;
            const double dj = w * opt->dj[c];
            if (dj * d[c] >= 0) continue;
            const bool wrong_sign = (dj > 0 && m.lb[c] <= -kInf) || (dj < 0 && m.ub[c] >= kInf);
            if (wrong_sign && std::fabs(dj) > kOptTol * (1 + std::fabs(m.obj[c]))) return false;
            if (!wrong_sign && std::fabs(d[c]) > 1e-9 * dmax) return false;
            explained -= dj * d[c];
        }
        for (int i = 0; i < mm; ++i) {
            double absum = 0, amax = 0, lo = 0, hi = 0;
            const double ad = activity(m, i, d, &absum);
            if (ad == 0) continue;
            const double y = w * opt->pi[i];
            if (y * ad >= 0) continue;
            m.limits(i, &lo, &hi);
            for (auto [c, v] : m.rows[i]) amax = std::max(amax, std::fabs(v));
            const bool wrong_sign = (y > 0 && lo <= -kInf) || (y < 0 && hi >= kInf);
            if (wrong_sign && std::fabs(y) > kOptTol * (1 + (amax > 0 ? 1 / amax : 0))) return false;
            if (!wrong_sign && std::fabs(ad) > 1e-9 * (dmax + absum)) return false;
            explained -= y * ad;
        }
        return gain <= explained * (1 + 1e-6);
    }
    return false;
}

void write_warm_model(ZLMENVptr env, const lp_model& m, int seed, const std::string& name,
                      const std::vector<int>* cstat, const std::vector<int>* rstat) {
    std::string tag = name;
    for (char& ch : tag)
        if (ch == '/' || ch == '+' || ch == ' ') ch = '_';
    const std::string path = "lp-random-roads-" + std::to_string(seed) + "-" + tag + ".sav";
    ZLMLPptr lp = build(env, m);
    ZLMwriteprob(env, lp, path.c_str(), "SAV");
    ZLMfreeprob(env, &lp);
    std::printf("modified model in %s\n", path.c_str());
    if (cstat == nullptr) return;
    // The warm run's start: the column statuses, then the row statuses.
    const std::string base = path.substr(0, path.size() - 4) + ".start";
    if (FILE* f = std::fopen(base.c_str(), "w")) {
        std::fprintf(f, "%zu %zu\n", cstat->size(), rstat->size());
        for (int v : *cstat) std::fprintf(f, "%d ", v);
        std::fprintf(f, "\n");
        for (int v : *rstat) std::fprintf(f, "%d ", v);
        std::fprintf(f, "\n");
        std::fclose(f);
    }
}

void run_warm(ZLMENVptr env, int seed, lp_model m, stats& s, bool* bad) {
    rng_t r(0x51ed2701ULL * (unsigned long long)(seed + 7));
    const road cold_primal = {"primal-nopre", {{ZLM_PARAM_PREIND, 0}}, [](ZLMENVptr e, ZLMLPptr l) { return ZLMprimopt(e, l); }, true};
    const road cold_dual = {"dual-nopre", {{ZLM_PARAM_PREIND, 0}}, [](ZLMENVptr e, ZLMLPptr l) { return ZLMdualopt(e, l); }, true};
    for (int pre = 0; pre < 2; ++pre) {
        lp_model md = m;
        set_params(env, {{ZLM_PARAM_PREIND, pre}});
        ZLMLPptr lp = build(env, md);
        ZLMdualopt(env, lp);
        ++s.solves;
        std::string trail = pre ? "warm" : "warm-nopre";
        for (int step = 0; step < 4; ++step) {
            const modification mod = draw_modification(r, md);
            mod.apply(env, lp, md);
            trail += "/" + mod.what;
            const bool use_primal = r.p(0.5);
            set_params(env, {{ZLM_PARAM_PREIND, pre}});
            if (g_verbose) ZLMsetintparam(env, ZLM_PARAM_SCRIND, 1);
            // The start the warm run had, for a replay.
            std::vector<int> cstat(md.ncols()), rstat(md.nrows());
            const bool based = g_verbose && ZLMgetbase(env, lp, cstat.data(), rstat.data()) == 0;
            const int rc = use_primal ? ZLMprimopt(env, lp) : ZLMdualopt(env, lp);
            ++s.solves;
            const std::string name = trail + (use_primal ? "+primal" : "+dual");
            const answer a = read_answer(env, lp, md, rc);
            judge j;
            judge_answer(md, a, true, j, s);
            if (g_list_weak && weak_status(a)) std::printf("weak: seed %d road %s status %d\n", seed, name.c_str(), a.stat);
            const answer c1 = solve_road(env, md, cold_primal), c2 = solve_road(env, md, cold_dual);
            s.solves += 2;
            if (g_verbose) std::printf("warm step %s: status %d, cold primal %d, cold dual %d\n", name.c_str(), a.stat, c1.stat, c2.stat);
            if (g_verbose && std::getenv("LP_RANDOM_ROADS_WRITE_ALL")) write_warm_model(env, md, seed, name, based ? &cstat : nullptr, &rstat);
            // Two cold runs of one model that contradict each other: one of
            // them is wrong, whatever the warm run says.
            if (c1.rc == 0 && c2.rc == 0 && !compatible(c1.stat, c2.stat)) {
                if (disagree_within_tolerance(md, c1, c2)) {
                    ++s.cold_apart;
                    std::printf("note: seed %d road %s: cold solves disagree (primal %d, dual %d) within the tolerances\n",
                                seed, name.c_str(), c1.stat, c2.stat);
                } else {
                    j.fault("cold solves disagree: primal %d, dual %d", c1.stat, c2.stat);
                    if (g_verbose) write_warm_model(env, md, seed, name, based ? &cstat : nullptr, &rstat);
                }
            }
            if (a.rc == 0 && c1.rc == 0 && c2.rc == 0 && compatible(c1.stat, c2.stat)) {
                // The warm answer is held to the cold ones as they are held to
                // each other: a contradiction only exactly, not within the
                // tolerances, is a note (217027: a bound change left the model
                // infeasible by 1.2e-7 on a row of 3e-7 entries, which the warm
                // run's certificate proves and the cold optima meet within the
                // tolerance; 218467: an optimum whose duals, wrong-signed within
                // the tolerance, account for the cold runs' ray).
                const bool apart1 = !compatible(a.stat, c1.stat), apart2 = !compatible(a.stat, c2.stat);
                if ((apart1 || apart2) && (!apart1 || disagree_within_tolerance(md, a, c1)) &&
                    (!apart2 || disagree_within_tolerance(md, a, c2))) {
                    ++s.cold_apart;
                    std::printf("note: seed %d road %s: status %d, cold solves %d and %d, apart within the tolerances\n",
                                seed, name.c_str(), a.stat, c1.stat, c2.stat);
                } else if (apart1 || apart2) {
                    j.fault("status %d, cold solves %d and %d", a.stat, c1.stat, c2.stat);
                    // The modified model, as the cold solves saw it, for a replay.
                    if (g_verbose) write_warm_model(env, md, seed, name, based ? &cstat : nullptr, &rstat);
                }
                else if (a.stat == ZLM_STAT_OPTIMAL && c1.stat == ZLM_STAT_OPTIMAL &&
                         std::fabs(a.objval - c1.objval) > 1e-6 * (1 + std::fabs(c1.objval)) &&
                         !values_apart_within_tolerance(seed, name, md, a, c1, s))
                    j.fault("optimal value %.12g, cold %.12g", a.objval, c1.objval);
            }
            // A fault the status comparison did not write: the model and start too.
            if (g_verbose && !j.faults.empty() && !(c1.rc == 0 && c2.rc == 0 && !compatible(c1.stat, c2.stat)) &&
                !(a.rc == 0 && c1.rc == 0 && c2.rc == 0 && compatible(c1.stat, c2.stat) &&
                  (!compatible(a.stat, c1.stat) || !compatible(a.stat, c2.stat))))
                write_warm_model(env, md, seed, name, based ? &cstat : nullptr, &rstat);
            report(seed, name, j, s, bad);
        }
        ZLMfreeprob(env, &lp);
    }
}

void write_model(ZLMENVptr env, const lp_model& m, int seed) {
    char path[128], sav[128];
    std::snprintf(path, sizeof path, "lp-random-roads-%d.lp", seed);
    // The LP file numbers the columns as they appear and reads its values
    // back from decimals; the SAV file replays the draw exactly.
    std::snprintf(sav, sizeof sav, "lp-random-roads-%d.sav", seed);
    ZLMLPptr lp = build(env, m);
    ZLMwriteprob(env, lp, path, "LP");
    ZLMwriteprob(env, lp, sav, "SAV");
    ZLMfreeprob(env, &lp);
    std::printf("model (%s, %d rows, %d columns) in %s and %s\n", kClassName[m.truth], m.nrows(), m.ncols(), path, sav);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SEEDS [FIRST [ROAD|all|warm [-v]]]\n", argv[0]);
        return 2;
    }
    const int seeds = std::atoi(argv[1]), first = argc > 2 ? std::atoi(argv[2]) : 0;
    const std::string only = argc > 3 ? argv[3] : "all";
    g_verbose = argc > 4 && std::strcmp(argv[4], "-v") == 0;
    g_list_weak = std::getenv("LP_RANDOM_ROADS_WEAK") != nullptr;
    g_trace = std::getenv("LP_RANDOM_ROADS_TRACE") != nullptr;
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetdblparam(env, ZLM_PARAM_TILIM, 20);
    stats s;
    const std::vector<road> all_roads = roads();
    for (int seed = first; seed < first + seeds; ++seed) {
        const lp_model m = draw(seed);
        g_unscaled = seed >= kBadlyScaledSeeds;
        ++s.models, ++s.by_class[m.truth];
        if (g_verbose) write_model(env, m, seed);
        bool bad = false;
        std::vector<std::pair<std::string, answer>> answers;
        for (const road& r : all_roads) {
            if (only != "all" && only != r.name) continue;
            answer a = solve_road(env, m, r);
            ++s.solves;
            judge j;
            judge_answer(m, a, r.simplex_basis, j, s);
            judge_truth(m.truth, a, j);
            report(seed, r.name, j, s, &bad);
            if (g_list_weak && weak_status(a))
                std::printf("weak: seed %d road %s status %d (built %s)\n", seed, r.name.c_str(), a.stat,
                            kClassName[m.truth]);
            if (g_verbose)
                std::printf("road %s: rc %d status %d objective %.12g method %d\n", r.name.c_str(), a.rc, a.stat,
                            a.objval, a.method);
            if (g_trace) {
                // Bits of every returned vector, so two runs of one road can be compared.
                auto digest = [](const std::vector<double>& v) {
                    unsigned long long h = 1469598103934665603ull;
                    for (double d : v) {
                        unsigned long long b;
                        std::memcpy(&b, &d, sizeof b);
                        h = (h ^ b) * 1099511628211ull;
                    }
                    return h;
                };
                std::printf("trace: seed %d road %s rc %d status %d objective %a iterations %d %d x %llx slack %llx pi "
                            "%llx dj %llx\n",
                            seed, r.name.c_str(), a.rc, a.stat, a.objval, a.itcnt, a.baritcnt, digest(a.x),
                            digest(a.slack), digest(a.pi), digest(a.dj));
            }
            answers.emplace_back(r.name, std::move(a));
        }
        judge_agreement(seed, m, answers, s, &bad);
        if (only == "all" || only == "warm") run_warm(env, seed, m, s, &bad);
        if (bad) {
            ++s.faulty_models;
            std::printf("seed %d: %s, %d rows, %d columns\n", seed, kClassName[m.truth], m.nrows(), m.ncols());
        }
        std::fflush(stdout);
    }
    std::printf("%ld models (%ld optimal, %ld infeasible, %ld unbounded, %ld both), %ld solves; %ld faults on %ld "
                "models; %ld Farkas certificates checked, %ld infeasible claims without one; %ld rays checked, %ld "
                "unbounded claims without one; %ld infeasible-or-unbounded, %ld weaker statuses (5, 6, 21, 22); %ld optimal "
                "values apart within what a point's violations allow; %ld cold solves apart only exactly\n",
                s.models, s.by_class[kOptimal], s.by_class[kInfeasible], s.by_class[kUnbounded],
                s.by_class[kBothInfeasible], s.solves, s.faults, s.faulty_models, s.farkas_checked, s.farkas_absent,
                s.rays_checked, s.rays_absent, s.inforunbd, s.weak, s.explained, s.cold_apart);
    ZLMcloseZELMO(&env);
    return s.faulty_models == 0 ? 0 : 1;
}
