// Shared by the tests of heuristics that run on a prepared problem: the
// problem of make_problem (or one read into lp_) with its extension, a
// solve state holding the root's global bounds, search controls and a node
// LP.
#pragma once

#include "heur_fixture.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/search.hpp"
#include "problem/queries.hpp"

namespace zelmo::heurtest {

// A small MIP as the tables of cases give it.
struct small_mip {
    Vec obj, lb, ub;
    const char* types;
    std::vector<Vec> rows;
    std::string sense;
    Vec rhs;
};

class SearchReadyTest : public HeurTest {
protected:
    mip_solve_state* prepare(const small_mip& p) {
        return prepare(p.obj, p.lb, p.ub, p.types, p.rows, p.sense, p.rhs);
    }
    mip_solve_state* prepare(const Vec& obj, const Vec& lb, const Vec& ub, const char* types,
                             const std::vector<Vec>& rows, const std::string& sense, const Vec& rhs) {
        if (lp_ != nullptr) ZLMfreeprob(api_, &lp_);
        lp_ = make_problem(obj, lb, ub, types, rows, sense, rhs);
        return prepare_loaded();
    }
    mip_solve_state* prepare_loaded() {
        if (raw()->mip == nullptr) {
            EXPECT_EQ(mip_ext_create(env_, raw()), 0);
        }
        EXPECT_EQ(bc_state_create(env_, raw(), 0, 0, nullptr), 0);
        mip_solve_state* s = raw()->mip->solve_state;
        EXPECT_EQ(bc_state_setup_root(env_, raw(), s), 0);
        EXPECT_EQ(mip_controls_create(env_, raw()), 0);
        EXPECT_EQ(mip_node_lp_create(env_, raw()), 0);
        return s;
    }
    zlmlp* node_lp() const { return raw()->copy2; }
    search_controls* controls() const { return raw()->mip->controls; }
    Vec incumbent_x() {
        Vec x(static_cast<std::size_t>(raw()->data->ncols));
        EXPECT_EQ(inc_copy_x(env_, raw()->mip->solve_state->incumbents, x.data()), 0);
        return x;
    }
    Vec lp_bounds(bool upper) {
        const int n = lp_num_cols(env_, node_lp());
        Vec v(static_cast<std::size_t>(n));
        if (upper) lp_get_ub(env_, node_lp(), v.data(), 0, n - 1);
        else lp_get_lb(env_, node_lp(), v.data(), 0, n - 1);
        return v;
    }
};

}  // namespace zelmo::heurtest
