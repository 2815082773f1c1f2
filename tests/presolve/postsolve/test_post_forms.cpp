// Linear forms through the crush and uncrush entry points on a hand-made
// presolve state: fixed columns into the offset, substitution, cancellation,
// repeated indices, forms that cannot be carried, and a failing call
// followed by a good one on the same scratch.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "mip/kinds_draw_models.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "presolve/postsolve/post_forms.hpp"
#include "presolve/postsolve/post_queries.hpp"
#include "presolve/presolve.hpp"
#include "presolve/presolve_fixture.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/callbacks.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

// Columns: x0 kept (reduced column 0); x1 fixed at its lower bound 2; x2
// fixed at 5 by a record; x3 aggregated as 8 - 2 x0; x4 otherwise removed.
class PostForms : public PresolveTest {
protected:
    void SetUp() override {
        PresolveTest::SetUp();
        ASSERT_EQ(chan_add_func_dest(env_, env_->channel[kChanError], &errors_, capture), 0);
        ASSERT_EQ(chan_add_func_dest(env_, env_->channel[kChanWarning], &warnings_, capture), 0);
        small_lp o{1, 5, {{0, 0, 2}, {0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}}, {}, {0, 2, 0, 0, 0},
                   {10, 10, 10, 10, 10}, {8}, {}, "E"};
        lp_ = build(o);
        ps_ = load(lp_);
        small_lp r{1, 2, {{0, 0, 1}, {0, 1, 1}}, {}, {}, {}, {1}, {}, "L"};
        ps_->reduced_lp = build(r);
        problems_.pop_back();
        ps_->reduction_list = nullptr;
        ps_->dual_mode = -1;
        const int map[5] = {0, kColAtLower, kColByRecord, kColSubstituted, kColDualReduced};
        for (int j = 0; j < 5; ++j) ps_->col_map[j] = map[j];
        push({kPsFixedColumn, 2, 0, 5, 5, {}, {}}, 0);
        push({kPsAggregated, 3, 0, 0, 0, {0, 0, 4, 0}, {0, 1, 8, 2}}, 0);
    }
    void push(const std::tuple<int, int, double, double, double, std::vector<int>, std::vector<double>>& t, int count) {
        const auto& [kind, index, a, b, c, ind, val] = t;
        postsolve_record* p = pre_push_postsolve(env_, ps_, static_cast<std::int64_t>(ind.size()));
        ASSERT_NE(p, nullptr);
        p->kind = kind, p->index = index, p->count = count, p->a = a, p->b = b, p->c = c;
        for (size_t k = 0; k < ind.size(); ++k) p->ind[k] = ind[k], p->val[k] = val[k];
        p->next = ps_->reduction_list;
        ps_->reduction_list = p;
    }
    ZLMENVptr henv() { return reinterpret_cast<ZLMENVptr>(env_); }
    ZLMCLPptr h() { return reinterpret_cast<ZLMCLPptr>(lp_); }
    zlmlp* lp_ = nullptr;
    presolve_state* ps_ = nullptr;
    std::string errors_, warnings_;
};

TEST_F(PostForms, CrushCases) {
    struct Case {
        const char* what;
        std::vector<int> ind;
        std::vector<double> val;
        int code;
        std::vector<std::pair<int, double>> pairs;
        double offset;
        bool scaled = false;
    } cases[] = {
        {"empty form", {}, {}, 0, {}, 0},
        {"column at its lower bound", {1}, {3}, 0, {}, 6},
        // The bound of a scaled problem is over the scaled column x1 / 4.
        {"column at its lower bound, scaled", {1}, {3}, 0, {}, 1.5, true},
        {"column fixed by a record", {2}, {2}, 0, {}, 10},
        {"aggregated column", {3}, {1}, 0, {{0, -2}}, 8},
        {"kept and aggregated", {0, 3}, {1, 2}, 0, {{0, -3}}, 16},
        {"otherwise removed column", {0, 4}, {1, 1}, ZLMERR_PRESLV_CRUSHFORM, {}, 0},
        {"cancellation", {0, 3}, {2, 1}, 0, {}, 8},
        {"repeated index keeps the later coefficient", {0, 0}, {5, 7}, 0, {{0, 7}}, 0},
        {"index out of range", {0, 9}, {1, 1}, ZLMERR_COL_INDEX_RANGE, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        errors_.clear();
        warnings_.clear();
        int plen = -1, pind[5] = {};
        double offset = -1, pval[5] = {};
        std::vector<double> rowscale{1}, colscale{1, 4, 1, 1, 1};
        if (c.scaled) lp_->data->rowscale = rowscale.data(), lp_->data->colscale = colscale.data();
        const int rc = ZLMcrushform(henv(), h(), static_cast<int>(c.ind.size()), c.ind.data(), c.val.data(), &plen,
                                    &offset, pind, pval);
        lp_->data->rowscale = lp_->data->colscale = nullptr;
        ASSERT_EQ(rc, c.code);
        EXPECT_EQ(c.code == ZLMERR_COL_INDEX_RANGE, errors_.find("Column index 9 out of range") != std::string::npos);
        if (c.code != 0) continue;
        std::vector<std::pair<int, double>> got;
        for (int k = 0; k < plen; ++k) got.emplace_back(pind[k], pval[k]);
        EXPECT_EQ(got, c.pairs);
        EXPECT_DOUBLE_EQ(offset, c.offset);
        EXPECT_EQ(c.ind.empty(), warnings_ == "Warning: form length is zero.\n");
    }
    // Every call left the slot's scratch all zero.
    const double* dense = static_cast<const double*>(ps_->thread_buf_a[0]);
    for (int j = 0; j < 5; ++j) EXPECT_EQ(dense[j], 0.0);
}

TEST_F(PostForms, UncrushCases) {
    int len = -1, ind[5];
    double offset = -1, val[5];
    const int pind[1] = {0};
    const double pval[1] = {4};
    ASSERT_EQ(ZLMuncrushform(henv(), h(), 1, pind, pval, &len, &offset, ind, val), 0);
    ASSERT_EQ(len, 1);
    EXPECT_EQ(ind[0], 0);
    EXPECT_EQ(val[0], 4);
    EXPECT_EQ(offset, 0);
    // Reduced column 1 stands for no column of the problem.
    const int pind1[1] = {1};
    EXPECT_EQ(ZLMuncrushform(henv(), h(), 1, pind1, pval, &len, &offset, ind, val), ZLMERR_PRESLV_UNCRUSHFORM);
    EXPECT_EQ(ZLMuncrushform(henv(), h(), -1, pind, pval, &len, &offset, ind, val), ZLMERR_BAD_ARGUMENT);
    EXPECT_EQ(ZLMuncrushform(henv(), h(), 1, pind, pval, &len, &offset, nullptr, val), ZLMERR_NULL_POINTER);
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

TEST_F(PostForms, PreparedThreadsHaveSlotsAndCachesAndOthersAreRefused) {
    ASSERT_EQ(post_prepare_threads(env_, lp_, 3), 0);
    ASSERT_GE(ps_->n_threads, 3);
    for (int t = 0; t < 3; ++t) ASSERT_NE(ps_->thread_buf_a[t], nullptr);
    EXPECT_EQ(ps_->crush_cols, 2);  // the fixing and the aggregation
    EXPECT_EQ(ps_->crush_rows, 0);
    for (void* cache : {ps_->crush_work[0], ps_->crush_work[1], ps_->crush_work[2]}) EXPECT_NE(cache, nullptr);
    // The fixed values: x1 at its lower bound, x2 by its record.
    const double* fixed = static_cast<const double*>(ps_->crush_work[2]);
    EXPECT_EQ(fixed[1], 2);
    EXPECT_EQ(fixed[2], 5);
    EXPECT_EQ(fixed[0], 1e75);
    // A clone numbered beyond the slots has no scratch of its own.
    const int saved = env_->thread_number;
    env_->thread_number = ps_->n_threads;
    int plen = 0, pind[5];
    double offset = 0, pval[5];
    const int ind[1] = {0};
    const double val[1] = {1};
    EXPECT_EQ(post_crush_form(env_, lp_, 1, ind, val, &plen, &offset, pind, pval, 1), ZLMERR_TOO_MANY_THREADS);
    env_->thread_number = saved;
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

// A form call that fails after touching the scratch (an index out of range,
// a column of status -5, a removed column with no expression met only at
// the output) leaves the slot as a fresh state has it: the next good call
// gives the result the good call gave first.
TEST_F(PostForms, AFailedCallLeavesTheSlotAsFresh) {
    ps_->col_map[1] = kColByRecord;  // removed, but its record never written
    struct Form {
        std::vector<int> ind;
        std::vector<double> val;
    };
    auto crush = [&](const Form& f, int* plen, double* offset, int* pind, double* pval) {
        return ZLMcrushform(henv(), h(), static_cast<int>(f.ind.size()), f.ind.data(), f.val.data(), plen, offset,
                            pind, pval);
    };
    auto scratch_is_zero = [&] {
        const double* dense = static_cast<const double*>(ps_->thread_buf_a[0]);
        for (int j = 0; j < 5; ++j)
            if (dense[j] != 0.0) return false;
        return true;
    };
    const Form good{{3, 0, 2}, {1, 1, 2}};
    int plen0 = -1, pind0[5];
    double offset0 = -1, pval0[5];
    ASSERT_EQ(crush(good, &plen0, &offset0, pind0, pval0), 0);
    ASSERT_EQ(plen0, 1);
    EXPECT_EQ(pind0[0], 0);
    EXPECT_EQ(pval0[0], -1);
    EXPECT_EQ(offset0, 18);
    const struct {
        Form form;
        int code;
    } failures[] = {
        {{{0, 3, 9}, {1, 1, 1}}, ZLMERR_COL_INDEX_RANGE},
        {{{3, 0, 4}, {1, 1, 1}}, ZLMERR_PRESLV_CRUSHFORM},
        {{{2, 3, 0, 1}, {1, 1, 1, 1}}, ZLMERR_PRESLV_CRUSHFORM},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.form.ind.size());
        int plen = -1, pind[5];
        double offset = -1, pval[5];
        ASSERT_EQ(crush(f.form, &plen, &offset, pind, pval), f.code);
        ASSERT_TRUE(scratch_is_zero());
        ASSERT_EQ(crush(good, &plen, &offset, pind, pval), 0);
        ASSERT_EQ(plen, plen0);
        EXPECT_EQ(pind[0], pind0[0]);
        EXPECT_EQ(pval[0], pval0[0]);
        EXPECT_EQ(offset, offset0);
    }
    // The same for uncrush: reduced column 1 stands for no column.
    const int pind[2] = {0, 1};
    const double pval[2] = {4, 1};
    int len = -1, ind[5];
    double offset = -1, val[5];
    ASSERT_EQ(ZLMuncrushform(henv(), h(), 2, pind, pval, &len, &offset, ind, val), ZLMERR_PRESLV_UNCRUSHFORM);
    ASSERT_TRUE(scratch_is_zero());
    ASSERT_EQ(ZLMuncrushform(henv(), h(), 1, pind, pval, &len, &offset, ind, val), 0);
    ASSERT_EQ(len, 1);
    EXPECT_EQ(ind[0], 0);
    EXPECT_EQ(val[0], 4);
}

// The status of the problem, its columns and rows on the hand-made state:
// the row that presolve made an equality is reported -3, and its reduced
// row has no original one.
TEST_F(PostForms, PresolveStatusAndRowMadeEquality) {
    lp_->data->sense[0] = 'L';
    ps_->reduced_lp->data->sense[0] = 'E';
    ps_->row_map[0] = 0;
    int prestat = -1, pc[5], pr[1] = {9}, oc[2] = {-99, -99}, orr[1] = {9};
    ASSERT_EQ(ZLMgetprestat(henv(), h(), &prestat, pc, pr, oc, orr), 0);
    EXPECT_EQ(prestat, 1);
    EXPECT_EQ(std::vector<int>(pc, pc + 5), (std::vector<int>{0, -1, -3, -4, -5}));
    EXPECT_EQ(pr[0], -3);
    EXPECT_EQ(orr[0], -1);
    EXPECT_EQ(oc[0], 0);
    EXPECT_EQ(oc[1], -99);  // no column maps to reduced column 1
    EXPECT_EQ(ZLMEgetorigcolind(henv(), h(), 0), 0);
    EXPECT_EQ(ZLMEgetorigcolind(henv(), h(), 1), -1);
    // Kept as it was, the row keeps its reduced index both ways.
    lp_->data->sense[0] = 'E';
    ASSERT_EQ(ZLMgetprestat(henv(), h(), nullptr, nullptr, pr, nullptr, orr), 0);
    EXPECT_EQ(pr[0], 0);
    EXPECT_EQ(orr[0], 0);
}

// A dynamic MIP search working on the reduced problem hides it, unless
// callbacks are set or the traditional search is asked for.
TEST_F(PostForms, ReducedProblemHiddenDuringADynamicSearch) {
    ZLMCLPptr red = nullptr;
    ASSERT_EQ(ZLMgetredlp(henv(), h(), &red), 0);
    EXPECT_EQ(red, reinterpret_cast<ZLMCLPptr>(ps_->reduced_lp));
    ASSERT_EQ(mip_ext_create(env_, ps_->reduced_lp), 0);
    mip_solve_state running{};
    ps_->reduced_lp->mip->solve_state = &running;
    ASSERT_EQ(ZLMgetredlp(henv(), h(), &red), 0);
    EXPECT_EQ(red, nullptr);
    ASSERT_EQ(param_set_int(env_, 2109, 1), 0);
    ASSERT_EQ(ZLMgetredlp(henv(), h(), &red), 0);
    EXPECT_NE(red, nullptr);
    ASSERT_EQ(param_set_int(env_, 2109, 0), 0);
    lim_set_mip_control_callback(env_, kCbIncumbent, reinterpret_cast<cb_any_fn>(&capture), nullptr);
    ASSERT_EQ(ZLMgetredlp(henv(), h(), &red), 0);
    EXPECT_NE(red, nullptr);
    lim_set_mip_control_callback(env_, kCbIncumbent, nullptr, nullptr);
    ASSERT_EQ(ZLMgetredlp(henv(), h(), &red), 0);
    EXPECT_EQ(red, nullptr);
    ps_->reduced_lp->mip->solve_state = nullptr;
    ASSERT_EQ(ZLMgetredlp(henv(), h(), &red), 0);
    EXPECT_NE(red, nullptr);
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

// What the form entry points refuse, each printed once.
TEST_F(PostForms, FormEntryPointErrors) {
    const int ind[2] = {0, 3}, far[1] = {7};
    const double val[2] = {1, 1};
    int len = 0, out_ind[5];
    double offset = 0, out_val[5];
    zlmlp* saved_red = ps_->reduced_lp;
    struct Case {
        const char* what;
        int code;
        std::function<int()> call;
        std::function<void()> before = {};
        const char* text = nullptr;
    } cases[] = {
        {"crush a negative length", ZLMERR_BAD_ARGUMENT,
         [&] { return ZLMcrushform(henv(), h(), -1, ind, val, &len, &offset, out_ind, out_val); }},
        {"crush a NULL index array", ZLMERR_BAD_ARGUMENT,
         [&] { return ZLMcrushform(henv(), h(), 2, nullptr, val, &len, &offset, out_ind, out_val); }},
        {"uncrush a NULL value array", ZLMERR_NULL_POINTER,
         [&] { return ZLMuncrushform(henv(), h(), 1, ind, nullptr, &len, &offset, out_ind, out_val); }},
        {"uncrush an index beyond the reduced columns", ZLMERR_COL_INDEX_RANGE,
         [&] { return ZLMuncrushform(henv(), h(), 1, far, val, &len, &offset, out_ind, out_val); }, {},
         "Column index 7 out of range"},
        {"crush on a QP presolved for the barrier", ZLMERR_NOT_FOR_QP,
         [&] { return ZLMcrushform(henv(), h(), 2, ind, val, &len, &offset, out_ind, out_val); },
         [&] { lp_->probtype = 5, ps_->method = ZLM_ALG_BARRIER; }},
        {"crush on a QP presolved for the primal", 0,
         [&] { return ZLMcrushform(henv(), h(), 2, ind, val, &len, &offset, out_ind, out_val); },
         [&] { lp_->probtype = 5, ps_->method = ZLM_ALG_PRIMAL; }},
        {"crush of a dual formed by presolve", ZLMERR_PRESLV_DUAL,
         [&] { return ZLMcrushform(henv(), h(), 2, ind, val, &len, &offset, out_ind, out_val); },
         [&] { ps_->dual_mode = 1; }},
        {"uncrush of a dual formed by presolve", ZLMERR_PRESLV_DUAL,
         [&] { return ZLMuncrushform(henv(), h(), 1, ind, val, &len, &offset, out_ind, out_val); },
         [&] { ps_->dual_mode = 1; }},
        {"uncrush without a reduced problem", ZLMERR_PRESLV_NO_PROB,
         [&] { return ZLMuncrushform(henv(), h(), 1, ind, val, &len, &offset, out_ind, out_val); },
         [&] { ps_->reduced_lp = nullptr; }},
        {"crush without presolve", ZLMERR_PRESLV_NO_PROB,
         [&] { return ZLMcrushform(henv(), h(), 2, ind, val, &len, &offset, out_ind, out_val); },
         [&] { lp_->presolve = nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int probtype = lp_->probtype, method = ps_->method;
        if (c.before) c.before();
        errors_.clear();
        EXPECT_EQ(c.call(), c.code);
        EXPECT_EQ(std::count(errors_.begin(), errors_.end(), '\n'), c.code != 0 ? 1 : 0) << errors_;
        if (c.text != nullptr) {
            EXPECT_NE(errors_.find(c.text), std::string::npos) << errors_;
        }
        lp_->probtype = probtype;
        lp_->presolve = ps_;
        ps_->method = method;
        ps_->dual_mode = -1;
        ps_->reduced_lp = saved_red;
    }
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

// Memory running out at each allocation a first form call makes (status
// map, crush list, scratch) gives 1001 and leaves the scratch all zero; the
// call after it gives what a fresh state gives. Once the caches and the
// slot exist, form calls allocate nothing.
TEST_F(PostForms, AllocationFailuresAndNoAllocationOncePrepared) {
    const int ind[3] = {3, 0, 2};
    const double val[3] = {1, 1, 2};
    const int rind[1] = {0};
    const double rval[1] = {4};
    int plen = -1, pind[5];
    double offset = -1, pval[5];
    auto release_caches = [&] {
        mem_allocator* a = env_allocator(env_);
        for (void*& w : ps_->crush_work) mem_free_and_null(a, &w);
        ps_->crush_rows = ps_->crush_cols = -1;
        mem_free_and_null(a, &ps_->thread_buf_a[0]);
        mem_free_and_null(a, &ps_->thread_buf_b[0]);
    };
    auto scratch_is_zero = [&] {
        const double* dense = static_cast<const double*>(ps_->thread_buf_a[0]);
        for (int j = 0; dense != nullptr && j < 5; ++j)
            if (dense[j] != 0.0) return false;
        return true;
    };
    for (const bool uncrush : {false, true}) {
        bool finished = false;
        for (long k = 1; !finished && k < 20; ++k) {
            SCOPED_TRACE(k);
            release_caches();
            mem_fault_inject_after(k);
            const int rc = uncrush ? post_uncrush_form(env_, lp_, 1, rind, rval, &plen, &offset, pind, pval)
                                   : post_crush_form(env_, lp_, 3, ind, val, &plen, &offset, pind, pval, 1);
            finished = mem_fault_inject_after(0) > 0;
            ASSERT_EQ(rc, finished ? 0 : ZLMERR_NO_MEMORY);
            ASSERT_TRUE(scratch_is_zero());
            ASSERT_EQ(uncrush ? post_uncrush_form(env_, lp_, 1, rind, rval, &plen, &offset, pind, pval)
                              : post_crush_form(env_, lp_, 3, ind, val, &plen, &offset, pind, pval, 1),
                      0);
            ASSERT_EQ(plen, 1);
            EXPECT_EQ(pind[0], 0);
            EXPECT_EQ(pval[0], uncrush ? 4 : -1);
            EXPECT_EQ(offset, uncrush ? 0 : 18);
        }
        EXPECT_TRUE(finished);
    }
    // Prepared: a crush and an uncrush through the entry points allocate
    // nothing.
    ASSERT_EQ(post_prepare_threads(env_, lp_, 2), 0);
    const long budget = 1000000;
    mem_fault_inject_after(budget);
    EXPECT_EQ(ZLMcrushform(henv(), h(), 3, ind, val, &plen, &offset, pind, pval), 0);
    EXPECT_EQ(ZLMuncrushform(henv(), h(), 1, rind, rval, &plen, &offset, pind, pval), 0);
    EXPECT_EQ(mem_fault_inject_after(0), budget);
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

// The same substitution in both numberings: kept x0 is reduced column 1.
TEST_F(PostForms, CrushInOriginalNumbering) {
    ps_->col_map[0] = 1;
    const int ind[2] = {0, 3};
    const double val[2] = {1, 2};
    for (const int renumber : {1, 0}) {
        SCOPED_TRACE(renumber);
        int plen = -1, pind[5];
        double offset = -1, pval[5];
        ASSERT_EQ(renumber ? post_crush_form(env_, lp_, 2, ind, val, &plen, &offset, pind, pval, 1)
                           : post_crush_form_orig(env_, lp_, 2, ind, val, &plen, &offset, pind, pval),
                  0);
        ASSERT_EQ(plen, 1);
        EXPECT_EQ(pind[0], renumber ? 1 : 0);
        EXPECT_EQ(pval[0], -3);
        EXPECT_EQ(offset, 16);
    }
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

// Forms of a MIP through the substitution records: x0, x1 kept (reduced 0,
// 1); x2 = 5 fixed; x3 = 1 + 2 x0 - x1; x4 still present as reduced column
// 2 but given by 2 + 3 x4 + x0 (aggregated in the MIP sense); x5, a column
// presolve added (reduced 3), a range column spreading 4 onto x0.
class PostFormsMip : public PresolveTest {
protected:
    void SetUp() override {
        PresolveTest::SetUp();
        small_lp o{1, 5, {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}}, {}, {}, {}, {8}, {}, "E",
                   "IIIII"};
        lp_ = build(o);
        ps_ = load(lp_, 1);
        ASSERT_TRUE(ps_->is_mip);
        small_lp r{1, 4, {{0, 0, 1}}, {}, {}, {}, {1}, {}, "L", "IIII"};
        ps_->reduced_lp = build(r);
        problems_.pop_back();
        substitute_six(ps_, 4);
    }
    zlmlp* lp_ = nullptr;
    presolve_state* ps_ = nullptr;
};

TEST_F(PostFormsMip, CrushAndUncrushThroughSubstitutions) {
    using pairs = std::vector<std::pair<int, double>>;
    struct Case {
        const char* what;
        bool crush;
        std::vector<int> ind;
        std::vector<double> val;
        int code;
        pairs want;
        double offset;
    } cases[] = {
        {"fixed column", true, {2}, {2}, 0, {}, 10},
        {"aggregated column", true, {3}, {1}, 0, {{0, 2}, {1, -1}}, 1},
        {"aggregated column cancelling a kept one", true, {3, 1}, {1, 1}, 0, {{0, 2}}, 1},
        {"column aggregated while present", true, {4}, {1}, 0, {{2, 3}, {0, 1}}, 2},
        {"added column (printed, negated)", true, {5}, {1}, -ZLMERR_COL_INDEX_RANGE, {}, 0},
        {"kept column back", false, {1}, {6}, 0, {{1, 6}}, 0},
        {"range column back", false, {3}, {1}, 0, {{0, 4}}, 1},
        {"range and present-aggregated back", false, {2, 3}, {6, 1}, 0, {{4, 2}, {0, 4}}, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int len = -1, ind[6];
        double offset = -1, val[6];
        const int n = static_cast<int>(c.ind.size());
        const int rc = c.crush ? post_crush_form(env_, lp_, n, c.ind.data(), c.val.data(), &len, &offset, ind, val, 1)
                               : post_uncrush_form(env_, lp_, n, c.ind.data(), c.val.data(), &len, &offset, ind, val);
        ASSERT_EQ(rc, c.code);
        if (rc != 0) continue;
        pairs got;
        for (int k = 0; k < len; ++k) got.emplace_back(ind[k], val[k]);
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(offset, c.offset);
    }
    // The status map: x3 aggregated, x4 aggregated while present (reported
    // -4), x5 a combination.
    const std::int32_t* status = static_cast<const std::int32_t*>(ps_->crush_work[0]);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(std::vector<int>(status, status + 6), (std::vector<int>{0, 1, -3, -4, -8, -5}));
    int pc[5];
    ASSERT_EQ(post_getprestat(env_, lp_, nullptr, pc, nullptr, nullptr, nullptr, true), 0);
    EXPECT_EQ(std::vector<int>(pc, pc + 5), (std::vector<int>{0, 1, -3, -4, -4}));
    // Prepared for threads: the MIP lists (crush: the fixing and the two
    // with a column first; uncrush: the fixing, the present-aggregated and
    // the range column) and the fixed value of x2.
    ASSERT_EQ(post_prepare_threads(env_, lp_, 2), 0);
    EXPECT_EQ(ps_->crush_cols, 3);
    EXPECT_EQ(ps_->crush_rows, 3);
    const double* fixed = static_cast<const double*>(ps_->crush_work[2]);
    EXPECT_EQ(std::vector<double>(fixed, fixed + 5), (std::vector<double>{1e75, 1e75, 5, 1e75, 1e75}));
    // Asked again, the same vector is refilled.
    ASSERT_EQ(post_fixed_column_values(env_, lp_, nullptr), 0);
    EXPECT_EQ(ps_->crush_work[2], fixed);
    EXPECT_EQ(fixed[2], 5);
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

// Special ordered sets across presolve: a type-1 set of one member and a
// set with no kept member do not survive; the sets that do are numbered in
// order.
TEST_F(PostFormsMip, SpecialOrderedSetMaps) {
    char types[4] = {'1', '2', '1', '1'};
    std::int64_t beg[5] = {0, 1, 4, 6, 8};
    std::int32_t ind[8] = {0, 2, 3, 4, 2, 3, 0, 1};
    double wt[8] = {1, 1, 2, 3, 1, 2, 1, 2};
    sos_data sets{4, types, beg, ind, wt, nullptr};
    char rtypes[1] = {'1'};
    std::int64_t rbeg[2] = {0, 2};
    std::int32_t rind[2] = {0, 1};
    double rwt[2] = {1, 2};
    sos_data rsets{1, rtypes, rbeg, rind, rwt, nullptr};
    detclock* counter = clk_counter_new(env_, nullptr);
    ASSERT_NE(counter, nullptr);
    // Borrowed by the problems and the state for the test only: given back
    // before the fixture frees them.
    std::int32_t info[4] = {-1, 0, -1, 1};
    ps_->sos_info = info;
    ps_->sos_count = 4;
    lp_->data->sos = &sets;
    ps_->reduced_lp->data->sos = &rsets;
    std::int32_t out = -9;
    const std::pair<int, int> original[] = {{0, 1}, {1, 3}, {2, -1}, {4, -1}, {-1, -1}};
    for (const auto& [n, want] : original) {
        EXPECT_EQ(post_sos_original_index(lp_, &out, n, counter), 0);
        EXPECT_EQ(out, want) << n;
    }
    EXPECT_GT(clk_count(counter), 0u);
    const std::pair<int, int> reduced[] = {{1, 0}, {3, 1}, {0, -1}, {4, -1}, {-1, -1}};
    for (const auto& [i, want] : reduced) {
        EXPECT_EQ(post_sos_reduced_index(lp_, i, &out), 0);
        EXPECT_EQ(out, want) << i;
    }
    // Without sets in the reduced problem no set survives.
    ps_->reduced_lp->data->sos = nullptr;
    EXPECT_EQ(post_sos_original_index(lp_, &out, 0, counter), 0);
    EXPECT_EQ(out, -1);
    lp_->data->sos = nullptr;
    ps_->sos_info = nullptr;
    ps_->sos_count = 0;
    clk_counter_free(env_, &counter);
}

// MIPs with ranged rows and semi-continuous columns, presolved with primal
// reductions only onto a rewritten working copy (the semi-continuous
// column's binary stands behind the caller's columns, the range columns
// behind that), through the C interface. A feasible point crushes to a
// point that holds on every reduced bound and row; a form on one of the
// caller's range columns (numbered straight behind its structural columns)
// crushes to a form whose value at the crushed point is the row's activity
// minus right-hand side; and each reduced column uncrushes to a form over
// the caller's columns worth that column's crushed value, or is refused.
// Read in the presolve space's numbering, the range column's form landed on
// the binary (0 for 2 in c3 of kinds 2038/47), and the binary's uncrushed
// form came back as the caller's range column of c1 (drawn 137: 0 for 2).
// The crush of x gives the same point where the caller's problem has not
// built its range columns (one copied in or whose rows changed has its
// ranged rows and ranges but no range columns until a solve builds them).
TEST(PostFormsCaller, RangeAndRewritingColumnsKeepTheCallersNumbering) {
    struct draw_case {
        const char* name;
        const char* mps;
        std::vector<double> point;
        std::vector<std::pair<const char*, double>> reduced;
    };
    const draw_case cases[] = {
        {"kinds 2038/47", miptest::kKinds2038Draw47,
         {0, -3, -2, 0},
         {{"x1", 0}, {"x2", -3}, {"x3", -2}, {"x4", 0}, {"SCBV_x4", 0}, {"Rg1", 2}, {"Rg2", 2}}},
        {"drawn 137", R"(NAME g
ROWS
 N obj
 L c1
 E c2
COLUMNS
    x1 obj -2
    x1 c1 3
    x1 c2 4
    M1 'MARKER' 'INTORG'
    x2 obj 1
    x2 c1 -2
    MEND 'MARKER' 'INTEND'
RHS
    rhs c1 -1
    rhs c2 -4
RANGES
    rng c1 5
BOUNDS
 FX bnd x1 -1
 SC bnd x2 2
 LO bnd x2 1
ENDATA
)",
         {-1, 1},
         {}},
    };
    const std::string path = ::testing::TempDir() + "post_forms_caller.mps";
    for (const draw_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(path) << c.mps;
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_NE(env, nullptr);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "drawn");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), "MPS"), 0);
        ZLMsetintparam(env, ZLM_PARAM_REDUCE, 1);
        ASSERT_EQ(ZLMpresolve(env, lp, ZLM_ALG_AUTOMATIC), 0);
        ZLMCLPptr red = nullptr;
        ASSERT_EQ(ZLMgetredlp(env, lp, &red), 0);
        ASSERT_NE(red, nullptr);
        const int n = ZLMgetnumcols(env, lp), m = ZLMgetnumrows(env, lp);
        const int rn = ZLMgetnumcols(env, red), rm = ZLMgetnumrows(env, red);
        ASSERT_EQ(static_cast<int>(c.point.size()), n);
        // The caller's point with its range columns, as the caller numbers
        // them: activity minus right-hand side of each ranged row in order.
        std::vector<double> ext = c.point, rhs(m);
        std::vector<char> sense(m);
        ASSERT_EQ(ZLMgetrhs(env, lp, rhs.data(), 0, m - 1), 0);
        ASSERT_EQ(ZLMgetsense(env, lp, sense.data(), 0, m - 1), 0);
        // For a ranged row the slack service gives activity minus right-hand side.
        std::vector<double> slack_of(m);
        ASSERT_EQ(ZLMslackfromx(env, lp, c.point.data(), slack_of.data()), 0);
        for (int i = 0; i < m; ++i)
            if (sense[i] == 'R') ext.push_back(slack_of[i]);
        std::vector<double> prex(rn, std::numeric_limits<double>::quiet_NaN());
        ASSERT_EQ(ZLMcrushx(env, lp, c.point.data(), prex.data()), 0);
        std::vector<double> lb(rn), ub(rn);
        ASSERT_EQ(ZLMgetlb(env, red, lb.data(), 0, rn - 1), 0);
        ASSERT_EQ(ZLMgetub(env, red, ub.data(), 0, rn - 1), 0);
        for (int j = 0; j < rn; ++j) {
            ASSERT_FALSE(std::isnan(prex[j])) << "reduced column " << j << " left unset";
            EXPECT_GE(prex[j], lb[j] - 1e-9) << j;
            EXPECT_LE(prex[j], ub[j] + 1e-9) << j;
        }
        for (const auto& [name, value] : c.reduced) {
            int j = -1;
            ASSERT_EQ(ZLMgetcolindex(env, red, name, &j), 0) << name;
            EXPECT_NEAR(prex[j], value, 1e-9) << name;
        }
        if (rm > 0) {
            std::vector<double> slack(rm);
            std::vector<char> rsense(rm);
            ASSERT_EQ(ZLMslackfromx(env, red, prex.data(), slack.data()), 0);
            ASSERT_EQ(ZLMgetsense(env, red, rsense.data(), 0, rm - 1), 0);
            for (int i = 0; i < rm; ++i) {
                SCOPED_TRACE("reduced row " + std::to_string(i));
                if (rsense[i] == 'E') {
                    EXPECT_NEAR(slack[i], 0, 1e-6);
                } else if (rsense[i] == 'L') {
                    EXPECT_GE(slack[i], -1e-6);
                } else if (rsense[i] == 'G') {
                    EXPECT_LE(slack[i], 1e-6);
                }
            }
        }
        std::vector<int> pind(rn + n + m + 1), ind(n + m + 1);
        std::vector<double> pval(rn + n + m + 1), val(n + m + 1);
        for (int k = n; k < static_cast<int>(ext.size()); ++k) {
            SCOPED_TRACE("the caller's range column " + std::to_string(k));
            int plen = -1;
            double one = 1, offset = 0;
            ASSERT_EQ(ZLMcrushform(env, lp, 1, &k, &one, &plen, &offset, pind.data(), pval.data()), 0);
            double v = offset;
            for (int t = 0; t < plen; ++t) v += pval[t] * prex[pind[t]];
            EXPECT_NEAR(v, ext[k], 1e-9);
        }
        for (int j = 0; j < rn; ++j) {
            SCOPED_TRACE("reduced column " + std::to_string(j));
            int len = -1;
            double one = 1, offset = 0;
            const int rc = ZLMuncrushform(env, lp, 1, &j, &one, &len, &offset, ind.data(),
                                          val.data());
            if (rc == ZLMERR_PRESLV_UNCRUSHFORM) continue;
            ASSERT_EQ(rc, 0);
            double v = offset;
            for (int t = 0; t < len; ++t) {
                ASSERT_GE(ind[t], 0);
                ASSERT_LT(ind[t], static_cast<int>(ext.size()));
                v += val[t] * ext[ind[t]];
            }
            EXPECT_NEAR(v, prex[j], 1e-9);
        }
        // The same crush from the caller's problem with its range columns
        // not built: the values were read only from built range columns and
        // stayed at 0 (Rg1 and Rg2 of kinds 2038/47, as if c2 and c3 were
        // equations at their right-hand sides).
        zlmlp* p = reinterpret_cast<zlmlp*>(lp);
        lp_reset_internal_columns(p, 0);
        ASSERT_EQ(p->data->ncols_rng, n);
        std::vector<double> unbuilt(rn, std::numeric_limits<double>::quiet_NaN());
        ASSERT_EQ(post_crush_x(reinterpret_cast<zlmenv*>(env), p, c.point.data(), unbuilt.data()), 0);
        for (int j = 0; j < rn; ++j) EXPECT_NEAR(unbuilt[j], prex[j], 1e-9) << "unbuilt, reduced column " << j;
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    std::remove(path.c_str());
}

}  // namespace
}  // namespace zelmo::test
