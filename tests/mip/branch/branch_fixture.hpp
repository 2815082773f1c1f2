// Shared by the branching tests: a MIP with its solve state set up as the
// root leaves it (global bounds, type copies, cutoff fixing table) and its
// search controls, and the node LP solved by the dual simplex.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/heur/heur_fixture.hpp"
#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/search.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::heurtest {

class BranchTest : public HeurTest {
protected:
    // Gives lp_ its MIP extension, solve state (set up as at the root) and
    // search controls.
    void attach_search() {
        zlmlp* lp = raw();
        ASSERT_EQ(chg_flush(env_, lp), 0);
        if (lp->mip == nullptr) {
            ASSERT_EQ(mip_ext_create(env_, lp), 0);
        }
        ASSERT_EQ(bc_state_create(env_, lp, 0, 0, nullptr), 0);
        state_ = lp->mip->solve_state;
        ASSERT_NE(state_, nullptr);
        ASSERT_EQ(bc_state_setup_root(env_, lp, state_), 0);
        ASSERT_EQ(mip_controls_create(env_, lp), 0);
        controls_ = lp->mip->controls;
    }

    // The node LP (the continuous copy of lp_) solved by the dual simplex
    // as a node would be; its objective in minimisation form goes to the
    // controls' node objective.
    zlmlp* solve_node() {
        zlmlp* node = node_lp();
        double obj = 0;
        EXPECT_EQ(node_solve_relaxation(env_, state_, node, raw()->mip, nullptr, raw()->data->ctype, 2, nullptr,
                                        nullptr, nullptr, &obj, nullptr),
                  0);
        EXPECT_EQ(node->status, ZLM_STAT_OPTIMAL);
        if (controls_ != nullptr) controls_->node_objective = obj;
        return node;
    }
    zlmlp* node_lp() {
        if (raw()->copy2 == nullptr) {
            EXPECT_EQ(mip_node_lp_create(env_, raw()), 0);
        }
        return raw()->copy2;
    }

    // The node LP's bounds.
    std::vector<double> node_lb() {
        const lp_data* d = node_lp()->data;
        return std::vector<double>(d->lb, d->lb + d->ncols);
    }
    std::vector<double> node_ub() {
        const lp_data* d = node_lp()->data;
        return std::vector<double>(d->ub, d->ub + d->ncols);
    }

    mip_solve_state* state_ = nullptr;
    search_controls* controls_ = nullptr;
};

}  // namespace zelmo::heurtest
