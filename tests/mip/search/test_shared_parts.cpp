// The named setters of the shared parts, the content-specific frees, the
// flat problem view and the per-SOS maxima.
#include <cstring>

#include "gencons/indicators.hpp"
#include "mip/mip.hpp"
#include "mip/mip_fixture.hpp"
#include "mip/mip_records.hpp"
#include "mip/search/problem_view.hpp"
#include "mip/search/search.hpp"
#include "mip/search/sos_maxima.hpp"
#include "mip/value_lattice.hpp"
#include "problem/change_cache.hpp"
#include "qp/qp.hpp"
#include "runtime/memory.hpp"

namespace zelmo::miptest {
namespace {

// Exercises the solve state's shared parts, the flat problem view and the per-SOS maxima on a
// small problem of four columns. Helpers type and bound the columns, build a state and hand out
// zeroed arrays; the tests then store arrays in part slots, borrow between a master and a clone,
// or fill a view. What a setter stores belongs to the state from then on, so the tests do not free
// those arrays. Pending problem changes must be flushed before a state is built from them.
class SharedParts : public MipTest {
protected:
    // The returned state belongs to the problem, through raw()->mip, so the tests do not destroy
    // it directly. Reuse is 0, so each call builds a new state.
    mip_solve_state* make_state() {
        const int idx[] = {0, 1, 2, 3};
        const char t[] = {'B', 'I', 'C', 'B'};
        const double zero[] = {0, 0, 0, 0}, one[] = {1, 10, 10, 1};
        EXPECT_EQ(ZLMchgbds(env_, lp_, 4, idx, "LLLL", zero), 0);
        EXPECT_EQ(ZLMchgbds(env_, lp_, 4, idx, "UUUU", one), 0);
        EXPECT_EQ(ZLMchgctype(env_, lp_, 4, idx, t), 0);
        // The flush comes before raw()->mip is tested because applying bound and type changes can
        // drop MIP data.
        EXPECT_EQ(chg_flush(raw_env(), raw()), 0);
        if (raw()->mip == nullptr) {
            EXPECT_EQ(mip_ext_create(raw_env(), raw()), 0);
        }
        EXPECT_EQ(bc_state_create(raw_env(), raw(), 0, 0, nullptr), 0);
        return raw()->mip->solve_state;
    }
    // Zeroed 8-byte elements from the environment's allocator, ready to be handed to a part
    // setter. The zeroes count: a begin array from here reads as a matrix with no entries.
    void* ints(int n) { return mem_env_calloc(raw_env(), static_cast<std::uint64_t>(n), sizeof(std::int64_t)); }
    // Set 0 has type 1 over columns 0 and 3, set 1 has type 2 over columns 1 and 2; beg says where
    // each set starts in ind.
    void add_sos() {
        const int beg[] = {0, 2};
        const int ind[] = {0, 3, 1, 2};
        const double wt[] = {1, 2, 1, 2};
        ASSERT_EQ(ZLMaddsos(env_, lp_, 2, 4, "12", beg, ind, wt, nullptr), 0);
    }
};

TEST_F(SharedParts, LongRowMatrixReleasesAllThreeSlotsTogether) {
    zlmenv* e = raw_env();
    mip_solve_state* master = make_state();
    bc_part_set_long_row_matrix(e, master, ints(5), ints(3), ints(3));
    int status = 0;
    mip_solve_state* clone = bc_state_alloc(e, raw(), &status);
    ASSERT_NE(clone, nullptr);
    for (int k : {kPartLongBegin, kPartLongIndex, kPartLongValue}) bc_part_borrow(&clone->parts[k], &master->parts[k]);
    // The clone stores its own matrix: every borrow is given back, the
    // master's arrays stay.
    void* begin = ints(5);
    bc_part_set_long_row_matrix(e, clone, begin, ints(1), ints(1));
    for (int k : {kPartLongBegin, kPartLongIndex, kPartLongValue}) {
        EXPECT_EQ(master->parts[k].refs, 0) << k;
        EXPECT_NE(master->parts[k].current, nullptr) << k;
        EXPECT_EQ(clone->parts[k].source, nullptr) << k;
    }
    EXPECT_EQ(clone->parts[kPartLongBegin].current, begin);
    bc_part_set_long_row_matrix(e, clone, nullptr, nullptr, nullptr);
    EXPECT_EQ(clone->parts[kPartLongBegin].owned, nullptr);
    EXPECT_EQ(clone->parts[kPartLongBegin].current, nullptr);
    // Records with parts of their own go with their own free (ASan checks).
    value_lattice* lattice = nullptr;
    ASSERT_EQ(mpre_lattice_create(e, 4, raw()->data->ctype, &lattice), 0);
    bc_part_set_value_lattice(e, clone, lattice);
    bc_state_destroy(e, &clone);
    ASSERT_EQ(mpre_lattice_create(e, 4, raw()->data->ctype, &lattice), 0);
    bc_part_set_value_lattice(e, master, lattice);
    ASSERT_EQ(bc_state_setup_root(e, raw(), master), 0);  // replaces the lattice
    ASSERT_NE(master->parts[kPartValueLattice].current, lattice);
}

TEST_F(SharedParts, ProblemViewDefaultsWithoutSosIndicatorsOrQuadratics) {
    mip_solve_state* s = make_state();
    ASSERT_EQ(bc_state_setup_root(raw_env(), raw(), s), 0);
    problem_view v;
    // The 0x5a pattern shows which fields the call writes: defaults such as nullptr and 0 must be
    // stored explicitly, and caller_a must still hold the pattern afterwards.
    std::memset(&v, 0x5a, sizeof(v));
    bc_state_problem_view(&v, raw(), s, nullptr, s->global_lb, s->global_ub, raw()->data->sense, nullptr);
    EXPECT_EQ(v.rows, 2);
    EXPECT_EQ(v.columns, 4);
    EXPECT_EQ(v.col_begin, raw()->data->matbeg);
    EXPECT_EQ(v.sos_count, 0);
    EXPECT_EQ(v.sos_begin, nullptr);
    EXPECT_EQ(v.ind_count, 0);
    for (void* p : v.ind_arrays) EXPECT_EQ(p, nullptr);
    EXPECT_EQ(v.q_begin, nullptr);
    EXPECT_EQ(v.q_cols, 0);
    EXPECT_EQ(v.q_diagonal, 1);
    EXPECT_EQ(v.qconstrs, nullptr);
    EXPECT_EQ(v.long_begin, nullptr);
    EXPECT_EQ(v.long_empty, 0);  // no long-row matrix at all
    EXPECT_EQ(v.row_work, nullptr);
    EXPECT_EQ(v.obj_sense, 1.0);
    EXPECT_EQ(v.lower_limit, -1e75);
    EXPECT_EQ(v.upper_limit, 1e75);
    EXPECT_EQ(v.type_copy, s->parts[kPartTypeCopy].current);
    ASSERT_NE(v.lattice, nullptr);
    EXPECT_EQ(v.lattice, static_cast<value_lattice*>(s->parts[kPartValueLattice].current)->entries);
    EXPECT_EQ(v.lb, s->global_lb);
    for (std::int64_t w : v.work) EXPECT_EQ(w, 0);
    // The caller's fields are left alone.
    for (void* p : v.caller_a) EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p), 0x5a5a5a5a5a5a5a5aULL);
}

TEST_F(SharedParts, ProblemViewLongRowsSosIndicatorsAndQuadratics) {
    add_sos();
    ASSERT_EQ(ZLMchgobjsen(env_, lp_, ZLM_MAX), 0);
    mip_solve_state* s = make_state();
    const std::int32_t qa[] = {1}, qb[] = {1};
    const double qv[] = {2};
    ASSERT_EQ(q_apply_pending(raw_env(), raw(), 1, qa, qb, qv), 0);
    ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
    // The quadratic change may have dropped the state made above, so the pointer is read again and
    // a new state is built if none is left.
    s = raw()->mip->solve_state != nullptr ? raw()->mip->solve_state : s;
    if (raw()->mip->solve_state == nullptr) {
        ASSERT_EQ(bc_state_create(raw_env(), raw(), 0, 0, nullptr), 0);
        s = raw()->mip->solve_state;
    }
    // An empty long-row matrix (entry count 0) and the long-row per-row
    // array standing in for the missing binary-rows array.
    auto* begin = static_cast<std::int64_t*>(ints(5));
    bc_part_set_long_row_matrix(raw_env(), s, begin, nullptr, nullptr);
    void* long_rows = ints(2);
    bc_part_set_long_rows_a(raw_env(), s, long_rows);
    bc_part_set_bound_rows(raw_env(), s, ints(1));
    int marker = 0;
    view_worker worker{&marker};
    // A compact indicator table as presolve leaves on a reduced problem.
    std::int32_t cols[1] = {0}, targets[1] = {2}, states[1] = {1};
    double rhs[1] = {3}, scale[1] = {1};
    char senses[1] = {'L'};
    ind_table ind{};
    ind.count = 1;
    ind.sense = senses;
    ind.rhs = rhs;
    ind.ind_col = cols;
    ind.target = targets;
    ind.state = states;
    ind.scale = scale;
    // The table and its arrays live on this function's stack. The pointer is taken out again right
    // after the view is filled, before a failed ASSERT could leave the test with the problem still
    // pointing at them.
    raw()->data->indicators = &ind;
    problem_view v{};
    bc_state_problem_view(&v, raw(), s, &worker, nullptr, nullptr, raw()->data->sense, &marker);
    raw()->data->indicators = nullptr;
    EXPECT_EQ(v.ind_count, 1);
    // Slots 0 to 4 hold target, indicator column, sense, right-hand side and state; 5 to 8 stay
    // nullptr, as the test sets nothing for them, and 9 is the scale.
    const void* order[10] = {targets, cols, senses, rhs, states, nullptr, nullptr, nullptr, nullptr, scale};
    for (int k = 0; k < 10; ++k) EXPECT_EQ(v.ind_arrays[k], order[k]) << k;
    EXPECT_EQ(v.long_empty, 1);
    EXPECT_EQ(v.long_bound_set, &marker);
    EXPECT_EQ(v.long_bound_rows, s->parts[kPartBoundRows].current);
    EXPECT_EQ(v.row_work, long_rows);
    EXPECT_EQ(v.caller_value, &marker);
    EXPECT_EQ(v.obj_sense, -1.0);
    EXPECT_EQ(v.sos_count, 2);
    EXPECT_EQ(v.sos_type, raw()->data->sos->type);
    ASSERT_NE(v.q_begin, nullptr);
    EXPECT_EQ(v.q_cols, 1);
    EXPECT_EQ(v.q_diagonal, 1);
    // Without the worker's set the three long-row bound fields stay empty;
    // a binary-rows array takes the place of the long-row one.
    void* row_work = ints(2);
    bc_part_set_row_work(raw_env(), s, row_work);
    begin[4] = 3;
    // The view is not cleared between the calls, so the nullptr checks below also show that the
    // earlier marker is overwritten.
    bc_state_problem_view(&v, raw(), s, nullptr, nullptr, nullptr, raw()->data->sense, nullptr);
    EXPECT_EQ(v.long_empty, 0);
    EXPECT_EQ(v.long_bound_set, nullptr);
    EXPECT_EQ(v.long_bound_rows, nullptr);
    EXPECT_EQ(v.long_entries, nullptr);
    EXPECT_EQ(v.row_work, row_work);
}

TEST_F(SharedParts, SosMaximaRaiseCloneAndMerge) {
    zlmenv* e = raw_env();
    int status = -1;
    EXPECT_EQ(sos_maxima_create(e, raw(), &status), nullptr);  // no sets, no record
    EXPECT_EQ(status, 0);
    add_sos();
    ASSERT_EQ(chg_flush(e, raw()), 0);
    sos_branch_maxima* master = sos_maxima_create(e, raw(), &status);
    ASSERT_NE(master, nullptr);
    ASSERT_EQ(sos_maxima_count(master), 2);
    EXPECT_EQ(sos_maxima_first(master, 1), -1e20);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(master->second) % 16, 0u);
    sos_branch_maxima* clone = sos_maxima_clone(e, master, &status);
    ASSERT_NE(clone, nullptr);
    std::uint64_t ticks = 0;
    sos_maxima_merge(master, clone, &ticks);  // nothing raised, nothing to do
    EXPECT_EQ(ticks, 0u);
    sos_maxima_raise_first(e, clone, 0, 3.0);
    sos_maxima_raise_first(e, clone, 0, 2.0);  // never lowers
    sos_maxima_raise_second(e, master, 1, 5.0);
    // The merge works both ways: 3 for set 0 goes from the clone to the master, 5 for set 1 from
    // the master to the clone, and the second maximum of set 0, raised in neither, stays at -1e20.
    sos_maxima_merge(master, clone, &ticks);
    EXPECT_EQ(ticks, 8u);
    for (sos_branch_maxima* r : {master, clone}) {
        EXPECT_EQ(sos_maxima_first(r, 0), 3.0);
        EXPECT_EQ(sos_maxima_second(r, 1), 5.0);
        EXPECT_EQ(sos_maxima_second(r, 0), -1e20);
    }
    EXPECT_EQ(clone->updates, 0);
    // After a merge the clone has no raises of its own and remembers the master's update count.
    // While both still hold, the next merge has no work, hence 0 ticks.
    EXPECT_EQ(clone->synced, master->updates);
    ticks = 0;
    sos_maxima_merge(master, clone, &ticks);  // in step: nothing to do
    EXPECT_EQ(ticks, 0u);
    sos_maxima_free(e, &clone);
    // The state frees its record with itself.
    mip_solve_state* s = make_state();
    // The state takes over the record, so master is not freed here as the clone was.
    s->sos_maxima = master;
    ASSERT_EQ(bc_state_free(e, raw()), 0);
}

}  // namespace
}  // namespace zelmo::miptest
