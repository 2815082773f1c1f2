// The data set-up hanging from a barrier work record: the iterate and its
// saved-point slots, the iteration data with its modes and arrays, the
// row-wise copy and the dense-column split, with allocation failures at
// every step.
#include <algorithm>
#include <functional>
#include <limits>

#include "barrier/barrier_fixture.hpp"
#include "common/failing_allocator.hpp"

namespace zelmo::test {
namespace {

constexpr double kInf = ZLM_INFBOUND;
// Hidden parameter behind infeas_reduce: 1 asks for it, -1 turns it off, and 0 leaves the choice
// to the set-up.
constexpr int kParamInfeasReduce = 3034;

class BarrierSetup : public BarrierTest {
protected:
    // Three rows ('L', 'G', 'E'), the middle one empty; columns 0 and 1 of
    // ones, column 2 with 1, 1 and 2.
    void load_small(bool upper) {
        bar_lp_data p;
        // Each column lists its (row, value) pairs. Row 0 gets two entries, row 1 none and row 2
        // three, five in all, which are the counts the row-copy test expects.
        p.cols = {{{0, 1.0}, {2, 1.0}}, {{2, 1.0}}, {{0, 1.0}, {2, 2.0}}};
        p.lb = {0, 0, 0};
        // Column 1 alone switches between no upper bound and 7. One finite bound is enough for the
        // upper-bound arrays to be made.
        p.ub = {kInf, upper ? 7.0 : kInf, kInf};
        p.sense = {'L', 'G', 'E'};
        p.rhs = {1, 0, 2};
        load(p);
    }
};

TEST_F(BarrierSetup, FreshPointAndSavedSlots) {
    for (bool upper : {false, true}) {
        SCOPED_TRACE(upper ? "finite upper bound" : "no finite upper bound");
        load_small(upper);
        barrier_work* w = make_work();
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(bar_point_create(env(), w), 0);
        const barrier_point* p = w->point;
        // Nothing has been measured at a fresh point, so its infeasibilities start huge. A zero
        // here would read as a feasible point.
        for (double f : {p->pinf_sum, p->pinf_max, p->pinf_rel, p->uinf_sum, p->uinf_max, p->dinf_sum, p->dinf_max,
                         p->dinf_rel})
            EXPECT_EQ(f, 1e75);
        // Six is the three columns plus the three rows, so the check goes past the entries of the
        // columns themselves.
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(p->x[k], 0.0);
            EXPECT_EQ(p->y[k], 0.0);
            EXPECT_EQ(p->z[k], 0.0);
        }
        EXPECT_EQ(p->s != nullptr, upper);
        EXPECT_EQ(p->w != nullptr, upper);
        if (upper) {
            EXPECT_EQ(p->s[1], 0.0);
            EXPECT_EQ(p->w[2], 0.0);
        }
        ASSERT_EQ(bar_iter_data_create(env(), w, 0), 0);
        const barrier_iter_data* it = w->iter_data;
        // A new slot already owns a zeroed point of its own; the value 1e75 and the stamp -1 tell
        // it from one that holds a saved iterate.
        for (const bar_saved_point* slot : {&it->best1, &it->best2}) {
            ASSERT_NE(slot->point, nullptr);
            EXPECT_EQ(slot->value, 1e75);
            EXPECT_EQ(slot->point->stamp, -1);
            EXPECT_EQ(slot->point->x[5], 0.0);
            EXPECT_EQ(slot->point->w != nullptr, upper);
        }
        // The upper-bound arrays follow the bounds, the cone arrays the set.
        for (const double* a : {it->ds, it->dw, it->corr_u, it->best_ds, it->best_dw, it->best_corr_u, it->ru})
            EXPECT_EQ(a != nullptr, upper);
        for (const double* a : {it->dx, it->dy, it->rp, it->rd, it->theta, it->rhs, it->dy2, it->best_dy})
            EXPECT_NE(a, nullptr);
        for (const double* a : {it->cone1, it->cone8, it->cone9, it->cone13}) EXPECT_EQ(a, nullptr);
        // Making them again replaces the earlier records (nothing leaks).
        ASSERT_EQ(bar_point_create(env(), w), 0);
        // The first call made the standard set and this one asks for the extended set, so the
        // replacement also covers a change of set.
        ASSERT_EQ(bar_iter_data_create(env(), w, 1), 0);
        bar_work_free(env(), &w);
    }
}

TEST_F(BarrierSetup, ExtendedSetHasTheConeArrays) {
    load_small(false);
    barrier_work* w = make_work();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(bar_iter_data_create(env(), w, 1), 0);
    const barrier_iter_data* it = w->iter_data;
    for (const double* a : {it->cone1, it->cone4, it->cone7, it->cone9, it->cone12, it->cone13}) EXPECT_NE(a, nullptr);
    // cone8 is made whatever the bounds.
    EXPECT_NE(it->cone8, nullptr);
    // The extended set does not loosen the rule for the upper-bound arrays: without a finite upper
    // bound ds stays null.
    EXPECT_EQ(it->ds, nullptr);
    // Only the cone arrays go; the iteration data itself stays, and is read again below. Their
    // pointers have to be null afterwards, because bar_work_free still goes over the same record.
    bar_iter_data_free_cone(env(), w);
    EXPECT_EQ(it->cone1, nullptr);
    EXPECT_EQ(it->cone13, nullptr);
    bar_work_free(env(), &w);
}

// (algorithm, hidden 3034, separable diagonal, split kind) -> modes.
TEST_F(BarrierSetup, SelfDualModes) {
    struct mode_case {
        int alg, reduce;
        bool diagonal;
        int split_kind;  // 0: no split
        std::int32_t selfdual, infeas_reduce;
    };
    // BARALG 1 and 2 give that self-dual mode and 3 gives 0, whatever the diagonal or split. At 0
    // the mode is 1 for a problem without a diagonal; with one it is 0, unless the dense split is
    // of kind 2, which brings back 1.
    const mode_case cases[] = {
        {0, 0, false, 0, 1, 1}, {3, 1, false, 0, 0, 0}, {2, -1, false, 0, 2, 0}, {1, 0, false, 0, 1, 1},
        {0, 0, true, 0, 0, 0},  {0, 0, true, 1, 0, 0},  {0, 0, true, 3, 0, 0},   {0, 0, true, 2, 1, 0},
        {0, 1, true, 2, 1, 1},  {1, 0, true, 0, 1, 0},  {2, 1, true, 0, 2, 1},   {3, 0, true, 2, 0, 0},
    };
    load_small(false);
    // The state only borrows this array, so it is declared outside the loop to outlive every
    // record, and bar_work_free must leave it alone.
    double diag[3] = {1.0, 0.0, 2.0};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "BARALG " << c.alg << ", 3034 " << c.reduce << ", diagonal "
                                        << c.diagonal << ", split kind " << c.split_kind);
        // Both parameters are set anew for each case, before the iteration data reads them, so no
        // case inherits a setting from the one before.
        ZLMsetintparam(env_, ZLM_PARAM_BARALG, c.alg);
        ZLMsetintparam(env_, kParamInfeasReduce, c.reduce);
        barrier_work* w = make_work();
        ASSERT_NE(w, nullptr);
        w->state->qdiag = c.diagonal ? diag : nullptr;
        // The split has to hang from the record before the iteration data is made, since its kind
        // takes part in the choice of mode. Kind 3 gets one column kept apart, the other kinds one
        // split column.
        if (c.split_kind != 0) {
            ASSERT_EQ(bar_dense_split_create(env(), w, c.split_kind, c.split_kind == 3 ? 0 : 1,
                                             c.split_kind == 3 ? 1 : 0, 2),
                      0);
        }
        ASSERT_EQ(bar_iter_data_create(env(), w, 0), 0);
        EXPECT_EQ(w->iter_data->selfdual, c.selfdual);
        // infeas_reduce is 0 whenever selfdual is 0, even with 3034 at 1 (the second case).
        // Otherwise 3034 at 0 means on without a diagonal and off with one: BARALG 1 gives 1 in
        // the fourth case and 0 in the tenth.
        EXPECT_EQ(w->iter_data->infeas_reduce, c.infeas_reduce);
        bar_work_free(env(), &w);
    }
}

TEST_F(BarrierSetup, RowCopyIsTheTranspose) {
    load_small(false);
    barrier_work* w = make_work();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(bar_row_copy_alloc(env(), w), 0);
    // The fill returns no status: whatever can fail is done by the allocation step, which must
    // come first.
    bar_row_copy_fill(w->state, clk_current(env()));
    const bar_row_copy* c = w->state->rowcopy;
    // Row i occupies rowbeg[i] up to rowbeg[i + 1]. The empty row 1 shows as the repeated 2, and
    // the last entry is the nonzero count, 5.
    EXPECT_EQ(std::vector<std::int64_t>(c->rowbeg, c->rowbeg + 4), (std::vector<std::int64_t>{0, 2, 2, 5}));
    EXPECT_EQ(std::vector<int>(c->colind, c->colind + 5), (std::vector<int>{0, 2, 0, 1, 2}));
    EXPECT_EQ(std::vector<double>(c->val, c->val + 5), (std::vector<double>{1, 1, 1, 1, 2}));
    // pos leads from an entry of the row copy back to its place in the column-wise matrix, so the
    // two can be matched without a search.
    for (int p = 0; p < 5; ++p) EXPECT_EQ(w->state->matval[c->pos[p]], c->val[p]);
    // The empty row keeps its flag; the row with 1, 1 and 2 loses it.
    EXPECT_EQ(std::vector<int>(c->allones, c->allones + 3), (std::vector<int>{1, 1, 0}));
    bar_work_free(env(), &w);
}

TEST_F(BarrierSetup, RowCopyWithoutRows) {
    load(bar_lp_data{{{}, {}}, {0, 0}, {kInf, kInf}, {}, {}, {}});
    barrier_work* w = make_work();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(bar_row_copy_alloc(env(), w), 0);
    bar_row_copy_fill(w->state, clk_current(env()));
    // With no rows the start array still has its closing entry, which must be 0.
    EXPECT_EQ(w->state->rowcopy->rowbeg[0], 0);
    bar_work_free(env(), &w);
}

TEST_F(BarrierSetup, DenseSplitKinds) {
    load_small(true);
    barrier_work* w = make_work();
    ASSERT_NE(w, nullptr);
    struct split_case {
        int kind;
        std::uint32_t want_kind, handling;
        bool store;
    };
    // Kinds 1 and 2 share handling 1 and carry a store; kind 3 has handling 2 and none. Kind 0 is
    // taken as kind 3.
    const split_case cases[] = {{1, 1, 1, true}, {2, 2, 1, true}, {3, 3, 2, false}, {0, 3, 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // The same record serves every case, so each call also replaces the split of the case
        // before. The total is the 2 split columns plus the 1 kept apart.
        ASSERT_EQ(bar_dense_split_create(env(), w, c.kind, 2, 1, 4), 0);
        const bar_dense_split* d = w->dense;
        EXPECT_EQ(d->kind, c.want_kind);
        EXPECT_EQ(d->handling, c.handling);
        EXPECT_EQ(d->total, 3);
        EXPECT_EQ(d->split_count, 2);
        EXPECT_EQ(d->apart_count, 1);
        EXPECT_EQ(std::count(d->mark, d->mark + 3, 0), 3);
        EXPECT_EQ(d->store_beg != nullptr, c.store);
        EXPECT_EQ(d->store_col != nullptr, c.store);
    }
    // A store too large to size is an allocation failure, and leaves no split.
    EXPECT_EQ(bar_dense_split_create(env(), w, 1, 1, 0, std::numeric_limits<std::int64_t>::max()),
              ZLMERR_NO_MEMORY);
    // The record still held the last case's split before the failing call, so null here means the
    // old one is gone too.
    EXPECT_EQ(w->dense, nullptr);
    bar_work_free(env(), &w);
}

// Each set-up step with its k-th allocation failing: 1001, and the record
// frees whatever the step left in it. The steps that clean up after
// themselves leave their slot empty.
TEST_F(BarrierSetup, EveryAllocationFailureOfTheSetUp) {
    load_small(true);
    mem_allocator* saved = env()->allocator;
    // This slot belongs to the test and not to the work record, so bar_work_free does not reach it
    // and the loop frees its point itself.
    bar_saved_point slot{};
    // slot_empty is left null for steps that may leave a half-built record behind for
    // bar_work_free to clear.
    struct step {
        const char* what;
        std::function<int(barrier_work*)> run;
        std::function<bool(const barrier_work*)> slot_empty;
    };
    zlmenv* e = env();
    const step steps[] = {
        {"point", [e](barrier_work* w) { return bar_point_create(e, w); }, nullptr},
        {"iteration data", [e](barrier_work* w) { return bar_iter_data_create(e, w, 0); }, nullptr},
        {"extended iteration data", [e](barrier_work* w) { return bar_iter_data_create(e, w, 1); }, nullptr},
        {"row copy", [e](barrier_work* w) { return bar_row_copy_alloc(e, w); },
         [](const barrier_work* w) { return w->state->rowcopy == nullptr; }},
        {"dense split", [e](barrier_work* w) { return bar_dense_split_create(e, w, 1, 2, 0, 3); },
         [](const barrier_work* w) { return w->dense == nullptr; }},
        {"saved point", [e, &slot](barrier_work* w) { return bar_saved_point_create(e, w, &slot); },
         [&slot](const barrier_work*) { return slot.point == nullptr && slot.value == 1e75; }},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        bool succeeded = false;
        // k moves the failure one allocation further on each pass. The first k beyond the step's
        // last allocation lets it succeed and ends the loop, so a step with 200 allocations or
        // more would fail the check below.
        for (int k = 0; k < 200 && !succeeded; ++k) {
            barrier_work* w = make_work();
            ASSERT_NE(w, nullptr);
            failing_allocator fail(saved, k);
            // The failing allocator is in place for the step alone. The record is made before the
            // swap, and the saved allocator is back before any check or free, so neither can meet
            // an injected failure or a pointer to the dead local.
            env()->allocator = &fail.ops;
            const int rc = s.run(w);
            env()->allocator = saved;
            succeeded = rc == 0;
            if (!succeeded) {
                EXPECT_EQ(rc, ZLMERR_NO_MEMORY) << k;
                if (s.slot_empty) {
                    EXPECT_TRUE(s.slot_empty(w)) << k;
                }
            }
            // For the steps that never touch the slot, and after a failed saved point, this is
            // called with a null point.
            bar_point_free(env(), &slot.point);
            bar_work_free(env(), &w);
        }
        EXPECT_TRUE(succeeded);
    }
}

}  // namespace
}  // namespace zelmo::test
