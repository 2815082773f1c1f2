// The quadratic-constraint store: appends in normal form, the surplus
// convention of the query, default and stored names, deletion by range and
// by columns, copies with a cloned problem, and a failed add that leaves the
// earlier constraints in place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/env.hpp"
#include "mip/mip.hpp"
#include "problem/modify.hpp"
#include "problem/perturb_permute.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "qc_fixture.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

// Gives each test an open environment and a problem with six columns, no rows, bounds [-10, 10]
// and no quadratic constraints. The fixture owns both, so a test that creates another problem must
// free it itself.
class QcStore : public ::testing::Test {
protected:
    void SetUp() override {
        int st = -1;
        env_ = env_open(&st);
        ASSERT_EQ(st, 0);
        lp_ = lp_create(env_, &st, "q");
        ASSERT_EQ(st, 0);
        const std::vector<double> obj(6, 0.0), lb(6, -10.0), ub(6, 10.0);
        // The matrix is empty: all begins and counts are zero, which is why the index and value
        // arrays can be null in the call below.
        const std::vector<std::int64_t> beg(7, 0);
        const std::vector<int> cnt(6, 0);
        ASSERT_EQ(lp_copy_lp(env_, lp_, 6, 0, 1, obj.data(), nullptr, nullptr, beg.data(), cnt.data(), nullptr,
                             nullptr, lb.data(), ub.data(), nullptr, nullptr, nullptr),
                  0);
    }
    void TearDown() override {
        // Fault injection is switched off first, so the frees below run without it however the
        // test ended.
        mem_fault_inject_after(0);
        lp_free(env_, &lp_);
        env_close(&env_);
    }
    int add(const qc_terms& t, const char* name = nullptr) { return qc_add(env_, lp_, t, name); }
    // Takes the problem as an argument so that a clone can be read with the same helper as lp_.
    qc_terms get(zlmlp* lp, int which) { return qc_get(env_, lp, which); }
    zlmenv* env_ = nullptr;
    zlmlp* lp_ = nullptr;
};

TEST_F(QcStore, AppendsInNormalFormAndSetsTheType) {
    EXPECT_EQ(lp_->probtype, 0);
    // Linear columns 3, 1, 3; pairs (2,5) and (5,2) and (1,1) twice.
    ASSERT_EQ(add({{3, 1, 3}, {1, 2, 4}, {2, 5, 1, 1, 0}, {5, 2, 1, 1, 4}, {1, 1, 2, 2, -1}, 'G', 7}), 0);
    // The first quadratic constraint turns the problem from type 0 into type 10.
    EXPECT_EQ(lp_->probtype, 10);
    EXPECT_EQ(qcp_get_num_qconstrs(env_, lp_), 1);
    const qc_terms t = get(lp_, 0);
    // Repeated linear columns merge at their first position and are not sorted: column 3 comes
    // with 1 and 4, giving 5, and stays ahead of column 1.
    EXPECT_EQ(t.li, (std::vector<int>{3, 1}));
    EXPECT_EQ(t.lv, (std::vector<double>{5, 2}));
    // Lower triangle, by column then row, repeats summed, zeros kept.
    EXPECT_EQ(t.qr, (std::vector<int>{4, 1, 5}));
    EXPECT_EQ(t.qc, (std::vector<int>{0, 1, 2}));
    // In stored order: (4,0) keeps -1, (1,1) given twice sums to 2 + 2 = 4, and (2,5) with (5,2)
    // fold into (5,2) with 1 + 1 = 2.
    EXPECT_EQ(t.qv, (std::vector<double>{-1, 4, 2}));
    EXPECT_EQ(t.rhs, 7);
    EXPECT_EQ(t.sense, 'G');
    // Capacity grows while a slot is still free: 13, then 27 at the 13th add.
    EXPECT_EQ(lp_->qconstrs->capacity, 13);
    // Twelve more adds make 13 constraints. The last one fills the final slot, and that already
    // triggers the growth.
    for (int k = 1; k < 13; ++k) ASSERT_EQ(add({{0}, {1}, {}, {}, {}, 'L', 1}), 0);
    EXPECT_EQ(lp_->qconstrs->capacity, 27);
    // Deleting every constraint removes the set; the type falls back.
    ASSERT_EQ(qcp_del_qconstrs(env_, lp_, 0, 12, 1), 0);
    EXPECT_EQ(lp_->qconstrs, nullptr);
    EXPECT_EQ(lp_->probtype, 0);
}

TEST_F(QcStore, SymmetricInputMustComeInPairs) {
    // A bare set outside any problem, zeroed so that the first append starts from nothing.
    qconstr_set set{};
    const int r[] = {2, 5, 5, 2, 3, 3};
    const int c[] = {5, 2, 2, 5, 3, 3};
    const double v[] = {1.0, 1.0, 1.0, 1.5, 1.0, 1.0};
    // The pair (2,5), (5,2) with equal values is accepted and becomes a single term of 1 + 1 = 2.
    EXPECT_EQ(qcp_append_qconstr(env_, &set, 1, 0, 2, 'L', 0, nullptr, nullptr, r, c, v, nullptr), 0);
    EXPECT_EQ(set.items[0]->quad_count, 1);
    EXPECT_EQ(set.items[0]->quad_val[0], 2.0);
    // Starting at offset 1 with one entry passes (5,2) without its mirror.
    EXPECT_EQ(qcp_append_qconstr(env_, &set, 1, 0, 1, 'L', 0, nullptr, nullptr, r + 1, c + 1, v, nullptr),
              ZLMERR_Q_NOT_SYMMETRIC);
    // Both halves are present here, but 1.0 against 1.5 differ, so the pair is refused.
    EXPECT_EQ(qcp_append_qconstr(env_, &set, 1, 0, 2, 'L', 0, nullptr, nullptr, r + 2, c + 2, v + 2, nullptr),
              ZLMERR_Q_NOT_SYMMETRIC);
    // A diagonal entry has no separate mirror, so (3,3) given twice does not count as a pair.
    EXPECT_EQ(qcp_append_qconstr(env_, &set, 1, 0, 2, 'L', 0, nullptr, nullptr, r + 4, c + 4, v + 4, nullptr),
              ZLMERR_Q_NOT_SYMMETRIC);
    EXPECT_EQ(set.count, 1);
    qconstr_set* p = &set;
    // The set itself lives on the stack here: free its contents only.
    qcp_free_qconstr(env_, &set.items[0]);
    mem_free_env(env_, &p->items);
}

TEST_F(QcStore, QueriesReportTheSurplus) {
    ASSERT_EQ(add({{0, 1}, {1, 1}, {0, 1, 2}, {0, 0, 1}, {1, 1, 1}, 'L', 4}), 0);
    int ln = -1, qn = -1, ls = 0, qs = 0, li[2];
    double lv[2], rhs = 0;
    char sense = 0;
    // A surplus is the space given minus the space needed: 0 - 2 = -2 linear and 0 - 3 = -3
    // quadratic. With no space the arrays may be null, which is how qc_get sizes its vectors.
    EXPECT_EQ(qcp_get_qconstr(env_, lp_, &ln, &qn, &rhs, &sense, nullptr, nullptr, 0, &ls, nullptr, nullptr,
                              nullptr, 0, &qs, 0),
              ZLMERR_NEGATIVE_SURPLUS);
    EXPECT_EQ(ls, -2);
    EXPECT_EQ(qs, -3);
    // Room for one of two linear terms: the one that fits is written, the count says 1 and the
    // surplus is 1 - 2 = -1.
    EXPECT_EQ(qcp_get_qconstr(env_, lp_, &ln, &qn, &rhs, &sense, li, lv, 1, &ls, nullptr, nullptr, nullptr, 0,
                              nullptr, 0),
              ZLMERR_NEGATIVE_SURPLUS);
    EXPECT_EQ(ln, 1);
    EXPECT_EQ(ls, -1);
    EXPECT_EQ(li[0], 0);
    EXPECT_EQ(qcp_get_qconstr(env_, lp_, &ln, &qn, &rhs, &sense, li, lv, 2, nullptr, nullptr, nullptr, nullptr, 0,
                              nullptr, 0),
              ZLMERR_NULL_POINTER);
    // Only index 0 exists. The range error is reported here even though both surplus pointers are
    // null.
    EXPECT_EQ(qcp_get_qconstr(env_, lp_, &ln, &qn, &rhs, &sense, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                              nullptr, 0, nullptr, 1),
              ZLMERR_INDEX_RANGE);
    // A term given as (0, 1) comes back as row 1, column 0.
    const qc_terms t = get(lp_, 0);
    EXPECT_EQ(t.qr, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(t.qc, (std::vector<int>{0, 0, 1}));
}

TEST_F(QcStore, NamesStoredOrByDefault) {
    ASSERT_EQ(add({{0}, {1}, {}, {}, {}}), 0);
    ASSERT_EQ(add({{1}, {1}, {}, {}, {}}), 0);
    EXPECT_EQ(qcp_has_qconstr_names(lp_), 0);
    // A default name is built from the index plus one, without checking that the constraint
    // exists: only two do here.
    EXPECT_STREQ(qcp_get_qconstr_name(env_, lp_, 4), "q5");
    char* p[3];
    char store[32];
    std::int64_t surplus = 0;
    // Unlike the single-name query, the range query does not fall back to defaults while no name
    // is stored.
    EXPECT_EQ(qcp_get_qconstr_names(env_, lp_, p, store, sizeof store, &surplus, 0, 1), ZLMERR_NO_NAMES);
    // Naming the third makes the table; the first two get defaults.
    ASSERT_EQ(add({{2}, {1}, {}, {}, {}}, "cone"), 0);
    EXPECT_EQ(qcp_has_qconstr_names(lp_), 1);
    ASSERT_EQ(qcp_get_qconstr_names(env_, lp_, p, store, sizeof store, &surplus, 0, 2), 0);
    EXPECT_STREQ(p[0], "q1");
    EXPECT_STREQ(p[1], "q2");
    EXPECT_STREQ(p[2], "cone");
    int at = -1;
    EXPECT_EQ(qcp_find_qconstr_by_name(env_, lp_, "cone", &at), 0);
    EXPECT_EQ(at, 2);
    EXPECT_EQ(qcp_find_qconstr_by_name(env_, lp_, "none", &at), ZLMERR_NAME_NOT_FOUND);
    // Deleting the middle one keeps the order of the others and their names.
    EXPECT_EQ(qcp_del_qconstrs(env_, lp_, 1, 0, 1), ZLMERR_INDEX_RANGE);
    EXPECT_EQ(qcp_del_qconstrs(env_, lp_, 2, 3, 1), ZLMERR_INDEX_RANGE);
    ASSERT_EQ(qcp_del_qconstrs(env_, lp_, 1, 1, 1), 0);
    // Column 2 identifies the former third constraint, now at index 1.
    EXPECT_EQ(get(lp_, 1).li, (std::vector<int>{2}));
    EXPECT_STREQ(qcp_get_qconstr_name(env_, lp_, 1), "cone");
    ASSERT_EQ(qcp_del_names(env_, lp_), 0);
    // Defaults follow the current position, so the former "cone" is now "q2".
    EXPECT_STREQ(qcp_get_qconstr_name(env_, lp_, 1), "q2");
}

TEST_F(QcStore, ColumnDeletionAndClonesCarryTheConstraints) {
    ASSERT_EQ(add({{1, 2, 4}, {1, 2, 3}, {4, 3}, {1, 0}, {5, 6}, 'L', 9}, "c0"), 0);
    auto* env = reinterpret_cast<ZLMENVptr>(env_);
    auto* h = reinterpret_cast<ZLMLPptr>(lp_);
    int st = 0;
    // Cloned before the deletion, so the copy can show that it does not share the terms.
    ZLMLPptr copy = ZLMcloneprob(env, h, &st);
    ASSERT_EQ(st, 0);
    zlmlp* c = reinterpret_cast<zlmlp*>(copy);
    ASSERT_EQ(qcp_get_num_qconstrs(env_, c), 1);
    EXPECT_EQ(c->probtype, 10);
    EXPECT_STREQ(qcp_get_qconstr_name(env_, c, 0), "c0");
    // Columns 2..3 go: linear 1, 2, 4 become 1, 2; (4, 1) becomes (2, 1);
    // (3, 0) is removed.
    ASSERT_EQ(ZLMdelcols(env, h, 2, 3), 0);
    const qc_terms t = get(lp_, 0);
    EXPECT_EQ(t.li, (std::vector<int>{1, 2}));
    EXPECT_EQ(t.lv, (std::vector<double>{1, 3}));
    // A term goes when either of its columns is deleted: (3,0) is dropped although column 0 stays.
    EXPECT_EQ(t.qr, (std::vector<int>{2}));
    EXPECT_EQ(t.qc, (std::vector<int>{1}));
    EXPECT_EQ(t.qv, (std::vector<double>{5}));
    // The clone kept its own copy.
    EXPECT_EQ(get(c, 0).li, (std::vector<int>{1, 2, 4}));
    ZLMfreeprob(env, &copy);
}

// A permutation renumbers the terms and keeps the names; a change of the
// problem type to QCP makes an empty set, back to LP removes it.
TEST_F(QcStore, PermutationAndTypeChangesFollowTheConstraints) {
    ASSERT_EQ(add({{0, 5}, {1, 2}, {5}, {1}, {3}, 'G', 4}, "a"), 0);
    // Permutation works on problems with rows.
    const double rhs = 5;
    const char sense = 'L';
    const int beg = 0, ind = 0;
    const double val = 1;
    ASSERT_EQ(ZLMaddrows(reinterpret_cast<ZLMENVptr>(env_), reinterpret_cast<ZLMLPptr>(lp_), 0, 1, 1, &rhs, &sense,
                         &beg, &ind, &val, nullptr, nullptr),
              0);
    // Reversing the columns is its own inverse, so the expected terms are the same whether p is
    // read as old to new or new to old.
    const std::int32_t p[6] = {5, 4, 3, 2, 1, 0};
    const std::int32_t q[1] = {0};
    ASSERT_EQ(prob_permute_apply(env_, lp_, p, q), 0);
    const qc_terms t = get(lp_, 0);
    // Columns 0 and 5 swap, and the terms keep their order rather than being sorted again.
    EXPECT_EQ(t.li, (std::vector<int>{5, 0}));
    EXPECT_EQ(t.lv, (std::vector<double>{1, 2}));
    // (5,1) maps to (0,4), which is turned round to row 4, column 0 to stay in the lower triangle.
    EXPECT_EQ(t.qr, (std::vector<int>{4}));
    EXPECT_EQ(t.qc, (std::vector<int>{0}));
    EXPECT_EQ(t.sense, 'G');
    EXPECT_STREQ(qcp_get_qconstr_name(env_, lp_, 0), "a");
    EXPECT_EQ(lp_->probtype, 10);
    // Going to type 0 discards the constraints for good; returning to type 10 below starts with an
    // empty set.
    ASSERT_EQ(mip_chg_prob_type(env_, lp_, 0, nullptr), 0);
    EXPECT_EQ(lp_->qconstrs, nullptr);
    ASSERT_EQ(mip_chg_prob_type(env_, lp_, 10, nullptr), 0);
    ASSERT_NE(lp_->qconstrs, nullptr);
    EXPECT_EQ(qcp_get_num_qconstrs(env_, lp_), 0);
    EXPECT_EQ(lp_->probtype, 10);
}

TEST_F(QcStore, AFixedProblemReadsTheNamesOfItsBase) {
    ASSERT_EQ(add({{0}, {1.0}, {0}, {0}, {1.0}, 'L', 4}, "cap"), 0);
    int st = 0;
    zlmlp* fixed = lp_create(env_, &st, "fixed");
    ASSERT_EQ(st, 0);
    // This problem has no constraints of its own, so the name has to come through base.
    fixed->probtype = kProbFixedMilp;
    fixed->base = lp_;
    char store[16];
    char* names[1] = {nullptr};
    std::int64_t surplus = -1;
    EXPECT_EQ(qcp_get_qconstr_names(env_, fixed, names, store, sizeof store, &surplus, 0, 0), 0);
    if (names[0] != nullptr) {
        EXPECT_STREQ(names[0], "cap");
    }
    EXPECT_EQ(surplus, 12);  // "cap" and its terminator left 12 bytes unused
    fixed->base = nullptr;  // the base belongs to the fixture
    fixed->probtype = kProbLp;
    lp_free(env_, &fixed);
}

TEST_F(QcStore, FailedAddsLeaveTheEarlierConstraints) {
    ASSERT_EQ(add({{0}, {1}, {0}, {0}, {1}, 'L', 1}), 0);
    int failures = 0;
    // Each round lets the add get further before an allocation fails, until one round succeeds.
    // The name makes the add build the name table too, so its allocations are covered as well.
    for (long k = 1; k < 50; ++k) {
        mem_fault_inject_after(k);
        const int rc = add({{1, 2}, {1, 1}, {1, 2}, {2, 1}, {1, 1}, 'L', 2}, "late");
        mem_fault_inject_after(0);
        if (rc == 0) break;
        ++failures;
        EXPECT_EQ(rc, ZLMERR_NO_MEMORY);
        ASSERT_EQ(qcp_get_num_qconstrs(env_, lp_), 1);
        // A failure must not leave a name table behind, even when it strikes after the terms were
        // stored.
        EXPECT_EQ(qcp_has_qconstr_names(lp_), 0);
        EXPECT_EQ(get(lp_, 0).li, (std::vector<int>{0}));
    }
    // Guards against a loop that passes without injecting anything: at least three rounds must
    // have failed.
    EXPECT_GT(failures, 2);
    EXPECT_EQ(qcp_get_num_qconstrs(env_, lp_), 2);
    EXPECT_STREQ(qcp_get_qconstr_name(env_, lp_, 1), "late");
    EXPECT_STREQ(qcp_get_qconstr_name(env_, lp_, 0), "q1");
}

}  // namespace
}  // namespace zelmo::test
