// Vectors carried between a problem and its presolved problem: crush of x
// (range columns, merged columns) and pi (dominated rows), uncrush of pi
// (the dual replay, maximisation, no reduced problem) and of x (the current
// and the older replay, short outputs, slack columns), and the entry
// points' errors.
#include <cstdlib>
#include <functional>

#include "presolve/postsolve/postsolve_replay.hpp"
#include "presolve/presolve_fixture.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

struct rec {
    int kind, index;
    double a, b, c;
    std::vector<int> ind;
    std::vector<double> val;
};

class PostCrush : public PresolveTest {
protected:
    ZLMENVptr henv() { return reinterpret_cast<ZLMENVptr>(env_); }
    ZLMCLPptr h(zlmlp* lp) { return reinterpret_cast<ZLMCLPptr>(lp); }

    // A presolve state on the problem with the given maps and no records;
    // the reduced problem (owned by the state) when one is given.
    presolve_state* presolved(zlmlp* lp, std::vector<int> cmap, std::vector<int> rmap, const small_lp* reduced) {
        presolve_state* ps = load(lp);
        ps->reduction_list = nullptr;
        ps->dual_mode = -1;
        for (size_t j = 0; j < cmap.size(); ++j) ps->col_map[j] = cmap[j];
        for (size_t i = 0; i < rmap.size(); ++i) ps->row_map[i] = rmap[i];
        if (reduced != nullptr) {
            ps->reduced_lp = build(*reduced);
            problems_.pop_back();
        }
        return ps;
    }
    void push(presolve_state* ps, const rec& r) {
        postsolve_record* p = pre_push_postsolve(env_, ps, static_cast<std::int64_t>(r.ind.size()));
        ASSERT_NE(p, nullptr);
        p->kind = r.kind;
        p->index = r.index;
        p->count = static_cast<int>(r.ind.size());
        p->a = r.a;
        p->b = r.b;
        p->c = r.c;
        for (size_t k = 0; k < r.ind.size(); ++k) p->ind[k] = r.ind[k], p->val[k] = r.val[k];
        p->next = ps->reduction_list;
        ps->reduction_list = p;
    }
    std::string errors_;
    void listen_errors() { ASSERT_EQ(chan_add_func_dest(env_, env_->channel[kChanError], &errors_, capture), 0); }
};

// Rows: x0 + x1 + x2 <= 10 and -1 <= x0 - x1 <= 3 (ranged); x1 merged into
// x0 with factor 2; the range column (column 3) kept as reduced column 2.
TEST_F(PostCrush, CrushCarriesRangeColumnsMergedColumnsAndDominatedRows) {
    small_lp o{2, 3, {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, -1}, {0, 2, 1}}, {}, {}, {}, {10, -1}, {0, 4}, "LR"};
    small_lp r{2, 3, {{0, 0, 1}, {0, 1, 1}}, {}, {}, {}, {10, 0}, {}, "LE"};
    zlmlp* lp = build(o);
    presolve_state* ps = presolved(lp, {0, kColByRecord, 1, 2}, {0, 1}, &r);
    push(ps, {kPsDuplicateSplitMerge, 0, 0, 0, 0, {0, 0, 1}, {0, 0, 2}});
    push(ps, {kPsParallelRows, 0, 0, 0, 0, {'L', 0, 1}, {0, 0, 2}});
    const double x[3] = {4, 2, 3};
    double prex[3] = {-9, -9, -9};
    ASSERT_EQ(ZLMcrushx(henv(), h(lp), x, prex), 0);
    // x0 + x1 / 2; x2; the ranged row's activity 2 minus its right-hand side.
    EXPECT_DOUBLE_EQ(prex[0], 5);
    EXPECT_DOUBLE_EQ(prex[1], 3);
    EXPECT_DOUBLE_EQ(prex[2], 3);
    const double pi[2] = {1, 4};
    double prepi[2] = {-9, -9};
    ASSERT_EQ(ZLMcrushpi(henv(), h(lp), pi, prepi), 0);
    EXPECT_DOUBLE_EQ(prepi[0], 1 + 4 / 2.0);
    EXPECT_DOUBLE_EQ(prepi[1], 4);
}

// max or min of x0 + 2 x1 with x0 + x1 <= 4 (row 0) and x1 = 3 (row 1):
// row 1 fixed x1 (kind 8), then x1 was removed at its value (kind 3).
class UncrushPi : public PostCrush {
protected:
    presolve_state* setup(double sense, bool with_reduced) {
        small_lp o{2, 2, {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}}, {1, 2}, {}, {}, {4, 3}, {}, "LE"};
        small_lp r{1, 1, {{0, 0, 1}}, {1}, {}, {}, {1}, {}, "L"};
        lp_ = build(o);
        presolve_state* ps = presolved(lp_, {0, kColByRecord}, {0, -1}, with_reduced ? &r : nullptr);
        ps->obj_sense = sense;
        push(ps, {kPsRowSingletonFixed, 1, 3, 0, 0, {1}, {1}});
        push(ps, {kPsFixedColumn, 1, 2, 3, 3, {0}, {1}});
        return ps;
    }
    zlmlp* lp_ = nullptr;
};

TEST_F(UncrushPi, MaximisationGivesBackTheReducedDualOfAnUntouchedRow) {
    setup(-1.0, true);
    const double prepi[1] = {7};
    double pi[2] = {-9, -9};
    ASSERT_EQ(ZLMuncrushpi(henv(), h(lp_), pi, prepi), 0);
    EXPECT_EQ(pi[0], 7);
    // d1 = -2 - (-7) = 5 goes to row 1, then the sign comes off: -5.
    EXPECT_DOUBLE_EQ(pi[1], -5);
}

TEST_F(UncrushPi, WithoutReducedProblemStartsFromZeroDuals) {
    setup(1.0, false);
    // The entry wants a reduced vector all the same; it is never read.
    const double unused[1] = {99};
    double pi[2] = {-9, -9};
    ASSERT_EQ(ZLMuncrushpi(henv(), h(lp_), pi, unused), 0);
    EXPECT_EQ(pi[0], 0);
    EXPECT_EQ(pi[1], 2);
}

// Rows: x0 + x1 = 5 (a doubleton equation that removed x1, kind 16) and
// x2 + x3 <= 10, where x2 served as the row's slack (kind 20); the reduced
// problem keeps x0 and x3 and the second row.
class UncrushX : public PostCrush {
protected:
    void SetUp() override {
        PostCrush::SetUp();
        small_lp o{2, 4, {{0, 0, 1}, {0, 1, 1}, {1, 2, 1}, {1, 3, 1}}, {}, {}, {}, {5, 10}, {}, "EL"};
        small_lp r{1, 2, {{0, 1, 1}}, {}, {}, {}, {10}, {}, "L"};
        lp_ = build(o);
        ps_ = presolved(lp_, {0, kColByRecord, kColByRecord, 1}, {-1, 0}, &r);
        push(ps_, {kPsSingletonDualBound, 2, 0, 0, 1e20, {1}, {1}});
        push(ps_, {kPsTwoEntryLower, 0, 0, 0, 1e20, {0, 1, -4}, {1, 1, 5}});
    }
    void TearDown() override {
        unsetenv("ZELMO_OLDSTYLE_UNCRUSH");
        PostCrush::TearDown();
    }
    zlmlp* lp_ = nullptr;
    presolve_state* ps_ = nullptr;
};

TEST_F(UncrushX, CurrentReplayRestoresDoubletonAndSlackColumns) {
    struct Case {
        const char* env;  // ZELMO_OLDSTYLE_UNCRUSH, NULL: unset
        double x1, x2;
    } cases[] = {{nullptr, 3, 6}, {"yes", 0, 0}, {"Yes", 3, 6}, {"1", 3, 6}};
    const double prex[2] = {2, 4};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env == nullptr ? "unset" : c.env);
        if (c.env == nullptr) unsetenv("ZELMO_OLDSTYLE_UNCRUSH");
        else setenv("ZELMO_OLDSTYLE_UNCRUSH", c.env, 1);
        double x[4] = {-9, -9, -9, -9};
        ASSERT_EQ(ZLMuncrushx(henv(), h(lp_), x, prex), 0);
        EXPECT_EQ(x[0], 2);
        EXPECT_EQ(x[1], c.x1);
        EXPECT_EQ(x[2], c.x2);
        EXPECT_EQ(x[3], 4);
    }
}

TEST_F(UncrushX, ShortOutputGetsTheFirstColumnsOnly) {
    const double prex[2] = {2, 4};
    double x[3] = {-9, -9, -9};
    ASSERT_EQ(post_uncrush_x(env_, lp_, x, prex, 2), 0);
    EXPECT_EQ(x[0], 2);
    EXPECT_EQ(x[1], 3);
    EXPECT_EQ(x[2], -9);
}

TEST_F(UncrushX, EntryPointErrors) {
    listen_errors();
    double x[4], pi[2];
    const double prex[2] = {2, 4};
    struct Case {
        const char* what;
        int code;
        bool printed;
        std::function<int()> call;
        std::function<void()> before = {};
    } cases[] = {
        {"crush x with NULL output", ZLMERR_NULL_POINTER, true, [&] { return ZLMcrushx(henv(), h(lp_), x, nullptr); }},
        {"crush pi with NULL input", ZLMERR_NULL_POINTER, true,
         [&] { return ZLMcrushpi(henv(), h(lp_), nullptr, pi); }},
        {"uncrush pi on a QP", ZLMERR_NOT_FOR_QP, true, [&] { return ZLMuncrushpi(henv(), h(lp_), pi, prex); },
         [&] { lp_->probtype = 5; }},
        {"QP uncrush pi on an LP", ZLMERR_NOT_QP, true,
         [&] { return ZLMqpuncrushpi(henv(), h(lp_), pi, prex, x); }},
        {"crush x beyond the set-up columns", 9015, false, [&] { return ZLMcrushx(henv(), h(lp_), x, pi); },
         [&] { ps_->setup_cols = 0; }},
        {"uncrush x of a dual formed by presolve", ZLMERR_PRESLV_DUAL, true,
         [&] { return ZLMuncrushx(henv(), h(lp_), x, prex); }, [&] { ps_->dual_mode = 1; }},
        {"crush x without presolve", ZLMERR_PRESLV_NO_PROB, true, [&] { return ZLMcrushx(henv(), h(lp_), x, pi); },
         [&] { pre_free_state(env_, lp_); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int probtype = lp_->probtype;
        if (c.before) c.before();
        errors_.clear();
        EXPECT_EQ(c.call(), c.code);
        EXPECT_EQ(!errors_.empty(), c.printed) << errors_;
        lp_->probtype = probtype;
        if (lp_->presolve != nullptr) {
            lp_->presolve->setup_cols = lp_->presolve->orig_cols;
            lp_->presolve->dual_mode = -1;
        }
    }
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

// min x0 + 2 x1 with x0 + x1 >= 2, both in [0, 10]; presolve kept
// everything (identity maps). A basis alone (x0 basic, x1 and the row at
// their lower bounds) is factored and solved into start values of the
// presolved problem.
class CrushStart : public PostCrush {
protected:
    void SetUp() override {
        PostCrush::SetUp();
        small_lp o{1, 2, {{0, 0, 1}, {0, 1, 1}}, {1, 2}, {0, 0}, {10, 10}, {2}, {}, "G"};
        lp_ = build(o);
        red_ = build(o);
        problems_.pop_back();
        const int cstat[2] = {kBasic, kAtLower}, rstat[1] = {kAtLower};
        ASSERT_EQ(lp_copy_base(env_, lp_, cstat, rstat), 0);
        ps_ = load(lp_);
        ps_->reduced_lp = red_;
        ps_->dual_mode = -1;
        ps_->col_map[0] = 0;
        ps_->col_map[1] = 1;
        ps_->row_map[0] = 0;
        ASSERT_TRUE(lp_has_basis(lp_));
    }
    zlmlp* lp_ = nullptr;
    zlmlp* red_ = nullptr;
    presolve_state* ps_ = nullptr;
};

TEST_F(CrushStart, BasisAloneIsSolvedIntoAPrimalStart) {
    ASSERT_EQ(post_crush_start_basis(env_, lp_, 1), 0);
    ASSERT_NE(red_->basis, nullptr);
    ASSERT_NE(red_->basis->xstart, nullptr);
    EXPECT_NEAR(red_->basis->xstart[0], 2, 1e-12);
    EXPECT_NEAR(red_->basis->xstart[1], 0, 1e-12);
    EXPECT_EQ(red_->basis->pistart, nullptr);
    // The problem keeps its statuses, now with the values beside them.
    ASSERT_NE(lp_->basis->xstart, nullptr);
    EXPECT_EQ(lp_->basis->cstat[0], kBasic);
}

TEST_F(CrushStart, BasisAloneIsSolvedIntoADualStart) {
    ASSERT_EQ(post_crush_start_basis(env_, lp_, 2), 0);
    ASSERT_NE(red_->basis, nullptr);
    ASSERT_NE(red_->basis->pistart, nullptr);
    EXPECT_NEAR(red_->basis->pistart[0], 1, 1e-12);
    EXPECT_EQ(red_->basis->xstart, nullptr);
}

TEST_F(CrushStart, ContradictoryBoundsEndTheEvaluationWithAWarning) {
    std::string warnings;
    ASSERT_EQ(chan_add_func_dest(env_, env_->channel[kChanWarning], &warnings, capture), 0);
    lp_->data->lb[1] = 5;
    lp_->data->ub[1] = 4;
    EXPECT_NE(post_crush_start_basis(env_, lp_, 1), 0);
    EXPECT_NE(warnings.find("contradictory"), std::string::npos);
    EXPECT_EQ(red_->basis, nullptr);
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

// A MILP whose presolve kept x0 only: x1 fixed at 7 by a fixing record,
// x2 = 1 + 2 x0 by a substitution, x3 pushed up to the smallest integer
// its row x3 - x0 >= 0.5 allows.
TEST_F(PostCrush, MipRecordsOverrideTheStartValues) {
    small_lp o{1, 4, {{0, 0, -1}, {0, 3, 1}}, {}, {}, {10, 10, 10, 10}, {0.5}, {}, "G", "IIII"};
    small_lp r{1, 1, {{0, 0, 1}}, {}, {}, {10}, {0}, {}, "L", "I"};
    zlmlp* lp = build(o);
    presolve_state* ps = presolved(lp, {0, kColByRecord, kColByRecord, kColByRecord}, {-1}, &r);
    ps->subst_list = nullptr;
    auto push_subst = [&](int col, double value, std::vector<int> ind, std::vector<double> val) {
        postsolve_record* p = pre_push_postsolve(env_, ps, static_cast<std::int64_t>(ind.size()));
        ASSERT_NE(p, nullptr);
        p->col = col;
        p->nterms = ind.empty() ? kSubstFixing : static_cast<int>(ind.size());
        p->value = value;
        for (size_t k = 0; k < ind.size(); ++k) p->ind[k] = ind[k], p->val[k] = val[k];
        p->next = ps->subst_list;
        ps->subst_list = p;
    };
    push_subst(3, -1e75, {kSubstDualUp, ~0, 0}, {0, 0.5, 1});
    push_subst(2, 1, {0}, {2});
    push_subst(1, 7, {}, {});
    const double prex[1] = {3};
    double x[4] = {-9, -9, -9, -9};
    ASSERT_EQ(ZLMuncrushx(henv(), h(lp), x, prex), 0);
    EXPECT_EQ(x[0], 3);
    EXPECT_EQ(x[1], 7);
    EXPECT_EQ(x[2], 7);
    EXPECT_EQ(x[3], 4);  // ceil(0.5 + 3)
}

}  // namespace
}  // namespace zelmo::test
