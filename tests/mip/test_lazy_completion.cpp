// Completion of integer-feasible node points with lazy constraints: the
// rows of the lazy pool and of the lazy-constraint callback reach the node
// relaxation until its point satisfies them all; a round takes at most 500
// rows; rows the thread's pool already held still fail a round; with the
// put-back mode the rows leave again and the loop says so.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <utility>
#include <cstring>
#include <string>
#include <vector>

#include "mip/branch/branch.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/incumbents/incumbent_offers.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/lazy_completion.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/search/progress.hpp"
#include "mip_fixture.hpp"
#include "runtime/callbacks.hpp"

namespace zelmo::miptest {
namespace {


// min -x0 - x1 - x2 over [0, 1] with the slack row x0 + x1 + x2 <= 3: the
// relaxation's point is all ones. Lazy rows x0 + x1 <= 1 and x1 + x2 <= 1
// move the optimum to (1, 0, 1), objective -2.
class LazyCompletion : public MipTest {
protected:
    // Each test starts from a relaxation that is already solved, since the lazy loop works on the
    // point the node LP holds. The search state around it is wired by hand, with no MIP solve
    // behind it, so a test controls exactly which rows and pools exist.
    void SetUp() override {
        MipTest::SetUp();
        int status = 0;
        node_ = ZLMcreateprob(env_, &status, "node");
        ASSERT_EQ(status, 0);
        const double obj[] = {-1, -1, -1}, lb[] = {0, 0, 0}, ub[] = {1, 1, 1};
        ASSERT_EQ(ZLMnewcols(env_, node_, 3, obj, lb, ub, nullptr, nullptr), 0);
        const double rhs[] = {3};
        const char sense[] = {'L'};
        const int beg[] = {0}, ind[] = {0, 1, 2};
        const double val[] = {1, 1, 1};
        ASSERT_EQ(ZLMaddrows(env_, node_, 0, 1, 3, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
        ASSERT_EQ(ZLMlpopt(env_, node_), 0);

        // The structs are cleared before any link is set. Done later, the clearing would wipe the
        // pointers that tie the context to its extension, environment and state.
        std::memset(&state_, 0, sizeof state_);
        std::memset(&controls_, 0, sizeof controls_);
        std::memset(&ext_, 0, sizeof ext_);
        std::memset(&ctx_, 0, sizeof ctx_);
        ext_.controls = &controls_;
        ctx_.ext = &ext_;
        ctx_.env = raw_env();
        ctx_.state = &state_;
        // -1 is the resting value. During a lazy callback the field carries the candidate's
        // origin, and the callback test expects it back at -1 once the loop returns.
        ctx_.cached_index = -1;
        // The work vector needs one entry per column of the LP being completed. x_ has three, so
        // tests on models of another width point x_work at a buffer of their own.
        controls_.x_work = x_;
        // Two places hold lazy rows: this pool is the source that points are checked against, and
        // the set below gives the thread its own pool, where the rows found violated are kept.
        ASSERT_EQ(cpool_create(raw_env(), 8, 64, kCutDupExact, 0, nullptr, &state_.lazy_pool), 0);
        ASSERT_EQ(cpool_set_create(raw_env(), 1, 1, &state_.cut_set_shared), 0);
    }
    // Everything the fixture created is released while the environment still exists, so the base
    // class goes last.
    void TearDown() override {
        cpool_free(raw_env(), &state_.lazy_pool);
        cpool_set_free(raw_env(), &state_.cut_set_shared);
        if (node_ != nullptr) ZLMfreeprob(env_, &node_);
        branch_controls_free(raw_env(), &controls_);
        MipTest::TearDown();
    }
    // Adds one row of sense 'L'. Without a pool argument it goes to the lazy pool; passing
    // thread_pool() instead sets up a row that the thread already knows. Only the status is
    // checked, so the duplicate and rejection results are dropped.
    void add_lazy(std::vector<int> ind, std::vector<double> val, double rhs, cut_pool* pool = nullptr) {
        int dup = 0, pos = -1, rejected = 0;
        ASSERT_EQ(cpool_add_cut_to_pool(raw_env(), pool != nullptr ? pool : state_.lazy_pool, kCutLazy, 1,
                                        static_cast<int>(ind.size()), 'L', rhs, 1e75, ind.data(), val.data(), &dup,
                                        &pos, &rejected),
                  0);
    }
    void add_pair() {
        add_lazy({0, 1}, {1, 1}, 1);
        add_lazy({1, 2}, {1, 1}, 1);
    }
    // The same LP is passed for both LP arguments, and "III" marks all three columns as integer.
    // The return value is handed on unchecked because kLazyRowsTakenOut is a valid outcome besides
    // 0.
    int run(int restore = 1) {
        // Reset on each run, so that a test can tell an objective the loop wrote from one it left
        // alone.
        objective_ = 0;
        return node_lazy_loop(raw_env(), &state_, node(), node(), &ext_, &ctx_, "III", &objective_, restore, 0);
    }
    zlmlp* node() { return reinterpret_cast<zlmlp*>(node_); }
    int rows() { return ZLMgetnumrows(env_, node_); }
    std::vector<double> point() {
        std::vector<double> x(3);
        EXPECT_EQ(ZLMgetx(env_, node_, x.data(), 0, 2), 0);
        return x;
    }
    cut_pool* thread_pool() { return cpool_thread_pool(state_.cut_set_shared, 0); }

    ZLMLPptr node_ = nullptr;
    mip_solve_state state_;
    search_controls controls_;
    mip_ext ext_;
    callback_context ctx_;
    double x_[3] = {0, 0, 0};
    double objective_ = 0;
};

TEST_F(LazyCompletion, NothingToCheckReturnsAtOnceWithoutASolve) {
    // The iteration count is compared before and after: with empty pools and no callback there is
    // nothing to check, and a needless re-solve that pivots would show here.
    const std::int64_t its = ZLMgetitcnt(env_, node_);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(ZLMgetitcnt(env_, node_), its);
    EXPECT_EQ(objective_, 0.0) << "the objective is left alone";
}

TEST_F(LazyCompletion, LazyRowsCompleteThePoint) {
    add_pair();
    // At (1, 1, 1) this row has activity 2 against its limit 2, and at (1, 0, 1) it is 2 again, so
    // it holds with equality at both points. The other two have activity 2 against 1 at first,
    // which gives 1 + 2 = 3 rows.
    add_lazy({0, 2}, {1, 1}, 2);  // never violated
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(rows(), 3) << "only the violated rows are added";
    const std::vector<double> x = point();
    EXPECT_NEAR(x[0], 1, 1e-9);
    EXPECT_NEAR(x[1], 0, 1e-9);
    EXPECT_NEAR(x[2], 1, 1e-9);
    EXPECT_NEAR(objective_, -2, 1e-9);
    EXPECT_EQ(lazy_pool_satisfied(raw_env(), state_.lazy_pool, x.data()), 1);
    EXPECT_EQ(cpool_live_count(thread_pool()), 2) << "found rows stay in the thread's pool for later nodes";
}

TEST_F(LazyCompletion, RowsAlreadyInTheThreadPoolStillReachANewRelaxation) {
    add_pair();
    // With both rows already here, copying them from the lazy pool yields duplicates and no new
    // row. If the loop took "nothing added" for "nothing violated", the point (1, 1, 1) would pass
    // and the LP would keep its single row.
    add_lazy({0, 1}, {1, 1}, 1, thread_pool());
    add_lazy({1, 2}, {1, 1}, 1, thread_pool());
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(rows(), 3);
    const std::vector<double> x = point();
    EXPECT_EQ(lazy_pool_satisfied(raw_env(), state_.lazy_pool, x.data()), 1);
}

TEST_F(LazyCompletion, WithoutAThreadPoolViolatedRowsStillReachTheRelaxation) {
    // No cut-pool set: a round copies nothing, yet the violated rows must
    // not let the point through.
    cpool_set_free(raw_env(), &state_.cut_set_shared);
    add_pair();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(rows(), 3);
    const std::vector<double> x = point();
    EXPECT_EQ(lazy_pool_satisfied(raw_env(), state_.lazy_pool, x.data()), 1);
    EXPECT_NEAR(objective_, -2, 1e-9);
}

TEST_F(LazyCompletion, PutBackModeRemovesTheRowsAndSaysSo) {
    ASSERT_EQ(ZLMsetintparam(env_, 2197, -1), 0);
    add_pair();
    // The distinct return value matters because the relaxation is back at (1, 1, 1) with objective
    // -3: its point no longer satisfies the lazy rows, and a caller that saw 0 would take it for a
    // completed one.
    EXPECT_EQ(run(1), kLazyRowsTakenOut);
    EXPECT_EQ(rows(), 1);
    EXPECT_NEAR(objective_, -3, 1e-9) << "the relaxation is solved again without them";
    // This run starts from the one-row relaxation that the previous run left behind, so the two
    // rows have to be found again, and 1 + 2 = 3 remain.
    EXPECT_EQ(run(0), 0) << "without the restore flag the rows stay";
    EXPECT_EQ(rows(), 3);
}

// A round's cap and its duplicates: 600 distinct violated rows.
TEST_F(LazyCompletion, RoundTakesAtMost500RowsAndDuplicatesFailIt) {
    // The middle coefficient runs from 1 to 1.599, so no two rows are equal. At all ones their
    // activities run from 3 to 3.599, each above the limit 2, so all 600 are violated in every
    // round below.
    for (int k = 0; k < 600; ++k) add_lazy({0, 1, 2}, {1, 1 + 1e-3 * k, 1}, 2);
    cut_pool* dest = nullptr;
    ASSERT_EQ(cpool_create(raw_env(), 8, 64, kCutDupExact, 0, nullptr, &dest), 0);
    const double x[3] = {1, 1, 1};
    struct expect_round {
        int added;
        int hits;
    };
    // Duplicates do not use up the cap. The first round stops at 500 new rows; the second meets
    // those 500 again and still adds the other 100; the third adds none and meets all 600. Each of
    // the three fails, since a duplicate hit is still a violated row.
    const expect_round rounds[] = {{500, 0}, {100, 500}, {0, 600}};
    for (const expect_round& e : rounds) {
        lazy_round r{};
        ASSERT_EQ(lazy_separate_round(raw_env(), &state_, node(), &controls_, &ctx_, x, dest, 2, &r), 0);
        EXPECT_EQ(r.lazy_added, e.added);
        EXPECT_EQ(r.duplicate_hits, e.hits);
        // A flag, not a count: it stays 1 whether 500 rows or none were added.
        EXPECT_EQ(r.lazy_violated, 1);
        EXPECT_EQ(r.passed, 0);
    }
    EXPECT_EQ(cpool_live_count(dest), 600);
    // Outside the loop's mode a destination the point violates fails first.
    lazy_round r{};
    ASSERT_EQ(lazy_separate_round(raw_env(), &state_, node(), &controls_, &ctx_, x, dest, 1, &r), 0);
    EXPECT_EQ(r.passed, 0);
    // Zero added and zero hits show that the lazy pool was not gone through: the rows in the
    // destination had already settled the outcome.
    EXPECT_EQ(r.lazy_added, 0);
    EXPECT_EQ(r.duplicate_hits, 0);
    const double inside[3] = {0, 0, 0};
    // At the origin each row has activity 0 against 2. The round struct still holds the failed
    // result of the call before, so the pass must be written by this call.
    ASSERT_EQ(lazy_separate_round(raw_env(), &state_, node(), &controls_, &ctx_, inside, dest, 1, &r), 0);
    EXPECT_EQ(r.passed, 1);
    cpool_free(raw_env(), &dest);
}

// The lazy-constraint callback: called with 115, sees the candidate's
// origin, and adds x0 + x1 <= 1 to the thread's pool while it is violated.
struct callback_seen {
    int calls = 0;
    int wherefrom = 0;
    long long origin = 0;
    // The test fills in the set and the point before the run; the fields above are what the
    // callback records. They share a global because the callback is registered with a null handle.
    cut_pool_set* set = nullptr;
    const double* x = nullptr;
};
callback_seen g_cb;

int lazy_cb(ZLMCENVptr env, void* cbdata, int wherefrom, void*, int*) {
    ++g_cb.calls;
    g_cb.wherefrom = wherefrom;
    // The origin has to be read during the call, because the loop puts the field back to -1 before
    // it returns.
    g_cb.origin = static_cast<callback_context*>(cbdata)->cached_index;
    // The pointer leads to the fixture's work vector, so the callback sees the loop's current
    // candidate. At (1, 1, 1) the sum 2 exceeds 1 and the row is added; on the completed point the
    // callback adds nothing and returns 0.
    if (g_cb.x[0] + g_cb.x[1] > 1 + 1e-6) {
        int ind[2] = {0, 1};
        double val[2] = {1, 1};
        // The status of the add becomes the callback's own return value, so a failed add is not
        // lost. Here the sense comes after the right-hand side, unlike in cpool_add_cut_to_pool.
        return cpool_add_cut(reinterpret_cast<zlmenv*>(const_cast<void*>(static_cast<const void*>(env))), g_cb.set,
                             0, kCutLazy, 1, 2, 1, 1e75, 'L', ind, val, nullptr, nullptr, nullptr);
    }
    return 0;
}

TEST_F(LazyCompletion, CallbackRowsCompleteThePoint) {
    // The record outlives a single test, so the counts start afresh and the pointers are set to
    // this fixture's objects.
    g_cb = callback_seen{};
    g_cb.set = state_.cut_set_shared;
    g_cb.x = x_;
    lim_set_mip_control_callback(raw_env(), kCbLazyConstraint, reinterpret_cast<cb_any_fn>(&lazy_cb), nullptr);
    // The callback is set in the environment and in the hand-built controls too, as the controls
    // were zeroed in SetUp and no MIP solve fills them from the environment.
    controls_.cb.lazy = reinterpret_cast<cb_any_fn>(&lazy_cb);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(g_cb.calls, 2) << "once with the violating point, once with the completed one";
    EXPECT_EQ(g_cb.wherefrom, ZLM_CALLBACK_MIP_CUT_FEAS);
    EXPECT_EQ(g_cb.origin, ZLM_CALLBACK_MIP_INCUMBENT_NODESOLN);
    EXPECT_EQ(ctx_.cached_index, -1);
    EXPECT_EQ(rows(), 2);
    const std::vector<double> x = point();
    // Only the sum is checked, because the optimum is not unique: with this one row, (1, 0, 1) and
    // (0, 1, 1) both reach -2.
    EXPECT_LE(x[0] + x[1], 1 + 1e-9);
    EXPECT_NEAR(objective_, -2, 1e-9);
    // The callback is taken out again, since g_cb points into this fixture.
    lim_set_mip_control_callback(raw_env(), kCbLazyConstraint, nullptr, nullptr);
}

// min -x0 over x0 >= 0, 0 <= x1 <= 1 is unbounded along x0 until the lazy
// row x0 + x1 <= 5 bounds it; the rows leave again afterwards.
TEST_F(LazyCompletion, UnboundedRootTakesTheRowsThatBoundItsRay) {
    int status = 0;
    ZLMLPptr root = ZLMcreateprob(env_, &status, "unbounded");
    ASSERT_EQ(status, 0);
    const double obj[] = {-1, 0}, lb[] = {0, 0}, ub[] = {ZLM_INFBOUND, 1}, rhs[] = {1}, val[] = {1};
    const char sense[] = {'L'};
    const int beg[] = {0}, ind[] = {1};
    ASSERT_EQ(ZLMnewcols(env_, root, 2, obj, lb, ub, nullptr, nullptr), 0);
    ASSERT_EQ(ZLMaddrows(env_, root, 0, 1, 1, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    // With presolve off, the primal simplex works on the model itself and ends with the unbounded
    // status on the root, which is the state the loop starts from.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZLMprimopt(env_, root), 0);
    ASSERT_EQ(ZLMgetstat(env_, root), ZLM_STAT_UNBOUNDED);
    // Along the ray (1, 0) the activity of this row grows by 1 per unit step without limit, so it
    // must pass 5. The row x1 <= 1 already in the LP does not involve x0 and cannot stop it.
    add_lazy({0, 1}, {1, 1}, 5);
    double ray[2] = {0, 0};
    controls_.x_work = ray;
    zlmlp* r = reinterpret_cast<zlmlp*>(root);
    EXPECT_EQ(root_lazy_unbounded_loop(raw_env(), &state_, r, r, &ext_, &ctx_, "CC", &objective_), kLazyRowsTakenOut);
    EXPECT_EQ(ZLMgetnumrows(env_, root), 1);
    EXPECT_EQ(cpool_live_count(thread_pool()), 1) << "the bounding row waits in the thread's pool";
    EXPECT_EQ(ZLMgetstat(env_, root), ZLM_STAT_UNBOUNDED);
    ZLMfreeprob(env_, &root);
}

// Channel destination that gathers the printed text in the string passed as its handle.
void append_text(void* handle, const char* text) { static_cast<std::string*>(handle)->append(text); }

// Slack rows of the root go to the lazy pool and stay as empty rows; the
// ranged row, though slack too, stays as it is.
TEST_F(LazyCompletion, SlackRowsMoveToThePoolButRangedRowsNever) {
    int status = 0;
    ZLMLPptr root = ZLMcreateprob(env_, &status, "root");
    ASSERT_EQ(status, 0);
    const double obj[] = {1, 1}, lb[] = {0, 0}, ub[] = {10, 10};
    ASSERT_EQ(ZLMnewcols(env_, root, 2, obj, lb, ub, nullptr, nullptr), 0);
    // x0 + x1 >= 1 (tight), x0 - x1 <= 5 (slack), -10 <= x0 + 2 x1 <= 10.
    const double rhs[] = {1, 5, -10}, range[] = {0, 0, 20};
    const char sense[] = {'G', 'L', 'R'};
    const int beg[] = {0, 2, 4}, ind[] = {0, 1, 0, 1, 0, 1};
    const double val[] = {1, 1, 1, -1, 1, 2};
    ASSERT_EQ(ZLMaddrows(env_, root, 0, 3, 6, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    const int rows3[] = {0, 1, 2};
    ASSERT_EQ(ZLMchgrngval(env_, root, 3, rows3, range), 0);
    // The optimum is 1 with x0 + x1 = 1. There x0 - x1 lies between -1 and 1, well below 5, and x0
    // + 2 x1 between 1 and 2, inside its range. So two rows are slack and only the ranged rule
    // tells them apart.
    ASSERT_EQ(ZLMlpopt(env_, root), 0);
    zlmlp* r = reinterpret_cast<zlmlp*>(root);
    // The row view is built once the rows and ranges are final, and is released below before the
    // LP it was built from is freed.
    ASSERT_EQ(mpre_rowview_build(raw_env(), r, &state_), 0);
    std::string results;
    chan_add_func_dest(raw_env(), raw_env()->channel[kChanResults], &results, &append_text);

    ASSERT_EQ(lazy_move_slack_rows(raw_env(), &state_, r, r, &ext_, &ctx_), 0);
    // Removed with the same handle and function it was added with, before the local string goes
    // out of scope.
    chan_del_func_dest(raw_env(), raw_env()->channel[kChanResults], &results, &append_text);
    EXPECT_EQ(cpool_live_count(state_.lazy_pool), 1);
    EXPECT_EQ(ZLMgetnumrows(env_, root), 3);
    char s[3];
    ASSERT_EQ(ZLMgetsense(env_, root, s, 0, 2), 0);
    EXPECT_EQ(std::string(s, 3), "GLR");
    double b[3];
    ASSERT_EQ(ZLMgetrhs(env_, root, b, 0, 2), 0);
    // The moved row keeps its index and sense but loses its two entries, so 6 become 4. With
    // right-hand side 0 it reads 0 <= 0 and can never bind.
    EXPECT_EQ(b[1], 0.0);
    EXPECT_EQ(ZLMgetnumnz(env_, root), 4);
    // rfind from position 0 tests for a prefix, so further output after this line is allowed.
    EXPECT_EQ(results.rfind("Lazy constraints: 1 of 3 (NZ in A from 6 to 4)\n", 0), 0u) << results;
    double z = 0;
    ASSERT_EQ(ZLMgetobjval(env_, root, &z), 0);
    EXPECT_NEAR(z, 1, 1e-9) << "the relaxation is solved again";
    mpre_rowview_release(raw_env(), &state_);
    ZLMfreeprob(env_, &root);
}

// A small depth-first branch and bound on random binary programs whose
// last rows are held back as lazy constraints: integral nodes are completed
// by the lazy loop and offered to the store. The optimum must be the one
// brute force finds over all rows, and the incumbent must satisfy them all.
TEST_F(LazyCompletion, BranchAndBoundWithHeldBackRowsMatchesBruteForce) {
    constexpr int n = 6, rows = 4, lazy_rows = 3;
    // A fixed seed keeps the 30 programs the same from run to run, so a failing instance number
    // can be traced again.
    std::mt19937 rng(20261218);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int solved = 0, completed = 0;
    for (int instance = 0; instance < 30; ++instance) {
        SCOPED_TRACE(instance);
        std::vector<double> c(n), a((rows + lazy_rows) * n), b(rows + lazy_rows);
        for (double& v : c) v = pick(-10, 10);
        for (double& v : a) v = pick(-5, 5);
        for (double& v : b) v = pick(0, 8);
        // Brute force over every row.
        double best = 1e75;
        // Bit j of the mask is the value of column j, so the 64 masks cover all binary points;
        // mask 5, for example, is x0 = x2 = 1. Rows from index 4 on are the ones held back, and
        // they count here like the rest.
        for (int mask = 0; mask < (1 << n); ++mask) {
            bool ok = true;
            for (int i = 0; ok && i < rows + lazy_rows; ++i) {
                double act = 0;
                for (int j = 0; j < n; ++j) act += a[i * n + j] * ((mask >> j) & 1);
                ok = act <= b[i] + 1e-9;
            }
            double z = 0;
            for (int j = 0; j < n; ++j) z += c[j] * ((mask >> j) & 1);
            if (ok) best = std::min(best, z);
        }

        int status = 0;
        ZLMLPptr base = ZLMcreateprob(env_, &status, "base");
        ASSERT_EQ(status, 0);
        std::vector<double> lb(n, 0), ub(n, 1);
        // No column types are passed: the base is a plain LP, and integrality comes only from the
        // branching below.
        ASSERT_EQ(ZLMnewcols(env_, base, n, c.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
        std::vector<int> beg(rows), ind;
        std::vector<double> val;
        for (int i = 0; i < rows; ++i) {
            beg[i] = static_cast<int>(ind.size());
            for (int j = 0; j < n; ++j) {
                ind.push_back(j);
                val.push_back(a[i * n + j]);
            }
        }
        const std::vector<char> sense(rows, 'L');
        ASSERT_EQ(ZLMaddrows(env_, base, 0, rows, static_cast<int>(ind.size()), b.data(), sense.data(), beg.data(),
                             ind.data(), val.data(), nullptr, nullptr),
                  0);
        // The pools still hold rows of the previous instance, which are not valid for this program
        // and could cut off its optimum, so both are built anew.
        cpool_free(raw_env(), &state_.lazy_pool);
        cpool_set_free(raw_env(), &state_.cut_set_shared);
        ASSERT_EQ(cpool_create(raw_env(), 8, 64, kCutDupExact, 0, nullptr, &state_.lazy_pool), 0);
        ASSERT_EQ(cpool_set_create(raw_env(), 1, 1, &state_.cut_set_shared), 0);
        for (int i = rows; i < rows + lazy_rows; ++i) {
            std::vector<int> li(n);
            std::vector<double> lv(a.begin() + i * n, a.begin() + (i + 1) * n);
            for (int j = 0; j < n; ++j) li[j] = j;
            add_lazy(li, lv, b[i]);
        }
        incumbent_store* store = nullptr;
        ASSERT_EQ(inc_store_create(raw_env(), reinterpret_cast<zlmlp*>(base), &store), 0);
        state_.incumbents = store;
        // Six columns need a wider work vector than the fixture's three entries.
        double x[n];
        controls_.x_work = x;

        std::vector<std::pair<std::vector<double>, std::vector<double>>> open{{lb, ub}};
        while (!open.empty()) {
            // The pair is copied, not referenced, because pop_back destroys the element on the
            // next line. Taking the last entry makes the search depth first.
            auto [lo, hi] = open.back();
            open.pop_back();
            // Each node works on its own clone, so rows added by the loop end with the node. Later
            // nodes meet them again through the pools.
            ZLMLPptr node_lp = ZLMcloneprob(env_, base, &status);
            ASSERT_EQ(status, 0);
            std::vector<int> cols(n);
            for (int j = 0; j < n; ++j) cols[j] = j;
            const std::vector<char> lower(n, 'L'), upper(n, 'U');
            ASSERT_EQ(ZLMchgbds(env_, node_lp, n, cols.data(), lower.data(), lo.data()), 0);
            ASSERT_EQ(ZLMchgbds(env_, node_lp, n, cols.data(), upper.data(), hi.data()), 0);
            zlmlp* lp = reinterpret_cast<zlmlp*>(node_lp);
            ASSERT_EQ(ZLMlpopt(env_, node_lp), 0);
            int branch = -1;
            double z = 0;
            // A node is dropped when its LP has no optimum or cannot improve on the incumbent. The
            // order of the tests matters: z is only compared once the status is optimal and the
            // objective has been read.
            bool open_node = ZLMgetstat(env_, node_lp) == ZLM_STAT_OPTIMAL && ZLMgetobjval(env_, node_lp, &z) == 0 &&
                             z < inc_get_objective(store) - 1e-9;
            // Returns the first column more than 1e-6 away from an integer, or -1. It reads the LP
            // anew on each call, so it also serves for the point after the lazy loop.
            auto fractional = [&]() {
                std::vector<double> v(n);
                EXPECT_EQ(ZLMgetx(env_, node_lp, v.data(), 0, n - 1), 0);
                for (int j = 0; j < n; ++j)
                    if (std::fabs(v[j] - std::round(v[j])) > 1e-6) return j;
                return -1;
            };
            // A fractional point goes straight to branching; the held-back rows are asked only
            // once a point could become an incumbent.
            if (open_node && (branch = fractional()) < 0) {
                objective_ = z;
                ASSERT_EQ(node_lazy_loop(raw_env(), &state_, lp, lp, &ext_, &ctx_, "BBBBBB", &objective_, 1, 0), 0);
                // The added rows can make the node infeasible, raise its objective or turn its
                // point fractional, so every test is made again with a fresh z. The objective from
                // before the loop would let a worse node through.
                open_node = lp->solution != nullptr && lp->solution->pfeas != 0 &&
                            ZLMgetstat(env_, node_lp) == ZLM_STAT_OPTIMAL && ZLMgetobjval(env_, node_lp, &z) == 0 &&
                            z < inc_get_objective(store) - 1e-9;
                // Only a point that is still integral is offered, and that closes the node. If the
                // rows made it fractional, branch now names a column and the node is split below.
                if (open_node && (branch = fractional()) < 0) {
                    std::int32_t accepted = 0;
                    double v = 0;
                    ASSERT_EQ(inc_update_from_node(&state_, store, lp, &controls_, nullptr, 0, z, 0, 1, 1, 1, &ctx_,
                                                   &v, nullptr, 0, 0, raw_env(), lp, nullptr, &accepted, nullptr,
                                                   nullptr),
                              0);
                    open_node = false;
                }
            }
            if (open_node && branch >= 0) {
                // The children differ from the parent in one bound: down fixes the column at 0, up
                // at 1. Up is pushed last and so explored first. A fixed column is not fractional
                // again, so the depth is at most 6.
                auto down = std::make_pair(lo, hi), up = std::make_pair(lo, hi);
                down.second[branch] = 0;
                up.first[branch] = 1;
                open.push_back(down);
                open.push_back(up);
            }
            ZLMfreeprob(env_, &node_lp);
        }
        if (best >= 1e75) {
            EXPECT_FALSE(inc_has_incumbent(store));
        } else {
            ++solved;
            EXPECT_NEAR(inc_get_objective(store), best, 1e-9);
            double xs[n];
            ASSERT_EQ(inc_copy_x(raw_env(), store, xs), 0);
            // The incumbent is checked on the held-back rows as well, which the base LP does not
            // contain; an equal objective alone would not show that they hold.
            for (int i = 0; i < rows + lazy_rows; ++i) {
                double act = 0;
                for (int j = 0; j < n; ++j) act += a[i * n + j] * xs[j];
                EXPECT_LE(act, b[i] + 1e-6) << "row " << i;
            }
        }
        // A filled thread pool means that some integral point violated a held-back row. It is read
        // before the next instance replaces the pools.
        completed += cpool_live_count(thread_pool()) > 0 ? 1 : 0;
        // The state lets go of the store before it is freed, so no stale pointer remains between
        // instances.
        state_.incumbents = nullptr;
        inc_store_free(raw_env(), &store);
        ZLMfreeprob(env_, &base);
    }
    // These two counts keep the test from passing without meaning: the comparison must really take
    // place, and the lazy loop must have had rows to add.
    EXPECT_GT(solved, 10) << "most instances are feasible";
    EXPECT_GT(completed, 10) << "most searches needed held-back rows";
}


// A lazy row that only a worker's heuristic meets: the random SOS draw 5 of
// seed 9486 (mip_random_validity, kind 3) with its second row held back and
// given by the callback. On two or more threads the neighbourhood sub-MIP of
// a worker found x = (0 2 -1 2 0 3 0 3 0 0 0), worth -35 and 13 on that row
// against its limit -2; the callback refused it with the row, which went to
// the worker's pool while the check looked for it in thread 0's, and the
// search ended "optimal" at -35. The optimum with the row is -33.
int held_row_cb(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle, int* action) {
    *action = ZLM_CALLBACK_DEFAULT;
    // The counter is atomic because the callback can run on several worker threads at once.
    auto* refused = static_cast<std::atomic<int>*>(handle);
    double x[11];
    if (ZLMgetcallbacknodex(env, cbdata, wherefrom, x, 0, 10) != 0) return 1;
    const int ind[] = {2, 3, 5, 6, 8, 10};
    const double val[] = {-2, -2, 5, -3, -3, -2};
    double s = 0;
    // For the point named above, the terms are 2 - 4 + 15 + 0 + 0 + 0 = 13, far over -2, so the
    // row is returned.
    for (int k = 0; k < 6; ++k) s += val[k] * x[ind[k]];
    if (s <= -2 + 1e-6) return 0;
    ++*refused;
    // The point is refused through the row itself, with the action left at its default. The row is
    // the same on every call and belongs to the full model, so it is valid at every node and on
    // every thread.
    return ZLMcutcallbackadd(env, cbdata, wherefrom, 6, -2, 'L', ind, val, ZLM_USECUT_FORCE);
}

TEST(LazyCompletionThreads, AWorkersHeuristicPointMeetsTheCallbacksRow) {
    for (const int threads : {1, 2, 3, 4}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        int status = 0;
        // Each thread count gets its own environment, so parameters, callback and pools do not
        // carry over from one run to the next.
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_NE(env, nullptr);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "rmip-9486-3-5");
        ASSERT_NE(lp, nullptr);
        const double obj[] = {3, -5, 0, -5, -1, -2, -1, -3, 4, 2, -1};
        const double lb[] = {0, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0};
        const double ub[] = {1, 2, 2, 2, 4, 3, 4, 3, 3, 5, 3};
        const char ctype[] = "BIICCCCCCCC";
        ASSERT_EQ(ZLMnewcols(env, lp, 11, obj, lb, ub, ctype, nullptr), 0);
        // c1 only: c2 reaches the search through the callback.
        const double rhs[] = {16};
        const char sense[] = {'L'};
        const int beg[] = {0};
        const int ind[] = {0, 1, 4, 5, 6, 7, 9, 10};
        const double val[] = {-5, -2, -1, -4, -4, 4, 5, -4};
        ASSERT_EQ(ZLMaddrows(env, lp, 0, 1, 8, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
        const char s1 = '1', s2 = '2';
        const int sbeg[] = {0};
        const int m1[] = {4, 5, 6}, m2[] = {7, 8, 9, 10};
        const double w1[] = {1, 2, 3}, w2[] = {1, 2, 3, 4};
        // The first set lets at most one of x4 to x6 be nonzero, the second at most two neighbours
        // among x7 to x10, in the order of the weights. The point worth -35 meets both, so only
        // the held-back row rules it out.
        ASSERT_EQ(ZLMaddsos(env, lp, 1, 3, &s1, sbeg, m1, w1, nullptr), 0);
        ASSERT_EQ(ZLMaddsos(env, lp, 1, 4, &s2, sbeg, m2, w2, nullptr), 0);
        std::atomic<int> refused{0};
        ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
        // The callback must see the columns of the original model: it reads entries 0 to 10 and
        // writes its row with those same indices.
        ZLMsetintparam(env, ZLM_PARAM_MIPCBREDLP, 0);
        ASSERT_EQ(ZLMsetlazyconstraintcallbackfunc(env, held_row_cb, &refused), 0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        EXPECT_EQ(ZLMgetstat(env, lp), ZLMMIP_OPTIMAL);
        double z = 0, x[11] = {};
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        ASSERT_EQ(ZLMgetx(env, lp, x, 0, 10), 0);
        EXPECT_NEAR(z, -33, 1e-6);
        // The model passed to the solver lacks this row, so it is evaluated by hand on the final
        // answer.
        EXPECT_LE(-2 * x[2] - 2 * x[3] + 5 * x[5] - 3 * x[6] - 3 * x[8] - 2 * x[10], -2 + 1e-6);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

}  // namespace
}  // namespace zelmo::miptest
