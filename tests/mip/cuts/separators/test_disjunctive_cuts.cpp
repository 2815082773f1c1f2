// The split separators called directly on small integer programs: every
// disjunctive and objective disjunction cut holds at every feasible integer
// point (enumerated), also with ranged rows and general integer columns
// whose values reach beyond one unit of the split; the bounds they
// close keep every feasible point; below the root neither makes anything;
// the settings they change are back afterwards; a term too small to keep
// weighs in the cut's right side, and a search with the cuts aggressive
// keeps the optimum of a draw where dropping it did not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/separators/disjunctive.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/search.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Draws or spells out small integer programs, opens each through the API as a root node with a
// solved node LP, calls one separator and compares its cuts and bounds with the enumerated points.
// The same small_ip feeds both sides: open() turns it into a problem, feasible() and
// for_each_point() read its arrays directly, so a row sense must mean the same in both. After a
// test or a failed open(), close() must come before the next open(). The later tests call the
// step, build and extraction routines on hand-made arrays, and the last one runs whole searches on
// a fixed model.
struct small_ip {
    int n = 0;
    std::vector<double> obj, ub;
    std::vector<std::vector<double>> rows;
    std::vector<double> rhs, range;
    std::vector<char> sense;
    std::string types;
    int objsense = ZLM_MIN;
};

// n columns in [0, ub_j]; rows 'L', 'G', 'E' and, with ranged, 'R'.
small_ip random_ip(std::mt19937& rng, int n, int top, bool ranged) {
    // The costs lean negative, so minimising pushes the columns up against the rows, where
    // fractional vertices arise. The seed sequence does not depend on ranged: the same seed, n and
    // top give the same coefficients either way.
    std::uniform_int_distribution<int> coef(-6, 9), cost(-9, 2), nrows(2, 4), sense(0, 4);
    small_ip p;
    p.n = n;
    for (int j = 0; j < n; ++j) {
        p.obj.push_back(cost(rng));
        p.ub.push_back(top);
        p.types.push_back(top == 1 ? 'B' : 'I');
    }
    const int m = nrows(rng);
    for (int i = 0; i < m; ++i) {
        std::vector<double> a;
        double positive = 0;
        for (int j = 0; j < n; ++j) {
            a.push_back(coef(rng));
            // The largest value the row can reach within the bounds. Coefficients 4, -2, 5, 0 with
            // top 3 give 12 + 15 = 27.
            positive += std::max(0.0, a.back()) * top;
        }
        const int s = sense(rng);
        // Row 0 is never an equation: a draw of 1 there falls through to 'L'.
        char t = s == 0 ? 'G' : (s == 1 && i > 0 ? 'E' : 'L');
        // Only draws of 3 and 4 turn into ranged rows, and these would have been 'L' otherwise;
        // 'G' and 'E' rows stay as they are.
        if (ranged && s >= 3) t = 'R';
        // With positive = 27 an 'L' row gets 12, a 'G' row -8, and an 'R' row starts at 5 - 3 = 2.
        // The origin meets each 'L', 'G' and 'E' row, so a draw without ranged rows has at least
        // one integer point; an 'R' row with a right side above 0 excludes the origin.
        double r = std::floor(0.45 * positive);
        if (t == 'G') r = -std::floor(0.3 * positive);
        if (t == 'E') r = 0;
        if (t == 'R') r = std::floor(0.2 * positive) - 3;
        p.rows.push_back(a);
        p.rhs.push_back(r);
        // The range is at least 1, so a ranged row never shrinks to an equation. With positive =
        // 27 it is 8 + 1 = 9, and the row allows 2 to 11.
        p.range.push_back(t == 'R' ? std::floor(0.3 * positive) + 1 : 0.0);
        p.sense.push_back(t);
    }
    return p;
}

// Tests the rows only; the bounds and integrality of x are up to the caller, which for_each_point
// meets by the way it counts. For 'R' the right side is the lower end and the range reaches
// upwards from it.
bool feasible(const small_ip& p, const double* x) {
    for (std::size_t i = 0; i < p.rows.size(); ++i) {
        double a = 0;
        for (int j = 0; j < p.n; ++j) a += p.rows[i][j] * x[j];
        const double r = p.rhs[i];
        const bool ok = p.sense[i] == 'L'   ? a <= r + 1e-9
                        : p.sense[i] == 'G' ? a >= r - 1e-9
                        : p.sense[i] == 'E' ? std::fabs(a - r) <= 1e-9
                                            : a >= r - 1e-9 && a <= r + p.range[i] + 1e-9;
        if (!ok) return false;
    }
    return true;
}

// Counts through the box like an odometer with column 0 turning fastest: for two binaries (0,0),
// (1,0), (0,1), (1,1). Each upper bound must be a whole number >= 0, or the exact comparison with
// it never matches and the loop does not end. fn gets a pointer into the running x, so it must
// copy a point it wants to keep.
template <typename F>
void for_each_point(const small_ip& p, F fn) {
    std::vector<double> x(p.n, 0.0);
    for (;;) {
        if (feasible(p, x.data())) fn(x.data());
        int j = 0;
        while (j < p.n && x[j] == p.ub[j]) x[j++] = 0;
        // All columns have wrapped back to 0, so the last point has been visited.
        if (j == p.n) return;
        x[j] += 1;
    }
}

class SplitCuts : public ::testing::Test {
protected:
    void TearDown() override { close(); }
    // Runs after each model and again from TearDown, hence the null tests. The problem goes before
    // the environment it was made in. state_ and node_lp_ are left as they are and must not be
    // used until the next open().
    void close() {
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        if (env_ != nullptr) ZLMcloseZELMO(&env_);
    }
    // The model with its solve state, root tables and a solved node LP;
    // false when the relaxation is not optimal.
    bool open(const small_ip& p) {
        int status = 0;
        // The handles are overwritten without a look at their old values, so a model still open
        // must be closed first. A false return also leaves both handles open for the caller to
        // close.
        env_ = ZLMopenZELMO(&status);
        lp_ = ZLMcreateprob(env_, &status, "ip");
        std::vector<double> lb(p.n, 0.0);
        // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that returns bool.
        EXPECT_EQ(ZLMnewcols(env_, lp_, p.n, p.obj.data(), lb.data(), p.ub.data(), p.types.c_str(), nullptr), 0);
        for (std::size_t i = 0; i < p.rows.size(); ++i) {
            std::vector<int> ind;
            std::vector<double> val;
            for (int j = 0; j < p.n; ++j)
                if (p.rows[i][j] != 0) ind.push_back(j), val.push_back(p.rows[i][j]);
            // Rows go in one at a time, so the single row always starts at entry 0.
            const int beg = 0;
            EXPECT_EQ(ZLMaddrows(env_, lp_, 0, 1, static_cast<int>(ind.size()), &p.rhs[i], &p.sense[i], &beg,
                                 ind.data(), val.data(), nullptr, nullptr),
                      0);
            // The range is set in a second call once the row exists; the right side given above is
            // then the lower end of the row.
            if (p.sense[i] == 'R') {
                const int row = static_cast<int>(i);
                EXPECT_EQ(ZLMchgrngval(env_, lp_, 1, &row, &p.range[i]), 0);
            }
        }
        EXPECT_EQ(ZLMchgobjsen(env_, lp_, p.objsense), 0);
        zlmenv* e = raw_env();
        // The steps build on each other: the MIP extension must exist before its solve state can
        // be read, the controls before node_objective is written, and the node LP copy before
        // copy2 is taken.
        EXPECT_EQ(chg_flush(e, raw()), 0);
        EXPECT_EQ(mip_ext_create(e, raw()), 0);
        EXPECT_EQ(bc_state_create(e, raw(), 0, 0, nullptr), 0);
        EXPECT_EQ(mip_controls_create(e, raw()), 0);
        state_ = raw()->mip->solve_state;
        bc_state_load_cut_settings(e, state_);
        EXPECT_EQ(bc_state_setup_root(e, raw(), state_), 0);
        // One pool is enough: pool() and the disjunctive call both use thread 0.
        EXPECT_EQ(cpool_set_resize(e, state_->cut_set_shared, 1), 0);
        EXPECT_EQ(mip_node_lp_create(e, raw()), 0);
        node_lp_ = raw()->copy2;
        if (lpopt_solve_dual(e, node_lp_, nullptr) != 0) return false;
        int lpstat = 0;
        double z = 0;
        // Asks for the status and the objective only: the arrays are null and their index ranges,
        // 0 to -1, are empty.
        if (lp_solution_core(e, node_lp_, &lpstat, &z, nullptr, nullptr, nullptr, nullptr, 0, -1, 0, -1) != 0 ||
            lpstat != ZLM_STAT_OPTIMAL)
            return false;
        // No search runs here, so the objective of the node relaxation is entered by hand before a
        // separator is called.
        raw()->mip->controls->node_objective = z;
        return true;
    }
    zlmlp* raw() const { return reinterpret_cast<zlmlp*>(lp_); }
    zlmenv* raw_env() const { return reinterpret_cast<zlmenv*>(env_); }
    cut_pool* pool() const { return cpool_thread_pool(state_->cut_set_shared, 0); }

    // Returns the separator's status code and leaves the number of cuts in *cuts; the nonzero
    // count is dropped. Node 0 is the root in these tests.
    int disjunctive(std::int64_t node, int* cuts) {
        std::int64_t nz = 0;
        return sep_disjunctive(raw_env(), raw(), node_lp_, raw()->mip, state_, 50, 100000, state_->cut_set_shared, 0,
                               node, cuts, &nz);
    }
    int objdisj(std::int64_t node, int* cuts) {
        std::int64_t nz = 0;
        return sep_objdisj(raw_env(), raw(), node_lp_, raw()->mip, nullptr, state_, 50, 100000,
                           state_->cut_set_shared, node, cuts, &nz);
    }

    // Every live cut holds at every feasible integer point, and so do the
    // global bounds; returns the cuts seen of the kind.
    int cuts_hold(const small_ip& p, int kind) {
        // kind only selects what is counted. Cuts of every kind still in the pool are checked, so
        // a caller that wants one separator's cuts on their own clears the pool between calls.
        int seen = 0;
        cut_pool* c = pool();
        for (int q = 0; q < c->count; ++q) {
            cut_record* r = nullptr;
            // Entries that cannot be read, are null or have a negative status are not live and are
            // passed over.
            if (cpool_cut_at(c, q, &r) != 0 || r == nullptr || r->status < 0) continue;
            if (r->kind == kind) ++seen;
            for_each_point(p, [&](const double* x) {
                double a = 0;
                // The cut's indices go straight into the point, so a cut must be written in the
                // model's own columns, without slacks.
                for (int k = 0; k < r->nnz; ++k) a += r->val[k] * x[r->ind[k]];
                EXPECT_LE(a, r->rhs + 1e-6) << "cut " << q << " kind " << static_cast<int>(r->kind);
            });
        }
        // The bounds are compared without a tolerance: an upper bound of 0.999999 on a binary
        // already fails if some feasible point has a 1 there. This part runs even when the pool is
        // empty, which catches a wrong fixing that came without a cut.
        for_each_point(p, [&](const double* x) {
            for (int j = 0; j < p.n; ++j) {
                EXPECT_GE(x[j], state_->global_lb[j]) << "column " << j;
                EXPECT_LE(x[j], state_->global_ub[j]) << "column " << j;
            }
        });
        return seen;
    }

    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
    // Taken from the opened problem by open() and not freed separately, as is node_lp_.
    mip_solve_state* state_ = nullptr;
    zlmlp* node_lp_ = nullptr;
};

struct family_case {
    const char* name;
    // top is the upper bound of each column, and 1 makes them binaries.
    int n, top;
    bool ranged;
    int objsense;
};

TEST_F(SplitCuts, CutsAndBoundsHoldAtEveryIntegerPoint) {
    const family_case cases[] = {{"general integers", 4, 3, false, ZLM_MIN},
                                 {"binaries", 6, 1, false, ZLM_MIN},
                                 {"ranged rows", 4, 3, true, ZLM_MIN},
                                 {"maximising binaries", 6, 1, true, ZLM_MAX}};
    for (const family_case& fc : cases) {
        // Seeded anew for each family, so one family's draws do not depend on how many models
        // another one used.
        std::mt19937 rng(4242);
        int models = 0, disj = 0, obj = 0;
        for (int trial = 0; trial < 50; ++trial) {
            small_ip p = random_ip(rng, fc.n, fc.top, fc.ranged);
            p.objsense = fc.objsense;
            // Negating the costs along with the sense leaves the same optimal points, so the
            // maximising family exercises the sign handling alone.
            if (fc.objsense == ZLM_MAX)
                for (double& c : p.obj) c = -c;
            // A model without an integer point would pass the checks in cuts_hold without testing
            // anything. Only the ranged families can draw one.
            bool any = false;
            for_each_point(p, [&](const double*) { any = true; });
            // When no point exists open() is not called at all, and close() then finds nothing to
            // free.
            if (!any || !open(p)) {
                close();
                continue;
            }
            ++models;
            const double epopt = param_dbl(raw_env(), ZLM_PARAM_EPOPT);
            int cuts = 0;
            ASSERT_EQ(disjunctive(0, &cuts), 0) << fc.name;
            EXPECT_EQ(param_dbl(raw_env(), ZLM_PARAM_EPOPT), epopt);
            EXPECT_EQ(param_int(raw_env(), 1017), 0);
            disj += cuts_hold(p, kCutDisjunctive);
            // Keeps the first separator's cuts out of the second check. The global bounds are not
            // reset, so the second separator starts from whatever the first one tightened.
            cpool_clear(raw_env(), pool());
            ASSERT_EQ(objdisj(0, &cuts), 0) << fc.name;
            obj += cuts_hold(p, kCutObjDisjunction);
            cpool_clear(raw_env(), pool());
            close();
        }
        // Guards against a test that passes because nearly all draws were skipped or no cut was
        // made.
        EXPECT_GE(models, 15) << fc.name;
        EXPECT_GT(disj, 0) << fc.name;
        // The objective disjunction has to produce cuts on the binary families only; for the
        // general integers its cuts are checked, but none is demanded.
        if (fc.top == 1) {
            EXPECT_GT(obj, 0) << fc.name;
        }
    }
}

TEST_F(SplitCuts, NothingBelowTheRoot) {
    std::mt19937 rng(4242);
    int models = 0;
    for (int trial = 0; trial < 20; ++trial) {
        const small_ip p = random_ip(rng, 6, 1, false);
        if (!open(p)) {
            close();
            continue;
        }
        ++models;
        // Copies, since the arrays in the state are the ones a separator would change.
        const std::vector<double> lb0(state_->global_lb, state_->global_lb + p.n);
        const std::vector<double> ub0(state_->global_ub, state_->global_ub + p.n);
        // Starts at -1 so that the 0 below must have been written by the call.
        int cuts = -1;
        ASSERT_EQ(disjunctive(7, &cuts), 0);
        EXPECT_EQ(cuts, 0);
        ASSERT_EQ(objdisj(7, &cuts), 0);
        EXPECT_EQ(cuts, 0);
        EXPECT_EQ(cpool_live_count(pool()), 0);
        for (int j = 0; j < p.n; ++j) {
            EXPECT_EQ(state_->global_lb[j], lb0[j]);
            EXPECT_EQ(state_->global_ub[j], ub0[j]);
        }
        close();
    }
    EXPECT_GE(models, 5);
}

// An allocation failing anywhere in either separator answers 1001 or
// nothing at all, and the settings they change are back.
TEST_F(SplitCuts, AllocationFailuresRestoreTheSettings) {
    std::mt19937 rng(4242);
    small_ip p = random_ip(rng, 6, 1, false);
    // Looks for one model whose relaxation is optimal; each failed try is closed before the next
    // draw.
    for (int tries = 0; tries < 20 && !open(p); ++tries) {
        close();
        p = random_ip(rng, 6, 1, false);
    }
    ASSERT_NE(node_lp_, nullptr);
    close();
    int failures = 0;
    // Each n gets a freshly opened model, because a separator that gets through may change the
    // pool and the bounds. n starts at 1, as 0 is the value used below to end the injection.
    for (long n = 1; n < 400; n += 3) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(open(p));
        const double epopt = param_dbl(raw_env(), ZLM_PARAM_EPOPT);
        const int dual_mode = param_int(raw_env(), 1017);
        int cuts = 0;
        // Set only after open() has succeeded, so the failure falls in the separator and not in
        // the set-up, and put back to 0 before anything else allocates.
        mem_fault_inject_after(n);
        const int a = disjunctive(0, &cuts);
        mem_fault_inject_after(0);
        // The count starts over for the second separator, which runs on the state the first one
        // left, even when that one has just failed.
        mem_fault_inject_after(n);
        const int b = objdisj(0, &cuts);
        mem_fault_inject_after(0);
        for (int rc : {a, b}) {
            if (rc != 0) ++failures;
            EXPECT_TRUE(rc == 0 || rc == ZLMERR_NO_MEMORY) << rc;
        }
        EXPECT_EQ(param_dbl(raw_env(), ZLM_PARAM_EPOPT), epopt);
        EXPECT_EQ(param_int(raw_env(), 1017), dual_mode);
        close();
    }
    // With no failure at all the injection would have missed the separators and the loop would
    // prove nothing.
    EXPECT_GT(failures, 0);
}

// min x + y with 2x + 2y >= 1 over binaries: the split on the fractional
// column gives the cut, which holds at the three feasible points and cuts
// off the vertex; the same model maximising -x - y gives the same cut.
TEST_F(SplitCuts, ObjectiveDisjunctionOnTwoColumns) {
    for (int sense : {ZLM_MIN, ZLM_MAX}) {
        small_ip p;
        p.n = 2;
        p.obj = sense == ZLM_MIN ? std::vector<double>{1, 1} : std::vector<double>{-1, -1};
        p.ub = {1, 1};
        p.types = "BB";
        // With x = 0 the relaxation costs 0.5 (y = 0.5), with x = 1 it costs 1, so x + y >= 0.5 +
        // 0.5x holds on both branches. At (1, 0) this reads 1 >= 1; at the vertex (0.5, 0) it
        // reads 0.5 >= 0.75 and fails.
        p.rows = {{2, 2}};
        p.rhs = {1};
        p.range = {0};
        p.sense = {'G'};
        p.objsense = sense;
        ASSERT_TRUE(open(p));
        int cuts = 0;
        ASSERT_EQ(objdisj(0, &cuts), 0);
        EXPECT_EQ(cuts, 1);
        EXPECT_EQ(cuts_hold(p, kCutObjDisjunction), 1);
        close();
    }
}

// Strong-branching limit 1 gives at most one cut; an infeasible up branch
// fixes the column at 0 and makes no cut for it.
TEST_F(SplitCuts, ObjectiveDisjunctionLimitsAndInfeasibleBranches) {
    std::mt19937 rng(17);
    int models = 0;
    for (int trial = 0; trial < 30; ++trial) {
        const small_ip p = random_ip(rng, 6, 1, false);
        if (!open(p)) {
            close();
            continue;
        }
        ++models;
        // The limit lives in the environment, which open() makes anew for each model, so it has to
        // be set again every time.
        ZLMsetintparam(env_, ZLM_PARAM_STRONGCANDLIM, 1);
        int cuts = 0;
        ASSERT_EQ(objdisj(0, &cuts), 0);
        EXPECT_LE(cuts, 1);
        // The count is not used, as a model may well give no cut; the call is there for the checks
        // on cuts and bounds.
        cuts_hold(p, kCutObjDisjunction);
        close();
    }
    EXPECT_GE(models, 10);
    // max x with 3x + y <= 2.5: x = 5/6 at the vertex, x = 1 is infeasible.
    small_ip q;
    q.n = 2;
    q.obj = {1, 0};
    q.ub = {1, 1};
    q.types = "BB";
    q.rows = {{3, 1}};
    // With x = 1 the row would need y <= -0.5, which the bounds rule out, so x can be fixed at 0
    // without losing an integer point.
    q.rhs = {2.5};
    q.range = {0};
    q.sense = {'L'};
    q.objsense = ZLM_MAX;
    ASSERT_TRUE(open(q));
    int cuts = -1;
    ASSERT_EQ(objdisj(0, &cuts), 0);
    EXPECT_EQ(cuts, 0);
    EXPECT_EQ(state_->global_ub[0], 0.0);
}

// The step bounds of a direction over coefficient statuses.
TEST(DisjStepRange, BoundsByStatus) {
    struct step_case {
        std::vector<double> w, g;
        std::vector<std::int32_t> status;
        double up, down;
        // Position of the entry that sets each bound, or -1 when nothing does.
        std::int32_t up_pos, down_pos;
    };
    const step_case cases[] = {
        // at lower: g stays >= 0; w < 0 bounds above at -g/w, w > 0 below.
        {{-1.0, 2.0}, {3.0, 4.0}, {ZLM_AT_LOWER, ZLM_AT_LOWER}, 3.0, -2.0, 0, 1},
        // at upper: the other way round.
        {{1.0, -2.0}, {-3.0, -4.0}, {ZLM_AT_UPPER, ZLM_AT_UPPER}, 3.0, -2.0, 0, 1},
        // a basic entry is ignored, a tiny direction too.
        {{5.0, 1e-12}, {1.0, 1.0}, {ZLM_BASIC, ZLM_AT_LOWER}, 1e75, -1e75, -1, -1},
        // a free column stops the scan with no step.
        {{1.0, 1.0}, {0.0, 1.0}, {ZLM_FREE_SUPER, ZLM_AT_LOWER}, 0.0, -1e75, 0, -1},
    };
    for (const step_case& c : cases) {
        const std::vector<std::int32_t> list = {0, 1};
        double up = 0, down = 0;
        std::int32_t iu = 0, id = 0;
        std::uint64_t work = 0;
        // In the first case 3 - t reaches 0 at t = 3 and 4 + 2t at t = -2. In the free case the
        // second entry alone would give a lower bound of -1, so the expected -1e75 shows that the
        // scan ended before it.
        disj_step_range(2, c.w.data(), c.status.data(), list.data(), c.g.data(), &up, &iu, &down, &id, &work);
        EXPECT_EQ(up, c.up);
        EXPECT_EQ(down, c.down);
        EXPECT_EQ(iu, c.up_pos);
        EXPECT_EQ(id, c.down_pos);
        EXPECT_GT(work, 0u);
    }
}

// Bases that differ in more than 200 down columns give no cut, before any
// basis routine is asked.
TEST(DisjBuildCut, TooManyDownColumnsAreRejected) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    // All 202 columns are at upper in one basis and at lower in the other; even without the split
    // column 201 remain, still above 200.
    const std::int32_t N = 202;
    std::vector<std::int32_t> sd(N, ZLM_AT_UPPER), su(N, ZLM_AT_LOWER);
    std::vector<double> dd(N, 0.0), du(N, 0.0), x(N, 0.5), xu(N, 0.0);
    disj_problem p;
    p.n = N;
    p.ncols_ext = N;
    disj_branches br;
    br.v = 0;
    br.d_down = dd.data();
    br.d_up = du.data();
    br.s_down = sd.data();
    br.s_up = su.data();
    br.x_up = xu.data();
    std::vector<std::int32_t> ind(N);
    std::vector<double> val(N);
    std::int32_t count = -1;
    double rhs = 0;
    int st = -1;
    // The problem pointer is null, so the rejection has to come before anything reads it.
    EXPECT_EQ(disj_build_cut(reinterpret_cast<zlmenv*>(env), nullptr, &p, x.data(), &br, ind.data(), val.data(),
                             &count, &rhs, &st),
              kDisjReject);
    // The caller's down statuses must be unchanged after a rejection, and the status code, preset
    // to -1, must read 0: a rejection is not an error.
    EXPECT_EQ(sd[0], ZLM_AT_UPPER);
    EXPECT_EQ(st, 0);
    ZLMcloseZELMO(&env);
}

// The extraction of the cut from its multipliers: a term too small to keep
// leaves with its largest weight within its column's bounds on the right
// side, never as if it weighed nothing.
TEST(DisjExtractCut, SmallTermsMoveTheirWeightToTheRightSide) {
    // Input is the inequality sum (-pi) x <= -rho with the column bounds; the cut is that
    // inequality divided by the size of its largest multiplier. ind and rhs are read only when the
    // outcome is a cut.
    struct extract_case {
        const char* name;
        std::vector<double> pi, lb, ub;
        double rho;
        int outcome;
        std::vector<std::int32_t> ind;
        double rhs;
    };
    const double inf = 1e20, nan = std::nan("");
    // -pi / sigma over x = (3, 0, 0): 1 x0 + c1 x1 - 0.5 x2 <= 2 (+ the
    // weight of the dropped term), x1 in [-3e4, 3e4] unless said.
    const extract_case cases[] = {
        {"terms kept", {-1.0, -0.25, 0.5}, {0, -3e4, 0}, {5, 3e4, 5}, -2.0, kDisjCut, {0, 1, 2}, 2.0},
        {"a tiny positive term weighs most at its lower bound", {-1.0, -5e-11, 0.5}, {0, -3e4, 0}, {5, 3e4, 5}, -2.0,
         kDisjCut, {0, 2}, 2.0 + 1.5e-6},
        {"a tiny negative term weighs most at its upper bound", {-1.0, 5e-11, 0.5}, {0, -3e4, 0}, {5, 3e4, 5}, -2.0,
         kDisjCut, {0, 2}, 2.0 + 1.5e-6},
        {"a tiny term on a column at 0 weighs nothing", {-1.0, -5e-11, 0.5}, {0, 0, 0}, {5, 3e4, 5}, -2.0, kDisjCut,
         {0, 2}, 2.0},
        {"a tiny term without a finite bound leaves no cut", {-1.0, -5e-11, 0.5}, {0, -inf, 0}, {5, 3e4, 5}, -2.0,
         kDisjReject, {}, 0.0},
        {"a multiplier below 1e-10 is small however large the others", {-1e-5, -5e-11, 5e-6}, {0, -3e4, 0},
         {5, 3e4, 5}, -2e-5, kDisjCut, {0, 2}, 2.0 + 5e-6 * 3e4},
        {"a coefficient between the two thresholds leaves no cut", {-1.0, -5e-9, 0.5}, {0, -3e4, 0}, {5, 3e4, 5},
         -2.0, kDisjReject, {}, 0.0},
        {"a multiplier that is not a number leaves no cut", {-1.0, nan, 0.5}, {0, -3e4, 0}, {5, 3e4, 5}, -2.0,
         kDisjReject, {}, 0.0},
    };
    // The point to cut off: the left side is 3 here, above the largest expected right side, 2 +
    // 5e-6 * 3e4 = 2.15.
    const std::vector<double> x = {3.0, 0.0, 0.0};
    for (const extract_case& c : cases) {
        std::vector<std::int32_t> ind(3, -1);
        std::vector<double> val(3, 0.0);
        std::int32_t count = -1;
        double rhs = -1;
        const int out = disj_extract_cut(3, c.pi.data(), c.rho, c.lb.data(), c.ub.data(), x.data(), 1e-8, ind.data(),
                                         val.data(), &count, &rhs);
        EXPECT_EQ(out, c.outcome) << c.name;
        if (out != kDisjCut) continue;
        ASSERT_EQ(count, static_cast<std::int32_t>(c.ind.size())) << c.name;
        for (std::int32_t k = 0; k < count; ++k) EXPECT_EQ(ind[k], c.ind[k]) << c.name;
        EXPECT_NEAR(rhs, c.rhs, 1e-12) << c.name;
        // The cut holds wherever the full inequality does: at each corner of
        // the bounds that meets sum (-pi) x <= -rho.
        const double sigma = std::fabs(c.pi[0]);
        // Bit j of corner picks the upper bound of column j: corner 5 takes the upper bounds of
        // columns 0 and 2 and the lower bound of column 1.
        for (int corner = 0; corner < 8; ++corner) {
            double full = 0, kept = 0;
            std::vector<double> y(3);
            for (int j = 0; j < 3; ++j) y[j] = (corner >> j & 1) != 0 ? c.ub[j] : c.lb[j];
            for (int j = 0; j < 3; ++j) full += -c.pi[j] * y[j];
            // The full inequality is still unscaled, so its tolerance is multiplied by sigma to
            // match the 1e-12 used on the scaled cut below.
            if (full > -c.rho + 1e-12 * sigma) continue;
            for (std::int32_t k = 0; k < count; ++k) kept += val[k] * y[ind[k]];
            EXPECT_LE(kept, rhs + 1e-12) << c.name << ", corner " << corner;
        }
    }
}

// A mixed-integer draw with minimum, maximum, piecewise-linear and
// absolute-value constraints, its presolve off and disjunctive cuts
// aggressive: a term of 9e-11 on a ranged row's own column (range 3e4),
// dropped from a cut whose largest coefficient lies on the column of range
// 3e-6, made the cut 2.8e-6 tighter than its up branch allows; it cut off
// the optimum 53.1913 and the search reported 56.4469 as optimal.
TEST(DisjunctiveCutsSearch, SmallTermsKeepTheOptimum) {
    struct sparse_row {
        char sense;
        // For 'R' the row runs from rhs to rhs + range; the other senses carry a range of 0.
        double rhs, range;
        std::vector<std::pair<int, double>> terms;
    };
    const double inf = ZLM_INFBOUND;
    const std::string types = "IIIIBIIIIICCCCCCCCCCC";
    const std::vector<double> obj = {0, 3, -4, -1, -1, -3, 0, 4, 0, 1, 0, 0, 0, 0, 0, 0, 2, -1, 4, 4, 1};
    // Columns 0, 6, 8, 10, 11 and 14 are fixed by equal bounds. Column 1 has infinite bounds and
    // is held within -2 and 2 by the first row. Column 15 spans only 3e-6, but its coefficients of
    // 2e6 and -3e6 still move their rows by up to 6 and 9.
    const std::vector<double> lb = {-1, -inf, -1, -3, 0, 0, 3, -2, -2, -1, 4.29028017, 5, 0, -1, 1.96347594, 0,
                                    -2, -20, -inf, -100, -100};
    const std::vector<double> ub = {-1, inf, 2, -1, 1, 3, 3, 1, -2, 2, 4.29028017, 5, 2, 3, 1.96347594, 3e-06,
                                    2, 20, inf, 100, 100};
    const std::vector<sparse_row> rows = {
        {'R', -2, 4, {{1, 1}}},
        {'R', 1752134.3094000001, 30000,
         {{2, -10000}, {3, -40000}, {4, 30000}, {5, -30000}, {7, 20000}, {18, 30000}, {19, -30000}, {20, -40000}}},
        {'R', -190.83882822, 6,
         {{2, -4}, {3, -4}, {4, 2}, {5, 2}, {12, -4}, {16, -3}, {17, 4}, {18, -4}, {19, 3}}},
        {'L', 98.29024417000001, 0, {{1, -3}, {3, -2}, {9, 1}, {13, 4}, {15, 2000000}, {16, -3}, {19, -4}}},
        {'R', 13.850138650000002, 6,
         {{1, 1}, {2, -4}, {5, 3}, {7, 1}, {9, 1}, {15, -3000000}, {17, -1}, {19, -1}}},
        {'G', 52.934458475, 0, {{3, -3}, {4, 2}, {5, 2}, {13, -2}, {16, 2}, {18, 1}, {20, -1}}},
        {'R', -8214.608424000002, 300,
         {{2, 300}, {3, 100}, {4, 400}, {7, -400}, {12, 300}, {13, -100}, {18, -200}, {20, -300}}},
        {'L', -24.169430660000003, 0, {{2, -4}, {12, -4}, {13, -4}, {19, 1}, {20, -3}}},
    };
    // y18 = max(e, 0, 3) and y19 = min(f, g, 3).
    const std::vector<std::pair<int, double>> e = {{1, -1}, {2, 4},  {3, -4}, {4, -1}, {5, 2},  {7, 1},
                                                   {8, -1}, {9, -4}, {10, 4}, {14, 2}, {16, 4}};
    const std::vector<std::pair<int, double>> f = {{0, -4}, {1, -1}, {2, -3},  {3, -4},  {4, 1},   {6, -1}, {8, -2},
                                                   {9, 4},  {10, -1}, {11, 1}, {13, 1}, {16, 1}, {17, -2}, {18, -1}};
    const std::vector<std::pair<int, double>> g = {{10, -3}, {13, -4}};
    // y17 = pwl(x16) through (-2, 6), (1, 0), (2, 3); y20 = |x16|.
    const std::vector<double> bx = {-2, 1, 2}, by = {6, 0, 3};
    const double optimum = 53.19129275;

    auto value = [](const std::vector<std::pair<int, double>>& t, const std::vector<double>& x) {
        double s = 0;
        for (const auto& [j, a] : t) s += a * x[j];
        return s;
    };
    auto solve = [&](bool aggressive, std::vector<double>* x) {
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "draw");
        const int n = static_cast<int>(obj.size());
        EXPECT_EQ(ZLMnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), types.c_str(), nullptr), 0);
        for (const sparse_row& r : rows) {
            std::vector<int> ind;
            std::vector<double> val;
            for (const auto& [j, a] : r.terms) ind.push_back(j), val.push_back(a);
            const int beg = 0;
            EXPECT_EQ(ZLMaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &r.rhs, &r.sense, &beg, ind.data(),
                                 val.data(), nullptr, nullptr),
                      0);
            if (r.sense == 'R') {
                // The row just added is the last one.
                const int at = ZLMgetnumrows(env, lp) - 1;
                EXPECT_EQ(ZLMchgrngval(env, lp, 1, &at, &r.range), 0);
            }
        }
        auto add_minmax = [&](bool max, int y, const std::vector<std::vector<std::pair<int, double>>>& exprs) {
            std::vector<int> beg, ind;
            std::vector<double> val;
            for (const auto& t : exprs) {
                // Each expression starts where the terms so far end: f has 14 terms and g has 2,
                // which gives starts 0 and 14 with 16 entries in all.
                beg.push_back(static_cast<int>(ind.size()));
                for (const auto& [j, a] : t) ind.push_back(j), val.push_back(a);
            }
            const int nnz = static_cast<int>(ind.size());
            const int count = static_cast<int>(exprs.size());
            return max ? ZLMEaddmaxexpr(env, lp, y, count, nnz, beg.data(), 3.0, ind.data(), val.data(), nullptr)
                       : ZLMEaddminexpr(env, lp, y, count, nnz, beg.data(), 3.0, ind.data(), val.data(), nullptr);
        };
        // The empty second expression has no terms and so is worth 0; it supplies the 0 in max(e,
        // 0, 3), while the 3 is the constant passed in add_minmax.
        EXPECT_EQ(add_minmax(true, 18, {e, {}}), 0);
        EXPECT_EQ(add_minmax(false, 19, {f, g}), 0);
        // The outer slopes -2 and 3 equal those of the segments beside them, (0 - 6) / 3 and (3 -
        // 0) / 1, so the function has a single kink, at 1.
        EXPECT_EQ(ZLMaddpwl(env, lp, 17, 16, -2.0, 3.0, 3, bx.data(), by.data(), nullptr), 0);
        EXPECT_EQ(ZLMEaddabs(env, lp, 20, 16, nullptr), 0);
        EXPECT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, 1), 0);
        EXPECT_EQ(ZLMsetintparam(env, ZLM_PARAM_PREIND, 0), 0);
        if (aggressive) {
            EXPECT_EQ(ZLMsetintparam(env, ZLM_PARAM_DISJCUTS, 3), 0);
        }
        EXPECT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        // If the objective cannot be read, z stays NaN and the comparison with the optimum fails
        // instead of passing by chance.
        double z = NAN;
        x->assign(obj.size(), 0.0);
        EXPECT_EQ(ZLMgetobjval(env, lp, &z), 0);
        EXPECT_EQ(ZLMgetx(env, lp, x->data(), 0, n - 1), 0);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
        EXPECT_EQ(stat, ZLMMIP_OPTIMAL);
        return z;
    };
    // Both runs must reach the same optimum; the disjunctive cut setting is the only difference
    // between them.
    for (const bool aggressive : {false, true}) {
        std::vector<double> x;
        const double z = solve(aggressive, &x);
        EXPECT_NEAR(z, optimum, 1e-6) << (aggressive ? "disjunctive cuts aggressive" : "defaults");
        // The point against the draw itself.
        const double tol = 1e-6;
        double worth = 0;
        for (std::size_t j = 0; j < obj.size(); ++j) worth += obj[j] * x[j];
        EXPECT_NEAR(worth, z, 1e-6);
        for (std::size_t j = 0; j < x.size(); ++j) {
            EXPECT_GE(x[j], lb[j] - tol) << "column " << j;
            EXPECT_LE(x[j], ub[j] + tol) << "column " << j;
            if (types[j] != 'C') {
                EXPECT_NEAR(x[j], std::round(x[j]), 1e-5) << "column " << j;
            }
        }
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const sparse_row& r = rows[i];
            double a = 0, size = 1;
            for (const auto& [j, c] : r.terms) a += c * x[j], size += std::fabs(c * x[j]);
            // The tolerance grows with the terms and the right side: the row with right side
            // 1752134.3 gets at least 1.75, while the first row gets a few 1e-6.
            const double t = tol * std::max(size, std::fabs(r.rhs));
            const double lo = r.sense == 'L' ? -inf : r.rhs, hi = r.sense == 'G' ? inf : r.rhs + r.range;
            EXPECT_GE(a, lo - t) << "row " << i;
            EXPECT_LE(a, hi + t) << "row " << i;
        }
        EXPECT_NEAR(x[18], std::max({value(e, x), 0.0, 3.0}), 1e-5);
        EXPECT_NEAR(x[19], std::min({value(f, x), value(g, x), 3.0}), 1e-5);
        const double u = x[16];
        // The two outer slopes through (1, 0) cover the whole function: u = -2 gives 6 and u = 2
        // gives 3, the outer breakpoints.
        EXPECT_NEAR(x[17], u <= 1 ? -2.0 * (u - 1) : 3.0 * (u - 1), 1e-5);
        EXPECT_NEAR(x[20], std::fabs(u), 1e-5);
    }
}

}  // namespace
}  // namespace zelmo
