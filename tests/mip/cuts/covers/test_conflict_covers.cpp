// The conflict-cover separator: on small models whose conflicts need two
// rows, the cuts it files are covers (kind 0) that hold at every feasible
// point and cut off the LP point; the cases that must give nothing give
// nothing; allocation failures leave only whole cuts and no child
// environment behind; on MIPLIB 3 root points every cut holds at the
// published optimal solution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mip/failing_allocator.hpp"
#include "mip/known_solution.hpp"
#include "mip/miplib_search.hpp"
#include "env/attached.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/cuts/covers/cover.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/generators/cutgen.hpp"
#include "mip/mip_copies.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/search.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "mip/cuts/root_state.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// A model given column by column and row by row.
struct model_spec {
    std::vector<double> obj, lb, ub;
    std::string ctype;
    std::vector<std::vector<double>> rows;  // dense coefficients
    std::string sense;
    std::vector<double> rhs;
};

// max 3 x0 + 3 x1 + 2 x2 + x3 over binaries x0..x3 and y in [0, 10]:
//   2 x0 + 2 x1 + 2 x2 - 2 y <= 3
//   2 y + 2 x3 <= 2
// and two rows the point leaves slack. The LP point (1, 1, 0.5, 0, y = 1)
// is cut off only by the sum of the first two rows, 2 (x0 + x1 + x2 + x3)
// <= 5, whose covers (x0 + x1 + x2 <= 2 and its lifting) no single row
// gives.
model_spec two_row_conflict(char second) {
    model_spec s{{-3, -3, -2, -1, 0}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 10}, "BBBBC",
                 {{2, 2, 2, 0, -2}, {0, 0, 0, 2, 2}, {1, 0, 0, 1, 0}, {0, 1, 1, 0, 0}}, "LLLL", {3, 2, 5, 7}};
    if (second == 'G') {
        // The same row written as -2 y - 2 x3 >= -2.
        s.rows[1] = {0, 0, 0, -2, -2};
        s.sense[1] = 'G';
        s.rhs[1] = -2;
    } else if (second == 'E') {
        // 2 y + 2 x3 + 2 w = 2 with a slack column w >= 0: its multiplier
        // in the refutation is negative.
        for (auto& r : s.rows) r.push_back(0);
        s.rows[1].back() = 2;
        s.sense[1] = 'E';
        s.obj.push_back(0);
        s.lb.push_back(0);
        s.ub.push_back(10);
        s.ctype += 'C';
    }
    return s;
}

// The rows of s into lp, one call per row; the first failing status.
int add_rows(ZLMENVptr env, ZLMLPptr lp, const model_spec& s) {
    const int n = static_cast<int>(s.obj.size());
    for (std::size_t i = 0; i < s.rows.size(); ++i) {
        std::vector<int> ind;
        std::vector<double> val;
        for (int j = 0; j < n; ++j)
            if (s.rows[i][static_cast<std::size_t>(j)] != 0) ind.push_back(j), val.push_back(s.rows[i][j]);
        const int beg = 0;
        if (int rc = ZLMaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &s.rhs[i], &s.sense[i], &beg, ind.data(),
                                val.data(), nullptr, nullptr);
            rc != 0)
            return rc;
    }
    return 0;
}

// The largest activity of a cut over the model with the binaries fixed at
// bits, or -inf when that fixing leaves no feasible point (an LP in a
// separate environment).
double max_activity(const model_spec& s, unsigned bits, const cut_record* c) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "check");
    const int n = static_cast<int>(s.obj.size());
    std::vector<double> obj(static_cast<std::size_t>(n), 0.0), lb = s.lb, ub = s.ub;
    for (int k = 0; k < c->nnz; ++k) obj[static_cast<std::size_t>(c->ind[k])] += c->val[k];
    int b = 0;
    for (int j = 0; j < n; ++j)
        if (s.ctype[static_cast<std::size_t>(j)] == 'B') lb[j] = ub[j] = (bits >> b++) & 1u;
    ZLMnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), nullptr, nullptr);
    add_rows(env, lp, s);
    ZLMchgobjsen(env, lp, ZLM_MAX);
    ZLMlpopt(env, lp);
    double z = -INFINITY;
    if (ZLMgetstat(env, lp) == ZLM_STAT_OPTIMAL) ZLMgetobjval(env, lp, &z);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return z;
}

std::int64_t attached_children(const zlmenv* e) {
    std::int64_t k = 0;
    for (const env_object* o = e->attached; o != nullptr; o = o->next) k += o->kind == kAttachChild;
    return k;
}

// One model with its root search state and solved node LP.
class ConflictCovers : public ::testing::Test {
protected:
    void TearDown() override { release(); }
    void release() {
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        if (env_ != nullptr) ZLMcloseZELMO(&env_);
    }
    void build(const model_spec& s, int covers) {
        release();
        spec_ = s;
        int status = 0;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMsetintparam(env_, ZLM_PARAM_COVERS, covers);
        lp_ = ZLMcreateprob(env_, &status, "conflict");
        const int n = static_cast<int>(s.obj.size());
        ASSERT_EQ(ZLMnewcols(env_, lp_, n, s.obj.data(), s.lb.data(), s.ub.data(), s.ctype.c_str(), nullptr), 0);
        ASSERT_EQ(add_rows(env_, lp_, s), 0);
        zlmenv* e = raw_env();
        ASSERT_NO_FATAL_FAILURE(make_node_lp_state(e, lp_, &state_, &node_lp_));
        ASSERT_EQ(lpopt_solve_primal(e, node_lp_, nullptr), 0);
    }
    zlmlp* raw() const { return reinterpret_cast<zlmlp*>(lp_); }
    zlmenv* raw_env() const { return reinterpret_cast<zlmenv*>(env_); }
    search_controls* controls() const { return raw()->mip->controls; }
    cut_pool* pool() const { return cpool_thread_pool(state_->cut_set_shared, 0); }
    int separate(int* cuts, std::int64_t* nnz, int limit = 100) {
        return sep_lp_coverfam(raw_env(), raw(), node_lp_, state_, controls(), nullptr, limit, 1000,
                               state_->cut_set_shared, 0, cuts, nnz);
    }
    std::vector<const cut_record*> live_cuts() const {
        std::vector<const cut_record*> out;
        for (int p = 0; p < pool()->count; ++p) {
            cut_record* c = nullptr;
            if (cpool_cut_at(pool(), p, &c) == 0 && c != nullptr && c->status >= 0) out.push_back(c);
        }
        return out;
    }
    // Every cut is a cover, holds wherever the model does, and (when
    // asked) the LP point violates it.
    void check_cuts(bool violated) {
        const double* x = node_lp_->solution->x;
        int nbin = 0;
        for (char t : spec_.ctype) nbin += t == 'B';
        for (const cut_record* c : live_cuts()) {
            EXPECT_EQ(c->kind, kCutCover);
            double at_point = 0;
            for (int k = 0; k < c->nnz; ++k) {
                ASSERT_GE(c->ind[k], 0);
                ASSERT_LT(c->ind[k], static_cast<int>(spec_.obj.size()));
                at_point += c->val[k] * x[c->ind[k]];
            }
            if (violated) {
                EXPECT_GT(at_point, c->rhs + 1e-6);
            }
            for (unsigned bits = 0; bits < (1u << nbin); ++bits)
                EXPECT_LE(max_activity(spec_, bits, c), c->rhs + 1e-7) << "binaries " << bits;
        }
    }

    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
    mip_solve_state* state_ = nullptr;
    zlmlp* node_lp_ = nullptr;
    model_spec spec_;
};

TEST_F(ConflictCovers, TwoRowConflictsGiveValidCoversThatCutOffThePoint) {
    for (char second : {'L', 'G', 'E'}) {
        SCOPED_TRACE(std::string("second row ") + second);
        ASSERT_NO_FATAL_FAILURE(build(two_row_conflict(second), 2));
        const double* x = node_lp_->solution->x;
        ASSERT_NEAR(x[2], 0.5, 1e-9);
        int cuts = -1;
        std::int64_t nnz = -1;
        EXPECT_EQ(separate(&cuts, &nnz), 0);
        EXPECT_GT(cuts, 0);
        EXPECT_EQ(static_cast<int>(live_cuts().size()), cuts);
        std::int64_t sum = 0;
        for (const cut_record* c : live_cuts()) sum += c->nnz;
        EXPECT_EQ(nnz, sum);
        check_cuts(true);
        EXPECT_EQ(attached_children(raw_env()), 0);
    }
}

// The cases that file nothing: each returns 0 with both counts 0.
TEST_F(ConflictCovers, CasesWithoutCuts) {
    struct no_cut_case {
        const char* what;
        int covers;          // 2: aggressive
        int fractional;      // the search controls' count (-1: new node)
        int limit;
        bool integral_point;
    };
    const no_cut_case cases[] = {
        {"automatic mode: four rows exceed the cap of m/2", 0, -1, 100, false},
        {"101 fractional columns", 2, 101, 100, false},
        {"no cut allowed", 2, -1, 0, false},
        {"a point without fractional binaries", 2, -1, 100, true},
    };
    for (const no_cut_case& c : cases) {
        SCOPED_TRACE(c.what);
        model_spec s = two_row_conflict('L');
        // An objective whose LP optimum is integral: y = 0 leaves room for
        // x0 + x1 = 1.5 only through one binary at 1 and x3 = 1.
        if (c.integral_point) s.obj = {-1, 0, 0, -1, 0};
        ASSERT_NO_FATAL_FAILURE(build(s, c.covers));
        controls()->infeas_count = c.fractional;
        int cuts = -1;
        std::int64_t nnz = -1;
        EXPECT_EQ(separate(&cuts, &nnz, c.limit), 0);
        EXPECT_EQ(cuts, 0);
        EXPECT_EQ(nnz, 0);
        EXPECT_TRUE(live_cuts().empty());
        EXPECT_EQ(attached_children(raw_env()), 0);
    }
    // 100 fractional columns still separate.
    ASSERT_NO_FATAL_FAILURE(build(two_row_conflict('L'), 2));
    controls()->infeas_count = 100;
    int cuts = 0;
    std::int64_t nnz = 0;
    EXPECT_EQ(separate(&cuts, &nnz), 0);
    EXPECT_GT(cuts, 0);
}

// The support count: the forcing rows stay out, the slack rows count only
// under the wide threshold.
TEST_F(ConflictCovers, SupportCountsTightRowsAndTheirOpenColumns) {
    ASSERT_NO_FATAL_FAILURE(build(two_row_conflict('L'), 2));
    cutgen_workspace* ws = nullptr;
    ASSERT_EQ(cutgen_ws_create(raw_env(), &ws, raw(), node_lp_, state_, 0, 0), 0);
    ASSERT_EQ(cutgen_setup(raw_env(), ws, raw(), node_lp_, state_), 0);
    std::int32_t rows = -1, cols = -1;
    EXPECT_EQ(coverfam_count_support(raw_env(), ws, 1e75, &rows, &cols), 0);
    EXPECT_EQ(rows, 4);
    EXPECT_EQ(cols, 2);  // x2 and y; the point holds x0, x1 and x3
    EXPECT_EQ(coverfam_count_support(raw_env(), ws, 1e-6, &rows, &cols), 0);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(cols, 2);
    cutgen_ws_free(raw_env(), &ws);
}

// A request refused anywhere in the separator, from there on or that one
// alone: 0 or 1001, only whole cuts that hold, and no child environment
// left.
TEST_F(ConflictCovers, AllocationFailuresLeaveWholeCutsAndNoChild) {
    ASSERT_NO_FATAL_FAILURE(build(two_row_conflict('L'), 2));
    mem_allocator* saved = raw_env()->allocator;
    miptest::one_failure count(saved, -1);
    raw_env()->allocator = &count.ops;
    int cuts = 0;
    std::int64_t nnz = 0;
    EXPECT_EQ(separate(&cuts, &nnz), 0);
    raw_env()->allocator = saved;
    const long total = count.seen;
    ASSERT_GT(total, 10);
    for (bool one_shot : {false, true}) {
        for (long at = 0; at < total; ++at) {
            SCOPED_TRACE(std::string(one_shot ? "only request " : "from request ") + std::to_string(at));
            ASSERT_NO_FATAL_FAILURE(build(two_row_conflict('L'), 2));
            mem_allocator* base = raw_env()->allocator;
            miptest::failing_allocator from(base, static_cast<int>(at));
            miptest::one_failure only(base, at);
            raw_env()->allocator = one_shot ? &only.ops : &from.ops;
            const int rc = separate(&cuts, &nnz);
            raw_env()->allocator = base;
            EXPECT_TRUE(rc == 0 || rc == ZLMERR_NO_MEMORY) << rc;
            EXPECT_EQ(static_cast<int>(live_cuts().size()), cuts);
            check_cuts(true);
            EXPECT_EQ(attached_children(raw_env()), 0);
        }
    }
}

// MIPLIB 3 root points: whatever the separator files holds at the model's
// published optimal solution.
TEST(ConflictCoversMiplib, RootCutsHoldAtTheKnownSolution) {
    const std::vector<miptest::miplib_model> models =
        miptest::miplib_models({"p0033", "lseu", "mod008", "p0201", "p0282", "stein27"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    int total = 0;
    for (const miptest::miplib_model& m : models) {
        SCOPED_TRACE(m.name);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ZLMsetintparam(env, ZLM_PARAM_COVERS, 2);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "root");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, (miptest::miplib_dir() + m.name + ".mps.gz").c_str(), nullptr), 0);
        std::vector<double> opt;
        ASSERT_TRUE(miptest::read_known_solution(env, lp, miptest::miplib_dir() + "solutions/" + m.name + ".sol",
                                                 &opt, nullptr));
        zlmenv* e = reinterpret_cast<zlmenv*>(env);
        zlmlp* raw = reinterpret_cast<zlmlp*>(lp);
        mip_solve_state* state = nullptr;
        zlmlp* node_lp = nullptr;
        ASSERT_NO_FATAL_FAILURE(make_node_lp_state(e, lp, &state, &node_lp));
        ASSERT_EQ(lpopt_solve_dual(e, node_lp, nullptr), 0);
        int cuts = 0;
        std::int64_t nnz = 0;
        EXPECT_EQ(sep_lp_coverfam(e, raw, node_lp, state, raw->mip->controls, nullptr, 100, 100000,
                                  state->cut_set_shared, 0, &cuts, &nnz),
                  0);
        total += cuts;
        const cut_pool* pool = cpool_thread_pool(state->cut_set_shared, 0);
        for (int p = 0; p < pool->count; ++p) {
            cut_record* c = nullptr;
            if (cpool_cut_at(pool, p, &c) != 0 || c == nullptr || c->status < 0) continue;
            EXPECT_EQ(c->kind, kCutCover);
            double a = 0;
            for (int k = 0; k < c->nnz; ++k) a += c->val[k] * opt[static_cast<std::size_t>(c->ind[k])];
            EXPECT_LE(a, c->rhs + 1e-6 * std::max(1.0, std::fabs(c->rhs))) << "cut " << p;
        }
        EXPECT_EQ(attached_children(e), 0);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    EXPECT_GT(total, 0);
}

}  // namespace
}  // namespace zelmo
