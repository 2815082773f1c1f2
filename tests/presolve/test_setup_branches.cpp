// The branches of presolve set-up and of the reduced-problem build beside
// the plain LP: convexity of Q and what set-up decides about it, the
// reformulated working copy of a MIP, the Benders partition and record,
// symmetric patterns, and the MIP lines of the summary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/benders/benders.hpp"
#include "cholesky/ldl/ldl.hpp"
#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "env/errors.hpp"
#include "presolve/driver.hpp"
#include "presolve_fixture.hpp"
#include "problem/queries.hpp"
#include "qp/qp.hpp"
#include "runtime/clock.hpp"
#include "qp/qp_factor.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
int bend_is_internal_problem(const zlmlp* lp);
int symmetry_patterns(zlmenv* env, zlmlp* lp, int* outcome);
}  // namespace zelmo

namespace zelmo::test {
namespace {

struct q_entry {
    int i, j;
    double v;
};

class SetupBranches : public PresolveTest {
protected:
    void SetUp() override {
        PresolveTest::SetUp();
        ASSERT_EQ(chan_add_func_dest(env_, env_->channel[kChanWarning], &warnings_, capture), 0);
        ASSERT_EQ(chan_add_func_dest(env_, env_->channel[kChanError], &errors_, capture), 0);
    }
    // Q from the listed entries, both halves of a pair given.
    void set_q(zlmlp* lp, const std::vector<q_entry>& q) {
        std::vector<std::int32_t> i, j;
        std::vector<double> v;
        for (const q_entry& e : q) {
            i.push_back(e.i);
            j.push_back(e.j);
            v.push_back(e.v);
        }
        ASSERT_EQ(q_apply_pending(env_, lp, static_cast<std::int64_t>(v.size()), i.data(), j.data(), v.data()), 0);
        lp_set_type(lp);
    }
    // min over three columns in [0, 5] with one row x0 + x1 + x2 >= 1.
    zlmlp* three_columns(const std::string& ctype = {}) {
        small_lp s;
        s.rows = 1;
        s.cols = 3;
        s.entries = {{0, 0, 1.0}, {0, 1, 1.0}, {0, 2, 1.0}};
        s.ub = {5, 5, 5};
        s.rhs = {1};
        s.sense = "G";
        s.obj = {1, 1, 1};
        s.ctype = ctype;
        return build(s);
    }
    std::string warnings_, errors_;
};

// The quick test, the factor and the fixed-terms test on small Q, as one
// table. The 3 x 3 case passes every 2 x 2 minor and only the factor shows
// that it is indefinite.
TEST_F(SetupBranches, ConvexityOfQ) {
    struct Case {
        const char* what;
        std::vector<q_entry> q;
        int sense;
        int quick_before;  // without a factor
        int indefinite;    // negative pivots of the factor
        int convex;        // with the factor
        int fixed = 1;     // every term on x0 or x1
    } cases[] = {
        {"definite", {{0, 0, 2}, {0, 1, 1}, {1, 0, 1}, {1, 1, 2}}, 1, 1, 0, 1},
        {"singular", {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}}, 1, 1, 0, 1},
        {"negative diagonal", {{0, 0, -1}, {1, 1, 1}, {0, 1, 0.5}, {1, 0, 0.5}}, 1, 0, 1, 0},
        {"2 x 2 minor", {{0, 0, 1}, {0, 1, 2}, {1, 0, 2}, {1, 1, 1}}, 1, 0, 1, 0},
        {"3 x 3 only",
         {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {0, 1, 1}, {1, 0, 1}, {0, 2, -1}, {2, 0, -1}, {1, 2, 1}, {2, 1, 1}},
         1,
         1,
         1,
         0,
         0},
        {"concave, maximized", {{0, 0, -2}, {0, 1, 1}, {1, 0, 1}, {1, 1, -2}}, -1, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zlmlp* lp = three_columns();
        lp->data->objsense = c.sense;
        set_q(lp, c.q);
        EXPECT_EQ(qp_quick_convexity_test(lp, 1, nullptr), c.quick_before);
        ASSERT_EQ(qp_factor_q(env_, lp->q_obj, c.sense), 0);
        const auto* f = static_cast<const qp_q_factor*>(lp->q_obj->chol);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->indef_count > 0, c.indefinite == 1);
        EXPECT_EQ(f->perturb < -1e-10, c.indefinite == 1);
        EXPECT_EQ(qp_is_convex(lp, 1, nullptr), c.convex);
        EXPECT_EQ(qp_quick_convexity_test(lp, 0, nullptr), c.convex);
        EXPECT_EQ(qp_terms_all_fixed(lp, nullptr), 0);
        // A factor made for the other objective sense is not used.
        lp->data->objsense = -c.sense;
        EXPECT_EQ(qp_current_factor(lp), nullptr);
        lp->data->objsense = c.sense;
        // Fixing the first two columns leaves no free quadratic term but
        // those of x2.
        lp->data->ub[0] = lp->data->lb[0];
        lp->data->ub[1] = lp->data->lb[1];
        EXPECT_EQ(qp_terms_all_fixed(lp, nullptr), c.fixed);
    }
}

// What set-up decides about Q for each method, target and hidden setting;
// an indefinite Q that nothing allows ends set-up with -5002 and its
// messages, the continuous target-3 case too (only the MIP optimizer meets
// that target).
TEST_F(SetupBranches, QuadraticObjectiveDecisions) {
    const std::vector<q_entry> convex = {{0, 0, 2}, {0, 1, 1}, {1, 0, 1}, {1, 1, 2}};
    const std::vector<q_entry> indefinite = {{0, 0, 1}, {0, 1, 2}, {1, 0, 2}, {1, 1, 1}};
    const std::vector<q_entry> on_fixed = {{0, 0, -1}, {0, 1, 2}, {1, 0, 2}};
    struct Case {
        const char* what;
        const std::vector<q_entry>* q;
        int method, target, h25;
        const char* ctype;
        int rc, strict, convex;
        bool factored;
        const char* error;    // on the error channel
        const char* warning;  // on the warning channel
        const char* result;   // on the results channel
        int h26 = 0;          // hidden 1126 when set
        int ldl = 0;          // Q takes its LDL form
        int chol = 0;         // Q takes its Cholesky form
    } cases[] = {
        {"convex, dual simplex", &convex, 2, 0, 0, "", 0, 1, 1, true, nullptr, nullptr, nullptr},
        {"convex, barrier", &convex, 4, 0, 0, "", 0, 0, 1, true, nullptr, nullptr, nullptr, 0, 0, 1},
        {"convex, barrier, 1126 off", &convex, 4, 0, 0, "", 0, 0, 1, true, nullptr, nullptr, nullptr, -1, 0, 0},
        {"indefinite, dual simplex", &indefinite, 2, 0, 0, "", -ZLMERR_Q_NOT_POS_DEF, 1, 0, true, "objective",
         "QP with an indefinite objective can be solved\nto local optimality", nullptr},
        {"indefinite, barrier, local target", &indefinite, 4, 2, 0, "", 0, 0, 0, true, nullptr, nullptr,
         "Note: Q in objective is not positive semi-definite.\n"},
        {"indefinite, barrier, local target, 1126 at 2", &indefinite, 4, 2, 0, "", 0, 0, 0, true, nullptr, nullptr,
         "Note: Q in objective is not positive semi-definite.\n", 2, 1},
        {"indefinite, barrier, local target, 1126 at 1", &indefinite, 4, 2, 0, "", 0, 0, 0, true, nullptr, nullptr,
         nullptr, 1, 0},
        {"indefinite, global target, continuous", &indefinite, 4, 3, 0, "", -ZLMERR_Q_NOT_POS_DEF, 0, 0, true,
         "objective", "QP with an indefinite objective is solved to global optimality\nwith optimality target 3",
         nullptr},
        {"indefinite, hidden 1125 on", &indefinite, 4, 2, 1, "", -ZLMERR_Q_NOT_POS_DEF, 0, 0, true, "objective",
         nullptr, nullptr},
        {"indefinite on a fixed column", &on_fixed, 2, 0, 0, "", 0, 1, 0, true, nullptr, nullptr, nullptr},
        {"MIQP, target 0: nothing tested", &indefinite, 2, 0, 0, "ICC", 0, 0, 1, false, nullptr, nullptr, nullptr},
        {"MIQP, local target", &indefinite, 2, 2, 0, "ICC", -ZLMERR_Q_NOT_POS_DEF, 1, 0, true, "objective",
         "MIQP with an indefinite objective", nullptr},
        // General integers in [0, 5] keep Q and its cross terms for the
        // product columns, as binary and continuous factors do.
        {"MIQP with general integers, global target", &indefinite, 2, 3, 0, "ICC", 0, 1, 0, true, nullptr, nullptr,
         "Note: Q in objective is not positive semi-definite.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(param_set_int(env_, ZLM_PARAM_OPTIMALITYTARGET, c.target), 0);
        ASSERT_EQ(param_set_int(env_, 1125, c.h25), 0);
        ASSERT_EQ(param_set_int(env_, 1126, c.h26 > 0 ? c.h26 : c.h26 < 0 ? 0 : 1), 0);
        zlmlp* lp = three_columns(c.ctype);
        if (c.q == &on_fixed) lp->data->lb[0] = lp->data->ub[0] = 1.0;
        set_q(lp, *c.q);
        errors_.clear();
        warnings_.clear();
        results_.clear();
        const int rc = pre_setup_state(env_, lp, c.method, 0, 0);
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(lp->q_obj->chol != nullptr, c.factored);
        if (c.error != nullptr) {
            EXPECT_NE(errors_.find(c.error), std::string::npos) << errors_;
        }
        if (c.warning != nullptr) {
            EXPECT_NE(warnings_.find(c.warning), std::string::npos) << warnings_;
        }
        if (c.result != nullptr) {
            EXPECT_NE(results_.find(c.result), std::string::npos) << results_;
        }
        if (rc == 0) {
            const presolve_state* ps = lp->presolve;
            ASSERT_NE(ps, nullptr);
            EXPECT_EQ(ps->qp_strict, c.strict);
            EXPECT_EQ(ps->qp_convex, c.convex);
            // Q is kept as it is unless a factor form is asked for. The
            // Cholesky form of the 2 x 2 Q appends two free columns with a
            // unit square each and two rows: the two factor columns touch
            // x0 and x1 three times, and each new column holds its -1.
            EXPECT_EQ(ps->qp_use_factor, c.chol);
            EXPECT_EQ(ps->qp_lin_binary, 0);
            EXPECT_EQ(ps->qp_use_ldl, c.ldl);
            EXPECT_EQ(ps->q_beg != nullptr, c.chol == 0 && c.ldl == 0);
            if (c.chol == 1) {
                ASSERT_NE(ps->q_diag, nullptr);
                EXPECT_EQ(ps->orig_cols, 5);
                EXPECT_EQ(ps->orig_rows, 3);
                EXPECT_EQ(ps->cols_added, 2);
                EXPECT_EQ(ps->rows_added, 2);
                for (int j = 0; j < 3; ++j) EXPECT_EQ(ps->q_diag[j], 0.0);
                for (int j = 3; j < 5; ++j) {
                    EXPECT_EQ(ps->q_diag[j], 1.0);
                    EXPECT_EQ(ps->lb[j], -kPreInf);
                    EXPECT_EQ(ps->col_len[j], 1);
                }
                EXPECT_EQ(ps->col_len[0] + ps->col_len[1], 2 + 3);
                EXPECT_EQ(ps->col_len[2], 1);
                // Within the room reserved: every column's entries end at
                // or before the next column's start.
                for (int j = 0; j < ps->orig_cols; ++j) EXPECT_LE(ps->col_end[j], ps->col_beg[j + 1]);
                EXPECT_LE(ps->col_beg[ps->orig_cols], ps->nz_cap);
            }
            EXPECT_EQ(lp->q_obj->ldl != nullptr, c.ldl == 1);
            if (c.ldl == 1) {
                // The LDL form of the indefinite 2 x 2 Q: each new column is
                // free with its own row, the pivots' signs in its
                // coefficients, and every entry inside the room reserved.
                const std::int32_t* pos = nullptr;
                const std::int32_t* sig = nullptr;
                (void)qpbar_q_factor_maps(lp, &pos, &sig);
                ASSERT_NE(sig, nullptr);
                for (int j = 0; j < 3; ++j) {
                    const int extra = pos[j] >= 0 ? sig[pos[j]] : 0;
                    EXPECT_EQ(extra >= 1, j < 2);
                }
                ASSERT_NE(ps->q_diag, nullptr);
                EXPECT_GE(ps->cols_added, 2);
                EXPECT_EQ(ps->cols_added, ps->rows_added);
                int positive = 0, negative = 0;
                for (int j = 3; j < ps->orig_cols; ++j) {
                    positive += ps->q_diag[j] > 0.0;
                    negative += ps->q_diag[j] < 0.0;
                }
                EXPECT_EQ(positive, 1);
                EXPECT_EQ(negative, 1);
                for (int j = 0; j < ps->orig_cols; ++j) EXPECT_LE(ps->col_end[j], ps->col_beg[j + 1]);
                EXPECT_LE(ps->col_beg[ps->orig_cols], ps->nz_cap);
            }
        }
        pre_free_state(env_, lp);
    }
    ASSERT_EQ(param_set_int(env_, ZLM_PARAM_OPTIMALITYTARGET, 0), 0);
    ASSERT_EQ(param_set_int(env_, 1125, 0), 0);
    ASSERT_EQ(param_set_int(env_, 1126, 1), 0);
}

// A MIP with a semi-continuous column is presolved on a reformulated copy;
// an integer column whose bounds hold no integer then ends set-up with
// 1117. Without the need for a copy the
// bounds are not checked here.
TEST_F(SetupBranches, WorkingCopyOfAMip) {
    struct Case {
        const char* what;
        const char* ctype;
        double lb1, ub1;
        int rc;
        int on_copy;
    } cases[] = {
        {"semi-continuous, empty integer range", "SIC", 2.5, 2.5, ZLMERR_PRESLV_INF, -1},
        {"semi-continuous, integer range", "SIC", 2.0, 3.0, 0, 1},
        {"no semi-continuous column", "CIC", 2.5, 2.5, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zlmlp* lp = three_columns(c.ctype);
        lp->data->lb[1] = c.lb1;
        lp->data->ub[1] = c.ub1;
        warnings_.clear();
        EXPECT_EQ(pre_setup_state(env_, lp, 2, 0, 0), c.rc);
        if (c.rc != 0) {
            EXPECT_EQ(lp->presolve, nullptr);
            EXPECT_NE(warnings_.find("Bound infeasibility column 'x2'"), std::string::npos) << warnings_;
            continue;
        }
        const presolve_state* ps = lp->presolve;
        ASSERT_NE(ps, nullptr);
        EXPECT_EQ(ps->on_working_copy, c.on_copy);
        // Whatever the state was loaded from, it reads the caller's bounds
        // and counts the caller's columns.
        EXPECT_EQ(ps->orig_lb, lp->data->lb);
        EXPECT_EQ(ps->user_cols, 3);
        EXPECT_EQ(ps->reform_flags & 1, c.on_copy);
        pre_free_state(env_, lp);
    }
}

// A Benders partition: set-up copies it and masks the passes; the reduced
// problem takes a copy of the record; a sub-problem of the decomposition is
// kept as a problem even when presolve removes everything.
TEST_F(SetupBranches, BendersPartitionAndRecord) {
    auto attach = [&](zlmlp* lp, int partition) {
        benders_record* r = nullptr;
        ASSERT_EQ(bend_record_create(env_, &r), 0);
        r->internal = partition;
        r->partition = bend_partition_alloc(env_, 3);
        r->partition[0] = 0;
        r->partition[1] = 1;
        r->partition[2] = 2;
        r->owns = kBendOwnsPartition;
        lp->benders = r;
    };
    {
        zlmlp* lp = three_columns();
        attach(lp, 0);
        ASSERT_EQ(pre_setup_state(env_, lp, kPreMethodBenders, 0, 0), 0);
        const presolve_state* ps = lp->presolve;
        ASSERT_NE(ps->benders_part, nullptr);
        EXPECT_EQ(std::vector<std::int32_t>(ps->benders_part, ps->benders_part + 3),
                  (std::vector<std::int32_t>{0, 1, 2}));
        EXPECT_EQ(ps->skip_word[0] & ~std::uint64_t{0x76ffc}, ~std::uint64_t{0x76ffc});
        EXPECT_EQ(ps->skip_word[2], 0xffffffffffffefdfULL | ps->skip_word[2]);
        pre_free_state(env_, lp);
        // x2 fixed at 0 goes; the reduced problem has the record.
        lp->data->ub[2] = 0.0;
        ASSERT_EQ(pre_run_presolve(env_, lp, kPreMethodBenders), 0);
        ASSERT_NE(lp->presolve, nullptr);
        const zlmlp* red = lp->presolve->reduced_lp;
        ASSERT_NE(red, nullptr);
        ASSERT_NE(red->benders, nullptr);
        EXPECT_EQ(red->benders->internal, 0);
        EXPECT_NE(red->benders->partition, lp->benders->partition);
        EXPECT_EQ(red->benders->partition[1], 1);
        pre_free_state(env_, lp);
    }
    for (int partition : {0, 1}) {
        SCOPED_TRACE(partition);
        // Every column fixed: the row empties and everything goes.
        zlmlp* lp = three_columns();
        for (int j = 0; j < 3; ++j) lp->data->lb[j] = lp->data->ub[j] = 1.0;
        attach(lp, partition);
        EXPECT_EQ(bend_is_internal_problem(lp), partition);
        ASSERT_EQ(pre_run_presolve(env_, lp, kAlgDual), 0);
        ASSERT_NE(lp->presolve, nullptr);
        EXPECT_EQ(lp->presolve->reduced_lp != nullptr, partition == 1);
        pre_free_state(env_, lp);
    }
}

// Symmetric patterns: problems below 12 columns or 6 rows are left alone
// whatever their types: the outcome is nothing done and no group is made.
TEST_F(SetupBranches, SymmetricPatterns) {
    for (const char* ctype : {"BBI", "BIC", "CCC"}) {
        SCOPED_TRACE(ctype);
        small_lp s;
        s.rows = 2;
        s.cols = 3;
        // x0 and x1 alike in both rows; x2 apart.
        s.entries = {{0, 0, 1}, {1, 0, 2}, {0, 1, 1}, {1, 1, 2}, {0, 2, 3}};
        s.ub = {1, 1, 4};
        s.rhs = {1, 2};
        s.sense = "GL";
        s.obj = {1, 1, 2};
        s.ctype = ctype;
        zlmlp* lp = build(s);
        int outcome = -1;
        ASSERT_EQ(symmetry_patterns(env_, lp, &outcome), 0);
        EXPECT_EQ(outcome, 0);
        ASSERT_EQ(symmetry_patterns(env_, lp, nullptr), 0);
        EXPECT_TRUE(lp->mip == nullptr || lp->mip->sym_group == nullptr);
        EXPECT_EQ(lp->data->nrows, 2);
    }
}

// A MIP presolve (the driver called directly) prints the MIP counts of its
// reduced problem.
TEST_F(SetupBranches, MipLinesOfTheSummary) {
    // min -x0 - x1 over 3 x0 + 2 x1 + x2 <= 4, 2 x0 + 3 x1 <= 4, x0 binary,
    // x1 integer, x2 fixed at 0.
    small_lp s;
    s.rows = 2;
    s.cols = 3;
    s.entries = {{0, 0, 3}, {1, 0, 2}, {0, 1, 2}, {1, 1, 3}, {0, 2, 1}};
    s.ub = {1, 5, 0};
    s.rhs = {4, 4};
    s.sense = "LL";
    s.obj = {-1, -1, 1};
    s.ctype = "BIC";
    zlmlp* lp = build(s);
    results_.clear();
    ASSERT_EQ(pre_run_presolve(env_, lp, kAlgDual), 0);
    ASSERT_NE(lp->presolve, nullptr);
    ASSERT_NE(lp->presolve->reduced_lp, nullptr) << results_;
    EXPECT_NE(results_.find("Reduced MIP has 2 rows, 2 columns, and 4 nonzeros.\n"), std::string::npos) << results_;
    EXPECT_NE(results_.find("Reduced MIP has 1 binaries, 1 generals, 0 SOSs, and 0 indicators.\n"),
              std::string::npos)
        << results_;
    pre_free_state(env_, lp);
}

// A MIQP with an indefinite Q solved to a global optimum: the products are
// linearised; each off-diagonal pair and each square term of the wrong
// sign gets a product column with the bounds of the product, named QU<k>,
// and the reduced problem carries the side record.
TEST_F(SetupBranches, ProductColumnsOfANonconvexMiqp) {
    ASSERT_EQ(param_set_int(env_, ZLM_PARAM_OPTIMALITYTARGET, 3), 0);
    ASSERT_EQ(param_set_int(env_, 4012, 1), 0);
    zlmlp* lp = three_columns("ICC");
    lp->data->lb[1] = -2.0;
    lp->data->ub[1] = 3.0;
    // x0 x1 twice 2 (one pair), x1^2 with -1 (wrong sign when minimizing).
    set_q(lp, {{0, 1, 2}, {1, 0, 2}, {1, 1, -1}});
    const int idx[] = {0, 1, 2};
    char n0[] = "a", n1[] = "b", n2[] = "c";
    char* names[] = {n0, n1, n2};
    ASSERT_EQ(ZLMchgcolname(reinterpret_cast<ZLMENVptr>(env_), reinterpret_cast<ZLMLPptr>(lp), 3, idx, names), 0);
    ASSERT_EQ(pre_setup_state(env_, lp, 2, 0, 0), 0);
    EXPECT_EQ(lp->presolve->qp_lin_binary, 1);
    EXPECT_EQ(lp->presolve->qp_convex, 0);
    pre_free_state(env_, lp);
    ASSERT_EQ(pre_run_presolve(env_, lp, kAlgDual), 0);
    ASSERT_NE(lp->presolve, nullptr);
    const zlmlp* red = lp->presolve->reduced_lp;
    ASSERT_NE(red, nullptr);
    const lp_data* d = red->data;
    // The products follow every kept column: (x1, x0) first, then x1^2.
    ASSERT_GE(d->ncols, 4);
    const int p = d->ncols - 2;
    EXPECT_EQ(d->lb[p], -10.0);
    EXPECT_EQ(d->ub[p], 15.0);
    EXPECT_EQ(d->lb[p + 1], 0.0);
    EXPECT_EQ(d->ub[p + 1], 9.0);
    EXPECT_EQ(d->ctype[p], 'C');
    ASSERT_NE(d->colname, nullptr);
    EXPECT_STREQ(d->colname[p], "QU0");
    EXPECT_STREQ(d->colname[p + 1], "QU1");
    ASSERT_NE(red->miqp_side, nullptr);
    const miqp_side_record* side = red->miqp_side;
    EXPECT_EQ(side->count_a, 3);
    EXPECT_EQ(side->aux_columns, 2);
    EXPECT_EQ(side->values[1], -1.0);
    // The square x1^2 and the column-wise map of all of Q: column 0 holds
    // (row 1, the cross term's column), column 1 (row 0, -1) and its
    // diagonal (row 1, the square's column).
    ASSERT_EQ(side->squares, 1);
    EXPECT_EQ(side->square_factor[0], 1);
    EXPECT_EQ(side->square_column[0], p + 1);
    ASSERT_NE(side->term_begin, nullptr);
    ASSERT_EQ(side->entry_count, 3);
    EXPECT_EQ(side->term_count[0], 1);
    EXPECT_EQ(side->term_count[1], 2);
    EXPECT_EQ(side->term_count[2], 0);
    const std::int64_t b1 = side->term_begin[1];
    EXPECT_EQ(side->term_partner[side->term_begin[0]], 1);
    EXPECT_EQ(side->term_product[side->term_begin[0]], p);
    EXPECT_EQ(side->entry_value[side->term_begin[0]], 2.0);
    EXPECT_EQ(side->term_partner[b1], 0);
    EXPECT_EQ(side->term_product[b1], -1);
    EXPECT_EQ(side->term_partner[b1 + 1], 1);
    EXPECT_EQ(side->term_product[b1 + 1], p + 1);
    EXPECT_EQ(side->entry_value[b1 + 1], -1.0);
    EXPECT_EQ(miqp_has_qside(red), 1);
    EXPECT_EQ(miqp_qside_without_map(red), 0);
    pre_free_state(env_, lp);
    ASSERT_EQ(param_set_int(env_, ZLM_PARAM_OPTIMALITYTARGET, 0), 0);
    ASSERT_EQ(param_set_int(env_, 4012, -1), 0);
}

// The progress lines: printed once an interval has passed and only while
// presolve messages are on; the aggregator's line in place of the
// elimination line once it has substituted; the bound line for a MIP.
TEST_F(SetupBranches, ProgressLines) {
    struct Case {
        const char* what;
        const char* ctype;
        int messages;
        std::int64_t substitutions, bounds;
        const char* expect;  // nullptr: nothing
    } cases[] = {
        {"eliminations", "", 1, 0, 0, "Presolve has eliminated 2 rows and 3 columns...\n"},
        {"messages off", "", 0, 0, 0, nullptr},
        {"aggregator", "", 1, 4, 0, "Aggregator has done 4 substitutions...\n"},
        {"MIP bounds", "ICC", 1, 0, 7, "Presolve has improved bounds 7 times...\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zlmlp* lp = three_columns(c.ctype);
        ASSERT_EQ(pre_setup_state(env_, lp, 2, 0, 0), 0);
        presolve_state* ps = lp->presolve;
        ps->rows_removed = 2;
        ps->cols_removed = 3;
        ps->substitutions = c.substitutions;
        ps->bound_changes = c.bounds;
        ASSERT_EQ(param_set_int(env_, 1043, c.messages), 0);
        clk_timer t{};
        clk_timer_start(env_, &t);
        t.last_mark = -1e9;
        results_.clear();
        EXPECT_EQ(pre_report_progress(env_, lp, &t), 0);
        if (c.expect == nullptr) {
            EXPECT_EQ(results_, "");
        } else {
            EXPECT_NE(results_.find(c.expect), std::string::npos) << results_;
        }
        // The next line waits for the next interval.
        results_.clear();
        EXPECT_EQ(pre_report_progress(env_, lp, &t), 0);
        EXPECT_EQ(results_, "");
        pre_free_state(env_, lp);
    }
    ASSERT_EQ(param_set_int(env_, 1043, 1), 0);
}

}  // namespace
}  // namespace zelmo::test
