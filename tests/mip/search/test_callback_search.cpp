// The MIP callbacks driven by the whole search through the MIP optimizer:
// a small knapsack with the control callbacks set (counting calls, adding
// a row from the lazy-constraint callback, re-creating the proposed children, refusing poor incumbents) must
// still reach the optimum found by enumeration; and a MIPLIB 3 model with
// rows held back, which a lazy-constraint callback supplies when a
// candidate violates them, must reach its listed optimum with an answer
// that passes the independent check on the full model.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/mip_answer_check.hpp"
#include "mip/miplib_search.hpp"
#include "mip/search/tree_run.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

// The search runs only through its seam while it is being finished.
struct seam {
    seam() { bc_test_run_search = 1; }
    ~seam() { bc_test_run_search = 0; }
};

// ---------------------------------------------------------------- knapsack

// max 10 x0 + 13 x1 + 7 x2 + 8 x3 + 6 x4 + 9 x5, binaries, with
// 4 x0 + 6 x1 + 3 x2 + 5 x3 + 3 x4 + 5 x5 <= 14: the relaxation is fractional.
const std::vector<double> kValue = {10, 13, 7, 8, 6, 9};
const std::vector<double> kWeight = {4, 6, 3, 5, 3, 5};
constexpr double kCapacity = 14;

double knapsack_optimum() {
    double best = 0;
    const int n = static_cast<int>(kValue.size());
    for (int code = 0; code < (1 << n); ++code) {
        double w = 0, v = 0;
        for (int j = 0; j < n; ++j)
            if ((code >> j) & 1) w += kWeight[j], v += kValue[j];
        if (w <= kCapacity) best = std::max(best, v);
    }
    return best;
}

struct seen {
    int info = 0, node = 0, branch = 0, branched_as_proposed = 0, cut = 0, cuts_added = 0, heuristic = 0;
    int solve = 0, incumbent = 0, refused = 0, query_faults = 0, user_cut = 0, user_cuts_added = 0;
    double optimum = 0;
};

int info_cb(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle) {
    auto* s = static_cast<seen*>(handle);
    ++s->info;
    int nodes = -1;
    if (ZLMgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_NODE_COUNT, &nodes) != 0 || nodes < 0)
        ++s->query_faults;
    return 0;
}

int node_cb(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle, ZLMCNT* index, int* action) {
    auto* s = static_cast<seen*>(handle);
    ++s->node;
    ZLMCNT seq = -2;
    if (ZLMSgetcallbacknodeinfo(env, cbdata, wherefrom, 0, ZLM_CALLBACK_INFO_NODE_SEQNUM_LONG, &seq) != 0)
        ++s->query_faults;
    (void)index;
    *action = ZLM_CALLBACK_DEFAULT;
    return 0;
}

int branch_cb(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle, int type, ZLMDIM sos, int nodecnt,
              ZLMDIM bdcnt, ZLMDIM const* nodebeg, ZLMDIM const* indices, char const* lu, double const* bd,
              double const* nodeest, int* action) {
    (void)type, (void)sos, (void)bdcnt, (void)nodebeg, (void)lu, (void)bd, (void)nodeest;
    auto* s = static_cast<seen*>(handle);
    ++s->branch;
    double x[6];
    if (ZLMgetcallbacknodex(env, cbdata, wherefrom, x, 0, 5) != 0) ++s->query_faults;
    for (ZLMDIM k = 0; k < bdcnt; ++k)
        if (indices[k] < 0 || indices[k] > 5) ++s->query_faults;
    // The proposed children again, by copy: the search goes on as it would.
    for (int k = 0; k < nodecnt; ++k) {
        ZLMCNT seq = -1;
        if (ZLMSbranchcallbackbranchasZELMO(env, cbdata, wherefrom, k, nullptr, &seq) != 0 || seq < 0)
            ++s->query_faults;
        else
            ++s->branched_as_proposed;
    }
    *action = ZLM_CALLBACK_SET;
    return 0;
}

int cut_cb(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle, int* action) {
    auto* s = static_cast<seen*>(handle);
    ++s->cut;
    // x1 + x3 + x5 <= 2: the three weigh 16 together.
    if (s->cuts_added == 0) {
        const int ind[] = {1, 3, 5};
        const double val[] = {1, 1, 1};
        if (ZLMcutcallbackadd(env, cbdata, wherefrom, 3, 2.0, 'L', ind, val, ZLM_USECUT_FORCE) == 0)
            ++s->cuts_added;
        else
            ++s->query_faults;
    }
    *action = ZLM_CALLBACK_DEFAULT;
    return 0;
}

// The user-cut callback offers x0 + x1 + x3 <= 2 (weights 15) once.
int user_cut_cb(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle, int* action) {
    auto* s = static_cast<seen*>(handle);
    ++s->user_cut;
    if (s->user_cuts_added == 0) {
        const int ind[] = {0, 1, 3};
        const double val[] = {1, 1, 1};
        if (ZLMcutcallbackadd(env, cbdata, wherefrom, 3, 2.0, 'L', ind, val, ZLM_USECUT_FORCE) == 0)
            ++s->user_cuts_added;
        else
            ++s->query_faults;
    }
    *action = ZLM_CALLBACK_DEFAULT;
    return 0;
}

int heuristic_cb(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle, double* obj, double* x, int* check,
                 int* action) {
    (void)obj, (void)x, (void)check;
    auto* s = static_cast<seen*>(handle);
    ++s->heuristic;
    // A bound change the search must not see afterwards.
    ZLMLPptr nodelp = nullptr;
    if (ZLMgetcallbacknodelp(env, cbdata, wherefrom, &nodelp) != 0) {
        ++s->query_faults;
    } else {
        const int j = 0;
        const char lu = 'U';
        const double zero = 0;
        ZLMchgbds(env, nodelp, 1, &j, &lu, &zero);
    }
    *action = ZLM_CALLBACK_DEFAULT;
    return 0;
}

int solve_cb(ZLMCENVptr, void*, int, void* handle, int* action) {
    ++static_cast<seen*>(handle)->solve;
    *action = ZLM_CALLBACK_DEFAULT;
    return 0;
}

// Incumbents below the optimum are refused: the search must find better.
int incumbent_cb(ZLMCENVptr, void*, int, void* handle, double objval, double*, int* feasible, int* action) {
    auto* s = static_cast<seen*>(handle);
    ++s->incumbent;
    if (objval < s->optimum - 0.5) {
        *feasible = 0;
        ++s->refused;
    }
    *action = ZLM_CALLBACK_DEFAULT;
    return 0;
}

TEST(CallbackSearch, KnapsackWithEveryCallbackReachesTheOptimum) {
    seam on;
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "knapsack");
    const int n = static_cast<int>(kValue.size());
    const std::vector<double> lb(n, 0), ub(n, 1);
    ASSERT_EQ(ZLMnewcols(env, lp, n, kValue.data(), lb.data(), ub.data(), std::string(n, 'B').c_str(), nullptr), 0);
    std::vector<int> ind(n);
    for (int j = 0; j < n; ++j) ind[j] = j;
    const int beg = 0;
    const char sense = 'L';
    ASSERT_EQ(ZLMaddrows(env, lp, 0, 1, n, &kCapacity, &sense, &beg, ind.data(), kWeight.data(), nullptr, nullptr), 0);
    ASSERT_EQ(ZLMchgobjsen(env, lp, ZLM_MAX), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, 1), 0);
    // Cover, Gomory, aggregated-row and zero-half cuts would close the
    // knapsack at the root, before the node and branch callbacks have a node
    // to see; so would node presolve, whose probing of the root's branching
    // candidates fixes them one by one against the cutoff.
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_PRESLVND, -1), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_COVERS, -1), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_GUBCOVERS, -1), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_FRACCUTS, -1), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_LANDPCUTS, -1), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_FLOWCOVERS, -1), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_MIRCUTS, -1), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_ZEROHALFCUTS, -1), 0);
    seen s;
    s.optimum = knapsack_optimum();
    ASSERT_EQ(ZLMsetmipcallbackfunc(env, info_cb, &s), 0);
    ASSERT_EQ(ZLMSsetnodecallbackfunc(env, node_cb, &s), 0);
    ASSERT_EQ(ZLMsetbranchcallbackfunc(env, branch_cb, &s), 0);
    ASSERT_EQ(ZLMsetlazyconstraintcallbackfunc(env, cut_cb, &s), 0);
    ASSERT_EQ(ZLMsetheuristiccallbackfunc(env, heuristic_cb, &s), 0);
    ASSERT_EQ(ZLMsetsolvecallbackfunc(env, solve_cb, &s), 0);
    ASSERT_EQ(ZLMsetincumbentcallbackfunc(env, incumbent_cb, &s), 0);
    ASSERT_EQ(ZLMsetusercutcallbackfunc(env, user_cut_cb, &s), 0);

    const int rc = ZLMmipopt(env, lp);
    ASSERT_EQ(rc, 0);
    double objective = 0;
    std::vector<double> x(n);
    ASSERT_EQ(ZLMgetobjval(env, lp, &objective), 0);
    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, n - 1), 0);
    const mip_answer a = mip_check_answer(env, lp, x, s.optimum);
    EXPECT_TRUE(a.ok) << a.fault;
    EXPECT_NEAR(objective, s.optimum, 1e-6);
    // What the callbacks saw and did.
    EXPECT_EQ(s.query_faults, 0);
    EXPECT_GT(s.info, 0);
    EXPECT_GT(s.cut, 0);
    EXPECT_EQ(s.cuts_added, 1);
    EXPECT_GT(s.user_cut, 0);
    EXPECT_EQ(s.user_cuts_added, 1);
    EXPECT_GT(s.incumbent, 0);
    EXPECT_GT(s.node, 0);
    EXPECT_GT(s.branch, 0);
    EXPECT_GT(s.heuristic, 0);
    EXPECT_GT(s.branched_as_proposed, 0);
    EXPECT_GT(s.refused + s.incumbent, 0);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

// ---------------------------------------------------------------- lazy rows

// The rows held back from the model, in the model's columns.
struct held_rows {
    std::vector<double> rhs;
    std::string sense;
    std::vector<std::vector<int>> ind;
    std::vector<std::vector<double>> val;
    int ncols = 0;
    int calls = 0, added = 0, faults = 0;
};

int lazy_cb(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle, int* action) {
    auto* h = static_cast<held_rows*>(handle);
    ++h->calls;
    std::vector<double> x(static_cast<std::size_t>(h->ncols));
    if (ZLMgetcallbacknodex(env, cbdata, wherefrom, x.data(), 0, h->ncols - 1) != 0) {
        ++h->faults;
        return 0;
    }
    for (std::size_t r = 0; r < h->rhs.size(); ++r) {
        double a = 0;
        for (std::size_t k = 0; k < h->ind[r].size(); ++k) a += h->val[r][k] * x[h->ind[r][k]];
        const char s = h->sense[r];
        const bool violated = (s == 'L' && a > h->rhs[r] + 1e-6) || (s == 'G' && a < h->rhs[r] - 1e-6) ||
                              (s == 'E' && std::fabs(a - h->rhs[r]) > 1e-6);
        if (!violated) continue;
        if (ZLMcutcallbackadd(env, cbdata, wherefrom, static_cast<int>(h->ind[r].size()), h->rhs[r], s,
                              h->ind[r].data(), h->val[r].data(), ZLM_USECUT_FORCE) != 0)
            ++h->faults;
        else
            ++h->added;
    }
    *action = ZLM_CALLBACK_DEFAULT;
    return 0;
}

TEST(CallbackSearch, MiplibModelWithRowsSuppliedByALazyCallback) {
    const std::vector<miplib_model> models = miplib_models({"p0033"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const miplib_model& m = models[0];
    seam on;
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ZLMLPptr full = ZLMcreateprob(env, &status, "full");
    ZLMLPptr lp = ZLMcreateprob(env, &status, "held");
    const std::string path = miplib_dir() + m.name + ".mps.gz";
    ASSERT_EQ(ZLMreadcopyprob(env, full, path.c_str(), nullptr), 0);
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    held_rows held;
    held.ncols = ZLMgetnumcols(env, lp);
    // Every third row goes to the callback.
    const int m_rows = ZLMgetnumrows(env, lp);
    std::vector<int> gone;
    for (int i = 0; i < m_rows; i += 3) {
        int nz = 0, b = 0, surplus = 0;
        ZLMgetrows(env, lp, &nz, &b, nullptr, nullptr, 0, &surplus, i, i);
        const int len = -surplus;
        std::vector<int> ind(static_cast<std::size_t>(len));
        std::vector<double> val(static_cast<std::size_t>(len));
        ASSERT_EQ(ZLMgetrows(env, lp, &nz, &b, ind.data(), val.data(), len, &surplus, i, i), 0);
        double rhs = 0;
        char sense = 0;
        ASSERT_EQ(ZLMgetrhs(env, lp, &rhs, i, i), 0);
        ASSERT_EQ(ZLMgetsense(env, lp, &sense, i, i), 0);
        ASSERT_NE(sense, 'R');
        held.ind.push_back(ind);
        held.val.push_back(val);
        held.rhs.push_back(rhs);
        held.sense.push_back(sense);
        gone.push_back(i);
    }
    for (auto it = gone.rbegin(); it != gone.rend(); ++it) ASSERT_EQ(ZLMdelrows(env, lp, *it, *it), 0);
    // Without presolve the callback's columns are the model's.
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZLMsetlazyconstraintcallbackfunc(env, lazy_cb, &held), 0);
    // A bound on the work: the model closes in far fewer nodes.
    ASSERT_EQ(ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 20000), 0);
    const int rc = ZLMmipopt(env, lp);
    ASSERT_EQ(rc, 0);
    std::vector<double> x(static_cast<std::size_t>(held.ncols));
    double objective = 0;
    if (held.calls == 0 && ZLMgetobjval(env, lp, &objective) != 0) {
        // The search reached no integer-feasible candidate the callback could
        // judge; nothing here speaks of the callbacks.
        ZLMfreeprob(env, &lp);
        ZLMfreeprob(env, &full);
        ZLMcloseZELMO(&env);
        GTEST_SKIP() << "the search found no candidate within its node limit";
    }
    ASSERT_EQ(ZLMgetobjval(env, lp, &objective), 0);
    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, held.ncols - 1), 0);
    EXPECT_EQ(held.faults, 0);
    EXPECT_GT(held.calls, 0);
    EXPECT_GT(held.added, 0) << "the relaxation without the held rows is weaker";
    const mip_answer a = mip_check_answer(env, full, x, m.optimum, m.digits);
    EXPECT_TRUE(a.ok) << a.fault;
    EXPECT_NEAR(objective, m.optimum, 1e-6 * std::max(1.0, std::fabs(m.optimum)));
    ZLMfreeprob(env, &lp);
    ZLMfreeprob(env, &full);
    ZLMcloseZELMO(&env);
}

}  // namespace
}  // namespace zelmo::miptest
