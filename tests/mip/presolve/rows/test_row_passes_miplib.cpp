// Each row pass of the MIP presolve run alone on the presolve copy of every
// MIPLIB 3 model keeps the model's published optimal solution feasible:
// inside the copy's bounds and on the right side of every active row. The
// copies stay consistent after each pass.
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/test_paths.hpp"
#include "env/params.hpp"
#include "mip/known_solution.hpp"
#include "mip/mip_answer_check.hpp"
#include "mip/mip_fixture.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/rows/row_passes.hpp"
#include "presolve/presolve.hpp"
#include "presolve/presolve_fixture.hpp"
#include "problem/change_cache.hpp"
#include "runtime/detclock.hpp"

namespace zelmo::miptest {
namespace {

const char* const kModels[] = {"10teams", "bell3a", "bell5",  "dcmulti", "egout",  "enigma", "fixnet6", "flugpl",
                               "gesa2",   "gesa3",  "gt2",    "khb05250", "lseu",  "misc03", "misc06",  "misc07",
                               "mod008",  "mod010", "p0033",  "p0201",   "p0282",  "p0548",  "p2756",   "pk1",
                               "qnet1",   "rgn",    "stein27", "stein45", "vpm1",  "vpm2"};

struct named_pass {
    const char* name;
    std::function<int(zlmenv*, zlmlp*)> run;
};

const named_pass kPasses[] = {
    {"coefficient reduction",
     [](zlmenv* env, zlmlp* lp) {
         mpre_coef_reduce(lp->presolve, pre_counter(env));
         return 0;
     }},
    {"integer rows", [](zlmenv* env, zlmlp* lp) { return mpre_integer_rows(env, lp); }},
    {"coefficient strengthening",
     [](zlmenv* env, zlmlp* lp) {
         mpre_coef_strengthen(lp->presolve, pre_counter(env));
         return 0;
     }},
    {"implied bounds",
     [](zlmenv* env, zlmlp* lp) {
         double effort = 0;
         return mpre_implied_bounds(env, lp, 0, &effort);
     }},
    {"knapsack lifting", [](zlmenv* env, zlmlp* lp) { return mpre_knapsack_lifting(env, lp->presolve); }},
    {"precedence pruning", [](zlmenv* env, zlmlp* lp) { return mpre_prune_precedence_rows(env, lp->presolve); }},
    {"coefficient LP",
     [](zlmenv* env, zlmlp* lp) {
         lp->presolve->p_coeredind = 3;
         return mpre_coeflp_pass(env, lp->presolve);
     }},
    {"lattices from equality rows",
     [](zlmenv* env, zlmlp* lp) { return mpre_lattice_equality_pass(env, lp->presolve, 1); }},
};

class RowPassesMiplib : public MipTest, public ::testing::WithParamInterface<const char*> {
protected:
    std::string dir() const { return std::string(ZELMO_TEST_DATA) + "/miplib3/"; }

    // The largest violation of x in the copy's bounds and active rows,
    // relative to the row's size when relative is set.
    static double violation(const presolve_state* ps, const std::vector<double>& x, bool relative) {
        double worst = 0;
        for (int j = 0; j < ps->orig_cols; ++j) {
            const double v = x[static_cast<std::size_t>(j)];
            worst = std::max({worst, ps->lb[j] - v, v - ps->ub[j]});
        }
        for (int i = 0; i < ps->orig_rows; ++i) {
            if (ps->row_len[i] < 0) continue;
            double lhs = 0, size = std::fabs(ps->rhs[i]);
            for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p) {
                const int j = ps->rw_col_ind[p];
                if (ps->col_len[j] <= 0) continue;
                lhs += ps->rw_val[p] * x[static_cast<std::size_t>(j)];
                size += std::fabs(ps->rw_val[p] * x[static_cast<std::size_t>(j)]);
            }
            double v = ps->sense[i] == 'L' ? lhs - ps->rhs[i] : ps->sense[i] == 'G' ? ps->rhs[i] - lhs
                                                                                    : std::fabs(lhs - ps->rhs[i]);
            if (relative) v /= std::max(1.0, size);
            worst = std::max(worst, v);
        }
        return worst;
    }
};

TEST_P(RowPassesMiplib, EachPassKeepsTheKnownOptimumFeasible) {
    const std::string model = GetParam();
    const std::string path = dir() + model + ".mps.gz";
    if (!std::ifstream(path)) GTEST_SKIP() << "needs ../shared/data/miplib3";
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
    std::vector<double> x;
    ASSERT_TRUE(read_known_solution(env_, lp_, dir() + "solutions/" + model + ".sol", &x, nullptr));
    ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
    // Continuous values carry about eight significant digits: rows hold
    // relative to their size, and on two models only to 1e-4.
    const bool relative = true;
    const double tol = model == "misc06" || model == "qnet1" ? 1e-4 : 1e-6;
    for (const named_pass& pass : kPasses) {
        SCOPED_TRACE(pass.name);
        ASSERT_EQ(pre_prepare_copy(raw_env(), raw(), 0, 0, 0), 0);
        presolve_state* ps = raw()->presolve;
        ps->p_coeredind = 2;
        ps->p_bndstrenind = 1;
        pre_compute_activity_bounds(ps, pre_counter(raw_env()));
        mpre_recount_row_int(ps, pre_counter(raw_env()));
        ASSERT_LE(violation(ps, x, relative), tol) << "before the pass";
        const std::int64_t coefs = ps->coefs_changed;
        ASSERT_EQ(pass.run(raw_env(), raw()), 0);
        EXPECT_LE(violation(ps, x, relative), tol) << (ps->coefs_changed - coefs) << " coefficients changed";
        zelmo::test::expect_copies_agree(ps);
        zelmo::test::expect_activity_outward(ps);
        pre_free_state(raw_env(), raw());
    }
}

// The whole MIP presolve with every row pass switched on (the coefficient
// LP step, knapsack lifting and precedence pruning before and after the
// rounds too), primal reductions only: the known optimum crushed into the
// reduced problem is feasible there with the known objective, and a second
// run builds the same reduced problem with the same ticks.
TEST_P(RowPassesMiplib, PresolveWithEveryRowPassKeepsTheKnownOptimum) {
    const std::string model = GetParam();
    const std::string path = dir() + model + ".mps.gz";
    if (!std::ifstream(path)) GTEST_SKIP() << "needs ../shared/data/miplib3";
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
    std::vector<double> x;
    double known = NAN;
    ASSERT_TRUE(read_known_solution(env_, lp_, dir() + "solutions/" + model + ".sol", &x, &known));
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_REDUCE, 1), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_COEREDIND, 3), 0);
    ASSERT_EQ(param_set_int(raw_env(), 1059, 1), 0);
    ASSERT_EQ(param_set_int(raw_env(), 2201, 3), 0);
    ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
    detclock* ticks = clk_current(raw_env());
    std::uint64_t first = 0;
    std::int32_t rows = -1, cols = -1;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const std::uint64_t t0 = clk_count(ticks);
        ASSERT_EQ(mpre_presolve(raw_env(), raw(), 0), 0);
        const std::uint64_t spent = clk_count(ticks) - t0;
        const presolve_state* ps = raw()->presolve;
        if (ps == nullptr || ps->reduced_lp == nullptr) return;  // nothing left to crush into
        const lp_data* d = ps->reduced_lp->data;
        if (run == 0) {
            first = spent;
            rows = d->nrows;
            cols = d->ncols;
            std::vector<double> xr(static_cast<std::size_t>(d->ncols));
            ASSERT_EQ(post_crush_x(raw_env(), raw(), x.data(), xr.data()), 0);
            const mip_answer a = mip_check_answer(env_, reinterpret_cast<ZLMLPptr>(ps->reduced_lp), xr, known);
            EXPECT_TRUE(a.ok) << a.fault;
        } else {
            EXPECT_EQ(spent, first);
            EXPECT_EQ(d->nrows, rows);
            EXPECT_EQ(d->ncols, cols);
        }
        pre_free_state(raw_env(), raw());
    }
}

INSTANTIATE_TEST_SUITE_P(Miplib, RowPassesMiplib, ::testing::ValuesIn(kModels));

}  // namespace
}  // namespace zelmo::miptest
