// MIP callbacks steering whole solves through the API: user cuts, lazy
// constraints, the caller's own branching with node handles, node
// selection, a rejected incumbent and node deletion on a small binary
// knapsack. The optimum must still be reached (checked by enumeration), the
// final solution must satisfy the model's rows and the lazy row, and every
// node handle given to the library must come back exactly once.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mip/mip_fixture.hpp"

namespace zelmo::miptest {
namespace {

constexpr int kN = 8;
const double kCost[kN] = {10, 13, 7, 8, 9, 11, 6, 12};
const double kRow[2][kN] = {{5, 7, 4, 5, 6, 6, 3, 7}, {3, 1, 4, 2, 5, 3, 2, 6}};
const double kRhs[2] = {20, 12};

// The optimum by enumeration; with `lazy`, x0 + x1 <= 1 holds too.
double best(bool lazy) {
    double top = -1;
    for (int m = 0; m < (1 << kN); ++m) {
        auto x = [m](int j) { return (m >> j) & 1; };
        if (lazy && x(0) + x(1) > 1) continue;
        bool ok = true;
        double v = 0;
        for (int i = 0; i < 2; ++i) {
            double act = 0;
            for (int j = 0; j < kN; ++j) act += kRow[i][j] * x(j);
            ok = ok && act <= kRhs[i];
        }
        for (int j = 0; j < kN; ++j) v += kCost[j] * x(j);
        if (ok && v > top) top = v;
    }
    return top;
}

// What the callbacks saw and did; also every handle's balance: +1 when
// given to the library, -1 when handed back or deleted with its node.
struct record {
    int cuts = 0, lazy = 0, branches = 0, nodes = 0, incumbents = 0, rejected = 0, deleted = 0, solves = 0,
        heuristics = 0;
    int failures = 0;  // calls into the library that answered other than expected
    bool lazy_on = false, own_branching = false, reject_first = false;
    std::vector<int> tags = std::vector<int>(4096);
    int next_tag = 0;
    std::map<void*, int> balance;
    std::multiset<ZLMCNT> deleted_seqs;
    void* tag() { return &tags[static_cast<std::size_t>(next_tag++ % 4096)]; }
};

std::vector<double> node_x(ZLMCENVptr env, void* cbdata, int w, record* r) {
    std::vector<double> x(kN);
    if (ZLMgetcallbacknodex(env, cbdata, w, x.data(), 0, kN - 1) != 0) ++r->failures;
    return x;
}

int user_cut(ZLMCENVptr env, void* cbdata, int w, void* h, int* action) {
    auto* r = static_cast<record*>(h);
    ++r->cuts;
    // The first row again, as >=: valid, so the optimum stays.
    int ind[kN];
    double val[kN];
    for (int j = 0; j < kN; ++j) ind[j] = j, val[j] = -kRow[0][j];
    if (ZLMcutcallbackadd(env, cbdata, w, kN, -kRhs[0], 'G', ind, val, ZLM_USECUT_PURGE) != 0) ++r->failures;
    *action = ZLM_CALLBACK_DEFAULT;
    return 0;
}

int lazy_row(ZLMCENVptr env, void* cbdata, int w, void* h, int* action) {
    auto* r = static_cast<record*>(h);
    ++r->lazy;
    const std::vector<double> x = node_x(env, cbdata, w, r);
    if (x[0] + x[1] > 1 + 1e-6) {
        const int ind[] = {0, 1};
        const double val[] = {1, 1};
        if (ZLMcutcallbackadd(env, cbdata, w, 2, 1.0, 'L', ind, val, ZLM_USECUT_FORCE) != 0) ++r->failures;
    }
    *action = ZLM_CALLBACK_DEFAULT;
    return 0;
}

int own_branch(ZLMCENVptr env, void* cbdata, int w, void* h, int, ZLMDIM, int, ZLMDIM, const ZLMDIM*, const ZLMDIM*,
               const char*, const double*, const double*, int* action) {
    auto* r = static_cast<record*>(h);
    ++r->branches;
    *action = ZLM_CALLBACK_DEFAULT;
    if (!r->own_branching) return 0;
    const std::vector<double> x = node_x(env, cbdata, w, r);
    int j = -1;
    for (int k = 0; k < kN; ++k)
        if (std::fabs(x[k] - std::round(x[k])) > 1e-6) j = k;  // the last fractional column
    if (j < 0) return 0;
    const char kinds[] = {'U', 'L'};
    const double bounds[] = {std::floor(x[j]), std::floor(x[j]) + 1};
    for (int k = 0; k < 2; ++k) {
        void* t = r->tag();
        ZLMCNT seq = -1;
        // A caller's estimate far from any bound must not prune the child.
        if (ZLMSbranchcallbackbranchbds(env, cbdata, w, 1, &j, &kinds[k], &bounds[k], 0.0, t, &seq) != 0 || seq < 0)
            ++r->failures;
        else
            ++r->balance[t];
    }
    *action = ZLM_CALLBACK_SET;
    return 0;
}

int pick_node(ZLMCENVptr env, void* cbdata, int w, void* h, ZLMCNT* index, int* action) {
    auto* r = static_cast<record*>(h);
    ++r->nodes;
    // Swap the handle of the first open node; the old one comes back.
    void* stored = reinterpret_cast<void*>(1);
    if (ZLMSgetcallbacknodeinfo(env, cbdata, w, 0, ZLM_CALLBACK_INFO_NODE_USERHANDLE, &stored) != 0) ++r->failures;
    void* fresh = r->tag();
    void* old = reinterpret_cast<void*>(1);
    if (ZLMScallbacksetnodeuserhandle(env, cbdata, w, 0, fresh, &old) != 0 || old != stored) {
        ++r->failures;
    } else {
        ++r->balance[fresh];
        if (old != nullptr) --r->balance[old];
    }
    *index = 0;
    *action = ZLM_CALLBACK_SET;
    return 0;
}

int incumbent(ZLMCENVptr, void*, int, void* h, double, double*, int* isfeas, int* action) {
    auto* r = static_cast<record*>(h);
    ++r->incumbents;
    if (r->reject_first && r->rejected == 0) {
        *isfeas = 0;
        ++r->rejected;
    }
    *action = ZLM_CALLBACK_DEFAULT;
    return 0;
}

int heuristic(ZLMCENVptr, void*, int, void* h, double*, double*, int*, int* action) {
    ++static_cast<record*>(h)->heuristics;
    *action = ZLM_CALLBACK_DEFAULT;
    return 0;
}

int solve(ZLMCENVptr, void*, int, void* h, int* action) {
    ++static_cast<record*>(h)->solves;
    *action = ZLM_CALLBACK_DEFAULT;
    return 0;
}

void deleted(ZLMCENVptr, int, void* h, ZLMCNT seq, void* handle) {
    auto* r = static_cast<record*>(h);
    ++r->deleted;
    r->deleted_seqs.insert(seq);
    if (handle != nullptr) --r->balance[handle];
}

class CallbackSolves : public MipTest {
protected:
    void SetUp() override {
        MipTest::SetUp();
        make_knapsack();
    }
    void make_knapsack() {
        if (lp_ != nullptr) { ASSERT_EQ(ZLMfreeprob(env_, &lp_), 0); }
        int st = -1;
        lp_ = ZLMcreateprob(env_, &st, "binknap");
        ASSERT_EQ(st, 0);
        const double lb[kN] = {}, ub[kN] = {1, 1, 1, 1, 1, 1, 1, 1};
        ASSERT_EQ(ZLMnewcols(env_, lp_, kN, kCost, lb, ub, "BBBBBBBB", nullptr), 0);
        ASSERT_EQ(ZLMchgobjsen(env_, lp_, ZLM_MAX), 0);
        const char sense[] = {'L', 'L'};
        const int beg[] = {0, kN};
        int ind[2 * kN];
        double val[2 * kN];
        for (int k = 0; k < 2 * kN; ++k) ind[k] = k % kN, val[k] = kRow[k / kN][k % kN];
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 2, 2 * kN, kRhs, sense, beg, ind, val, nullptr, nullptr), 0);
        // The callbacks speak of the model as given.
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
        // The callbacks are to see a tree: no heuristic and no Gomory,
        // aggregated-row, zero-half or cover cut closes the search at the
        // root (which of them would depends on the optimal vertex the root
        // LP lands on among ties).
        ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_HEURFREQ, -1), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_COVERS, -1), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_FRACCUTS, -1), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_LANDPCUTS, -1), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_FLOWCOVERS, -1), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIRCUTS, -1), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_ZEROHALFCUTS, -1), 0);
    }
    void TearDown() override {
        ZLMsetusercutcallbackfunc(env_, nullptr, nullptr);
        ZLMsetlazyconstraintcallbackfunc(env_, nullptr, nullptr);
        ZLMsetbranchcallbackfunc(env_, nullptr, nullptr);
        ZLMSsetnodecallbackfunc(env_, nullptr, nullptr);
        ZLMsetincumbentcallbackfunc(env_, nullptr, nullptr);
        ZLMsetheuristiccallbackfunc(env_, nullptr, nullptr);
        ZLMsetsolvecallbackfunc(env_, nullptr, nullptr);
        ZLMSsetdeletenodecallbackfunc(env_, nullptr, nullptr);
        MipTest::TearDown();
    }

    // Solves and checks the optimum, bounds, rows (with the lazy row when
    // it is on), integrality and the objective recomputed.
    void solve_and_check(const record& r) {
        ASSERT_EQ(ZLMmipopt(env_, lp_), 0) << errors_;
        double obj = 0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
        EXPECT_NEAR(obj, best(r.lazy_on), 1e-6);
        double x[kN];
        ASSERT_EQ(ZLMgetx(env_, lp_, x, 0, kN - 1), 0);
        double v = 0;
        for (int j = 0; j < kN; ++j) {
            EXPECT_GE(x[j], -1e-6);
            EXPECT_LE(x[j], 1 + 1e-6);
            EXPECT_NEAR(x[j], std::round(x[j]), 1e-5);
            v += kCost[j] * x[j];
        }
        EXPECT_NEAR(v, obj, 1e-6);
        for (int i = 0; i < 2; ++i) {
            double act = 0;
            for (int j = 0; j < kN; ++j) act += kRow[i][j] * x[j];
            EXPECT_LE(act, kRhs[i] + 1e-6);
        }
        if (r.lazy_on) { EXPECT_LE(x[0] + x[1], 1 + 1e-6); }
        EXPECT_EQ(r.failures, 0);
    }
};

TEST_F(CallbackSolves, EveryKindKeepsTheOptimum) {
    struct solve_case {
        const char* name;
        bool lazy, own, reject;
    };
    const solve_case cases[] = {
        {"watching only", false, false, false},
        {"lazy row", true, false, false},
        {"own branching", false, true, false},
        {"own branching, lazy row, first incumbent rejected", true, true, true},
    };
    for (const solve_case& c : cases) {
        SCOPED_TRACE(c.name);
        record r;
        r.lazy_on = c.lazy;
        r.own_branching = c.own;
        r.reject_first = c.reject;
        ASSERT_EQ(ZLMsetusercutcallbackfunc(env_, user_cut, &r), 0);
        ASSERT_EQ(ZLMsetlazyconstraintcallbackfunc(env_, c.lazy ? lazy_row : nullptr, &r), 0);
        ASSERT_EQ(ZLMsetbranchcallbackfunc(env_, own_branch, &r), 0);
        ASSERT_EQ(ZLMSsetnodecallbackfunc(env_, pick_node, &r), 0);
        ASSERT_EQ(ZLMsetincumbentcallbackfunc(env_, incumbent, &r), 0);
        ASSERT_EQ(ZLMsetheuristiccallbackfunc(env_, heuristic, &r), 0);
        ASSERT_EQ(ZLMsetsolvecallbackfunc(env_, solve, &r), 0);
        ASSERT_EQ(ZLMSsetdeletenodecallbackfunc(env_, deleted, &r), 0);
        solve_and_check(r);
        EXPECT_GT(r.cuts, 0) << c.name;
        EXPECT_GT(r.branches, 1) << c.name;
        EXPECT_GT(r.nodes, 1) << c.name;
        EXPECT_GT(r.incumbents, 0) << c.name;
        EXPECT_GT(r.deleted, 0) << c.name;
        if (c.lazy) { EXPECT_GT(r.lazy, 0) << c.name; }
        if (c.reject) { EXPECT_EQ(r.rejected, 1) << c.name; }
        // Every handle came back exactly once, and no node was deleted twice.
        for (const auto& [handle, n] : r.balance) EXPECT_EQ(n, 0) << c.name;
        for (ZLMCNT seq : r.deleted_seqs) EXPECT_EQ(r.deleted_seqs.count(seq), 1U) << seq;
        make_knapsack();
    }
}

// The caller's space after presolve: columns that presolve took out of the
// search still answer the unreduced queries. An empty general integer is
// removed (implied feasible, 2), and an integer the objective pushes onto
// its row's bound is fixed there (global lower bound 3).
struct unreduced_view {
    int calls = 0, failures = 0;
    int removed_feas = -1;
    double fixed_lb = -1;
};
int look_unreduced(ZLMCENVptr env, void* cbdata, int w, void* h, double*, double*, int*, int* action) {
    auto* v = static_cast<unreduced_view*>(h);
    ++v->calls;
    int feas[kN + 2];
    double lb[kN + 2];
    if (ZLMgetcallbacknodeintfeas(env, cbdata, w, feas, 0, kN + 1) != 0 ||
        ZLMgetcallbackgloballb(env, cbdata, w, lb, 0, kN + 1) != 0) {
        ++v->failures;
    } else {
        v->removed_feas = feas[kN + 1];
        v->fixed_lb = lb[kN];
    }
    *action = ZLM_CALLBACK_DEFAULT;
    return 0;
}

TEST_F(CallbackSolves, UnreducedQueriesAnswerForColumnsPresolveTook) {
    // y (column 8) in [0, 10] with y >= 3 and a cost that keeps it low;
    // z (column 9) an integer in no row at all.
    const double obj[] = {-1, 0}, lb[] = {0, 0}, ub[] = {10, 5};
    ASSERT_EQ(ZLMnewcols(env_, lp_, 2, obj, lb, ub, "II", nullptr), 0);
    const int beg[] = {0}, ind[] = {kN};
    const double val[] = {1}, rhs[] = {3};
    const char sense[] = {'G'};
    ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, 1, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 1), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIPCBREDLP, 0), 0);
    unreduced_view v;
    ASSERT_EQ(ZLMsetheuristiccallbackfunc(env_, look_unreduced, &v), 0);
    ASSERT_EQ(ZLMmipopt(env_, lp_), 0) << errors_;
    double best_obj = 0;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &best_obj), 0);
    EXPECT_NEAR(best_obj, best(false) - 3, 1e-6);
    ASSERT_GT(v.calls, 0) << "the search must reach a node";
    EXPECT_EQ(v.failures, 0);
    EXPECT_EQ(v.removed_feas, 2);
    EXPECT_EQ(v.fixed_lb, 3.0);
}

// Callbacks that only count: the search must take the same road.
struct counts {
    int calls = 0, deleted = 0;
};
int count_plain(ZLMCENVptr, void*, int, void* h) {
    ++static_cast<counts*>(h)->calls;
    return 0;
}
int count_cut(ZLMCENVptr, void*, int, void* h, int* action) {
    ++static_cast<counts*>(h)->calls;
    *action = ZLM_CALLBACK_DEFAULT;
    return 0;
}
int count_branch(ZLMCENVptr, void*, int, void* h, int, ZLMDIM, int, ZLMDIM, const ZLMDIM*, const ZLMDIM*, const char*,
                 const double*, const double*, int* action) {
    return count_cut(nullptr, nullptr, 0, h, action);
}
int count_node(ZLMCENVptr, void*, int, void* h, ZLMCNT*, int* action) {
    return count_cut(nullptr, nullptr, 0, h, action);
}
int count_heuristic(ZLMCENVptr, void*, int, void* h, double*, double*, int*, int* action) {
    return count_cut(nullptr, nullptr, 0, h, action);
}
int count_incumbent(ZLMCENVptr, void*, int, void* h, double, double*, int*, int* action) {
    return count_cut(nullptr, nullptr, 0, h, action);
}
void count_deleted(ZLMCENVptr, int, void* h, ZLMCNT, void*) { ++static_cast<counts*>(h)->deleted; }

TEST_F(CallbackSolves, EmptyCallbacksOfEveryKindKeepAMiplibOptimum) {
    const std::string dir = std::string(ZELMO_TEST_DATA) + "/miplib3/";
    const std::string model = "p0033";
    std::ifstream table(dir + "models.tsv");
    if (!table) GTEST_SKIP() << "needs ../shared/data/miplib3";
    double known = NAN;
    for (std::string line; std::getline(table, line);) {
        std::istringstream in(line);
        std::string name, skip;
        in >> name;
        if (name != model) continue;
        for (int k = 0; k < 4; ++k) in >> skip;
        in >> known;
    }
    ASSERT_FALSE(std::isnan(known));
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, (dir + model + ".mps.gz").c_str(), nullptr), 0);
    counts c;
    ASSERT_EQ(ZLMsetmipcallbackfunc(env_, count_plain, &c), 0);
    ASSERT_EQ(ZLMsetinfocallbackfunc(env_, count_plain, &c), 0);
    ASSERT_EQ(ZLMsetusercutcallbackfunc(env_, count_cut, &c), 0);
    ASSERT_EQ(ZLMsetlazyconstraintcallbackfunc(env_, count_cut, &c), 0);
    ASSERT_EQ(ZLMsetsolvecallbackfunc(env_, count_cut, &c), 0);
    ASSERT_EQ(ZLMsetbranchcallbackfunc(env_, count_branch, &c), 0);
    ASSERT_EQ(ZLMsetbranchnosolncallbackfunc(env_, count_branch, &c), 0);
    ASSERT_EQ(ZLMSsetnodecallbackfunc(env_, count_node, &c), 0);
    ASSERT_EQ(ZLMsetheuristiccallbackfunc(env_, count_heuristic, &c), 0);
    ASSERT_EQ(ZLMsetincumbentcallbackfunc(env_, count_incumbent, &c), 0);
    ASSERT_EQ(ZLMSsetdeletenodecallbackfunc(env_, count_deleted, &c), 0);
    ASSERT_EQ(ZLMmipopt(env_, lp_), 0) << errors_;
    ZLMsetmipcallbackfunc(env_, nullptr, nullptr);
    ZLMsetinfocallbackfunc(env_, nullptr, nullptr);
    ZLMsetbranchnosolncallbackfunc(env_, nullptr, nullptr);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL);
    double obj = 0;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
    EXPECT_NEAR(obj, known, 1e-6 * std::max(1.0, std::fabs(known)));
    EXPECT_GT(c.calls, 0);
}

// The informational and MIP callbacks in each width, with the 32-bit node
// and delete-node callbacks: all are called during the solve, from 101;
// the informational one sees 1804 from a node query but the incumbent
// answers. The optimum stays.
struct watched {
    int info = 0, mip = 0, nodes = 0, deleted = 0, refused = 0, answered = 0, bad_wherefrom = 0;
};
int watch_info(ZLMCENVptr env, void* cbdata, int w, void* h) {
    auto* s = static_cast<watched*>(h);
    ++s->info;
    // The search's progress points, and the cut rounds' and probing's.
    if (w != ZLM_CALLBACK_MIP && (w < ZLM_CALLBACK_MIP_PROBE || w > ZLM_CALLBACK_MIP_FLOWMIR)) ++s->bad_wherefrom;
    double x[kN];
    if (ZLMgetcallbacknodex(env, cbdata, w, x, 0, kN - 1) == ZLMERR_IN_INFOCALLBACK) ++s->refused;
    const int st = ZLMgetcallbackincumbent(env, cbdata, w, x, 0, kN - 1);
    if (st == 0 || st == ZLMERR_NO_SOLN) ++s->answered;
    return 0;
}
int watch_mip(ZLMCENVptr, void*, int w, void* h) {
    auto* s = static_cast<watched*>(h);
    ++s->mip;
    if (w < ZLM_CALLBACK_MIP || w > ZLM_CALLBACK_MIP_FLOWMIR) ++s->bad_wherefrom;
    return 0;
}
int watch_node32(ZLMCENVptr, void*, int w, void* h, int* index, int* action) {
    auto* s = static_cast<watched*>(h);
    ++s->nodes;
    if (w != ZLM_CALLBACK_MIP_NODE || *index < 0) ++s->bad_wherefrom;
    *action = ZLM_CALLBACK_DEFAULT;
    return 0;
}
void watch_deleted32(ZLMCENVptr, int w, void* h, int seq, void*) {
    auto* s = static_cast<watched*>(h);
    ++s->deleted;
    if (w != ZLM_CALLBACK_MIP_DELETENODE || seq < 0) ++s->bad_wherefrom;
}

int stop_info(ZLMCENVptr, void*, int, void*) { return 1; }

TEST_F(CallbackSolves, InformationalAndMipCallbacksInEveryWidth) {
    using set_fn = int (*)(ZLMENVptr, ZLMX_CALLBACK*, void*);
    struct width {
        const char* name;
        set_fn info, mip;
    };
    const width widths[] = {{"32-bit", ZLMsetinfocallbackfunc, ZLMsetmipcallbackfunc},
                            {"small", ZLMSsetinfocallbackfunc, ZLMSsetmipcallbackfunc},
                            {"large", ZLMLsetinfocallbackfunc, ZLMLsetmipcallbackfunc}};
    for (const width& wd : widths) {
        SCOPED_TRACE(wd.name);
        watched s;
        ASSERT_EQ(wd.info(env_, watch_info, &s), 0);
        ASSERT_EQ(wd.mip(env_, watch_mip, &s), 0);
        ASSERT_EQ(ZLMsetnodecallbackfunc(env_, watch_node32, &s), 0);
        ASSERT_EQ(ZLMsetdeletenodecallbackfunc(env_, watch_deleted32, &s), 0);
        record r;
        solve_and_check(r);
        ASSERT_EQ(wd.info(env_, nullptr, nullptr), 0);
        ASSERT_EQ(wd.mip(env_, nullptr, nullptr), 0);
        ASSERT_EQ(ZLMsetnodecallbackfunc(env_, nullptr, nullptr), 0);
        ASSERT_EQ(ZLMsetdeletenodecallbackfunc(env_, nullptr, nullptr), 0);
        EXPECT_GT(s.info, 0);
        EXPECT_GT(s.mip, 0);
        EXPECT_GT(s.nodes, 0);
        EXPECT_GT(s.deleted, 0);
        EXPECT_EQ(s.refused, s.info);
        EXPECT_EQ(s.answered, s.info);
        EXPECT_EQ(s.bad_wherefrom, 0);
        make_knapsack();
    }
    // A nonzero answer of the informational callback stops the search.
    ASSERT_EQ(ZLMsetinfocallbackfunc(env_, stop_info, nullptr), 0);
    ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
    ASSERT_EQ(ZLMsetinfocallbackfunc(env_, nullptr, nullptr), 0);
    const int stat = ZLMgetstat(env_, lp_);
    EXPECT_TRUE(stat == ZLMMIP_ABORT_FEAS || stat == ZLMMIP_ABORT_INFEAS) << stat;
}

}  // namespace
}  // namespace zelmo::miptest
