// Independent checks of a MIP conflict: the rows and bounds it lists,
// taken alone with the integrality of every column kept (a binary column's
// 0-1 range is its type, never a member), form a MIP that the MIP
// optimizer finds infeasible, and dropping any one member leaves a MIP
// whose solution the answer check accepts against that reduced model.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "analysis/conflict/conflict_check.hpp"
#include "mip/mip_answer_check.hpp"
#include "zelmo/zelmo.h"

namespace conflicttest {

// One member of a read conflict: a row, or a bound side of a column.
struct mip_member {
    int row = -1;
    int col = -1;
    bool lower = false;
};

inline std::vector<mip_member> members_of(const conflict_view& v) {
    std::vector<mip_member> out;
    for (int i : v.rows) out.push_back({i, -1, false});
    for (std::size_t k = 0; k < v.cols.size(); ++k) {
        const int s = v.colstat[k];
        const bool lower = s == ZLM_CONFLICT_LB || s == ZLM_CONFLICT_POSSIBLE_LB;
        const bool upper = s == ZLM_CONFLICT_UB || s == ZLM_CONFLICT_POSSIBLE_UB;
        if (lower || (!upper)) out.push_back({-1, v.cols[k], true});
        if (upper || (!lower)) out.push_back({-1, v.cols[k], false});
    }
    return out;
}

// The model of the listed members alone, with a zero objective: a clone of
// lp without the other rows and with every other bound at its relaxed
// value (a binary column keeps its range 0..1).
inline ZLMLPptr mip_subsystem(ZLMENVptr env, ZLMLPptr lp, const std::vector<mip_member>& keep) {
    int st = 0;
    ZLMLPptr sub = ZLMcloneprob(env, lp, &st);
    EXPECT_EQ(st, 0);
    const int m = ZLMgetnumrows(env, lp), n = ZLMgetnumcols(env, lp);
    std::vector<double> lb(n), ub(n);
    std::string type(static_cast<std::size_t>(n), 'C');
    ZLMgetlb(env, lp, lb.data(), 0, n - 1);
    ZLMgetub(env, lp, ub.data(), 0, n - 1);
    ZLMgetctype(env, lp, type.data(), 0, n - 1);
    std::vector<int> row_del(m, 1);
    std::vector<char> keep_lb(n, 0), keep_ub(n, 0);
    for (const mip_member& k : keep) {
        if (k.row >= 0) row_del[k.row] = 0;
        if (k.col >= 0) (k.lower ? keep_lb : keep_ub)[k.col] = 1;
    }
    std::vector<int> idx;
    std::vector<char> lu;
    std::vector<double> bd;
    std::vector<double> zero(n, 0.0);
    for (int j = 0; j < n; ++j) {
        const bool binary = type[j] == 'B';
        // A binary column's 0-1 range is its type and no member.
        if (!keep_lb[j] && !(binary && lb[j] < 0.5)) {
            idx.push_back(j);
            lu.push_back('L');
            bd.push_back(binary ? 0.0 : -ZLM_INFBOUND);
        }
        if (!keep_ub[j] && !(binary && ub[j] > 0.5)) {
            idx.push_back(j);
            lu.push_back('U');
            bd.push_back(binary ? 1.0 : ZLM_INFBOUND);
        }
    }
    if (!idx.empty()) {
        EXPECT_EQ(ZLMchgbds(env, sub, static_cast<int>(idx.size()), idx.data(), lu.data(), bd.data()), 0);
    }
    std::vector<int> all(n);
    for (int j = 0; j < n; ++j) all[j] = j;
    EXPECT_EQ(ZLMchgobj(env, sub, n, all.data(), zero.data()), 0);
    if (m > 0) {
        EXPECT_EQ(ZLMdelsetrows(env, sub, row_del.data()), 0);
    }
    return sub;
}

// ZLMmipopt on the members alone says infeasible.
inline void expect_mip_conflict_infeasible(ZLMENVptr env, ZLMLPptr lp, const std::vector<mip_member>& members) {
    ZLMLPptr all = mip_subsystem(env, lp, members);
    ASSERT_EQ(ZLMmipopt(env, all), 0);
    EXPECT_EQ(ZLMgetstat(env, all), ZLMMIP_INFEASIBLE);
    ZLMfreeprob(env, &all);
}

// The members alone are infeasible, and on the members without one of them
// (up to `sample` of them, fixed seed) ZLMmipopt finds a point the answer
// check accepts against that reduced model.
inline void expect_mip_conflict_minimal(ZLMENVptr env, ZLMLPptr lp, const std::vector<mip_member>& members,
                                        std::size_t sample = 20) {
    expect_mip_conflict_infeasible(env, lp, members);
    if (::testing::Test::HasFatalFailure()) return;
    std::vector<std::size_t> order(members.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    if (order.size() > sample) {
        std::mt19937 rng(170);
        std::shuffle(order.begin(), order.end(), rng);
        order.resize(sample);
    }
    for (std::size_t k : order) {
        std::vector<mip_member> rest = members;
        rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(k));
        SCOPED_TRACE("without member " + std::to_string(k) + " (row " + std::to_string(members[k].row) + ", col " +
                     std::to_string(members[k].col) + ")");
        ZLMLPptr sub = mip_subsystem(env, lp, rest);
        ASSERT_EQ(ZLMmipopt(env, sub), 0);
        const int n = ZLMgetnumcols(env, sub);
        std::vector<double> x(n);
        ASSERT_EQ(ZLMgetx(env, sub, x.data(), 0, n - 1), 0) << "status " << ZLMgetstat(env, sub);
        const auto answer = zelmo::miptest::mip_check_answer(env, sub, x);
        EXPECT_TRUE(answer.ok) << answer.fault;
        ZLMfreeprob(env, &sub);
    }
}

}  // namespace conflicttest
