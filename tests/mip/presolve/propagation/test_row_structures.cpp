// The root row structures: which rows go to the long-row store, which to the
// short-row matrix, the literals a stored row gets, and the activity ranges
// of the rows and the objective.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mip/cuts/bound_rows/bound_row_store.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_fixture.hpp"
#include "mip/mip_records.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/propagation/propagate.hpp"
#include "mip/search/search.hpp"
#include "problem/change_cache.hpp"

namespace zelmo::miptest {
namespace {

class RowStructures : public MipTest {
protected:
    // Binaries x0..x14, y continuous and free, z fixed at 2; rows r0..r6.
    void build() {
        ZLMLPptr lp = lp_;
        ASSERT_EQ(ZLMdelrows(env_, lp, 0, ZLMgetnumrows(env_, lp) - 1), 0);
        ASSERT_EQ(ZLMdelcols(env_, lp, 0, ZLMgetnumcols(env_, lp) - 1), 0);
        std::vector<double> obj(17, 1.0), lb(17, 0.0), ub(17, 1.0);
        std::string types(15, 'B');
        types += "CC";
        lb[15] = -1e20;
        ub[15] = 1e20;
        lb[16] = ub[16] = 2;
        obj[15] = 0;
        ASSERT_EQ(ZLMnewcols(env_, lp, 17, obj.data(), lb.data(), ub.data(), types.c_str(), nullptr), 0);
        auto add = [&](std::vector<int> cols, std::vector<double> vals, char sense, double rhs) {
            const int beg = 0;
            ASSERT_EQ(ZLMaddrows(env_, lp, 0, 1, static_cast<int>(cols.size()), &rhs, &sense, &beg, cols.data(),
                                 vals.data(), nullptr, nullptr),
                      0);
        };
        auto range = [](int n) {
            std::vector<int> c;
            for (int j = 0; j < n; ++j) c.push_back(j);
            return c;
        };
        add(range(12), std::vector<double>(12, 1), 'G', 1);   // r0 covering, long
        add(range(9), std::vector<double>(9, 1), 'G', 1);     // r1 covering, short
        add(range(15), std::vector<double>(15, 1), 'E', 1);   // r2 partitioning, long
        add(range(3), std::vector<double>(3, 1), 'L', 1);     // r3 packing
        std::vector<double> signed10(10, -1);
        signed10[0] = 1;
        add(range(10), signed10, 'G', -8);                    // r4 x0 - x1 - ... - x9 >= 1 - 9
        add({0, 15}, {1, 1}, 'L', 5);                         // r5 one binary, one free column
        add({16}, {3}, 'L', 7);                               // r6 fixed column
    }

    mip_solve_state* structures() {
        EXPECT_EQ(chg_flush(raw_env(), raw()), 0);
        EXPECT_EQ(mip_ext_create(raw_env(), raw()), 0);
        EXPECT_EQ(bc_state_create(raw_env(), raw(), 0, 0, nullptr), 0);
        mip_solve_state* s = raw()->mip->solve_state;
        EXPECT_EQ(bc_state_setup_root(raw_env(), raw(), s), 0);
        EXPECT_EQ(mpre_rowview_build(raw_env(), raw(), s), 0);
        EXPECT_EQ(mpre_build_long_row_store(raw_env(), raw(), s, nullptr), 0);
        return s;
    }
};

TEST_F(RowStructures, RowsGoWhereTheirClassAndLengthSay) {
    build();
    mip_solve_state* s = structures();
    const auto* store = static_cast<const bound_row_store*>(s->long_row_store.current);
    const auto* list = static_cast<const std::int32_t*>(s->parts[kPartLongRowsB].current);
    ASSERT_NE(store, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(store->frozen, 1);
    ASSERT_EQ(store->nrows, 3);
    EXPECT_EQ(std::vector<int>(list, list + 3), (std::vector<int>{0, 2, 4}));
    EXPECT_EQ(store->row_end[0] - store->row_begin[0], 12);
    EXPECT_EQ(store->row_end[1] - store->row_begin[1], 15);
    // The signed row: its +1 column is the literal x, the others 1 - x.
    for (std::int64_t p = store->row_begin[2]; p < store->row_end[2]; ++p) {
        const bool plain = store->columns[p] == 0;
        EXPECT_EQ(store->senses[p], plain ? '1' : '0') << store->columns[p];
        EXPECT_EQ(brow_store_value(store, p), plain ? 1.0 : 0.0);
    }
    // Column 11 is in store rows 0 and 1 (model rows r0 and r2), column 12
    // only in store row 1 (on either side of the column index).
    auto rows_of = [&](int j) {
        std::vector<int> rows;
        for (int side = 0; side < 2; ++side) {
            const std::int64_t* b = store->index_begin[side];
            if (b != nullptr)
                for (std::int64_t q = b[j]; q < b[j + 1]; ++q) rows.push_back(store->index_rows[q]);
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    EXPECT_EQ(rows_of(11), (std::vector<int>{0, 1}));
    EXPECT_EQ(rows_of(12), (std::vector<int>{1}));

    // The short-row matrix holds rows 1, 5 and 6 only.
    const auto* begin = static_cast<const std::int64_t*>(s->parts[kPartLongBegin].current);
    const auto* index = static_cast<const std::int32_t*>(s->parts[kPartLongIndex].current);
    ASSERT_NE(begin, nullptr);
    EXPECT_EQ(begin[17], 9 + 2 + 1);
    for (std::int64_t p = 0; p < begin[17]; ++p)
        EXPECT_TRUE(index[p] == 1 || index[p] == 5 || index[p] == 6) << index[p];

    const double* ranges = mpre_row_ranges(s);
    ASSERT_NE(ranges, nullptr);
    EXPECT_EQ(ranges[0], 1.0);
    EXPECT_EQ(ranges[5], 1e20);
    EXPECT_EQ(ranges[6], 0.0);
    EXPECT_EQ(s->obj_max_range, 1.0);  // the free column has no cost
    EXPECT_EQ(mpre_row_is_short(0, 9), 1);
    EXPECT_EQ(mpre_row_is_long(0, 10), 1);
    EXPECT_EQ(mpre_row_is_short(2, 3), 0);
    EXPECT_EQ(mpre_row_is_long(2, 30), 0);
    EXPECT_EQ(mpre_row_is_short(15, 100), 1);
}

TEST_F(RowStructures, MemoryEmphasisKeepsOnlyTheRanges) {
    build();
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MEMORYEMPHASIS, 1), 0);
    mip_solve_state* s = structures();
    EXPECT_EQ(s->long_row_store.current, nullptr);
    EXPECT_EQ(s->parts[kPartLongBegin].current, nullptr);
    ASSERT_NE(mpre_row_ranges(s), nullptr);
    EXPECT_EQ(mpre_row_ranges(s)[5], 1e20);
    mpre_drop_row_structures(raw_env(), s);
    EXPECT_EQ(mpre_row_ranges(s), nullptr);
}

TEST_F(RowStructures, GeneralRowsAloneNeedNoShortMatrix) {
    // The fixture's problem: integer-free rows over general columns only.
    mip_solve_state* s = structures();
    EXPECT_EQ(s->parts[kPartLongBegin].current, nullptr);
    EXPECT_EQ(s->long_row_store.current, nullptr);
    ASSERT_NE(mpre_row_ranges(s), nullptr);
    EXPECT_EQ(mpre_row_ranges(s)[0], 9.0);  // columns in [1, 10]
}

// The root pass over the clique rows of the state: the example row with y
// capped at 1 has no solution, which is 103 without an incumbent and 101
// with one.
TEST_F(RowStructures, CliqueRowRootPassEndsTheRootWhenARowFails) {
    ZLMLPptr lp = lp_;
    ASSERT_EQ(ZLMdelrows(env_, lp, 0, ZLMgetnumrows(env_, lp) - 1), 0);
    ASSERT_EQ(ZLMdelcols(env_, lp, 0, ZLMgetnumcols(env_, lp) - 1), 0);
    const double obj[6] = {1, 1, 1, 1, 1, 0}, lb[6] = {0, 0, 0, 0, 0, 0}, ub[6] = {1, 1, 1, 1, 1, 6};
    ASSERT_EQ(ZLMnewcols(env_, lp, 6, obj, lb, ub, "BBBBBI", nullptr), 0);
    const int beg[2] = {0, 6}, ind[11] = {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4};
    const double val[11] = {10, 7, 5, 3, 2, -1, 1, 1, 1, 1, 1}, rhs[2] = {0, 1};
    ASSERT_EQ(ZLMaddrows(env_, lp, 0, 2, 11, rhs, "EE", beg, ind, val, nullptr, nullptr), 0);
    mip_solve_state* s = structures();
    clique_row_set* set = nullptr;
    ASSERT_EQ(mpre_clqrow_create(raw_env(), &set, 6, 2, 1, 5), 0);
    set->rows[0] = 0;
    set->row_pos[0] = 0;
    set->row_pos[1] = -1;
    set->flags[0] = kClqRowLess | kClqRowGreater | kClqRowExactlyOne | kClqRowAllPlain | kClqRowPositive;
    set->offset[0] = 0;
    set->sign_start[0] = 0;
    for (int k = 0; k < 5; ++k) set->signs[k] = 0;
    bc_slot_set(raw_env(), &s->clique_rows, set);
    EXPECT_EQ(mpre_clqrow_present(s), 1);
    // Feasible as it stands: x0 and x1 are fixed to 0, y rises to 2.
    EXPECT_EQ(mpre_clqrow_root_propagate(raw_env(), raw(), s), 0);
    EXPECT_EQ(s->global_ub[0], 0);
    EXPECT_EQ(s->global_ub[1], 0);
    EXPECT_EQ(s->global_lb[5], 2);
    s->global_ub[5] = 1;
    if (s->incumbents == nullptr) { ASSERT_EQ(inc_store_create(raw_env(), raw(), &s->incumbents), 0); }
    EXPECT_EQ(mpre_clqrow_root_propagate(raw_env(), raw(), s), ZLMMIP_INFEASIBLE);
    const double x[6] = {0, 0, 0, 0, 1, 2};
    inc_provenance from{};
    int accepted = 0;
    ASSERT_EQ(inc_store_offer(raw_env(), s->incumbents, 0, 1.0, &from, x, 0, nullptr, &accepted), 0);
    ASSERT_EQ(inc_has_incumbent(s->incumbents), 1);
    EXPECT_EQ(mpre_clqrow_root_propagate(raw_env(), raw(), s), ZLMMIP_OPTIMAL);
}

}  // namespace
}  // namespace zelmo::miptest
