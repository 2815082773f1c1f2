// Shared by the node-processing tests: the small MIP of the MIP fixture
// with its extension, solve state, search controls and a search tree with
// one thread buffer.
#pragma once

#include <cstdlib>
#include <string>

#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_fixture.hpp"
#include "mip/search/nodes/node_process.hpp"
#include "mip/search/search.hpp"
#include "mip/search/tree/node_record.hpp"
#include "mip/search/tree/node_tree.hpp"
#include "problem/change_cache.hpp"

namespace zelmo::miptest {

class NodeSearch : public MipTest {
protected:
    void TearDown() override {
        if (state_ != nullptr) tree_free(raw_env(), state_);
        if (!dir_.empty()) {
            const std::string cmd = "rm -rf '" + dir_ + "'";
            EXPECT_EQ(std::system(cmd.c_str()), 0);
        }
        MipTest::TearDown();
    }
    // Columns 0 and 1 integer; the state, the controls and, on request, a
    // best-bound tree with one thread buffer.
    mip_solve_state* make_state(bool tree = true) {
        const int idx[] = {0, 1};
        EXPECT_EQ(ZLMchgctype(env_, lp_, 2, idx, "II"), 0);
        EXPECT_EQ(chg_flush(raw_env(), raw()), 0);
        EXPECT_EQ(mip_ext_create(raw_env(), raw()), 0);
        EXPECT_EQ(bc_state_create(raw_env(), raw(), 0, 0, nullptr), 0);
        EXPECT_EQ(mip_controls_create(raw_env(), raw()), 0);
        state_ = raw()->mip->solve_state;
        if (tree) {
            char tmpl[] = "/tmp/zlmnodeXXXXXX";
            EXPECT_NE(mkdtemp(tmpl), nullptr);
            dir_ = tmpl;
            EXPECT_EQ(tree_create(raw_env(), &state_->tree, 0, 1, 0, 0, 2048, 1e75, dir_.c_str()), 0);
            EXPECT_EQ(nodeq_set_threads(raw_env(), state_->tree->queue, 1), 0);
        }
        return state_;
    }
    search_controls* controls() const { return raw()->mip->controls; }
    // An incumbent of the given objective without values.
    void incumbent(double objective) {
        inc_provenance from{0, 1, 1, 0, 0};
        int accepted = 0;
        ASSERT_EQ(inc_store_if_better(raw_env(), state_->incumbents, 0, objective, &from, nullptr, 1, &accepted), 0);
        ASSERT_EQ(accepted, 1);
    }
    // A packed node record with a bound and an order hint.
    mip_node* node(double bound, std::int32_t hint = 0, std::int64_t seq = -1) {
        mip_node* n = node_create(raw_env());
        n->bound = bound;
        n->parent_objective = bound;
        n->order_hint = hint;
        n->sequence = seq;
        n->storage = 'T';
        n->direction = 'N';
        n->branch_column = -1;
        return n;
    }
    std::int64_t buffered() const { return state_->tree->queue->buffer_counts[0]; }

    mip_solve_state* state_ = nullptr;
    std::string dir_;
};

}  // namespace zelmo::miptest
