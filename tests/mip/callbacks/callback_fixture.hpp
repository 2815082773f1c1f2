// Shared by the MIP callback tests: the problem of the MIP fixture with
// its solve state, controls, tree, a solved node relaxation, a cut-pool set
// and the callback context the search would hand out.
#pragma once

#include "lpopt/lp_drivers.hpp"
#include "mip/branch/branch.hpp"
#include "mip/callbacks/callback_queries.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/mip_copies.hpp"
#include "mip/search/node_search_fixture.hpp"
#include "mip/search/progress.hpp"

namespace zelmo::miptest {

// The problem of the MIP fixture (x0, x1 integer in [1, 10], x2, x3
// continuous; x0 + x1 <= 5, x2 + x3 >= 1; costs 1..4) with its solve
// state, controls, tree, a solved node relaxation, a cut-pool set and the
// callback context the search would hand out.
class CallbackFixture : public NodeSearch {
protected:
    void SetUp() override {
        NodeSearch::SetUp();
        e_ = raw_env();
        make_state();
        ASSERT_EQ(mip_node_lp_create(e_, raw()), 0);
        node_lp_ = raw()->copy2;
        ASSERT_EQ(lpopt_solve_dual(e_, node_lp_, nullptr), 0);
        ASSERT_EQ(cpool_set_create(e_, 2, 0, &state_->cut_set_shared), 0);
        ASSERT_EQ(bc_cbcontext_init(&ctx_, raw(), raw(), state_, e_, node_lp_, raw()->mip, raw()->data->ctype,
                                    raw()->data->sos, 0, 0),
                  0);
    }
    void TearDown() override {
        bc_cbcontext_release(e_, &ctx_);
        if (state_ != nullptr) cpool_set_free(e_, &state_->cut_set_shared);
        if (proposed_ != nullptr) branch_children_free(e_, &proposed_, proposed_capacity_);
        if (controls() != nullptr) {
            controls()->proposed_children = nullptr;
            controls()->proposed_child_count = 0;
        }
        NodeSearch::TearDown();
    }
    // One proposed child of the search: the down branch of x0 at 2.5 with
    // one row 1 x2 + 2 x3 <= 7 of its own.
    void propose() {
        ASSERT_EQ(branch_child_grow(e_, &proposed_, &proposed_capacity_, 1), 0);
        branch_child* p = branch_child_at(proposed_, 0);
        branch_child_set(e_, p, 'D', 0, -1, 41, 2.5, 3.0, 0.0);
        ASSERT_EQ(cpool_create(e_, 1, 2, kCutDupNone, 0, nullptr, &p->cuts), 0);
        int ind[] = {2, 3};
        double val[] = {1, 2};
        ASSERT_EQ(cpool_add_cut_to_pool(e_, p->cuts, kCutLocal, 0, 2, 'L', 7.0, kCutNoRatioLimit, ind, val, nullptr,
                                        nullptr, nullptr),
                  0);
        controls()->proposed_children = proposed_;
        controls()->proposed_child_count = 1;
    }
    cut_pool* thread_pool() const { return cpool_thread_pool(state_->cut_set_shared, 0); }

    zlmenv* e_ = nullptr;
    zlmlp* node_lp_ = nullptr;
    callback_context ctx_{};
    branch_child* proposed_ = nullptr;
    std::int32_t proposed_capacity_ = 0;
};

}  // namespace zelmo::miptest
