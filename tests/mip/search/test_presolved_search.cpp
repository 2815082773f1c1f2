// The search of the presolved problem against enumeration: small random
// MIPs, solved with presolve on and off, must reach the enumerated optimum
// (or status), and every point the library hands back - the incumbent, the
// pool's members, a limit's incumbent - must satisfy the caller's model:
// bounds, semi-continuous domains, integrality, rows, lazy rows, sets, and
// the objective recomputed with its offset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "mip/mip_solve_state.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace {

// Bounds of this size count as infinite: enumerate treats an interval end at or beyond it as open,
// and unbounded_model uses it for its two unbounded columns.
constexpr double kInf = 1e20;
// Used for bounds, for the zero tests of semi-continuous columns and sets, and for rows inside
// enumerate. The checks on points the library returns allow 1e-5 on rows and integrality instead,
// so a point good to the solver's own accuracy is not refused.
constexpr double kTol = 1e-6;

// Stored densely, zeros included. The entry count must match the point's length, since activity
// walks the point and indexes this vector with the same counter. add_rows drops the zeros when it
// hands the rows over.
struct lin_row {
    std::vector<double> a;  // one entry per column
    char sense = 'L';
    double rhs = 0;
};

// Position in `cols`, not the column index, decides which members are neighbours. load gives the
// members weights 1, 2, 3 and so on, so the library sees the same order as sets_hold.
struct sos_set {
    char type = '1';
    std::vector<int> cols;  // in weight order
};

// Integer columns first ('B', 'I', or semi-integer 'N'), then at most one
// continuous or semi-continuous column ('C', 'S'), which the enumeration
// places exactly on the interval the rows leave it.
struct model {
    int n = 0;
    std::vector<double> c, lb, ub;
    std::string ctype;
    bool maximise = false;
    double offset = 0;
    // enumerate and violation both enforce `rows` and `lazy`, while neither looks at `cuts`. A cut
    // must therefore hold at each feasible point already, or the library's answer would differ
    // from the enumerated one.
    std::vector<lin_row> rows, lazy, cuts;
    std::vector<sos_set> sets;
};

enum class verdict { optimal, infeasible, unbounded };
// `obj` and `x` mean something only when `v` is optimal. A walk that ends as unbounded can leave
// the values of an earlier assignment in them.
struct answer {
    verdict v = verdict::infeasible;
    double obj = 0;
    std::vector<double> x;
};

// Semi-integer 'N' counts as integer because its values are whole numbers, zero included. 'S' does
// not, so enumerate gives it the interval treatment of the last column.
bool is_integer_type(char t) { return t == 'B' || t == 'I' || t == 'N'; }

double activity(const lin_row& r, const std::vector<double>& x) {
    double s = 0;
    for (std::size_t j = 0; j < x.size(); ++j) s += r.a[j] * x[j];
    return s;
}

// Any sense other than 'L' and 'G' falls to the equality test, which is how 'E' rows are judged.
bool row_holds(const lin_row& r, double act, double tol) {
    switch (r.sense) {
        case 'L': return act <= r.rhs + tol;
        case 'G': return act >= r.rhs - tol;
        default: return std::fabs(act - r.rhs) <= tol;
    }
}

// Counts the nonzero members and remembers the first and last position. Type '1' allows one
// nonzero, type '2' two if they are neighbours: nonzeros at positions 1 and 3 give count 2 and
// last 3, not first + 1 = 2, so the set fails. An all-zero set passes both tests.
bool sets_hold(const model& m, const std::vector<double>& x, double tol) {
    for (const sos_set& s : m.sets) {
        int first = -1, last = -1, count = 0;
        for (std::size_t k = 0; k < s.cols.size(); ++k) {
            if (std::fabs(x[static_cast<std::size_t>(s.cols[k])]) <= tol) continue;
            if (first < 0) first = static_cast<int>(k);
            last = static_cast<int>(k);
            ++count;
        }
        if (s.type == '1' && count > 1) return false;
        if (s.type == '2' && (count > 2 || (count == 2 && last != first + 1))) return false;
    }
    return true;
}

// The value is in the model's own sense with the offset included, so it compares directly with
// what ZLMgetobjval returns. enumerate applies the sign for maximisation outside this function.
double objective(const model& m, const std::vector<double>& x) {
    double v = m.offset;
    for (int j = 0; j < m.n; ++j) v += m.c[static_cast<std::size_t>(j)] * x[static_cast<std::size_t>(j)];
    return v;
}

// Empty when `x` satisfies the model with its lazy rows; else what fails.
std::string violation(const model& m, const std::vector<double>& x) {
    for (int j = 0; j < m.n; ++j) {
        const auto k = static_cast<std::size_t>(j);
        const char t = m.ctype[k];
        const bool semi = t == 'N' || t == 'S';
        const bool at_zero = std::fabs(x[k]) <= kTol;
        // A semi column may sit at zero although its lower bound is positive. With bounds [2, 4],
        // the value 0 passes, 1 fails and 2 passes; a plain column gets no such exception.
        if (!(semi && at_zero) && (x[k] < m.lb[k] - kTol || x[k] > m.ub[k] + kTol))
            return "bound of column " + std::to_string(j);
        if (is_integer_type(t) && std::fabs(x[k] - std::round(x[k])) > 1e-5)
            return "integrality of column " + std::to_string(j);
    }
    for (std::size_t i = 0; i < m.rows.size(); ++i)
        if (!row_holds(m.rows[i], activity(m.rows[i], x), 1e-5)) return "row " + std::to_string(i);
    for (std::size_t i = 0; i < m.lazy.size(); ++i)
        if (!row_holds(m.lazy[i], activity(m.lazy[i], x), 1e-5)) return "lazy row " + std::to_string(i);
    if (!sets_hold(m, x, kTol)) return "a set";
    return "";
}

// The enumerated optimum. Each assignment of the integer columns leaves the
// continuous column (if any) an interval from the rows; its best end is
// taken, and an open end the objective favours makes the model unbounded.
answer enumerate(const model& m) {
    // Number of leading integer columns. This relies on the model's column order: only the last
    // column is tested, so a continuous column placed anywhere else would be walked as if it were
    // integer.
    const int ni = m.ctype.empty() || is_integer_type(m.ctype.back()) ? m.n : m.n - 1;
    // Multiplying by -1 turns maximisation into minimisation, so the comparisons below look for
    // the smallest value in both senses. The stored `obj` is recomputed without this sign.
    const double sense = m.maximise ? -1 : 1;
    std::vector<lin_row> all = m.rows;
    // Lazy rows bind the answer just like ordinary ones. The library may postpone them, but its
    // final point has to respect them.
    all.insert(all.end(), m.lazy.begin(), m.lazy.end());
    answer best;
    double best_val = std::numeric_limits<double>::infinity();
    std::vector<double> x(static_cast<std::size_t>(m.n), 0.0);
    // Judges the integer assignment that walk has left in `x`. It works on a copy, so the
    // continuous column's entry in `x` stays 0 from one assignment to the next. The set test can
    // come first because drawn sets contain integer columns only.
    auto consider = [&]() {
        if (!sets_hold(m, x, kTol)) return;
        std::vector<double> cand = x;
        if (ni < m.n) {
            const auto y = static_cast<std::size_t>(ni);
            double lo = -kInf, hi = kInf;
            // With the continuous column at 0, activity returns the integer columns' share alone,
            // which is what the division for its bound needs.
            cand[y] = 0;
            for (const lin_row& r : all) {
                const double rest = activity(r, cand);
                const double b = r.a[y];
                if (b == 0) {
                    // A row without the continuous column cannot narrow the interval. It either
                    // holds for this assignment or rules the assignment out entirely.
                    if (!row_holds(r, rest, kTol)) return;
                    continue;
                }
                const double t = (r.rhs - rest) / b;
                // Dividing by a negative coefficient flips the row. For -2y <= -6, reached with
                // rhs 4 and rest 10, t is (4 - 10) / -2 = 3; the sense is 'L' but b is negative,
                // so `upper` is false and 3 becomes a lower end.
                const bool upper = (r.sense == 'L') == (b > 0);
                // An equality pins the column from both sides. Two equalities asking for different
                // values leave lo above hi, and that piece is then skipped as empty.
                if (r.sense == 'E') lo = std::max(lo, t), hi = std::min(hi, t);
                else if (upper) hi = std::min(hi, t);
                else lo = std::max(lo, t);
            }
            // The column's own domain: [lb, ub], or {0} and [lb, ub] when semi-continuous.
            std::vector<std::pair<double, double>> pieces = {{std::max(lo, m.lb[y]), std::min(hi, m.ub[y])}};
            // Zero is a separate piece because it lies outside [lb, ub] when lb is positive. It is
            // offered only if the interval left by the rows contains it, within the tolerance.
            if (m.ctype[y] == 'S' && lo <= kTol && hi >= -kTol) pieces.emplace_back(0.0, 0.0);
            bool any = false;
            double val = 0, at = 0;
            for (auto [l, h] : pieces) {
                if (l > h + kTol) continue;
                const double dir = sense * m.c[y];
                // The piece is open in the direction the objective improves. Setting best_val to
                // minus infinity keeps later candidates from replacing the verdict, and walk stops
                // as soon as it sees it.
                if ((dir < 0 && h >= kInf) || (dir > 0 && l <= -kInf)) {
                    best.v = verdict::unbounded;
                    best_val = -std::numeric_limits<double>::infinity();
                    return;
                }
                // A falling objective takes the upper end, a rising or flat one the lower end. The
                // last alternative serves a flat objective with no finite lower end: it takes 0,
                // or the upper end if that is negative, so the point stays finite.
                const double pick = dir < 0 ? h : (l > -kInf ? l : std::min(h, 0.0));
                cand[y] = pick;
                const double v = sense * objective(m, cand);
                if (!any || v < val) any = true, val = v, at = pick;
            }
            if (!any) return;
            cand[y] = at;
        } else {
            for (const lin_row& r : all)
                if (!row_holds(r, activity(r, cand), kTol)) return;
        }
        const double v = sense * objective(m, cand);
        // The strict comparison keeps the first of several equally good assignments. Tests should
        // therefore compare objective values with `obj`, not the library's point with `x`, since
        // another optimal point is just as right.
        if (best.v != verdict::unbounded && v < best_val) {
            best_val = v;
            best.v = verdict::optimal;
            best.obj = objective(m, cand);
            best.x = cand;
        }
    };
    // Depth-first walk over the integer columns. A lambda cannot name itself, so it receives
    // itself as `self`. At depth ni all integer columns are set and consider judges the
    // assignment.
    auto walk = [&](auto&& self, int j) -> void {
        if (best.v == verdict::unbounded) return;
        if (j == ni) {
            consider();
            return;
        }
        const auto k = static_cast<std::size_t>(j);
        // Zero is tried separately only if the range below does not contain it. When draw has
        // lowered the bound to 0 for a set, the loop reaches zero itself and the assignment is not
        // visited twice.
        if (m.ctype[k] == 'N' && m.lb[k] > 0) {
            x[k] = 0;
            self(self, j + 1);
        }
        // Steps by one from the lower bound, so integer columns need whole lower bounds and small
        // finite upper ones. unbounded_model has an integer column bounded by kInf and is
        // therefore not to be passed to enumerate.
        for (double v = m.lb[k]; v <= m.ub[k]; v += 1) {
            x[k] = v;
            self(self, j + 1);
        }
        x[k] = 0;
    };
    walk(walk, 0);
    return best;
}

// What a feature mix draws: which column kinds, which extras.
struct features {
    // kMixes fills these fields by position. A field inserted in the middle would silently shift
    // the values of the existing entries; a new one belongs at the end with a default.
    const char* name;
    bool maximise = false, offset = false, general = false, semi_int = false;
    char continuous = 0;  // 0, 'C' or 'S'
    int sos = 0;          // 0, 1 or 2
    bool lazy = false, cuts = false;
};

// The model depends on the exact sequence of random numbers taken.
// DrawsThatFailedOnceMatchEnumeration names its models by seed and draw number, so an added,
// removed or reordered pick call replaces them with different ones. The standard does not fix the
// algorithm of uniform_int_distribution either, so another standard library may draw other models
// from the same seed.
model draw(std::mt19937& rng, const features& f) {
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    model m;
    // General integers have more values each, so fewer columns are drawn to keep enumeration
    // short. Six columns with three general integers of at most five values and three binaries
    // give 5 * 5 * 5 * 2 * 2 * 2 = 1000 assignments; eight binaries give 256.
    const int ni = pick(4, f.general ? 6 : 8);
    m.n = ni + (f.continuous != 0 ? 1 : 0);
    m.maximise = f.maximise;
    m.offset = f.offset ? pick(-20, 20) + 0.5 : 0;
    std::vector<double> point;  // a point every drawn row keeps, so most models are feasible
    for (int j = 0; j < m.n; ++j) {
        char t = 'B';
        double l = 0, u = 1;
        if (j >= ni) {
            t = f.continuous;
            // A semi-continuous column starts at 1 or 2, so zero really lies outside its interval
            // and the separate zero piece matters.
            l = t == 'S' ? pick(1, 2) : 0;
            u = pick(3, 6) + 0.5;
        } else if (f.semi_int && j % 3 == 1) {
            // Tested before the general integers, so with both features on column 4 becomes 'N'
            // although its index is even. The lower bound is at least 1, which keeps zero apart
            // from the range.
            t = 'N', l = pick(1, 2), u = l + pick(1, 2);
        } else if (f.general && j % 2 == 0) {
            t = 'I', l = pick(-1, 0), u = pick(1, 3);
        }
        m.ctype += t;
        m.lb.push_back(l);
        m.ub.push_back(u);
        m.c.push_back(pick(-9, 9));
        // A semi column's entry is zero about half the time, so rows are built around both halves
        // of its domain. The pick runs only for these types, and so other columns take no random
        // number here.
        const bool zero = (t == 'N' || t == 'S') && pick(0, 1) == 0;
        // Continuous columns sit at l + 0.5, which is at most 2.5 and so below the smallest upper
        // bound, 3.5. Integer columns take a whole value between their bounds.
        point.push_back(zero ? 0 : (t == 'C' || t == 'S' ? l + 0.5 : pick(static_cast<int>(l), static_cast<int>(u))));
    }
    // The right-hand side is derived from the row's activity at `point`, so the point satisfies
    // the row whatever the coefficients are. With activity 7 and a drawn margin of 2, an 'L' row
    // gets 9 and a 'G' row gets 5; an 'E' row gets exactly 7.
    auto make_row = [&](bool allow_equal) {
        lin_row r;
        for (int j = 0; j < m.n; ++j) r.a.push_back(pick(0, 2) == 0 ? 0 : pick(-5, 6));
        const double act = activity(r, point);
        // With equalities allowed, five kinds give two chances to 'L', two to 'G' and one to 'E'.
        // Without them, four kinds split evenly between 'L' and 'G'.
        const int kind = pick(0, allow_equal ? 4 : 3);
        r.sense = kind < 2 ? 'L' : (kind < 4 ? 'G' : 'E');
        r.rhs = r.sense == 'L' ? act + pick(0, 3) : (r.sense == 'G' ? act - pick(0, 3) : act);
        return r;
    };
    const int nrows = pick(2, 4);
    for (int i = 0; i < nrows; ++i) m.rows.push_back(make_row(true));
    if (f.lazy) {
        for (int i = 0; i < 2; ++i) m.lazy.push_back(make_row(false));
    }
    if (f.sos != 0) {
        sos_set s;
        s.type = static_cast<char>('0' + f.sos);
        // At most the first five integer columns join the set. Leaving out the continuous column
        // is what lets enumerate check sets before that column has its value.
        for (int j = 0; j < std::min(ni, 5); ++j) s.cols.push_back(j);
        // The members after the first `sos` ones lose a positive lower bound so that they can be
        // zero. The rows were already built around `point`, which may have more nonzeros than the
        // set allows, so a model with a set can turn out infeasible.
        m.sets.push_back(s);
        // The set's point keeps it: only the first (or first two) members stay.
        for (std::size_t k = static_cast<std::size_t>(f.sos); k < s.cols.size(); ++k)
            if (m.lb[static_cast<std::size_t>(s.cols[k])] > 0) m.lb[static_cast<std::size_t>(s.cols[k])] = 0;
    }
    if (f.cuts) {
        // A valid cut: a random form bounded by its maximum over the feasible points.
        model probe = m;
        lin_row cut;
        // The continuous column gets coefficient 0, so the cut speaks about the integer columns
        // only.
        for (int j = 0; j < m.n; ++j) cut.a.push_back(j < ni ? pick(0, 3) : 0);
        probe.c = cut.a;
        // The optimum of the probe becomes the cut's right-hand side. An offset left in would be
        // added to that value and shift the cut away from the feasible points.
        probe.offset = 0;
        probe.maximise = true;
        // For nonnegative coefficients a, the largest value of a * x over the feasible points is
        // the tightest right-hand side that removes none of them. enumerate applies the lazy rows
        // too, so the cut is valid for the full model. An infeasible model has no such maximum and
        // gets no cut.
        const answer top = enumerate(probe);
        if (top.v == verdict::optimal) {
            cut.sense = 'L';
            cut.rhs = top.obj;
            m.cuts.push_back(cut);
        }
    }
    return m;
}

// Packs the rows into the sparse form the library takes: beg[i] is where row i starts in `ind` and
// `val`. Rows {2, 0, 3} and {0, 1, 0} give beg {0, 2}, ind {0, 2, 1} and val {2, 3, 1}. `kind` 0
// adds ordinary rows, 1 lazy constraints, 2 user cuts. A failed assertion leaves only this helper;
// the caller goes on.
void add_rows(ZLMENVptr env, ZLMLPptr lp, const std::vector<lin_row>& rows, int kind) {
    if (rows.empty()) return;
    std::vector<double> rhs, val;
    std::vector<char> sense;
    std::vector<int> beg, ind;
    for (const lin_row& r : rows) {
        beg.push_back(static_cast<int>(ind.size()));
        rhs.push_back(r.rhs);
        sense.push_back(r.sense);
        for (std::size_t j = 0; j < r.a.size(); ++j)
            if (r.a[j] != 0) ind.push_back(static_cast<int>(j)), val.push_back(r.a[j]);
    }
    const int rc = static_cast<int>(rows.size()), nz = static_cast<int>(ind.size());
    int status = 0;
    if (kind == 0) status = ZLMaddrows(env, lp, 0, rc, nz, rhs.data(), sense.data(), beg.data(), ind.data(), val.data(), nullptr, nullptr);
    if (kind == 1) status = ZLMaddlazyconstraints(env, lp, rc, nz, rhs.data(), sense.data(), beg.data(), ind.data(), val.data(), nullptr);
    if (kind == 2) status = ZLMaddusercuts(env, lp, rc, nz, rhs.data(), sense.data(), beg.data(), ind.data(), val.data(), nullptr);
    ASSERT_EQ(status, 0);
}

// Each test gets a new environment, but within a test one environment serves all the models.
// Parameters set for one model stay in force for the next, so loops must set again whatever they
// vary.
class PresolvedSearch : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1), 0);
        // Setting this environment variable to any value, even an empty one, sends the solver's
        // log to the screen.
        if (std::getenv("PS_DEBUG")) { ZLMsetintparam(env_, ZLM_PARAM_SCRIND, 1); ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, 4); }
        // The exact optimum, not one within the default gap.
        ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_EPGAP, 0), 0);
        // With both gaps at 0, the tests can compare the objective and the proven bound with the
        // enumerated optimum to 1e-6. A default gap could end the search at a slightly worse
        // point.
        ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_EPAGAP, 0), 0);
    }
    void TearDown() override {
        // The problem is freed before the environment it was created in. The null tests matter
        // because TearDown also runs when SetUp has failed or a test has loaded no model.
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        if (env_ != nullptr) ZLMcloseZELMO(&env_);
    }

    void load(const model& m) {
        // Frees the previous model, so loops can load one after another without leaking. MIP
        // starts, pool and status go with the old problem: read whatever is still needed before
        // the next load.
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        int status = -1;
        lp_ = ZLMcreateprob(env_, &status, "drawn");
        ASSERT_EQ(status, 0);
        ASSERT_EQ(ZLMnewcols(env_, lp_, m.n, m.c.data(), m.lb.data(), m.ub.data(), m.ctype.c_str(), nullptr), 0);
        ASSERT_EQ(ZLMchgobjsen(env_, lp_, m.maximise ? ZLM_MAX : ZLM_MIN), 0);
        if (m.offset != 0) { ASSERT_EQ(ZLMchgobjoffset(env_, lp_, m.offset), 0); }
        add_rows(env_, lp_, m.rows, 0);
        add_rows(env_, lp_, m.lazy, 1);
        add_rows(env_, lp_, m.cuts, 2);
        for (const sos_set& s : m.sets) {
            std::vector<double> w;
            // Increasing weights make the library's order of the members equal to the order in
            // `cols`, which decides adjacency for SOS2.
            for (std::size_t k = 0; k < s.cols.size(); ++k) w.push_back(static_cast<double>(k + 1));
            const int beg = 0;
            ASSERT_EQ(ZLMaddsos(env_, lp_, 1, static_cast<int>(s.cols.size()), &s.type, &beg, s.cols.data(),
                                w.data(), nullptr),
                      0);
        }
    }

    std::vector<double> solution(int n) {
        std::vector<double> x(static_cast<std::size_t>(n));
        // The end index is inclusive, hence n - 1. EXPECT is used because a fatal assertion needs
        // a function returning void.
        EXPECT_EQ(ZLMgetx(env_, lp_, x.data(), 0, n - 1), 0);
        return x;
    }

    // The incumbent satisfies the model and its value is the objective
    // recomputed; the slacks are the rows' own.
    void check_incumbent(const model& m) {
        const std::vector<double> x = solution(m.n);
        EXPECT_EQ(violation(m, x), "");
        double obj = 0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
        EXPECT_NEAR(obj, objective(m, x), 1e-6);
        std::vector<double> slack(m.rows.size());
        ASSERT_EQ(ZLMgetslack(env_, lp_, slack.data(), 0, static_cast<int>(m.rows.size()) - 1), 0);
        // Slack is right-hand side minus activity for each sense, so a satisfied 'G' row has a
        // slack of zero or less: with rhs 3 and activity 5 it is -2. Only the ordinary rows are
        // compared here; violation covers the lazy ones.
        for (std::size_t i = 0; i < m.rows.size(); ++i)
            EXPECT_NEAR(slack[i], m.rows[i].rhs - activity(m.rows[i], x), 1e-6) << "row " << i;
    }

    // Every pool member satisfies the model and carries its own value.
    void check_pool(const model& m, double bound_obj) {
        // An empty pool passes without a check. Tests that expect members assert the count
        // themselves.
        const int count = ZLMgetsolnpoolnumsolns(env_, lp_);
        for (int k = 0; k < count; ++k) {
            std::vector<double> x(static_cast<std::size_t>(m.n));
            ASSERT_EQ(ZLMgetsolnpoolx(env_, lp_, k, x.data(), 0, m.n - 1), 0);
            EXPECT_EQ(violation(m, x), "") << "pool member " << k;
            double obj = 0;
            ASSERT_EQ(ZLMgetsolnpoolobjval(env_, lp_, k, &obj), 0);
            EXPECT_NEAR(obj, objective(m, x), 1e-6) << "pool member " << k;
            // No member is better than the optimum.
            EXPECT_TRUE(m.maximise ? obj <= bound_obj + 1e-6 : obj >= bound_obj - 1e-6) << "pool member " << k;
        }
    }

    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
};

bool optimal_status(int s) { return s == ZLMMIP_OPTIMAL || s == ZLMMIP_OPTIMAL_TOL; }

// Other tests pick entries by index, so new mixes go at the end. Inserting or moving one would
// change which models those tests solve, including the recorded draws.
const features kMixes[] = {
    {"binaries, min"},
    {"binaries, max, offset", true, true},
    {"general integers, min, offset", false, true, true},
    {"general integers, max", true, false, true},
    {"semi-integer columns", false, false, true, true},
    {"continuous column, max", true, false, true, false, 'C'},
    {"semi-continuous column", false, true, false, false, 'S'},
    {"SOS1", true, false, false, false, 0, 1},
    {"SOS2 over general integers", false, false, true, false, 0, 2},
    {"lazy rows", true, true, true, false, 0, 0, true},
    {"user cuts", false, false, false, false, 0, 0, false, true},
    {"lazy rows and user cuts, semi-continuous", true, false, true, false, 'S', 0, true, true},
    {"semi-integer columns, max, lazy rows", true, true, true, true, 0, 0, true},
    {"semi-continuous column, SOS1", false, false, false, false, 'S', 1},
    {"semi-integer columns, SOS2, user cuts", true, false, true, true, 0, 2, false, true},
    {"SOS1, lazy rows and user cuts", false, true, true, false, 0, 1, true, true},
    {"semi-integer and semi-continuous columns, lazy rows", false, false, false, true, 'S', 0, true},
    {"SOS2, continuous column, lazy rows", true, false, false, false, 'C', 2, true},
};

TEST_F(PresolvedSearch, RandomModelsMatchEnumerationWithPresolveOnAndOff) {
    int optimal = 0, infeasible = 0;
    for (const features& f : kMixes) {
        // Restarting the generator for each mix keeps the mixes independent: adding one leaves the
        // models of the others unchanged. Eighteen mixes with ten draws give 180 models, each
        // solved with and without presolve.
        std::mt19937 rng(7);
        for (int seed = 0; seed < 10; ++seed) {
            const model m = draw(rng, f);
            // One enumeration serves both presolve settings, so the two runs are held to the same
            // answer and not merely to each other.
            const answer truth = enumerate(m);
            if (truth.v == verdict::optimal) ++optimal;
            if (truth.v == verdict::infeasible) ++infeasible;
            for (int pre : {1, 0}) {
                SCOPED_TRACE(std::string(f.name) + ", draw " + std::to_string(seed) + ", presolve " +
                             std::to_string(pre));
                load(m);
                ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, pre), 0);
                ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
                const int stat = ZLMgetstat(env_, lp_);
                if (truth.v == verdict::infeasible) {
                    // The combined status is accepted as well, because a solver can prove that a
                    // model has no optimum without settling which of the two reasons applies.
                    EXPECT_TRUE(stat == ZLMMIP_INFEASIBLE || stat == ZLMMIP_INForUNBD) << stat;
                    continue;
                }
                if (truth.v == verdict::unbounded) {
                    EXPECT_TRUE(stat == ZLMMIP_UNBOUNDED || stat == ZLMMIP_INForUNBD) << stat;
                    continue;
                }
                ASSERT_TRUE(optimal_status(stat)) << stat;
                check_incumbent(m);
                double obj = 0, best = 0;
                ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
                EXPECT_NEAR(obj, truth.obj, 1e-6);
                // The search closed its gap: the proven bound is the optimum.
                double gap = -1;
                ASSERT_EQ(ZLMgetbestobjval(env_, lp_, &best), 0);
                EXPECT_NEAR(best, obj, 1e-6);
                ASSERT_EQ(ZLMgetmiprelgap(env_, lp_, &gap), 0);
                EXPECT_LE(gap, 1e-6);
                // `gap` starts at -1, so a call that reports success without writing a value fails
                // here.
                EXPECT_GE(gap, 0);
                EXPECT_EQ(ZLMgetnodeleftcnt(env_, lp_), 0);
                EXPECT_GE(ZLMgetnodecnt(env_, lp_), 0);
                EXPECT_GE(ZLMgetmipitcnt(env_, lp_), 0);
                // Makes sure check_pool has something to look at; the incumbent at least should be
                // in the pool.
                ASSERT_GE(ZLMgetsolnpoolnumsolns(env_, lp_), 1);
                check_pool(m, truth.obj);
            }
        }
    }
    // The draws cover both outcomes.
    EXPECT_GT(optimal, 40);
    // Without a set, `point` satisfies the bounds and all drawn rows, so such a model is feasible.
    // The infeasible draws can come only from the mixes with a set, and this check fails if those
    // stop producing one.
    EXPECT_GT(infeasible, 0);
}

// Draws that each showed a wrong answer, a hang or an error once, solved
// again: the answer is the enumerated one and every point handed back
// satisfies the model. `limit` is the populate limit (0: a plain solve,
// -1: populate at its default limit).
TEST_F(PresolvedSearch, DrawsThatFailedOnceMatchEnumeration) {
    struct once_failed {
        const char* what;
        // `mix` is an index into kMixes and `draw` counts from 0. Together with `seed` they
        // identify a model only as long as draw takes its random numbers in the same order.
        int mix, seed, draw, presolve, limit;
    };
    const once_failed cases[] = {
        {"semi-integer column held at its lower bound by presolve", 4, 7, 1, 1, 0},
        {"semi-integer column treated as integer without presolve", 4, 7, 3, 0, 0},
        {"semi-integer model called infeasible without presolve", 4, 7, 4, 0, 0},
        {"semi-continuous model called infeasible without presolve", 6, 7, 1, 0, 0},
        {"semi-continuous optimum missed with presolve", 6, 7, 21, 1, 0},
        {"lazy rows, user cuts, semi-continuous: called infeasible", 11, 7, 2, 1, 0},
        {"root cut off by the incumbent: bound left at infinity", 8, 7, 5, 0, 0},
        {"root cut off by the incumbent, maximised", 5, 7, 15, 0, 0},
        {"lazy rows moved the root: bound from before them", 9, 7, 24, 0, 0},
        {"SOS2 trial branching on a stale basis: column index out of range", 8, 42, 89, 0, 0},
        {"semi-integer pool member fractional", 4, 7, 8, 0, 6},
        {"populate looped on an integral node", 11, 51, 9, 1, -1},
    };
    for (const once_failed& c : cases) {
        SCOPED_TRACE(c.what);
        std::mt19937 rng(static_cast<unsigned>(c.seed));
        model m;
        // The earlier models have to be drawn and thrown away, since each draw moves the generator
        // on. Draw 3 means four calls, of which the last result is kept.
        for (int d = 0; d <= c.draw; ++d) m = draw(rng, kMixes[c.mix]);
        const answer truth = enumerate(m);
        load(m);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, c.presolve), 0);
        // Only a positive limit is written. For -1 the parameter keeps the value it has, and since
        // the nonzero limit still selects ZLMpopulate below, that case must not come after one
        // that sets a limit, unless the default is restored.
        if (c.limit > 0) { ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_POPULATELIM, c.limit), 0); }
        ASSERT_EQ(c.limit != 0 ? ZLMpopulate(env_, lp_) : ZLMmipopt(env_, lp_), 0);
        const int stat = ZLMgetstat(env_, lp_);
        if (truth.v == verdict::infeasible) {
            EXPECT_TRUE(stat == ZLMMIP_INFEASIBLE || stat == ZLMMIP_INForUNBD) << stat;
            continue;
        }
        ASSERT_EQ(truth.v, verdict::optimal);
        // Only a plain solve must end with an optimal status; populate can stop for reasons of its
        // own, such as its limit. Its incumbent is still held to the optimum further down.
        if (c.limit == 0) { ASSERT_TRUE(optimal_status(stat)) << stat; }
        check_incumbent(m);
        check_pool(m, truth.obj);
        double obj = 0, best = 0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
        EXPECT_NEAR(obj, truth.obj, 1e-6);
        if (c.limit != 0) continue;
        ASSERT_EQ(ZLMgetbestobjval(env_, lp_, &best), 0);
        EXPECT_NEAR(best, obj, 1e-6);
    }
}

// Status probes: an integer-infeasible model (its relaxation is feasible)
// and an unbounded one, under every reduction setting.
model infeasible_model() {
    // The first row asks 2 * (x0 + x1 + x2) to equal 3, which no binaries can do because the left
    // side is even. The relaxation can: x0 = 1 and x1 = 0.5 satisfy both rows.
    model m;
    m.n = 4;
    m.c = {1, 2, -1, 3};
    m.lb = {0, 0, 0, 0};
    m.ub = {1, 1, 1, 1};
    m.ctype = "BBBB";
    m.rows = {{{2, 2, 2, 0}, 'E', 3}, {{1, 0, 1, 1}, 'L', 2}};
    return m;
}

// Raising x2 and x3 together keeps x2 - x3 <= 1, while the cost -1 on x2 lowers the objective
// without end. At x2 = x3 = t the two contribute -t. x2 is integer, so t runs over the whole
// numbers.
model unbounded_model() {
    model m;
    m.n = 4;
    m.c = {1, -2, -1, 0};
    m.lb = {0, 0, 0, 0};
    m.ub = {1, 1, kInf, kInf};
    m.ctype = "BBIC";
    m.rows = {{{0, 0, 1, -1}, 'L', 1}, {{1, 1, 0, 0}, 'L', 1}};
    return m;
}

TEST_F(PresolvedSearch, InfeasibleAndUnboundedStatusesUnderEveryReduction) {
    for (int reduce = 0; reduce <= 3; ++reduce) {
        for (int pre : {1, 0}) {
            SCOPED_TRACE("reduce " + std::to_string(reduce) + ", presolve " + std::to_string(pre));
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_REDUCE, reduce), 0);
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, pre), 0);
            load(infeasible_model());
            ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
            // The status is read before the next load, which frees the problem it belongs to.
            const int infeasible = ZLMgetstat(env_, lp_);
            load(unbounded_model());
            ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
            const int unbounded = ZLMgetstat(env_, lp_);
            EXPECT_TRUE(infeasible == ZLMMIP_INFEASIBLE || infeasible == ZLMMIP_INForUNBD) << infeasible;
            EXPECT_TRUE(unbounded == ZLMMIP_UNBOUNDED || unbounded == ZLMMIP_INForUNBD) << unbounded;
        }
    }
}

// Limits end the presolved search with their status, and what they leave
// in store is a point of the caller's model no better than the optimum.
TEST_F(PresolvedSearch, LimitsLeaveAFeasibleIncumbentOrNone) {
    struct limit_case {
        const char* name;
        long long nodes, solutions;
    };
    // Each case makes one limit tight and sets the other so high that these small models do not
    // reach it. Both are written on each run because the environment keeps the values of the
    // previous case.
    const limit_case limits[] = {{"node limit 0", 0, 2100000000LL},
                                 {"node limit 1", 1, 2100000000LL},
                                 {"solution limit 1", 2100000000LL, 1}};
    // With the root tasks on, the solution limit can end the optimization
    // before the reduced problem's search answers to the caller's problem:
    // the pool members it found then come back through the reduction.
    int stopped = 0;
    for (const limit_case& l : limits) {
        for (const features& f : {kMixes[2], kMixes[4], kMixes[6], kMixes[9], kMixes[16]}) {
            std::mt19937 rng(11);
            for (int seed = 0; seed < 5; ++seed) {
                const model m = draw(rng, f);
                const answer truth = enumerate(m);
                if (truth.v != verdict::optimal) continue;
                for (int pre : {1, 0}) {
                    SCOPED_TRACE(std::string(l.name) + ", " + f.name + ", draw " + std::to_string(seed) +
                                 ", presolve " + std::to_string(pre));
                    load(m);
                    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, pre), 0);
                    ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_NODELIM, l.nodes), 0);
                    ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_INTSOLLIM, l.solutions), 0);
                    ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
                    const int stat = ZLMgetstat(env_, lp_);
                    // Each case accepts only the status of its own limit, besides an optimal one.
                    // A run that stops for a different reason fails the assertion below.
                    const bool limited = l.solutions == 1 ? stat == ZLMMIP_SOL_LIM
                                                          : stat == ZLMMIP_NODE_LIM_FEAS || stat == ZLMMIP_NODE_LIM_INFEAS;
                    ASSERT_TRUE(optimal_status(stat) || limited) << stat;
                    if (limited) ++stopped;
                    // Without an incumbent the library must say so: asking for the objective has
                    // to return an error, and the pool has to be empty.
                    if (stat == ZLMMIP_NODE_LIM_INFEAS) {
                        double obj = 0;
                        EXPECT_NE(ZLMgetobjval(env_, lp_, &obj), 0);
                        EXPECT_EQ(ZLMgetsolnpoolnumsolns(env_, lp_), 0);
                        continue;
                    }
                    check_incumbent(m);
                    double obj = 0;
                    ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
                    if (optimal_status(stat)) { EXPECT_NEAR(obj, truth.obj, 1e-6); }
                    check_pool(m, truth.obj);
                    double best = 0;
                    ASSERT_EQ(ZLMgetbestobjval(env_, lp_, &best), 0);
                    // The bound never passes the optimum, the incumbent never beats it.
                    EXPECT_TRUE(m.maximise ? best >= truth.obj - 1e-6 && obj <= truth.obj + 1e-6
                                           : best <= truth.obj + 1e-6 && obj >= truth.obj - 1e-6)
                        << best << " " << obj;
                }
            }
        }
    }
    // Small models may be solved at the root before a limit applies. If that happened in all runs,
    // the test would pass without having looked at a limited stop.
    EXPECT_GT(stopped, 0);
}

// A complete start (the optimum) and a partial one (its first integer
// columns) reach the search of the presolved problem in the caller's terms.
TEST_F(PresolvedSearch, CompleteAndPartialStartsGiveTheirPoint) {
    int seen = 0;
    for (const features& f : {kMixes[1], kMixes[3], kMixes[6], kMixes[7]}) {
        std::mt19937 rng(5);
        for (int seed = 0; seed < 5; ++seed) {
            const model m = draw(rng, f);
            const answer truth = enumerate(m);
            if (truth.v != verdict::optimal) continue;
            for (bool partial : {false, true}) {
                for (int pre : {1, 0}) {
                    SCOPED_TRACE(std::string(f.name) + ", draw " + std::to_string(seed) + (partial ? ", partial" : ", complete") +
                                 ", presolve " + std::to_string(pre));
                    load(m);
                    std::vector<int> ind;
                    std::vector<double> val;
                    // Half the columns, rounded down: 7 columns give 3. Models have at least four
                    // integer columns and at most one continuous column after them, so a partial
                    // start names integer columns only.
                    const int given = partial ? m.n / 2 : m.n;
                    for (int j = 0; j < given; ++j) ind.push_back(j), val.push_back(truth.x[static_cast<std::size_t>(j)]);
                    // A partial start needs the sub-MIP effort to find values for the remaining
                    // columns. A complete one only has to be checked for feasibility.
                    const int beg = 0, effort = partial ? ZLM_MIPSTART_SOLVEMIP : ZLM_MIPSTART_CHECKFEAS;
                    ASSERT_EQ(ZLMaddmipstarts(env_, lp_, 1, given, &beg, ind.data(), val.data(), &effort, nullptr), 0);
                    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, pre), 0);
                    // The start alone: no node beyond the root, no heuristic of the search.
                    ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_NODELIM, 0), 0);
                    ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_HEURFREQ, -1), 0);
                    ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
                    const int stat = ZLMgetstat(env_, lp_);
                    // The feasible form of the node limit is required. Ending without an incumbent
                    // would mean that the start had been lost.
                    ASSERT_TRUE(optimal_status(stat) || stat == ZLMMIP_NODE_LIM_FEAS) << stat;
                    check_incumbent(m);
                    double obj = 0;
                    ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
                    // The complete start is the optimum; a completed partial one
                    // is a point no better than it.
                    if (!partial) { EXPECT_NEAR(obj, truth.obj, 1e-6); }
                    EXPECT_TRUE(m.maximise ? obj <= truth.obj + 1e-6 : obj >= truth.obj - 1e-6) << obj;
                    ++seen;
                }
            }
        }
    }
    // Infeasible draws are skipped, so the count shows that enough runs were really compared. Each
    // usable draw adds four: complete and partial, with and without presolve.
    EXPECT_GT(seen, 20);
}

// The search of the presolved problem starts from the user's incumbent
// itself, crushed into its columns, not from its value alone: stopped at
// its root without heuristics or cuts, the reduced problem's store holds
// the optimum given as a start, whether or not its root relaxation found
// an integral point.
TEST_F(PresolvedSearch, TheReducedSearchStartsFromTheStartItself) {
    int held = 0;
    for (const features& f : {kMixes[0], kMixes[1], kMixes[2], kMixes[3], kMixes[5], kMixes[7]}) {
        std::mt19937 rng(9);
        for (int seed = 0; seed < 30; ++seed) {
            const model m = draw(rng, f);
            const answer truth = enumerate(m);
            if (truth.v != verdict::optimal) continue;
            SCOPED_TRACE(std::string(f.name) + ", draw " + std::to_string(seed));
            load(m);
            std::vector<int> ind;
            for (int j = 0; j < m.n; ++j) ind.push_back(j);
            const int beg = 0, effort = ZLM_MIPSTART_CHECKFEAS;
            ASSERT_EQ(ZLMaddmipstarts(env_, lp_, 1, m.n, &beg, ind.data(), truth.x.data(), &effort, nullptr), 0);
            ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_NODELIM, 0), 0);
            ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_HEURFREQ, -1), 0);
            ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_CUTPASS, -1), 0);
            ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
            check_incumbent(m);
            // Casts the public handle to the library's internal type to reach the presolved
            // problem, which the public calls used here do not show. The pointers are only
            // borrowed and become invalid when the next load frees the problem.
            const zelmo::zlmlp* user = reinterpret_cast<zelmo::zlmlp*>(lp_);
            const zelmo::zlmlp* reduced = user->presolve != nullptr ? user->presolve->reduced_lp : nullptr;
            // Draws are passed over if presolve left no reduced problem or one without columns, or
            // if either problem has no search state. There is then no second store to compare.
            if (reduced == nullptr || reduced->data->ncols == 0 || !zelmo::mip_has_solve_state(reduced) ||
                !zelmo::mip_has_solve_state(user))
                continue;
            const zelmo::incumbent_store* searched = reduced->mip->solve_state->incumbents;
            ASSERT_TRUE(zelmo::inc_has_x(searched));
            // The two stores belong to problems with different columns, so their points cannot be
            // compared entry by entry. The objective values can, and they must agree.
            EXPECT_NEAR(zelmo::inc_get_objective(searched), zelmo::inc_get_objective(user->mip->solve_state->incumbents),
                        1e-6);
            ++held;
        }
    }
    // Out of at most 180 draws, more than eight must reach the comparison. Otherwise the skips
    // above could empty the test unnoticed.
    EXPECT_GT(held, 8);
}

// Populate's pool in the caller's space: every member a point of the model.
TEST_F(PresolvedSearch, PopulatedPoolMembersSatisfyTheModel) {
    for (const features& f : {kMixes[0], kMixes[4], kMixes[6], kMixes[8], kMixes[10], kMixes[11], kMixes[12],
                               kMixes[15], kMixes[16], kMixes[17]}) {
        std::mt19937 rng(3);
        for (int seed = 0; seed < 3; ++seed) {
            const model m = draw(rng, f);
            const answer truth = enumerate(m);
            if (truth.v != verdict::optimal) continue;
            for (int pre : {1, 0}) {
                SCOPED_TRACE(std::string(f.name) + ", draw " + std::to_string(seed) + ", presolve " + std::to_string(pre));
                load(m);
                ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, pre), 0);
                ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_POPULATELIM, 6), 0);
                ASSERT_EQ(ZLMpopulate(env_, lp_), 0);
                // The model is known to be feasible, so an empty pool is an error. It would also
                // make check_pool pass without checking a single point.
                EXPECT_GE(ZLMgetsolnpoolnumsolns(env_, lp_), 1);
                check_pool(m, truth.obj);
                check_incumbent(m);
                double obj = 0;
                ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
                EXPECT_NEAR(obj, truth.obj, 1e-6);
            }
        }
    }
}

// ------------------------------------------------------------ callbacks

// A binary knapsack (maximised) with two columns presolve takes: y, which
// the objective holds at its row's bound 3, and z, in no row. A lazy row
// x0 + x1 <= 1 is added by the callback only.
constexpr int kKnap = 8, kCols = kKnap + 2;
// Entries 0 to 7 belong to the knapsack items, entry 8 to y and entry 9 to z. The -1 pushes y down
// to its row's bound of 3 under maximisation, so y contributes -3; z contributes nothing whatever
// its value.
const double kCost[kCols] = {10, 13, 7, 8, 9, 11, 6, 12, -1, 0};
const double kWeight[2][kKnap] = {{5, 7, 4, 5, 6, 6, 3, 7}, {3, 1, 4, 2, 5, 3, 2, 6}};
const double kCap[2] = {20, 12};

// With the lazy row the model gives the true answer; without it, it is what the library is given,
// and the callback has to supply the row.
model knapsack_model(bool with_lazy) {
    model m;
    m.n = kCols;
    m.c.assign(kCost, kCost + kCols);
    m.lb = std::vector<double>(kCols, 0.0);
    m.ub = std::vector<double>(kCols, 1.0);
    // The bounds are small because enumerate walks y and z as well: 256 item choices times 11
    // times 6 values make 16896 assignments.
    m.ub[kKnap] = 10, m.ub[kKnap + 1] = 5;
    m.ctype = std::string(kKnap, 'B') + "II";
    m.maximise = true;
    for (int i = 0; i < 2; ++i) {
        lin_row r{std::vector<double>(kCols, 0.0), 'L', kCap[i]};
        for (int j = 0; j < kKnap; ++j) r.a[static_cast<std::size_t>(j)] = kWeight[i][j];
        m.rows.push_back(r);
    }
    // The lower limit on y is a row with a single entry rather than a column bound, which gives
    // presolve something to turn into a bound.
    lin_row y{std::vector<double>(kCols, 0.0), 'G', 3};
    y.a[kKnap] = 1;
    m.rows.push_back(y);
    if (with_lazy) {
        lin_row l{std::vector<double>(kCols, 0.0), 'L', 1};
        l.a[0] = l.a[1] = 1;
        m.lazy.push_back(l);
    }
    return m;
}

// What the callbacks saw. `orig` maps a column of the callback's space to
// the caller's column (by name); the point handed in is all zeros with y = 3.
struct cb_record {
    int lazy_calls = 0, lazy_added = 0, incumbents = 0, rejected = 0, heuristics = 0, handed = 0, branches = 0;
    // The callbacks count unexpected results here and carry on, and the test requires zero after
    // the solve.
    int failures = 0;
    int space_cols = -1;
    std::vector<int> orig;
};

// The callback's space: its column count, and each column's caller's index.
void learn_space(ZLMCENVptr env, void* cbdata, int w, cb_record* r) {
    // The mapping is learned in whichever callback runs first and reused afterwards. It is stored
    // only once the names have been read, so a failed attempt leaves space_cols at -1 and the next
    // callback tries again.
    if (r->space_cols >= 0) return;
    ZLMCLPptr lp = nullptr;
    if (ZLMgetcallbacklp(env, cbdata, w, &lp) != 0 || lp == nullptr) {
        ++r->failures;
        return;
    }
    const int n = ZLMgetnumcols(env, lp);
    std::vector<char*> names(static_cast<std::size_t>(n));
    // Sixteen bytes for each name leave ample room for "x0" to "x9" with their terminators.
    std::vector<char> store(static_cast<std::size_t>(16 * n + 16));
    int surplus = 0;
    if (n <= 0 || ZLMgetcolname(env, lp, names.data(), store.data(), static_cast<int>(store.size()), &surplus, 0, n - 1) != 0) {
        ++r->failures;
        return;
    }
    r->space_cols = n;
    // Skips the leading letter and reads the number, so "x8" gives 8. This works only because the
    // test has named the columns "x" plus their index before solving.
    for (int j = 0; j < n; ++j) r->orig.push_back(std::atoi(names[static_cast<std::size_t>(j)] + 1));
}

// The node's values, checked against the space's width: the last column
// answers, one past it is refused.
std::vector<double> space_x(ZLMCENVptr env, void* cbdata, int w, cb_record* r) {
    learn_space(env, cbdata, w, r);
    // One entry longer than the space, so the request that goes one column too far still has a
    // valid buffer behind it.
    std::vector<double> x(static_cast<std::size_t>(std::max(r->space_cols, 1)) + 1);
    if (r->space_cols <= 0) return x;
    if (ZLMgetcallbacknodex(env, cbdata, w, x.data(), 0, r->space_cols - 1) != 0) ++r->failures;
    if (ZLMgetcallbacknodex(env, cbdata, w, x.data(), 0, r->space_cols) != ZLMERR_INDEX_RANGE) ++r->failures;
    return x;
}

// Turns a caller's column into its position in the callback's space, or -1 if presolve removed it.
// If `orig` were {0, 1, 3}, the caller's column 3 would be at position 2.
int find(const cb_record* r, int caller_col) {
    for (std::size_t k = 0; k < r->orig.size(); ++k)
        if (r->orig[k] == caller_col) return static_cast<int>(k);
    return -1;
}

int cb_lazy(ZLMCENVptr env, void* cbdata, int w, void* h, int* action) {
    auto* r = static_cast<cb_record*>(h);
    ++r->lazy_calls;
    *action = ZLM_CALLBACK_DEFAULT;
    const std::vector<double> x = space_x(env, cbdata, w, r);
    const int a = find(r, 0), b = find(r, 1);
    // The lazy row can only be written if both of its columns exist in the callback's space, so a
    // missing one counts as a failure.
    if (a < 0 || b < 0) {
        ++r->failures;
        return 0;
    }
    // The row is added only when the node's point breaks it by more than the tolerance. The
    // indices are positions in the callback's space, not the caller's, because the row is stated
    // in that space.
    if (x[static_cast<std::size_t>(a)] + x[static_cast<std::size_t>(b)] > 1 + 1e-6) {
        const int ind[] = {a, b};
        const double val[] = {1, 1};
        if (ZLMcutcallbackadd(env, cbdata, w, 2, 1.0, 'L', ind, val, ZLM_USECUT_FORCE) != 0) ++r->failures;
        ++r->lazy_added;
    }
    return 0;
}

int cb_incumbent(ZLMCENVptr env, void* cbdata, int w, void* h, double, double* x, int* isfeas, int* action) {
    auto* r = static_cast<cb_record*>(h);
    ++r->incumbents;
    learn_space(env, cbdata, w, r);
    if (x == nullptr) ++r->failures;
    // Refuses the first candidate and leaves `isfeas` as it was handed in for the later ones. The
    // search must therefore cope with a rejection and still finish at the optimum.
    if (r->rejected == 0) {
        *isfeas = 0;
        ++r->rejected;
    }
    *action = ZLM_CALLBACK_DEFAULT;
    return 0;
}

int cb_heuristic(ZLMCENVptr env, void* cbdata, int w, void* h, double* objval, double* x, int* checkfeas,
                 int* action) {
    auto* r = static_cast<cb_record*>(h);
    ++r->heuristics;
    *action = ZLM_CALLBACK_DEFAULT;
    space_x(env, cbdata, w, r);
    // The point is handed over once, and only after the mapping is known, since without it y could
    // not be placed. It satisfies the model: the items are zero, y = 3 meets its row, and the
    // objective is -1 * 3 = -3. If presolve took y, the vector is all zeros but the objective is
    // still -3.
    if (r->handed > 0 || r->space_cols <= 0) return 0;
    // The point in the callback's own space.
    for (int k = 0; k < r->space_cols; ++k) x[k] = r->orig[static_cast<std::size_t>(k)] == kKnap ? 3 : 0;
    *objval = -3;
    *checkfeas = 1;
    *action = ZLM_CALLBACK_SET;
    ++r->handed;
    return 0;
}

// Leaves the branching to the solver and serves only to check that node values can be read at this
// point too.
int cb_branch(ZLMCENVptr env, void* cbdata, int w, void* h, int, ZLMDIM, int, ZLMDIM, const ZLMDIM*, const ZLMDIM*,
              const char*, const double*, const double*, int* action) {
    auto* r = static_cast<cb_record*>(h);
    ++r->branches;
    space_x(env, cbdata, w, r);
    *action = ZLM_CALLBACK_DEFAULT;
    return 0;
}

TEST_F(PresolvedSearch, CallbacksInBothSpacesKeepTheOptimum) {
    // The reference includes the lazy row while the loaded copy does not. If the callback's row
    // were ignored, check_incumbent and check_pool would still test the points against it.
    const model m = knapsack_model(true);
    const answer truth = enumerate(m);
    ASSERT_EQ(truth.v, verdict::optimal);
    for (int reduced : {0, 1}) {
        SCOPED_TRACE("reduced space " + std::to_string(reduced));
        model plain = m;
        plain.lazy.clear();
        load(plain);
        std::vector<std::string> names;
        std::vector<const char*> pointers;
        // learn_space reads the caller's index back out of these names, so their form must match
        // what it parses.
        for (int j = 0; j < kCols; ++j) names.push_back("x" + std::to_string(j));
        for (const std::string& n : names) pointers.push_back(n.c_str());
        std::vector<int> all(kCols);
        for (int j = 0; j < kCols; ++j) all[static_cast<std::size_t>(j)] = j;
        ASSERT_EQ(ZLMchgcolname(env_, lp_, kCols, all.data(), const_cast<char**>(pointers.data())), 0);
        // The callbacks are to see a tree.
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIPCBREDLP, reduced), 0);
        for (int p : {ZLM_PARAM_FRACCUTS, ZLM_PARAM_FLOWCOVERS, ZLM_PARAM_MIRCUTS, ZLM_PARAM_ZEROHALFCUTS})
            ASSERT_EQ(ZLMsetintparam(env_, p, -1), 0);
        // A new record for each space, because the column mapping of one does not fit the other.
        cb_record r;
        ASSERT_EQ(ZLMsetlazyconstraintcallbackfunc(env_, cb_lazy, &r), 0);
        ASSERT_EQ(ZLMsetincumbentcallbackfunc(env_, cb_incumbent, &r), 0);
        ASSERT_EQ(ZLMsetheuristiccallbackfunc(env_, cb_heuristic, &r), 0);
        ASSERT_EQ(ZLMsetbranchcallbackfunc(env_, cb_branch, &r), 0);
        ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
        // The environment outlives `r`, so the callbacks are removed before the record they point
        // to goes out of scope.
        ZLMsetlazyconstraintcallbackfunc(env_, nullptr, nullptr);
        ZLMsetincumbentcallbackfunc(env_, nullptr, nullptr);
        ZLMsetheuristiccallbackfunc(env_, nullptr, nullptr);
        ZLMsetbranchcallbackfunc(env_, nullptr, nullptr);
        ASSERT_TRUE(optimal_status(ZLMgetstat(env_, lp_))) << ZLMgetstat(env_, lp_);
        check_incumbent(m);
        double obj = 0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
        EXPECT_NEAR(obj, truth.obj, 1e-6);
        EXPECT_EQ(r.failures, 0);
        // The unreduced space is the caller's; the reduced one no wider.
        if (reduced == 0) { EXPECT_EQ(r.space_cols, kCols); }
        EXPECT_LE(r.space_cols, kCols);
        EXPECT_GT(r.space_cols, 0);
        EXPECT_GT(r.lazy_calls, 0);
        // The first candidate is refused, so at least a second one must have been offered for the
        // search to end with an incumbent.
        EXPECT_GT(r.incumbents, 1);
        EXPECT_EQ(r.rejected, 1);
        EXPECT_GT(r.heuristics, 0);
        EXPECT_EQ(r.handed, 1);
        check_pool(m, truth.obj);
    }
}



}  // namespace
