// The tableau (Gomory) and aggregated-row (flow cover and MIR) separators
// called directly on small random integer programs: every cut they file
// holds at every feasible integer point (enumerated), the bounds the
// Gomory separator closes with a cutoff keep every point better than the
// cutoff, and a call below the root leaves the global bounds as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "lpopt/lp_drivers.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/separators/separators.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/search.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Four values in each of four columns give 4^4 = 256 points, few enough to enumerate again for
// each cut. The model's upper bounds also come from kRange, so the enumeration and the LP cover
// the same box. A change of kCols also needs a matching type string in open.
constexpr int kCols = 4, kRange = 4;  // columns 0..3, values 0..kRange-1

// Rows are dense, with one coefficient per column and zeros included; rows, rhs and sense run in
// parallel, one entry per row.
struct small_ip {
    std::vector<double> obj;
    std::vector<std::vector<double>> rows;
    std::vector<double> rhs;
    std::vector<char> sense;
};

small_ip random_ip(std::mt19937& rng) {
    // The objective is minimised and its costs are mostly negative, so the LP pushes the columns
    // up against the rows.
    std::uniform_int_distribution<int> coef(-6, 9), cost(-9, 2), nrows(2, 4), sense(0, 3);
    small_ip p;
    for (int j = 0; j < kCols; ++j) p.obj.push_back(cost(rng));
    const int m = nrows(rng);
    for (int i = 0; i < m; ++i) {
        std::vector<double> a;
        double positive = 0;
        for (int j = 0; j < kCols; ++j) {
            a.push_back(coef(rng));
            positive += std::max(0.0, a.back());
        }
        // A first draw of 0 gives 'G'; otherwise a second draw of 1 gives 'E', except in row 0,
        // and anything else gives 'L'. The number of draws varies from row to row, so reordering
        // these tests changes every later model of the same seed.
        const char s = sense(rng) == 0 ? 'G' : (sense(rng) == 1 && i > 0 ? 'E' : 'L');
        // Right-hand sides that leave the zero point or a near one feasible.
        double r = std::floor(0.45 * positive) + 0.0;
        // With coefficients 5, -3, 8, 0 the positive sum is 13: an 'L' row gets floor(5.85) = 5, a
        // 'G' row gets -floor(3.9) = -3 and an 'E' row gets 0. The zero point satisfies all three.
        if (s == 'G') r = -std::floor(0.3 * positive);
        if (s == 'E') r = 0;
        p.rows.push_back(a);
        p.rhs.push_back(r);
        p.sense.push_back(s);
    }
    return p;
}

// Coefficients, points and right-hand sides are all small integers, so the activity is exact and
// 1e-9 cannot admit a point that misses a row.
bool feasible(const small_ip& p, const double* x) {
    for (std::size_t i = 0; i < p.rows.size(); ++i) {
        double a = 0;
        for (int j = 0; j < kCols; ++j) a += p.rows[i][j] * x[j];
        if ((p.sense[i] == 'L' && a > p.rhs[i] + 1e-9) || (p.sense[i] == 'G' && a < p.rhs[i] - 1e-9) ||
            (p.sense[i] == 'E' && std::fabs(a - p.rhs[i]) > 1e-9))
            return false;
    }
    return true;
}

// Calls fn(x, objective) for every feasible integer point.
template <typename F>
void for_each_point(const small_ip& p, F fn) {
    int total = 1;
    for (int j = 0; j < kCols; ++j) total *= kRange;
    for (int code = 0; code < total; ++code) {
        double x[kCols];
        int c = code;
        // The digits of code in base kRange are the column values, lowest first: 27 = 3 + 2*4 +
        // 1*16 gives x = (3, 2, 1, 0). Counting up to total therefore visits each point of the box
        // once.
        for (int j = 0; j < kCols; ++j, c /= kRange) x[j] = c % kRange;
        if (!feasible(p, x)) continue;
        double z = 0;
        for (int j = 0; j < kCols; ++j) z += p.obj[j] * x[j];
        fn(x, z);
    }
}

// One fixture serves many models: a test calls open and close once per trial, and state_ and
// node_lp_ point into the problem, so neither may be used after close.
class RootCutSeparators : public ::testing::Test {
protected:
    void TearDown() override { close(); }
    // The problem goes before the environment that its free call needs. The null tests allow a
    // call before any open, and a repeated call, as from TearDown, relies on the frees having
    // reset both pointers.
    void close() {
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        if (env_ != nullptr) ZLMcloseZELMO(&env_);
    }
    // The model with its solve state, root tables and a solved node LP;
    // false when the relaxation is not optimal.
    bool open(const small_ip& p) {
        int status = 0;
        env_ = ZLMopenZELMO(&status);
        lp_ = ZLMcreateprob(env_, &status, "ip");
        std::vector<double> lb(kCols, 0.0), ub(kCols, kRange - 1);
        // The type string holds one letter per column, so its length must equal kCols.
        EXPECT_EQ(ZLMnewcols(env_, lp_, kCols, p.obj.data(), lb.data(), ub.data(), "IIII", nullptr), 0);
        for (std::size_t i = 0; i < p.rows.size(); ++i) {
            std::vector<int> ind;
            std::vector<double> val;
            for (int j = 0; j < kCols; ++j)
                if (p.rows[i][j] != 0) ind.push_back(j), val.push_back(p.rows[i][j]);
            const int beg = 0;
            // Rows go in one at a time with their zero entries dropped, which is why the single
            // start index is 0.
            EXPECT_EQ(ZLMaddrows(env_, lp_, 0, 1, static_cast<int>(ind.size()), &p.rhs[i], &p.sense[i], &beg,
                                 ind.data(), val.data(), nullptr, nullptr),
                      0);
        }
        zlmenv* e = raw_env();
        // The flush follows the last added row and precedes everything built from the problem. The
        // solve state is fetched only once the calls below have created it, and the node LP only
        // after mip_node_lp_create.
        EXPECT_EQ(chg_flush(e, raw()), 0);
        EXPECT_EQ(mip_ext_create(e, raw()), 0);
        EXPECT_EQ(bc_state_create(e, raw(), 0, 0, nullptr), 0);
        EXPECT_EQ(mip_controls_create(e, raw()), 0);
        state_ = raw()->mip->solve_state;
        bc_state_load_cut_settings(e, state_);
        EXPECT_EQ(bc_state_setup_root(e, raw(), state_), 0);
        // One pool is enough, since the tests file into and read back pool 0 alone.
        EXPECT_EQ(cpool_set_resize(e, state_->cut_set_shared, 1), 0);
        EXPECT_EQ(mip_node_lp_create(e, raw()), 0);
        node_lp_ = raw()->copy2;
        // A false return from here on leaves the environment and problem open, so the caller must
        // still call close.
        if (lpopt_solve_dual(e, node_lp_, nullptr) != 0) return false;
        int lpstat = 0;
        double z = 0;
        if (lp_solution_core(e, node_lp_, &lpstat, &z, nullptr, nullptr, nullptr, nullptr, 0, -1, 0, -1) != 0 ||
            lpstat != ZLM_STAT_OPTIMAL)
            return false;
        lp_objective_ = z;
        // No search runs here to set the node's objective, so it is stored by hand before a
        // separator is called.
        raw()->mip->controls->node_objective = z;
        return true;
    }
    zlmlp* raw() const { return reinterpret_cast<zlmlp*>(lp_); }
    zlmenv* raw_env() const { return reinterpret_cast<zlmenv*>(env_); }
    cut_pool* pool() const { return cpool_thread_pool(state_->cut_set_shared, 0); }

    // Every live cut holds at every feasible integer point.
    void cuts_hold(const small_ip& p, int* count) {
        cut_pool* c = pool();
        for (int q = 0; q < c->count; ++q) {
            cut_record* r = nullptr;
            // Entries with a negative status are not live and are neither counted nor checked.
            if (cpool_cut_at(c, q, &r) != 0 || r == nullptr || r->status < 0) continue;
            // The count adds to the caller's total, so one counter can run over many models.
            ++*count;
            for_each_point(p, [&](const double* x, double) {
                double a = 0;
                for (int k = 0; k < r->nnz; ++k) a += r->val[k] * x[r->ind[k]];
                // Each cut is read as a <= row; the tolerance leaves room for rounding in its
                // coefficients.
                EXPECT_LE(a, r->rhs + 1e-6) << "cut " << q << " kind " << static_cast<int>(r->kind);
            });
        }
    }

    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
    mip_solve_state* state_ = nullptr;
    zlmlp* node_lp_ = nullptr;
    double lp_objective_ = 0;
};

TEST_F(RootCutSeparators, CutsHoldAtEveryIntegerPointOfRandomPrograms) {
    std::mt19937 rng(97);
    int models = 0, gomory = 0, flowmir = 0;
    for (int trial = 0; trial < 60; ++trial) {
        const small_ip p = random_ip(rng);
        bool any = false;
        for_each_point(p, [&](const double*, double) { any = true; });
        // The order matters: open runs only for a model that has a feasible point. Either way
        // close follows, because a failed open still holds its problem.
        if (!any || !open(p)) {
            close();
            continue;
        }
        ++models;
        for (int setting : {0, 2}) {
            state_->cuts.gomory = setting;
            int cuts = 0;
            std::int64_t nz = 0;
            // There is room for one recorded entry per column, the limit that the check on nrec
            // below confirms.
            std::int32_t recorded[kCols], nrec = 0;
            ASSERT_EQ(sep_gomory(raw_env(), raw(), node_lp_, raw()->mip, state_, nullptr, 50, 100000, state_->cut_set_shared,
                                 0, 1, &cuts, &nz, recorded, &nrec),
                      0);
            EXPECT_LE(nrec, kCols);
            cuts_hold(p, &gomory);
            // Without this clear, the next call's check would count these cuts again, and Gomory
            // cuts would enter the flowmir total.
            cpool_clear(raw_env(), pool());
        }
        for (int agg : {0, 3}) {
            int cuts = 0;
            std::int64_t nz = 0;
            ASSERT_EQ(sep_flowcover_mir(raw_env(), raw(), node_lp_, state_, nullptr, 50, 100000, 3, agg,
                                        state_->cut_set_shared, 0, 1, &cuts, &nz),
                      0);
            cuts_hold(p, &flowmir);
            cpool_clear(raw_env(), pool());
        }
        close();
    }
    // Trials that do not open are skipped, so these floors keep the test from passing with little
    // or nothing checked.
    EXPECT_GE(models, 20);
    EXPECT_GT(gomory, 10);
}

// With a cutoff just above the relaxation, the estimates close branches:
// at the root the global bounds move and keep every point better than the
// cutoff; below the root they stay where they were.
TEST_F(RootCutSeparators, GapBoundsAreGlobalAtTheRootOnly) {
    std::mt19937 rng(9797);
    int moved = 0;
    for (int trial = 0; trial < 60; ++trial) {
        const small_ip p = random_ip(rng);
        bool any = false;
        for_each_point(p, [&](const double*, double) { any = true; });
        if (!any || !open(p)) {
            close();
            continue;
        }
        // Costs are integers, so at most one objective value lies between the relaxation and this
        // cutoff: a relaxation of -12.4 gives -11.65, and only points at -12 are better.
        inc_set_user_cutoff(raw_env(), state_->incumbents, lp_objective_ + 0.75);
        // These are copies, since the root call changes the arrays in place.
        const std::vector<double> lb0(state_->global_lb, state_->global_lb + kCols);
        const std::vector<double> ub0(state_->global_ub, state_->global_ub + kCols);
        // The call below the root comes first, while the global bounds still equal the saved ones;
        // after a root call the equality checks would fail on bounds moved legitimately.
        for (int root : {0, 1}) {
            int cuts = 0;
            std::int64_t nz = 0;
            ASSERT_EQ(sep_gomory(raw_env(), raw(), node_lp_, raw()->mip, state_, nullptr, 50, 100000, state_->cut_set_shared,
                                 0, root, &cuts, &nz, nullptr, nullptr),
                      0);
            cpool_clear(raw_env(), pool());
            if (root == 0) {
                for (int j = 0; j < kCols; ++j) {
                    EXPECT_EQ(state_->global_lb[j], lb0[j]);
                    EXPECT_EQ(state_->global_ub[j], ub0[j]);
                }
                continue;
            }
            for (int j = 0; j < kCols; ++j)
                if (state_->global_lb[j] != lb0[j] || state_->global_ub[j] != ub0[j]) ++moved;
            const double cutoff = inc_get_cutoff(raw_env(), state_->incumbents);
            for_each_point(p, [&](const double* x, double z) {
                // Points at or above the cutoff may be lost to the tightened bounds, so only
                // strictly better ones are tested.
                if (z >= cutoff - 1e-9) return;
                for (int j = 0; j < kCols; ++j) {
                    // No tolerance is given: a bound that passes an integer value by even a
                    // rounding error fails here.
                    EXPECT_GE(x[j], state_->global_lb[j]) << "column " << j;
                    EXPECT_LE(x[j], state_->global_ub[j]) << "column " << j;
                }
            });
        }
        close();
    }
    EXPECT_GT(moved, 0) << "no bound was closed by the gap";
}

}  // namespace
}  // namespace zelmo
