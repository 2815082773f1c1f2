// The barrier work record: the counts and flags it derives from its problem,
// the thread line, the refresh of a kept record, the cone lists, the drops
// through the problem's changes, and allocation failures at every step.
#include <cmath>
#include <limits>

#include "barrier/barrier_fixture.hpp"
#include "common/failing_allocator.hpp"
#include "qp/qcp/qconstrs.hpp"

namespace zelmo::test {
namespace {

constexpr double kInf = ZLM_INFBOUND;

using BarrierWork = BarrierTest;

// Two rows, the second an equality; columns as the case gives them.
bar_lp_data two_rows(std::vector<double> lb, std::vector<double> ub) {
    bar_lp_data p;
    for (std::size_t j = 0; j < lb.size(); ++j) p.cols.push_back({{0, 1.0}, {1, 1.0}});
    p.lb = std::move(lb);
    p.ub = std::move(ub);
    p.sense = {'L', 'E'};
    return p;
}

struct bound_case {
    const char* what;
    std::vector<double> lb, ub;
    std::int32_t boundflags, nzlower, finlower, finupper, freecols;
};

TEST_F(BarrierWork, BoundFlagsAndCounts) {
    const bound_case cases[] = {
        {"all at zero, no upper", {0, 0}, {kInf, kInf}, 0, 0, 2, 0, 0},
        {"one finite upper", {0, 0}, {kInf, 4}, 1, 0, 2, 1, 0},
        {"infinite lower, not free", {-kInf, 0}, {3, kInf}, 3, 1, 1, 1, 0},
        {"nonzero lower", {2, 0}, {kInf, kInf}, 2, 1, 2, 0, 0},
        {"free column", {-kInf, 0}, {kInf, kInf}, 2, 1, 1, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        load(two_rows(c.lb, c.ub));
        barrier_work* w = make_work();
        ASSERT_NE(w, nullptr);
        const barrier_state* st = w->state;
        EXPECT_EQ(st->boundflags, c.boundflags);
        EXPECT_EQ(st->nzlower, c.nzlower);
        EXPECT_EQ(st->finlower, c.finlower);
        EXPECT_EQ(st->finupper, c.finupper);
        EXPECT_EQ(st->freecols, c.freecols);
        EXPECT_EQ(st->freelist != nullptr, c.freecols > 0);
        EXPECT_EQ(st->ineqrows, 1);
        EXPECT_EQ(st->openrows, 1);
        EXPECT_EQ(st->nnz, 4);
        EXPECT_EQ(lp()->barrier, w);
        EXPECT_EQ(w->problem, lp());
        bar_work_free(env(), &w);
        EXPECT_EQ(lp()->barrier, nullptr);
    }
}

TEST_F(BarrierWork, AllOnesPerColumn) {
    bar_lp_data p;
    p.cols = {{}, {{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, 2.0}}, {{0, 1.0}, {1, 1.0}}};
    p.lb.assign(4, 0.0);
    p.ub.assign(4, kInf);
    p.sense = {'E', 'E'};
    load(p);
    // A NaN coefficient is not 1.0 (the data check would refuse it at the
    // API, so it is written into the stored matrix).
    lp()->data->matval[lp()->data->matbeg[3] + 1] = std::numeric_limits<double>::quiet_NaN();
    barrier_work* w = make_work();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::vector<int>(w->state->allones, w->state->allones + 4), (std::vector<int>{1, 1, 0, 0}));
    EXPECT_EQ(w->state->ineqrows, 0);
    EXPECT_EQ(w->state->openrows, 0);
    EXPECT_EQ(w->state->threads <= kBarThreadsUnset, true);
    bar_work_free(env(), &w);
}

TEST_F(BarrierWork, ThreadLine) {
    struct thread_case {
        int display, threads;
        const char* line;
    };
    const thread_case cases[] = {
        {1, 1, "Parallel mode: none, using 1 thread for barrier\n"},
        {1, 3, "Parallel mode: using up to 3 threads for barrier.\n"},
        {0, 3, ""},
    };
    for (const auto& c : cases) {
        std::string out;
        capture_results(&out);
        ZLMsetintparam(env_, ZLM_PARAM_BARDISPLAY, c.display);
        ZLMsetintparam(env_, ZLM_PARAM_THREADS, c.threads);
        // A problem without rows still gets the line.
        load(bar_lp_data{{{}}, {0}, {kInf}, {}, {}, {}});
        barrier_work* w = make_work();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(out, c.line);
        EXPECT_EQ(w->state->threads, c.threads);
        EXPECT_EQ(w->state->ineqrows, 0);
        bar_work_free(env(), &w);
    }
}

// A kept record's thread count only stays or falls.
TEST_F(BarrierWork, RefreshKeepsOrLowersThreads) {
    load(two_rows({0, 0}, {kInf, kInf}));
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 4);
    barrier_work* w = make_work();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->state->threads, 4);
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 8);
    ASSERT_EQ(bar_work_refresh(env(), lp(), w->state), 0);
    EXPECT_EQ(w->state->threads, 4);
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 2);
    ASSERT_EQ(bar_work_refresh(env(), lp(), w->state), 0);
    EXPECT_EQ(w->state->threads, 2);
    bar_work_free(env(), &w);
}

// The free-column list of the first solve is sized for its count: a refresh
// that finds more free columns must not write past it.
TEST_F(BarrierWork, RefreshWithMoreFreeColumns) {
    load(two_rows({-kInf, 0, 0, 0}, {kInf, kInf, kInf, kInf}));
    barrier_work* w = make_work();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->state->freecols, 1);
    // Bounds written behind the change notification, as a caller that
    // refreshes without a drop would leave them.
    for (int j = 1; j < 4; ++j) lp()->data->lb[j] = -kInf;
    ASSERT_EQ(bar_work_refresh(env(), lp(), w->state), 0);
    EXPECT_EQ(w->state->freecols, 4);
    EXPECT_GE(w->state->freelist_cap, 4);
    EXPECT_EQ(std::vector<int>(w->state->freelist, w->state->freelist + 4), (std::vector<int>{0, 1, 2, 3}));
    for (int j = 1; j < 4; ++j) lp()->data->lb[j] = 0.0;
    ASSERT_EQ(bar_work_refresh(env(), lp(), w->state), 0);
    EXPECT_EQ(w->state->freecols, 1);
    EXPECT_EQ(w->state->freelist[0], 0);
    bar_work_free(env(), &w);
}

// Changes that make the record wrong drop it (code 50, a bound change);
// codes 40 and 52 keep it.
TEST_F(BarrierWork, DroppedByChangesKeptByCodes40And52) {
    load(two_rows({0, 0}, {kInf, kInf}));
    ASSERT_NE(make_work(), nullptr);
    chg_notify(env(), lp(), 40);
    EXPECT_NE(lp()->barrier, nullptr);
    chg_notify(env(), lp(), 52);
    EXPECT_NE(lp()->barrier, nullptr);
    chg_notify(env(), lp(), 50);
    EXPECT_EQ(lp()->barrier, nullptr);

    ASSERT_NE(make_work(), nullptr);
    const int j = 0;
    const char which = 'U';
    const double b = 5.0;
    ASSERT_EQ(ZLMchgbds(env_, lp_, 1, &j, &which, &b), 0);
    EXPECT_EQ(lp()->barrier, nullptr);

    ASSERT_NE(make_work(), nullptr);
    lp_drop_work_records(env(), lp());
    EXPECT_EQ(lp()->barrier, nullptr);

    ASSERT_NE(make_work(), nullptr);
    ZLMfreeprob(env_, &lp_);
    EXPECT_EQ(lp_, nullptr);
}

TEST_F(BarrierWork, DropOfInvalidProblemTouchesNothing) {
    EXPECT_EQ(bar_free_of_problem(env(), nullptr), 0);
    EXPECT_EQ(bar_free_of_problem(env(), lp()), 1);
}

TEST_F(BarrierWork, ConeListsPutTheHeadFirst) {
    bar_lp_data p;
    for (int j = 0; j < 8; ++j) p.cols.push_back({{0, 1.0}});
    p.lb.assign(8, 0.0);
    p.ub.assign(8, kInf);
    p.sense = {'E'};
    load(p);
    // A cone whose head is stored last (the normal form orders the terms by
    // column); a 'G' cone whose head has +1 (times -1 for the sense) while a
    // raw -1 sits on a body member; and one without any -1, which keeps its
    // first member as head.
    const int r1[] = {1, 2, 0};
    const double v1[] = {1.0, -1.0, 1.0};
    const int r2[] = {4, 3};
    const double v2[] = {-1.0, 1.0};
    const int r3[] = {7, 6};
    const double v3[] = {2.0, 3.0};
    ASSERT_EQ(qcp_add_qconstr(env(), lp(), 0, 3, 'L', nullptr, 0.0, nullptr, r1, r1, v1, nullptr), 0);
    ASSERT_EQ(qcp_add_qconstr(env(), lp(), 0, 2, 'G', nullptr, 0.0, nullptr, r2, r2, v2, nullptr), 0);
    ASSERT_EQ(qcp_add_qconstr(env(), lp(), 0, 2, 'L', nullptr, 0.0, nullptr, r3, r3, v3, nullptr), 0);
    barrier_work* w = make_work();
    ASSERT_NE(w, nullptr);
    const barrier_state* st = w->state;
    ASSERT_EQ(st->qccount, 3);
    // Members in stored order (the normal form sorts the diagonal terms by
    // column), the head swapped to the front.
    std::vector<std::vector<int>> cones;
    for (int g = 0; g < st->qccount; ++g) cones.emplace_back(st->qcind + st->qcbeg[g], st->qcind + st->qcbeg[g + 1]);
    EXPECT_EQ(cones[0], (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(cones[1], (std::vector<int>{3, 4}));
    EXPECT_EQ(cones[2], (std::vector<int>{6, 7}));
    ASSERT_EQ(bar_work_refresh(env(), lp(), w->state), 0);
    EXPECT_EQ(std::vector<int>(st->qcind, st->qcind + st->qcbeg[3]), (std::vector<int>{2, 1, 0, 3, 4, 6, 7}));

    // The merged row patterns of each cone, for the head and its members.
    std::vector<std::int32_t> len(8, -1);
    std::vector<std::int32_t*> pat(8, nullptr);
    ASSERT_EQ(bar_group_patterns(env(), st, nullptr, len.data(), pat.data()), 0);
    EXPECT_EQ(len[2], 1);
    EXPECT_EQ(pat[0], pat[2]);
    EXPECT_EQ(pat[1], pat[2]);
    EXPECT_EQ(len[5], -1);
    bar_group_patterns_free(env(), st, pat.data());
    for (auto* q : pat) EXPECT_EQ(q, nullptr);
    bar_work_free(env(), &w);
}

// Every allocation of the creation fails in turn: 1001, nothing leaked or
// linked. Then the refresh, which makes a longer free list and new cone
// lists.
TEST_F(BarrierWork, EveryAllocationFailureOfCreateAndRefresh) {
    load(two_rows({-kInf, 0, 0}, {kInf, kInf, kInf}));
    const int r[] = {1, 2};
    const double v[] = {-1.0, 1.0};
    ASSERT_EQ(qcp_add_qconstr(env(), lp(), 0, 2, 'L', nullptr, 0.0, nullptr, r, r, v, nullptr), 0);
    mem_allocator* saved = env()->allocator;
    int first_success = -1;
    for (int k = 0; k < 100 && first_success < 0; ++k) {
        failing_allocator fail(saved, k);
        env()->allocator = &fail.ops;
        int st = -1;
        barrier_work* w = bar_work_create(env(), lp(), &st);
        env()->allocator = saved;
        if (w != nullptr) {
            first_success = k;
            bar_work_free(env(), &w);
            break;
        }
        EXPECT_EQ(st, ZLMERR_NO_MEMORY) << k;
        EXPECT_EQ(lp()->barrier, nullptr) << k;
    }
    EXPECT_GT(first_success, 1);
    int refresh_success = -1;
    for (int k = 0; k < 100 && refresh_success < 0; ++k) {
        barrier_work* w = make_work();
        ASSERT_NE(w, nullptr);
        for (int j = 1; j < 3; ++j) lp()->data->lb[j] = -kInf;
        failing_allocator fail(saved, k);
        env()->allocator = &fail.ops;
        const int rc = bar_work_refresh(env(), lp(), w->state);
        env()->allocator = saved;
        if (rc == 0) {
            refresh_success = k;
            EXPECT_EQ(w->state->freecols, 3);
        } else {
            EXPECT_EQ(rc, ZLMERR_NO_MEMORY) << k;
        }
        bar_work_free(env(), &w);
        for (int j = 1; j < 3; ++j) lp()->data->lb[j] = 0.0;
    }
    EXPECT_GT(refresh_success, 0);
}

}  // namespace
}  // namespace zelmo::test
