// The LP reductions against brute force: random small LPs are solved by
// enumerating their vertices, once as given and once after the reductions,
// and the reduced solution, rebuilt through the primal rules of the records
// the reductions left, must be feasible for the original problem with the
// same objective value. Infeasibility found by a pass must be real.
#include <algorithm>
#include <cmath>
#include <random>

#include "presolve/lp_reductions.hpp"
#include "env/params.hpp"
#include "pass_replay.hpp"
#include "presolve/driver.hpp"
#include "zelmo/zelmo.h"
#include "presolve/presolve_fixture.hpp"

namespace zelmo::test {
namespace {

// Generates small random LPs and uses vertex enumeration as the reference for the passes, first
// called directly through run_passes and then through the driver and ZLMlpopt. dense_lp is the
// common form: random_lp makes one, to_small turns it into the fixture's input, and reduced_of
// reads one back from the presolve copy, so that enumerate can judge both sides in the same way.
// Fixed seeds make each run repeatable. Floors on the amount of reduction at the end of the tests
// guard against passes that quietly do nothing.
constexpr double kInf = 1e20;
constexpr double kBox = 1e3;  // stands in for infinite bounds in the enumeration

// A minimization problem with dense rows; offset is added to c x. A sense is 'E', 'G' or 'L', and
// bounds at or beyond the box size count as infinite in the enumeration.
struct dense_lp {
    int m = 0, n = 0;
    std::vector<std::vector<double>> a;  // m x n
    std::string sense;
    std::vector<double> rhs, lb, ub, c;
    double offset = 0.0;
};

enum class outcome { optimal, infeasible, unbounded };

// obj and x mean something only when status is optimal: an infeasible result keeps obj at 0, and
// an unbounded one still holds the best point of the smaller box.
struct enum_result {
    outcome status = outcome::infeasible;
    double obj = 0.0;
    std::vector<double> x;
};

// Gauss-Jordan elimination with row pivoting, on copies, so the caller's planes stay intact. It
// returns false and leaves x alone when the planes do not meet in a single point.
bool solve_square(std::vector<std::vector<double>> m, std::vector<double> b, std::vector<double>* x) {
    const int n = static_cast<int>(b.size());
    for (int col = 0; col < n; ++col) {
        int piv = col;
        for (int r = col + 1; r < n; ++r)
            if (std::fabs(m[r][col]) > std::fabs(m[piv][col])) piv = r;
        // No usable pivot in this column means the chosen planes are dependent, for example both
        // bounds of one variable, and the pick gives no vertex.
        if (std::fabs(m[piv][col]) < 1e-9) return false;
        std::swap(m[piv], m[col]);
        std::swap(b[piv], b[col]);
        for (int r = 0; r < n; ++r) {
            if (r == col) continue;
            const double f = m[r][col] / m[col][col];
            if (f == 0.0) continue;
            // Starting at col is enough, since the pivot row already holds zeros in the columns
            // before it.
            for (int k = col; k < n; ++k) m[r][k] -= f * m[col][k];
            b[r] -= f * b[col];
        }
    }
    x->resize(n);
    // Each column was cleared above and below its pivot, so only the diagonal is left to divide
    // by.
    for (int i = 0; i < n; ++i) (*x)[i] = b[i] / m[i][i];
    return true;
}

// Within the bounds (infinite ones replaced by the box when box is nonzero)
// and the rows.
bool feasible(const dense_lp& p, const std::vector<double>& x, double tol, double box) {
    for (int j = 0; j < p.n; ++j) {
        // A box of 0 means the true bounds. The enumeration passes its box, while rebuilt
        // solutions are checked with 0.
        const double l = box > 0 ? std::max(p.lb[j], -box) : p.lb[j];
        const double u = box > 0 ? std::min(p.ub[j], box) : p.ub[j];
        if (x[j] < l - tol || x[j] > u + tol) return false;
    }
    for (int i = 0; i < p.m; ++i) {
        // The row tolerance grows with the terms and not with their sum, as large terms may
        // cancel: 3 * 1000 - 3 * 1000 is 0, but mag is 6001, so a tolerance of 1e-9 becomes about
        // 6e-6. Starting at 1 keeps a tolerance for a row of zeros.
        double r = 0.0, mag = 1.0;
        for (int j = 0; j < p.n; ++j) {
            r += p.a[i][j] * x[j];
            mag += std::fabs(p.a[i][j] * x[j]);
        }
        const double t = tol * mag;
        // An equality row goes through both tests, an 'L' row only through this one and a 'G' row
        // only through the next.
        if (p.sense[i] != 'G' && r > p.rhs[i] + t) return false;
        if (p.sense[i] != 'L' && r < p.rhs[i] - t) return false;
    }
    return true;
}

// Every vertex of the problem with infinite bounds replaced by the box.
enum_result enumerate_boxed(const dense_lp& p, double box) {
    enum_result best;
    // One plane for each row and two for each column, so there are m + 2n to choose n from.
    // Inequality rows enter as if tight; feasible sorts out the points that break the others.
    std::vector<std::vector<double>> planes;
    std::vector<double> vals;
    for (int i = 0; i < p.m; ++i) {
        planes.push_back(p.a[i]);
        vals.push_back(p.rhs[i]);
    }
    for (int j = 0; j < p.n; ++j) {
        std::vector<double> e(p.n, 0.0);
        e[j] = 1.0;
        planes.push_back(e);
        vals.push_back(std::max(p.lb[j], -box));
        planes.push_back(e);
        vals.push_back(std::min(p.ub[j], box));
    }
    const int k = static_cast<int>(planes.size());
    // The passes may remove every column. The only candidate is then the empty point, and feasible
    // still tests each remaining row as 0 against its right-hand side.
    if (p.n == 0) {
        best.x = {};
        if (feasible(p, best.x, 1e-9, box)) best.status = outcome::optimal;
        best.obj = p.offset;
        return best;
    }
    // pick holds strictly increasing plane indices and starts at the first n planes; the loop
    // visits each choice of n planes once.
    std::vector<int> pick(p.n);
    for (int i = 0; i < p.n; ++i) pick[i] = i;
    while (true) {
        std::vector<std::vector<double>> m;
        std::vector<double> b;
        for (int i : pick) {
            m.push_back(planes[i]);
            b.push_back(vals[i]);
        }
        std::vector<double> x;
        if (solve_square(m, b, &x) && feasible(p, x, 1e-9, box)) {
            double v = p.offset;
            for (int j = 0; j < p.n; ++j) v += p.c[j] * x[j];
            // The first feasible vertex is taken whatever its value; later ones must be better by
            // more than rounding noise, so ties keep the earlier point.
            if (best.status == outcome::infeasible || v < best.obj - 1e-12) {
                best.status = outcome::optimal;
                best.obj = v;
                best.x = x;
            }
        }
        int i = p.n - 1;
        while (i >= 0 && pick[i] == k - p.n + i) --i;
        // No index can move any further, so the last combination has been tried. Otherwise the
        // rightmost movable index goes up and those after it follow closely: with 4 planes and n =
        // 2, {0, 3} is followed by {1, 2}.
        if (i < 0) break;
        ++pick[i];
        for (int r = i + 1; r < p.n; ++r) pick[r] = pick[r - 1] + 1;
    }
    return best;
}

// The optimum, or unboundedness when a wider box gives a better value.
enum_result enumerate(const dense_lp& p) {
    // A finite optimum does not move when the box doubles, but one resting on the box does:
    // minimizing -x with x >= 0 and no upper bound gives -1000, then -2000, and so counts as
    // unbounded.
    enum_result best = enumerate_boxed(p, kBox);
    if (best.status == outcome::optimal && enumerate_boxed(p, 2 * kBox).obj < best.obj - 1e-6)
        best.status = outcome::unbounded;
    return best;
}

// All data are small integers, which keeps the enumeration well away from its pivot tolerance and
// makes ties, empty rows and parallel rows frequent.
dense_lp random_lp(std::mt19937& rng) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    dense_lp p;
    p.m = pick(1, 4);
    p.n = pick(1, 4);
    p.a.assign(p.m, std::vector<double>(p.n, 0.0));
    // For a copied row, its source and factor; -1 marks a row drawn on its own. The right-hand
    // sides are drawn later and need this to match the source.
    std::vector<std::pair<int, double>> copy_of(p.m, {-1, 0.0});
    for (int i = 0; i < p.m; ++i) {
        if (i > 0 && pick(0, 3) == 0) {
            // A multiple of an earlier row, to feed the dependent-row pass.
            const int src = pick(0, i - 1);
            const double f = pick(1, 2);
            for (int j = 0; j < p.n; ++j) p.a[i][j] = f * p.a[src][j];
            copy_of[i] = {src, f};
            continue;
        }
        for (int j = 0; j < p.n; ++j)
            if (pick(0, 9) < 6) p.a[i][j] = pick(-3, 3);
    }
    // The problem constructor wants at least one entry.
    bool any = false;
    for (const auto& row : p.a)
        for (double v : row) any |= v != 0.0;
    if (!any) p.a[0][0] = 1.0;
    for (int i = 0; i < p.m; ++i) {
        const int s = pick(0, 3);
        // About half the rows are 'L' and a quarter each 'E' and 'G'.
        p.sense += s == 0 ? 'E' : s == 1 ? 'G' : 'L';
        p.rhs.push_back(pick(-3, 8));
        // Mostly a consistent copy, sense and right-hand side included.
        if (copy_of[i].first >= 0 && pick(0, 2) > 0) {
            // The source comes before row i, so its sense and right-hand side are final by now,
            // and the factor is positive, so the sense carries over unchanged. One copy in three
            // keeps its own draw and may contradict the source, as x = 2 with 2 x = 5 would.
            p.sense[i] = p.sense[copy_of[i].first];
            p.rhs[i] = copy_of[i].second * p.rhs[copy_of[i].first];
        }
    }
    for (int j = 0; j < p.n; ++j) {
        const int l = pick(0, 3), u = pick(0, 4);
        // Lower bounds are at most 0 and upper bounds at least 1, so the bounds never cross and
        // infeasibility can come only from the rows.
        p.lb.push_back(l <= 1 ? 0.0 : l == 2 ? -2.0 : -kInf);
        p.ub.push_back(u <= 1 ? 4.0 : u == 2 ? 1.0 : kInf);
        p.c.push_back(pick(-2, 2));
    }
    return p;
}

small_lp to_small(const dense_lp& p) {
    small_lp s;
    s.rows = p.m;
    s.cols = p.n;
    for (int j = 0; j < p.n; ++j)
        for (int i = 0; i < p.m; ++i)
            if (p.a[i][j] != 0.0) s.entries.push_back({i, j, p.a[i][j]});
    s.obj = p.c;
    s.lb = p.lb;
    s.ub = p.ub;
    s.rhs = p.rhs;
    s.sense = p.sense;
    return s;
}

// The problem the presolve copy describes now, and where its columns sit.
dense_lp reduced_of(const presolve_state* ps, std::vector<int>* cols) {
    // Costs and offset are taken without a change of sign, which fits because the problems here
    // are minimizations.
    dense_lp r;
    std::vector<int> pos(ps->orig_cols, -1);
    for (int j = 0; j < ps->orig_cols; ++j)
        if (ps->col_len[j] >= 0) {
            pos[j] = r.n++;
            cols->push_back(j);
            r.lb.push_back(ps->lb[j]);
            r.ub.push_back(ps->ub[j]);
            r.c.push_back(ps->obj[j]);
        }
    for (int i = 0; i < ps->orig_rows; ++i) {
        // Only removed rows are skipped. An empty row stays as a row of zeros, so that a
        // right-hand side it cannot meet still shows up as infeasible in the enumeration.
        if (ps->row_len[i] < 0) continue;
        std::vector<double> row(r.n, 0.0);
        for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p)
            if (ps->col_len[ps->rw_col_ind[p]] > 0) row[pos[ps->rw_col_ind[p]]] = ps->rw_val[p];
        r.a.push_back(row);
        r.sense += ps->sense[i];
        r.rhs.push_back(ps->rhs[i]);
        ++r.m;
    }
    r.offset = ps->obj_offset;
    return r;
}

using PassesVsEnumeration = PresolveTest;

TEST_F(PassesVsEnumeration, EachPassAloneAndAllTogether) {
    // Each power of two runs one pass by itself; 127 is their sum and runs them together.
    const unsigned masks[] = {1, 2, 4, 8, 16, 32, 64, 127};
    int reduced_somewhere = 0;
    std::map<int, int> kinds_seen;
    for (const unsigned mask : masks) {
        // The mask is part of the seed, so each mask gets its own 400 problems, and a failing
        // trial can be repeated from the trace.
        std::mt19937 rng(1234 + mask);
        for (int trial = 0; trial < 400; ++trial) {
            const dense_lp p = random_lp(rng);
            SCOPED_TRACE("mask " + std::to_string(mask) + " trial " + std::to_string(trial));
            const enum_result ref = enumerate(p);
            zlmlp* lp = build(to_small(p));
            presolve_state* ps = load(lp);
            ASSERT_NE(ps, nullptr);
            results_.clear();
            const int rc = run_passes(env_, lp, mask);
            if (rc == ZLMERR_PRESLV_INF) {
                // A claim of infeasibility must match the reference exactly. The code for
                // infeasible or unbounded leaves open which of the two holds, so below it is only
                // wrong when an optimum exists.
                ASSERT_EQ(ref.status, outcome::infeasible);
                continue;
            }
            if (rc == ZLMERR_PRESLV_INForUNBD) {
                ASSERT_NE(ref.status, outcome::optimal);
                continue;
            }
            ASSERT_EQ(rc, 0);
            expect_copies_agree(ps);
            std::vector<int> cols;
            const dense_lp red = reduced_of(ps, &cols);
            reduced_somewhere += red.m < p.m || red.n < p.n;
            const enum_result got = enumerate(red);
            // A pass need not notice infeasibility, but it must not lose it: the reduced problem
            // has to be infeasible too.
            if (ref.status == outcome::infeasible) {
                ASSERT_EQ(got.status, outcome::infeasible);
                continue;
            }
            // An unbounded original has no optimum or solution to compare, so these trials end
            // here.
            if (ref.status == outcome::unbounded) continue;
            ASSERT_NE(got.status, outcome::infeasible);
            if (got.status == outcome::unbounded) {
                ADD_FAILURE() << "reduced problem unbounded, original optimum " << ref.obj;
                continue;
            }
            // reduced_of carries obj_offset along, so the two values compare directly, before any
            // replay.
            EXPECT_NEAR(got.obj, ref.obj, 1e-6);
            // Removed columns start at their bound as col_map says, then the
            // records give theirs.
            std::vector<double> x(p.n, 0.0);
            for (int j = 0; j < p.n; ++j) {
                const int st = ps->col_map[j];
                if (st == kColAtLower || st == kColRemovedAtLower) x[j] = p.lb[j];
                if (st == kColAtUpper || st == kColRemovedAtUpper) x[j] = p.ub[j];
            }
            for (std::size_t k = 0; k < cols.size(); ++k) x[cols[k]] = got.x[k];
            // Kinds are counted only in trials that reach the replay, so the check at the end
            // speaks of records that were really replayed.
            for (const postsolve_record* r = ps->reduction_list; r != nullptr; r = r->next) ++kinds_seen[r->kind];
            replay(ps, &x);
            // The rebuilt point is held to the original bounds without the box, at a looser
            // tolerance than the vertices, to leave room for error from the reductions and the
            // replay.
            ASSERT_TRUE(feasible(p, x, 1e-6, 0.0));
            double v = 0.0;
            for (int j = 0; j < p.n; ++j) v += p.c[j] * x[j];
            EXPECT_NEAR(v, ref.obj, 1e-6);
        }
    }
    // Out of 8 masks with 400 trials each, 3200 in all.
    EXPECT_GT(reduced_somewhere, 500);
    // Every record kind of these passes was replayed at least once.
    for (const int kind : {kPsDualFixDown, kPsDualFixUp, kPsFixAtLower, kPsFixAtUpper, kPsRowSingletonLower,
                           kPsRowSingletonUpper, kPsRowSingletonFixed, kPsForcingRowMin, kPsForcingRowMax,
                           kPsFreeColumnSingleton, kPsSlackSingletonLower, kPsSlackSingletonUpper})
        EXPECT_GT(kinds_seen[kind], 0) << "kind " << kind;
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

// Through the driver and the replay: each pass alone (every other bit of
// the skip word set), then all of them, on random small LPs solved by
// ZLMlpopt; status, optimum and feasibility of the solution as mapped back.
TEST_F(PassesVsEnumeration, EachPassAloneThroughTheDriver) {
    const std::int64_t all = 0x7ffff;
    // Each value is the one bit left clear in the skip word; -1 stands for a skip word of 0, with
    // nothing skipped.
    const std::int64_t bits[] = {0x1, 0x20, 0x40, 0x80, 0x100, 0x200, 0x800, 0x20000, 0x40000, -1};
    auto* env = reinterpret_cast<ZLMENVptr>(env_);
    ASSERT_EQ(param_set_int(env_, 1008, 3), 0);  // dependent rows at the start and the end
    ASSERT_EQ(param_set_int(env_, 2029, 1), 0);  // bound strengthening whatever the method
    int status = 0;
    for (const std::int64_t bit : bits) {
        int reduced = 0;
        // For bit 0x20 the word becomes 0x7ffdf, which skips the other 18 passes.
        ASSERT_EQ(param_set_long(env_, 1145, bit < 0 ? 0 : all & ~bit), 0);
        // Only the low 16 bits enter the seed, so 0x20000 and 0x40000 both start from 77 and see
        // the same problems.
        std::mt19937 rng(77 + static_cast<unsigned>(bit & 0xffff));
        for (int trial = 0; trial < 150; ++trial) {
            const dense_lp p = random_lp(rng);
            SCOPED_TRACE("bit " + std::to_string(bit) + " trial " + std::to_string(trial));
            const enum_result ref = enumerate(p);
            ZLMLPptr lp = ZLMcreateprob(env, &status, "r");
            ASSERT_EQ(status, 0);
            const small_lp s = to_small(p);
            // Column-wise arrays for ZLMcopylp. A column without entries gets a count of 0 and the
            // same start as the column after it.
            std::vector<int> beg(p.n), cnt(p.n, 0), ind;
            std::vector<double> val;
            for (int j = 0; j < p.n; ++j) {
                beg[j] = static_cast<int>(ind.size());
                for (const triplet& t : s.entries)
                    if (t.col == j) {
                        ind.push_back(t.row);
                        val.push_back(t.val);
                        ++cnt[j];
                    }
            }
            ASSERT_EQ(ZLMcopylp(env, lp, p.n, p.m, ZLM_MIN, p.c.data(), p.rhs.data(), p.sense.data(), beg.data(),
                                cnt.data(), ind.data(), val.data(), p.lb.data(), p.ub.data(), nullptr),
                      0);
            // What presolve alone leaves, then the whole road.
            zlmlp* raw = reinterpret_cast<zlmlp*>(lp);
            // A nonzero return, as when presolve proves infeasibility, adds nothing to the count.
            // This run only measures the reductions; its state is freed before ZLMlpopt solves the
            // problem from the start.
            if (pre_run_presolve(env_, raw, ZLM_ALG_DUAL) == 0 && raw->presolve != nullptr)
                reduced += raw->presolve->rows_removed + raw->presolve->cols_removed;
            pre_free_state(env_, raw);
            ASSERT_EQ(ZLMlpopt(env, lp), 0);
            const int stat = ZLMgetstat(env, lp);
            if (ref.status == outcome::infeasible) {
                // Presolve may settle a problem without telling infeasible from unbounded, so the
                // combined status is accepted here and in the unbounded case.
                EXPECT_TRUE(stat == ZLM_STAT_INFEASIBLE || stat == ZLM_STAT_INForUNBD) << stat;
            } else if (ref.status == outcome::unbounded) {
                EXPECT_TRUE(stat == ZLM_STAT_UNBOUNDED || stat == ZLM_STAT_INForUNBD) << stat;
            } else {
                EXPECT_EQ(stat, ZLM_STAT_OPTIMAL);
                double obj = 0.0;
                std::vector<double> x(p.n);
                if (stat == ZLM_STAT_OPTIMAL) {
                    ASSERT_EQ(ZLMgetobjval(env, lp, &obj), 0);
                    EXPECT_NEAR(obj, ref.obj, 1e-6);
                    // ZLMgetx returns the solution in the original columns, so it is checked
                    // against p without a replay by the test.
                    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, p.n - 1), 0);
                    EXPECT_TRUE(feasible(p, x, 1e-6, 0.0));
                }
            }
            ZLMfreeprob(env, &lp);
        }
        // Every pass alone finds something to reduce now and then.
        if (bit != 0x20000 && bit != 0x40000) { EXPECT_GT(reduced, 0) << "bit " << bit; }
    }
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

// The aggregator alone (every other pass of the skip word off) on random
// small LPs rich in equality rows, through the driver and the replay:
// status, optimum and feasibility of the solution carried back agree with
// vertex enumeration.
TEST_F(PassesVsEnumeration, AggregatorAloneThroughTheDriver) {
    auto* env = reinterpret_cast<ZLMENVptr>(env_);
    // Clearing 0x4000 from 0x7ffff gives 0x7bfff: every bit of the word is set but the
    // aggregator's.
    ASSERT_EQ(param_set_long(env_, 1145, 0x7ffff & ~0x4000), 0);
    std::mt19937 rng(4242);
    int status = 0;
    std::int64_t substitutions = 0;
    for (int trial = 0; trial < 400; ++trial) {
        dense_lp p = random_lp(rng);
        // Half the rows equalities, so that the aggregator has work.
        for (int i = 0; i < p.m; ++i)
            if (rng() % 2 == 0) p.sense[i] = 'E';
        SCOPED_TRACE("trial " + std::to_string(trial));
        // The reference has to be computed after the senses change, as a new equality can make a
        // feasible problem infeasible or move its optimum.
        const enum_result ref = enumerate(p);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "a");
        ASSERT_EQ(status, 0);
        const small_lp s = to_small(p);
        std::vector<int> beg(p.n), cnt(p.n, 0), ind;
        std::vector<double> val;
        for (int j = 0; j < p.n; ++j) {
            beg[j] = static_cast<int>(ind.size());
            for (const triplet& t : s.entries)
                if (t.col == j) {
                    ind.push_back(t.row);
                    val.push_back(t.val);
                    ++cnt[j];
                }
        }
        ASSERT_EQ(ZLMcopylp(env, lp, p.n, p.m, ZLM_MIN, p.c.data(), p.rhs.data(), p.sense.data(), beg.data(),
                            cnt.data(), ind.data(), val.data(), p.lb.data(), p.ub.data(), nullptr),
                  0);
        zlmlp* raw = reinterpret_cast<zlmlp*>(lp);
        // The counter is read before the state goes away; trials where presolve returns an error
        // code are left out of the sum.
        if (pre_run_presolve(env_, raw, ZLM_ALG_DUAL) == 0 && raw->presolve != nullptr)
            substitutions += raw->presolve->substitutions;
        pre_free_state(env_, raw);
        ASSERT_EQ(ZLMlpopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        if (ref.status == outcome::infeasible) {
            EXPECT_TRUE(stat == ZLM_STAT_INFEASIBLE || stat == ZLM_STAT_INForUNBD) << stat;
        } else if (ref.status == outcome::unbounded) {
            EXPECT_TRUE(stat == ZLM_STAT_UNBOUNDED || stat == ZLM_STAT_INForUNBD) << stat;
        } else {
            EXPECT_EQ(stat, ZLM_STAT_OPTIMAL);
            if (stat == ZLM_STAT_OPTIMAL) {
                double obj = 0.0;
                std::vector<double> x(p.n);
                ASSERT_EQ(ZLMgetobjval(env, lp, &obj), 0);
                EXPECT_NEAR(obj, ref.obj, 1e-6);
                ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, p.n - 1), 0);
                EXPECT_TRUE(feasible(p, x, 1e-6, 0.0));
            }
        }
        ZLMfreeprob(env, &lp);
    }
    // The checks above would also hold if the aggregator never substituted anything, so the total
    // over the 400 trials must show that it did.
    EXPECT_GT(substitutions, 50);
}

}  // namespace
}  // namespace zelmo::test
