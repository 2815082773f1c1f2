// The LP reductions on the netlib models: every pass runs on the presolve
// copy until nothing changes, the problem left is solved on its own, and its
// solution, rebuilt through the records, must reach the known optimum and
// be feasible for the original model.
#include <cmath>
#include <string>

#include "common/lp_test_util.hpp"
#include "pass_replay.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"

namespace zelmo::test {
namespace {

// Runs the passes on a presolve copy, loads what is left of it into a standalone problem and
// checks the answer twice: the objective before any replay, then the rebuilt point against the
// bounds, rows and costs read back from lp_. The column list ties the two halves together:
// reduced() fills it with the surviving columns in order, and the test uses it to scatter the
// solution back to their old places. The presolve state has to outlive the replay, so it is freed
// last for each model.
class PassesOnNetlib : public lptest::env_lp_test {
protected:
    zlmenv* raw_env() const { return reinterpret_cast<zlmenv*>(env_); }
    zlmlp* raw() const { return reinterpret_cast<zlmlp*>(lp_); }

    // The problem the presolve copy describes, as a problem of its own;
    // cols receives the copy's column of each of its columns.
    ZLMLPptr reduced(const presolve_state* ps, std::vector<int>* cols) {
        int st = 0;
        ZLMLPptr r = ZLMcreateprob(env_, &st, "reduced");
        EXPECT_EQ(st, 0);
        // A removed column keeps -1 here. A column of length 0 counts as kept: it is in no row any
        // more, but its bounds and cost still belong to the optimum.
        std::vector<int> pos(ps->orig_cols, -1);
        std::vector<double> obj, lb, ub;
        for (int j = 0; j < ps->orig_cols; ++j)
            if (ps->col_len[j] >= 0) {
                pos[j] = static_cast<int>(cols->size());
                cols->push_back(j);
                // Multiplying by obj_sense turns the copy's cost back into the model's own sign,
                // which is why the caller gives the new problem the objective sense of lp_.
                obj.push_back(ps->obj[j] * ps->obj_sense);
                lb.push_back(ps->lb[j]);
                ub.push_back(ps->ub[j]);
            }
        EXPECT_EQ(ZLMnewcols(env_, r, static_cast<int>(obj.size()), obj.data(), lb.data(), ub.data(), nullptr,
                             nullptr),
                  0);
        std::vector<double> rhs, val;
        std::string sense;
        std::vector<int> beg, ind;
        for (int i = 0; i < ps->orig_rows; ++i) {
            // Removed and empty rows are both left out, so beg, rhs and sense are indexed by added
            // row and not by i.
            if (ps->row_len[i] <= 0) continue;
            beg.push_back(static_cast<int>(ind.size()));
            // The length test skips entries of removed columns, for which pos would put -1 into
            // ind.
            for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p)
                if (ps->col_len[ps->rw_col_ind[p]] > 0) {
                    ind.push_back(pos[ps->rw_col_ind[p]]);
                    val.push_back(ps->rw_val[p]);
                }
            rhs.push_back(ps->rhs[i]);
            sense += ps->sense[i];
        }
        if (!rhs.empty()) {
            EXPECT_EQ(ZLMaddrows(env_, r, 0, static_cast<int>(rhs.size()), static_cast<int>(ind.size()), rhs.data(),
                                 sense.data(), beg.data(), ind.data(), val.data(), nullptr, nullptr),
                      0);
        }
        return r;
    }
};

TEST_F(PassesOnNetlib, ReducedModelsKeepTheirOptimaAndFeasibleSolutions) {
    const auto optima = lptest::known_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    int removed = 0, solved = 0;
    for (const auto& [model, want] : optima) {
        SCOPED_TRACE(model);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(model.c_str()).c_str(), nullptr), 0);
        const int n = ZLMgetnumcols(env_, lp_), m = ZLMgetnumrows(env_, lp_);
        // Skipping here, before the copy is prepared, leaves no presolve state to free.
        if (n > 3000) continue;  // the large ones belong to the driver's suite
        ASSERT_EQ(pre_prepare_copy(raw_env(), raw(), 0, 0, 0), 0);
        presolve_state* ps = raw()->presolve;
        ASSERT_EQ(run_passes(raw_env(), raw(), 127), 0);
        removed += ps->rows_removed + ps->cols_removed;
        ++solved;

        std::vector<int> cols;
        ZLMLPptr r = reduced(ps, &cols);
        ZLMchgobjsen(env_, r, ZLMgetobjsen(env_, lp_));
        ASSERT_EQ(ZLMlpopt(env_, r), 0);
        ASSERT_EQ(ZLMgetstat(env_, r), ZLM_STAT_OPTIMAL);
        double obj = 0.0;
        ZLMgetobjval(env_, r, &obj);
        // The reduced problem knows nothing of the constant the passes collected, so it is added
        // here, with the same change of sign as the costs.
        obj += ps->obj_offset * ps->obj_sense;
        EXPECT_NEAR(obj, want, 1e-6 * std::max(1.0, std::fabs(want)));

        // The reduced values at their columns, removed columns at the bound
        // their status names, then the records.
        std::vector<double> xr(cols.size()), x(ps->orig_cols, 0.0);
        // With no column left the last index would be -1, so the query is skipped.
        if (!cols.empty()) { ASSERT_EQ(ZLMgetx(env_, r, xr.data(), 0, static_cast<int>(cols.size()) - 1), 0); }
        for (int j = 0; j < ps->orig_cols; ++j) {
            if (ps->col_map[j] == kColAtLower || ps->col_map[j] == kColRemovedAtLower) x[j] = ps->orig_lb[j];
            if (ps->col_map[j] == kColAtUpper || ps->col_map[j] == kColRemovedAtUpper) x[j] = ps->orig_ub[j];
        }
        for (std::size_t k = 0; k < cols.size(); ++k) x[cols[k]] = xr[k];
        // The replay works on x in place, so the bound values and the scattered solution must both
        // be there before it.
        replay(ps, &x);
        ZLMfreeprob(env_, &r);

        std::vector<double> lb(n), ub(n), rhs(m), rng(m, 0.0), ax(m, 0.0), c(n);
        std::vector<char> sense(m);
        ZLMgetlb(env_, lp_, lb.data(), 0, n - 1);
        ZLMgetub(env_, lp_, ub.data(), 0, n - 1);
        ZLMgetobj(env_, lp_, c.data(), 0, n - 1);
        ZLMgetrhs(env_, lp_, rhs.data(), 0, m - 1);
        ZLMgetsense(env_, lp_, sense.data(), 0, m - 1);
        ZLMgetrngval(env_, lp_, rng.data(), 0, m - 1);
        int nz = 0, surplus = 0;
        // The first call offers no room and serves only to learn the size: surplus comes back as
        // minus the number of entries, hence the -surplus below.
        ZLMgetcols(env_, lp_, &nz, nullptr, nullptr, nullptr, 0, &surplus, 0, n - 1);
        std::vector<int> beg(n), ind(-surplus);
        std::vector<double> val(-surplus);
        ASSERT_EQ(ZLMgetcols(env_, lp_, &nz, beg.data(), ind.data(), val.data(), -surplus, &surplus, 0, n - 1), 0);
        double value = 0.0;
        int bad = 0;
        for (int j = 0; j < n; ++j) {
            // The tolerance grows with the value: 1e-6 up to magnitude 1, but 0.005 at x = 5000.
            const double tol = 1e-6 * std::max(1.0, std::fabs(x[j]));
            bad += x[j] < lb[j] - tol || x[j] > ub[j] + tol;
            value += c[j] * x[j];
            // beg has no closing entry, so the last column ends at nz.
            for (int k = beg[j]; k < (j + 1 < n ? beg[j + 1] : nz); ++k) ax[ind[k]] += val[k] * x[j];
        }
        for (int i = 0; i < m; ++i) {
            const double tol = 1e-6 * std::max(1.0, std::fabs(rhs[i]));
            double lo = rhs[i], hi = rhs[i];
            if (sense[i] == 'L') lo = -1e300;
            if (sense[i] == 'G') hi = 1e300;
            // A range extends to the side its sign points to: with rhs 10, a range of 4 gives [10,
            // 14] and a range of -3 gives [7, 10].
            if (sense[i] == 'R') (rng[i] >= 0 ? hi : lo) = rhs[i] + rng[i];
            bad += ax[i] < lo - tol || ax[i] > hi + tol;
        }
        EXPECT_EQ(bad, 0);
        double offset = 0.0;
        ZLMgetobjoffset(env_, lp_, &offset);
        // The sum of c[j] * x[j] lacks the model's own constant, so it is added before comparing
        // with the known optimum.
        EXPECT_NEAR(value + offset, want, 1e-6 * std::max(1.0, std::fabs(want)));
        pre_free_state(raw_env(), raw());
    }
    // These floors keep the test from passing when nearly all models are skipped or the passes
    // remove next to nothing.
    EXPECT_GT(solved, 30);
    EXPECT_GT(removed, 1000);
}

}  // namespace
}  // namespace zelmo::test
