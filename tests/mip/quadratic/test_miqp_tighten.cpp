// Root bound tightening of a linearised nonconvex QP: the single-column
// LPs move the global bounds, cap the square terms' product columns and
// round integer bounds, and their ends decide the root outcomes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "env/env.hpp"
#include "mip/bound_change_list.hpp"
#include "mip/mip_copies.hpp"
#include "mip/mip_records.hpp"
#include "mip/quadratic/miqp_tighten.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"
#include "mip/quadratic/qp_models.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

using Vec = std::vector<double>;

// n base columns with a separable Q, one product column per negative
// diagonal value (its square) after them, and the given dense rows.
struct squares_model {
    Vec obj, lb, ub, diag;
    std::vector<Vec> rows;
    Vec rhs;
    std::string sense;
    std::string ctype;  // of the base columns; empty: continuous
};

class MiqpTighten : public qp_test::quiet_env_test {
protected:
    void TearDown() override {
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        quiet_env_test::TearDown();
    }
    zlmenv* env() const { return reinterpret_cast<zlmenv*>(env_); }

    // The node LP of the linearised model, with lo/up its bounds.
    zlmlp* node_of(const squares_model& m) {
        const int n = static_cast<int>(m.obj.size());
        std::vector<int> sq;
        for (int j = 0; j < n; ++j)
            if (m.diag[static_cast<std::size_t>(j)] < 0) sq.push_back(j);
        const int cols = n + static_cast<int>(sq.size());
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "sq");
        Vec obj = m.obj, lb = m.lb, ub = m.ub;
        for (std::size_t t = 0; t < sq.size(); ++t) {
            obj.push_back(0);
            lb.push_back(0);
            ub.push_back(1e20);
        }
        EXPECT_EQ(ZLMnewcols(env_, lp_, cols, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
        Vec dense;
        for (const Vec& r : m.rows) {
            Vec row(static_cast<std::size_t>(cols), 0.0);
            std::copy_n(r.begin(), std::min<std::size_t>(r.size(), static_cast<std::size_t>(n)), row.begin());
            dense.insert(dense.end(), row.begin(), row.end());
        }
        EXPECT_EQ(qp_test::add_dense_rows(env_, lp_, static_cast<int>(m.rows.size()), cols, dense, m.rhs, m.sense.c_str()),
                  0);
        Vec d = m.diag;
        d.resize(static_cast<std::size_t>(cols), 0.0);
        EXPECT_EQ(ZLMcopyqpsep(env_, lp_, d.data()), 0);
        std::string t = m.ctype.empty() ? std::string(static_cast<std::size_t>(n), 'C') : m.ctype;
        t.resize(static_cast<std::size_t>(cols), 'C');
        EXPECT_EQ(ZLMcopyctype(env_, lp_, t.c_str()), 0);
        zlmlp* lp = reinterpret_cast<zlmlp*>(lp_);
        EXPECT_EQ(miqp_side_create(env(), lp), 0);
        miqp_side_record* s = lp->miqp_side;
        mem_allocator* a = env_allocator(env());
        s->count_a = n;
        s->aux_columns = static_cast<std::int32_t>(sq.size());
        s->values = blk_alloc<double>(a, n);
        for (int j = 0; j < n; ++j) s->values[j] = m.diag[static_cast<std::size_t>(j)];
        s->squares = static_cast<std::int32_t>(sq.size());
        s->square_factor = blk_alloc<std::int32_t>(a, s->squares);
        s->square_column = blk_alloc<std::int32_t>(a, s->squares);
        for (int t2 = 0; t2 < s->squares; ++t2) {
            s->square_factor[t2] = sq[static_cast<std::size_t>(t2)];
            s->square_column[t2] = n + t2;
        }
        EXPECT_EQ(mip_node_lp_create(env(), lp), 0);
        zlmlp* node = lp->copy2;
        lo_.assign(node->data->lb, node->data->lb + node->data->ncols);
        up_.assign(node->data->ub, node->data->ub + node->data->ncols);
        // The model's own bounds, before the node LP's integer rounding.
        for (int j = 0; j < n; ++j) {
            lo_[static_cast<std::size_t>(j)] = m.lb[static_cast<std::size_t>(j)];
            up_[static_cast<std::size_t>(j)] = m.ub[static_cast<std::size_t>(j)];
        }
        ctype_ = t;
        return node;
    }

    ZLMLPptr lp_ = nullptr;
    Vec lo_, up_;
    std::string ctype_;
};

TEST_F(MiqpTighten, BoundsProductCapsAndOutcomes) {
    struct Case {
        const char* what;
        squares_model m;
        int outcome;
        Vec lo, up;  // expected over the base and product columns; empty: not checked
    } const cases[] = {
        // The square of x0 in [-2, 3] gets its cap 9.
        {"bounded square", {{1, 1}, {-2, 0}, {3, 4}, {-2, 0}, {{1, 1}}, {10}, "L", ""}, 0, {-2, 0, 0}, {3, 4, 9}},
        // The row x0 <= 1.5 moves x0's upper bound before the cap.
        {"row tightens", {{1, 1}, {-2, 0}, {3, 4}, {-2, 0}, {{1, 0}}, {1.5}, "L", ""}, 0, {-2, 0, 0}, {1.5, 4, 4}},
        // Integer bounds [0.2, 2.9999999] become [1, 3]; the cap is taken
        // before the rounding.
        {"integer rounding", {{1}, {0.2}, {2.9999999}, {-2}, {{1}}, {5}, "L", "I"}, 0, {1, 0}, {3, 2.9999999 * 2.9999999}},
        // A fixed factor is skipped and its square keeps its bound.
        {"fixed factor", {{1}, {2}, {2}, {-2}, {{1}}, {5}, "L", ""}, 0, {2, 0}, {2, 1e20}},
        // x0 unbounded above along a ray of negative curvature: unbounded.
        {"negative curvature", {{1}, {0}, {1e20}, {-2}, {{1}}, {0}, "G", ""}, ZLMMIP_UNBOUNDED, {}, {}},
        // x0 = x1 unbounded; the ray (1, 1) has -2 + 4 > 0: the relaxation
        // is unbounded beyond what the search handles.
        {"positive curvature", {{1, 1}, {0, 0}, {1e20, 1e20}, {-2, 4}, {{1, -1}}, {0}, "E", ""},
         ZLMMIP_ABORT_RELAXATION_UNBOUNDED, {}, {}},
        // No point satisfies the row: infeasible.
        {"infeasible", {{1, 1}, {0, 0}, {1, 1}, {-2, 0}, {{1, 1}}, {5}, "G", ""}, ZLMMIP_INFEASIBLE, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zlmlp* node = node_of(c.m);
        int outcome = -1;
        ASSERT_EQ(miqp_tighten_bounds(env(), node, lo_.data(), up_.data(), &outcome, ctype_.c_str()), 0);
        EXPECT_EQ(outcome, c.outcome);
        for (std::size_t j = 0; j < c.lo.size(); ++j) {
            EXPECT_NEAR(lo_[j], c.lo[j], 1e-9) << j;
            EXPECT_NEAR(up_[j], c.up[j], 1e-9) << j;
        }
        ZLMfreeprob(env_, &lp_);
    }
}

// The node-box form: at a node, each square's product column takes the
// range of its factor's node bounds, in the node LP and in the node's
// change list; a product column whose node range misses that range makes
// the node infeasible.
TEST_F(MiqpTighten, NodeBoxBoundsTheProducts) {
    struct Case {
        const char* what;
        double lo, up;        // x0's node bounds
        double zlo, zup;      // the product column's node bounds before
        int infeasible;
        double want_lo, want_up;
        int changes;
    } const cases[] = {
        {"positive box", 1, 2, 0, 1e20, 0, 1, 4, 2},
        {"box across zero", -1, 3, 0, 1e20, 0, 0, 9, 1},
        {"negative box", -3, -2, 0, 1e20, 0, 4, 9, 2},
        {"already tight", 1, 2, 1, 4, 0, 1, 4, 0},
        {"infinite factor", 1, 1e20, 0, 1e20, 0, 0, 1e20, 0},
        {"empty range", 2, 3, 0, 1, 1, 0, 1, 0},
    };
    const squares_model m{{1, 1}, {-5, 0}, {5, 4}, {-2, 0}, {{1, 1}}, {10}, "L", ""};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zlmlp* node = node_of(m);
        ASSERT_NE(node->miqp_side, nullptr);
        node_lp_set_lb(env(), node, 0, c.lo);
        node_lp_set_ub(env(), node, 0, c.up);
        node_lp_set_lb(env(), node, 2, c.zlo);
        node_lp_set_ub(env(), node, 2, c.zup);
        int err = 0;
        bound_change_list* list = node_bdlist_create(env(), &err);
        ASSERT_EQ(err, 0);
        int infeasible = -1;
        EXPECT_EQ(node_indefqp_tighten(env(), node, list, &infeasible), 0);
        EXPECT_EQ(infeasible, c.infeasible);
        if (c.infeasible == 0) {
            EXPECT_NEAR(node->data->lb[2], c.want_lo, 1e-12);
            EXPECT_NEAR(node->data->ub[2], c.want_up, 1e-12);
            EXPECT_EQ(node_bdlist_count(list), c.changes);
        }
        node_bdlist_free(env(), &list);
        ZLMfreeprob(env_, &lp_);
    }
}

}  // namespace
}  // namespace zelmo
