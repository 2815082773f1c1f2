// The compact indicator table in the search: violations at a point, implied
// bound changes, propagation into bound arrays, big-M rows for sub-problems,
// source rows after row deletions, and the bound tightening of one row.
#include <cmath>
#include <map>
#include <vector>

#include "mip_fixture.hpp"
#include "gencons/indicators.hpp"
#include "mip/bound_change_list.hpp"
#include "mip/branch/branch.hpp"
#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "mip/ind_search.hpp"
#include "lpopt/lp_drivers.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "problem/change_cache.hpp"
#include "runtime/memory.hpp"

namespace zelmo::miptest {
namespace {

struct table_entry {
    int b, t, state;
    char sense;
    double rhs;
    int src_row;
};

// Columns b 0 in [0, 1], t 1 in [-1e9, 1e9], b2 2 in [0, 1], t2 3 in [0, 10].
class IndSearch : public MipTest {
protected:
    void SetUp() override {
        MipTest::SetUp();
        int status = 0;
        lp2_ = ZLMcreateprob(env_, &status, "search");
        const double lb[] = {0, -1e9, 0, 0}, ub[] = {1, 1e9, 1, 10};
        ASSERT_EQ(ZLMnewcols(env_, lp2_, 4, nullptr, lb, ub, "BCBC", nullptr), 0);
        ASSERT_EQ(chg_flush(raw_env(), lp2()), 0);
    }
    void TearDown() override {
        ind_table_free(raw_env(), &table_);
        ZLMfreeprob(env_, &lp2_);
        MipTest::TearDown();
    }
    ind_table* make(const std::vector<table_entry>& es) {
        ind_table_free(raw_env(), &table_);
        EXPECT_EQ(ind_table_new(raw_env(), static_cast<int>(es.size()), &table_), 0);
        for (const table_entry& e : es)
            EXPECT_EQ(ind_table_append(raw_env(), table_, e.b, e.t, e.state == -1, e.sense, e.rhs, e.src_row, nullptr),
                      0);
        EXPECT_EQ(ind_table_index_by_ind(raw_env(), table_, 4, 1), 0);
        table_->disabled = static_cast<std::int32_t*>(mem_calloc(env_allocator(raw_env()), es.size() + 1, 4));
        return table_;
    }
    zlmlp* lp2() const { return reinterpret_cast<zlmlp*>(lp2_); }
    ZLMLPptr lp2_ = nullptr;
    ind_table* table_ = nullptr;
};

TEST_F(IndSearch, ViolationsAtAPoint) {
    ind_table* t = make({{0, 1, 1, 'L', 3, -1}});
    struct tcase {
        double xb, xt;
        int want;
        double sum;
    };
    for (const tcase& c : std::vector<tcase>{{0.6, 3.5, 1, 0.5}, {0.4, 3.5, 0, 0}, {0.6, 3.0000001, 0, 0}}) {
        SCOPED_TRACE(c.xb);
        const double x[] = {c.xb, c.xt, 0, 0};
        std::int32_t cand[2] = {-1, -1}, marks[4] = {0, 0, 0, 0}, count = -1, n_at = -1;
        double val[2] = {0, 0}, sum = -1;
        ASSERT_EQ(ind_count_violated(raw_env(), lp2(), t, x, 0, cand, val, marks, &count, &sum), 0);
        EXPECT_EQ(count, c.want);
        EXPECT_NEAR(sum, c.sum, 1e-12);
        if (c.want == 1) { EXPECT_EQ(cand[0], 0); }
        EXPECT_EQ(marks[0], 0);
        ASSERT_EQ(ind_count_violated_at(raw_env(), lp2(), t, x, &n_at), 0);
        EXPECT_EQ(n_at, c.want);
    }
}

// After a simplex solve the existing candidates are basis positions: the
// column basic at position 0 is skipped, not column 0.
TEST_F(IndSearch, ExistingCandidatesAreBasisPositions) {
    int status = -1;
    ZLMLPptr lp = ZLMcreateprob(env_, &status, "basic");
    const double lb[] = {0, -10, 0, 0}, ub[] = {1, 10, 1, 10}, obj[] = {-2, 0, -1, 0};
    ASSERT_EQ(ZLMnewcols(env_, lp, 4, obj, lb, ub, nullptr, nullptr), 0);
    const int beg = 0, ind[] = {0, 2};
    const double val[] = {1, 1}, rhs = 1.5;
    const char sense = 'L';
    ASSERT_EQ(ZLMaddrows(env_, lp, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
    ASSERT_EQ(ZLMlpopt(env_, lp), 0) << errors_;
    const zlmlp* p = reinterpret_cast<zlmlp*>(lp);
    ASSERT_NE(p->solution, nullptr);
    ASSERT_NE(p->solution->head, nullptr);
    ASSERT_EQ(p->solution->head[0], 2);  // b2 = 0.5 is basic, b = 1 at its bound
    ind_table* t = make({{0, 1, 1, 'L', 3, -1}, {2, 3, 1, 'L', 3, -1}});
    const double x[] = {0.6, 5, 0.6, 5};
    std::int32_t cand[3] = {0, -1, -1}, marks[4] = {0, 0, 0, 0}, count = -1;
    double cval[3] = {0, 0, 0}, sum = -1;
    ASSERT_EQ(ind_count_violated(raw_env(), p, t, x, 1, cand, cval, marks, &count, &sum), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(cand[1], 0);
    EXPECT_EQ(sum, 2);
    EXPECT_EQ(std::vector<int>(marks, marks + 4), (std::vector<int>{0, 0, 0, 0}));
    ZLMfreeprob(env_, &lp);
}

TEST_F(IndSearch, ImpliedBoundChanges) {
    // b = 1 implies t >= 2 and t >= 4 (the second raises the first); b2 = 0
    // implies t2 <= 5; t2 is no indicator.
    ind_table* t = make({{0, 1, 1, 'G', 2, -1}, {0, 1, 1, 'G', 4, -1}, {2, 3, -1, 'L', 5, -1}});
    int err = 0;
    bound_change_list* out = node_bdlist_create(raw_env(), &err);
    ASSERT_EQ(err, 0);
    std::vector<std::int32_t> marks(4, 0);
    const std::int32_t cols[] = {0, 2};
    const char kinds[] = {'B', 'U'};
    const double vals[] = {1, 0};
    ASSERT_EQ(ind_implied_fixings(raw_env(), lp2(), t, 2, cols, kinds, vals, marks.data(), out, nullptr), 0);
    ASSERT_EQ(out->count, 2);
    EXPECT_EQ(out->column[0], 1);
    EXPECT_EQ(out->kind[0], 'L');
    EXPECT_EQ(out->value[0], 4);
    EXPECT_EQ(out->column[1], 3);
    EXPECT_EQ(out->kind[1], 'U');
    EXPECT_EQ(out->value[1], 5);
    EXPECT_EQ(marks, (std::vector<std::int32_t>{0, 0, 0, 0}));
    node_bdlist_free(raw_env(), &out);
}

TEST_F(IndSearch, PropagationIntoBoundArrays) {
    struct tcase {
        const char* what;
        table_entry e;
        int keep;
        double lb_b, ub_b, lb_t, ub_t;
        double want_lb, want_ub;
        int disabled;
    };
    const std::vector<tcase> cases = {
        {"inactive value: disabled, nothing changes", {0, 1, 1, 'L', 2, -1}, 0, 0, 0, 0, 10, 0, 10, 1},
        {"kept table: not disabled", {0, 1, 1, 'L', 2, -1}, 1, 0, 0, 0, 10, 0, 10, 0},
        {"snapped to the lower bound", {0, 1, 1, 'L', 2, -1}, 1, 1, 1, 2.00000000005, 10, 2.00000000005,
         2.00000000005, 0},
        {"active at 0, 'E'", {0, 1, -1, 'E', 3, -1}, 0, 0, 0, 0, 10, 3, 3, 1},
        {"crossing shows infeasible", {0, 1, 1, 'G', 12, -1}, 1, 1, 1, 0, 10, 12, 10, 0},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.what);
        ind_table* t = make({c.e});
        std::vector<double> lb = {c.lb_b, c.lb_t, 0, 0}, ub = {c.ub_b, c.ub_t, 1, 10};
        ind_queue q{};
        ASSERT_EQ(ind_propagate_bounds(raw_env(), nullptr, t, lb.data(), ub.data(), &q, c.keep), 0);
        EXPECT_EQ(lb[1], c.want_lb);
        EXPECT_EQ(ub[1], c.want_ub);
        EXPECT_EQ(t->disabled[0], c.disabled);
        ind_queue_free(raw_env(), &q);
    }
    // A target that is itself an indicator passes the fixing on.
    ind_table* t = make({{0, 2, 1, 'G', 1, -1}, {2, 3, 1, 'L', 4, -1}});
    std::vector<double> lb = {1, 0, 0, 0}, ub = {1, 10, 1, 10};
    ind_queue q{};
    ASSERT_EQ(ind_propagate_bounds(raw_env(), nullptr, t, lb.data(), ub.data(), &q, 1), 0);
    EXPECT_EQ(lb[2], 1);
    EXPECT_EQ(ub[3], 4);
    ind_queue_free(raw_env(), &q);
}

// With a node LP the bounds that tighten its own reach it too.
TEST_F(IndSearch, PropagationIntoTheNodeLp) {
    ind_table* t = make({{0, 1, 1, 'L', 2, -1}, {2, 3, -1, 'G', 4, -1}});
    std::vector<double> lb = {1, 0, 0, 0}, ub = {1, 10, 0, 10};
    ind_queue q{};
    ASSERT_EQ(ind_propagate_bounds(raw_env(), lp2(), t, lb.data(), ub.data(), &q, 1), 0);
    ind_queue_free(raw_env(), &q);
    EXPECT_EQ(ub[1], 2);
    EXPECT_EQ(lb[3], 4);
    const lp_data* d = lp2()->data;
    EXPECT_EQ(d->lb[1], 0);  // the arrays' lower bound beats the LP's -1e9
    EXPECT_EQ(d->ub[1], 2);
    EXPECT_EQ(d->lb[3], 4);
    EXPECT_EQ(d->ub[3], 10);  // not tighter: left alone
}

// Propagation into a solved node LP tightens its bounds in place: every
// nonbasic status still names a bound the column has, the basis keeps its
// size, and the warm re-solve reaches what a solve from scratch reaches.
TEST_F(IndSearch, PropagationIntoASolvedNodeLpKeepsItsBasis) {
    // min -t + 0.5 t2  s.t.  t + t2 <= 100: optimum -100 at t = 100, t2 = 0.
    const int cols[] = {1, 3};
    const double obj[] = {-1, 0.5};
    ASSERT_EQ(ZLMchgobj(env_, lp2_, 2, cols, obj), 0);
    const double rhs = 100;
    const int beg = 0;
    const double val[] = {1, 1};
    ASSERT_EQ(ZLMaddrows(env_, lp2_, 0, 1, 2, &rhs, "L", &beg, cols, val, nullptr, nullptr), 0);
    ASSERT_EQ(chg_flush(raw_env(), lp2()), 0);
    if (lp2()->mip == nullptr) {
        ASSERT_EQ(mip_ext_create(raw_env(), lp2()), 0);
    }
    ASSERT_EQ(mip_node_lp_create(raw_env(), lp2()), 0);
    zlmlp* node = lp2()->copy2;
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(lpopt_solve_dual(raw_env(), node, nullptr), 0);
    double before = 0;
    ASSERT_EQ(lp_get_objval(raw_env(), node, &before), 0);
    EXPECT_NEAR(before, -100, 1e-9);
    auto basic_count = [&] {
        int k = 0;
        for (std::int32_t j = 0; j < node->data->ncols_slk; ++j) k += node->solution->vstat[j] == kBasic;
        return k;
    };
    const int basics = basic_count();
    ind_table* t = make({{0, 1, 1, 'L', 2, -1}, {2, 3, -1, 'G', 4, -1}});
    std::vector<double> lb = {1, -1e9, 0, 0}, ub = {1, 1e9, 0, 10};
    ind_queue q{};
    ASSERT_EQ(ind_propagate_bounds(raw_env(), node, t, lb.data(), ub.data(), &q, 1), 0);
    ind_queue_free(raw_env(), &q);
    const lp_data* d = node->data;
    ASSERT_EQ(d->ub[1], 2);
    ASSERT_EQ(d->lb[3], 4);
    ASSERT_NE(node->solution, nullptr);
    EXPECT_EQ(basic_count(), basics);
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        const std::int32_t s = node->solution->vstat[j];
        if (s == kAtLower) { EXPECT_GT(d->lb[j], -1e20) << j; }
        if (s == kAtUpper) { EXPECT_LT(d->ub[j], 1e20) << j; }
    }
    // b fixed at 1 and b2 at 0: t <= 2, t2 >= 4, optimum -2 + 2 = 0.
    ASSERT_EQ(lpopt_solve_dual(raw_env(), node, nullptr), 0);
    double warm = 1;
    ASSERT_EQ(lp_get_objval(raw_env(), node, &warm), 0);
    EXPECT_NEAR(warm, 0, 1e-9);
}

// Columns b 0, t 1, b2 2, t2 3; b = 1 implies t <= 3, b2 = 1 implies t2 >= 5.
TEST_F(IndSearch, BranchingColumn) {
    ind_table* t = make({{0, 1, 1, 'L', 3, -1}, {2, 3, 1, 'G', 5, -1}});
    const std::vector<double> x = {0.6, 3.5, 0.3, 1};
    struct tcase {
        const char* what;
        double lb_b, ub_b, lb_b2, ub_b2;
        int by_violation;
        int want;
    };
    const std::vector<tcase> cases = {
        {"most violated", 0, 1, 0, 1, 1, 2},
        {"first unfixed without violations asked", 0, 1, 0, 1, 0, 0},
        {"most violated among the unfixed", 0, 1, 1, 1, 1, 0},
        {"all fixed: the first in force whose bound is open", 1, 1, 0, 0, 1, 0},
        {"all fixed, none in force", 0, 0, 0, 0, 1, -1},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.what);
        const int idx[] = {0, 0, 2, 2};
        const char lu[] = {'L', 'U', 'L', 'U'};
        const double bd[] = {c.lb_b, c.ub_b, c.lb_b2, c.ub_b2};
        ASSERT_EQ(ZLMchgbds(env_, lp2_, 4, idx, lu, bd), 0);
        EXPECT_EQ(ind_branch_column(raw_env(), lp2(), t, x.data(), c.by_violation), c.want);
        // A chosen column becomes two children at 0.5: the up child first,
        // carrying the second of the two sequence numbers drawn.
        search_controls controls{};
        controls.next_seqnum = 7;
        controls.seqnum_step = 2;
        std::int32_t cap = 0, nchildren = -1;
        branch_child* children = nullptr;
        ASSERT_EQ(ind_branch(raw_env(), lp2(), &controls, x.data(), 4.5, t, c.by_violation, &children, &cap,
                             &nchildren),
                  0);
        if (c.want < 0) {
            EXPECT_EQ(nchildren, 0);
            EXPECT_EQ(children, nullptr);
            continue;
        }
        ASSERT_EQ(nchildren, 2);
        ASSERT_GE(cap, 2);
        const struct {
            char kind;
            std::int64_t seqnum;
        } want[] = {{'U', 9}, {'D', 7}};
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(children[k].kind, want[k].kind);
            EXPECT_EQ(children[k].column, c.want);
            EXPECT_EQ(children[k].set_index, -1);
            EXPECT_EQ(children[k].seqnum, want[k].seqnum);
            EXPECT_EQ(children[k].value, 0.5);
            EXPECT_EQ(children[k].estimate, 4.5);
            EXPECT_EQ(children[k].est_increment, 0.0);
        }
        EXPECT_EQ(controls.next_seqnum, 11);
        branch_children_free(raw_env(), &children, cap);
        EXPECT_EQ(children, nullptr);
    }
}

// The branching's measure of a column's implications at 0 or 1: the mean
// violation over the divisor of those in force, satisfied ones included.
TEST_F(IndSearch, ImpliedViolationOfABranchColumn) {
    ind_table* t = make({{0, 1, 1, 'L', 2, -1}, {0, 3, 1, 'G', 5, -1}});
    std::vector<double> divisor = {1.0, 2.0};
    double* own = t->scale;
    t->scale = divisor.data();
    struct tcase {
        const char* what;
        std::vector<double> x;
        int always;  // the second entry active whatever z is
        double want;
    };
    const tcase cases[] = {
        {"violations 0.2 and 0 over divisors 1 and 2", {1, 2.2, 0, 5}, 0, 0.1},
        {"none in force", {0, 2.2, 0, 5}, 0, -1.0},
        {"one always in force", {0, 2.2, 0, 4}, 1, 0.5},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.what);
        t->state[1] = c.always ? 4 : 1;
        EXPECT_NEAR(branch_implied_violation(t, c.x.data(), 0, nullptr, 1e-9), c.want, 1e-12);
        EXPECT_EQ(branch_implied_violation(t, c.x.data(), 2, nullptr, 1e-9), 0.0);  // no implications
    }
    t->scale = own;
}

TEST_F(IndSearch, BigMRowsAndSourceRows) {
    // b = 1 implies t <= 0 with ub[t] = 1e9: 1e6 b + t <= 1e6; b2 = 0
    // implies t2 >= 3: 3 b2 + t2 >= 3; an entry with a source row gets none.
    ind_table* t = make({{0, 1, 1, 'L', 0, -1}, {2, 3, -1, 'G', 3, -1}, {0, 3, 1, 'L', 1, 4}});
    ASSERT_EQ(ind_add_bigm_rows(raw_env(), t, lp2(), 1e6), 0);
    const lp_data* d = lp2()->data;
    ASSERT_EQ(d->nrows, 2);
    auto terms = [&](int i) {
        std::map<int, double> out;
        for (int j = 0; j < d->ncols; ++j)
            for (std::int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k)
                if (d->matind[k] == i) out[j] = d->matval[k];
        return out;
    };
    EXPECT_EQ(terms(0), (std::map<int, double>{{0, 1e6}, {1, 1}}));
    EXPECT_EQ(d->rhs[0], 1e6);
    EXPECT_EQ(d->sense[0], 'L');
    EXPECT_EQ(terms(1), (std::map<int, double>{{2, 3}, {3, 1}}));
    EXPECT_EQ(d->rhs[1], 3);
    EXPECT_EQ(d->sense[1], 'G');

    ind_table* s = make({{0, 1, 1, 'L', 0, 6}, {0, 1, 1, 'L', 0, 9}, {0, 1, 1, 'L', 0, 4}, {0, 1, 1, 'L', 0, -1}});
    ind_rows_deleted(s, 5, 7, nullptr);
    EXPECT_EQ(std::vector<int>(s->src_row, s->src_row + 4), (std::vector<int>{-1, 6, 4, -1}));
    const std::int32_t map[] = {0, 1, 2, 3, -1, 5, 6, 7, 8, 9};
    ind_rows_renumbered(s, map, nullptr);
    EXPECT_EQ(std::vector<int>(s->src_row, s->src_row + 4), (std::vector<int>{-1, 6, -1, -1}));
}

TEST_F(IndSearch, RowBoundTightening) {
    // 2x + 3y <= 6, x and y in [0, 10]; integer columns round inward.
    for (const char* types : {"CC", "II"}) {
        SCOPED_TRACE(types);
        double lb[] = {0, 0}, ub[] = {10, 10};
        const std::int32_t ind[] = {0, 1};
        const double val[] = {2, 3};
        std::int32_t count = -1, changed[2] = {-1, -1};
        EXPECT_EQ(row_tighten_bounds(raw_env(), lb, ub, types, 2, ind, 1e-5, 6, val, &count, changed), 2);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(changed[0], 0);
        if (types[0] == 'I') {
            EXPECT_EQ(ub[0], 3);
            EXPECT_EQ(ub[1], 2);
        } else {
            EXPECT_NEAR(ub[0], 3, 1e-4);
            EXPECT_GE(ub[0], 3);
            EXPECT_NEAR(ub[1], 2, 1e-4);
            EXPECT_GE(ub[1], 2);
        }
    }
    // An infinite contribution leaves everything alone.
    double lb[] = {-1e20, 0}, ub[] = {10, 10};
    const std::int32_t ind[] = {0, 1};
    const double val[] = {2, 3};
    EXPECT_EQ(row_tighten_bounds(raw_env(), lb, ub, nullptr, 2, ind, 1e-5, 6, val, nullptr, nullptr), 0);
    EXPECT_EQ(ub[1], 10);
}

}  // namespace
}  // namespace zelmo::miptest
