// The QP presolve's own parts: the column pass that fixes an empty column
// at the minimizer of its own term, the generated names of the separable
// form within a name buffer that is exactly full, and the factor of Q under
// allocation failures (the partial factor freed, the memory emphasis put
// back).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "env/errors.hpp"
#include "env/params.hpp"
#include "presolve/driver.hpp"
#include "presolve/presolve_fixture.hpp"
#include "presolve/setup_hooks.hpp"
#include "qp/qp.hpp"
#include "qp/qp_factor.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

class QpPresolve : public PresolveTest {
protected:
    // Column 0 empty with the given term, column 1 alone in a row.
    zlmlp* one_empty_column(double q, double c, double lb, double ub, const std::string& ctype, int sense = 1) {
        small_lp s;
        s.rows = 1;
        s.cols = 2;
        s.entries = {{0, 1, 1.0}};
        s.obj = {c, 1.0};
        s.lb = {lb, 0.0};
        s.ub = {ub, 4.0};
        s.rhs = {1.0};
        s.sense = "G";
        s.ctype = ctype;
        zlmlp* lp = build(s);
        lp->data->objsense = sense;
        const double diag[2] = {q, 0.0};
        EXPECT_EQ(ZLMcopyqpsep(reinterpret_cast<ZLMENVptr>(env_), reinterpret_cast<ZLMLPptr>(lp), diag), 0);
        return lp;
    }
};

TEST_F(QpPresolve, ColumnPassFixesEmptyColumnsAtTheirMinimizer) {
    struct Case {
        const char* what;
        double q, c, lb, ub;
        const char* ctype;
        int sense;
        double fixed;
        bool record;
    } cases[] = {
        {"interior stationary point", 2, -4, 0, 10, "", 1, 2, true},
        {"stationary point below the bounds", 2, -4, 3, 10, "", 1, 3, false},
        {"integer column between two points", 2, -3, 0, 10, "IC", 1, 2, false},
        {"maximised concave term", -2, 4, 0, 10, "", -1, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zlmlp* lp = one_empty_column(c.q, c.c, c.lb, c.ub, c.ctype, c.sense);
        ASSERT_EQ(pre_setup_state(env_, lp, kAlgBarrier, 0, 0), 0);
        presolve_state* ps = lp->presolve;
        ASSERT_NE(ps, nullptr);
        ASSERT_EQ(ps->col_len[0], 0);
        ASSERT_EQ(qp_presolve_columns(env_, lp, ps), 0);
        EXPECT_DOUBLE_EQ(ps->lb[0], c.fixed);
        EXPECT_DOUBLE_EQ(ps->ub[0], c.fixed);
        const postsolve_record* r = ps->reduction_list;
        bool found = false;
        for (; r != nullptr; r = r->next)
            if (r->kind == kPsQuadraticFix && r->index == 0) found = true;
        EXPECT_EQ(found, c.record);
        pre_free_state(env_, lp);
    }
}

// A column whose only Q entry lies off the diagonal keeps its bounds (Q
// kept in column form here, 1126 at 0).
TEST_F(QpPresolve, OffDiagonalTermIsNeverFixed) {
    small_lp s;
    s.rows = 1;
    s.cols = 2;
    s.entries = {{0, 1, 1.0}};
    s.obj = {-1.0, 1.0};
    s.lb = {0.0, 0.0};
    s.ub = {10.0, 4.0};
    s.rhs = {1.0};
    s.sense = "G";
    zlmlp* lp = build(s);
    const int beg[2] = {0, 1}, cnt[2] = {1, 1}, ind[2] = {1, 0};
    const double val[2] = {1.0, 1.0};
    ASSERT_EQ(ZLMcopyquad(reinterpret_cast<ZLMENVptr>(env_), reinterpret_cast<ZLMLPptr>(lp), beg, cnt, ind, val), 0);
    ASSERT_EQ(param_set_int(env_, 1126, 0), 0);
    ASSERT_EQ(param_set_int(env_, ZLM_PARAM_OPTIMALITYTARGET, 2), 0);
    ASSERT_EQ(pre_setup_state(env_, lp, kAlgBarrier, 0, 0), 0);
    presolve_state* ps = lp->presolve;
    ASSERT_NE(ps->q_beg, nullptr);
    ASSERT_EQ(qp_presolve_columns(env_, lp, ps), 0);
    EXPECT_EQ(ps->lb[0], 0.0);
    EXPECT_EQ(ps->ub[0], 10.0);
    pre_free_state(env_, lp);
    ASSERT_EQ(param_set_int(env_, 1126, 1), 0);
    ASSERT_EQ(param_set_int(env_, ZLM_PARAM_OPTIMALITYTARGET, 0), 0);
}

// The names go behind the last one, each within the buffer: a buffer that
// holds them exactly takes them, one byte less is refused with 1012 and
// nothing is written past it.
TEST_F(QpPresolve, GeneratedNamesStayInsideTheBuffer) {
    for (int spare : {0, -1}) {
        SCOPED_TRACE(spare);
        // "a\0" then "QY0\0QY1\0": 10 bytes; the guard bytes behind must stay.
        std::vector<char> buf(10 + spare + 4, '#');
        std::memcpy(buf.data(), "a", 2);
        char* names[3] = {buf.data(), nullptr, nullptr};
        const int rc = qp_presolve_name_new(names, buf.data(), 10 + spare, 1, nullptr, nullptr, 0, 0, 2);
        if (spare == 0) {
            ASSERT_EQ(rc, 0);
            EXPECT_STREQ(names[1], "QY0");
            EXPECT_STREQ(names[2], "QY1");
        } else {
            EXPECT_EQ(rc, ZLMERR_LIMITS_TOO_BIG);
        }
        for (int k = 10 + spare; k < static_cast<int>(buf.size()); ++k) EXPECT_EQ(buf[k], '#') << k;
    }
}

// The two factor forms on Q over x0 and x1 of a problem with one row:
// [[0, 1], [1, 0]] under the local target with 1126 at 2 takes the LDL
// form, whose 2 x 2 pivot gives z1, z2 (no square term) and u1, u2 with
// eigenvalues 1 and -1; the singular [[1, 1], [1, 1]] takes the Cholesky
// form, whose second pivot vanishes and leaves its column fixed at 0 in a
// row of its own.
TEST_F(QpPresolve, FactorFormsOfSmallQ) {
    struct Case {
        const char* what;
        std::vector<double> q;  // column-major 2 x 2
        int target, h26;
        std::vector<double> new_diag;
        int fixed_columns;
    } cases[] = {
        {"LDL form, 2 x 2 pivot", {0, 1, 1, 0}, 2, 2, {0, 0, 1, -1}, 0},
        {"Cholesky form, vanishing pivot", {1, 1, 1, 1}, 0, 1, {1, 0}, 1},
        // A pivot of 1e-30 (the ordering takes the small diagonal first):
        // the column it leaves is fixed at 0.
        {"Cholesky form, pivot of 1e-30", {1, 1e-16, 1e-16, 1e-30}, 0, 1, {0, 1}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        small_lp s;
        s.rows = 1;
        s.cols = 3;
        s.entries = {{0, 0, 1.0}, {0, 1, 1.0}, {0, 2, 1.0}};
        s.ub = {5, 5, 5};
        s.rhs = {1.0};
        s.sense = "G";
        zlmlp* lp = build(s);
        // Three columns: x2 holds no Q entry.
        std::vector<int> beg = {0, 0, 0}, cnt = {0, 0, 0}, ind;
        std::vector<double> val;
        for (int j = 0; j < 2; ++j) {
            beg[j] = static_cast<int>(ind.size());
            for (int i = 0; i < 2; ++i)
                if (c.q[2 * j + i] != 0) ind.push_back(i), val.push_back(c.q[2 * j + i]);
            cnt[j] = static_cast<int>(ind.size()) - beg[j];
        }
        beg[2] = static_cast<int>(ind.size());
        ASSERT_EQ(ZLMcopyquad(reinterpret_cast<ZLMENVptr>(env_), reinterpret_cast<ZLMLPptr>(lp), beg.data(),
                              cnt.data(), ind.data(), val.data()),
                  0);
        ASSERT_EQ(param_set_int(env_, ZLM_PARAM_OPTIMALITYTARGET, c.target), 0);
        ASSERT_EQ(param_set_int(env_, 1126, c.h26), 0);
        ASSERT_EQ(pre_setup_state(env_, lp, kAlgBarrier, 0, 0), 0);
        const presolve_state* ps = lp->presolve;
        ASSERT_NE(ps->q_diag, nullptr);
        const int added = static_cast<int>(c.new_diag.size());
        ASSERT_EQ(ps->cols_added, added);
        ASSERT_EQ(ps->orig_cols, 3 + added);
        int fixed = 0;
        for (int k = 0; k < added; ++k) {
            const int y = 3 + k;
            EXPECT_NEAR(ps->q_diag[y], c.new_diag[k], 1e-12) << k;
            if (ps->lb[y] == 0.0 && ps->ub[y] == 0.0) {
                ++fixed;
                EXPECT_EQ(ps->row_len[1 + k], 1);
            }
        }
        EXPECT_EQ(fixed, c.fixed_columns);
        for (int j = 0; j < ps->orig_cols; ++j) EXPECT_LE(ps->col_end[j], ps->col_beg[j + 1]);
        pre_free_state(env_, lp);
    }
    ASSERT_EQ(param_set_int(env_, ZLM_PARAM_OPTIMALITYTARGET, 0), 0);
    ASSERT_EQ(param_set_int(env_, 1126, 1), 0);
}

// Every allocation of the factor failing in turn: 1001 with no factor
// left, never a crash, and the memory emphasis as it was.
TEST_F(QpPresolve, FactorUnderAllocationFailures) {
    small_lp s;
    s.rows = 1;
    s.cols = 3;
    s.entries = {{0, 0, 1.0}};
    s.rhs = {1.0};
    s.sense = "G";
    zlmlp* lp = build(s);
    const int beg[3] = {0, 2, 5}, cnt[3] = {2, 3, 2}, ind[7] = {0, 1, 0, 1, 2, 1, 2};
    const double val[7] = {2, 1, 1, 2, 1, 1, 2};
    ASSERT_EQ(ZLMcopyquad(reinterpret_cast<ZLMENVptr>(env_), reinterpret_cast<ZLMLPptr>(lp), beg, cnt, ind, val), 0);
    ASSERT_EQ(param_set_int(env_, ZLM_PARAM_MEMORYEMPHASIS, 1), 0);
    bool succeeded = false;
    int failures = 0;
    for (long k = 1; k < 400 && !succeeded; ++k) {
        mem_fault_inject_after(k);
        const int rc = qp_factor_q(env_, lp->q_obj, 1.0);
        mem_fault_inject_after(0);
        EXPECT_EQ(param_int(env_, ZLM_PARAM_MEMORYEMPHASIS), 1) << k;
        if (rc == 0) {
            succeeded = true;
            EXPECT_NE(lp->q_obj->chol, nullptr);
        } else {
            ++failures;
            EXPECT_EQ(rc, ZLMERR_NO_MEMORY) << k;
            EXPECT_EQ(lp->q_obj->chol, nullptr) << k;
        }
    }
    EXPECT_TRUE(succeeded);
    EXPECT_GT(failures, 3);
    ASSERT_EQ(param_set_int(env_, ZLM_PARAM_MEMORYEMPHASIS, 0), 0);
}

}  // namespace
}  // namespace zelmo::test
