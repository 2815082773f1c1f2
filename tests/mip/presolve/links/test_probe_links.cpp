// Probing on binaries, the substitution of column links, the collection of
// links between symmetric blocks, the binary-driven substitution and the
// twin equality rows: the worked cases on the presolve copy itself, and
// random small MIPs through the whole presolve against enumeration.
#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

#include "gencons/indicators.hpp"
#include "mip/core_presolve.hpp"
#include "mip/presolve/brute_force.hpp"
#include "mip/presolve/links/probe_links.hpp"
#include "mip/presolve/presolve_rounds.hpp"
#include "mip/probing/probing.hpp"
#include "presolve/presolve.hpp"
#include "runtime/memory.hpp"
#include "symmetry/sym_group.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

class ProbeLinks : public BruteForce {
protected:
    presolve_state* load_mip(const small_lp& s) {
        presolve_state* ps = load(build(s));
        EXPECT_NE(ps, nullptr);
        EXPECT_EQ(ps->is_mip, 1);
        return ps;
    }
    zlmlp* last() { return problems_.back(); }
    // x_col = scale x_root + offset in a fresh forest.
    void link(presolve_state* ps, int col, int root, double scale, double offset) {
        if (ps->link_forest == nullptr) {
            ASSERT_EQ(mpre_ensure_link_forest(env_, ps, nullptr), 0);
        }
        ps->link_forest->parent[col] = root;
        ps->link_forest->scale[col] = scale;
        ps->link_forest->offset[col] = offset;
        ++ps->link_forest->nlinks;
    }
    std::vector<std::pair<int, double>> row(const presolve_state* ps, int r) {
        std::vector<std::pair<int, double>> out;
        for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p)
            if (ps->col_len[ps->rw_col_ind[p]] > 0) out.emplace_back(ps->rw_col_ind[p], ps->rw_val[p]);
        std::sort(out.begin(), out.end());
        return out;
    }
};

using entries = std::vector<std::pair<int, double>>;

// ---------------------------------------------------------------- link substitution

// x = 2y + 1 into 3x + y <= 10 gives 7y <= 7; the cost of x moves onto y and
// into the constant; the record gives x back from y.
TEST_F(ProbeLinks, SubstitutedColumnMovesOntoItsRoot) {
    small_lp s{1, 2, {{0, 0, 3}, {0, 1, 1}}, {5, 1}, {-1000, -100}, {1000, 100}, {10}, {}, "L", "II"};
    presolve_state* ps = load_mip(s);
    const double offset = ps->obj_offset;
    link(ps, 0, 1, 2, 1);
    std::int32_t count = -1;
    ASSERT_EQ(mpre_substitute_links(env_, last(), ps, 1, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(ps->col_len[0], -1);
    EXPECT_EQ(ps->col_map[0], kColSubstituted);
    EXPECT_EQ(row(ps, 0), (entries{{1, 7.0}}));
    EXPECT_DOUBLE_EQ(ps->rhs[0], 7.0);
    EXPECT_DOUBLE_EQ(ps->obj[1], 1 + 2 * 5);
    EXPECT_DOUBLE_EQ(ps->obj_offset, offset + 5);
    const postsolve_record* rec = ps->subst_list;
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->col, 0);
    EXPECT_EQ(rec->nterms, 1);
    EXPECT_EQ(rec->value, 1.0);
    EXPECT_EQ(rec->ind[0], 1);
    EXPECT_EQ(rec->val[0], 2.0);
    EXPECT_EQ(impl_link_count(ps->link_forest), 0);
    expect_copies_agree(ps);
}

// A chain is followed to its root before any row is rewritten: x = 2y and
// y = 3z + 1 give x = 6z + 2.
TEST_F(ProbeLinks, ChainsAreCompressedToTheirRoot) {
    small_lp s{1, 3, {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}}, {}, {-1000, -1000, -100}, {1000, 1000, 100}, {50}, {}, "L",
               "III"};
    presolve_state* ps = load_mip(s);
    link(ps, 0, 1, 2, 0);
    link(ps, 1, 2, 3, 1);
    std::int32_t count = 0;
    ASSERT_EQ(mpre_substitute_links(env_, last(), ps, 1, &count), 0);
    EXPECT_EQ(count, 2);
    // x + y + z = (6z + 2) + (3z + 1) + z.
    EXPECT_EQ(row(ps, 0), (entries{{2, 10.0}}));
    EXPECT_DOUBLE_EQ(ps->rhs[0], 47.0);
    for (const postsolve_record* r = ps->subst_list; r != nullptr; r = r->next) {
        if (r->col != 0) continue;
        EXPECT_EQ(r->ind[0], 2);
        EXPECT_EQ(r->val[0], 6.0);
        EXPECT_EQ(r->value, 2.0);
    }
    expect_copies_agree(ps);
}

// Rows that the substitution empties: removed when they hold, 1117 before
// any column leaves when they do not.
TEST_F(ProbeLinks, EmptiedRowsAreRemovedOrReportedInfeasible) {
    struct Case {
        double offset;
        int status;
    };
    for (const Case c : {Case{0.0, 0}, Case{1.0, ZLMERR_PRESLV_INF}}) {
        SCOPED_TRACE(c.offset);
        small_lp s{1, 2, {{0, 0, 1}, {0, 1, -1}}, {}, {-10, -10}, {10, 10}, {0}, {}, "E", "II"};
        presolve_state* ps = load_mip(s);
        const std::int32_t removed = ps->rows_removed;
        link(ps, 0, 1, 1, c.offset);
        std::int32_t count = -1;
        EXPECT_EQ(mpre_substitute_links(env_, last(), ps, 1, &count), c.status);
        if (c.status == 0) {
            EXPECT_EQ(count, 1);
            EXPECT_EQ(ps->row_len[0], -1);
            EXPECT_EQ(ps->rows_removed, removed + 1);
        } else {
            EXPECT_EQ(count, 0);
            EXPECT_EQ(ps->col_len[0], 1);  // no column substituted
        }
    }
}

// An entry the substitution cancels to a feasibility tolerance's share of
// the terms summed into it is noise from the link's bounds and leaves the
// row; a real remainder stays, and so does a tiny entry nothing was summed
// into (the user's own coefficient). x = s y + o into
// -1e-4 y + 1e-4 z + 2e-4 x + 3.8e-12 w = -0.0035.
TEST_F(ProbeLinks, EntriesCancelledToNoiseLeaveTheRow) {
    struct Case {
        double scale, offset;
        bool y_kept;
    };
    for (const Case c : {Case{0.500000019, -18.000000019, false}, Case{0.501, -18.0, true}}) {
        SCOPED_TRACE(c.scale);
        small_lp s{1, 4, {{0, 0, -1e-4}, {0, 1, 1e-4}, {0, 2, 2e-4}, {0, 3, 3.8e-12}}, {}, {0, 0, -19, 0},
                   {1, 1, -17, 1}, {-0.0035}, {}, "E", "BBCB"};
        presolve_state* ps = load_mip(s);
        link(ps, 2, 0, c.scale, c.offset);
        std::int32_t count = -1;
        ASSERT_EQ(mpre_substitute_links(env_, last(), ps, 1, &count), 0);
        EXPECT_EQ(count, 1);
        const entries got = row(ps, 0);
        ASSERT_EQ(got.size(), c.y_kept ? 3u : 2u);
        if (c.y_kept) {
            EXPECT_NEAR(got[0].second, -1e-4 + 2e-4 * c.scale, 1e-15);
        }
        EXPECT_EQ(got[c.y_kept ? 1 : 0], (std::pair<int, double>{1, 1e-4}));
        EXPECT_EQ(got.back(), (std::pair<int, double>{3, 3.8e-12}));
        EXPECT_NEAR(ps->rhs[0], -0.0035 - 2e-4 * c.offset, 1e-15);
        expect_copies_agree(ps);
    }
}

// x = 2y + 1 where y left the problem: at a known value x is fixed at 9 and
// stays; without a known value the link is dropped.
TEST_F(ProbeLinks, RootsRemovedBeforeTheSubstitution) {
    for (const bool known : {true, false}) {
        SCOPED_TRACE(known);
        small_lp s{2, 2, {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}, {}, {0, 4}, {20, 10}, {30, 15}, {}, "LL", "II"};
        presolve_state* ps = load_mip(s);
        if (known) {
            ps->ub[1] = 4;
            ASSERT_EQ(pre_fix_column(env_, ps, 1, 4), 0);
            ASSERT_EQ(pre_fix_column_at_bound(env_, ps, 1, 0), 0);
        } else {
            ps->col_len[1] = -1;
            ps->col_map[1] = kColSubstituted;
        }
        link(ps, 0, 1, 2, 1);
        std::int32_t count = -1;
        ASSERT_EQ(mpre_substitute_links(env_, last(), ps, 1, &count), 0);
        EXPECT_EQ(count, 0);
        EXPECT_GT(ps->col_len[0], 0);
        EXPECT_EQ(ps->lb[0], known ? 9.0 : 0.0);
        EXPECT_EQ(ps->ub[0], known ? 9.0 : 20.0);
        EXPECT_EQ(ps->link_forest->parent[0], -1);
    }
}

// Marked columns (a special ordered set here) keep their place, and an LP
// copy takes no links at all.
TEST_F(ProbeLinks, MarkedColumnsAndLpCopiesAreNotSubstituted) {
    small_lp s{1, 2, {{0, 0, 1}, {0, 1, 1}}, {}, {0, 0}, {10, 10}, {8}, {}, "L", "II"};
    presolve_state* ps = load(build_with_sos(s, true));
    ASSERT_NE(ps->col_aux, nullptr);
    ASSERT_NE(ps->col_aux[1] & kSosMemberBit, 0);
    link(ps, 0, 1, 1, 0);
    std::int32_t count = -1;
    ASSERT_EQ(mpre_substitute_links(env_, last(), ps, 1, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ps->col_len[0], 1);
    // No links: nothing happens.
    EXPECT_EQ(mpre_substitute_links(env_, last(), ps, 1, &count), 0);
    EXPECT_EQ(count, 0);
    small_lp lp_only{1, 2, {{0, 0, 1}, {0, 1, 1}}, {}, {0, 0}, {10, 10}, {8}, {}, "L"};
    presolve_state* lps = load(build(lp_only));
    link(lps, 0, 1, 1, 0);
    EXPECT_EQ(mpre_substitute_links(env_, last(), lps, 1, &count), ZLMERR_UNSUPPORTED_OPERATION);
}

// A link never drops the bounds of the column it removes: they pass to the
// root. An integer column keeps integrality only through an integer root.
TEST_F(ProbeLinks, RootTakesTheBoundsAndIntegralityOfItsColumn) {
    small_lp s{1, 3, {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}}, {}, {0, 0, 0}, {3, 10, 10}, {30}, {}, "L", "IIC"};
    presolve_state* ps = load_mip(s);
    link(ps, 0, 1, 1, 0);  // x0 in [0, 3] through x1 in [0, 10]
    link(ps, 2, 1, 1, 0);  // fine: continuous through integer
    std::int32_t count = 0;
    ASSERT_EQ(mpre_substitute_links(env_, last(), ps, 1, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(ps->ub[1], 3.0);
    small_lp t{1, 2, {{0, 0, 1}, {0, 1, 1}}, {}, {0, 0}, {3, 10}, {30}, {}, "L", "IC"};
    presolve_state* pt = load_mip(t);
    link(pt, 0, 1, 1, 0);  // an integer through a continuous root: refused
    ASSERT_EQ(mpre_substitute_links(env_, last(), pt, 1, &count), 0);
    EXPECT_EQ(count, 0);
}

// The indicator copy follows a substitution: a target x = 1 - 2y turns
// "z = 1 => x <= 5" into "z = 1 => y >= -2"; a switch z = 1 - w hands its
// indicators to w with the opposite sign and makes w binary.
TEST_F(ProbeLinks, IndicatorsFollowTheSubstitutedColumn) {
    ind_table* t = nullptr;
    ASSERT_EQ(ind_table_new(env_, 4, &t), 0);
    ASSERT_EQ(ind_table_append(env_, t, 0, 1, 0, 'L', 5.0, -1, nullptr), 0);
    ASSERT_EQ(ind_table_append(env_, t, 0, 2, 1, 'E', 1.0, -1, nullptr), 0);
    char ctype[4] = {'B', 'C', 'C', 'C'};
    std::int32_t marks[4] = {0, 0, 0, 0};
    // x1 = 1 + (-2) x2.
    mpre_indicator_substitute(env_, t, marks, ctype, 4, 1, 2, pre_counter(env_), 1.0, 2.0, 1.0);
    EXPECT_EQ(t->target[0], 2);
    EXPECT_EQ(t->sense[0], 'G');
    EXPECT_DOUBLE_EQ(t->rhs[0], -2.0);
    EXPECT_EQ(marks[2] & 0x5000, 0x5000);
    // x0 = 1 + (-1) x3.
    mpre_indicator_substitute(env_, t, marks, ctype, 4, 0, 3, pre_counter(env_), 1.0, 1.0, 1.0);
    EXPECT_EQ(ctype[3], 'B');
    EXPECT_EQ(t->ind_col[0], 3);
    EXPECT_EQ(t->ind_col[1], 3);
    EXPECT_EQ(t->state[0], -1);
    EXPECT_EQ(t->state[1], 1);
    ind_table_free(env_, &t);
}

// ---------------------------------------------------------------- symmetric blocks

TEST_F(ProbeLinks, SymmetricIndependentBlocksAreLinked) {
    struct Case {
        const char* name;
        std::vector<triplet> entries;
        int rows;
        std::vector<std::int32_t> cols;  // pattern columns
        int blocks;
        std::int32_t mark_col;
        int links;
    };
    const std::vector<Case> cases = {
        {"two blocks in their own rows", {{0, 0, 1}, {0, 1, 1}, {1, 2, 1}, {1, 3, 1}}, 2, {0, 1, 2, 3}, 2, -1, 2},
        {"a row shared by x1 and y2", {{0, 0, 1}, {0, 1, 1}, {1, 2, 1}, {0, 3, 1}}, 2, {0, 1, 2, 3}, 2, -1, 0},
        {"three blocks", {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}}, 3, {0, 1, 2}, 3, -1, 2},
        {"a marked column", {{0, 0, 1}, {0, 1, 1}, {1, 2, 1}, {1, 3, 1}}, 2, {0, 1, 2, 3}, 2, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        small_lp s;
        s.rows = c.rows;
        s.cols = static_cast<int>(c.cols.size());
        s.entries = c.entries;
        s.lb.assign(s.cols, 0.0);
        s.ub.assign(s.cols, 1.0);
        s.rhs.assign(s.rows, 1.0);
        s.ctype.assign(s.cols, 'B');
        zlmlp* lp = build(s);
        std::vector<std::int32_t> cols = c.cols;
        sym_pattern pat{0, c.blocks, s.cols / c.blocks, cols.data()};
        sym_pattern_node node{nullptr, &pat};
        ASSERT_EQ(sym_group_build(env_, lp, &node, 1, s.cols), 0);
        const sym_group& g = *lp->mip->sym_group;
        std::vector<std::int32_t> marks(s.cols, 0), row_block(s.rows, 0), cycle(s.cols, 0);
        if (c.mark_col >= 0) marks[c.mark_col] = 0x8;
        std::vector<double> lb = s.lb, ub = s.ub;
        var_link_forest* f = nullptr;
        ASSERT_EQ(impl_link_forest_create(env_, &f, s.rows, s.cols, 0), 0);
        std::int32_t count = -1;
        mpre_link_symmetric_blocks(env_, lp, &g, nullptr, marks.data(), s.ctype.data(), lb.data(), ub.data(), f,
                                   row_block.data(), cycle.data(), &count);
        EXPECT_EQ(count, c.links);
        EXPECT_EQ(std::count(row_block.begin(), row_block.end(), 0), s.rows);
        if (c.blocks == 3 && c.links == 2) {
            // A second pattern over the same columns finds them on one cycle.
            EXPECT_EQ(mpre_count_symmetric_links(env_, lp, &g), 2);
            sym_pattern again = pat;
            sym_pattern_node second{nullptr, &again};
            node.next = &second;
            ASSERT_EQ(sym_group_build(env_, lp, &node, 2, 2 * s.cols), 0);
            EXPECT_EQ(lp->mip->sym_group->overlapping, 1);
            impl_link_forest_free(env_, &f);
            ASSERT_EQ(impl_link_forest_create(env_, &f, s.rows, s.cols, 0), 0);
            mpre_link_symmetric_blocks(env_, lp, lp->mip->sym_group, nullptr, nullptr, s.ctype.data(), lb.data(),
                                       ub.data(), f, row_block.data(), cycle.data(), &count);
            EXPECT_EQ(count, 2);
        }
        impl_link_forest_free(env_, &f);
    }
}

// ---------------------------------------------------------------- one probe and the combination

class Probe : public ProbeLinks {
protected:
    void start(presolve_state* ps) {
        ps_ = ps;
        const int n = ps->orig_cols, m = ps->orig_rows;
        marks_.assign(m, 1);
        map_.assign(std::max(n, m), -1);
        for (int r = 0; r < m; ++r)
            if (ps->row_len[r] > 0) mpre_refresh_probe_row(ps, r, pre_counter(env_));
        for (int v = 0; v < 2; ++v) {
            probe_undo_free(env_, &lb_[v]);
            probe_undo_free(env_, &ub_[v]);
            probe_undo_init(&lb_[v]);
            probe_undo_init(&ub_[v]);
            ASSERT_EQ(probe_undo_create(env_, &lb_[v], n, &ps->lb), 0);
            ASSERT_EQ(probe_undo_create(env_, &ub_[v], n, &ps->ub), 0);
        }
        ASSERT_EQ(mpre_ensure_link_forest(env_, ps, nullptr), 0);
    }
    void TearDown() override {
        for (int v = 0; v < 2; ++v) {
            probe_undo_free(env_, &lb_[v]);
            probe_undo_free(env_, &ub_[v]);
        }
        ProbeLinks::TearDown();
    }
    int probe(int j, int v) {
        return mpre_probe_once(env_, ps_, j, v, &lb_[v], &ub_[v], marks_.data(), 500, &work_);
    }
    int both(int j) {
        if (int rc = probe(j, 0); rc != 0) return rc;
        if (ps_->col_len[j] > 0)
            if (int rc = probe(j, 1); rc != 0) return rc;
        if (ps_->col_len[j] <= 0) return 0;
        return mpre_probe_combine(env_, ps_, j, lb_, ub_, marks_.data(), map_.data(), &work_);
    }
    // The tentative value a probe's log reached for column k, or NAN.
    static double reached(const probe_undo_log& log, int k) {
        for (int q = 0; q < log.restored; ++q)
            if (log.index[q] == k) return log.saved[q];
        return NAN;
    }
    presolve_state* ps_ = nullptr;
    std::vector<std::int32_t> marks_, map_;
    probe_undo_log lb_[2]{}, ub_[2]{};
    double work_ = 0;
};

// x_j + x_k <= 1: the one-probe forces x_k to 0 in its log; the row keeps
// its count and every bound is back after the probe.
TEST_F(Probe, ForcingRowSetsTheOtherBinaryInTheLog) {
    small_lp s{1, 2, {{0, 0, 1}, {0, 1, 1}}, {}, {0, 0}, {1, 1}, {1}, {}, "L", "BB"};
    start(load_mip(s));
    ASSERT_EQ(probe(0, 1), 0);
    EXPECT_EQ(reached(ub_[1], 1), 0.0);
    EXPECT_EQ(ps_->row_len[0], 2);
    EXPECT_EQ(ps_->ub[1], 1.0);
    EXPECT_EQ(ps_->lb[0], 0.0);
}

// 3 x_j + x1 + x2 <= 4 becomes x_j + x1 + x2 <= 2 when x_j - x3 >= 0 lets
// the zero-probe in; without that row the coefficient stays.
TEST_F(Probe, CoefficientTighteningNeedsTheProbeToFire) {
    for (const bool with_second : {true, false}) {
        SCOPED_TRACE(with_second);
        small_lp s{with_second ? 2 : 1, 4, {{0, 0, 3}, {0, 1, 1}, {0, 2, 1}}, {}, {0, 0, 0, 0}, {1, 1, 1, 1},
                   {4}, {}, "L", "BBBB"};
        if (with_second) {
            s.entries.push_back({1, 0, 1});
            s.entries.push_back({1, 3, -1});
            s.rhs.push_back(0);
            s.sense += 'G';
        }
        start(load_mip(s));
        ASSERT_EQ(probe(0, 0), 0);
        ASSERT_EQ(probe(0, 1), 0);
        EXPECT_EQ(row(ps_, 0), with_second ? (entries{{0, 1.0}, {1, 1.0}, {2, 1.0}}) : (entries{{0, 3.0}, {1, 1.0},
                                                                                           {2, 1.0}}));
        EXPECT_EQ(ps_->rhs[0], with_second ? 2.0 : 4.0);
        if (with_second) {
            EXPECT_EQ(reached(ub_[0], 3), 0.0);
        }
    }
}

// An indicator "b = 1 => y >= 0.5" on a general integer y gives the one-probe
// y >= 1, not 0.5: with 0.5 the largest activity of -y + a + b <= 1 read
// 1.5, a point no integer y reaches, and the tightening raised b to 1.5,
// which cut off y = a = b = 1. An upper bound rounds down the same way; a
// continuous target keeps the bound as it is.
TEST_F(Probe, IndicatorBoundOnAnIntegerTargetIsRounded) {
    struct Case {
        char type, sense;
        double rhs, bound;  // the bound on the indicator's side the one-probe reaches for y
    };
    for (const Case& c : {Case{'I', 'G', 0.5, 1.0}, Case{'I', 'L', 1.5, 1.0}, Case{'C', 'G', 0.5, 0.5}}) {
        SCOPED_TRACE(std::string(1, c.type) + c.sense);
        small_lp s{1, 3, {{0, 0, 1}, {0, 1, 1}, {0, 2, -1}}, {}, {0, 0, -1}, {1, 1, 2}, {1}, {}, "L",
                   std::string("BB") + c.type};
        presolve_state* ps = load_mip(s);
        ASSERT_EQ(ind_table_new(env_, 1, &ps->ind_info), 0);
        ASSERT_EQ(ind_table_append(env_, ps->ind_info, 1, 2, 0, c.sense, c.rhs, -1, nullptr), 0);
        ASSERT_EQ(ind_table_index_by_ind(env_, ps->ind_info, ps->orig_cols, 1), 0);
        start(ps);
        ASSERT_EQ(probe(1, 1), 0);
        EXPECT_EQ(reached(c.sense == 'G' ? lb_[1] : ub_[1], 2), c.bound);
        if (c.type == 'I' && c.sense == 'G') {
            EXPECT_EQ(row(ps_, 0), (entries{{0, 1.0}, {1, 1.0}, {2, -1.0}}));
            EXPECT_EQ(ps_->rhs[0], 1.0);
        }
    }
}

// The same row in a whole solve: min y - 2a - 2b - z over a + b - y <= 1,
// a - b + 2y + 2z <= 4.5 and b = 1 => y >= 0.5, y integer in [-1, 2], z in
// [0, 3]; the optimum -4.25 at a = b = y = 1, z = 1.25 was cut off to -4.
TEST(ProbeIndicators, IndicatorOnAnIntegerKeepsTheOptimum) {
    for (const int preind : {1, 0}) {
        SCOPED_TRACE(preind);
        int status = -1;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_NE(env, nullptr);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "indicator on an integer");
        const double obj[] = {-2, -2, 1, -1}, lb[] = {0, 0, -1, 0}, ub[] = {1, 1, 2, 3};
        ASSERT_EQ(ZLMnewcols(env, lp, 4, obj, lb, ub, "BBIC", nullptr), 0);
        const double rhs[] = {1, 4.5}, val[] = {1, 1, -1, 1, -1, 2, 2};
        const int beg[] = {0, 3}, ind[] = {0, 1, 2, 0, 1, 2, 3};
        ASSERT_EQ(ZLMaddrows(env, lp, 0, 2, 7, rhs, "LL", beg, ind, val, nullptr, nullptr), 0);
        const int y = 2;
        const double four = -4;
        ASSERT_EQ(ZLMaddindconstr(env, lp, 1, 0, 1, -2, 'L', &y, &four, nullptr), 0);
        ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, 1), 0);
        ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_PREIND, preind), 0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        EXPECT_EQ(ZLMgetstat(env, lp), ZLMMIP_OPTIMAL);
        double value = NAN, x[4] = {};
        EXPECT_EQ(ZLMgetobjval(env, lp, &value), 0);
        EXPECT_NEAR(value, -4.25, 1e-9);
        ASSERT_EQ(ZLMgetx(env, lp, x, 0, 3), 0);
        EXPECT_LE(x[0] + x[1] - x[2], 1 + 1e-6);
        EXPECT_LE(x[0] - x[1] + 2 * x[2] + 2 * x[3], 4.5 + 1e-6);
        EXPECT_TRUE(x[1] < 0.5 || x[2] >= 0.5 - 1e-6);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

// An equality row implies bounds but its coefficient is never changed; a
// value that violates a row fixes the binary at the other value.
TEST_F(Probe, EqualityRowsKeepTheirCoefficientsAndInfeasibleValuesFix) {
    small_lp s{2, 3, {{0, 0, 2}, {0, 1, 1}, {1, 0, 5}, {1, 2, 1}}, {}, {0, 0, 0}, {1, 3, 1}, {2, 3}, {}, "EL",
               "BIB"};
    start(load_mip(s));
    ASSERT_EQ(probe(0, 0), 0);
    EXPECT_EQ(row(ps_, 0), (entries{{0, 2.0}, {1, 1.0}}));
    EXPECT_EQ(reached(lb_[0], 1), 2.0);  // x1 = 2 when x_j = 0
    ASSERT_EQ(probe(0, 1), 0);            // 5 + x2 <= 3 cannot hold
    EXPECT_EQ(ps_->col_len[0], -1);
    EXPECT_EQ(ps_->lb[0], 0.0);
    EXPECT_EQ(ps_->ub[0], 0.0);
}

// Bounds that hold under both values become lasting, the weaker of the two;
// a binary bounded both ways is fixed. The logs are filled as two probes of
// x_j would leave them, x_j's own entries included.
TEST_F(Probe, BoundsAgreedByBothProbes) {
    struct Case {
        const char* name;
        char type;
        double zero_lb, one_lb, zero_ub, one_ub;  // NAN: not reached
        double lb, ub;
    };
    const double no = NAN;
    const std::vector<Case> cases = {
        {"binary bounded at 0 both ways", 'B', no, no, 0, 0, 0, 0},
        {"ub 3 under both", 'C', no, no, 3, 3, 0, 3},
        {"3 and 5 give 5", 'C', no, no, 3, 5, 0, 5},
        {"one probe only", 'C', no, no, 3, no, 0, 10},
        {"lower bounds 2 and 4 give 2", 'I', 2, 4, no, no, 2, 10},
        {"lower bounds at ub both ways fix", 'I', 10, 10, no, no, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        small_lp s{1, 2, {{0, 0, 1}, {0, 1, 1}}, {}, {0, 0}, {1, c.type == 'B' ? 1.0 : 10.0}, {100}, {}, "L",
                   std::string("B") + c.type};
        start(load_mip(s));
        // Each probe restores the bounds before the next one starts.
        probe_undo_set(&ub_[0], 0, 0.0);
        if (!std::isnan(c.zero_lb)) probe_undo_set(&lb_[0], 1, c.zero_lb);
        if (!std::isnan(c.zero_ub)) probe_undo_set(&ub_[0], 1, c.zero_ub);
        probe_undo_restore(&lb_[0], nullptr);
        probe_undo_restore(&ub_[0], nullptr);
        probe_undo_set(&lb_[1], 0, 1.0);
        if (!std::isnan(c.one_lb)) probe_undo_set(&lb_[1], 1, c.one_lb);
        if (!std::isnan(c.one_ub)) probe_undo_set(&ub_[1], 1, c.one_ub);
        probe_undo_restore(&lb_[1], nullptr);
        probe_undo_restore(&ub_[1], nullptr);
        ASSERT_EQ(mpre_probe_combine(env_, ps_, 0, lb_, ub_, marks_.data(), map_.data(), &work_), 0);
        EXPECT_EQ(ps_->lb[1], c.lb);
        EXPECT_EQ(ps_->ub[1], c.ub);
        EXPECT_EQ(ps_->col_len[1] < 0, c.lb == c.ub);
        EXPECT_EQ(ps_->lb[0], 0.0);
        EXPECT_EQ(ps_->ub[0], 1.0);
        EXPECT_EQ(ps_->link_forest->parent[0], -1);
    }
}

// y at its upper bound for x_j = 0 and at its lower bound for x_j = 1 is
// linked as y = 4 - 4 x_j; x_j itself is never linked.
TEST_F(Probe, OppositeBoundsLinkTheColumnToTheBinary) {
    small_lp s{2, 2, {{0, 0, 4}, {0, 1, 1}, {1, 0, 4}, {1, 1, 1}}, {}, {0, 0}, {1, 4}, {4, 4}, {}, "GL", "BC"};
    start(load_mip(s));
    ASSERT_EQ(both(0), 0);
    const var_link_forest* f = ps_->link_forest;
    EXPECT_EQ(f->parent[1], 0);
    EXPECT_EQ(f->scale[1], -4.0);
    EXPECT_EQ(f->offset[1], 4.0);
    EXPECT_EQ(f->parent[0], -1);
    std::int32_t count = 0;
    ASSERT_EQ(mpre_substitute_links(env_, last(), ps_, 1, &count), 0);
    EXPECT_EQ(count, 1);
    expect_copies_agree(ps_);
}

// The pass adds at most 1 to its effort per call, and the driver's step no
// longer runs it once the effort reaches 10; a problem of packing rows only
// is not probed at all.
TEST_F(ProbeLinks, ProbingEffortAndItsStop) {
    small_lp s{2, 3, {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 2, 1}}, {}, {0, 0, 0}, {1, 1, 1}, {1, 1}, {}, "LL", "BBB"};
    zlmlp* lp = build(s);
    load(lp);
    double effort = 0;
    ASSERT_EQ(mpre_probe_binaries(env_, lp, 0, &effort), 0);
    EXPECT_EQ(effort, 0.0);  // every marked row a clique row
    // 2 x0 + x1 <= 2 is no clique row: probed, at most one budget spent.
    small_lp t{2, 3, {{0, 0, 2}, {0, 1, 1}, {1, 1, 1}, {1, 2, 1}}, {}, {0, 0, 0}, {1, 1, 1}, {2, 1}, {}, "LG", "BBB"};
    zlmlp* lq = build(t);
    load(lq);
    ASSERT_EQ(mpre_probe_binaries(env_, lq, 0, &effort), 0);
    EXPECT_GT(effort, 0.0);
    EXPECT_LE(effort, 1.0);
    lq = build(t);
    load(lq);
    lq->presolve->sw_1070 = 1;  // the driver's default, which this load does not read
    mpre_run r{};
    r.env = env_;
    r.lp = lq;
    r.primal = true;
    r.probe_effort = 10.0;
    r.last_probe_round = -1;
    const std::int64_t bounds = lq->presolve->bound_changes;
    EXPECT_EQ(mpre_step_probing(r, true), 0);
    EXPECT_EQ(r.probe_effort, 10.0);
    EXPECT_EQ(r.last_probe_round, -1);  // not even considered
    EXPECT_EQ(lq->presolve->bound_changes, bounds);
    r.probe_effort = 9.0;
    EXPECT_EQ(mpre_step_probing(r, true), 0);
    EXPECT_GT(r.probe_effort, 9.0);
    EXPECT_LE(r.probe_effort, 10.0);
}

// ---------------------------------------------------------------- equality rows

// x1 + x2 + 2b = 2 over [0, 1]: x1 = x2 = 1 - b, the row removed, the other
// row of x1 takes b. With x1 in [0, 2], an SOS member or an integer [0, 1]
// driver nothing moves.
TEST_F(ProbeLinks, BinaryDrivenSubstitution) {
    struct Case {
        const char* name;
        double ub1;
        bool sos;
        char driver_type;
        int substituted;
    };
    for (const Case c : {Case{"driven", 1, false, 'B', 2}, Case{"wide x1", 2, false, 'B', 0},
                         Case{"sos member x1", 1, true, 'B', 1}, Case{"integer driver", 1, false, 'I', 0}}) {
        SCOPED_TRACE(c.name);
        small_lp s{2, 4, {{0, 0, 1}, {1, 0, 3}, {0, 1, 1}, {0, 2, 2}, {1, 3, 1}}, {1, 2, 0, 1}, {0, 0, 0, 0},
                   {c.ub1, 1, 1, 5}, {2, 4}, {}, "EL", std::string("CC") + c.driver_type + "C"};
        presolve_state* ps = load_mip(s);
        if (c.sos) {
            if (ps->col_aux == nullptr) ps->col_aux = blk_calloc<std::int32_t>(env_allocator(env_), ps->col_cap);
            ps->col_aux[0] |= kSosMemberBit;
        }
        const double offset = ps->obj_offset;
        ASSERT_EQ(mpre_substitute_binary_driven(env_, ps), 0);
        EXPECT_EQ(ps->substitutions, c.substituted);
        if (c.substituted == 2) {
            EXPECT_EQ(ps->row_len[0], -1);
            // 3 x1 + x3 <= 4 with x1 = 1 - b: -3b + x3 <= 1.
            EXPECT_EQ(row(ps, 1), (entries{{2, -3.0}, {3, 1.0}}));
            EXPECT_DOUBLE_EQ(ps->rhs[1], 1.0);
            EXPECT_DOUBLE_EQ(ps->obj[2], -3.0);
            EXPECT_DOUBLE_EQ(ps->obj_offset, offset + 3.0);
            expect_copies_agree(ps);
        }
    }
}

// Through the whole presolve the summary reports the substitutions.
TEST_F(ProbeLinks, SummaryCountsTheDrivenSubstitutions) {
    ASSERT_EQ(param_set_int(env_, 1043, 1), 0);
    ASSERT_EQ(param_set_int(env_, ZLM_PARAM_REDUCE, 1), 0);
    small_lp s{2, 4, {{0, 0, 1}, {1, 0, 3}, {0, 1, 1}, {1, 1, 1}, {0, 2, 2}, {1, 3, 1}}, {1, 2, 1, 1}, {0, 0, 0, 0},
               {1, 1, 1, 5}, {2, 4}, {}, "EL", "CCBC"};
    zlmlp* lp = build(s);
    ASSERT_EQ(mpre_presolve(env_, lp, 0), 0);
    EXPECT_NE(results_.find("Aggregator did 2 substitutions."), std::string::npos) << results_;
}

TEST_F(ProbeLinks, TwinEqualityRowsAreCombined) {
    struct Case {
        const char* name;
        double a5;  // coefficient of x2 in the second row (2 makes twins)
        std::int64_t merged;
    };
    for (const Case c : {Case{"twins", 2, 1}, Case{"ratio off", 2.001, 0}}) {
        SCOPED_TRACE(c.name);
        small_lp s{2, 5, {{0, 0, 1}, {0, 1, 1}, {1, 1, c.a5}, {0, 2, 1}, {1, 2, 2}, {0, 3, 1}, {1, 3, 2}, {1, 4, 1}},
                   {}, {0, 0, 0, 0, 0}, {3, 3, 3, 3, 5}, {3, 5}, {}, "EE", "IIIII"};
        presolve_state* ps = load_mip(s);
        ps->sw_1094 = 1;
        ASSERT_EQ(mpre_combine_twin_rows(env_, ps), 0);
        EXPECT_EQ(ps->coefs_changed, c.merged);
        if (c.merged == 1) {
            EXPECT_EQ(row(ps, 0), (entries{{0, 1.0}, {4, -0.5}}));
            EXPECT_DOUBLE_EQ(ps->rhs[0], 0.5);
            EXPECT_EQ(row(ps, 1).size(), 4u);
            expect_copies_agree(ps);
        }
    }
}

// Out of memory at every allocation of the passes: each answers 0 or 1001
// and leaves nothing behind (the sanitizer build checks the leaks).
TEST_F(ProbeLinks, OutOfMemoryAnswers1001) {
    // A driven row, a probing link (y = 4 - 4 x_j) and twin rows.
    small_lp s{5, 7,
               {{0, 0, 1}, {0, 1, 1}, {0, 2, 2}, {1, 3, 4}, {2, 3, 4}, {1, 4, 1}, {2, 4, 1}, {3, 5, 1}, {3, 6, 1},
                {4, 5, 2}, {4, 6, 2}, {3, 0, 1}, {4, 1, 1}},
               {}, {0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 4, 3, 3}, {2, 4, 4, 3, 5}, {}, "EGLEE", "CCBBCII"};
    using pass = std::function<int(zlmlp*)>;
    const std::vector<std::pair<const char*, pass>> passes = {
        {"probing", [&](zlmlp* lp) {
             double effort = 0;
             return mpre_probe_binaries(env_, lp, 0, &effort);
         }},
        {"binary-driven", [&](zlmlp* lp) { return mpre_substitute_binary_driven(env_, lp->presolve); }},
        {"twin rows", [&](zlmlp* lp) {
             lp->presolve->sw_1094 = 1;
             return mpre_combine_twin_rows(env_, lp->presolve);
         }},
        {"links", [&](zlmlp* lp) {
             presolve_state* ps = lp->presolve;
             if (int rc = mpre_ensure_link_forest(env_, ps, nullptr); rc != 0) return rc;
             link(ps, 4, 3, -4, 4);
             std::int32_t count = 0;
             return mpre_substitute_links(env_, lp, ps, 1, &count);
         }},
    };
    for (const auto& [name, run] : passes) {
        SCOPED_TRACE(name);
        zlmlp* lp = build(s);
        load(lp);
        mem_fault_inject_after(1000000);
        ASSERT_EQ(run(lp), 0);
        const long used = 1000000 - mem_fault_inject_after(0);
        EXPECT_GT(used, 2);
        for (long k = 1; k <= used; ++k) {
            SCOPED_TRACE(k);
            zlmlp* again = build(s);
            load(again);
            mem_fault_inject_after(k);
            const int rc = run(again);
            mem_fault_inject_after(0);
            EXPECT_TRUE(rc == 0 || rc == ZLMERR_NO_MEMORY) << rc;
        }
    }
}

// ---------------------------------------------------------------- against enumeration

// Random small MIPs with the structures these passes look for, presolved
// with them on: the reduced problem's enumerated optimum, uncrushed, is an
// optimum of the original and satisfies every original row and bound.
small_lp probing_mip(std::mt19937& rng, int trial) {
    std::uniform_int_distribution<int> unit(0, 99), small(1, 3);
    small_lp s = random_mip(rng, 3 + trial % 3, 1 + trial % 3);
    auto add_col = [&](double lo, double up, char type) {
        ++s.cols;
        s.lb.push_back(lo);
        s.ub.push_back(up);
        s.obj.push_back(unit(rng) % 7 - 3);
        s.ctype += type;
        return s.cols - 1;
    };
    auto add_row = [&](const std::vector<std::pair<int, double>>& terms, char sense, double rhs) {
        for (const auto& [j, a] : terms) s.entries.push_back({s.rows, j, a});
        s.sense += sense;
        s.rhs.push_back(rhs);
        ++s.rows;
    };
    const int b = add_col(0, 1, 'B');
    switch (trial % 4) {
        case 0: {
            // x = ub at b = 0 and lb at b = 1 through two rows: a link.
            const int x = add_col(0, small(rng), 'I');
            const double u = s.ub[x];
            add_row({{b, u}, {x, 1}}, 'G', u);
            add_row({{b, u}, {x, 1}}, 'L', u);
            add_row({{x, 1}, {0, 1}}, 'L', u + s.ub[0] - unit(rng) % 2);
            break;
        }
        case 1: {
            // x1 + x2 + 2b = 2: both driven by b.
            const int x1 = add_col(0, 1, 'I'), x2 = add_col(0, 1, 'I');
            add_row({{x1, 1}, {x2, 1}, {b, 2}}, 'E', 2);
            add_row({{x1, 1}, {x2, 1}, {0, 1}}, 'L', 1 + s.ub[0]);
            break;
        }
        case 2: {
            // Twin equality rows x0 + x1 + y = c1 and 2 x1 + 2 y + b = c2.
            const int y = add_col(0, 2, 'I');
            add_row({{0, 1}, {1, 1}, {y, 1}}, 'E', s.lb[0] + s.lb[1] + 1);
            add_row({{1, 2}, {y, 2}, {b, 1}}, 'E', 2 * s.lb[1] + 2 + unit(rng) % 2);
            break;
        }
        default: {
            // A big-M style row for coefficient tightening.
            add_row({{b, 3}, {0, 1}, {1, 1}}, 'L', 2 + s.ub[0] + s.lb[1]);
            add_row({{b, 1}, {2, -1}}, 'G', -s.ub[2] + 1);
            break;
        }
    }
    return s;
}

TEST_F(ProbeLinks, PresolveWithThesePassesKeepsTheOptimum) {
    ASSERT_EQ(param_set_int(env_, 1094, 1), 0);  // twin rows without indicators
    for (const int reduce : {1, 3}) {
        ASSERT_EQ(param_set_int(env_, ZLM_PARAM_REDUCE, reduce), 0);
        const std::uint64_t skip = std::uint64_t{1} << 49;
        ASSERT_EQ(param_set_long(env_, 2189, static_cast<long long>(skip)), 0);
        std::mt19937 rng(8800 + reduce);
        int count[7] = {}, stronger = 0;
        const std::uint64_t ours = std::uint64_t{1} << kMpreSkipProbing | std::uint64_t{1} << kMpreSkipBinaryDriven |
                                   std::uint64_t{1} << kMpreSkipTwinRows;
        for (int trial = 0; trial < 200; ++trial) {
            SCOPED_TRACE(trial);
            const small_lp s = probing_mip(rng, trial);
            std::string why;
            const verdict v = check(s, false, &why);
            ++count[static_cast<int>(v)];
            EXPECT_NE(v, verdict::wrong) << why;
            // The same problem without these passes removes less at times.
            const presolve_state* with = problems_.back()->presolve;
            const int removed = with != nullptr ? with->rows_removed + with->cols_removed : 0;
            ASSERT_EQ(param_set_long(env_, 2189, static_cast<long long>(skip | ours)), 0);
            EXPECT_NE(check(s, false, &why), verdict::wrong) << why;
            ASSERT_EQ(param_set_long(env_, 2189, static_cast<long long>(skip)), 0);
            const presolve_state* without = problems_.back()->presolve;
            stronger += removed > (without != nullptr ? without->rows_removed + without->cols_removed : 0);
        }
        EXPECT_GT(count[static_cast<int>(verdict::reduced)] + count[static_cast<int>(verdict::emptied)], 80);
        EXPECT_EQ(count[static_cast<int>(verdict::open)], 0);
        EXPECT_GT(stronger, 10);
    }
}

}  // namespace
}  // namespace zelmo::test
