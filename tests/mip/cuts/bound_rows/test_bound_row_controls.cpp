// The search controls' two watch sets: the learned-store set always (with
// activity, without a store-row queue), the long-row set only while the
// solve state has a long-row store (without activity, with a store-row
// queue, fitted to the store); the synchronisation drops it with the store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/cuts/bound_rows/bound_row_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_fixture.hpp"
#include "mip/mip_records.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/propagation/propagate.hpp"
#include "mip/search/search.hpp"
#include "problem/change_cache.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

class BoundRowControls : public MipTest {
protected:
    // Binaries x0..x13 and one covering row: long (12 entries) or short.
    void build(int length) {
        ZLMLPptr lp = lp_;
        ASSERT_EQ(ZLMdelrows(env_, lp, 0, ZLMgetnumrows(env_, lp) - 1), 0);
        ASSERT_EQ(ZLMdelcols(env_, lp, 0, ZLMgetnumcols(env_, lp) - 1), 0);
        std::vector<double> obj(14, 1.0), lb(14, 0.0), ub(14, 1.0);
        const std::string types(14, 'B');
        ASSERT_EQ(ZLMnewcols(env_, lp, 14, obj.data(), lb.data(), ub.data(), types.c_str(), nullptr), 0);
        std::vector<int> cols;
        for (int j = 0; j < length; ++j) cols.push_back(j);
        const std::vector<double> vals(static_cast<std::size_t>(length), 1.0);
        const double rhs = 1;
        const char sense = 'G';
        const int beg = 0;
        ASSERT_EQ(ZLMaddrows(env_, lp, 0, 1, length, &rhs, &sense, &beg, cols.data(), vals.data(), nullptr, nullptr),
                  0);
        ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
        ASSERT_EQ(mip_ext_create(raw_env(), raw()), 0);
        ASSERT_EQ(bc_state_create(raw_env(), raw(), 0, 0, nullptr), 0);
        mip_solve_state* s = raw()->mip->solve_state;
        ASSERT_EQ(bc_state_setup_root(raw_env(), raw(), s), 0);
        ASSERT_EQ(mpre_rowview_build(raw_env(), raw(), s), 0);
        ASSERT_EQ(mpre_build_long_row_store(raw_env(), raw(), s, nullptr), 0);
        ASSERT_EQ(mip_controls_create(raw_env(), raw()), 0);
    }
};

TEST_F(BoundRowControls, SetsFollowTheSolveState) {
    for (const int length : {12, 5}) {
        SCOPED_TRACE(length);
        build(length);
        const search_controls* c = raw()->mip->controls;
        mip_solve_state* s = raw()->mip->solve_state;
        ASSERT_NE(c->bound_rows, nullptr);
        EXPECT_NE(c->bound_rows->activity, nullptr);
        EXPECT_EQ(c->bound_rows->store_rows.mark, nullptr);
        EXPECT_EQ(c->bound_rows->ncols, 14);
        const auto* store = static_cast<const bound_row_store*>(s->long_row_store.current);
        if (length < 10) {
            EXPECT_EQ(store, nullptr);
            EXPECT_EQ(c->bound_rows_shared, nullptr);
            continue;
        }
        ASSERT_NE(store, nullptr);
        ASSERT_NE(c->bound_rows_shared, nullptr);
        EXPECT_EQ(c->bound_rows_shared->activity, nullptr);
        EXPECT_NE(c->bound_rows_shared->store_rows.mark, nullptr);
        EXPECT_GE(c->bound_rows_shared->capacity, store->nrows);
        // Without the store the synchronisation frees the set.
        mpre_drop_row_structures(raw_env(), s);
        ASSERT_EQ(mip_controls_sync_bound_rows(raw_env(), s, raw()->mip->controls), 0);
        EXPECT_EQ(raw()->mip->controls->bound_rows_shared, nullptr);
    }
}

}  // namespace
}  // namespace zelmo::miptest
