// Indicator constraints at the end of the linearisation: the entries, rows
// and columns each form of constraint gives, and, on random problems, that
// a point feasible for the indicators extends to a point of the linear
// form: every row, every active table entry and every binary holds, and the
// original values come back.
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "env/params.hpp"
#include "gencons/gencons.hpp"
#include "gencons/ind_linearize.hpp"
#include "gencons/indicators.hpp"
#include "mip/mip_fixture.hpp"
#include "presolve/driver.hpp"
#include "presolve/presolve.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"

namespace zelmo::miptest {
namespace {

constexpr double kInf = 1e20;

struct entry {
    int ind, target, state;
    char sense;
    double rhs;
    int src_row;
    std::string name;
};

class IndLinearize : public MipTest {
protected:
    ZLMLPptr problem(const std::vector<double>& lb, const std::vector<double>& ub, const std::string& ctype) {
        int status = -1;
        ZLMLPptr lp = ZLMcreateprob(env_, &status, "ind");
        EXPECT_EQ(ZLMnewcols(env_, lp, static_cast<int>(lb.size()), nullptr, lb.data(), ub.data(), ctype.data(),
                             nullptr),
                  0);
        return lp;
    }
    zlmlp* linearised(ZLMLPptr lp) {
        int status = -1;
        zlmlp* copy = gc_presolve_copy(raw_env(), reinterpret_cast<zlmlp*>(lp), &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(gc_linearise(raw_env(), copy, nullptr, 0, 0, 0), 0);
        return copy;
    }
    static std::vector<entry> entries(const zlmlp* p) {
        std::vector<entry> out;
        const ind_table* t = p->data->indicators;
        for (int e = 0; t != nullptr && e < t->count; ++e) {
            const char* nm = t->names != nullptr ? names_get(t->names, e) : nullptr;
            out.push_back({t->ind_col[e], t->target[e], t->state[e], t->sense[e], t->rhs[e], t->src_row[e],
                           nm != nullptr ? nm : ""});
        }
        return out;
    }
    static int row_named(const zlmlp* p, const std::string& name) {
        for (int i = 0; p->data->rowname != nullptr && i < p->data->nrows; ++i)
            if (p->data->rowname[i] != nullptr && name == p->data->rowname[i]) return i;
        return -1;
    }
    static std::map<int, double> row_terms(const zlmlp* p, int i) {
        std::map<int, double> out;
        const lp_data* d = p->data;
        for (int j = 0; j < d->ncols; ++j)
            for (std::int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k)
                if (d->matind[k] == i) out[j] += d->matval[k];
        return out;
    }
};

// Columns: z 0 (binary), x 1, y 2, both in [0, 10]; one constraint per
// case on a fresh problem.
TEST_F(IndLinearize, ExamplesOfEachForm) {
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_REDUCE, 1), 0);  // no lock reductions here
    struct tcase {
        const char* what;
        std::string ctype;
        double zlb, zub;
        int type;
        std::vector<int> ind;
        std::vector<double> val;
        char sense;
        double rhs;
        double mlimit;
        std::vector<entry> want;
        int cols_added, rows_added;
    };
    const std::vector<tcase> cases = {
        {"z => 2x + 3y <= 6: a defined column", "BCC", 0, 1, 1, {1, 2}, {2, 3}, 'L', 6, 0,
         {{0, 3, 1, 'L', 2.4, -1, "c"}}, 1, 1},
        {"z => -2x <= 4: on x itself", "BCC", 0, 1, 1, {1}, {-2}, 'L', 4, 0, {{0, 1, 1, 'G', -2, -1, "c"}}, 0, 0},
        {"x >= 5 => z, continuous x", "BCC", 0, 1, 2, {1}, {1}, 'G', 5, 0, {{0, 1, -1, 'L', 4.999, -1, "c"}}, 0, 0},
        {"x >= 5 => z, integer x", "BIC", 0, 1, 2, {1}, {1}, 'G', 5, 0, {{0, 1, -1, 'L', 4, -1, "c"}}, 0, 0},
        {"z <=> x + y = 3", "BCC", 0, 1, 3, {1, 2}, {1, 1}, 'E', 3, 0,
         {{0, 3, 1, 'E', 3, -1, "c"}, {5, 4, 1, 'L', 2.999, -1, "c.split"}, {6, 4, 1, 'G', 3.001, -1, "c.split2"}},
         4, 3},
        {"z fixed at 1: a plain row", "BCC", 1, 1, 1, {1, 2}, {1, 1}, 'L', 3, 0, {}, 0, 1},
        {"z fixed at 0: nothing", "BCC", 0, 0, 1, {1, 2}, {1, 1}, 'L', 3, 0, {}, 0, 0},
        {"big-M capped at the limit", "BCC", 0, 1, 1, {1}, {1}, 'L', 0, 100, {{0, 1, 1, 'L', 0, 0, "c"}}, 0, 1},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(param_set_dbl(raw_env(), 2099, c.mlimit), 0);
        const double big = c.mlimit > 0 ? 1e6 : 10;
        ZLMLPptr lp = problem({c.zlb, 0, 0}, {c.zub, big, 10}, c.ctype);
        ASSERT_EQ(ZLMEaddindconstr(env_, lp, 0, 0, static_cast<int>(c.ind.size()), c.rhs, c.sense, c.ind.data(),
                                   c.val.data(), c.type, "c"),
                  0);
        zlmlp* p = linearised(lp);
        const std::vector<entry> got = entries(p);
        ASSERT_EQ(got.size(), c.want.size());
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].ind, c.want[k].ind) << k;
            EXPECT_EQ(got[k].target, c.want[k].target) << k;
            EXPECT_EQ(got[k].state, c.want[k].state) << k;
            EXPECT_EQ(got[k].sense, c.want[k].sense) << k;
            EXPECT_NEAR(got[k].rhs, c.want[k].rhs, 1e-12) << k;
            EXPECT_EQ(got[k].src_row, c.want[k].src_row) << k;
            EXPECT_EQ(got[k].name, c.want[k].name) << k;
        }
        EXPECT_EQ(p->data->ncols - 3, c.cols_added);
        EXPECT_EQ(p->data->nrows, c.rows_added);
        if (c.cols_added == 1) {
            const int r = row_named(p, "c_row");
            ASSERT_GE(r, 0);
            EXPECT_EQ(row_terms(p, r), (std::map<int, double>{{1, 2}, {2, 3}, {3, -2.5}}));
            EXPECT_EQ(p->data->sense[r], 'E');
        }
        if (c.type == 3) {
            EXPECT_GE(row_named(p, "c.split_row"), 0);
            const std::map<int, double> tie = row_terms(p, p->data->nrows - 1);
            EXPECT_EQ(tie, (std::map<int, double>{{0, 1}, {5, 1}, {6, 1}}));
            EXPECT_EQ(p->data->rhs[p->data->nrows - 1], 1);
            EXPECT_EQ(p->data->ctype[5], 'B');
            EXPECT_EQ(p->data->ctype[6], 'B');
        }
        if (c.mlimit > 0) {
            ASSERT_EQ(row_named(p, "c_bigM1"), 0);
            EXPECT_EQ(row_terms(p, 0), (std::map<int, double>{{0, 100}, {1, 1}}));
            EXPECT_EQ(p->data->rhs[0], 100);
        }
        lp_free(raw_env(), &p);
        ZLMfreeprob(env_, &lp);
    }
}

// A random problem with one indicator column per constraint, built around a
// point so that every constraint either holds or fails by a clear margin.
// The binaries that split an equality's converse once took their values
// from the row alone: at an only-if equality whose indicator was on and
// whose row failed, one of them came out 1 beside the indicator, against
// the row that lets one of the three be 1, and a feasible MIP start was
// refused.
TEST_F(IndLinearize, FeasiblePointsExtendToTheLinearForm) {
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> u(-5, 5);
    std::uniform_int_distribution<int> pick(0, 1000);
    std::size_t seen_entries = 0;
    for (int trial = 0; trial < 30; ++trial) {
        SCOPED_TRACE(trial);
        const int reduce = trial % 3 == 0 ? 3 : 1;
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_REDUCE, reduce), 0);
        ASSERT_EQ(param_set_dbl(raw_env(), 2099, trial % 2 == 0 ? 1e4 : 0), 0);
        const int nx = 4, nind = 5, n = nx + nind;
        std::vector<double> x(n), lb(n, -10), ub(n, 10), obj(n, 0);
        std::string ctype(n, 'C');
        for (int j = 0; j < nx; ++j) {
            if (j % 2 == 1) {
                ctype[j] = 'I';
                x[j] = std::round(u(rng));
            } else {
                x[j] = u(rng);
            }
        }
        for (int i = 0; i < nind; ++i) {
            ctype[nx + i] = 'B';
            lb[nx + i] = 0;
            ub[nx + i] = 1;
            obj[nx + i] = pick(rng) % 2;  // some indicators are locked by the objective
        }
        ZLMLPptr lp = problem(lb, ub, ctype);
        ASSERT_EQ(ZLMchgobj(env_, lp, n, std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}.data(), obj.data()), 0);
        for (int i = 0; i < nind; ++i) {
            std::vector<int> ind;
            std::vector<double> val;
            double act = 0;
            for (int j = 0; j < nx; ++j)
                if (pick(rng) % 2 == 0 || (ind.empty() && j == nx - 1)) {
                    ind.push_back(j);
                    val.push_back(1 + pick(rng) % 3);
                    act += val.back() * x[j];
                }
            const char sense = "LGE"[pick(rng) % 3];
            const bool holds = pick(rng) % 2 == 0;
            double rhs = act;
            if (sense == 'L') rhs = holds ? act + 0.5 : act - 0.5;
            if (sense == 'G') rhs = holds ? act - 0.5 : act + 0.5;
            if (sense == 'E' && !holds) rhs = act + 0.5;
            const int comp = pick(rng) % 2;
            const int type = 1 + pick(rng) % 3;
            // A row that holds switches its indicator on; one that fails
            // leaves it off, or, on every other trial, on when nothing
            // forces the row (an only-if indicator says nothing then).
            const bool on = holds || (type == kIndOnlyIf && trial % 2 == 1);
            x[nx + i] = on != (comp == 1) ? 1.0 : 0.0;
            ASSERT_EQ(ZLMEaddindconstr(env_, lp, nx + i, comp, static_cast<int>(ind.size()), rhs, sense, ind.data(),
                                       val.data(), type, nullptr),
                      0);
        }
        ASSERT_EQ(gc_count_violated(raw_env(), reinterpret_cast<zlmlp*>(lp), x.data()), 0);
        zlmlp* p = linearised(lp);
        const lp_data* d = p->data;
        std::vector<double> v(x);
        v.resize(static_cast<std::size_t>(d->ncols), 0.0);
        ASSERT_EQ(gc_reform_complete(raw_env(), p, v.data()), 0);
        for (int i = 0; i < d->nrows; ++i) {
            double a = 0;
            for (const auto& [j, c] : row_terms(p, i)) a += c * v[j];
            if (d->sense[i] != 'G') { EXPECT_LE(a, d->rhs[i] + 1e-6) << "row " << i; }
            if (d->sense[i] != 'L') { EXPECT_GE(a, d->rhs[i] - 1e-6) << "row " << i; }
        }
        seen_entries += entries(p).size();
        for (const entry& e : entries(p)) {
            const bool active = (e.state == 1) == (v[e.ind] > 0.5);
            if (!active) continue;
            if (e.sense != 'G') { EXPECT_LE(v[e.target], e.rhs + 1e-6); }
            if (e.sense != 'L') { EXPECT_GE(v[e.target], e.rhs - 1e-6); }
        }
        for (int j = 0; j < d->ncols; ++j) {
            if (d->ctype[j] == 'B') { EXPECT_TRUE(v[j] == 0 || v[j] == 1) << j; }
            EXPECT_GE(v[j], d->lb[j] - 1e-9) << j;
            EXPECT_LE(v[j], d->ub[j] + 1e-9) << j;
        }
        ASSERT_EQ(gc_reform_restore(raw_env(), p, v.data()), 0);
        for (int j = 0; j < n; ++j) EXPECT_EQ(v[j], x[j]) << j;
        lp_free(raw_env(), &p);
        ZLMfreeprob(env_, &lp);
    }
    EXPECT_GT(seen_entries, 60u);
}

}  // namespace
}  // namespace zelmo::miptest

namespace zelmo::miptest {
namespace {

class IndReductions : public IndLinearize {
protected:
    void add_row(ZLMLPptr lp, std::vector<int> ind, std::vector<double> val, char sense, double rhs) {
        const int beg = 0;
        ASSERT_EQ(ZLMaddrows(env_, lp, 0, 1, static_cast<int>(ind.size()), &rhs, &sense, &beg, ind.data(),
                             val.data(), nullptr, nullptr),
                  0);
    }
    void add_ind(ZLMLPptr lp, int z, int comp, std::vector<int> ind, std::vector<double> val, char sense, double rhs,
                 int type) {
        ASSERT_EQ(ZLMEaddindconstr(env_, lp, z, comp, static_cast<int>(ind.size()), rhs, sense, ind.data(),
                                   val.data(), type, nullptr),
                  0);
    }
};

// Columns z 0 (binary), x 1 in [0, ub_x], v 2 (binary); default reduction
// setting, so the lock reductions run.
TEST_F(IndReductions, LockReductions) {
    struct tcase {
        const char* what;
        double ub_x, obj_z;
        int target, type;
        char sense;
        double rhs;
        std::size_t entries;
        int rows;
        double z_lb, z_ub;
    };
    const std::vector<tcase> cases = {
        {"z => x <= 10 with x <= 5: nothing", 5, 1, 1, 1, 'L', 10, 0, 0, 0, 1},
        {"z <=> x >= 3 with x <= 2: z at 0", 2, 1, 1, 3, 'G', 3, 0, 0, 0, 0},
        {"z => v <= 0 with v binary: a row", 10, 1, 2, 1, 'L', 0, 0, 1, 0, 1},
        {"z only here: both directions go", 10, 0, 1, 3, 'L', 4, 0, 0, 0, 1},
        {"z in the objective keeps both", 10, 1, 1, 3, 'L', 4, 2, 0, 0, 1},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.what);
        ZLMLPptr lp = problem({0, 0, 0}, {1, c.ub_x, 1}, "BCB");
        const int zero = 0;
        ASSERT_EQ(ZLMchgobj(env_, lp, 1, &zero, &c.obj_z), 0);
        add_ind(lp, 0, 0, {c.target}, {1}, c.sense, c.rhs, c.type);
        zlmlp* p = linearised(lp);
        EXPECT_EQ(entries(p).size(), c.entries);
        ASSERT_EQ(p->data->nrows, c.rows);
        EXPECT_EQ(p->data->lb[0], c.z_lb);
        EXPECT_EQ(p->data->ub[0], c.z_ub);
        if (c.rows == 1) {
            EXPECT_EQ(row_terms(p, 0), (std::map<int, double>{{0, -1}, {2, -1}}));
            EXPECT_EQ(p->data->sense[0], 'G');
            EXPECT_EQ(p->data->rhs[0], -1);
        }
        if (c.obj_z == 0) {
            // The repair recomputes z from the row: x = 3 holds, x = 6 fails.
            for (double xv : {3.0, 6.0}) {
                std::vector<double> v = {0.5, xv, 0};
                ASSERT_EQ(gc_reform_complete(raw_env(), p, v.data()), 0);
                EXPECT_EQ(v[0], xv <= 4 ? 1 : 0);
            }
        }
        lp_free(raw_env(), &p);
        ZLMfreeprob(env_, &lp);
    }
}

// A side the bounds meet only within the feasibility tolerance still binds:
// a point may leave the bounds by their own tolerance, and the two add up.
// z => -x = -1e-6 over x in [0, 1e-6] was dropped as holding, and a point
// with x at -1.1e-13 and z at 1 missed the indicator by 1.0000001e-6.
// Columns z 0 (binary, in the objective), x 1 in [0, 1e-6], v 2 (binary).
TEST_F(IndReductions, ASideHeldOnlyWithinTheToleranceStays) {
    struct tcase {
        const char* what;
        std::vector<double> val;
        char sense;
        double rhs;
        std::size_t entries;
    };
    const std::vector<tcase> cases = {
        {"z => -x = -1e-6: x held at its top", {-1}, 'E', -1e-6, 1},
        {"z => x >= 1e-6: the same side", {1}, 'G', 1e-6, 1},
        {"z => x <= 0: x held at its bottom", {1}, 'L', 0, 1},
        {"z => x >= 0: the bounds meet it exactly", {1}, 'G', 0, 0},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.what);
        ZLMLPptr lp = problem({0, 0, 0}, {1, 1e-6, 1}, "BCB");
        const int zero = 0;
        const double cost = 1;
        ASSERT_EQ(ZLMchgobj(env_, lp, 1, &zero, &cost), 0);
        add_ind(lp, 0, 0, {1}, c.val, c.sense, c.rhs, 1);
        zlmlp* p = linearised(lp);
        EXPECT_EQ(entries(p).size(), c.entries);
        EXPECT_EQ(p->data->lb[0], 0);
        EXPECT_EQ(p->data->ub[0], 1);
        lp_free(raw_env(), &p);
        ZLMfreeprob(env_, &lp);
    }
}

// A side kept because its bounds meet it only within the tolerance is
// still a true side, and a feasible model stays feasible. A shrunk random
// draw: the piecewise-linear x9 = f(x8) splits x8 at its middle breakpoint
// into two parts, one in [0, 2e-9] once x8's bounds are tightened, and its
// implication part <= 0 is kept. What follows then leaves x4 >= 2.25 plus a
// rounding against the indicator's 2 x4 = 4.5; the draw was called
// infeasible. Its optimum -6.75 is x = (-3, 1, 2, 2.25, 1, 1, 4, 5).
TEST_F(IndReductions, DrawWithASideHeldOnlyWithinTheToleranceKeepsItsOptimum) {
    int status = 0;
    ZLMLPptr lp = ZLMcreateprob(env_, &status, "draw");
    // Columns x1, x2, x3, x4, x5, x6, x8, x9.
    const double obj[] = {-3, -2, 2, 1, 1, 2, -2, -3};
    const double lb[] = {-3, 0, -1, 0, 0, 0, -2, -20}, ub[] = {-1, 1, 2, 3, 1, 1, 4, 20};
    ASSERT_EQ(ZLMnewcols(env_, lp, 8, obj, lb, ub, "IBICBBCC", nullptr), 0);
    add_row(lp, {0, 1, 3, 5, 6, 7}, {-2, 2, 1e-7, 2, 3, -3}, 'G', 7.000000225);
    add_row(lp, {0, 1, 5, 6}, {2, -4, 3, -2}, 'L', -12);
    add_row(lp, {0, 1, 2, 4, 5, 6, 7}, {1, -3, 4, -3, 2, -3, -1}, 'E', -16);
    add_ind(lp, 4, 0, {1, 3}, {-1, 2}, 'E', 3.5, 1);
    const double px[] = {0, 1}, py[] = {-1, 6};
    ASSERT_EQ(ZLMaddpwl(env_, lp, 7, 6, -1, -1.0 / 3, 2, px, py, nullptr), 0);
    ASSERT_EQ(ZLMmipopt(env_, lp), 0);
    const int st = ZLMgetstat(env_, lp);
    ASSERT_TRUE(st == ZLMMIP_OPTIMAL || st == ZLMMIP_OPTIMAL_TOL) << st;
    double v = 0;
    std::vector<double> x(8);
    ASSERT_EQ(ZLMgetobjval(env_, lp, &v), 0);
    ASSERT_EQ(ZLMgetx(env_, lp, x.data(), 0, 7), 0);
    EXPECT_NEAR(v, -6.75, 1e-6);
    const std::vector<double> best = {-3, 1, 2, 2.25, 1, 1, 4, 5};
    for (int j = 0; j < 8; ++j) EXPECT_NEAR(x[j], best[j], 1e-6) << j;
    EXPECT_NEAR(-x[1] + 2 * x[3], 3.5, 1e-6);
    EXPECT_NEAR(x[7], 6 - (x[6] - 1) / 3, 1e-6);
    ZLMfreeprob(env_, &lp);
}

TEST_F(IndReductions, RowFlagsKeepTheMatrixFromBlocking) {
    // z => x <= 4 (IF) and the row z + x <= 20, which would lock z upward.
    ZLMLPptr lp = problem({0, 0}, {1, 10}, "BC");
    add_ind(lp, 0, 0, {1}, {1}, 'L', 4, 3);
    add_row(lp, {0, 1}, {1, 1}, 'L', 20);
    zlmlp* p = reinterpret_cast<zlmlp*>(lp);
    std::vector<std::int32_t> types(1, -1);
    ASSERT_EQ(reform_ind_locks(raw_env(), p, types.data(), nullptr), 0);
    EXPECT_EQ(types[0], kIndOnlyIf);  // z may still be lowered freely: the IF direction goes
    gc_reform_drop(raw_env(), p);
    const std::int32_t flags[] = {1};
    ASSERT_EQ(reform_ind_locks(raw_env(), p, types.data(), flags), 0);
    EXPECT_EQ(types[0], 0);
    gc_reform_drop(raw_env(), p);
}

TEST_F(IndReductions, DisjunctiveRowAtTheHighestLevel) {
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_REDUCE, 1), 0);
    // z = 1 => x >= 2, z = 0 => x <= 1, x - y = 0, y >= 0: the row -y <= 1.
    for (int level : {1, 5}) {
        SCOPED_TRACE(level);
        ASSERT_EQ(param_set_int(raw_env(), 1107, level), 0);
        ZLMLPptr lp = problem({0, 0, 0}, {1, 10, 10}, "BCC");
        add_row(lp, {1, 2}, {1, -1}, 'E', 0);
        add_ind(lp, 0, 0, {1}, {1}, 'G', 2, 1);
        add_ind(lp, 0, 1, {1}, {1}, 'L', 1, 1);
        zlmlp* p = linearised(lp);
        ASSERT_EQ(p->data->nrows, level == 5 ? 2 : 1);
        if (level == 5) {
            EXPECT_EQ(row_terms(p, 1), (std::map<int, double>{{2, -1}}));
            EXPECT_EQ(p->data->sense[1], 'L');
            EXPECT_EQ(p->data->rhs[1], 1);
        }
        lp_free(raw_env(), &p);
        ZLMfreeprob(env_, &lp);
    }
}

// Columns v 0 (binary), u 1 in [0, 1], x 2 in [0, 10]; indicators v => x <= 5.
TEST_F(IndReductions, RelinkingThroughTwoColumnRows) {
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_REDUCE, 1), 0);
    ASSERT_EQ(param_set_int(raw_env(), 1107, 4), 0);
    struct tcase {
        const char* what;
        std::string ctype;
        std::vector<double> row;  // coefficients of v and u
        char sense;
        double rhs;
        int indicators;
        bool sos;
        int want_col, want_state;
        std::map<int, double> tie;
        double tie_rhs;
    };
    const std::vector<tcase> cases = {
        {"x_v + x_u = 1", "BCC", {1, 1}, 'E', 1, 1, false, 1, -1, {{0, 1}, {1, 1}}, 1},
        {"2 x_v - 2 x_u = 0", "BCC", {2, -2}, 'E', 0, 1, false, 1, 1, {{0, -1}, {1, 1}}, 0},
        {"x_v - x_u >= 0 on a binary u", "BBC", {1, -1}, 'G', 0, 1, false, 1, 1, {{0, -1}, {1, 1}}, 0},
        {"x_v - x_u >= 0 on a continuous u", "BCC", {1, -1}, 'G', 0, 1, false, 0, 1, {}, 0},
        {"both in a special ordered set", "BCC", {1, 1}, 'E', 1, 1, true, 0, 1, {}, 0},
        {"two indicators on v", "BCC", {1, 1}, 'E', 1, 2, false, 1, -1, {{0, 1}, {1, 1}}, 1},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.what);
        ZLMLPptr lp = problem({0, 0, 0}, {1, 1, 10}, c.ctype);
        add_row(lp, {0, 1}, c.row, c.sense, c.rhs);
        if (c.sos) {
            const int beg = 0, ind[] = {0, 1};
            const double wt[] = {1, 2};
            const char type = '1';
            ASSERT_EQ(ZLMaddsos(env_, lp, 1, 2, &type, &beg, ind, wt, nullptr), 0);
        }
        for (int k = 0; k < c.indicators; ++k) add_ind(lp, 0, 0, {2}, {1}, 'L', 5 + k, 1);
        zlmlp* p = linearised(lp);
        const std::vector<entry> got = entries(p);
        ASSERT_EQ(got.size(), static_cast<std::size_t>(c.indicators));
        for (const entry& e : got) {
            EXPECT_EQ(e.ind, c.want_col);
            EXPECT_EQ(e.state, c.want_state);
        }
        if (c.tie.empty()) {
            EXPECT_EQ(p->data->nrows, 1);
        } else {
            ASSERT_EQ(p->data->nrows, 2);
            EXPECT_EQ(row_terms(p, 1), c.tie);
            EXPECT_EQ(p->data->rhs[1], c.tie_rhs);
            EXPECT_EQ(p->data->sense[1], 'E');
            EXPECT_EQ(p->data->ctype[1], 'B');
        }
        lp_free(raw_env(), &p);
        ZLMfreeprob(env_, &lp);
    }
}

}  // namespace
}  // namespace zelmo::miptest

namespace zelmo::miptest {
namespace {

// The presolve of a linearised working copy settles the table and hands the
// reduced problem big-M rows for small M and its own table for the rest.
TEST_F(IndLinearize, PresolveCarriesTheTableIntoTheReducedProblem) {
    struct tcase {
        double ub_x;
        int extra_rows, table;
    } cases[] = {{10, 1, 0}, {1e6, 0, 1}};
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.ub_x);
        // b binary, x in [0, ub], y in [0, 5], w fixed at 1 (for presolve to
        // remove); x + y + w >= 2, x - y <= 1e5 and b = 1 -> x <= 3. A big-M
        // of 7 makes a row only; one near 1e5 (beyond the automatic limit)
        // leaves an implication only.
        ZLMLPptr lp = problem({0, 0, 0, 1}, {1, c.ub_x, 5, 1}, "BCCC");
        const double obj[] = {-1, 1, 1, 1};
        const int all[] = {0, 1, 2, 3};
        ASSERT_EQ(ZLMchgobj(env_, lp, 4, all, obj), 0);
        const double rhs[] = {2, 1e5};
        const char sense[] = {'G', 'L'};
        const int beg[] = {0, 3}, rind[] = {1, 2, 3, 1, 2};
        const double rval[] = {1, 1, 1, 1, -1};
        ASSERT_EQ(ZLMaddrows(env_, lp, 0, 2, 5, rhs, sense, beg, rind, rval, nullptr, nullptr), 0);
        const int xi = 1;
        const double one = 1;
        ASSERT_EQ(ZLMaddindconstr(env_, lp, 0, 0, 1, 3, 'L', &xi, &one, "on"), 0);
        zlmlp* p = linearised(lp);
        ASSERT_NE(p->data->indicators, nullptr);
        ASSERT_EQ(pre_run_presolve(raw_env(), p, ZLM_ALG_DUAL), 0) << errors_;
        ASSERT_NE(p->presolve, nullptr);
        const zlmlp* red = p->presolve->reduced_lp;
        ASSERT_NE(red, nullptr);
        EXPECT_EQ(red->data->ncols, p->data->ncols - 1);
        // Rows of the reduced problem on b: the big-M rows.
        const int rb = p->presolve->col_map[0];
        ASSERT_GE(rb, 0);
        const lp_data* rd = red->data;
        EXPECT_EQ(rd->matcnt[rb], c.extra_rows);
        if (c.extra_rows == 1) {
            const std::map<int, double> terms = row_terms(red, rd->matind[rd->matbeg[rb]]);
            EXPECT_EQ(terms.size(), 2u);
            EXPECT_GT(terms.at(rb), 0.0);  // x + M b <= 3 + M
        }
        const int live = red->data->indicators != nullptr ? red->data->indicators->count : 0;
        EXPECT_EQ(live, c.table);
        lp_free(raw_env(), &p);
        ZLMfreeprob(env_, &lp);
    }
}

}  // namespace
}  // namespace zelmo::miptest

namespace zelmo::miptest {
namespace {

// Levels above 1 strengthen the linear part before it is rewritten: a
// binary's coefficient is cut to what the row can use (level 2), and an
// integral row is divided by its common step (level 3).
TEST_F(IndLinearize, StrengtheningLevels) {
    struct tcase {
        int level;
        std::string ctype;
        std::vector<double> coef;
        double rhs;
        std::vector<double> want;  // the part's coefficients as rewritten
    } cases[] = {
        {1, "BCB", {1, 10}, 5, {1, 10}},
        {2, "BCB", {1, 4}, 5, {1, 2}},      // x1 + 2 b <= 3
        {2, "BII", {4, 6}, 10, {4, 6}},
        {3, "BII", {4, 6}, 10, {2, 3}},     // 2 x1 + 3 x2 <= 5
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " " << c.ctype);
        ASSERT_EQ(ZLMsetintparam(env_, 1107, c.level), 0);
        // z (column 0) => c0 x1 + c1 x2 <= rhs, x1 in [0, 3] (or [0, 5]).
        ZLMLPptr lp = problem({0, 0, 0}, {1, c.ctype[1] == 'C' ? 3.0 : 5.0, c.ctype[2] == 'B' ? 1.0 : 5.0}, c.ctype);
        const int ind[] = {1, 2}, zero = 0;
        const double gain = -1;  // z wants to be 1: no reduction drops the indicator
        ASSERT_EQ(ZLMchgobj(env_, lp, 1, &zero, &gain), 0);
        ASSERT_EQ(ZLMaddindconstr(env_, lp, 0, 0, 2, c.rhs, 'L', ind, c.coef.data(), "on"), 0);
        zlmlp* p = linearised(lp);
        const int r = row_named(p, "on_row");
        ASSERT_GE(r, 0);
        const std::map<int, double> terms = row_terms(p, r);
        EXPECT_DOUBLE_EQ(terms.at(1), c.want[0]);
        EXPECT_DOUBLE_EQ(terms.at(2), c.want[1]);
        lp_free(raw_env(), &p);
        ZLMfreeprob(env_, &lp);
    }
    ASSERT_EQ(ZLMsetintparam(env_, 1107, 1), 0);
}

}  // namespace
}  // namespace zelmo::miptest

namespace zelmo::miptest {
namespace {

// Every allocation of the rewriting may fail: the status is then 1001, and
// the working copy is still whole enough to free (the sanitizer build
// shows a leak or a bad free).
TEST_F(IndLinearize, MemoryFailuresLeaveTheCopyFreeable) {
    ASSERT_EQ(param_set_int(raw_env(), 1107, 5), 0);
    ASSERT_EQ(param_set_dbl(raw_env(), 2099, 100), 0);
    // z 0, x 1, y 2, v 3 (binary), u 4 (binary); v + u = 1 for the relinking.
    ZLMLPptr lp = problem({0, 0, 0, 0, 0}, {1, 10, 10, 1, 1}, "BCIBB");
    const int tie_ind[] = {3, 4}, beg = 0;
    const double tie_val[] = {1, 1}, one = 1;
    const char eq = 'E';
    ASSERT_EQ(ZLMaddrows(env_, lp, 0, 1, 2, &one, &eq, &beg, tie_ind, tie_val, nullptr, nullptr), 0);
    const int xy[] = {1, 2}, x1[] = {1}, y1[] = {2};
    const double c23[] = {2, 3}, c11[] = {1, 1}, c1[] = {1};
    ASSERT_EQ(ZLMEaddindconstr(env_, lp, 0, 0, 2, 6, 'L', xy, c23, ZLM_INDICATOR_IF, "a"), 0);
    ASSERT_EQ(ZLMEaddindconstr(env_, lp, 0, 0, 2, 3, 'E', xy, c11, ZLM_INDICATOR_IFANDONLYIF, "b"), 0);
    ASSERT_EQ(ZLMEaddindconstr(env_, lp, 3, 0, 1, 4, 'L', x1, c1, ZLM_INDICATOR_IF, "c"), 0);
    ASSERT_EQ(ZLMEaddindconstr(env_, lp, 0, 1, 1, 2, 'G', y1, c1, ZLM_INDICATOR_IF, "d"), 0);
    int failures = 0, rc = -1;
    for (long k = 1; k < 2000 && rc != 0; ++k) {
        int status = -1;
        zlmlp* copy = gc_presolve_copy(raw_env(), reinterpret_cast<zlmlp*>(lp), &status);
        ASSERT_EQ(status, 0);
        mem_fault_inject_after(k);
        rc = gc_linearise(raw_env(), copy, nullptr, 0, 0, 0);
        mem_fault_inject_after(0);
        if (rc != 0) {
            ++failures;
            EXPECT_EQ(rc, ZLMERR_NO_MEMORY) << "after " << k;
        } else {
            EXPECT_GT(copy->data->indicators->count, 0);
        }
        lp_free(raw_env(), &copy);
    }
    EXPECT_EQ(rc, 0);
    EXPECT_GT(failures, 20);
    ZLMfreeprob(env_, &lp);
}

}  // namespace
}  // namespace zelmo::miptest

namespace zelmo::miptest {
namespace {

// An indicator's column that is not a binary on [0, 1] is one while the
// search runs: a general integer on [0, 3] or [-2, 1], or one with a bound
// at infinity, takes 0 and 1 (or 0 alone on (-inf, 0]). Made binary by its
// type alone, such a column kept its bounds and the bound check that
// follows the rewriting called every such model infeasible (the conflict
// refiner's sub-problems, whose binaries lose their bounds, met it first).
// With dual reductions (the lock pass) and without them.
TEST_F(IndLinearize, IndicatorOnAWiderIntegerColumnIsSolvedAsBinary) {
    const struct {
        double lb, ub, optimum;
    } cases[] = {{0, 3, -1}, {-2, 1, -1}, {-ZLM_INFBOUND, 0, 0}, {-ZLM_INFBOUND, ZLM_INFBOUND, -1}, {0, 1, -1}};
    for (const int reduce : {3, 1}) {
        for (const auto& c : cases) {
            SCOPED_TRACE("bounds [" + std::to_string(c.lb) + ", " + std::to_string(c.ub) + "], reduce " +
                         std::to_string(reduce));
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_REDUCE, reduce), 0);
            // min y - 5 z with z -> y >= 4: z = 1, y = 4 where z may be 1.
            int status = 0;
            ZLMLPptr lp = ZLMcreateprob(env_, &status, "wide");
            const double obj[] = {-5, 1}, lb[] = {c.lb, 0}, ub[] = {c.ub, 10};
            ASSERT_EQ(ZLMnewcols(env_, lp, 2, obj, lb, ub, "IC", nullptr), 0);
            const int y = 1;
            const double one = 1;
            ASSERT_EQ(ZLMaddindconstr(env_, lp, 0, 0, 1, 4, 'G', &y, &one, nullptr), 0);
            ASSERT_EQ(ZLMmipopt(env_, lp), 0);
            EXPECT_EQ(ZLMgetstat(env_, lp), ZLMMIP_OPTIMAL);
            double v = 0, x[2] = {0, 0};
            EXPECT_EQ(ZLMgetobjval(env_, lp, &v), 0);
            EXPECT_NEAR(v, c.optimum, 1e-9);
            EXPECT_EQ(ZLMgetx(env_, lp, x, 0, 1), 0);
            EXPECT_TRUE(x[0] == 0 || x[0] == 1);
            if (x[0] == 1) {
                EXPECT_GE(x[1], 4 - 1e-9);
            }
            ZLMfreeprob(env_, &lp);
        }
    }
}

}  // namespace
}  // namespace zelmo::miptest
