// The postsolve pool hands out records and payloads from chunks, and the
// fixing record sets the column statuses with their precedence.
#include "presolve/presolve_fixture.hpp"

namespace zelmo::test {
namespace {

using PostsolveRecords = PresolveTest;

int chunk_count(const presolve_state* ps) {
    int n = 0;
    for (const pool_chunk_node* c = ps->chunk_list; c != nullptr; c = c->next) ++n;
    return n;
}

TEST_F(PostsolveRecords, PayloadsFillChunksAndOversizedRequestsGetTheirOwn) {
    small_lp s;
    s.rows = 4;
    s.cols = 6;
    for (int j = 0; j < 6; ++j) s.entries.push_back({j % 4, j, 1.0});
    presolve_state* ps = load(build(s));
    postsolve_pool* pool = ps->pool;
    // 10 rows and columns, 6 nonzeros, fraction 0.1: 2 records and 8 payload
    // entries per chunk.
    ASSERT_EQ(pool->recs_per_chunk, 2);
    ASSERT_EQ(pool->dbls_per_chunk, 8);
    ASSERT_EQ(chunk_count(ps), 3);
    postsolve_record* r1 = pre_push_postsolve(env_, ps, 3);
    ASSERT_NE(r1, nullptr);
    EXPECT_EQ(r1->val, pool->dbl_chunk);
    postsolve_record* r2 = pre_push_postsolve(env_, ps, 4);
    EXPECT_EQ(r2->val, r1->val + 3);  // 3 + 4 < 8: same chunk
    EXPECT_EQ(chunk_count(ps), 3);
    // One more entry would exactly fill the chunk: a new one starts.
    postsolve_record* r3 = pre_push_postsolve(env_, ps, 1);
    EXPECT_EQ(chunk_count(ps), 3 + 1 /* records */ + 2 /* payloads */);
    EXPECT_EQ(r3->val, pool->dbl_chunk);
    EXPECT_EQ(pool->dbls_used, 1);
    EXPECT_EQ(pool->recs_used, 1);
    // An oversized request gets a chunk of its own size; the next request
    // starts a further chunk.
    postsolve_record* big = pre_push_postsolve(env_, ps, 20);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(pool->dbls_used, 20);
    for (int k = 0; k < 20; ++k) big->val[k] = k, big->ind[k] = k;
    const int before = chunk_count(ps);
    postsolve_record* after = pre_push_postsolve(env_, ps, 1);
    EXPECT_EQ(chunk_count(ps), before + 3);  // the record chunk was full as well
    EXPECT_EQ(pool->dbls_used, 1);
    EXPECT_NE(after->val, big->val + 20);
    // A record without payload has none.
    postsolve_record* bare = pre_push_postsolve(env_, ps, 0);
    EXPECT_EQ(bare->ind, nullptr);
    EXPECT_EQ(bare->val, nullptr);
}

TEST_F(PostsolveRecords, OutOfMemoryGives1001AndTheStateCanStillBeFreed) {
    small_lp s;
    s.rows = 1;
    s.cols = 1;
    s.entries = {{0, 0, 1.0}};
    zlmlp* lp = build(s);
    presolve_state* ps = load(lp);
    ps->col_map[0] = kColByRecord;
    ps->node_kind = 1;
    for (int k = 0; k < 3; ++k) ASSERT_EQ(pre_fix_column(env_, ps, 0, 0.5), 0);  // fill the record chunk
    mem_fault_inject_after(1);
    EXPECT_EQ(pre_fix_column(env_, ps, 0, 0.5), ZLMERR_NO_MEMORY);
    mem_fault_inject_after(1);
    EXPECT_EQ(pre_push_removed_column(env_, ps, 0, 4, 0, ps->row_len, 0, 0, 1, ps->col_beg, ps->col_end, ps->row_ind,
                                      ps->mat_val, 0),
              ZLMERR_NO_MEMORY);
    mem_fault_inject_after(0);
    EXPECT_EQ(pre_fix_column(env_, ps, 0, 0.5), 0);
    pre_free_state(env_, lp);
    EXPECT_EQ(lp->presolve, nullptr);
}

struct fix_case {
    const char* name;
    double value;
    int node_kind;
    int first_status;  // col_map before the fixing
    bool added_column;  // the column lies beyond the caller's columns
    int want_status;
    bool want_record;
};

class FixColumnStatus : public PresolveTest, public ::testing::WithParamInterface<fix_case> {};

TEST_P(FixColumnStatus, StatusAndRecord) {
    const fix_case& c = GetParam();
    small_lp s;
    s.rows = 1;
    s.cols = 1;
    s.entries = {{0, 0, 1.0}};
    s.lb = {1};
    s.ub = {4};
    presolve_state* ps = load(build(s));
    ps->node_kind = c.node_kind;
    ps->col_map[0] = c.first_status;
    if (c.added_column) ps->user_cols = 0;
    ASSERT_EQ(pre_fix_column(env_, ps, 0, c.value), 0);
    EXPECT_EQ(ps->col_map[0], c.want_status);
    ASSERT_EQ(ps->subst_list != nullptr, c.want_record);
    if (c.want_record) {
        EXPECT_EQ(ps->subst_list->col, 0);
        EXPECT_EQ(ps->subst_list->nterms, -1);
        EXPECT_EQ(ps->subst_list->value, c.value);
        EXPECT_EQ(ps->subst_list->ind, nullptr);
        EXPECT_EQ(ps->subst_list->val, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FixColumnStatus,
    ::testing::Values(fix_case{"at_lower_within_1e_10", 1 + 5e-11, 0, 0, false, kColAtLower, false},
                      fix_case{"at_upper", 4, 0, 0, false, kColAtUpper, false},
                      fix_case{"interior", 2.5, 0, 0, false, kColByRecord, true},
                      fix_case{"node_problem", 1, 1, 0, false, kColByRecord, true},
                      fix_case{"added_by_reformulation", 1, 0, 0, true, kColByRecord, true},
                      fix_case{"dual_reduced_stays", 1, 0, kColDualReduced, false, kColDualReduced, true},
                      fix_case{"inequality_substituted_stays", 4, 0, kColIneqSubstituted, false,
                               kColIneqSubstituted, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Short records in MIP mode: substitution records only, laid out like the
// first fields of a long record; the quadratic fixing needs a long record
// and records nothing.
TEST_F(PostsolveRecords, MipModeUsesShortRecords) {
    small_lp s;
    s.rows = 2;
    s.cols = 2;
    s.entries = {{0, 0, 1.0}, {1, 1, 1.0}};
    s.ctype = "IC";
    ASSERT_EQ(param_set_dbl(env_, 1045, 1.0), 0);  // room for 5 records per chunk
    presolve_state* ps = load(build(s));
    ASSERT_EQ(ps->pool->recs_per_chunk, 5);
    ASSERT_EQ(ps->is_mip, 1);
    ps->node_kind = 1;
    ASSERT_EQ(pre_fix_column(env_, ps, 0, 2), 0);
    ASSERT_EQ(pre_fix_column(env_, ps, 1, 3), 0);
    const auto* first = reinterpret_cast<const char*>(ps->subst_list->next);
    EXPECT_EQ(reinterpret_cast<const char*>(ps->subst_list) - first, static_cast<long>(kShortRecordBytes));
    EXPECT_EQ(pre_push_qp_fix(env_, ps, 1, 3, 0.5), 0);
    EXPECT_EQ(ps->reduction_list, nullptr);
}

TEST_F(PostsolveRecords, QuadraticFixingPushesKind23) {
    small_lp s;
    s.rows = 1;
    s.cols = 1;
    s.entries = {{0, 0, 1.0}};
    presolve_state* ps = load(build(s));
    ASSERT_EQ(pre_push_qp_fix(env_, ps, 0, 3, 0.25), 0);
    const postsolve_record* r = ps->reduction_list;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind, 23);
    EXPECT_EQ(r->index, 0);
    EXPECT_EQ(r->count, 0);
    EXPECT_EQ(r->a, 0.25);
    EXPECT_EQ(r->b, 3.0);
    EXPECT_EQ(r->c, 3.0);
}

TEST_F(PostsolveRecords, FreeingLeavesAMirroringStateAlone) {
    small_lp s;
    s.rows = 1;
    s.cols = 1;
    s.entries = {{0, 0, 1.0}};
    zlmlp* lp = build(s);
    presolve_state* ps = load(lp);
    ps->keep_mode = kInStepMirroring;
    pre_free_state(env_, lp);
    EXPECT_EQ(lp->presolve, ps);
    ps->keep_mode = kInStepOff;
    pre_free_state(env_, lp);
    EXPECT_EQ(lp->presolve, nullptr);
    pre_free_state(env_, lp);
    pre_free_state(env_, nullptr);
    // A change of the problem drops a state that is not kept in step.
    load(lp);
    const int j = 0;
    const double v = 2;
    ASSERT_EQ(lp_chg_obj(env_, lp, 1, &j, &v), 0);
    EXPECT_EQ(lp->presolve, nullptr);
    // The problem frees its state with itself.
    load(lp);
    ASSERT_NE(lp->presolve, nullptr);
}

}  // namespace
}  // namespace zelmo::test
