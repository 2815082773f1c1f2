// The compact indicator table in presolve: entries settled by fixed
// columns (and the fixings they imply, or infeasibility), and the
// conversion into rows and the reduced problem's table, which refuses a
// live entry on a column the reduction dropped.
#include <map>
#include <vector>

#include "presolve_fixture.hpp"
#include "gencons/indicators.hpp"
#include "presolve/ind_presolve.hpp"
#include "env/params.hpp"
#include "presolve/driver.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

// Runs the indicator code on problems of three columns and checks tables, bounds and rows
// afterwards. The fixture turns tentry lists into an indicator table and puts it in place of the
// one the load left in the presolve copy, so a test can start from any entry state without running
// earlier passes. In those states 1 is active at b = 1, -1 is active at b = 0, 4 is in force and 5
// is settled. The conversion tests also build a reduced problem to receive rows and entries, while
// the last two tests build their own problem, one to detect big-M rows and one to check a start.
struct tentry {
    int b, x, state;
    char sense;
    double rhs;
    int src_row;
};

// Holds the problem last built by state() in lp_, because the passes that take the problem as well
// as the copy need the same pair. A test must therefore call state(), or set lp_ itself, before
// passing lp_ on.
class IndPresolve : public PresolveTest {
protected:
    // Columns b 0 (binary), x 1, y 2, one row y <= 100 so that the copy has
    // a matrix.
    presolve_state* state(double lb_b, double ub_b, double lb_x, double ub_x, const std::vector<tentry>& es) {
        small_lp s;
        s.rows = 1;
        s.cols = 3;
        s.entries = {{0, 2, 1.0}};
        s.lb = {lb_b, lb_x, 0};
        s.ub = {ub_b, ub_x, 1e20};
        s.rhs = {100};
        s.ctype = "BCC";
        lp_ = build(s);
        presolve_state* ps = load(lp_);
        ind_table* t = nullptr;
        EXPECT_EQ(ind_table_new(env_, static_cast<int>(es.size()), &t), 0);
        for (const tentry& e : es)
            EXPECT_EQ(ind_table_append(env_, t, e.b, e.x, e.state == -1, e.sense, e.rhs, e.src_row, nullptr), 0);
        // The append call takes only a flag for active at 0, so states such as 4 can't be given
        // through it and are written over the appended ones here.
        for (std::size_t k = 0; k < es.size(); ++k) t->state[k] = es[k].state;
        // The table already in the copy is released before its pointer is overwritten; from the
        // next line on the copy holds the new one.
        ind_table_free(env_, &ps->ind_info);
        ps->ind_info = t;
        return ps;
    }
    // The reduced problem: the same three columns without rows.
    zlmlp* reduced(double ub_x) {
        small_lp s;
        s.cols = 3;
        s.lb = {0, 0, 0};
        s.ub = {1, ub_x, 1e20};
        s.ctype = "BCC";
        return build(s);
    }
    // Collects row i by scanning the columns, since the matrix is stored by column. Repeated
    // entries are summed, and a column without an entry is absent from the map, so comparing maps
    // also catches unexpected terms.
    static std::map<int, double> row_terms(const zlmlp* p, int i) {
        std::map<int, double> out;
        const lp_data* d = p->data;
        for (int j = 0; j < d->ncols; ++j)
            for (std::int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k)
                if (d->matind[k] == i) out[j] += d->matval[k];
        return out;
    }
    zlmlp* lp_ = nullptr;
};

TEST_F(IndPresolve, TableReductions) {
    struct tcase {
        const char* what;
        double lb_b, ub_b, lb_x, ub_x;
        tentry e;
        int rc;
        double b_value;  // -1: b left alone
        // Expected state after the pass: 5 for a settled entry, 4 when b is fixed at 1 and the
        // implication in force can't hold. For x fixed at 5 and b => x <= 3, 5 > 3 rules out b =
        // 1, so a free b goes to 0 and a b fixed at 1 is infeasible.
        int state;
    };
    const std::vector<tcase> cases = {
        {"x fixed at 5 breaks b => x <= 3: b at 0", 0, 1, 5, 5, {0, 1, 1, 'L', 3, -1}, 0, 0, 5},
        {"the same with b fixed at 1", 1, 1, 5, 5, {0, 1, 1, 'L', 3, -1}, ZLMERR_PRESLV_INF, -1, 4},
        {"x fixed at 2 keeps it: the entry goes", 0, 1, 2, 2, {0, 1, 1, 'L', 3, -1}, 0, -1, 5},
        {"active at 0 and broken: b at 1", 0, 1, 5, 5, {0, 1, -1, 'L', 3, -1}, 0, 1, 5},
        {"b = 1 implies b <= 0.5: b at 0", 0, 1, 0, 10, {0, 0, 1, 'L', 0.5, -1}, 0, 0, 5},
        {"b at 0 switches b => x <= 3 off", 0, 0, 0, 10, {0, 1, 1, 'L', 3, -1}, 0, -1, 5},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.what);
        // The message text is compared as a whole, so output from the previous case must not
        // remain.
        results_.clear();
        presolve_state* ps = state(c.lb_b, c.ub_b, c.lb_x, c.ub_x, {c.e});
        EXPECT_EQ(ind_table_reduce(env_, ps), c.rc);
        EXPECT_EQ(results_, c.rc != 0 ? "Infeasible indicator constraint\n" : "");
        EXPECT_EQ(ps->ind_info->state[0], c.state);
        if (c.b_value >= 0) {
            EXPECT_EQ(ps->lb[0], c.b_value);
            EXPECT_EQ(ps->ub[0], c.b_value);
            // Fixing b must also take its column out of the copy, which shows as a negative
            // length; equal bounds alone would not prove that.
            EXPECT_LT(ps->col_len[0], 0);
        }
    }
}

TEST_F(IndPresolve, MipPassTightensEntriesInForce) {
    // With b fixed at 1 the first entry is in force, and its x <= 3 cuts the upper bound of x from
    // 10 to 3. The second asks for y >= 7 only at b = 0, so y must keep its lower bound 0.
    presolve_state* ps = state(1, 1, 0, 10, {{0, 1, 1, 'L', 3, -1}, {0, 2, -1, 'G', 7, -1}});
    ps->is_mip = 1;
    ASSERT_EQ(ind_table_mip_reduce(env_, lp_), 0);
    EXPECT_EQ(ps->ub[1], 3);
    EXPECT_EQ(ps->ind_info->state[0], 5);
    EXPECT_EQ(ps->ind_info->state[1], 5);  // active at 0 with b at 1: off
    EXPECT_EQ(ps->lb[2], 0);
}

TEST_F(IndPresolve, ConversionIntoRowsAndTheReducedTable) {
    const std::vector<std::int32_t> identity = {0, 1, 2};
    const std::vector<std::int32_t> rows = {0};
    struct tcase {
        const char* what;
        double ub_x;
        std::vector<tentry> es;
        int rows;
        std::map<int, double> row0;
        char sense0;
        double rhs0;
        // kept is the number of entries expected in the reduced table, and kept_src the row its
        // first entry names, or -1 for none.
        int kept, kept_src;
    };
    // For b => x <= 0 with x <= 500, M is 500 - 0 and the row is x + 500 b <= 500. The pair x <= 2
    // at b = 1 and x <= 7 at b = 0 is exact as one row, x + 5 b <= 7, so no entry is needed beside
    // it.
    const std::vector<tcase> cases = {
        {"big-M 500: a row, and the entry stays", 500, {{0, 1, 1, 'L', 0, -1}}, 1, {{0, 500}, {1, 1}}, 'L', 500, 1, 0},
        {"big-M 50000: an implication only", 50000, {{0, 1, 1, 'L', 0, -1}}, 0, {}, 0, 0, 1, -1},
        {"a pair: one row, no entry", 10, {{0, 1, 1, 'L', 2, -1}, {0, 1, -1, 'L', 7, -1}}, 1, {{0, 5}, {1, 1}}, 'L',
         7, 0, 0},
        {"in force: a one-entry row", 10, {{0, 1, 4, 'G', 3, -1}}, 1, {{1, 1}}, 'G', 3, 0, 0},
        {"with a surviving source row: no new row", 500, {{0, 1, 1, 'L', 0, 0}}, 0, {}, 0, 0, 1, 0},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.what);
        presolve_state* ps = state(0, 1, 0, c.ub_x, c.es);
        ps->ind_info->wide_limit = 1;
        zlmlp* r = reduced(c.ub_x);
        ASSERT_EQ(ind_table_to_rows(env_, lp_, r, identity.data(), rows.data(), -1), 0);
        ASSERT_EQ(r->data->nrows, c.rows);
        if (c.rows == 1) {
            EXPECT_EQ(row_terms(r, 0), c.row0);
            EXPECT_EQ(r->data->sense[0], c.sense0);
            EXPECT_EQ(r->data->rhs[0], c.rhs0);
        }
        const ind_table* t = r->data->indicators;
        // When rows express everything, the reduced problem must have no table at all, not an
        // empty one.
        if (c.kept == 0) {
            EXPECT_EQ(t, nullptr);
            continue;
        }
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->count, c.kept);
        EXPECT_EQ(t->src_row[0], c.kept_src);
        EXPECT_EQ(t->state[0], 1);
        ASSERT_NE(t->disabled, nullptr);
        ASSERT_NE(t->scale, nullptr);
        // The expected scale is the upper bound of x less the right-hand side 0, giving 500 or
        // 50000 in the cases that reach this line.
        EXPECT_EQ(t->scale[0], std::min(c.ub_x, 1e6));
        EXPECT_NE(t->ind_begin, nullptr);
        EXPECT_NE(t->tgt_begin, nullptr);
    }
}

TEST_F(IndPresolve, LiveEntryOnADroppedColumnIsRefused) {
    presolve_state* ps = state(0, 1, 0, 500, {{0, 1, 1, 'L', 0, -1}, {0, 2, 1, 'L', 0, -1}});
    (void)ps;
    zlmlp* r = reduced(500);
    // x is dropped and y moves to column 1. The first entry still targets x, so the whole
    // conversion must fail and leave neither a row nor a table, even though the second entry could
    // be mapped.
    const std::vector<std::int32_t> map = {0, -1, 1};
    EXPECT_EQ(ind_table_to_rows(env_, lp_, r, map.data(), nullptr, -1), ZLMERR_INDEX_RANGE);
    EXPECT_EQ(r->data->nrows, 0);
    EXPECT_EQ(r->data->indicators, nullptr);
}

// The 100 b term is replaced by a new column y in [0, 100] with coefficient 1, and an implication
// ties y to b. Only the side that the row's sense pushes against is needed: an L row favours small
// y, so b = 1 must force y >= 100, while a G row favours large y, so b = 0 must force y <= 0.
TEST_F(IndPresolve, BigMRowsBecomeImplications) {
    // 2 x1 + 3 x2 + 100 b (sense) 10 over x1, x2 in [0, 1] and binary b.
    struct tcase {
        char sense;
        double threshold;
        bool made;
        int state;
        char isense;
        double irhs;
    } cases[] = {
        {'L', 0, true, 1, 'G', 100},   // b = 1 -> y >= 100
        {'G', 0, true, -1, 'L', 0},    // b = 0 -> y <= 0
        {'L', 200, false, 0, 0, 0},    // the coefficient is below the threshold
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sense << " " << c.threshold);
        small_lp s;
        s.rows = 1;
        s.cols = 3;
        s.entries = {{0, 0, 2.0}, {0, 1, 3.0}, {0, 2, 100.0}};
        s.lb = {0, 0, 0};
        s.ub = {1, 1, 1};
        s.rhs = {10};
        s.sense = std::string(1, c.sense);
        s.ctype = "CCB";
        lp_ = build(s);
        presolve_state* ps = load(lp_);
        ASSERT_EQ(ind_detect_bigm_rows(env_, lp_, ps, c.threshold), 0);
        if (!c.made) {
            EXPECT_EQ(ps->orig_cols, 3);
            EXPECT_EQ(ps->ind_info, nullptr);
            continue;
        }
        ASSERT_EQ(ps->orig_cols, 4);
        EXPECT_EQ(ps->lb[3], 0.0);
        EXPECT_EQ(ps->ub[3], 100.0);
        EXPECT_EQ(ps->col_cnt[2], 0);  // b left the row
        ASSERT_EQ(ps->col_cnt[3], 1);
        EXPECT_EQ(ps->mat_val[ps->col_beg[3]], 1.0);
        const ind_table* t = ps->ind_info;
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->count, 1);
        EXPECT_EQ(t->ind_col[0], 2);
        EXPECT_EQ(t->target[0], 3);
        EXPECT_EQ(t->state[0], c.state);
        EXPECT_EQ(t->sense[0], c.isense);
        EXPECT_EQ(t->rhs[0], c.irhs);
        EXPECT_EQ(t->src_row[0], -1);
    }
}

// A start that breaks an implication of the copy's indicator table is no
// reference point; one that keeps every implication is.
TEST_F(IndPresolve, ReferencePointKeepsTheImplications) {
    small_lp s;
    s.rows = 1;
    s.cols = 3;
    s.entries = {{0, 2, 1.0}};
    s.lb = {0, 0, 0};
    s.ub = {1, 10, 1e20};
    s.rhs = {100};
    s.ctype = "BCC";
    zlmlp* lp = build(s);
    // b = 1 implies x <= 2.
    ind_table* t = nullptr;
    ASSERT_EQ(ind_table_new(env_, 1, &t), 0);
    ASSERT_EQ(ind_table_append(env_, t, 0, 1, 0, 'L', 2, -1, nullptr), 0);
    // The table is attached to the problem, not to a copy, because the setup below has to carry it
    // into the presolve state itself.
    lp->data->indicators = t;
    ASSERT_EQ(param_set_int(env_, 1085, 2), 0);
    // At b = 1, x = 5 exceeds 2 and x = 1 does not; at b = 0 the implication is off, so x = 5 is
    // allowed.
    const struct {
        double b, x;
        bool kept;
    } cases[] = {{1, 5, false}, {1, 1, true}, {0, 5, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.b * 10 + c.x);
        const double x[3] = {c.b, c.x, 0};
        ASSERT_EQ(ZLMcopystart(reinterpret_cast<ZLMENVptr>(env_), reinterpret_cast<ZLMLPptr>(lp), nullptr, nullptr, x,
                              nullptr, nullptr, nullptr),
                  0);
        ASSERT_EQ(pre_setup_state(env_, lp, kAlgDual, 0, 0), 0);
        ASSERT_NE(lp->presolve->ind_info, nullptr);
        EXPECT_EQ(lp->presolve->ref_point != nullptr, c.kept);
        // The state is freed in each round so that the next setup judges the start just copied,
        // not the earlier one.
        pre_free_state(env_, lp);
    }
    ASSERT_EQ(param_set_int(env_, 1085, 0), 0);
}

}  // namespace
}  // namespace zelmo::test
