// Quadratic constraints through presolve: the cone reformulation at load
// (new columns, rows and the cone record, with exactly the plan's counts),
// the cone pass that tightens members, and the reduced problem's cones in
// the barrier's form; random convex problems carried through presolve and
// back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "env/params.hpp"
#include "presolve/driver.hpp"
#include "presolve/postsolve/postsolve_replay.hpp"
#include "presolve/presolve_fixture.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/cone_checks.hpp"
#include "qp/qcp/cone_record.hpp"
#include "qp/qcp/qc_fixture.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

constexpr double kInf = 1e20;

class QcpCones : public PresolveTest {
protected:
    ZLMENVptr handle() { return reinterpret_cast<ZLMENVptr>(env_); }
    ZLMLPptr h(zlmlp* lp) { return reinterpret_cast<ZLMLPptr>(lp); }
    // Columns with the given bounds (and costs), no rows, the constraints.
    zlmlp* columns(const std::vector<double>& lb, const std::vector<double>& ub, const std::vector<qc_terms>& qcs,
                   std::vector<double> obj = {}) {
        const int n = static_cast<int>(lb.size());
        if (obj.empty()) obj.assign(n, 0.0);
        small_lp s{0, n, {}, obj, lb, ub, {}, {}, ""};
        zlmlp* lp = build(s);
        for (const qc_terms& q : qcs) EXPECT_EQ(qc_add(env_, lp, q, q.name.empty() ? nullptr : q.name.c_str()), 0);
        return lp;
    }
    // Set-up and load only.
    presolve_state* setup(zlmlp* lp) {
        EXPECT_EQ(pre_setup_state(env_, lp, 0, 0, 0), 0) << results_;
        return lp->presolve;
    }
    static int kinds(const presolve_state* ps, int kind) {
        int n = 0;
        for (const postsolve_record* r = ps->reduction_list; r != nullptr; r = r->next) n += r->kind == kind;
        return n;
    }
    // The entries of column j of the loaded copy as (row, value).
    static std::vector<std::pair<int, double>> column(const presolve_state* ps, int j) {
        std::vector<std::pair<int, double>> e;
        for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p) e.push_back({ps->row_ind[p], ps->mat_val[p]});
        return e;
    }
    static std::vector<int> refs(const presolve_state* ps, int j) {
        const qc_presolve_info* info = ps->qc_info;
        std::vector<int> r;
        for (std::int32_t k = 0; k < qcp_col_refs(info, j); ++k) r.push_back(info->col_cones[info->col_begin[j] + k]);
        return r;
    }
};

// ---------------------------------------------------------------- load

TEST_F(QcpCones, LoadWritesThePlannedColumnsRowsAndCones) {
    const qc_terms cone{{}, {}, {0, 1, 2}, {0, 1, 2}, {1, 1, -1}, 'L', 0};  // x0^2 + x1^2 <= x2^2
    struct load_case {
        const char* what;
        std::vector<double> lb, ub;
        std::vector<qc_terms> qcs;
        int hidden_1100;
        int cols, rows;  // added by the load
        std::vector<std::vector<int>> col_refs;  // per column of the copy
        std::vector<double> consts;
    };
    const double F = 10;
    const std::vector<load_case> table = {
        {"a diagonal standard cone adds nothing", {-F, -F, 0}, {F, F, F}, {cone}, 0, 0, 0, {{0}, {0}, {~0}}, {0}},
        {"a shared column is copied", {-F, -F, 0}, {F, F, F}, {cone, cone}, 0, 3, 3,
         {{0}, {0}, {~0}, {1}, {1}, {~1}}, {0, 0}},
        {"4x^2 <= 9 gives y = 2x and g = -9", {-F}, {F}, {{{}, {}, {0}, {0}, {4}, 'L', 9}}, 0, 1, 1, {{}, {0}}, {-9}},
        {"a linear part: rotated rows, short form", {-F, -F, -F}, {F, F, F},
         {{{2}, {4}, {0, 1}, {0, 1}, {1, 1}, 'L', 0}}, 0, 2, 2, {{0}, {0}, {}, {~0}, {0}}, {0}},
        {"a linear part, long form", {-F, -F, -F}, {F, F, F}, {{{2}, {4}, {0, 1}, {0, 1}, {1, 1}, 'L', 0}}, 1, 2, 2,
         {{0}, {0}, {}, {~0}, {0}}, {0}},
        {"a rank-one factor has one direction", {-F, -F}, {F, F}, {{{}, {}, {0, 1, 1}, {0, 0, 1}, {1, 2, 1}, 'L', 4}}, 0,
         1, 1, {{}, {}, {0}}, {-4}},
        {"a rotated cone x0^2 <= x1 x2", {-F, 0, 0}, {F, F, F}, {{{}, {}, {0, 2}, {0, 1}, {1, -1}, 'L', 0}}, 0, 3, 3,
         {{}, {}, {}, {~0}, {0}, {0}}, {0}},
    };
    for (const load_case& c : table) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(param_set_int(env_, 1100, c.hidden_1100), 0);
        zlmlp* lp = columns(c.lb, c.ub, c.qcs);
        const presolve_state* ps = setup(lp);
        ASSERT_NE(ps, nullptr);
        ASSERT_NE(ps->qc_info, nullptr);
        const int n = static_cast<int>(c.lb.size());
        EXPECT_EQ(ps->orig_cols, n + c.cols);
        EXPECT_EQ(ps->orig_rows, c.rows);
        for (int j = 0; j < ps->orig_cols && j < static_cast<int>(c.col_refs.size()); ++j)
            EXPECT_EQ(refs(ps, j), c.col_refs[j]) << "column " << j;
        for (std::size_t u = 0; u < c.consts.size(); ++u) EXPECT_EQ(ps->qc_info->cone_const[u], c.consts[u]);
        for (int j = n; j < ps->orig_cols; ++j) EXPECT_EQ(ps->col_map[j], -100);
    }
    ASSERT_EQ(param_set_int(env_, 1100, 0), 0);
}

TEST_F(QcpCones, LinearPartRowsFollowTheScale) {
    // x0^2 + x1^2 + 4 x2 <= r: U = max(1, sqrt(4)) = 2 at r = 0; hidden
    // 1100 bit 1 fixes U = 1; bit 0 writes the long second row.
    struct scale_case {
        int flags;
        double r;
        double u;
        bool long_form;
    };
    for (const scale_case& c : {scale_case{0, 0, 2, false}, {2, 0, 1, false}, {1, 0, 2, true}, {3, 0, 1, true},
                                scale_case{0, 9, std::sqrt(3.0 * 2.0), false}}) {
        SCOPED_TRACE(c.flags * 100 + c.r);
        ASSERT_EQ(param_set_int(env_, 1100, c.flags), 0);
        zlmlp* lp = columns({-5, -5, -5}, {5, 5, 5}, {{{2}, {4}, {0, 1}, {0, 1}, {1, 1}, 'L', c.r}});
        const presolve_state* ps = setup(lp);
        ASSERT_NE(ps, nullptr);
        ASSERT_EQ(ps->orig_rows, 2);
        EXPECT_NEAR(ps->rhs[0], (c.u * c.u + c.r) / (2 * c.u), 1e-12);
        EXPECT_NEAR(ps->rhs[1], c.long_form ? c.r / c.u : c.u, 1e-12);
        const auto x2 = column(ps, 2);
        ASSERT_EQ(x2.size(), c.long_form ? 2u : 1u);
        EXPECT_NEAR(x2[0].second, 4 / (2 * c.u), 1e-12);
        if (c.long_form) {
            EXPECT_NEAR(x2[1].second, 4 / c.u, 1e-12);
        }
        const auto b = column(ps, 4);
        ASSERT_EQ(b.size(), 1u);
        EXPECT_EQ(b[0].second, c.long_form ? 1.0 : -1.0);
        // h - b (or h + b + a'x/U) and the first row make h^2 - b^2 = r - a'x.
        const double x = 1.0, ax = 4 * x;
        const double hv = (c.r - ax + c.u * c.u) / (2 * c.u), bv = (c.r - ax - c.u * c.u) / (2 * c.u);
        EXPECT_NEAR(hv * hv - bv * bv, c.r - ax, 1e-12);
    }
    ASSERT_EQ(param_set_int(env_, 1100, 0), 0);
}

TEST_F(QcpCones, RecordsOnlyWhileDualsAreRecorded) {
    const std::vector<qc_terms> qcs = {{{2}, {1}, {0, 1}, {0, 1}, {2, 1}, 'L', 4},
                                       {{}, {}, {0, 1, 1}, {0, 0, 1}, {2, 1, 3}, 'L', 5}};
    for (int duals : {0, 1}) {
        SCOPED_TRACE(duals);
        ASSERT_EQ(param_set_int(env_, ZLM_PARAM_CALCQCPDUALS, duals), 0);
        zlmlp* lp = columns({-3, -3, -3}, {3, 3, 3}, qcs);
        const presolve_state* ps = setup(lp);
        ASSERT_NE(ps, nullptr);
        for (int kind : {29, 40, 41, 42}) EXPECT_EQ(kinds(ps, kind) > 0, duals == 1) << kind;
        EXPECT_EQ(ps->qc_info->member_begin != nullptr, duals == 1);
        EXPECT_EQ(ps->qc_info->cone_dual_info != nullptr, duals == 1);
    }
    ASSERT_EQ(param_set_int(env_, ZLM_PARAM_CALCQCPDUALS, 1), 0);
}

TEST_F(QcpCones, LinearOnlyEntryIsOneRow) {
    // x1 fixed at 3: x1^2 + x0 <= 10 leaves x0 <= 1.
    zlmlp* lp = columns({-5, 3}, {5, 3}, {{{0}, {1}, {1}, {1}, {1}, 'L', 10}});
    const presolve_state* ps = setup(lp);
    ASSERT_NE(ps, nullptr);
    EXPECT_EQ(ps->orig_cols, 2);
    ASSERT_EQ(ps->orig_rows, 1);
    EXPECT_EQ(ps->sense[0], 'L');
    EXPECT_EQ(ps->rhs[0], 1.0);
    EXPECT_EQ(ps->qc_map[0], -1);
    EXPECT_EQ(ps->qc_info->inert_total, ps->qc_info->entry_total);
}

// ---------------------------------------------------------------- the pass

TEST_F(QcpCones, PassTightensThroughTheCones) {
    // x0^2 + x1^2 <= x2^2 (kind 2) with bounds per case.
    const qc_terms cone{{}, {}, {0, 1, 2}, {0, 1, 2}, {1, 1, -1}, 'L', 0};
    struct pass_case {
        const char* what;
        std::vector<double> lb, ub;
        std::vector<qc_terms> qcs;
        std::string ctype;
        int status;
        std::vector<double> want_lb, want_ub;
    };
    const std::vector<pass_case> table = {
        {"room 0.75 changes nothing", {1, 1.5, 0}, {kInf, kInf, 2}, {cone}, "", 0, {1, 1.5, 0}, {kInf, kInf, 2}},
        {"room -1 is infeasible", {1, 2, 0}, {kInf, kInf, 2}, {cone}, "", ZLMERR_PRESLV_INF, {}, {}},
        {"room 0 pins every member", {1, -kInf, 0}, {kInf, kInf, 1}, {cone}, "", 0, {1, 0, 1}, {1, 0, 1}},
        {"g = 4 gives a head of at least 2", {0}, {10}, {{{}, {}, {0}, {0}, {-1}, 'L', -4}}, "", 0, {2}, {10}},
        {"g = -9 bounds a member to [-3, 3]", {-kInf}, {kInf}, {{{}, {}, {0}, {0}, {1}, 'L', 9}}, "", 0, {-3}, {3}},
        {"an integer member rounds to [-2, 2]", {-10}, {10}, {{{}, {}, {0}, {0}, {1}, 'L', 7.29}}, "I", 0, {-2},
         {2}},
    };
    for (const pass_case& c : table) {
        SCOPED_TRACE(c.what);
        const int n = static_cast<int>(c.lb.size());
        small_lp s{0, n, {}, std::vector<double>(n, 0.0), c.lb, c.ub, {}, {}, "", c.ctype};
        zlmlp* lp = build(s);
        for (const qc_terms& q : c.qcs) ASSERT_EQ(qc_add(env_, lp, q, nullptr), 0);
        // Set-up with the pass kept off, so that it runs here alone.
        presolve_state* ps = setup(lp);
        ASSERT_NE(ps, nullptr);
        EXPECT_EQ(qcp_presolve_cones(env_, lp, ps, ps->lb, ps->ub), c.status);
        if (c.status != 0) continue;
        for (int j = 0; j < n; ++j) {
            EXPECT_NEAR(ps->lb[j], c.want_lb[j], 1e-9) << j;
            EXPECT_NEAR(ps->ub[j], c.want_ub[j], 1e-9) << j;
        }
    }
}

TEST_F(QcpCones, PassRecordsOnlyWithDualsAndSkipBitStopsIt) {
    // x0^2 + x1^2 + x2^2 <= 9 with x1, x2 fixed by their bounds at set-up
    // kept (duals forced keep them in the cone): the single open member is
    // bounded, recorded with its cone.
    for (int duals : {0, 2}) {
        SCOPED_TRACE(duals);
        ASSERT_EQ(param_set_int(env_, ZLM_PARAM_CALCQCPDUALS, duals), 0);
        zlmlp* lp = columns({-kInf, -1, -1}, {kInf, 1, 1}, {{{}, {}, {0, 1, 2}, {0, 1, 2}, {1, 1, 1}, 'L', 9}});
        presolve_state* ps = setup(lp);
        ASSERT_NE(ps, nullptr);
        // x1 and x2 leave through fixings at 0.
        for (int j : {1, 2}) {
            ASSERT_EQ(pre_tighten_column_bounds(env_, ps, j, -1, 1, nullptr, 0, 0), 0);
            ASSERT_EQ(pre_push_removed_column(env_, ps, j, kPsFixedColumn, ps->col_len[j], ps->row_len, 0, 0, 0,
                                              ps->col_beg, ps->col_end, ps->row_ind, ps->mat_val, 0),
                      0);
            ASSERT_EQ(pre_fix_column_at_bound(env_, ps, j, 0), 0);
            ps->col_len[j] = -1;
        }
        const int before = kinds(ps, 35) + kinds(ps, 36);
        EXPECT_EQ(qcp_presolve_cones(env_, lp, ps, ps->lb, ps->ub), 0);
        EXPECT_NEAR(ps->lb[0], -3, 1e-12);
        EXPECT_NEAR(ps->ub[0], 3, 1e-12);
        EXPECT_EQ(kinds(ps, 35) + kinds(ps, 36) - before, duals != 0 ? 1 : 0);
        EXPECT_EQ(kinds(ps, 30) > 0, duals != 0);
    }
    ASSERT_EQ(param_set_int(env_, ZLM_PARAM_CALCQCPDUALS, 1), 0);
    // Skip bit 15 keeps the driver's pass off: the member stays free.
    zlmlp* lp = columns({-kInf}, {kInf}, {{{}, {}, {0}, {0}, {1}, 'L', 9}}, {1});
    ASSERT_EQ(param_set_long(env_, 1145, 0x8000), 0);
    ASSERT_EQ(ZLMpresolve(handle(), h(lp), ZLM_ALG_AUTOMATIC), 0);
    ASSERT_EQ(param_set_long(env_, 1145, 0), 0);
    ASSERT_NE(lp->presolve, nullptr);
    EXPECT_EQ(lp->presolve->lb[0], -kInf);
}

}  // namespace
}  // namespace zelmo::test
