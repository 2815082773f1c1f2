// Quadratic constraints through presolve: the cone reformulation at load
// (new columns, rows and the cone record, with exactly the plan's counts),
// the cone pass that tightens members, and the reduced problem's cones in
// the barrier's form; random convex problems carried through presolve and
// back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "barrier/cone/cone.hpp"
#include "env/params.hpp"
#include "presolve/driver.hpp"
#include "presolve/parallel/parallel_passes.hpp"
#include "presolve/postsolve/postsolve_replay.hpp"
#include "presolve/presolve_fixture.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/cone_checks.hpp"
#include "qp/qcp/cone_record.hpp"
#include "qp/qcp/qc_fixture.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "qp/qcp/qcp_kkt.hpp"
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

// Columns a presolve step appends (range columns, split integers, product
// columns) are in no cone: the cone table grows with the columns, the
// appended ones have no references and, while duals are recorded, a bound
// slot of 1e20; the columns loaded before keep theirs. A second append
// within the grown capacity changes nothing of the table.
TEST_F(QcpCones, ColumnGrowthCoversAppendedColumns) {
    const std::vector<qc_terms> qcs = {{{}, {}, {0, 1, 2}, {0, 1, 2}, {1, 1, -1}, 'L', 0},
                                       {{}, {}, {3}, {3}, {4}, 'L', 9}};
    for (int duals : {0, 1}) {
        SCOPED_TRACE(duals);
        ASSERT_EQ(param_set_int(env_, ZLM_PARAM_CALCQCPDUALS, duals), 0);
        zlmlp* lp = columns({-3, -3, 0, -3}, {3, 3, 3, 3}, qcs);
        presolve_state* ps = setup(lp);
        ASSERT_NE(ps, nullptr);
        const qc_presolve_info* info = ps->qc_info;
        ASSERT_NE(info, nullptr);
        const int before = ps->orig_cols;
        std::vector<std::vector<int>> kept;
        for (int j = 0; j < before; ++j) kept.push_back(refs(ps, j));
        const int grow = ps->col_cap - before + 1;  // past the capacity
        ASSERT_EQ(pre_add_columns(env_, ps, grow, 'C', 0.0, 0.0, 5.0), 0);
        ASSERT_EQ(ps->orig_cols, before + grow);
        EXPECT_GE(info->columns, ps->orig_cols);
        for (int j = 0; j < before; ++j) EXPECT_EQ(refs(ps, j), kept[j]) << j;
        for (int j = before; j < ps->orig_cols; ++j) {
            EXPECT_EQ(qcp_col_refs(info, j), 0) << j;
            EXPECT_EQ(info->col_begin[j + 1], info->col_begin[j]) << j;
            if (duals == 1) {
                EXPECT_EQ(info->col_bound_aux[j], 1e20) << j;
            }
        }
        const std::int64_t* begins = info->col_begin;
        const int columns = info->columns;
        ASSERT_GT(ps->col_cap, ps->orig_cols);
        ASSERT_EQ(pre_add_columns(env_, ps, 1, 'C', 0.0, 0.0, 5.0), 0);
        EXPECT_EQ(info->col_begin, begins);
        EXPECT_EQ(info->columns, columns);
        EXPECT_EQ(info->col_cone_count[ps->orig_cols - 1], 0);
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
        {"a member pushed past its other bound is infeasible", {-kInf, 3, 0}, {kInf, kInf, 2}, {cone}, "",
         ZLMERR_PRESLV_INF, {}, {}},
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
        // An infeasible cone leaves no duals to rebuild.
        EXPECT_EQ(ps->duals_unavailable != 0, c.status == ZLMERR_PRESLV_INF || ps->qcp_duals == 0);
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
    // Skip bit 15 keeps the driver's pass off (0x800 the implied-bound
    // pass that calls it too): no bound is recorded.
    for (long skip : {0x8800L, 0L}) {
        SCOPED_TRACE(skip);
        zlmlp* lp = columns({-kInf}, {kInf}, {{{}, {}, {0}, {0}, {1}, 'L', 9}}, {1});
        ASSERT_EQ(param_set_long(env_, 1145, skip), 0);
        ASSERT_EQ(ZLMpresolve(handle(), h(lp), ZLM_ALG_AUTOMATIC), 0);
        ASSERT_EQ(param_set_long(env_, 1145, 0), 0);
        ASSERT_NE(lp->presolve, nullptr);
        ASSERT_NE(lp->presolve->reduced_lp, nullptr);
        EXPECT_EQ(cone_form_error(lp->presolve->reduced_lp, false), "");
        EXPECT_EQ(kinds(lp->presolve, 32) + kinds(lp->presolve, 33) > 0, skip == 0);
    }
}


// ---------------------------------------------------------------- the reduced problem

// A convex QCP around a known feasible point x0.
struct qcp_instance {
    small_lp lp;
    std::vector<qc_terms> qcs;
    std::vector<double> qsep;  // separable objective Q (empty: none)
    std::vector<double> x0;
};

double objective_at(const qcp_instance& q) {
    double v = 0.0;
    for (std::size_t j = 0; j < q.x0.size(); ++j) {
        v += q.lp.obj[j] * q.x0[j];
        if (!q.qsep.empty()) v += 0.5 * q.qsep[j] * q.x0[j] * q.x0[j];
    }
    return v;
}

// Random convex QCPs: linear rows, diagonal and factored constraints,
// cones x'x <= h^2 and rotated cones x'x <= p q on columns kept at
// [0, inf), a separable convex objective; every constraint holds at x0
// with some slack.
qcp_instance random_qcp(std::mt19937& rng, int n) {
    std::uniform_real_distribution<double> U(-3, 3), P(0.5, 2.0);
    qcp_instance q;
    q.lp.cols = n;
    q.x0.resize(n);
    q.lp.lb.resize(n);
    q.lp.ub.resize(n);
    q.lp.obj.resize(n);
    const int heads = std::max(2, n / 5);
    for (int j = 0; j < n; ++j) {
        q.x0[j] = U(rng);
        const int kind = static_cast<int>(rng() % 4);
        q.lp.lb[j] = kind == 0 || kind == 2 ? -kInf : q.x0[j] - P(rng);
        q.lp.ub[j] = kind == 0 || kind == 3 ? kInf : q.x0[j] + P(rng);
        q.lp.obj[j] = U(rng);
    }
    // The last columns are heads and rotated pairs: nonnegative.
    for (int j = n - heads; j < n; ++j) {
        q.x0[j] = std::fabs(q.x0[j]);
        q.lp.lb[j] = 0;
        q.lp.ub[j] = kInf;
    }
    auto pick = [&](int from, int to) { return from + static_cast<int>(rng() % static_cast<unsigned>(to - from)); };
    auto distinct = [&](int k, int to) {
        std::vector<int> c;
        while (static_cast<int>(c.size()) < k) {
            const int j = pick(0, to);
            if (std::find(c.begin(), c.end(), j) == c.end()) c.push_back(j);
        }
        return c;
    };
    const int body = n - heads;
    for (int t = 0; t < std::max(1, n / 4); ++t) {
        qc_terms c;
        const int kind = t % 4;
        if (kind == 0) {  // diagonal with a linear part
            double v = 0;
            for (int j : distinct(std::min(3, body), body)) {
                const double d = P(rng);
                c.qr.push_back(j), c.qc.push_back(j), c.qv.push_back(d);
                v += d * q.x0[j] * q.x0[j];
            }
            const int l = pick(0, n);
            c.li = {l};
            c.lv = {U(rng)};
            v += c.lv[0] * q.x0[l];
            c.rhs = v + P(rng);
        } else if (kind == 1) {  // B'B over three columns
            const std::vector<int> cols = distinct(std::min(3, body), body);
            const int k = static_cast<int>(cols.size());
            std::vector<double> B(2 * k);
            for (double& b : B) b = U(rng);
            double v = 0;
            for (int a = 0; a < k; ++a)
                for (int b = 0; b <= a; ++b) {
                    double qab = B[a] * B[b] + B[k + a] * B[k + b];
                    if (a == b) qab += 0.25;  // keeps Q definite
                    const double coef = a == b ? qab : 2 * qab;
                    c.qr.push_back(cols[a]), c.qc.push_back(cols[b]), c.qv.push_back(coef);
                    v += coef * q.x0[cols[a]] * q.x0[cols[b]];
                }
            c.rhs = v + P(rng);
        } else if (kind == 2) {  // a cone on a head column
            const int hcol = pick(body, n);
            double v = 0;
            for (int j : distinct(std::min(2, body), body)) {
                c.qr.push_back(j), c.qc.push_back(j), c.qv.push_back(1);
                v += q.x0[j] * q.x0[j];
            }
            c.qr.push_back(hcol), c.qc.push_back(hcol), c.qv.push_back(-1);
            q.x0[hcol] = std::max(q.x0[hcol], std::sqrt(v) + P(rng));
        } else {  // rotated: x'x <= p q
            const int pc = pick(body, n);
            int qcl = pick(body, n);
            if (qcl == pc) qcl = pc + 1 < n ? pc + 1 : body;
            if (qcl == pc) continue;
            double v = 0;
            for (int j : distinct(std::min(2, body), body)) {
                c.qr.push_back(j), c.qc.push_back(j), c.qv.push_back(1);
                v += q.x0[j] * q.x0[j];
            }
            c.qr.push_back(std::max(pc, qcl)), c.qc.push_back(std::min(pc, qcl)), c.qv.push_back(-1);
            const double s = std::sqrt(v) + P(rng);
            q.x0[pc] = std::max(q.x0[pc], s);
            q.x0[qcl] = std::max(q.x0[qcl], s);
        }
        q.qcs.push_back(c);
    }
    // Cone heads stay above their bodies' norms: recheck after all moves.
    for (qc_terms& c : q.qcs) {
        double s = 0;
        for (std::size_t t = 0; t < c.qv.size(); ++t)
            s += c.qv[t] * q.x0[c.qr[t]] * q.x0[c.qc[t]];
        for (std::size_t t = 0; t < c.lv.size(); ++t) s += c.lv[t] * q.x0[c.li[t]];
        if (c.rhs != 0) c.rhs = std::max(c.rhs, s + 0.5);
    }
    // Linear rows through x0.
    const int m = std::max(1, n / 3);
    q.lp.rows = m;
    q.lp.rhs.resize(m);
    q.lp.sense.resize(m);
    for (int i = 0; i < m; ++i) {
        double v = 0;
        for (int j : distinct(std::min(4, n), n)) {
            const double a = U(rng);
            q.lp.entries.push_back({i, j, a});
            v += a * q.x0[j];
        }
        const char sense = "LGE"[i % 3];
        q.lp.sense[i] = sense;
        q.lp.rhs[i] = sense == 'L' ? v + P(rng) : sense == 'G' ? v - P(rng) : v;
    }
    // A column in no row and no constraint costs nothing (it would make
    // the problem unbounded).
    std::vector<char> used(n, 0);
    for (const triplet& t : q.lp.entries) used[t.col] = 1;
    for (const qc_terms& c : q.qcs) {
        for (int j : c.li) used[j] = 1;
        for (int j : c.qr) used[j] = 1;
        for (int j : c.qc) used[j] = 1;
    }
    for (int j = 0; j < n; ++j)
        if (!used[j]) q.lp.obj[j] = 0.0;
    if (rng() % 2 == 0) {
        q.qsep.resize(n);
        for (double& d : q.qsep) d = rng() % 3 == 0 ? P(rng) : 0.0;
    }
    return q;
}

class QcpReduced : public QcpCones {
protected:
    zlmlp* make(const qcp_instance& q) {
        zlmlp* lp = build(q.lp);
        for (const qc_terms& c : q.qcs) EXPECT_EQ(qc_add(env_, lp, c, nullptr), 0);
        if (!q.qsep.empty()) {
            EXPECT_EQ(ZLMcopyqpsep(handle(), h(lp), q.qsep.data()), 0);
        }
        return lp;
    }
    // Presolve, then the checks of the reduced problem against x0.
    void round_trip(zlmlp* lp, const std::vector<double>& x0, double objective) {
        ASSERT_EQ(ZLMpresolve(handle(), h(lp), ZLM_ALG_AUTOMATIC), 0) << results_;
        const presolve_state* ps = lp->presolve;
        ASSERT_NE(ps, nullptr);
        const zlmlp* red = ps->reduced_lp;
        ASSERT_NE(red, nullptr);
        ZLMCLPptr seen = nullptr;
        ASSERT_EQ(ZLMgetredlp(handle(), h(lp), &seen), 0);
        EXPECT_EQ(reinterpret_cast<const zlmlp*>(seen), red);
        EXPECT_EQ(cone_form_error(red, false), "");
        std::string unknown;
        const std::vector<double> x = carry_point(lp, x0, &unknown);
        ASSERT_EQ(x.size(), static_cast<std::size_t>(red->data->ncols)) << unknown;
        std::string where;
        EXPECT_LT(reduced_violation(red, x, &where), 1e-7) << where;
        EXPECT_NEAR(reduced_objective(red, x), objective, 1e-7 * (1 + std::fabs(objective)));
        std::vector<double> back(x0.size());
        ASSERT_EQ(post_uncrush_x(env_, lp, back.data(), x.data(), static_cast<std::int32_t>(x0.size())), 0);
        for (std::size_t j = 0; j < x0.size(); ++j) EXPECT_NEAR(back[j], x0[j], 1e-7 * (1 + std::fabs(x0[j]))) << j;
    }
};

TEST_F(QcpReduced, BoundsTakeTheBarriersForm) {
    // One cone x0^2 + x1^2 <= x2^2 and columns outside it with the bounds
    // of the cases, each in a row with the cone's columns.
    struct bound_case {
        const char* what;
        double l, u;
        int shift_records;  // kind 26
        int added_rows;     // bound rows beside the cone members' own
    };
    const std::vector<bound_case> table = {
        {"[2, 7] is shifted with a row x' <= 5", 2, 7, 1, 1},
        {"[-inf, 4] is flipped", -kInf, 4, 1, 0},
        {"[0, inf) stays", 0, kInf, 0, 0},
        {"a free column gets a cone of its own", -kInf, kInf, 0, 0},
    };
    for (const bound_case& c : table) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(param_set_int(env_, ZLM_PARAM_REDUCE, 1), 0);
        qcp_instance q;
        q.lp = small_lp{1, 4, {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {0, 3, 1}}, {1, 1, 1, 1}, {0, 0, 0, c.l},
                        {5, 5, 9, c.u}, {20}, {}, "L"};
        q.qcs = {{{}, {}, {0, 1, 2}, {0, 1, 2}, {1, 1, -1}, 'L', 0}};
        q.x0 = {1, 2, 3, c.l > -kInf ? c.l + 1 : c.u < kInf ? c.u - 1 : -2};
        zlmlp* lp = make(q);
        round_trip(lp, q.x0, objective_at(q));
        const presolve_state* ps = lp->presolve;
        EXPECT_EQ(kinds(ps, kPsQcShift), c.shift_records);
        const zlmlp* red = ps->reduced_lp;
        EXPECT_EQ(qcp_get_num_qconstrs(env_, const_cast<zlmlp*>(red)), c.l <= -kInf && c.u >= kInf ? 2 : 1);
        // Body members with bounds [0, 5] each have two rows; the head's
        // upper bound one.
        EXPECT_EQ(red->data->nrows, 1 + 2 + 2 + 1 + c.added_rows);
    }
    ASSERT_EQ(param_set_int(env_, ZLM_PARAM_REDUCE, 3), 0);
}

TEST_F(QcpReduced, ConesGetHeadsAndConstantColumns) {
    ASSERT_EQ(param_set_int(env_, ZLM_PARAM_REDUCE, 1), 0);
    struct const_case {
        const char* what;
        std::vector<double> lb, ub;
        qc_terms qc;
        std::vector<double> x0;
        int added_cols;  // beside the problem's own columns
        bool node;
    };
    const std::vector<const_case> table = {
        // x0^2 + x1^2 <= 4: a head t <= 2 is made.
        {"a headless cone gets a head", {-kInf, -kInf}, {kInf, kInf}, {{}, {}, {0, 1}, {0, 1}, {1, 1}, 'L', 4},
         {0.5, -1}, 1, false},
        // x0^2 + 1 <= x1^2: s >= 1 stands for the constant.
        {"g = 1 gets a constant column", {-kInf, 0}, {kInf, kInf}, {{}, {}, {0, 1}, {0, 1}, {1, -1}, 'L', -1},
         {1, 2}, 1, false},
        {"g = 1e-9 gets none", {-kInf, 0}, {kInf, kInf}, {{}, {}, {0, 1}, {0, 1}, {1, -1}, 'L', -1e-9}, {1, 2}, 0,
         false},
        {"a node problem names its columns NCV", {-kInf, -kInf}, {kInf, kInf},
         {{}, {}, {0, 1}, {0, 1}, {1, 1}, 'L', 4}, {0.5, -1}, 1, true},
    };
    for (const const_case& c : table) {
        SCOPED_TRACE(c.what);
        qcp_instance q;
        q.lp = small_lp{1, 2, {{0, 0, 1}, {0, 1, 1}}, {1, 1}, c.lb, c.ub, {10}, {}, "L"};
        q.qcs = {c.qc};
        q.x0 = c.x0;
        zlmlp* lp = make(q);
        std::vector<std::string> names = {"a", "b"};
        const char* cn[2] = {names[0].c_str(), names[1].c_str()};
        ASSERT_EQ(ZLMchgcolname(handle(), h(lp), 2, std::vector<int>{0, 1}.data(), const_cast<char**>(cn)), 0);
        if (c.node) lp->probtype = kProbNodeQcp;
        round_trip(lp, q.x0, objective_at(q));
        const zlmlp* red = lp->presolve->reduced_lp;
        ASSERT_EQ(red->qconstrs->count, 1);
        int made = 0;
        for (int j = 0; j < red->data->ncols; ++j) {
            const std::string name = red->data->colname != nullptr ? red->data->colname[j] : "";
            if (name.rfind(c.node ? "NCV" : "CV", 0) == 0) ++made;
        }
        EXPECT_EQ(made, c.added_cols);
    }
    ASSERT_EQ(param_set_int(env_, ZLM_PARAM_REDUCE, 3), 0);
}

// x0^2 + 1 <= x1^2 with x1 + x2 = 0 and x2 fixed at 0: the rows pin the
// head at 0 only once presolve runs, and what is left, x0^2 + 1 <= 0, has
// no point. Presolve stops with 1117.
TEST_F(QcpReduced, ConeLeftWithOnlyAPositiveConstantIsInfeasible) {
    qcp_instance q;
    q.lp = small_lp{1, 3, {{0, 1, 1}, {0, 2, 1}}, {1, 1, 0}, {-kInf, 0, 0}, {kInf, kInf, 0}, {0}, {}, "E"};
    q.qcs = {{{}, {}, {0, 1}, {0, 1}, {1, -1}, 'L', -1}};
    zlmlp* lp = make(q);
    EXPECT_EQ(ZLMpresolve(handle(), h(lp), ZLM_ALG_AUTOMATIC), ZLMERR_PRESLV_INF) << results_;
    // The failed presolve leaves no state behind.
    EXPECT_EQ(lp->presolve, nullptr);
}

TEST_F(QcpReduced, ObjectiveBecomesAnEpigraph) {
    ASSERT_EQ(param_set_int(env_, ZLM_PARAM_REDUCE, 1), 0);
    qcp_instance q;
    q.lp = small_lp{1, 3, {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}}, {1, -1, 0.5}, {-kInf, -kInf, 0}, {kInf, kInf, kInf}, {4},
                    {}, "L"};
    q.qcs = {{{}, {}, {0, 1, 2}, {0, 1, 2}, {1, 1, -1}, 'L', 0, "lorentz"}};
    q.qsep = {2, 4, 0};
    q.x0 = {0.5, 0.25, 1};
    zlmlp* lp = make(q);
    ASSERT_EQ(qcp_change_names(env_, lp, 1, std::vector<int>{0}.data(), std::vector<const char*>{"lorentz"}.data()), 0);
    round_trip(lp, q.x0, objective_at(q));
    const zlmlp* red = lp->presolve->reduced_lp;
    ASSERT_NE(red->qconstrs, nullptr);
    std::vector<std::string> names;
    for (int i = 0; i < red->qconstrs->count; ++i) names.push_back(qcp_get_qconstr_name(env_, const_cast<zlmlp*>(red), i));
    EXPECT_NE(std::find(names.begin(), names.end(), "OBJQPART"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "lorentz"), names.end());
    ASSERT_EQ(param_set_int(env_, ZLM_PARAM_REDUCE, 3), 0);
}

TEST_F(QcpReduced, RandomConvexProblemsRoundTrip) {
    ASSERT_EQ(param_set_int(env_, ZLM_PARAM_REDUCE, 1), 0);
    ASSERT_EQ(param_set_int(env_, 1003, 0), 0);
    std::mt19937 rng(156);
    for (int n : {5, 8, 13, 30, 64, 120, 200}) {
        SCOPED_TRACE(n);
        const qcp_instance q = random_qcp(rng, n);
        zlmlp* lp = make(q);
        round_trip(lp, q.x0, objective_at(q));
    }
    ASSERT_EQ(param_set_int(env_, 1003, -1), 0);
    ASSERT_EQ(param_set_int(env_, ZLM_PARAM_REDUCE, 3), 0);
}

// The caller's model of an instance, as the solve tests write it.
cone_model as_model(const qcp_instance& q) {
    cone_model m;
    for (int j = 0; j < q.lp.cols; ++j) m.add_col(q.lp.obj[j], q.lp.lb[j], q.lp.ub[j]);
    m.rows.resize(static_cast<std::size_t>(q.lp.rows));
    for (const triplet& t : q.lp.entries) m.rows[t.row].emplace_back(t.col, t.val);
    for (int i = 0; i < q.lp.rows; ++i) {
        m.rsense.push_back(q.lp.sense[i]);
        m.rhs.push_back(q.lp.rhs[i]);
    }
    for (const qc_terms& c : q.qcs) {
        qc_row r;
        r.li = c.li, r.lv = c.lv, r.qr = c.qr, r.qc = c.qc, r.qv = c.qv, r.sense = c.sense, r.rhs = c.rhs;
        m.qcs.push_back(r);
    }
    m.qsep = q.qsep;
    // A ball around x0 keeps every instance bounded (the random rows and
    // cones alone may leave a ray) and x0 feasible.
    qc_row ball;
    double r2 = 0.0;
    for (int j = 0; j < q.lp.cols; ++j) {
        ball.qr.push_back(j);
        ball.qc.push_back(j);
        ball.qv.push_back(1.0);
        r2 += q.x0[j] * q.x0[j];
    }
    ball.rhs = 4.0 * r2 + 10.0;
    m.qcs.push_back(ball);
    return m;
}

// The same random problems solved by the cone barrier: the answer meets
// the caller's constraints, is no worse than the feasible x0, and the
// duals the replay rebuilds (bounds tightened through the cones among the
// records) meet the caller's KKT conditions, under primal reductions only,
// dual reductions only and both: the dual reductions push records of
// their own (dominated and forced columns) that the replay must rebuild
// duals through too.
TEST_F(QcpReduced, RandomConvexProblemsSolveWithDuals) {
    for (int reduce : {1, 2, 3}) {
        SCOPED_TRACE(reduce);
        std::mt19937 rng(156);
        int with_duals = 0;
        for (int n : {5, 8, 13, 30, 64, 120, 200}) {
            SCOPED_TRACE(n);
            const qcp_instance q = random_qcp(rng, n);
            const cone_model m = as_model(q);
            ConeEnv e;
            ZLMsetintparam(e.env, ZLM_PARAM_CALCQCPDUALS, 2);
            ZLMsetintparam(e.env, ZLM_PARAM_REDUCE, reduce);
            // A curved constraint leaves x about the square root of the gap
            // from the optimum, and stationarity reads the gradients at x.
            ZLMsetdblparam(e.env, ZLM_PARAM_BARQCPEPCOMP, 1e-9);
            e.load(m);
            ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
            EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
            const std::vector<double> x = e.x();
            EXPECT_LT(cone_violation(m, x), 1e-6);
            const double best = objective_at(q);
            EXPECT_LE(cone_objective(m, x), best + 1e-6 * (1.0 + std::fabs(best)));
            EXPECT_NEAR(e.obj(), cone_objective(m, x), 1e-6 * (1.0 + std::fabs(best)));
            std::vector<double> pi(std::max<std::size_t>(m.rows.size(), 1));
            if (ZLMgetpi(e.env, e.lp, pi.data(), 0, static_cast<int>(m.rows.size()) - 1) != 0) continue;
            ++with_duals;
            const duals d = read_duals(e, m);
            // The objective's gradient Q x is read at x too, and the objective's
            // cone leaves x as far from the optimum as the other cones do.
            EXPECT_LT(kkt_residual(m, x, d), q.qsep.empty() ? 1e-5 : 1e-4);
        }
        // Every instance has its duals, those whose objective became a cone
        // too.
        EXPECT_EQ(with_duals, 7);
    }
}

// Under dual reductions presolve may cut off feasible points that cannot
// be optimal (a dominated column at its bound), so x0 need not carry over;
// what must hold is the other direction: the reduced problem's optimum,
// mapped back by post_uncrush_x alone, meets the caller's constraints with
// the reduced objective, and is no worse than the feasible x0.
TEST_F(QcpReduced, UnderDualReductionsTheReducedOptimumMapsBackFeasible) {
    for (int reduce : {2, 3}) {
        SCOPED_TRACE(reduce);
        std::mt19937 rng(156);
        for (int n : {5, 8, 13, 30, 64, 120, 200}) {
            SCOPED_TRACE(n);
            const qcp_instance q = random_qcp(rng, n);
            const cone_model m = as_model(q);
            ConeEnv e;
            ZLMsetintparam(e.env, ZLM_PARAM_REDUCE, reduce);
            e.load(m);
            ASSERT_EQ(ZLMpresolve(e.env, e.lp, ZLM_ALG_BARRIER), 0);
            zlmlp* lp = reinterpret_cast<zlmlp*>(e.lp);
            ASSERT_NE(lp->presolve, nullptr);
            zlmlp* red = lp->presolve->reduced_lp;
            ASSERT_NE(red, nullptr);
            EXPECT_EQ(cone_form_error(red, false), "");
            ASSERT_EQ(socp_optimize(reinterpret_cast<zlmenv*>(e.env), red), 0);
            ZLMLPptr r = reinterpret_cast<ZLMLPptr>(red);
            ASSERT_EQ(ZLMgetstat(e.env, r), ZLM_STAT_OPTIMAL);
            std::vector<double> xr(static_cast<std::size_t>(red->data->ncols));
            ASSERT_EQ(ZLMgetx(e.env, r, xr.data(), 0, red->data->ncols - 1), 0);
            EXPECT_LT(reduced_violation(red, xr), 1e-6);
            std::vector<double> back(static_cast<std::size_t>(q.lp.cols));
            ASSERT_EQ(post_uncrush_x(reinterpret_cast<zlmenv*>(e.env), lp, back.data(), xr.data(),
                                     static_cast<std::int32_t>(back.size())),
                      0);
            // A cone row met to e leaves its squared form off by about
            // twice the head times e.
            EXPECT_LT(cone_violation(m, back), 1e-5);
            const double best = objective_at(q), reached = cone_objective(m, back);
            EXPECT_NEAR(reached, reduced_objective(red, xr), 1e-7 * (1.0 + std::fabs(reached)));
            EXPECT_LE(reached, best + 1e-6 * (1.0 + std::fabs(best)));
        }
    }
}

TEST_F(QcpReduced, SameResultOnOneAndEightThreads) {
    std::mt19937 rng(7);
    const qcp_instance q = random_qcp(rng, 60);
    std::vector<std::vector<double>> seen;
    for (int threads : {1, 8}) {
        ASSERT_EQ(param_set_int(env_, ZLM_PARAM_THREADS, threads), 0);
        zlmlp* lp = make(q);
        ASSERT_EQ(ZLMpresolve(handle(), h(lp), ZLM_ALG_AUTOMATIC), 0);
        const zlmlp* red = lp->presolve->reduced_lp;
        ASSERT_NE(red, nullptr);
        const lp_data* d = red->data;
        std::vector<double> v = {double(d->ncols), double(d->nrows), d->objoffset};
        for (int j = 0; j < d->ncols; ++j) {
            v.insert(v.end(), {d->lb[j], d->ub[j], d->obj[j], double(d->matcnt[j])});
            for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
                v.insert(v.end(), {double(d->matind[p]), d->matval[p]});
        }
        for (int i = 0; i < d->nrows; ++i) v.insert(v.end(), {d->rhs[i], double(d->sense[i])});
        for (int i = 0; red->qconstrs != nullptr && i < red->qconstrs->count; ++i)
            for (std::int64_t t = 0; t < red->qconstrs->items[i]->quad_count; ++t)
                v.push_back(red->qconstrs->items[i]->quad_col[t]);
        for (const postsolve_record* r = lp->presolve->reduction_list; r != nullptr; r = r->next)
            v.insert(v.end(), {double(r->kind), double(r->index), r->a});
        seen.push_back(v);
    }
    EXPECT_EQ(seen[0], seen[1]);
    ASSERT_EQ(param_set_int(env_, ZLM_PARAM_THREADS, 0), 0);
}

TEST_F(QcpReduced, AllocationFailuresAreReported) {
    std::mt19937 rng(11);
    const qcp_instance q = random_qcp(rng, 12);
    int failures = 0;
    for (long k = 1; k < 5000; ++k) {
        zlmlp* lp = make(q);
        mem_fault_inject_after(k);
        const int rc = ZLMpresolve(handle(), h(lp), ZLM_ALG_AUTOMATIC);
        mem_fault_inject_after(0);
        if (rc == 0) {
            ASSERT_NE(lp->presolve, nullptr);
            EXPECT_EQ(cone_form_error(lp->presolve->reduced_lp, false), "");
            break;
        }
        ++failures;
        EXPECT_EQ(rc, ZLMERR_NO_MEMORY) << k;
    }
    EXPECT_GT(failures, 20);
}

TEST_F(QcpReduced, WrittenReducedProblemReadsBack) {
    // ZLMpreslvwrite writes the reduced problem as a SAV file; the LP
    // writer takes the reduced problem itself. Both read back with the
    // same sizes and cones.
    std::mt19937 rng(3);
    const qcp_instance q = random_qcp(rng, 20);
    for (const char* type : {"SAV", "LP"}) {
        SCOPED_TRACE(type);
        zlmlp* lp = make(q);
        const std::string file = testing::TempDir() + "qcp_cones_reduced." + type;
        double offset = 0;
        if (std::string(type) == "SAV") {
            ASSERT_EQ(ZLMpreslvwrite(handle(), h(lp), file.c_str(), &offset), 0) << results_;
        }
        ASSERT_EQ(ZLMpresolve(handle(), h(lp), ZLM_ALG_AUTOMATIC), 0);
        zlmlp* red = lp->presolve->reduced_lp;
        if (std::string(type) == "LP") {
            ASSERT_EQ(ZLMwriteprob(handle(), h(red), file.c_str(), "LP"), 0);
        }
        int st = 0;
        ZLMLPptr back = ZLMcreateprob(handle(), &st, "back");
        ASSERT_EQ(st, 0);
        ASSERT_EQ(ZLMreadcopyprob(handle(), back, file.c_str(), type), 0);
        const zlmlp* b = reinterpret_cast<zlmlp*>(back);
        EXPECT_EQ(b->data->ncols, red->data->ncols);
        EXPECT_EQ(b->data->nrows, red->data->nrows);
        EXPECT_EQ(ZLMgetnumqconstrs(handle(), back), qcp_get_num_qconstrs(env_, red));
        EXPECT_EQ(cone_form_error(b, false), "");
        ZLMfreeprob(handle(), &back);
        if (!HasFailure()) std::remove(file.c_str());
    }
}


TEST_F(QcpReduced, MixedIntegerProblemKeepsItsCones) {
    // x0^2 + x1^2 <= x2^2 with x0 integer in [-3, 3], and a row: the MIP
    // presolve carries the cone into the reduced MIQCP, bounds left alone.
    small_lp s{1, 3, {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}}, {1, 1, 1}, {-3, -5, 0}, {3, 5, 10}, {12}, {}, "L", "ICC"};
    zlmlp* lp = build(s);
    ASSERT_EQ(qc_add(env_, lp, {{}, {}, {0, 1, 2}, {0, 1, 2}, {1, 1, -1}, 'L', 0}, nullptr), 0);
    ASSERT_EQ(ZLMpresolve(handle(), h(lp), ZLM_ALG_AUTOMATIC), 0) << results_;
    ASSERT_NE(lp->presolve, nullptr);
    const zlmlp* red = lp->presolve->reduced_lp;
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(cone_form_error(red, true), "");
    EXPECT_EQ(qcp_get_num_qconstrs(env_, const_cast<zlmlp*>(red)), 1);
}


TEST_F(QcpReduced, MarosMeszarosObjectivesBecomeCones) {
    // Convex QPs of the Maros-Meszaros set with a ball constraint added:
    // the objective's Q (factored) and the ball become cones, presolve
    // runs to the end, and the reduced problem is in cone form.
    const std::string dir = std::string(ZELMO_TEST_DATA) + "/maros-meszaros/";
    if (std::FILE* f = std::fopen((dir + "models.tsv").c_str(), "r"); f == nullptr) {
        GTEST_SKIP() << "needs ../shared/data/maros-meszaros";
    } else {
        std::fclose(f);
    }
    int tried = 0;
    for (const char* name : {"HS21", "HS35", "HS51", "HS118", "DUAL1", "QAFIRO", "QADLITTL"}) {
        SCOPED_TRACE(name);
        const std::string path = dir + name + ".mps.gz";
        if (std::FILE* f = std::fopen(path.c_str(), "r"); f == nullptr) {
            continue;
        } else {
            std::fclose(f);
        }
        int st = 0;
        ZLMLPptr p = ZLMcreateprob(handle(), &st, name);
        ASSERT_EQ(st, 0);
        ASSERT_EQ(ZLMreadcopyprob(handle(), p, path.c_str(), "MPS"), 0);
        zlmlp* lp = reinterpret_cast<zlmlp*>(p);
        const int n = lp->data->ncols;
        std::vector<int> cols(n);
        std::vector<double> ones(n, 1.0);
        for (int j = 0; j < n; ++j) cols[j] = j;
        ASSERT_EQ(ZLMaddqconstr(handle(), p, 0, n, 1e8, 'L', nullptr, nullptr, cols.data(), cols.data(), ones.data(),
                                "ball"),
                  0);
        EXPECT_EQ(ZLMpresolve(handle(), p, ZLM_ALG_AUTOMATIC), 0) << results_;
        if (lp->presolve != nullptr && lp->presolve->reduced_lp != nullptr) {
            const zlmlp* red = lp->presolve->reduced_lp;
            EXPECT_EQ(cone_form_error(red, false), "");
            EXPECT_GE(qcp_get_num_qconstrs(env_, const_cast<zlmlp*>(red)), 2);
            ++tried;
        }
        ZLMfreeprob(handle(), &p);
    }
    EXPECT_GE(tried, 5);
}

}  // namespace
}  // namespace zelmo::test
