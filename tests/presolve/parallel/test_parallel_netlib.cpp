// The parallel and dual-bound passes inside the presolve driver on the
// netlib models: the reduced problems are never larger than without them,
// and the optimum with them (and with sparsification and range columns)
// is the known one with a feasible solution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/lp_test_util.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "presolve/driver.hpp"
#include "problem/problem.hpp"

namespace {

using lptest::known_optima;

// These bits go into parameter 1145, where a set bit turns its pass off. Writing this mask gives
// the baseline run and writing 0 leaves the four passes on. Range columns are not covered by it;
// they have their own switch, parameter 1079.
constexpr long long kOurPasses = zelmo::kSkipDualParallelColumns | zelmo::kSkipParallelRows |
                                 zelmo::kSkipSparsify | zelmo::kSkipDualBounds;

// The tests share one environment and one problem handle: reading a model replaces the previous
// one, while parameters stay as set from model to model. The public handles are cast to the
// internal types so that a test can run presolve alone and look into lp->presolve before it is
// freed.
class ParallelNetlib : public lptest::env_lp_test {
protected:
    // Rows + columns + nonzeros of the reduced problem (0 when presolve
    // removed everything, -1 when it reduced nothing).
    long long reduced_size(const std::string& model, long long skip) {
        auto* env = reinterpret_cast<zelmo::zlmenv*>(env_);
        auto* lp = reinterpret_cast<zelmo::zlmlp*>(lp_);
        // Set on every call, 0 included, because the mask of the previous call would otherwise
        // still hold in the shared environment.
        EXPECT_EQ(zelmo::param_set_long(env, 1145, skip), 0);
        EXPECT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(model.c_str()).c_str(), nullptr), 0);
        const int rc = zelmo::pre_run_presolve(env, lp, ZLM_ALG_DUAL);
        EXPECT_EQ(rc, 0);
        long long size = -1;
        if (lp->presolve != nullptr) {
            size = 0;
            if (const zelmo::zlmlp* red = lp->presolve->reduced_lp; red != nullptr) {
                const zelmo::lp_data* d = red->data;
                // For example, 3 rows, 4 columns and column counts adding up to 9 give a size of
                // 16.
                size = d->nrows + d->ncols;
                for (int j = 0; j < d->ncols; ++j) size += d->matcnt[j];
            }
        }
        // The reduced problem is reached through this state, so its size has to be summed up
        // before this call.
        zelmo::pre_free_state(env, lp);
        return size;
    }
};

TEST_F(ParallelNetlib, PassesNeverLeaveMore) {
    const auto optima = known_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    long long with = 0, without = 0;
    for (const auto& [model, want] : optima) {
        SCOPED_TRACE(model);
        const long long off = reduced_size(model, kOurPasses);
        const long long on = reduced_size(model, 0);
        // A -1 is a marker, not a size: with off = -1 and on = 120 the comparison below would fail
        // although the passes helped, and with on = -1 it would hold for no reason.
        if (off < 0 || on < 0) continue;
        EXPECT_LE(on, off);
        with += on;
        without += off;
    }
    std::printf("netlib reduced rows+cols+nz: %lld with the parallel passes, %lld without\n", with, without);
    // A single model may come out equal, but the totals must differ, so at least one model has to
    // shrink through the passes. This also fails if every model was skipped.
    EXPECT_LT(with, without);
}

// Each model is presolved twice: once by hand, only to count the range columns, and once inside
// the real solve whose optimum is checked.
TEST_F(ParallelNetlib, OptimaWithSparsificationAndRangeColumns) {
    const auto optima = known_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    auto* env = reinterpret_cast<zelmo::zlmenv*>(env_);
    ASSERT_EQ(zelmo::param_set_int(env, 1071, 1 | 4), 0);
    ASSERT_EQ(zelmo::param_set_int(env, 1079, 1), 0);
    auto* lp = reinterpret_cast<zelmo::zlmlp*>(lp_);
    long long range_columns = 0;
    for (const auto& [model, want] : optima) {
        SCOPED_TRACE(model);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(model.c_str()).c_str(), nullptr), 0);
        ASSERT_EQ(zelmo::pre_run_presolve(env, lp, ZLM_ALG_DUAL), 0);
        if (lp->presolve != nullptr) range_columns += lp->presolve->cols_added;
        // Drops the state of the counting run so that ZLMlpopt starts from the problem as read.
        zelmo::pre_free_state(env, lp);
        ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        double obj = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
        // The tolerance is relative for large optima and absolute for small ones: a value of -500
        // allows 5e-6, a value of 0.5 allows 1e-8.
        EXPECT_NEAR(obj, want, 1e-8 * std::max(1.0, std::fabs(want)));
    }
    // Without this the test could pass with no range column ever built.
    EXPECT_GT(range_columns, 0) << "some model has ranged pairs";
}

// With sparsification on, the reduced problem's optimal duals carried back
// by the dual replay are optimal duals of the original problem: dual
// feasible, complementary with the carried-back x, and with the primal
// objective. A rewritten row whose dual is not moved back onto its equality
// row leaves the reduced costs of that row's columns off.
TEST_F(ParallelNetlib, SparsifiedDualsReplayToOptimalDuals) {
    const auto optima = known_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    auto* env = reinterpret_cast<zelmo::zlmenv*>(env_);
    auto* lp = reinterpret_cast<zelmo::zlmlp*>(lp_);
    ASSERT_EQ(zelmo::param_set_int(env, 1071, 1 | 4), 0);
    int sparsified = 0;
    for (const char* model : {"afiro", "sc50a", "sc105", "adlittle", "blend", "share2b", "stocfor1", "scagr7",
                              "israel", "kb2", "lotfi", "sc205", "boeing2", "bore3d", "capri"}) {
        if (optima.count(model) == 0) continue;
        SCOPED_TRACE(model);
        // Has to be switched on again for each model, since the solve of the previous reduced
        // problem switched it off.
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 1), 0);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(model).c_str(), nullptr), 0);
        // The sign rules for duals and reduced costs further down hold for minimization only.
        ASSERT_EQ(ZLMgetobjsen(env_, lp_), 1);
        ASSERT_EQ(ZLMpresolve(env_, lp_, ZLM_ALG_DUAL), 0);
        ZLMCLPptr cred = nullptr;
        ASSERT_EQ(ZLMgetredlp(env_, lp_, &cred), 0);
        if (cred == nullptr) continue;
        bool combined = false;
        // Only a model with a row combination record exercises the replay under test; the others
        // are left out and not counted.
        for (const zelmo::postsolve_record* r = lp->presolve->reduction_list; r != nullptr; r = r->next)
            combined = combined || r->kind == zelmo::kPsRowCombination;
        if (!combined) continue;
        ++sparsified;

        auto red = const_cast<ZLMLPptr>(cred);
        // The reduced problem is solved as it stands, so rx and rpi match its own columns and rows
        // with no second reduction in between.
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
        ASSERT_EQ(ZLMdualopt(env_, red), 0);
        ASSERT_EQ(ZLMgetstat(env_, red), ZLM_STAT_OPTIMAL);
        const int rn = ZLMgetnumcols(env_, red), rm = ZLMgetnumrows(env_, red);
        std::vector<double> rx(rn), rpi(rm);
        ASSERT_EQ(ZLMgetx(env_, red, rx.data(), 0, rn - 1), 0);
        // Presolve may leave columns but no rows, and then the index range 0 to rm - 1 would be
        // empty.
        if (rm > 0) {
            ASSERT_EQ(ZLMgetpi(env_, red, rpi.data(), 0, rm - 1), 0);
        }

        const int n = ZLMgetnumcols(env_, lp_), m = ZLMgetnumrows(env_, lp_);
        std::vector<double> x(n), pi(m);
        ASSERT_EQ(ZLMuncrushx(env_, lp_, x.data(), rx.data()), 0);
        ASSERT_EQ(ZLMuncrushpi(env_, lp_, pi.data(), rpi.data()), 0);
        // Crushing the carried-back duals undoes the moves onto equality rows.
        std::vector<double> back(rm > 0 ? rm : 1);
        ASSERT_EQ(ZLMcrushpi(env_, lp_, pi.data(), back.data()), 0);
        double drift = 0.0;
        for (int i = 0; i < rm; ++i) drift = std::max(drift, std::fabs(back[i] - rpi[i]) / std::max(1.0, std::fabs(rpi[i])));
        EXPECT_LE(drift, 1e-9);

        // The original problem's data.
        std::vector<double> c(n), lb(n), ub(n), rhs(m), rng(m, 0.0);
        std::vector<char> sense(m);
        ASSERT_EQ(ZLMgetobj(env_, lp_, c.data(), 0, n - 1), 0);
        ASSERT_EQ(ZLMgetlb(env_, lp_, lb.data(), 0, n - 1), 0);
        ASSERT_EQ(ZLMgetub(env_, lp_, ub.data(), 0, n - 1), 0);
        ASSERT_EQ(ZLMgetrhs(env_, lp_, rhs.data(), 0, m - 1), 0);
        ASSERT_EQ(ZLMgetsense(env_, lp_, sense.data(), 0, m - 1), 0);
        ASSERT_EQ(ZLMgetrngval(env_, lp_, rng.data(), 0, m - 1), 0);
        int nz = 0, surplus = 0;
        // A size query: with no space given, surplus comes back as minus the number of nonzeros,
        // so 88 entries give -88 and space becomes 88. The return code is not checked because the
        // missing space is intended.
        ZLMgetcols(env_, lp_, &nz, nullptr, nullptr, nullptr, 0, &surplus, 0, n - 1);
        const int space = -surplus;
        std::vector<int> beg(n + 1);
        std::vector<int> ind(space > 0 ? space : 1);
        std::vector<double> val(space > 0 ? space : 1);
        ASSERT_EQ(ZLMgetcols(env_, lp_, &nz, beg.data(), ind.data(), val.data(), space, &surplus, 0, n - 1), 0);
        // The call fills n starts only; this end mark lets the loops use beg[j + 1] for the last
        // column too.
        beg[n] = nz;

        const double tol = 1e-6;
        // The tolerance scales with b alone, so the reference value, such as the bound, goes
        // second.
        auto near = [&](double a, double b) { return std::fabs(a - b) <= tol * std::max(1.0, std::fabs(b)); };
        // One sweep over the columns builds both the row activities A x and the reduced costs c -
        // A'pi, which is why d starts as a copy of c.
        std::vector<double> act(m, 0.0), d(c);
        for (int j = 0; j < n; ++j)
            for (int p = beg[j]; p < beg[j + 1]; ++p) {
                act[ind[p]] += val[p] * x[j];
                d[j] -= val[p] * pi[ind[p]];
            }
        double primal = 0.0, dual = 0.0;
        for (int j = 0; j < n; ++j) primal += c[j] * x[j];
        int bad_rows = 0, bad_cols = 0;
        for (int i = 0; i < m; ++i) {
            // Each row becomes an interval; an equality row keeps lo = hi = rhs. A ranged row
            // extends to the side of its range value's sign: rhs 10 with range -4 gives [6, 10],
            // with range 4 it gives [10, 14].
            double lo = rhs[i], hi = rhs[i];
            if (sense[i] == 'L') lo = -ZLM_INFBOUND;
            if (sense[i] == 'G') hi = ZLM_INFBOUND;
            if (sense[i] == 'R') {
                lo = rhs[i] + std::min(0.0, rng[i]);
                hi = rhs[i] + std::max(0.0, rng[i]);
            }
            const double ptol = tol * std::max(1.0, std::fabs(rhs[i]));
            bool ok = act[i] >= lo - ptol && act[i] <= hi + ptol;
            // In a minimization a positive dual needs the row at a finite lower end, and a
            // negative one at a finite upper end. An 'L' row with a clearly positive dual
            // therefore counts as bad, while an equality row may have either sign.
            if (pi[i] > tol) ok = ok && lo > -ZLM_INFBOUND && near(act[i], lo);
            if (pi[i] < -tol) ok = ok && hi < ZLM_INFBOUND && near(act[i], hi);
            // A dual of the wrong sign inside the tolerance has no bound to weigh.
            if (pi[i] > 0.0 && lo > -ZLM_INFBOUND) dual += pi[i] * lo;
            else if (pi[i] < 0.0 && hi < ZLM_INFBOUND) dual += pi[i] * hi;
            if (!ok) ++bad_rows;
        }
        for (int j = 0; j < n; ++j) {
            const double ptol = tol * std::max(1.0, std::max(std::fabs(lb[j]), std::fabs(ub[j]) < ZLM_INFBOUND ? std::fabs(ub[j]) : 0.0));
            bool ok = x[j] >= lb[j] - ptol && x[j] <= ub[j] + ptol;
            const double dtol = tol * std::max(1.0, std::fabs(c[j]));
            // The same rule for columns: a positive reduced cost holds x at a finite lower bound,
            // a negative one at a finite upper bound.
            if (d[j] > dtol) ok = ok && lb[j] > -ZLM_INFBOUND && near(x[j], lb[j]);
            if (d[j] < -dtol) ok = ok && ub[j] < ZLM_INFBOUND && near(x[j], ub[j]);
            if (d[j] > 0.0 && lb[j] > -ZLM_INFBOUND) dual += d[j] * lb[j];
            else if (d[j] < 0.0 && ub[j] < ZLM_INFBOUND) dual += d[j] * ub[j];
            if (!ok) ++bad_cols;
        }
        EXPECT_EQ(bad_rows, 0) << "rows infeasible or not complementary";
        EXPECT_EQ(bad_cols, 0) << "columns infeasible, or reduced costs of the wrong sign at their bounds";
        // The dual sum takes in rows and column bounds, so by strong duality it meets c x at an
        // optimum.
        EXPECT_TRUE(near(dual, primal)) << dual << " vs " << primal;
        double obj = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, red, &obj), 0);
        // Holds only if the reduced problem carries the objective share of the columns that
        // presolve removed.
        EXPECT_TRUE(near(obj, optima.at(model))) << obj;
    }
    EXPECT_GT(sparsified, 0) << "some model was sparsified";
}


// Runs repeat: with the same ZLM_PARAM_RANDOMSEED two presolves of a model
// push the same records in the same order; another seed draws other key
// weights, yet the exact comparisons leave a problem of the same size.
TEST_F(ParallelNetlib, SeededSearchRepeatsItsRun) {
    const auto optima = known_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    auto* env = reinterpret_cast<zelmo::zlmenv*>(env_);
    auto* lp = reinterpret_cast<zelmo::zlmlp*>(lp_);
    // Returns the records in list order as (kind, index) pairs, followed by one last pair with the
    // counts of removed rows and columns. An empty result means presolve left no state.
    auto run = [&](const char* model, int seed) {
        std::vector<std::pair<int, int>> recs;
        EXPECT_EQ(ZLMsetintparam(env_, ZLM_PARAM_RANDOMSEED, seed), 0);
        EXPECT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(model).c_str(), nullptr), 0);
        EXPECT_EQ(zelmo::pre_run_presolve(env, lp, ZLM_ALG_DUAL), 0);
        if (lp->presolve != nullptr) {
            for (const zelmo::postsolve_record* r = lp->presolve->reduction_list; r != nullptr; r = r->next)
                recs.emplace_back(r->kind, r->index);
            recs.emplace_back(lp->presolve->rows_removed, lp->presolve->cols_removed);
        }
        zelmo::pre_free_state(env, lp);
        return recs;
    };
    for (const char* model : {"agg", "degen2", "scfxm1", "ship04s", "sctap1", "standmps"}) {
        if (optima.count(model) == 0) continue;
        SCOPED_TRACE(model);
        const auto first = run(model, 17);
        ASSERT_FALSE(first.empty());
        // Compares the whole sequence, so a change in the order of the records fails even when the
        // counts agree.
        EXPECT_EQ(run(model, 17), first);
        // Another seed may find the reductions in another order, so only the closing pair of
        // counts is compared.
        EXPECT_EQ(run(model, 123456).back(), first.back());
    }
}

}  // namespace
