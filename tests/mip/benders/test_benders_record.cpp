// The Benders record: predicates, copies that outlive their source, the
// record of a presolved copy, the display settings, the mapping helpers,
// and constructors that fail part-way leaving nothing attached.
#include <gtest/gtest.h>

#include "common/failing_allocator.hpp"
#include "mip/benders/benders_fixture.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/search.hpp"
#include "presolve/presolve.hpp"
#include "problem/modify.hpp"

namespace zelmo::benderstest {
namespace {

TEST_F(BendersTest, PredicatesTellTheUsersProblemFromAnInternalCopy) {
    ZLMLPptr lp = make(twostage::newsvendor(3, 2));
    zlmlp* p = raw(lp);
    EXPECT_EQ(bend_is_original_problem(p) + bend_is_internal_problem(p), 0);
    EXPECT_EQ(bend_decomposition_ready(p), 0);
    ASSERT_EQ(bend_record_create(raw_env(), &p->benders), 0);
    EXPECT_EQ(p->benders->count, -1);
    EXPECT_EQ(bend_is_original_problem(p), 1);
    EXPECT_EQ(bend_is_internal_problem(p), 0);
    p->benders->internal = 1;
    EXPECT_EQ(bend_is_original_problem(p), 0);
    EXPECT_EQ(bend_is_internal_problem(p), 1);
    int rows = 0, cols = 0;
    std::int64_t nz = 0;
    bend_original_sizes(p, &rows, &cols, &nz);
    EXPECT_EQ(rows, -1);
    EXPECT_EQ(cols, -1);
    EXPECT_EQ(nz, -1);
    bend_free_record(raw_env(), &p->benders);
    EXPECT_EQ(p->benders, nullptr);
}

// The full clone of a problem shares the partition by reference count and none of the built
// decomposition: freeing the source, or reading a new partition on either
// side, leaves the other intact.
TEST_F(BendersTest, CloneOutlivesItsSource) {
    const twostage::model md = twostage::newsvendor(3, 3);
    ZLMLPptr source = make(md);
    annotate(source, md.block);
    ASSERT_EQ(benders_read_partition(raw_env(), raw(source), 1, 1), 0);
    ASSERT_EQ(benders_build(raw_env(), raw(source)), 0);
    int status = -1;
    auto full_clone = [&](ZLMLPptr lp) {
        return reinterpret_cast<ZLMLPptr>(lp_clone_full(raw_env(), raw(lp), &status));
    };
    ZLMLPptr clone = full_clone(source);
    ASSERT_EQ(status, 0);
    problems_.push_back(clone);
    const benders_record* r = raw(clone)->benders;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->partition, raw(source)->benders->partition);
    EXPECT_EQ(r->model, nullptr);
    EXPECT_EQ(r->decomposition, nullptr);
    EXPECT_EQ(r->core, nullptr);
    EXPECT_EQ(r->count, md.scenarios);
    // A new read on the source writes an array of its own.
    ZLMLPptr second = full_clone(source);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(benders_read_partition(raw_env(), raw(source), 0, 0), 0);
    EXPECT_NE(raw(source)->benders->partition, raw(second)->benders->partition);
    EXPECT_EQ(partition(second), md.block);
    ZLMfreeprob(env_, &second);
    // The source goes; the clone still reads and builds.
    ZLMfreeprob(env_, &problems_[0]);
    EXPECT_EQ(partition(clone), md.block);
    ASSERT_EQ(benders_read_partition(raw_env(), raw(clone), 1, 1), 0);
    ASSERT_EQ(benders_build(raw_env(), raw(clone)), 0);
    EXPECT_EQ(raw(clone)->benders->decomposition->count, md.scenarios);
}

// The build renumbers the partition when it merges small blocks: on a
// clone's record that leaves the source's partition as it was.
TEST_F(BendersTest, BuildOnACloneLeavesTheSourcesPartition) {
    twostage::model md;
    md.col(1, 0, 10, 'I', 0, 0);
    for (int blk : {1, 2}) {
        const int size = blk == 1 ? 3 : 2;  // block 2 is too small to stand alone
        std::vector<std::pair<int, double>> link{{0, 1.0}};
        for (int c = 0; c < size; ++c) link.push_back({md.col(1, 0, 10, 'C', blk, 0), 1.0});
        for (int i = 0; i < size; ++i) md.row(link, 'G', 1 + i, blk);
    }
    ZLMLPptr source = make(md);
    annotate(source, md.block);
    ASSERT_EQ(benders_read_partition(raw_env(), raw(source), 1, 1), 0);
    int status = -1;
    ZLMLPptr clone = reinterpret_cast<ZLMLPptr>(lp_clone_full(raw_env(), raw(source), &status));
    ASSERT_EQ(status, 0);
    problems_.push_back(clone);
    ASSERT_EQ(benders_build(raw_env(), raw(clone)), 0);
    EXPECT_EQ(partition(clone), (std::vector<int>{0, 1, 1, 1, 0, 0}));
    EXPECT_EQ(partition(source), md.block);
    EXPECT_EQ(raw(source)->benders->count, 2);
}

TEST_F(BendersTest, CopyCarriesTheHighBitsAndOwnsOnlyItsPartitionReference) {
    benders_record* src = nullptr;
    ASSERT_EQ(bend_record_create(raw_env(), &src), 0);
    src->partition = bend_partition_alloc(raw_env(), 4);
    src->owns = kBendOwnsPartition | 0x30;
    src->count = 2;
    src->phase = 2;
    double core[4] = {};
    src->core = core;  // not owned: the copy must not free it either
    benders_record* copy = nullptr;
    ASSERT_EQ(bend_record_copy(raw_env(), &copy, src), 0);
    EXPECT_EQ(copy->owns, kBendOwnsPartition | 0x30);
    EXPECT_EQ(copy->count, 2);
    EXPECT_EQ(copy->phase, 2);
    EXPECT_EQ(copy->core, core);
    EXPECT_EQ(bend_partition_exclusive(src->partition), 0);
    bend_free_record(raw_env(), &src);
    EXPECT_EQ(bend_partition_exclusive(copy->partition), 1);
    bend_free_record(raw_env(), &copy);
}

// The master's search starts with the root phase's effort and bound, read
// from the working problem's state through the internal copy's record; the
// user's problem, whose model's working problem is itself, merges nothing.
TEST_F(BendersTest, MasterSearchTakesOverTheRootPhaseStatistics) {
    const twostage::model md = twostage::facility_location(2, 3, 2);
    ZLMLPptr lp = make(md);
    annotate(lp, md.block);
    ASSERT_EQ(benders_read_partition(raw_env(), raw(lp), 1, 1), 0);
    ASSERT_EQ(benders_build(raw_env(), raw(lp)), 0);
    zlmlp* w = raw(lp);
    zlmlp* master = w->benders->model->master;
    ASSERT_EQ(bend_record_copy(raw_env(), &master->benders, w->benders), 0);
    master->benders->internal = 1;
    ASSERT_EQ(mip_ext_create(raw_env(), w), 0);
    ASSERT_EQ(bc_state_create(raw_env(), w, 0, 0, nullptr), 0);
    ASSERT_EQ(mip_ext_create(raw_env(), master), 0);
    ASSERT_EQ(bc_state_create(raw_env(), master, 0, 0, nullptr), 0);
    mip_solve_state* from = w->mip->solve_state;
    mip_solve_state* into = master->mip->solve_state;
    from->progress.nodes = 3;
    from->progress.node_iterations = 40;
    from->root_ticks = 100;
    from->root_relax_ticks = 60;
    from->best_bound = 12.5;
    struct row {
        double bound_before, bound_after;
    };
    for (const row r : {row{20.0, 20.0}, row{10.0, 12.5}}) {
        into->progress.nodes = 2;
        into->progress.node_iterations = 5;
        into->root_ticks = 7;
        into->root_relax_ticks = 1;
        into->best_bound = r.bound_before;
        bend_merge_master_stats(master, into);
        EXPECT_EQ(into->progress.nodes, 5);
        EXPECT_EQ(into->progress.node_iterations, 45);
        EXPECT_EQ(into->root_ticks, 107);
        EXPECT_EQ(into->root_relax_ticks, 61);
        EXPECT_EQ(into->best_bound, r.bound_after);
    }
    bend_merge_master_stats(w, into);
    EXPECT_EQ(into->progress.nodes, 5);
    EXPECT_EQ(into->root_ticks, 107);
}

// Presolve removed columns 2 and 5 of eight: the presolved copy's record
// holds the blocks of the six survivors in presolved order.
TEST_F(BendersTest, PresolvedRecordFollowsTheColumnMap) {
    twostage::model md;
    for (int j = 0; j < 8; ++j) md.col(1, 0, 1, 'C', j % 3, 0);
    md.row({{0, 1.0}}, 'L', 1, 0);
    ZLMLPptr lp = make(md);
    zlmlp* p = raw(lp);
    ASSERT_EQ(bend_record_create(raw_env(), &p->benders), 0);
    p->benders->partition = bend_partition_alloc(raw_env(), 8);
    p->benders->owns = kBendOwnsPartition;
    for (int j = 0; j < 8; ++j) p->benders->partition[j] = 10 + j;
    p->benders->count = 17;
    p->benders->phase = 2;
    std::int32_t col_map[8] = {0, 1, kColAtLower, 2, 3, kColAtUpper, 4, 5};
    presolve_state ps{};
    ps.col_map = col_map;
    ps.orig_cols = 8;
    p->presolve = &ps;
    benders_record* reduced = nullptr;
    const int rc = bend_copy_to_reduced(raw_env(), p, &reduced);
    p->presolve = nullptr;
    ASSERT_EQ(rc, 0);
    ASSERT_NE(reduced, nullptr);
    EXPECT_EQ(std::vector<int>(reduced->partition, reduced->partition + 6), (std::vector<int>{10, 11, 13, 14, 16, 17}));
    EXPECT_EQ(reduced->count, 17);
    EXPECT_EQ(reduced->phase, 2);
    EXPECT_EQ(reduced->internal, 0);
    EXPECT_EQ(reduced->owns, kBendOwnsPartition);
    bend_free_record(raw_env(), &reduced);
    // An internal copy's presolved record reads a partition of its own.
    p->benders->internal = 1;
    ASSERT_EQ(bend_copy_to_reduced(raw_env(), p, &reduced), 0);
    EXPECT_EQ(reduced->internal, 1);
    EXPECT_EQ(reduced->partition, nullptr);
    EXPECT_EQ(reduced->count, -1);
    bend_free_record(raw_env(), &reduced);
}

TEST_F(BendersTest, DisplaySettingsSaveAndRestore) {
    const int ids[] = {ZLM_PARAM_SIMDISPLAY, ZLM_PARAM_BARDISPLAY, ZLM_PARAM_NETDISPLAY, ZLM_PARAM_SIFTDISPLAY};
    bend_display_set saved{};
    bend_display_save(raw_env(), &saved);
    bend_display_set_all(raw_env(), 0);
    for (int id : ids) {
        int v = -1;
        ASSERT_EQ(ZLMgetintparam(env_, id, &v), 0);
        EXPECT_EQ(v, 0) << id;
    }
    bend_display_restore(raw_env(), &saved);
    bend_display_set now{};
    bend_display_save(raw_env(), &now);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(now.values[i], saved.values[i]);
}

TEST_F(BendersTest, ClampProjectsOntoTheBounds) {
    double x[] = {-1, 0.5, 7, 3};
    const double lo[] = {0, 0, 0, 5}, hi[] = {1, 1, 5, 4};
    bend_clamp_to_bounds(4, x, lo, hi, nullptr);
    EXPECT_EQ(std::vector<double>(x, x + 4), (std::vector<double>{0, 0.5, 5, 5}));
}

// A completed point is checked against the problem and offered to its
// incumbent store, which the offer creates on demand.
TEST_F(BendersTest, CandidateCheckAndIncumbentOffer) {
    const twostage::model md = twostage::newsvendor(3, 2);
    ZLMLPptr lp = make(md);
    int feasible = -1;
    ASSERT_EQ(bend_check_candidate(raw_env(), raw(lp), raw(lp), md.feasible.data(), &feasible), 0);
    EXPECT_EQ(feasible, 1);
    std::vector<double> bad = md.feasible;
    bad[3] = bad[0] + 1.0;  // sells more than was ordered
    ASSERT_EQ(bend_check_candidate(raw_env(), raw(lp), raw(lp), bad.data(), &feasible), 0);
    EXPECT_EQ(feasible, 0);
    const double value = md.objective(md.feasible);
    ASSERT_EQ(bend_submit_incumbent(raw_env(), raw(lp), md.feasible.data(), 0, nullptr, 0, value, 0), 0);
    ASSERT_NE(raw(lp)->mip, nullptr);
    ASSERT_NE(raw(lp)->mip->solve_state, nullptr);
    EXPECT_DOUBLE_EQ(inc_get_objective_or_inf(raw(lp)->mip->solve_state->incumbents), value);
}

// Every allocation of the constructors refused in turn: a status of 1001
// and nothing attached, then success once enough are granted.
TEST_F(BendersTest, AllocationFailuresLeaveNothingAttached) {
    const twostage::model md = twostage::newsvendor(3, 3);
    ZLMLPptr lp = make(md);
    annotate(lp, md.block);
    zlmenv* e = raw_env();
    mem_allocator* base = e->allocator;
    auto with_failures = [&](int left, auto run) {
        test::failing_allocator fa(base, left);
        e->allocator = &fa.ops;
        const int rc = run();
        e->allocator = base;
        return rc;
    };
    int left = 0;
    for (;; ++left) {
        benders_record* r = reinterpret_cast<benders_record*>(&left);
        const int rc = with_failures(left, [&] { return bend_record_create(e, &r); });
        if (rc == 0) {
            bend_free_record(e, &r);
            break;
        }
        EXPECT_EQ(rc, ZLMERR_NO_MEMORY);
        EXPECT_EQ(r, nullptr);
    }
    for (left = 0;; ++left) {
        benders_decomposition* d = nullptr;
        const int rc = with_failures(left, [&] { return bend_decomposition_create(e, 3, &d); });
        if (rc == 0) {
            bend_free_decomposition(e, &d);
            break;
        }
        EXPECT_EQ(rc, ZLMERR_NO_MEMORY);
        EXPECT_EQ(d, nullptr);
    }
    for (left = 0;; ++left) {
        SCOPED_TRACE(left);
        bend_free_record(e, &raw(lp)->benders);
        const int rc = with_failures(left, [&] {
            int st = benders_read_partition(e, raw(lp), 1, 1);
            if (st == 0) st = benders_build(e, raw(lp));
            return st;
        });
        const benders_record* r = raw(lp)->benders;
        if (rc == 0) {
            EXPECT_EQ(bend_decomposition_ready(raw(lp)), 1);
            break;
        }
        EXPECT_EQ(rc, ZLMERR_NO_MEMORY);
        if (r != nullptr) {
            EXPECT_EQ(r->model, nullptr);
            EXPECT_EQ(r->decomposition, nullptr);
            EXPECT_EQ(r->owns & (kBendOwnsModel | kBendOwnsDecomposition), 0);
        }
        ASSERT_LT(left, 100000);
    }
    // The decomposition's per-worker clone fails as cleanly.
    const benders_decomposition* built = raw(lp)->benders->decomposition;
    for (left = 0;; ++left) {
        benders_decomposition* copy = nullptr;
        const int rc = with_failures(left, [&] { return bend_decomposition_clone(e, built, &copy); });
        if (rc == 0) {
            EXPECT_EQ(copy->count, built->count);
            EXPECT_NE(copy->subproblems[0]->problem, built->subproblems[0]->problem);
            EXPECT_EQ(copy->subproblems[0]->link_count, built->subproblems[0]->link_count);
            bend_free_decomposition(e, &copy);
            break;
        }
        EXPECT_NE(rc, 0);
        EXPECT_EQ(copy, nullptr);
        ASSERT_LT(left, 100000);
    }
}

}  // namespace
}  // namespace zelmo::benderstest
