// The status of each cut row of a workspace, read from the shared cut list
// the node LP's rows were loaded from: a row gets the status of the shared
// cut it is (entries, sense and rhs alike), and every other row, the node's
// own local rows and cuts of kinds that hold only locally keep 2100000000,
// so that no derivation folds them into a global cut.
#include <gtest/gtest.h>

#include <vector>

#include "mip/cuts/root_state.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/generators/cutgen.hpp"
#include "problem/modify.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

constexpr std::int32_t kNone = 2100000000;

struct cut_spec {
    int kind;
    int status;
    std::vector<int> ind;
    std::vector<double> val;
    double rhs;
};

// seen: the shared-list position the thread has taken in so far.
void add_and_load(zlmenv* e, mip_solve_state* s, zlmlp* node_lp, int* seen, const std::vector<cut_spec>& cuts) {
    cut_pool_set* set = s->cut_set_shared;
    for (const cut_spec& c : cuts) {
        std::vector<int> ind = c.ind;
        std::vector<double> val = c.val;
        int dup = 0, pos = -1, rejected = 0;
        ASSERT_EQ(cpool_add_cut(e, set, 0, c.kind, c.status, static_cast<int>(ind.size()), c.rhs, 1e75, 'L', ind.data(),
                                val.data(), &dup, &pos, &rejected),
                  0);
        ASSERT_EQ(rejected, 0);
    }
    ASSERT_EQ(cpool_exchange(e, set, 0, seen, nullptr), 0);
    ASSERT_EQ(cpool_load_and_reset(e, node_lp, set, 0), 0);
}

TEST(CutRowStatus, RowsTakeTheStatusOfTheSharedCutTheyAre) {
    env_holder h;
    int status = 0;
    ZLMLPptr lp = ZLMcreateprob(h.env, &status, "rows");
    const double obj[4] = {1, 2, 3, 4}, lb[4] = {0, 0, 0, 0}, ub[4] = {5, 5, 5, 5};
    ASSERT_EQ(ZLMnewcols(h.env, lp, 4, obj, lb, ub, "IIII", nullptr), 0);
    const int beg = 0, ind[4] = {0, 1, 2, 3};
    const double val[4] = {1, 1, 1, 1}, rhs = 9;
    const char sense = 'L';
    ASSERT_EQ(ZLMaddrows(h.env, lp, 0, 1, 4, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
    mip_solve_state* s = nullptr;
    zlmlp* node_lp = nullptr;
    ASSERT_NO_FATAL_FAILURE(make_node_lp_state(h.e(), lp, &s, &node_lp));
    zlmlp* problem = reinterpret_cast<zlmlp*>(lp);
    // Shared cuts A (rank 3), B (rank 1), C (a local cover), then a row that
    // is no cut, then shared cut E (rank 2).
    int seen = 0;
    ASSERT_NO_FATAL_FAILURE(add_and_load(h.e(), s, node_lp, &seen,
                                         {{kCutFractional, 3, {0, 1}, {1, 1}, 4},
                                          {kCutMir, 1, {1, 2}, {1, 0.5}, 3},
                                          {kCutLocalCover, 0, {2, 3}, {1, 1}, 6}}));
    const double other_rhs = 7;
    const int other_ind[2] = {0, 3};
    const double other_val[2] = {1, 1};
    const std::int64_t other_beg = 0;
    ASSERT_EQ(lp_add_rows(h.e(), node_lp, 0, 1, 2, &other_rhs, &sense, &other_beg, other_ind, other_val, nullptr,
                          nullptr),
              0);
    ASSERT_NO_FATAL_FAILURE(add_and_load(h.e(), s, node_lp, &seen, {{kCutMir, 2, {0, 2, 3}, {0.5, 1, 0.25}, 5}}));
    ASSERT_EQ(node_lp->data->nrows, 6);

    struct local_case {
        const char* name;
        std::vector<std::int32_t> local_rows;
        std::vector<std::int32_t> expected;  // rows 1..5
    };
    const local_case cases[] = {
        {"no local rows", {}, {3, 1, kNone, kNone, 2}},
        // B as a node-local row keeps its mark although it matches; C and E
        // are still found in list order.
        {"B local", {2}, {3, kNone, kNone, kNone, 2}},
    };
    search_controls* ctl = problem->mip->controls;
    for (const local_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::int32_t> rows = c.local_rows;
        ctl->lp_local_rows = rows.empty() ? nullptr : rows.data();
        ctl->lp_local_count = static_cast<std::int32_t>(rows.size());
        cutgen_workspace* ws = nullptr;
        ASSERT_EQ(cutgen_ws_create(h.e(), &ws, problem, node_lp, s, 1, 0), 0);
        ASSERT_EQ(cutgen_build_rows(h.e(), ws, problem, node_lp), 0);
        ASSERT_EQ(cutgen_cut_row_statuses(h.e(), ws, problem, s), 0);
        EXPECT_EQ(ws->row_cut_status[0], 0);
        for (int r = 1; r < 6; ++r) EXPECT_EQ(ws->row_cut_status[r], c.expected[r - 1]) << "row " << r;
        cutgen_ws_free(h.e(), &ws);
        ctl->lp_local_rows = nullptr;
        ctl->lp_local_count = 0;
    }
    ZLMfreeprob(h.env, &lp);
}

}  // namespace
}  // namespace zelmo
