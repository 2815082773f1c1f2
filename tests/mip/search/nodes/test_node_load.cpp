// Loading nodes into the node LP: the filter against the reference bounds,
// the local-cut rows the loads keep, exchange and renumber with the basis,
// and the key property: over random node sequences the incrementally
// loaded LP equals the node's LP built from scratch and solves to the same
// objective.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "lpopt/lp_drivers.hpp"
#include "mip/bound_change_list.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/heur/heur_fixture.hpp"
#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/tree/node_pack.hpp"
#include "mip/search/tree/node_record.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::heurtest {
namespace {

// Drives node_load_lp on a small fixture and checks the node LP it leaves behind. A test sets lp_,
// calls rig() to derive the node LP, the reference bounds and an empty cut pool, then builds nodes
// with make_node() and hands them to load(). The node LP and controls_ carry over from one load to
// the next, so a load starts from what the previous node left, and load(nullptr) returns to the
// reference. Results are read back from the LP through bounds() and read_row(), and from the
// controls through cut_list().
struct change {
    std::int32_t column;
    char kind;
    double value;
};

// One row of an LP as sorted (column, value) pairs with its side.
struct row_form {
    // Keyed by column, so two rows compare equal whatever order their nonzeros are stored in.
    std::map<int, double> terms;
    double rhs;
    char sense;
};

// Both row arguments of the getters are i because the ranges are inclusive. The buffers hold n + 1
// entries, so they are never empty, and n is passed as the room available. A failing getter is
// reported but does not stop the test.
row_form read_row(zlmenv* env, zlmlp* lp, int i) {
    const int n = lp->data->ncols;
    std::vector<int> ind(static_cast<std::size_t>(n) + 1);
    Vec val(static_cast<std::size_t>(n) + 1);
    std::int64_t nz = 0, beg = 0, surplus = 0;
    EXPECT_EQ(lp_get_rows(env, lp, &nz, &beg, ind.data(), val.data(), n, &surplus, i, i), 0);
    row_form r{};
    for (std::int64_t k = 0; k < nz; ++k) r.terms[ind[k]] = val[k];
    EXPECT_EQ(lp_get_rhs(env, lp, &r.rhs, i, i), 0);
    EXPECT_EQ(lp_get_sense(env, lp, &r.sense, i, i), 0);
    return r;
}

class NodeLoad : public HeurTest {
protected:
    // Nodes and controls can both hold cut references created against pools_, so they are released
    // while the pool set still exists. The base class comes last because the node LP hangs off the
    // problem it looks after.
    void TearDown() override {
        for (mip_node*& node : nodes_) node_free(env_, &node);
        node_lp_content_free(env_, &controls_);
        cpool_set_free(env_, &pools_);
        HeurTest::TearDown();
    }

    // The node LP of the problem in lp_, its packing layout, and a pool set
    // with the given cuts over it.
    void rig() {
        // Must run after lp_ is set and before make_node(), add_cut() or load(), which use the
        // node LP, the layout and the pools made here. The ASSERTs return from rig() alone, so the
        // calling test goes on after a failure.
        zlmlp* mip = raw();
        if (mip->mip == nullptr) { ASSERT_EQ(mip_ext_create(env_, mip), 0); }
        ASSERT_EQ(mip_node_lp_create(env_, mip), 0);
        node_lp_ = mip->copy2;
        ASSERT_NE(node_lp_, nullptr);
        ASSERT_EQ(mip_nodedesc_create(env_, mip), 0);
        ASSERT_EQ(node_pack_layout(env_, node_lp_, mip->mip->node_desc), 0);
        ext_.controls = &controls_;
        ext_.node_desc = mip->mip->node_desc;
        state_.root_rows = -1;
        // Problem rows are 0 to base_ - 1, and local cuts follow from base_ on. With 2 problem
        // rows, the first cut sits in row 2.
        base_ = mip->data->nrows;
        const std::int32_t n = mip->data->ncols;
        // The type array is copied by length, so it needs no terminator. A problem without one
        // gives an empty string here, and the next line then makes all n columns continuous.
        types_.assign(mip->data->ctype != nullptr ? mip->data->ctype : "", mip->data->ctype != nullptr ? n : 0);
        if (types_.empty()) types_.assign(static_cast<std::size_t>(n), 'C');
        // Copied from the problem and not from the node LP, whose bounds change with the loads.
        // These vectors are both the input of a load and the expected result of load(nullptr).
        ref_lb_.assign(mip->data->lb, mip->data->lb + n);
        ref_ub_.assign(mip->data->ub, mip->data->ub + n);
        ASSERT_EQ(cpool_set_create(env_, base_, -1, &pools_), 0);
    }

    // Adds a "less or equal" cut and returns its pool position, the number by which make_node()
    // and cut_list() name cuts. Duplicates are not checked here, so a test that needs distinct
    // positions must pass distinct cuts.
    int add_cut(std::vector<int> ind, Vec val, double rhs) {
        int dup = 0, position = -1, rejected = 0;
        EXPECT_EQ(cpool_add_cut_to_pool(env_, pools_->shared_pool, kCutMir, 0, static_cast<int>(ind.size()), 'L', rhs,
                                        kCutNoRatioLimit, ind.data(), val.data(), &dup, &position, &rejected),
                  0);
        EXPECT_EQ(rejected, 0);
        return position;
    }

    // A node with the given changes (packed against the node LP) and
    // local cuts (pool positions); packed = false leaves it decoded, with
    // no bound changes of its own.
    mip_node* make_node(const std::vector<change>& changes, const std::vector<int>& cuts, bool packed = true) {
        mip_node* node = node_create(env_);
        // The fixture owns the node from here on. Tests pass the result straight to load() and
        // never free it themselves.
        nodes_.push_back(node);
        int rc = 0;
        bound_change_list* list = node_bdlist_create(env_, &rc);
        for (const change& c : changes) push_change(list, c);
        node_cutref_set* refs = nullptr;
        if (!cuts.empty()) {
            EXPECT_EQ(node_cutref_create(env_, static_cast<int>(cuts.size()), pools_, &refs), 0);
            // The k-th cut is given row base_ + k, directly after the problem rows and in list
            // order. That order matters, since loads match cuts by their shared prefix.
            for (std::size_t k = 0; k < cuts.size(); ++k)
                EXPECT_EQ(node_cutref_append(env_, refs, cuts[k], base_ + static_cast<int>(k)), 0);
        }
        if (packed) {
            // The change list and the references are only lent to the encoder: both are freed
            // below, before the node is ever loaded.
            const node_changes in{list, refs, nullptr, nullptr};
            EXPECT_EQ(node_encode(env_, node_lp_, ext_.node_desc, types_.data(), node, &in, 0), 0);
        } else {
            // The decoded form hands the references themselves to the node. Clearing refs
            // afterwards keeps node_cutref_free() below from releasing what the node now owns.
            EXPECT_EQ(node_ext_create(env_, &node->ext), 0);
            node->ext->cutrefs = refs;
            refs = nullptr;
        }
        node_cutref_free(env_, &refs);
        node_bdlist_free(env_, &list);
        return node;
    }

    // Room is reserved before the write, and count goes up only with the last of the three
    // parallel arrays, so all three entries land at the same index.
    void push_change(bound_change_list* list, const change& c) {
        EXPECT_EQ(node_bdlist_reserve(env_, list, list->count + 1), 0);
        list->column[list->count] = c.column;
        list->kind[list->count] = c.kind;
        list->value[list->count++] = c.value;
    }

    // Loads onto whatever the previous call left in node_lp_. A null node asks for the reference
    // LP. The return code is left to the caller to assert.
    int load(mip_node* node) {
        return node_load_lp(env_, raw(), &state_, node_lp_, &ext_, types_.data(), nullptr, ref_lb_.data(),
                            ref_ub_.data(), node);
    }

    Vec bounds(bool upper) {
        const int n = node_lp_->data->ncols;
        Vec v(static_cast<std::size_t>(n));
        EXPECT_EQ(upper ? lp_get_ub(env_, node_lp_, v.data(), 0, n - 1) : lp_get_lb(env_, node_lp_, v.data(), 0, n - 1),
                  0);
        return v;
    }

    // The pool positions of the cuts the controls record as being in the LP, in row order.
    // Comparing this with a node's list therefore checks the order as well as the membership.
    std::vector<int> cut_list() const {
        std::vector<int> out;
        for (int k = 0; k < node_cutref_count(controls_.lp_cuts); ++k) out.push_back(controls_.lp_cuts->cuts->entries[k]);
        return out;
    }

    // Borrowed from the problem as its copy2, so the fixture does not free it.
    zlmlp* node_lp_ = nullptr;
    // Remembers between loads what is in the node LP: lp_cuts with its cuts and rows, and
    // bounds_first with the bound changes that survived the filter. It has to be emptied together
    // with the LP it describes.
    search_controls controls_{};
    mip_ext ext_{};
    mip_solve_state state_{};
    cut_pool_set* pools_ = nullptr;
    std::int32_t base_ = 0;
    std::string types_;
    Vec ref_lb_, ref_ub_;
    // Nodes created by make_node(), kept because loading a node does not end the fixture's duty to
    // free it.
    std::vector<mip_node*> nodes_;
};

TEST_F(NodeLoad, ChangesAreFilteredAgainstTheReferenceBounds) {
    lp_ = make_problem({1, 1, 1}, {5, 0, 0}, {10, 5, 10}, "III", {{1, 1, 1}}, "L", {100});
    rig();
    struct {
        change c;
        double lb, ub;    // column's bounds after the load
        const char* kept; // kind kept in the controls' list, "" when dropped
    } const cases[] = {
        {{0, 'L', 3.0}, 5, 10, ""},      // below the reference lower bound
        {{1, 'B', 7.0}, 7, 5, "L"},      // a fixing over [0, 5] only raises the lower bound
        {{2, 'U', 4.0}, 0, 4, "U"},
        {{2, 'U', 12.0}, 0, 10, ""},     // above the reference upper bound
        {{0, 'B', 2.0}, 5, 2, "U"},      // below [5, 10]: only the upper bound moves
        {{2, 'B', 3.0}, 3, 3, "B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.c.kind) + std::to_string(c.c.value));
        // The cases run on one LP, so a load must also undo the case before it. Column 2 goes to
        // [0, 4] in the third case and must be back at [0, 10] in the fourth, where the change to
        // 12 is dropped.
        ASSERT_EQ(load(make_node({c.c}, {})), 0);
        EXPECT_EQ(bounds(false)[c.c.column], c.lb);
        EXPECT_EQ(bounds(true)[c.c.column], c.ub);
        const std::int32_t kept = node_bdlist_count(controls_.bounds_first);
        EXPECT_EQ(kept, c.kept[0] == 0 ? 0 : 1);
        // Guards the read of kind[0], since a dropped change leaves the list empty.
        if (kept == 1) {
            EXPECT_EQ(controls_.bounds_first->kind[0], c.kept[0]);
        }
    }
    // Without a node everything is back at the reference and the LP's
    // status is cleared.
    node_lp_->status = ZLM_STAT_OPTIMAL;
    // The last case left column 2 fixed at 3, so the reference bounds only come back if the load
    // undoes that. The status was planted just above so that a 0 afterwards must be the load's
    // doing.
    ASSERT_EQ(load(nullptr), 0);
    EXPECT_EQ(bounds(false), ref_lb_);
    EXPECT_EQ(bounds(true), ref_ub_);
    EXPECT_EQ(node_lp_->status, 0);
    EXPECT_EQ(node_bdlist_count(controls_.bounds_first), 0);
}

TEST_F(NodeLoad, SharedCutsKeepTheirRowsAndStatuses) {
    lp_ = make_problem({1, 2, 3}, {0, 0, 0}, {4, 4, 4}, "III", {{1, 1, 1}, {1, -1, 0}}, "LL", {10, 2});
    rig();
    std::vector<int> cut;
    // Coefficients and right-hand sides vary with k to keep the six cuts distinct. For k = 4 the
    // cut has 1 on column 1, 5 on column 2 and side 12.
    for (int k = 0; k < 6; ++k) cut.push_back(add_cut({k % 3, (k + 1) % 3}, {1.0, 1.0 + k}, 8.0 + k));
    // A basis record whose row statuses tell the rows apart.
    const std::vector<int> cstat(3, kAtLower);
    // Problem rows become basic and cut rows nonbasic, alternating by row number: with base_ = 2,
    // rows 2, 3 and 4 get lower, upper, lower. A newly added row is expected basic, so it cannot
    // pass for a kept one, and a shift by one row shows too. Nothing is solved in this test, so
    // the statuses serve purely as marks.
    auto mark_rows = [&]() {
        const int m = node_lp_->data->nrows;
        std::vector<int> rstat(static_cast<std::size_t>(m));
        for (int i = 0; i < m; ++i) rstat[i] = i < base_ ? kBasic : (i % 2 == 0 ? kAtLower : kAtUpper);
        ASSERT_EQ(lp_copy_base(env_, node_lp_, cstat.data(), rstat.data()), 0);
    };
    // Keyed by pool position and not by row, so that a cut's status can be compared before and
    // after a load that renumbers rows.
    auto statuses = [&]() {
        std::map<int, int> by_cut;
        for (int k = 0; k < node_cutref_count(controls_.lp_cuts); ++k)
            by_cut[controls_.lp_cuts->cuts->entries[k]] = node_lp_->basis->rstat[controls_.lp_cuts->rows[k]];
        return by_cut;
    };
    struct {
        std::vector<int> cuts;
        std::vector<int> kept;  // cuts whose row status survives the load
    } const steps[] = {
        {{0, 1, 2}, {}},
        {{0, 1, 2, 3}, {0, 1, 2}},  // extending keeps every row
        {{0, 1, 4}, {0, 1}},        // the tail after the shared prefix is exchanged
        {{5, 0}, {}},               // a different first cut replaces everything
        {{5, 0}, {5, 0}},
    };
    // What counts is the common prefix, not the common set. Going from {0, 1, 2, 3} to {0, 1, 4}
    // keeps the rows of 0 and 1 and adds 4 as a basic row. Going on to {5, 0} keeps nothing: cut 0
    // is in both lists but no longer in the same place.
    for (const auto& s : steps) {
        mark_rows();
        const std::map<int, int> before = statuses();
        std::vector<int> wanted;
        for (int k : s.cuts) wanted.push_back(cut[k]);
        // Left decoded so that the references sit in node->ext, where the check below can see that
        // the load took them away.
        mip_node* node = make_node({}, wanted, false);
        ASSERT_EQ(load(node), 0);
        EXPECT_EQ(cut_list(), wanted);
        EXPECT_EQ(node_lp_->data->nrows, base_ + static_cast<int>(wanted.size()));
        EXPECT_EQ(node->ext->cutrefs, nullptr);  // taken over by the controls
        const std::map<int, int> after = statuses();
        for (int k : s.cuts) {
            const bool kept = std::find(s.kept.begin(), s.kept.end(), k) != s.kept.end();
            // before.at() is reached only for cuts listed as kept, which must have been in the
            // previous step's LP; listing another one would throw.
            EXPECT_EQ(after.at(cut[k]), kept ? before.at(cut[k]) : kBasic) << "cut " << k;
        }
        for (int k = 0; k < static_cast<int>(wanted.size()); ++k) {
            EXPECT_EQ(controls_.lp_cuts->rows[k], base_ + k);
        }
    }
    ASSERT_EQ(load(nullptr), 0);
    EXPECT_EQ(node_lp_->data->nrows, base_);
    EXPECT_EQ(node_cutref_count(controls_.lp_cuts), 0);
    EXPECT_NE(node_lp_->basis, nullptr);
}

// The key property on MIPLIB node LPs: a random walk over nodes (bound
// changes on integer columns, local cuts sharing random prefixes with the
// previous node), each loaded onto the LP the previous one left, gives the
// bounds and rows of the node built directly, and the same optimum.
TEST_F(NodeLoad, IncrementalLoadsEqualTheNodeBuiltFromScratch) {
    for (const char* model : {"egout", "bell5", "flugpl"}) {
        SCOPED_TRACE(model);
        Vec known;
        double known_obj = 0;
        // The skip returns from the whole test, so one missing model also ends the run for those
        // after it.
        if (!read_miplib(model, &known, &known_obj)) GTEST_SKIP() << "needs ../shared/data/miplib3";
        rig();
        int status = 0;
        // Taken before the root solve and the first load, so every LP built from it starts with
        // the original bounds and rows and without anything the walk has done.
        ZLMLPptr pristine = ZLMcloneprob(api_, reinterpret_cast<ZLMLPptr>(node_lp_), &status);
        ASSERT_EQ(status, 0);
        const std::int32_t n = node_lp_->data->ncols;
        // Supplies the point x around which the cuts are made.
        ASSERT_EQ(lpopt_solve_dual(env_, node_lp_, nullptr), 0);
        Vec x(static_cast<std::size_t>(n));
        ASSERT_EQ(lp_get_x(env_, node_lp_, x.data(), 0, n - 1), 0);
        // The seed is fixed and renewed for each model, which makes a failing step reproducible.
        // Adding, removing or reordering a draw below changes the whole walk after it.
        std::mt19937 rng(130);
        // Cuts the root point satisfies with some room.
        std::vector<int> cuts;
        for (int k = 0; k < 12; ++k) {
            std::vector<int> ind;
            Vec val;
            double act = 0;
            for (int t = 0; t < 4; ++t) {
                const int j = static_cast<int>(rng() % n);
                // A repeated column is skipped rather than summed, so a cut has between one and
                // four terms.
                if (std::find(ind.begin(), ind.end(), j) != ind.end()) continue;
                ind.push_back(j);
                val.push_back(1.0 + static_cast<double>(rng() % 3));
                act += val.back() * x[j];
            }
            // The side exceeds the activity at x by 1 to 5, so no single cut removes the root
            // point.
            cuts.push_back(add_cut(ind, val, act + 1.0 + static_cast<double>(rng() % 5)));
        }
        std::vector<int> integers;
        // Both bounds must be finite because the values drawn below are interpolated between them.
        for (int j = 0; j < n; ++j)
            if (types_[j] != 'C' && ref_ub_[j] < 1e20 && ref_lb_[j] > -1e20) integers.push_back(j);
        ASSERT_FALSE(integers.empty());
        std::vector<int> last_cuts;
        for (int step = 0; step < 25; ++step) {
            SCOPED_TRACE(step);
            std::vector<change> changes;
            std::vector<int> used;
            // The condition draws anew on each pass. The first pass always runs and at most four
            // do, so a node has one to four changes, on distinct columns.
            for (int t = 0; t < 1 + static_cast<int>(rng() % 4); ++t) {
                const int j = integers[rng() % integers.size()];
                if (std::find(used.begin(), used.end(), j) != used.end()) continue;
                used.push_back(j);
                const double lo = ref_lb_[j], hi = ref_ub_[j];
                // Picks a whole number between the bounds, then the change shifts it by -1, 0 or
                // 1. On [0, 10] a draw of 500 gives floor(5.005) = 5 and so a value from 4 to 6.
                // Near the ends the shift can leave the range, which brings in dropped changes and
                // crossing bounds.
                const double v = std::floor(lo + (hi - lo) * static_cast<double>(rng() % 1000) / 999.0);
                const char kinds[] = {'L', 'U', 'B'};
                changes.push_back({j, kinds[rng() % 3], v + static_cast<double>(static_cast<int>(rng() % 3) - 1)});
            }
            std::vector<int> node_cuts;
            // Half of the steps start from a prefix of the previous node's cuts, anywhere from
            // none to all of them; the others start empty. This mixes extended, shortened and
            // replaced cut lists.
            if (rng() % 2 == 0) node_cuts.assign(last_cuts.begin(), last_cuts.begin() + rng() % (last_cuts.size() + 1));
            for (int t = static_cast<int>(rng() % 4); t > 0; --t) {
                const int c = cuts[rng() % cuts.size()];
                if (std::find(node_cuts.begin(), node_cuts.end(), c) == node_cuts.end()) node_cuts.push_back(c);
            }
            last_cuts = node_cuts;
            // These nodes are packed, so the walk also covers unpacking, unlike the test of the
            // row statuses.
            ASSERT_EQ(load(make_node(changes, node_cuts)), 0);

            // The same node built directly from the pristine LP.
            ZLMLPptr scratch = ZLMcloneprob(api_, pristine, &status);
            ASSERT_EQ(status, 0);
            zlmlp* s = reinterpret_cast<zlmlp*>(scratch);
            for (const change& c : changes) {
                const int j = c.column;
                // Restates the expected filter independently of the loader. A fixing outside the
                // reference range becomes a one-sided change: 'B' at 7 over [0, 5] turns into 'L'
                // at 7 and gives the crossed pair [7, 5]. A change that would loosen a bound is
                // then skipped.
                const char kind = c.kind == 'B' && c.value > ref_ub_[j]   ? 'L'
                                  : c.kind == 'B' && c.value < ref_lb_[j] ? 'U'
                                                                           : c.kind;
                if ((kind == 'L' && c.value < ref_lb_[j]) || (kind == 'U' && c.value > ref_ub_[j])) continue;
                ASSERT_EQ(node_lp_chg_bounds(env_, s, 1, &j, &kind, &c.value), 0);
            }
            // Cuts are appended one at a time in the node's order, so that row base_ + k means the
            // same cut in both LPs.
            for (int c : node_cuts) {
                char kind = 0, sense = 0;
                int st = 0, nnz = 0;
                double rhs = 0;
                std::vector<int> ind(static_cast<std::size_t>(n));
                Vec val(static_cast<std::size_t>(n));
                ASSERT_EQ(cpool_copy_cut(env_, pools_->shared_pool, c, &kind, &st, &nnz, &rhs, &sense, ind.data(),
                                         val.data()),
                          0);
                const std::int64_t beg = 0;
                ASSERT_EQ(lp_add_rows(env_, s, 0, 1, nnz, &rhs, &sense, &beg, ind.data(), val.data(), nullptr, nullptr),
                          0);
            }
            // The new bounds and rows have to be in the LP's data before the checks below read it,
            // nrows directly.
            ASSERT_EQ(chg_flush(env_, s), 0);

            EXPECT_EQ(cut_list(), node_cuts);
            Vec slb(static_cast<std::size_t>(n)), sub(static_cast<std::size_t>(n));
            ASSERT_EQ(lp_get_lb(env_, s, slb.data(), 0, n - 1), 0);
            ASSERT_EQ(lp_get_ub(env_, s, sub.data(), 0, n - 1), 0);
            // Compared exactly: both sides hold stored values that went through no arithmetic, so
            // there is no rounding to allow for.
            EXPECT_EQ(bounds(false), slb);
            EXPECT_EQ(bounds(true), sub);
            ASSERT_EQ(node_lp_->data->nrows, s->data->nrows);
            for (int i = base_; i < s->data->nrows; ++i) {
                const row_form a = read_row(env_, node_lp_, i), b = read_row(env_, s, i);
                EXPECT_EQ(a.terms, b.terms) << "row " << i;
                EXPECT_EQ(a.rhs, b.rhs);
                EXPECT_EQ(a.sense, b.sense);
            }
            // A basis kept across loads must still fit the new bounds: a column marked nonbasic at
            // a bound needs that bound to be finite. The LP may have no basis at this point, hence
            // the guard.
            if (node_lp_->basis != nullptr && node_lp_->basis->cstat != nullptr)
                for (int j = 0; j < n; ++j) {
                    const int st = node_lp_->basis->cstat[j];
                    if (st == kAtLower) { EXPECT_GT(node_lp_->data->lb[j], -kInfBound) << j; }
                    if (st == kAtUpper) { EXPECT_LT(node_lp_->data->ub[j], kInfBound) << j; }
                }

            // Warm on the loaded LP, cold on the built one: one optimum.
            double objective = 0;
            node_lp_fault fault{};
            ASSERT_EQ(node_solve_relaxation(env_, nullptr, node_lp_, nullptr, nullptr, types_.c_str(), 2, &fault,
                                            nullptr, nullptr, &objective, nullptr),
                      0);
            ASSERT_EQ(lpopt_solve_dual(env_, s, nullptr), 0);
            EXPECT_EQ(ZLMgetstat(api_, reinterpret_cast<ZLMLPptr>(node_lp_)), ZLMgetstat(api_, scratch));
            // Crossed bounds or cuts can make a node infeasible. Then only the statuses are
            // compared, as there is no optimum to compare.
            if (lp_solution_primal_feasible(node_lp_) && lp_solution_primal_feasible(s)) {
                double cold = 0;
                ASSERT_EQ(lp_get_objval(env_, s, &cold), 0);
                // The relaxation's objective is expected with the objective sense multiplied in,
                // so a cold value of 7 with sense -1 is matched against -7. The tolerance is
                // relative for large values, about 1e-3 at 1000.
                EXPECT_NEAR(objective, node_lp_->data->objsense * cold, 1e-6 * (1 + std::fabs(cold)));
            }
            ZLMfreeprob(api_, &scratch);
        }
        ASSERT_EQ(load(nullptr), 0);
        EXPECT_EQ(bounds(false), ref_lb_);
        EXPECT_EQ(bounds(true), ref_ub_);
        EXPECT_EQ(node_lp_->data->nrows, base_);
        ZLMfreeprob(api_, &pristine);
        // The fixture serves all models in one test, so the state is torn down here in the same
        // order as in TearDown(). Resetting controls_ matters because its record of cuts and
        // bounds would not describe the next model's LP.
        for (mip_node*& node : nodes_) node_free(env_, &node);
        nodes_.clear();
        node_lp_content_free(env_, &controls_);
        controls_ = search_controls{};
        cpool_set_free(env_, &pools_);
        ZLMfreeprob(api_, &lp_);
    }
}

// A node whose bounds cross is infeasible also when the dual simplex
// starts warm from a basis that holds the column nonbasic.
TEST_F(NodeLoad, CrossedBoundsAfterAWarmSolveAreInfeasible) {
    lp_ = make_problem({-1, -2, -3}, {1, 0, 0}, {4, 4, 4}, "III", {{1, 1, 1}, {1, -1, 0}}, "LL", {10, 2});
    rig();
    ASSERT_EQ(lpopt_solve_dual(env_, node_lp_, nullptr), 0);
    ASSERT_EQ(ZLMgetstat(api_, reinterpret_cast<ZLMLPptr>(node_lp_)), ZLM_STAT_OPTIMAL);
    // The new upper bound 0 is tighter than the reference 4, so the filter keeps it although
    // column 0 has lower bound 1. The load itself succeeds with the pair [1, 0].
    ASSERT_EQ(load(make_node({{0, 'U', 0.0}}, {})), 0);
    ASSERT_GT(node_lp_->data->lb[0], node_lp_->data->ub[0]);
    // Infeasibility is an outcome and not an error: the call returns 0 and the verdict is read
    // from the LP's status.
    ASSERT_EQ(node_solve_relaxation(env_, nullptr, node_lp_, nullptr, nullptr, types_.c_str(), 2, nullptr, nullptr,
                                    nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(ZLMgetstat(api_, reinterpret_cast<ZLMLPptr>(node_lp_)), ZLM_STAT_INFEASIBLE);
}

}  // namespace
}  // namespace zelmo::heurtest
