// The general-constraint store: kinds refused, default names, column
// references that follow column deletions, deletion of records, the
// linearisation driver's undo and its second call, and the linear
// utilities' bounds and clean-up.
#include <cstring>
#include <vector>

#include "gencons/indicators.hpp"
#include "mip/mip_fixture.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo::miptest {
namespace {

// The inherited lp_ has four columns and two rows, which is where the counts 4 and 2 in the tests
// below come from. Tests that delete columns build a problem with wide() instead and must free it
// themselves.
class GcStoreTest : public MipTest {
protected:
    // Six columns in [0, 10] and no rows.
    ZLMLPptr wide() {
        int status = -1;
        ZLMLPptr lp = ZLMcreateprob(env_, &status, "wide");
        const double lb[6] = {}, ub[] = {10, 10, 10, 10, 10, 10};
        EXPECT_EQ(ZLMnewcols(env_, lp, 6, nullptr, lb, ub, nullptr, nullptr), 0);
        return lp;
    }
    // Reads one indicator constraint through the public getter and returns only its column
    // indices; the indicator column goes to *indvar. Reading is a traversal, so it also brings
    // waiting column renumberings into the record. EXPECT is used because the ASSERT macros of
    // gtest cannot stand in a function that returns a value.
    std::vector<int> row_of(ZLMLPptr lp, int which, int* indvar) {
        int comp = 0, nz = 0, surplus = 0;
        double rhs = 0;
        char sense = 0;
        int ind[16];
        double val[16];
        EXPECT_EQ(ZLMgetindconstr(env_, lp, indvar, &comp, &nz, &rhs, &sense, ind, val, 16, &surplus, which), 0);
        return std::vector<int>(ind, ind + nz);
    }
    // Takes the public handle and casts it, since the counts are kept on the internal problem
    // structure.
    std::int64_t refs(ZLMLPptr lp, int j) { return gc_col_ref_count(reinterpret_cast<zlmlp*>(lp), j); }
};

// The record offered is an int on the stack, so a refused gc_add must neither free it nor keep it.
TEST_F(GcStoreTest, KindsWithoutTableAreRefusedAndStoreUnchanged) {
    zlmlp* lp = raw();
    int dummy = 0;
    for (int kind : {0, 1, 2, 10, 11, 27}) {
        EXPECT_EQ(gc_add(raw_env(), lp, &dummy, kind, nullptr), ZLMERR_BAD_ARGUMENT) << kind;
        // After a refused add the store exists but is empty. This has to be an ASSERT because the
        // next line reads through the pointer.
        ASSERT_NE(lp->data->gencons, nullptr);
        EXPECT_EQ(lp->data->gencons->total, 0) << kind;
    }
    EXPECT_EQ(ZLMEgetnumgconstrs(env_, lp_, ZLM_CON_INDICATOR), 0);
    // These two kinds have counts although the store holds no record: they match the four columns
    // and two rows of lp_.
    EXPECT_EQ(ZLMEgetnumgconstrs(env_, lp_, ZLM_CON_LOWER_BOUND), 4);
    EXPECT_EQ(ZLMEgetnumgconstrs(env_, lp_, ZLM_CON_LINEAR), 2);
    // Kind 0 is an error, whereas a known kind with end below begin is an empty range and succeeds
    // even with no records to delete.
    EXPECT_EQ(ZLMEdelgconstrs(env_, lp_, 0, 0, 0), ZLMERR_BAD_ARGUMENT);
    EXPECT_EQ(ZLMEdelgconstrs(env_, lp_, ZLM_CON_INDICATOR, 1, 0), 0);  // empty range
}

TEST_F(GcStoreTest, DefaultNamesThenANamedOne) {
    const int ind[] = {0};
    const double val[] = {1};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(ZLMaddindconstr(env_, lp_, 2, 0, 1, 1, 'L', ind, val, nullptr), 0);
    int idx = -1;
    // Three unnamed records make no name table, so even a name that follows the default pattern is
    // not found yet, and the error differs from the one for an unknown name further down.
    EXPECT_EQ(ZLMgetindconstrindex(env_, lp_, "i2", &idx), ZLMERR_NO_NAMES);
    ASSERT_EQ(ZLMaddindconstr(env_, lp_, 2, 0, 1, 1, 'L', ind, val, "named"), 0);
    // The first named record makes the table, and the older ones then get "i" plus their index
    // counted from one: record 1 becomes "i2".
    const char* want[] = {"i1", "i2", "i3", "named"};
    for (int i = 0; i < 4; ++i) {
        char buf[32];
        int surplus = 0;
        ASSERT_EQ(ZLMgetindconstrname(env_, lp_, buf, sizeof buf, &surplus, i), 0);
        EXPECT_STREQ(buf, want[i]);
    }
    EXPECT_EQ(ZLMgetindconstrindex(env_, lp_, "named", &idx), 0);
    EXPECT_EQ(idx, 3);
    EXPECT_EQ(ZLMgetindconstrindex(env_, lp_, "nope", &idx), ZLMERR_NAME_NOT_FOUND);
    // A name of control characters is refused like in every other table.
    EXPECT_EQ(ZLMaddindconstr(env_, lp_, 2, 0, 1, 1, 'L', ind, val, "a\tb"), ZLMERR_CNTRL_IN_NAME);
    EXPECT_EQ(gc_set_name(raw_env(), raw(), ZLM_CON_INDICATOR, 0, "x\ny"), ZLMERR_CNTRL_IN_NAME);
    // Still four, so neither refused name left a record behind.
    EXPECT_EQ(ZLMgetnumindconstrs(env_, lp_), 4);
}

TEST_F(GcStoreTest, SetNameOnAKindWithoutNamesMakesTheTable) {
    const int ind[] = {0};
    const double val[] = {1};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(ZLMaddindconstr(env_, lp_, 2, 0, 1, 1, 'L', ind, val, nullptr), 0);
    EXPECT_EQ(gc_get_name(raw_env(), raw(), ZLM_CON_INDICATOR, 0), nullptr);
    // Naming the middle record has to give its neighbours default names as well, because the table
    // covers every record of the kind once it exists.
    ASSERT_EQ(gc_set_name(raw_env(), raw(), ZLM_CON_INDICATOR, 1, "mid"), 0);
    EXPECT_STREQ(gc_get_name(raw_env(), raw(), ZLM_CON_INDICATOR, 0), "i1");
    EXPECT_STREQ(gc_get_name(raw_env(), raw(), ZLM_CON_INDICATOR, 1), "mid");
    EXPECT_STREQ(gc_get_name(raw_env(), raw(), ZLM_CON_INDICATOR, 2), "i3");
    // Three records have indices 0 to 2, so 3 is just past the end.
    EXPECT_EQ(gc_set_name(raw_env(), raw(), ZLM_CON_INDICATOR, 3, "x"), ZLMERR_INDEX_RANGE);
}

TEST_F(GcStoreTest, ReferencesFollowColumnDeletions) {
    ZLMLPptr lp = wide();
    const int ind[] = {3, 5};
    const double val[] = {1, 2};
    // Indicator column 1 with the row x3 + 2 x5 <= 4: three columns, each referenced once.
    ASSERT_EQ(ZLMaddindconstr(env_, lp, 1, 0, 2, 4, 'L', ind, val, nullptr), 0);
    EXPECT_EQ(refs(lp, 1), 1);
    EXPECT_EQ(refs(lp, 3), 1);
    EXPECT_EQ(refs(lp, 5), 1);
    // The indicator role has a counter of its own besides the total that refs() returns.
    EXPECT_EQ(reinterpret_cast<zlmlp*>(lp)->data->gencons->ind_refs[1], 1);
    // Old columns 0, 1, 4, 5 become 0, 1, 2, 3. The indicator stays at 1, the entry on old column
    // 3 vanishes and the one on old column 5 moves to 3.
    ASSERT_EQ(ZLMdelcols(env_, lp, 2, 3), 0);
    // Counts move at once; the nodes wait for the next traversal.
    const std::int64_t want_refs[] = {0, 1, 0, 1};
    for (int j = 0; j < 4; ++j) EXPECT_EQ(refs(lp, j), want_refs[j]) << j;
    // A non-empty map means the renumbering is recorded but not yet applied to the records, so
    // anything reading their indices directly at this point would see old numbers.
    EXPECT_GT(reinterpret_cast<zlmlp*>(lp)->data->gencons->col_map_len, 0);
    int indvar = -9;
    EXPECT_EQ(row_of(lp, 0, &indvar), (std::vector<int>{3}));
    EXPECT_EQ(indvar, 1);

    // Two deletions compose: drop old column 3 (now 2, the last of the
    // first range) and then column 1; the indicator column goes too.
    ZLMLPptr lp2 = wide();
    // The row starts as {0, 3, 4}. The first deletion makes it {0, 2}, the second {0, 1}.
    const int ind2[] = {0, 3, 4};
    const double val2[] = {1, 1, 1};
    ASSERT_EQ(ZLMaddindconstr(env_, lp2, 1, 0, 3, 4, 'L', ind2, val2, nullptr), 0);
    ASSERT_EQ(ZLMdelcols(env_, lp2, 2, 3), 0);
    ASSERT_EQ(ZLMdelcols(env_, lp2, 1, 1), 0);
    EXPECT_EQ(row_of(lp2, 0, &indvar), (std::vector<int>{0, 1}));  // old 0 and old 4
    // Losing its indicator column does not delete the constraint; -1 stands for no indicator.
    EXPECT_EQ(indvar, -1);
    EXPECT_EQ(refs(lp2, 0), 1);
    EXPECT_EQ(refs(lp2, 1), 1);
    EXPECT_EQ(refs(lp2, 2), 0);

    // Counts after deleting records; the last record takes the store along.
    ASSERT_EQ(ZLMaddindconstr(env_, lp, 1, 0, 1, 4, 'L', ind, val, nullptr), 0);  // row {3}
    // Both records now use columns 1 and 3, so each count is 2 and must fall by one per deleted
    // record.
    EXPECT_EQ(refs(lp, 1), 2);
    EXPECT_EQ(refs(lp, 3), 2);
    ASSERT_EQ(ZLMdelindconstrs(env_, lp, 0, 0), 0);
    EXPECT_EQ(refs(lp, 1), 1);
    EXPECT_EQ(refs(lp, 3), 1);
    ASSERT_EQ(ZLMEdelgconstrs(env_, lp, ZLM_CON_INDICATOR, 0, 0), 0);
    // Code that runs after a deletion must therefore expect a null store, not an empty one.
    EXPECT_EQ(reinterpret_cast<zlmlp*>(lp)->data->gencons, nullptr);
    EXPECT_EQ(ZLMdelindconstrs(env_, lp, 0, 0), ZLMERR_INDEX_RANGE);
    ZLMfreeprob(env_, &lp);
    ZLMfreeprob(env_, &lp2);
}

TEST_F(GcStoreTest, DeleteByMarksRenumbersAndKeepsNamesAligned) {
    const int ind[] = {0};
    const double val[] = {1};
    const char* names[] = {"a", "b", "c"};
    for (const char* nm : names) ASSERT_EQ(ZLMaddindconstr(env_, lp_, 2, 0, 1, 1, 'L', ind, val, nm), 0);
    // On input a non-zero mark means delete. On return each entry holds the new index of its
    // record or -1, so {0, 1, 0} becomes {0, -1, 1}.
    int flags[] = {0, 1, 0};
    ASSERT_EQ(gc_delete_set(raw_env(), raw(), ZLM_CON_INDICATOR, flags), 0);
    EXPECT_EQ(std::vector<int>(flags, flags + 3), (std::vector<int>{0, -1, 1}));
    EXPECT_EQ(ZLMgetnumindconstrs(env_, lp_), 2);
    EXPECT_STREQ(gc_get_name(raw_env(), raw(), ZLM_CON_INDICATOR, 1), "c");
    // Both surviving records have column 2 as their indicator, and the deleted one no longer
    // counts.
    EXPECT_EQ(gc_col_ref_count(raw(), 2), 2);
    // Copies out belong to the caller and go back through the free slot.
    void* copies[2] = {};
    ASSERT_EQ(gc_get_copies(raw_env(), raw(), ZLM_CON_INDICATOR, 0, 1, copies), 0);
    const gc_kind_ops* ops = gc_kind_table(raw_env(), ZLM_CON_INDICATOR);
    for (void*& c : copies) {
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(static_cast<ind_record*>(c)->ind_cols.indices[0], 2);
        // The free slot takes the address of the pointer, so the loop variable has to be a
        // reference into copies.
        ops->free(raw_env(), &c);
    }
    // Two records are left, so the range 1 to 2 is refused although its first index is valid.
    EXPECT_EQ(gc_get_copies(raw_env(), raw(), ZLM_CON_INDICATOR, 1, 2, copies), ZLMERR_INDEX_RANGE);
}

TEST_F(GcStoreTest, CloneKeepsRecordsAndNames) {
    const int ind[] = {0, 1};
    const double val[] = {1, 1};
    // Every field differs from the second record's or from the starting values below, so a clone
    // that mixed up records or wrote nothing would show.
    ASSERT_EQ(ZLMaddindconstr(env_, lp_, 2, 1, 2, 3, 'G', ind, val, nullptr), 0);
    ASSERT_EQ(ZLMaddindconstr(env_, lp_, 3, 0, 2, 4, 'E', ind, val, "two"), 0);
    int status = 0;
    ZLMLPptr copy = ZLMcloneprob(env_, lp_, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(ZLMgetnumindconstrs(env_, copy), 2);
    char buf[16];
    int surplus = 0;
    ASSERT_EQ(ZLMgetindconstrname(env_, copy, buf, sizeof buf, &surplus, 1), 0);
    EXPECT_STREQ(buf, "two");
    int indvar = 0, comp = 0, nz = 0, type = 0;
    double rhs = 0;
    char sense = 0;
    int gi[4];
    double gv[4];
    ASSERT_EQ(ZLMEgetindicator(env_, copy, &indvar, &comp, &nz, &rhs, &sense, gi, gv, 4, &surplus, &type, 0), 0);
    EXPECT_EQ(indvar, 2);
    EXPECT_EQ(comp, 1);
    EXPECT_EQ(sense, 'G');
    EXPECT_EQ(type, 1);
    EXPECT_EQ(reinterpret_cast<zlmlp*>(copy)->data->gencons->linearised, 0);
    ZLMfreeprob(env_, &copy);
}

// A test kind whose linearise slot adds a column and a row, then fails.
struct fake_record {
    // Non-zero makes fake_linearise report an error once it has already changed the problem.
    int fail;
};
void fake_free(zlmenv* env, void** rec) { mem_free_and_null(env_allocator(env), reinterpret_cast<fake_record**>(rec)); }
// The copy comes from the same allocator that fake_free returns memory to. *out is set only on
// success.
int fake_copy(zlmenv* env, const gc_holder*, const void* src, void** out) {
    auto* r = static_cast<fake_record*>(mem_alloc(env_allocator(env), sizeof(fake_record)));
    if (r == nullptr) return ZLMERR_NO_MEMORY;
    *r = *static_cast<const fake_record*>(src);
    *out = r;
    return 0;
}
// Does no clean-up of its own: whatever was added before an error stays in the problem, and
// gc_linearise has to take it back.
int fake_linearise(zlmenv* env, zlmlp* lp, void* rec, gc_holder*) {
    const double lb = 0, ub = 1;
    if (int rc = gc_add_cols(env, lp, 1, nullptr, &lb, &ub, nullptr, nullptr); rc != 0) return rc;
    const double rhs = 1;
    const char sense = 'L';
    const std::int64_t beg = 0;
    const std::int32_t ind = 0;
    const double val = 1;
    if (int rc = gc_add_rows(env, lp, 1, 1, &rhs, &sense, &beg, &ind, &val, nullptr); rc != 0) return rc;
    // A further indicator record, as minimum constraints add them.
    const int iind[] = {0};
    const double ival[] = {1};
    if (int rc = ind_add_silent(env, lp, -1, 0, 1, 'L', 1, iind, ival, 1, nullptr); rc != 0) return rc;
    // The error comes last on purpose of the test below: by now a column, a row and an indicator
    // record have been added, so the undo has all three to remove.
    return static_cast<fake_record*>(rec)->fail ? ZLMERR_BAD_ARGUMENT : 0;
}

TEST_F(GcStoreTest, FailedLinearisationIsUndoneAndSuccessIsFinal) {
    const gc_kind_ops ops = {fake_free, nullptr, fake_copy, fake_linearise, nullptr, nullptr, nullptr};
    ASSERT_EQ(gc_kind_register(raw_env(), 7, &ops), 0);
    // Each round uses a fresh problem, so the failed round cannot influence the successful one.
    for (int fail : {1, 0}) {
        SCOPED_TRACE(fail);
        ZLMLPptr lp = make_problem();
        zlmlp* p = reinterpret_cast<zlmlp*>(lp);
        const int ind[] = {0};
        const double val[] = {1};
        ASSERT_EQ(ZLMaddindconstr(env_, lp, 1, 0, 1, 1, 'L', ind, val, nullptr), 0);
        // The record must come from the environment's allocator, because the store owns it after
        // gc_add and releases it through fake_free.
        auto* rec = static_cast<fake_record*>(mem_alloc(env_allocator(raw_env()), sizeof(fake_record)));
        rec->fail = fail;
        ASSERT_EQ(gc_add(raw_env(), p, rec, 7, nullptr), 0);
        const int rc = gc_linearise(raw_env(), p, nullptr, 1, 0, 0);
        if (fail) {
            // The slot's own status reaches the caller, and the counts are those from before the
            // call: 4 columns, 2 rows, one indicator and the record of kind 7 still waiting.
            EXPECT_EQ(rc, ZLMERR_BAD_ARGUMENT);
            EXPECT_EQ(ZLMgetnumcols(env_, lp), 4);
            EXPECT_EQ(ZLMgetnumrows(env_, lp), 2);
            EXPECT_EQ(ZLMgetnumindconstrs(env_, lp), 1);
            EXPECT_EQ(ZLMEgetnumgconstrs(env_, lp, 7), 1);
            EXPECT_EQ(p->copy_mark & kLpLinearised, 0);
        } else {
            ASSERT_EQ(rc, 0);
            // One column and one row more than make_problem gives, 4 + 1 and 2 + 1.
            EXPECT_EQ(ZLMgetnumcols(env_, lp), 5);
            EXPECT_EQ(ZLMgetnumrows(env_, lp), 3);
            EXPECT_EQ(ZLMgetnumindconstrs(env_, lp), 2);  // kept: flags bit 0
            // The mark is set on success alone, so a failed problem may be tried again.
            EXPECT_NE(p->copy_mark & kLpLinearised, 0);
            // A second call changes nothing.
            ASSERT_EQ(gc_linearise(raw_env(), p, nullptr, 1, 0, 0), 0);
            EXPECT_EQ(ZLMgetnumcols(env_, lp), 5);
        }
        ZLMfreeprob(env_, &lp);
    }
}

TEST_F(GcStoreTest, WriterCopyOnlyWhenThereIsSomethingToRewrite) {
    zlmlp* out = nullptr;
    ASSERT_EQ(gc_writer_copy(raw_env(), raw(), &out), 0);
    // With nothing in the store no copy is made and out is the problem itself. The free call must
    // then leave it alive, as lp_ is used again right after.
    EXPECT_EQ(out, raw());
    gc_writer_copy_free(raw_env(), raw(), &out);
    const int ind[] = {0};
    const double val[] = {1};
    ASSERT_EQ(ZLMaddindconstr(env_, lp_, 1, 0, 1, 1, 'L', ind, val, nullptr), 0);
    ASSERT_EQ(gc_writer_copy(raw_env(), raw(), &out), 0);
    ASSERT_NE(out, raw());
    EXPECT_EQ(out->data->gencons->lists[ZLM_CON_INDICATOR].count, 1);  // indicators stay
    gc_writer_copy_free(raw_env(), raw(), &out);
    // A real copy is freed and the pointer cleared.
    EXPECT_EQ(out, nullptr);
}

// Bounds of 2x over the range of x. Results are compared with EXPECT_EQ because EXPECT_DOUBLE_EQ
// allows four units in the last place and would hide the outward rounding being tested.
TEST(GcLinear, ActivityBoundsErrOutward) {
    std::int32_t idx[] = {0};
    double val[] = {2.0};
    gc_lin_expr e{};
    e.head.indices = idx;
    e.values = val;
    e.head.count = 1;
    detclock* c = clk_dummy_counter();
    struct {
        double lb, ub;
        char type;
        double lo, hi;
    } cases[] = {
        {0, 3, 'C', 0, 6.000000000000002},
        {0, 1e20, 'C', 0, 1e20},
        {-1e20, 3, 'C', -1e20, 6.000000000000002},
        {4, 9, 'S', 0, 18.000000000000004},
    };
    for (const auto& k : cases) {
        double lo = 0, hi = 0;
        gc_lin_act_bounds(&e, &k.lb, &k.ub, &k.type, &lo, &hi, c);
        EXPECT_EQ(lo, k.lo) << k.lb << " " << k.type;
        EXPECT_EQ(hi, k.hi) << k.ub << " " << k.type;
    }
    double lo = 0, hi = 0, lb = 4, ub = 9;
    const char cont = 'C';
    gc_lin_act_bounds(&e, &lb, &ub, &cont, &lo, &hi, c);
    EXPECT_LT(lo, 8.0);  // a positive lower bound errs downward
    EXPECT_GT(lo, 8.0 - 1e-14);
    // A negative coefficient swaps the roles: the lower bound comes from ub, -2 * 3 pushed below
    // -6, and the upper one from lb, exactly 0. The type array may be null.
    val[0] = -2.0;
    lb = 0;
    ub = 3;
    gc_lin_act_bounds(&e, &lb, &ub, nullptr, &lo, &hi, c);
    EXPECT_EQ(lo, -6.000000000000002);
    EXPECT_EQ(hi, 0);
}

// With the limit 1e-9, the coefficient 5e-10 and the right-hand side 1e-12 go, while -3 stays
// because its size counts and not its sign.
TEST_F(GcStoreTest, SmallCoefficientsAreDropped) {
    gc_lin_row row{};
    const std::int32_t idx[] = {0, 1, 2};
    const double val[] = {1.0, 5e-10, -3.0};
    ASSERT_EQ(gc_lin_row_set(raw_env(), &row, 3, idx, val, 'G', 1e-12), 0);
    gc_lin_row_drop_small(&row, clk_dummy_counter(), 1e-9);
    EXPECT_EQ(row.rhs, 0.0);
    ASSERT_EQ(row.expr.head.count, 2);
    // The kept entries close up, so column 2 moves from position 1 + 1 to position 1 and index and
    // value must move together.
    EXPECT_EQ(row.expr.head.indices[1], 2);
    EXPECT_EQ(row.expr.values[1], -3.0);
    EXPECT_EQ(row.sense, 'G');
    const std::int32_t more[] = {4};
    const double mv[] = {7};
    ASSERT_EQ(gc_lin_row_append(raw_env(), &row, 1, more, mv), 0);
    EXPECT_EQ(row.expr.head.count, 3);
    EXPECT_EQ(row.expr.values[2], 7.0);
    // This row allocated its own arrays, unlike the expression in the test above, which borrowed
    // arrays on the stack.
    gc_lin_row_free(raw_env(), &row);
}

}  // namespace
}  // namespace zelmo::miptest
