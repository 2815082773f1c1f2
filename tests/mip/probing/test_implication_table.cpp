// The implication table against a plain map of (literal, target, kind) to
// bound over random add, drop, compact, trim and merge sequences.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "env/env.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/search.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// (b, v, t, kind) -> bounds; several bounds only after the index is gone.
using key = std::tuple<int, int, int, char>;
using reference = std::multimap<key, double>;

class ImplicationTable : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
    }
    void TearDown() override { ZLMcloseZELMO(&env_); }
    zlmenv* env() { return reinterpret_cast<zlmenv*>(env_); }

    // Every live entry reached through the lists, as a multiset; checks
    // that literal lists hold structural sources only and that target
    // lists are tightest first once sorted.
    static std::multiset<std::tuple<int, int, int, char, double>> walk(const implication_table* t) {
        std::multiset<std::tuple<int, int, int, char, double>> by_literal, by_target;
        const int n = t->n_cols, m = t->n_extra;
        for (int x = 0; x < n + m; ++x) {
            for (int slot = 0; slot < 2; ++slot) {
                std::int32_t b, v, tg;
                char kind;
                double beta;
                std::int64_t p = impl_first_for_literal(t, x, slot, &b, &v, &tg, &kind, &beta);
                if (p < 0) continue;
                const bool literal = b == x;
                double prev = slot == 0 ? -1e300 : 1e300;
                for (; p >= 0;) {
                    if (std::fabs(beta) < 1e75) {
                        auto e = std::make_tuple(b, v, tg, kind, beta);
                        if (literal) {
                            EXPECT_EQ(v, slot);
                            EXPECT_LT(b, n);
                            by_literal.insert(e);
                        } else {
                            EXPECT_EQ(tg, x);
                            EXPECT_EQ(kind, slot == 0 ? 'U' : 'L');
                            by_target.insert(e);
                            if (t->sorted && x < n) {
                                if (slot == 0) EXPECT_GE(beta, prev);
                                else EXPECT_LE(beta, prev);
                                prev = beta;
                            }
                        }
                    }
                    p = literal ? impl_next_for_literal(t, p, &b, &v, &tg, &kind, &beta)
                                : impl_next_for_target(t, p, &b, &v, &tg, &kind, &beta);
                }
            }
        }
        // Entries of row-slack sources live in target lists only.
        std::multiset<std::tuple<int, int, int, char, double>> structural;
        for (const auto& e : by_target)
            if (std::get<0>(e) < n) structural.insert(e);
        EXPECT_EQ(by_literal, structural);
        return by_target;
    }

    static std::multiset<std::tuple<int, int, int, char, double>> flatten(const reference& ref) {
        std::multiset<std::tuple<int, int, int, char, double>> out;
        for (const auto& [k, beta] : ref)
            out.emplace(std::get<0>(k), std::get<1>(k), std::get<2>(k), std::get<3>(k), beta);
        return out;
    }

    ZLMENVptr env_ = nullptr;
};

TEST_F(ImplicationTable, RandomSequencesMatchTheReference) {
    // Columns 0..3 binary sources, 4..7 targets (4, 5 integer), 3 row slacks.
    const int n = 8, m = 3;
    const char types[] = {'B', 'B', 'B', 'B', 'I', 'I', 'C', 'C', 'C', 'I', 'C'};
    std::mt19937 rng(5);
    for (int round = 0; round < 20; ++round) {
        implication_table* t = nullptr;
        ASSERT_EQ(impl_alloc(env(), &t, m, n, 2, 1000), 0);
        ASSERT_EQ(impl_hash_build(env(), t), 0);
        reference ref;
        bool indexed = true;
        for (int step = 0; step < 150; ++step) {
            const int op = static_cast<int>(rng() % 20);
            if (op < 15) {
                const int b = rng() % 5 == 0 ? n + static_cast<int>(rng() % m) : static_cast<int>(rng() % 4);
                // A slack is never its own target.
                const int tg = rng() % 4 == 0 && b < n ? n + static_cast<int>(rng() % m) : 4 + static_cast<int>(rng() % 4);
                const int v = static_cast<int>(rng() % 2);
                const char kind = rng() % 2 == 0 ? 'L' : 'U';
                double beta = static_cast<double>(rng() % 9) - 4 + (rng() % 2 == 0 ? 0.25 : 0.0);
                if (rng() % 25 == 0) beta = 1e76;
                ASSERT_EQ(impl_add(env(), t, nullptr, nullptr, b, tg, beta, types[tg], kind, v, 0), 0);
                if (std::fabs(beta) >= 1e75) continue;
                if (types[tg] == 'I') beta = kind == 'L' ? std::ceil(beta - 1e-5) : std::floor(beta + 1e-5);
                const key k{b, v, tg, kind};
                auto it = ref.find(k);
                if (indexed && it != ref.end()) {
                    it->second = kind == 'L' ? std::max(it->second, beta) : std::min(it->second, beta);
                } else {
                    ref.emplace(k, beta);
                }
            } else if (op < 17) {
                const int tg = rng() % 2 == 0 ? 4 + static_cast<int>(rng() % 4) : static_cast<int>(rng() % m);
                if (tg >= 4) impl_drop_column_target(t, tg, nullptr);
                else impl_drop_row_target(t, tg, nullptr);
                const int x = tg >= 4 ? tg : n + tg;
                for (auto it = ref.begin(); it != ref.end();)
                    it = std::get<2>(it->first) == x ? ref.erase(it) : std::next(it);
            } else if (op < 19) {
                impl_compact(env(), t);
                EXPECT_EQ(t->has_deleted, 0);
            } else if (indexed && step > 100) {
                impl_trim(env(), t);
                EXPECT_EQ(t->index, nullptr);
                indexed = false;
            }
            ASSERT_EQ(walk(t), flatten(ref)) << "round " << round << " step " << step;
        }
        // A merge into an empty indexed table folds duplicates again.
        implication_table* dst = nullptr;
        ASSERT_EQ(impl_create(env(), &dst, m, n), 0);
        ASSERT_EQ(impl_merge_into(env(), dst, t, nullptr, nullptr, types), 0);
        EXPECT_EQ(impl_count(t), 0);
        EXPECT_TRUE(walk(t).empty());
        std::map<key, double> folded;
        for (const auto& [k, beta] : ref) {
            auto [it, fresh] = folded.emplace(k, beta);
            if (!fresh)
                it->second = std::get<3>(k) == 'L' ? std::max(it->second, beta) : std::min(it->second, beta);
        }
        reference folded_ref(folded.begin(), folded.end());
        EXPECT_EQ(walk(dst), flatten(folded_ref));
        implication_table* copy = nullptr;
        ASSERT_EQ(impl_clone(env(), &copy, dst), 0);
        EXPECT_EQ(walk(copy), flatten(folded_ref));
        impl_free(env(), &copy);
        impl_free(env(), &dst);
        impl_free(env(), &t);
        EXPECT_EQ(t, nullptr);
    }
}

TEST_F(ImplicationTable, RoundingLimitsSwitchColumnsAndShifts) {
    implication_table* t = nullptr;
    ASSERT_EQ(impl_alloc(env(), &t, 1, 3, 2, 3), 0);
    ASSERT_EQ(impl_hash_build(env(), t), 0);
    const double lb[] = {0, 0, 0, 0}, ub[] = {1, 5, 5, 1e20};
    std::int32_t b, v, tg;
    char kind;
    double beta;
    // Integer targets: 2.999995 as a lower bound and 3.000004 as an upper are 3.
    ASSERT_EQ(impl_add(env(), t, lb, ub, 0, 1, 2.999995, 'I', 'L', 1, 0), 0);
    impl_entry_at(t, 0, nullptr, nullptr, nullptr, nullptr, &beta, nullptr);
    EXPECT_EQ(beta, 3.0);
    ASSERT_EQ(impl_add(env(), t, lb, ub, 0, 2, 3.000004, 'I', 'U', 1, 0), 0);
    impl_entry_at(t, 1, nullptr, nullptr, nullptr, nullptr, &beta, nullptr);
    EXPECT_EQ(beta, 3.0);
    // A duplicate keeps the tighter bound and the count.
    ASSERT_EQ(impl_add(env(), t, lb, ub, 0, 2, 2, 'I', 'U', 1, 0), 0);
    EXPECT_EQ(impl_count(t), 2);
    impl_entry_at(t, 1, nullptr, nullptr, nullptr, nullptr, &beta, nullptr);
    EXPECT_EQ(beta, 2.0);
    // x_0 = 0 forces x_1 <= 0: a switch column (the third and last entry).
    ASSERT_EQ(impl_add(env(), t, lb, ub, 0, 1, 0, 'C', 'U', 0, 0), 0);
    EXPECT_EQ(impl_switch_columns(t)[1], 0);
    // Full: dropped silently.
    ASSERT_EQ(impl_add(env(), t, lb, ub, 0, 2, 1, 'C', 'L', 0, 0), 0);
    EXPECT_EQ(impl_count(t), 3);
    double l2[] = {0, 0, 0, 0}, u2[] = {1, 5, 5, 1e20};
    impl_apply_fixed_binary(t, 0, l2, u2, nullptr);  // x_0 = 1
    EXPECT_EQ(l2[1], 3.0);
    EXPECT_EQ(u2[2], 2.0);
    impl_drop_column_target(t, 1, nullptr);
    EXPECT_EQ(impl_switch_columns(t)[1], -1);
    impl_compact(env(), t);
    EXPECT_EQ(impl_first_for_literal(t, 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(impl_first_for_literal(t, 1, 1, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
    // A dropped entry may be added again and is found again.
    impl_clear(t, nullptr);
    ASSERT_EQ(impl_add(env(), t, lb, ub, 0, 1, 1, 'C', 'L', 1, 0), 0);
    impl_drop_column_target(t, 1, nullptr);
    impl_compact(env(), t);
    ASSERT_EQ(impl_add(env(), t, lb, ub, 0, 1, 2, 'C', 'L', 1, 0), 0);
    EXPECT_EQ(impl_first_for_literal(t, 0, 1, &b, &v, &tg, &kind, &beta), 1);
    EXPECT_EQ(beta, 2.0);
    // Row targets: a shift never takes an 'L' bound below 0; a 'U' bound
    // pushed to infinity is deleted.
    ASSERT_EQ(impl_add(env(), t, lb, ub, 0, 3, 0.5, 'C', 'L', 0, 1), 0);
    ASSERT_EQ(impl_add(env(), t, lb, ub, 2, 3, 1e20 - 1, 'C', 'U', 0, 1), 0);
    impl_free(env(), &t);
    ASSERT_EQ(impl_alloc(env(), &t, 1, 3, 4, 10), 0);
    ASSERT_EQ(impl_add(env(), t, lb, ub, 0, 3, 0.5, 'C', 'L', 0, 1), 0);
    ASSERT_EQ(impl_add(env(), t, lb, ub, 2, 3, 9e19, 'C', 'U', 0, 1), 0);
    EXPECT_EQ(impl_shift_row_target(t, 0, nullptr, -2), 1);
    impl_entry_at(t, 0, nullptr, nullptr, nullptr, nullptr, &beta, nullptr);
    EXPECT_EQ(beta, 0.0);
    EXPECT_EQ(impl_shift_row_target(t, 0, nullptr, 2e19), 1);
    EXPECT_EQ(t->has_deleted, 1);
    impl_compact(env(), t);
    EXPECT_EQ(impl_first_for_literal(t, 3, 0, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
    // Row-slack target entries of a structural source stay in its literal list.
    EXPECT_EQ(impl_first_for_literal(t, 0, 0, &b, nullptr, &tg, nullptr, nullptr), 0);
    EXPECT_EQ(tg, 3);
    impl_trim(env(), t);
    EXPECT_EQ(impl_switch_columns(t), nullptr);
    impl_free(env(), &t);
}

TEST_F(ImplicationTable, IndexByTargetGroupsStructuralEntries) {
    implication_table* t = nullptr;
    ASSERT_EQ(impl_alloc(env(), &t, 1, 4, 4, 100), 0);
    const int adds[][2] = {{0, 3}, {1, 2}, {0, 2}, {4, 2}, {1, 4}, {1, 3}};
    for (const auto& a : adds) ASSERT_EQ(impl_add(env(), t, nullptr, nullptr, a[0], a[1], 1, 'C', 'L', 1, 0), 0);
    std::vector<std::int64_t> begin(6), list(6);
    impl_index_by_target(t, begin.data(), list.data(), nullptr);
    EXPECT_EQ(begin[2], 0);
    EXPECT_EQ(begin[3], 2);
    EXPECT_EQ(begin[4], 4);
    EXPECT_EQ((std::vector<std::int64_t>(list.begin(), list.begin() + 4)), (std::vector<std::int64_t>{1, 2, 0, 5}));
    impl_free(env(), &t);
}

// Columns 0, 1, 2, 6, 7 binary; 3 continuous in [0, 10] whose switch is 0;
// 4 integer in [1, 5]; 5 continuous in [0, inf); one row slack (8).
TEST_F(ImplicationTable, BestSwitchTakesTheSmallestBinaryThatStillAllowsTheColumn) {
    implication_table* t = nullptr;
    ASSERT_EQ(impl_alloc(env(), &t, 1, 8, 16, 100), 0);
    const double lb[] = {0, 0, 0, 0, 1, 0, 0, 0, 0}, ub[] = {1, 1, 1, 10, 5, 1e20, 1, 1, 1e20};
    const char types[] = "BBBCICBBC";
    auto vub = [&](int b, int tg, double beta, int v) {
        ASSERT_EQ(impl_add(env(), t, lb, ub, b, tg, beta, types[tg], 'U', v, 0), 0);
    };
    vub(0, 3, 0, 0);  // recorded as the switch of 3
    vub(1, 3, 0, 0);
    vub(2, 3, 0, 0);
    vub(6, 3, 3, 0);  // x3 <= 3, not a switch
    vub(6, 3, 0, 1);  // the other literal
    vub(2, 5, 0, 0);
    vub(1, 5, 0, 0);
    vub(7, 5, 0, 0);
    vub(1, 4, 0, 0);  // 4 does not start at 0
    vub(0, 8, 0, 0);  // row slacks are not looked at
    ASSERT_EQ(t->switch_col[3], 0);
    // x3 = 4 of 10 needs x_b above 0.4: 1 (0.5) beats the switch 0 (0.9), 2
    // (0.3) is too small and 6 (0.41) is no switch. x5 = 0 takes the
    // smallest source below len.
    const double x[] = {0.9, 0.5, 0.3, 4, 1, 0, 0.41, 0.2};
    struct row {
        std::int32_t len;
        std::vector<std::int32_t> out;
    };
    const row rows[] = {
        {8, {-1, -1, -1, 1, -1, 7, -1, -1}},
        {6, {-1, -1, -1, 1, -1, 2, -1, -1}},
        {4, {-1, -1, -1, 1, -1, -1, -1, -1}},
        {2, {-1, -1, -1, -1, -1, -1, -1, -1}},
    };
    for (const row& r : rows) {
        std::vector<std::int32_t> out(8, -7);
        EXPECT_EQ(impl_best_switch(t, x, types, lb, ub, out.data(), r.len), 0);
        EXPECT_EQ(out, r.out) << "len " << r.len;
    }
    // Nothing beats the recorded switch: it stays.
    const double x2[] = {0.9, 0.95, 0.3, 4, 1, 0, 0.41, 0.2};
    std::vector<std::int32_t> out(8, -7);
    EXPECT_EQ(impl_best_switch(t, x2, types, lb, ub, out.data(), 8), 0);
    EXPECT_EQ(out[3], 0);
    // Missing bounds or switch columns: 1 and nothing written.
    out.assign(8, -7);
    EXPECT_EQ(impl_best_switch(t, x, types, nullptr, ub, out.data(), 8), 1);
    EXPECT_EQ(impl_best_switch(t, x, types, lb, nullptr, out.data(), 8), 1);
    EXPECT_EQ(out, std::vector<std::int32_t>(8, -7));
    for (int j = 0; j < 8; ++j) t->switch_col[j] = -1;
    impl_trim(env(), t);
    ASSERT_EQ(impl_switch_columns(t), nullptr);
    EXPECT_EQ(impl_best_switch(t, x, types, lb, ub, out.data(), 8), 1);
    EXPECT_EQ(out, std::vector<std::int32_t>(8, -7));
    impl_free(env(), &t);
}

// The state's table is replaced, never held twice: the old one is released
// before the new one is made (AddressSanitizer sees a leak otherwise).
TEST_F(ImplicationTable, CreateForStateReplacesTheStateTable) {
    int status = -1;
    ZLMLPptr lp = ZLMcreateprob(env_, &status, "impl");
    ASSERT_EQ(status, 0);
    mip_solve_state* state = bc_state_alloc(env(), reinterpret_cast<zlmlp*>(lp), &status);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(impl_create_for_state(env(), state, 2, 3), 0);
    EXPECT_EQ(impl_create_for_state(env(), state, 4, 30), 0);
    bc_part_set_impl_table(env(), state, nullptr);
    bc_state_destroy(env(), &state);
    ZLMfreeprob(env_, &lp);
}

}  // namespace
}  // namespace zelmo
