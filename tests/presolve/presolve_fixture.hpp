// Shared fixture of the presolve tests: an environment, small problems built
// from triplets, the presolve copy loaded on them, and the invariants the
// copy keeps (both matrix copies describe the same active matrix, lengths
// count the active entries, activity bounds lie outside the true values).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/mip_records.hpp"
#include "presolve/presolve.hpp"
#include "problem/block_alloc.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"

namespace zelmo::test {

struct triplet {
    int row;
    int col;
    double val;
};

struct small_lp {
    int rows = 0;
    int cols = 0;
    std::vector<triplet> entries;  // in the order they are stored per column
    std::vector<double> obj, lb, ub, rhs, rng;
    std::string sense;
    std::string ctype = {};  // empty: continuous
};

class PresolveTest : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env_ = env_open(&status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(chan_add_func_dest(env_, env_->channel[kChanResults], &results_, capture), 0);
    }
    void TearDown() override {
        mem_fault_inject_after(0);
        for (zlmlp*& lp : problems_) lp_free(env_, &lp);
        if (env_ != nullptr) env_close(&env_);
    }

    static void capture(void* handle, const char* text) { *static_cast<std::string*>(handle) += text; }

    // The problem of the description; entries of a column keep their order.
    zlmlp* build(const small_lp& s) {
        int status = -1;
        zlmlp* lp = lp_create(env_, &status, "p");
        EXPECT_EQ(status, 0);
        std::vector<std::int64_t> beg(s.cols + 1, 0);
        std::vector<int> cnt(s.cols, 0), ind;
        std::vector<double> val;
        for (int j = 0; j < s.cols; ++j) {
            beg[j] = static_cast<std::int64_t>(ind.size());
            for (const triplet& t : s.entries)
                if (t.col == j) {
                    ind.push_back(t.row);
                    val.push_back(t.val);
                    ++cnt[j];
                }
        }
        const std::vector<double> obj = s.obj.empty() ? std::vector<double>(s.cols, 0.0) : s.obj;
        const std::vector<double> lb = s.lb.empty() ? std::vector<double>(s.cols, 0.0) : s.lb;
        const std::vector<double> ub = s.ub.empty() ? std::vector<double>(s.cols, 1e20) : s.ub;
        const std::vector<double> rhs = s.rhs.empty() ? std::vector<double>(s.rows, 0.0) : s.rhs;
        const std::string sense = s.sense.empty() ? std::string(s.rows, 'L') : s.sense;
        EXPECT_EQ(lp_copy_lp(env_, lp, s.cols, s.rows, 1, obj.data(), rhs.data(), sense.data(), beg.data(),
                             cnt.data(), ind.data(), val.data(), lb.data(), ub.data(),
                             s.rng.empty() ? nullptr : s.rng.data(), nullptr, nullptr),
                  0);
        if (!s.ctype.empty()) {
            char* types = blk_alloc<char>(env_allocator(env_), s.cols);
            for (int j = 0; j < s.cols; ++j) types[j] = s.ctype[j];
            EXPECT_EQ(mip_install_ctype(env_, lp, types), 0);
        }
        problems_.push_back(lp);
        return lp;
    }

    presolve_state* load(zlmlp* lp, int extra_cols = 0) {
        EXPECT_EQ(pre_prepare_copy(env_, lp, 0, extra_cols, 0), 0);
        return lp->presolve;
    }

    // A substitution record for column col (a fixing at value when ind is
    // empty), put at the head of the list.
    void push_subst(presolve_state* ps, int col, double value, const std::vector<int>& ind,
                    const std::vector<double>& val) {
        postsolve_record* p = pre_push_postsolve(env_, ps, static_cast<std::int64_t>(ind.size()));
        ASSERT_NE(p, nullptr);
        p->col = col;
        p->nterms = ind.empty() ? kSubstFixing : static_cast<int>(ind.size());
        p->value = value;
        for (size_t k = 0; k < ind.size(); ++k) p->ind[k] = ind[k], p->val[k] = val[k];
        p->next = ps->subst_list;
        ps->subst_list = p;
    }

    // The substitutions of a MIP of six columns presolved into five: x0, x1
    // kept (reduced 0, 1); x2 = 5 fixed; x3 = 1 + 2 x0 - x1; x4 still present
    // as reduced column 2 but given by 2 + 3 x4 + x0; x5, a column presolve
    // added (reduced 3), a range column spreading range_coef onto x0.
    void substitute_six(presolve_state* ps, double range_coef) {
        ps->dual_mode = -1;
        ps->orig_cols = 6;
        ps->setup_cols = 5;
        const int map[6] = {0, 1, kColByRecord, kColSubstituted, 2, 3};
        for (int j = 0; j < 6; ++j) ps->col_map[j] = map[j];
        ps->subst_list = nullptr;
        push_subst(ps, 2, 5, {}, {});
        push_subst(ps, 3, 1, {0, 1}, {2, -1});
        push_subst(ps, 4, 2, {4, 0}, {3, 1});
        push_subst(ps, 5, 1, {kSubstRangeColumn, 0}, {0, range_coef});
    }

    zlmenv* env_ = nullptr;
    std::string results_;
    std::vector<zlmlp*> problems_;
};

using entry_set = std::map<std::pair<int, int>, double>;

// The active matrix as seen by the column-wise and by the row-wise copy.
inline entry_set active_by_cols(const presolve_state* ps) {
    entry_set m;
    for (int j = 0; j < ps->orig_cols; ++j) {
        if (ps->col_len[j] < 0) continue;
        for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p)
            if (ps->row_len[ps->row_ind[p]] >= 0) m[{ps->row_ind[p], j}] = ps->mat_val[p];
    }
    return m;
}

inline entry_set active_by_rows(const presolve_state* ps) {
    entry_set m;
    for (int i = 0; i < ps->orig_rows; ++i) {
        if (ps->row_len[i] < 0) continue;
        for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p)
            if (ps->col_len[ps->rw_col_ind[p]] >= 0) m[{i, ps->rw_col_ind[p]}] = ps->rw_val[p];
    }
    return m;
}

// Both copies agree, both are sorted, and each present row and column
// counts exactly its active entries.
inline void expect_copies_agree(const presolve_state* ps) {
    const entry_set by_cols = active_by_cols(ps);
    ASSERT_EQ(by_cols, active_by_rows(ps));
    std::vector<int> rlen(ps->orig_rows, 0), clen(ps->orig_cols, 0);
    for (const auto& [key, v] : by_cols) {
        ++rlen[key.first];
        ++clen[key.second];
    }
    for (int i = 0; i < ps->orig_rows; ++i) {
        if (ps->row_len[i] >= 0) {
            ASSERT_EQ(ps->row_len[i], rlen[i]) << "row " << i;
        }
        for (std::int64_t p = ps->row_beg[i] + 1; p < ps->row_end[i]; ++p)
            ASSERT_LT(ps->rw_col_ind[p - 1], ps->rw_col_ind[p]) << "row " << i;
    }
    for (int j = 0; j < ps->orig_cols; ++j) {
        if (ps->col_len[j] >= 0) {
            ASSERT_EQ(ps->col_len[j], clen[j]) << "column " << j;
        }
        for (std::int64_t p = ps->col_beg[j] + 1; p < ps->col_end[j]; ++p)
            ASSERT_LT(ps->row_ind[p - 1], ps->row_ind[p]) << "column " << j;
    }
}

// Activity bounds of every row with active entries against a sum from
// scratch in extended precision: the infinite counts exactly, the finite
// parts outward of the true values and close to them.
inline void expect_activity_outward(const presolve_state* ps) {
    for (int i = 0; i < ps->orig_rows; ++i) {
        if (ps->row_len[i] <= 0) continue;
        long double hi = 0, lo = 0, mag = 1;
        int hi_inf = 0, lo_inf = 0;
        for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p) {
            const int j = ps->rw_col_ind[p];
            if (ps->col_len[j] < 0) continue;
            const long double a = ps->rw_val[p];
            const double l = ps->lb[j], u = ps->ub[j];
            const double top = a > 0 ? u : l, bottom = a > 0 ? l : u;
            if (std::fabs(top) >= 1e20) ++hi_inf;
            else hi += a * top, mag += std::fabs(static_cast<double>(a * top));
            if (std::fabs(bottom) >= 1e20) ++lo_inf;
            else lo += a * bottom, mag += std::fabs(static_cast<double>(a * bottom));
        }
        ASSERT_EQ(ps->act_max_inf[i], hi_inf) << "row " << i;
        ASSERT_EQ(ps->act_min_inf[i], lo_inf) << "row " << i;
        const long double slack = 1e-12L * mag;
        ASSERT_GE(ps->act_max[i], static_cast<double>(hi - slack)) << "row " << i;
        ASSERT_LE(ps->act_min[i], static_cast<double>(lo + slack)) << "row " << i;
        ASSERT_LE(ps->act_max[i], static_cast<double>(hi + 1e-8L * mag)) << "row " << i;
        ASSERT_GE(ps->act_min[i], static_cast<double>(lo - 1e-8L * mag)) << "row " << i;
    }
}

// No list holds an index twice, and the marks say who is listed.
inline void expect_queues_sound(const presolve_state* ps) {
    if (ps->queue_mode == 0) return;
    auto check = [](const std::int32_t* list, int count, const std::uint8_t* mark, int lo, int n, const char* what) {
        std::vector<int> seen(n, 0);
        for (int k = 0; k < count; ++k) {
            ASSERT_EQ(seen[list[k]]++, 0) << what << " lists " << list[k] << " twice";
            ASSERT_GE(mark[list[k]], lo) << what << " " << list[k];
        }
        for (int k = 0; k < n; ++k)
            if (!seen[k]) {
                ASSERT_LT(mark[k], lo) << what << " marks " << k << " but does not list it";
            }
    };
    check(ps->col_round_list, ps->col_round_count, ps->col_round_mark, 1, ps->orig_cols, "column round list");
    check(ps->row_round_list, ps->row_round_count, ps->row_round_mark, 1, ps->orig_rows, "row round list");
    check(ps->col_pend_list, ps->col_pend_count, ps->col_pend_mark, 2, ps->orig_cols, "column pending list");
    check(ps->row_pend_list, ps->row_pend_count, ps->row_pend_mark, 2, ps->orig_rows, "row pending list");
}

}  // namespace zelmo::test
