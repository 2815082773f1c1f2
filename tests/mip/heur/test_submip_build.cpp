// Neighbourhood sub-problems: small fixtures for each reduction, a random
// comparison with brute-force enumeration of the fixed box, and MIPLIB
// models around their known solutions.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "env/child_env.hpp"
#include "heur_fixture.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "gencons/gencons.hpp"
#include "gencons/indicators.hpp"
#include "mip/heur/heur.hpp"
#include "problem/row_interval.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/mip.hpp"
#include "problem/queries.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "qp/qp.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

using heurtest::each_point;
using heurtest::satisfies;
using heurtest::Vec;

class SubmipBuild : public heurtest::HeurTest {
protected:
    void SetUp() override {
        HeurTest::SetUp();
        int status = -1;
        child_ = heur_submip_env_create(env_, &status);
        ASSERT_NE(child_, nullptr);
    }
    void TearDown() override {
        if (sub_ != nullptr) lp_free(child_, &sub_);
        env_free_child(env_, &child_);
        HeurTest::TearDown();
    }

    void make(const Vec& obj, const Vec& lb, const Vec& ub, const std::string& types,
              const std::vector<Vec>& rows, const std::string& sense, const Vec& rhs) {
        if (sub_ != nullptr) lp_free(child_, &sub_);
        if (lp_ != nullptr) ZLMfreeprob(api_, &lp_);
        lp_ = make_problem(obj, lb, ub, types.c_str(), rows, sense, rhs);
    }

    // Builds with the source's own data; returns the status.
    int build(const Vec& lb, const Vec& ub, int flags = 0, bool with_obj = true) {
        if (sub_ != nullptr) lp_free(child_, &sub_);
        const lp_data* d = raw()->data;
        map_.assign(static_cast<std::size_t>(d->ncols), -7);
        rev_.assign(static_cast<std::size_t>(d->ncols), -7);
        out_ = heur_submip_out{map_.data(), rev_.data(), -1, -1};
        return heur_submip_build(env_, child_, raw(), raw(), &sub_, d->sos, 1e-5, d->indicators, d->ctype,
                                 with_obj ? d->obj : nullptr, lb.data(), ub.data(), nullptr, nullptr, 0, flags,
                                 &out_);
    }

    // Row i of the sub-problem as a dense vector over its columns.
    Vec sub_row(int i) const {
        const lp_data* d = sub_->data;
        Vec row(static_cast<std::size_t>(d->ncols), 0.0);
        for (int j = 0; j < d->ncols; ++j)
            for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
                if (d->matind[p] == i) row[j] = d->matval[p];
        return row;
    }

    zlmenv* child_ = nullptr;
    zlmlp* sub_ = nullptr;
    std::vector<std::int32_t> map_, rev_;
    heur_submip_out out_{};
};

// x0..x3 integer in [0, 5], x4 continuous in [0, 10];
// r0: x0 + 2 x1 + x4 <= 10, r1: x2 + x3 >= 1, r2: x0 - x3 = 0.
class SubmipFixture : public SubmipBuild {
protected:
    void SetUp() override {
        SubmipBuild::SetUp();
        make({1, 2, 3, 4, 5}, {0, 0, 0, 0, 0}, {5, 5, 5, 5, 10}, "IIIIC",
             {{1, 2, 0, 0, 1}, {0, 0, 1, 1, 0}, {1, 0, 0, -1, 0}}, "LGE", {10, 1, 0});
    }
};

TEST_F(SubmipFixture, ReductionsOfTheLinearPart) {
    struct Case {
        const char* what;
        Vec lb, ub;
        int flags;
        bool made;
        int ncols, nrows, infeasible;
        double rhs0, constant;
    };
    const Case cases[] = {
        {"x1 fixed at 3 lowers r0 by 6", {0, 3, 0, 0, 0}, {5, 3, 5, 5, 10}, 0, true, 4, 3, 0, 4, 6},
        {"x1 fixed at 0 changes nothing", {0, 0, 0, 0, 0}, {5, 0, 5, 5, 10}, 0, true, 4, 3, 0, 10, 0},
        {"every column fixed", {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, 0, false, 0, 0, 0, 0, 0},
        {"only a continuous column free", {1, 1, 1, 1, 0}, {1, 1, 1, 1, 10}, 0, false, 1, 0, 0, 0, 0},
        {"... unless built always", {1, 1, 1, 1, 0}, {1, 1, 1, 1, 10}, kSubmipBuildAlways, true, 1, 1, 0, 7, 10},
        {"an untouched row violated", {0, 0, 0, 0, 0}, {5, 5, 0, 0, 10}, kSubmipCheckUntouched, true, 3, 2, 1, 10, 0},
        {"a constant row violated", {2, 0, 0, 1, 0}, {2, 5, 5, 1, 10}, 0, true, 3, 1, 1, 8, 6},
        {"crossed bounds", {0, 0, 3, 0, 0}, {5, 5, 2, 5, 10}, 0, true, 4, 2, 1, 10, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(build(c.lb, c.ub, c.flags), 0);
        EXPECT_EQ(out_.ncols, c.ncols);
        EXPECT_EQ(out_.infeasible, c.infeasible);
        ASSERT_EQ(sub_ != nullptr, c.made);
        if (!c.made) continue;
        EXPECT_EQ(sub_->data->ncols, c.ncols);
        EXPECT_EQ(sub_->data->nrows, c.nrows);
        EXPECT_EQ(sub_->data->rhs[0], c.rhs0);
        EXPECT_EQ(sub_->data->objoffset, c.constant);
        // The maps agree with each other.
        for (int k = 0; k < c.ncols; ++k) EXPECT_EQ(map_[static_cast<std::size_t>(rev_[k])], k);
    }
}

TEST_F(SubmipFixture, RedundantRowsGoAndRowsKeepTheirCoefficients) {
    // x2, x3 in [1, 5]: r1 always holds; x0 fixed at 2 turns r2 into x3 = 2.
    ASSERT_EQ(build({2, 0, 1, 1, 0}, {2, 5, 5, 5, 10}), 0);
    ASSERT_NE(sub_, nullptr);
    ASSERT_EQ(sub_->data->nrows, 2);
    EXPECT_EQ(sub_->data->sense[0], 'L');
    EXPECT_EQ(sub_->data->rhs[0], 8);
    EXPECT_EQ(sub_row(0), (Vec{2, 0, 0, 1}));  // x1, x2, x3, x4
    EXPECT_EQ(sub_->data->sense[1], 'E');
    EXPECT_EQ(sub_->data->rhs[1], -2);
    EXPECT_EQ(sub_row(1), (Vec{0, 0, -1, 0}));
    EXPECT_EQ(sub_->data->ctype[0], 'I');
    EXPECT_EQ(sub_->data->ctype[3], 'C');
    EXPECT_EQ(sub_->data->obj[0], 2);
    EXPECT_EQ(sub_->data->objoffset, 2);
}

TEST_F(SubmipBuild, Sos2OpensOnlyWithNonNeighbours) {
    make({1, 1, 1}, {0, 0, 0}, {1, 1, 1}, "CCC", {{1, 1, 1}}, "L", {1});
    const char type = '2';
    const std::int64_t beg[] = {0, 3};
    const int ind[] = {0, 1, 2};
    const double w[] = {1, 2, 3};
    ASSERT_EQ(mip_add_sos_nocheck(env_, raw(), 1, 3, &type, beg, ind, w, nullptr), 0);
    // Only the neighbours y0, y1 can be nonzero: nothing left to choose.
    ASSERT_EQ(build({0, 0, 0}, {1, 1, 0}), 0);
    EXPECT_EQ(sub_, nullptr);
    ASSERT_EQ(build({0, 0, 0}, {1, 1, 1}), 0);
    ASSERT_NE(sub_, nullptr);
    ASSERT_NE(sub_->data->sos, nullptr);
    EXPECT_EQ(sub_->data->sos->count, 1);
    EXPECT_EQ(sub_->data->sos->type[0], '2');
}

TEST_F(SubmipBuild, IndicatorsForcedOffDroppedOrTurnedIntoBounds) {
    // z0, z1 binary; x2, x3 continuous in [0, 10]; z0 = 1 -> x2 <= 2,
    // z1 = 0 -> x3 >= 4.
    make({0, 0, 1, 1}, {0, 0, 0, 0}, {1, 1, 10, 10}, "BBCC", {{0, 0, 1, 1}}, "L", {20});
    ind_table* t = nullptr;
    ASSERT_EQ(ind_table_new(env_, 2, &t), 0);
    raw()->data->indicators = t;
    ASSERT_EQ(ind_table_append(env_, t, 0, 2, 0, 'L', 2.0, -1, nullptr), 0);
    ASSERT_EQ(ind_table_append(env_, t, 1, 3, 1, 'G', 4.0, -1, nullptr), 0);
    // x2 fixed at 5: z0 can never be 1. z1 free, x3 free: carried over.
    ASSERT_EQ(build({0, 0, 5, 0}, {1, 1, 5, 10}), 0);
    ASSERT_NE(sub_, nullptr);
    EXPECT_EQ(out_.infeasible, 0);
    EXPECT_EQ(sub_->data->ub[map_[0]], 0.0);
    EXPECT_EQ(ind_count(child_, sub_), 1);
    // z1 fixed at 0 (active): x3 >= 4 becomes a bound.
    ASSERT_EQ(build({0, 0, 0, 0}, {1, 0, 10, 10}), 0);
    ASSERT_NE(sub_, nullptr);
    EXPECT_EQ(sub_->data->lb[map_[3]], 4.0);
    EXPECT_EQ(ind_count(child_, sub_), 1);
    // z0 fixed at 1 with x2 fixed at 5: infeasible.
    ASSERT_EQ(build({1, 0, 5, 0}, {1, 1, 5, 10}), 0);
    EXPECT_EQ(out_.infeasible, 1);
}

TEST_F(SubmipBuild, QuadraticObjectiveSubstitution) {
    // 0.5 (4 x0^2 + 2 x1^2 + 2 * 3 x0 x2) with x0 fixed at 3.
    make({1, 1, 1}, {0, 0, 0}, {5, 5, 5}, "III", {{1, 1, 1}}, "L", {12});
    const std::int64_t beg[] = {0, 2, 3};
    const int cnt[] = {2, 1, 1}, ind[] = {0, 2, 1, 0};
    const double val[] = {4, 3, 2, 3};
    ASSERT_EQ(qp_copy_quad(env_, raw(), beg, cnt, ind, val), 0);
    ASSERT_EQ(build({3, 0, 0}, {3, 5, 5}), 0);
    ASSERT_NE(sub_, nullptr);
    // Constant: 1 * 3 + 0.5 * 4 * 9; x2 gains 0.5 * 3 * 3 twice.
    EXPECT_DOUBLE_EQ(sub_->data->objoffset, 3 + 18);
    EXPECT_DOUBLE_EQ(sub_->data->obj[map_[2]], 1 + 9);
    EXPECT_DOUBLE_EQ(sub_->data->obj[map_[1]], 1);
    ASSERT_NE(sub_->q_obj, nullptr);
    EXPECT_EQ(sub_->q_obj->q->nnz, 1);
    EXPECT_EQ(sub_->q_obj->q->diag[map_[1]], 2);

    // A separable Q: only 0.5 q lb^2 of the fixed column.
    const double diag[] = {4, 2, 0};
    ASSERT_EQ(qp_copy_qpsep(env_, raw(), diag), 0);
    ASSERT_TRUE(raw()->q_obj->q->diagonal);
    ASSERT_EQ(build({3, 0, 0}, {3, 5, 5}), 0);
    ASSERT_NE(sub_, nullptr);
    EXPECT_DOUBLE_EQ(sub_->data->objoffset, 3 + 18);
    EXPECT_DOUBLE_EQ(sub_->data->obj[map_[2]], 1);
    EXPECT_EQ(sub_->q_obj->q->diag[map_[1]], 2);
}

TEST_F(SubmipBuild, GreaterThanQuadraticConstraintIsNegatedBeforeReduction) {
    // x0 x1 + x2 >= 4 with x1 fixed at 2: -2 x0 - x2 <= -4 as a row; and
    // x0^2 + x2 >= 1 stays quadratic, negated.
    make({0, 0, 0}, {0, 0, 0}, {5, 5, 5}, "III", {}, "", {});
    const int lin[] = {2};
    const double one[] = {1};
    const int qr[] = {1}, qc[] = {0};
    ASSERT_EQ(qcp_add_qconstr(env_, raw(), 1, 1, 'G', lin, 4.0, one, qr, qc, one, nullptr), 0);
    const int qr2[] = {0}, qc2[] = {0};
    ASSERT_EQ(qcp_add_qconstr(env_, raw(), 1, 1, 'G', lin, 1.0, one, qr2, qc2, one, nullptr), 0);
    ASSERT_EQ(build({0, 2, 0}, {5, 2, 5}), 0);
    ASSERT_NE(sub_, nullptr);
    ASSERT_EQ(sub_->data->nrows, 1);
    EXPECT_EQ(sub_->data->sense[0], 'L');
    EXPECT_EQ(sub_->data->rhs[0], -4);
    EXPECT_EQ(sub_row(0), (Vec{-2, -1}));
    ASSERT_NE(sub_->qconstrs, nullptr);
    ASSERT_EQ(sub_->qconstrs->count, 1);
    const qconstr* q = sub_->qconstrs->items[0];
    EXPECT_EQ(q->sense, 'L');
    EXPECT_EQ(q->rhs, -1);
    ASSERT_EQ(q->quad_count, 1);
    EXPECT_EQ(q->quad_val[0], -1);
    // Everything fixed and violated: 0 * 2 + 1 >= 4 fails.
    ASSERT_EQ(build({0, 2, 1}, {5, 2, 1}, kSubmipBuildAlways), 0);
    EXPECT_EQ(out_.infeasible, 0);  // x0 is still free: a row remains
    ASSERT_EQ(sub_->data->nrows, 1);
    EXPECT_EQ(sub_->data->rhs[0], -3);
}

TEST_F(SubmipBuild, RangedRowsUseTheirWholeInterval) {
    // r0: x0 + x1 ranged to [-5, 3], r1 empty and ranged to [-5, 5]; with x0 and x1 fixed at 1 the
    // ranged row is constant at 2 (inside), and an untouched ranged row
    // around 0 holds too.
    make({1, 1, 1}, {0, 0, 0}, {3, 3, 3}, "III", {{1, 1, 0}, {0, 0, 0}}, "LL", {3, 0});
    const int rows[] = {0, 1};
    const char sense[] = {'R', 'R'};
    ASSERT_EQ(ZLMchgsense(api_, lp_, 2, rows, sense), 0);
    const double rhs[] = {-5, -5}, range[] = {8, 10};
    ASSERT_EQ(ZLMchgrhs(api_, lp_, 2, rows, rhs), 0);
    ASSERT_EQ(ZLMchgrngval(api_, lp_, 2, rows, range), 0);
    ASSERT_EQ(chg_flush(env_, raw()), 0);
    ASSERT_EQ(build({1, 1, 0}, {1, 1, 3}, kSubmipCheckUntouched), 0);
    EXPECT_EQ(out_.infeasible, 0);
    // Fixed at 3 and 3 the activity 6 leaves the range.
    ASSERT_EQ(build({3, 3, 0}, {3, 3, 3}), 0);
    EXPECT_EQ(out_.infeasible, 1);
    // A ranged row that stays keeps its range, shifted with the fixing.
    ASSERT_EQ(build({1, 0, 0}, {1, 3, 3}), 0);
    ASSERT_NE(sub_, nullptr);
    ASSERT_EQ(sub_->data->nrows, 1);
    EXPECT_EQ(sub_->data->sense[0], 'R');
    EXPECT_EQ(sub_->data->rhs[0], -6);
    EXPECT_EQ(sub_->data->rngval[0], 8);
}

TEST_F(SubmipBuild, OutOfMemoryFreesEverything) {
    make({1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 5, 5}, "BBII", {{1, 1, 1, 1}, {0, 1, 1, 0}}, "LG", {6, 1});
    const char type = '1';
    const std::int64_t beg[] = {0, 3};
    const int ind[] = {0, 2, 3};
    const double w[] = {1, 2, 3};
    ASSERT_EQ(mip_add_sos_nocheck(env_, raw(), 1, 3, &type, beg, ind, w, nullptr), 0);
    const double diag[] = {1, 2, 3, 4};
    ASSERT_EQ(qp_copy_qpsep(env_, raw(), diag), 0);
    ind_table* t = nullptr;
    ASSERT_EQ(ind_table_new(env_, 1, &t), 0);
    raw()->data->indicators = t;
    ASSERT_EQ(ind_table_append(env_, t, 0, 2, 0, 'L', 2.0, -1, nullptr), 0);
    int failures = 0;
    for (long k = 1; k < 200; ++k) {
        SCOPED_TRACE(k);
        mem_fault_inject_after(k);
        const int rc = build({0, 1, 0, 0}, {1, 1, 5, 5});
        mem_fault_inject_after(0);
        if (rc == 0) {
            ASSERT_NE(sub_, nullptr);
            EXPECT_EQ(sub_->data->ncols, 3);
            break;
        }
        ++failures;
        EXPECT_EQ(rc, ZLMERR_NO_MEMORY);
        EXPECT_EQ(sub_, nullptr);
    }
    EXPECT_GT(failures, 10);
}

// ---------------------------------------------------------------- random boxes

TEST_F(SubmipBuild, RandomBoxesAgreeWithEnumeration) {
    std::mt19937 rng(72);
    std::uniform_int_distribution<int> coef(-3, 3), bound(0, 3), pick(0, 2);
    const int n = 4, m = 3;
    int infeasible_seen = 0, built = 0;
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<Vec> rows(m, Vec(n));
        std::string sense;
        Vec rhs;
        for (auto& r : rows)
            for (auto& a : r) a = coef(rng);
        for (int i = 0; i < m; ++i) {
            sense += "LGE"[pick(rng)];
            rhs.push_back(coef(rng) + 1);
        }
        make(Vec(n, 1.0), Vec(n, 0.0), Vec(n, 3.0), std::string(n, 'I'), rows, sense, rhs);
        Vec lb(n), ub(n);
        for (int j = 0; j < n; ++j) {
            lb[j] = bound(rng);
            ub[j] = pick(rng) == 0 ? lb[j] : std::max<double>(lb[j], bound(rng));
        }
        ASSERT_EQ(build(lb, ub, kSubmipCheckUntouched), 0);
        bool any = false;
        each_point(lb, ub, [&](const Vec& x) { any = any || satisfies(rows, sense, rhs, x, 1e-9); });
        SCOPED_TRACE(trial);
        if (out_.infeasible) {
            ++infeasible_seen;
            EXPECT_FALSE(any);
        }
        // A flagged neighbourhood is never solved, so its rows need not agree.
        if (sub_ == nullptr || out_.infeasible) continue;
        ++built;
        // Every box point: feasible for the source exactly when its image
        // is feasible for the sub-problem.
        const lp_data* d = sub_->data;
        std::vector<Vec> srows;
        for (int i = 0; i < d->nrows; ++i) {
            srows.push_back(Vec(static_cast<std::size_t>(d->ncols)));
            for (int k = 0; k < d->ncols; ++k)
                for (std::int64_t p = d->matbeg[k]; p < d->matbeg[k] + d->matcnt[k]; ++p)
                    if (d->matind[p] == i) srows[i][k] = d->matval[p];
        }
        Vec srhs(d->rhs, d->rhs + d->nrows);
        std::string ssense(d->sense, d->sense + d->nrows);
        each_point(lb, ub, [&](const Vec& x) {
            Vec y(static_cast<std::size_t>(d->ncols));
            for (int k = 0; k < d->ncols; ++k) y[k] = x[rev_[k]];
            EXPECT_EQ(satisfies(srows, ssense, srhs, y, 1e-9), satisfies(rows, sense, rhs, x, 1e-9));
        });
    }
    EXPECT_GT(infeasible_seen, 10);
    EXPECT_GT(built, 25);
}

// ---------------------------------------------------------------- MIPLIB 3

class SubmipMiplib : public SubmipBuild, public ::testing::WithParamInterface<const char*> {};

TEST_P(SubmipMiplib, IntegersFixedAtTheKnownSolutionLeaveAFeasibleSubProblem) {
    const std::string model = GetParam();
    Vec x;
    double best = 0;
    if (!read_miplib(model, &x, &best)) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const lp_data* d = raw()->data;
    Vec lb(d->lb, d->lb + d->ncols), ub(d->ub, d->ub + d->ncols);
    for (int j = 0; j < d->ncols; ++j)
        if (d->ctype[j] != 'C') lb[j] = ub[j] = x[j];
    ASSERT_EQ(build(lb, ub, kSubmipBuildAlways | kSubmipCheckUntouched), 0);
    EXPECT_EQ(out_.infeasible, 0);
    if (sub_ == nullptr) return;  // no continuous column
    const lp_data* s = sub_->data;
    // The continuous values carry about eight digits: tolerances relative
    // to the size of the row's terms.
    const double rel = model == "misc06" || model == "qnet1" ? 1e-4 : 1e-6;
    Vec act(static_cast<std::size_t>(s->nrows), 0.0), scale(static_cast<std::size_t>(s->nrows), 0.0);
    for (int k = 0; k < s->ncols; ++k)
        for (std::int64_t p = s->matbeg[k]; p < s->matbeg[k] + s->matcnt[k]; ++p) {
            act[s->matind[p]] += s->matval[p] * x[rev_[k]];
            scale[s->matind[p]] += std::fabs(s->matval[p] * x[rev_[k]]);
        }
    for (int i = 0; i < s->nrows; ++i) {
        const double a = act[i];
        double lo = 0, hi = 0;
        row_interval(s->sense[i], s->rhs[i], s->rngval != nullptr ? s->rngval[i] : 0, &lo, &hi);
        const double tol = 1e-6 + rel * (scale[i] + std::fabs(s->rhs[i]));
        EXPECT_GE(a, lo - tol) << model << " row " << i;
        EXPECT_LE(a, hi + tol) << model << " row " << i;
    }
    // The objective at the solution is unchanged.
    double full = d->objoffset, part = s->objoffset;
    for (int j = 0; j < d->ncols; ++j) full += d->obj[j] * x[j];
    for (int k = 0; k < s->ncols; ++k) part += s->obj[k] * x[rev_[k]];
    EXPECT_NEAR(part, full, 1e-6 * (1 + std::fabs(full)));
    // With the integers at an optimum, the continuous rest solves to the
    // known optimal objective.
    ASSERT_EQ(mip_chg_prob_type(child_, sub_, 0, nullptr), 0);
    ASSERT_EQ(lpopt_solve_dual(child_, sub_, nullptr), 0);
    EXPECT_TRUE(lp_solution_primal_feasible(sub_));
    double value = 0;
    ASSERT_EQ(lp_get_objval(child_, sub_, &value), 0);
    EXPECT_NEAR(value, best, 1e-6 * (1 + std::fabs(best)));
}

INSTANTIATE_TEST_SUITE_P(Models, SubmipMiplib,
                         ::testing::Values("bell3a", "dcmulti", "egout", "fixnet6", "gesa2", "gesa3", "khb05250",
                                           "misc06", "qnet1", "rgn", "vpm2", "p0201", "flugpl"));

}  // namespace
}  // namespace zelmo
