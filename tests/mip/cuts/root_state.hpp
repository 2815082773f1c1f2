// The search state of a small problem made through the API, set up as the
// root set-up does before the cut separators run; for the tests of the
// root marks and separators. Call under ASSERT_NO_FATAL_FAILURE.
#pragma once

#include <gtest/gtest.h>

#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/search.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

// An environment for one test, closed at the end of the scope.
struct env_holder {
    ZLMENVptr env = nullptr;
    env_holder() {
        int status = 0;
        env = ZLMopenZELMO(&status);
    }
    ~env_holder() { ZLMcloseZELMO(&env); }
    env_holder(const env_holder&) = delete;
    env_holder& operator=(const env_holder&) = delete;
    zlmenv* e() const { return reinterpret_cast<zlmenv*>(env); }
};

inline void make_root_state(zlmenv* e, ZLMLPptr lp, mip_solve_state** state) {
    zlmlp* raw = reinterpret_cast<zlmlp*>(lp);
    ASSERT_EQ(chg_flush(e, raw), 0);
    ASSERT_EQ(mip_ext_create(e, raw), 0);
    ASSERT_EQ(bc_state_create(e, raw, 0, 0, nullptr), 0);
    *state = raw->mip->solve_state;
    bc_state_load_cut_settings(e, *state);
    ASSERT_EQ(bc_state_setup_root(e, raw, *state), 0);
}

// The same with the search controls, one thread's cut pool and the node LP
// copy (not yet solved), as the separators of a node see them.
inline void make_node_lp_state(zlmenv* e, ZLMLPptr lp, mip_solve_state** state, zlmlp** node_lp) {
    zlmlp* raw = reinterpret_cast<zlmlp*>(lp);
    ASSERT_EQ(chg_flush(e, raw), 0);
    ASSERT_EQ(mip_ext_create(e, raw), 0);
    ASSERT_EQ(bc_state_create(e, raw, 0, 0, nullptr), 0);
    ASSERT_EQ(mip_controls_create(e, raw), 0);
    *state = raw->mip->solve_state;
    bc_state_load_cut_settings(e, *state);
    ASSERT_EQ(bc_state_setup_root(e, raw, *state), 0);
    ASSERT_EQ(cpool_set_resize(e, (*state)->cut_set_shared, 1), 0);
    ASSERT_EQ(mip_node_lp_create(e, raw), 0);
    *node_lp = raw->copy2;
}

}  // namespace zelmo
