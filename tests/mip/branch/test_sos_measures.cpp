// Special ordered sets in branching: violation and split points, shares,
// child fixings, default weights, and strong-branching trials on set
// splits checked against re-solves of the children.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/env.hpp"
#include "mip/bound_change_list.hpp"
#include "mip/branch/sos_measures.hpp"
#include "mip/branch/strong_branch.hpp"
#include "mip/mip.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"
#include "common/lp_test_util.hpp"

namespace {

using zelmo::zlmenv;
using zelmo::zlmlp;

// One set over columns 0..n-1 of a problem with n columns.
struct one_set {
    char type;
    std::vector<std::int64_t> begin;
    std::vector<std::int32_t> index;
    std::vector<double> weight;
    zelmo::sos_data data{};

    one_set(char t, std::vector<double> w) : type(t), weight(std::move(w)) {
        begin = {0, static_cast<std::int64_t>(weight.size())};
        for (std::size_t p = 0; p < weight.size(); ++p) index.push_back(static_cast<std::int32_t>(p));
        data.count = 1;
        data.type = &type;
        data.begin = begin.data();
        data.index = index.data();
        data.weight = weight.data();
    }
};

class SosMeasures : public lptest::env_lp_test {
protected:
    zlmenv* ienv() { return reinterpret_cast<zlmenv*>(env_); }
    zlmlp* ilp() { return reinterpret_cast<zlmlp*>(lp_); }

    // n columns with bounds [0, 10] (or the given ones) and no rows.
    void columns(int n, const std::vector<double>& lb = {}, const std::vector<double>& ub = {}) {
        std::vector<double> obj(n, 0.0), l(n, 0.0), u(n, 10.0);
        if (!lb.empty()) l = lb;
        if (!ub.empty()) u = ub;
        ASSERT_EQ(ZLMnewcols(env_, lp_, n, obj.data(), l.data(), u.data(), nullptr, nullptr), 0);
        // The measures read the stored data: no addition may wait.
        ASSERT_EQ(ZLMcompletelp(env_, lp_), 0);
    }
};

TEST_F(SosMeasures, ViolationAndSplitPoints) {
    struct split_case {
        const char* what;
        char type;
        std::vector<double> weight, x;
        int active;
        std::int64_t split;
        double measure;
    };
    const split_case cases[] = {
        {"SOS1, one active member and tiny ones", '1', {1, 2, 3, 4}, {0, 0.5, 1e-9, 1e-8}, 0, -1, 0.0},
        {"SOS1, two active members", '1', {1, 2, 3, 4}, {0, 0.5, 0.3, 0}, 2, 2, 0.375},
        {"SOS2, two consecutive members", '2', {1, 2, 3, 4}, {0, 0.5, 0.5, 0}, 0, -1, 0.0},
        {"SOS2, members at positions 2 and 4", '2', {1, 2, 3, 4, 5}, {0, 0.5, 0, 0.5, 0}, 2, 3, 0.5},
        {"equal weights: the last active position", '1', {1, 1, 1, 1}, {0.2, 0, 0.3, 0}, 2, 2, 0.4},
        {"SOS2 split moved right", '2', {1, 2, 3}, {0.8, 0.1, 0.1}, 3, 2, 0.2},
        {"other type never violated", '3', {1, 2, 3}, {1, 1, 1}, 0, -1, 0.0},
    };
    for (const split_case& c : cases) {
        SCOPED_TRACE(c.what);
        ZLMfreeprob(env_, &lp_);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "t");
        columns(static_cast<int>(c.x.size()));
        one_set s(c.type, c.weight);
        double measure = -1.0;
        std::int64_t split = -5;
        EXPECT_EQ(zelmo::branch_sos_split(ienv(), ilp(), &s.data, 0, c.x.data(), &measure, &split, 1e-6), c.active);
        EXPECT_EQ(split, c.split);
        EXPECT_NEAR(measure, c.measure, 1e-12);
        // The infeasibility count agrees with the split on these sets.
        std::int32_t count = -1;
        double sum = -1.0;
        zelmo::branch_sos_infeas(ienv(), ilp(), &s.data, c.x.data(), 1, &count, &sum, 1e-6);
        EXPECT_EQ(count, c.active > 0 ? 1 : 0);
        EXPECT_NEAR(sum, c.measure, 1e-12);
    }
}

TEST_F(SosMeasures, MembersFixedNearZero) {
    // Column 1 has bounds 1e-11: never active for the split, active for the
    // count while the ignore flag is clear.
    columns(3, {0, 1e-11, 0}, {10, 1e-11, 10});
    one_set s('1', {1, 2, 3});
    const double x[3] = {0.5, 0.5, 0};
    double measure = 0;
    std::int64_t split = 0;
    EXPECT_EQ(zelmo::branch_sos_split(ienv(), ilp(), &s.data, 0, x, &measure, &split, 1e-6), 0);
    EXPECT_EQ(zelmo::branch_sos_set_infeas(ienv(), ilp(), &s.data, 0, x, 0, &measure, 1e-6), 2);
    EXPECT_EQ(zelmo::branch_sos_set_infeas(ienv(), ilp(), &s.data, 0, x, 1, &measure, 1e-6), 2);
    std::int32_t count = 0;
    double sum = 0;
    zelmo::branch_sos_infeas(ienv(), ilp(), nullptr, x, 0, &count, &sum, 1e-6);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(sum, 0.0);
}

TEST_F(SosMeasures, SharesAndZeroDenominator) {
    columns(4);
    one_set s('1', {1, 2, 3, 4});
    const double lb[4] = {0, 0, 0, 0}, ub[4] = {1, 1, 1, 1};
    const double x[4] = {0.25, 0, 0.5, 0.25};
    double left = 0, right = 0;
    zelmo::branch_sos_shares(&s.data, 0, 2, x, lb, ub, &left, &right);
    const double ml = 1e-10 + 0.25, mr = 1e-10 + 0.75;
    EXPECT_NEAR(left, ml / (ml + 2 * mr), 1e-12);
    EXPECT_NEAR(right, 2 * mr / (ml + 2 * mr), 1e-12);
    // No member above 1e-10 (a tolerance below it can make such a set count
    // as violated): equal shares, never 0/0.
    const double tiny[4] = {1e-11, 0, 5e-11, 0};
    zelmo::branch_sos_shares(&s.data, 0, 2, tiny, lb, ub, &left, &right);
    EXPECT_EQ(left, 0.5);
    EXPECT_EQ(right, 0.5);
    zelmo::branch_sos_shares(&s.data, 0, 2, tiny, lb, ub, nullptr, nullptr);
}

TEST_F(SosMeasures, ChildFixingsFollowTheBounds) {
    // Bounds per member: [0,1] -> U, [-1,0] -> L, [-1,1] -> B, [0,0] none.
    columns(5, {0, -1, -1, 0, 0}, {1, 0, 1, 0, 1});
    struct fix_case {
        char type;
        std::int64_t split;
        char kind;
        std::vector<std::int32_t> cols;
        std::string kinds;
    };
    const fix_case cases[] = {
        {'1', 3, 'L', {0, 1, 2}, "ULB"},
        {'2', 3, 'L', {0, 1}, "UL"},
        {'1', 3, 'R', {4}, "U"},
        {'2', 2, 'R', {2, 4}, "BU"},
        {'1', 3, 'X', {}, ""},
    };
    for (const fix_case& c : cases) {
        one_set s(c.type, {1, 2, 3, 4, 5});
        int err = 0;
        zelmo::bound_change_list* list = zelmo::node_bdlist_create(ienv(), &err);
        ASSERT_EQ(zelmo::branch_sos_child_fixings(ienv(), ilp(), &s.data, 0, c.split, c.kind, list), 0);
        // Asking twice merges into the same entries.
        ASSERT_EQ(zelmo::branch_sos_child_fixings(ienv(), ilp(), &s.data, 0, c.split, c.kind, list), 0);
        ASSERT_EQ(list->count, static_cast<std::int32_t>(c.cols.size()));
        for (std::int32_t k = 0; k < list->count; ++k) {
            EXPECT_EQ(list->column[k], c.cols[k]);
            EXPECT_EQ(list->kind[k], c.kinds[k]);
            EXPECT_EQ(list->value[k], 0.0);
        }
        zelmo::node_bdlist_free(ienv(), &list);
    }
    one_set s1('1', {1, 2, 3, 4, 5});
    EXPECT_EQ(zelmo::branch_sos_bounds_resolved(ilp(), &s1.data, 0), 0);
    one_set s2('2', {1, 2, 3, 4, 5});
    const double x[5] = {0, 0, 0, 0, 0.5};
    // The anchor of an SOS2 set never is its last member.
    EXPECT_EQ(zelmo::branch_sos_anchor(ienv(), ilp(), &s2.data, 0, x, 0.1), 3);
    EXPECT_EQ(zelmo::branch_sos_anchor(ienv(), ilp(), &s1.data, 0, x, 0.1), 4);
}

void collect(void* handle, const char* msg) { *static_cast<std::string*>(handle) += msg; }

TEST_F(SosMeasures, DefaultWeightMessages) {
    ZLMCHANNELptr res = nullptr, warn = nullptr, err = nullptr, log = nullptr;
    ASSERT_EQ(ZLMgetchannels(env_, &res, &warn, &err, &log), 0);
    for (int sets : {5, 6}) {
        SCOPED_TRACE(sets);
        std::string text;
        ZLMaddfuncdest(env_, warn, &text, collect);
        // Two members per set without weights (tiny ones count as none),
        // the last set empty: it gets its message but no weights.
        std::vector<std::int64_t> begin;
        for (int k = 0; k < sets; ++k) begin.push_back(2 * k);
        begin.push_back(2 * (sets - 1));
        std::vector<double> weight(2 * (sets - 1), 0.0);
        weight[1] = 1e-14;
        zelmo::branch_sos_default_weights(ienv(), sets, begin.data(), weight.data(), nullptr);
        ZLMdelfuncdest(env_, warn, &text, collect);
        std::string expected;
        for (int k = 1; k <= 5; ++k)
            expected += "Default weights 1, 2,... generated for set 's" + std::to_string(k) + "'\n";
        if (sets > 5) expected += "Default weight warnings in excess of 5 not printed.\n";
        EXPECT_EQ(text, expected);
        EXPECT_EQ(weight[0], 1.0);
        EXPECT_EQ(weight[1], 2.0);
        EXPECT_EQ(weight[2 * sets - 3], 2.0);
    }
}

// A child that fixes a basic member to zero costs at least what driving
// that member out of the basis costs: min -2 x0 - x1 with x0 + x1 <= 1.5
// and bounds [0, 1] leaves x0 at 1 and x1 basic at 0.5. The child without
// x1 has objective -2 against -2.5; the nonbasic members of its part say
// nothing (it has none), the basic member's dual ratio test says 0.5.
TEST_F(SosMeasures, ABasicMemberPricesItsChild) {
    const double obj[2] = {-2, -1}, lb[2] = {0, 0}, ub[2] = {1, 1};
    ASSERT_EQ(ZLMnewcols(env_, lp_, 2, obj, lb, ub, nullptr, nullptr), 0);
    const double rhs = 1.5;
    const char sense = 'L';
    const int beg = 0, ind[2] = {0, 1};
    const double val[2] = {1, 1};
    ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
    ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
    std::vector<double> x(2);
    ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, 1), 0);
    ASSERT_NEAR(x[1], 0.5, 1e-9);
    one_set s('1', {1, 2});
    double left = -1, right = -1;
    // Split at 1: the left child keeps x0 at zero, the right child x1.
    zelmo::branch_sos_child_estimates(ienv(), ilp(), &s.data, x.data(), 0, 1, 1e-6, &left, &right);
    EXPECT_NEAR(right, 0.5, 1e-9);
    // The left child's estimate never passes its true rise (x1 at 1: -1).
    EXPECT_LE(left, 1.5 + 1e-9);
}

TEST_F(SosMeasures, SetTrialsMatchResolvedChildren) {
    // max 3 x0 + 2 x1 + 2 x2 + x3 subject to x0 + x1 + x2 + x3 <= 2.5 and
    // x0 + x3 <= 1.2, bounds [0, 1]: several members of one SOS1 set are
    // positive at the optimum.
    const int n = 4;
    double obj[n] = {3, 2, 2, 1}, lb[n] = {0, 0, 0, 0}, ub[n] = {1, 1, 1, 1};
    ASSERT_EQ(ZLMnewcols(env_, lp_, n, obj, lb, ub, nullptr, nullptr), 0);
    ZLMchgobjsen(env_, lp_, ZLM_MAX);
    const double rhs[2] = {2.5, 1.2};
    const char sense[2] = {'L', 'L'};
    const int beg[2] = {0, 4};
    const int ind[6] = {0, 1, 2, 3, 0, 3};
    const double val[6] = {1, 1, 1, 1, 1, 1};
    ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 2, 6, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
    double z = 0;
    ZLMgetobjval(env_, lp_, &z);
    one_set s('1', {1, 2, 3, 4});
    std::vector<double> x(n);
    ZLMgetx(env_, lp_, x.data(), 0, n - 1);
    std::int64_t split = -1;
    double measure = 0;
    ASSERT_GT(zelmo::branch_sos_split(ienv(), ilp(), &s.data, 0, x.data(), &measure, &split, 1e-6), 0);
    const std::int32_t sets[2] = {0, 0};
    const std::int64_t splits[2] = {split, 2};
    double left[2], right[2];
    std::int32_t lmark[2], rmark[2];
    const char ctype[n] = {'C', 'C', 'C', 'C'};
    ASSERT_EQ(zelmo::sb_run_set_trials(ienv(), ilp(), &s.data, nullptr, ctype, sets, 1e-6, splits, 2, left, right,
                                       lmark, rmark, 1000, 0, 1),
              0);
    double after = 0;
    ZLMgetobjval(env_, lp_, &after);
    EXPECT_EQ(after, z);
    for (int k = 0; k < 2; ++k) {
        // The children fix members to zero: [0, split) and [split, n).
        for (int side = 0; side < 2; ++side) {
            int st = 0;
            ZLMLPptr copy = ZLMcloneprob(env_, lp_, &st);
            for (int j = side == 0 ? 0 : static_cast<int>(splits[k]); j < (side == 0 ? splits[k] : n); ++j) {
                const char u = 'U';
                const double zero = 0.0;
                ZLMchgbds(env_, copy, 1, &j, &u, &zero);
            }
            ASSERT_EQ(ZLMdualopt(env_, copy), 0);
            double v = 0;
            ZLMgetobjval(env_, copy, &v);
            EXPECT_NEAR(side == 0 ? left[k] : right[k], v, 1e-9) << k << " " << side;
            ZLMfreeprob(env_, &copy);
        }
        // Optimal trials of a continuous problem: no fractional integer
        // column, so the mark counts the violated sets.
        EXPECT_GE(lmark[k], 0);
        EXPECT_GE(rmark[k], 0);
    }
    // The same splits shared between two clone workers (sets from the back).
    double pl[2], pr[2];
    std::int32_t plm[2], prm[2];
    zelmo::sb_request req;
    req.sets = &s.data;
    req.ctype = ctype;
    req.int_tol = 1e-6;
    req.set_list = sets;
    req.split = splits;
    req.nsets = 2;
    req.left = pl;
    req.right = pr;
    req.left_mark = plm;
    req.right_mark = prm;
    req.itlim = 1000;
    ASSERT_EQ(zelmo::sb_parallel_trials(ienv(), ilp(), &req, 2), 0);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(pl[k], left[k]);
        EXPECT_EQ(pr[k], right[k]);
        EXPECT_EQ(plm[k], lmark[k]);
        EXPECT_EQ(prm[k], rmark[k]);
    }
}

}  // namespace
