// Root fixing of interchangeable blocks: the worked cases of rows that
// force counts of blocks to a bound, the cases that must be left alone,
// and a brute-force check that the fixings never cut off every optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "mip/mip_solve_state.hpp"
#include "symmetry/sym_group.hpp"
#include "symmetry/sym_model.hpp"

namespace zelmo::miptest {
namespace {

class SymRootFixing : public SymModelTest {
protected:
    // Runs the fixing over copies of the problem's bounds; the node LP is
    // never loaded here (the problem has none).
    int fix(const std::vector<double>* x, std::vector<double>* lb, std::vector<double>* ub) {
        const lp_data* d = raw()->data;
        lb->assign(d->lb, d->lb + d->ncols);
        ub->assign(d->ub, d->ub + d->ncols);
        lb->resize(static_cast<std::size_t>(d->ncols + d->nrows), 0.0);
        ub->resize(static_cast<std::size_t>(d->ncols + d->nrows), 0.0);
        mip_solve_state state{};
        state.global_lb = lb->data();
        state.global_ub = ub->data();
        return sym_root_fixing(raw_env(), raw(), &state, group(), x != nullptr ? x->data() : nullptr);
    }
};

// Three interchangeable 0-1 columns and one row over them.
sym_model three_blocks(char sense, double rhs, const std::string& types = "BBB",
                       std::vector<double> coef = {1, 1, 1}, std::vector<double> ub = {1, 1, 1}) {
    sym_model m;
    m.types = types;
    m.lb = {0, 0, 0};
    m.ub = ub;
    m.rows = {{coef, sense, rhs}};
    m.nblocks = 3;
    m.blocklen = 1;
    m.pattern = {0, 1, 2};
    return m;
}

TEST_F(SymRootFixing, RowsForceCountsOfBlocks) {
    struct fixing_case {
        const char* name;
        sym_model model;
        std::vector<double> x;  // empty: no LP solution
        std::vector<double> lb, ub;
    };
    const std::vector<fixing_case> cases = {
        {"at most one: the two smallest go down", three_blocks('L', 1), {0.5, 0.3, 0.2}, {0, 0, 0}, {1, 0, 0}},
        {"the LP order decides, not the stored one", three_blocks('L', 1), {0.2, 0.3, 0.5}, {0, 0, 0}, {0, 0, 1}},
        {"at least two: the two largest go up", three_blocks('G', 2), {0.2, 0.5, 0.3}, {0, 1, 1}, {1, 1, 1}},
        {"without LP: stored order, last blocks down", three_blocks('L', 1), {}, {0, 0, 0}, {1, 0, 0}},
        {"without LP: stored order, first blocks up", three_blocks('G', 2), {}, {1, 1, 0}, {1, 1, 1}},
        {"an equality forces both ways", three_blocks('E', 1, "III"), {}, {1, 0, 0}, {1, 0, 0}},
        {"upper bounds 2e-10 apart: left alone", three_blocks('L', 1, "III", {1, 1, 1}, {1, 1, 1 + 2e-10}), {},
         {0, 0, 0}, {1, 1, 1 + 2e-10}},
        {"upper bounds 5e-11 apart still agree", three_blocks('L', 1, "III", {1, 1, 1}, {1, 1, 1 + 5e-11}), {},
         {0, 0, 0}, {1, 0, 0}},
        {"coefficients 1e-10 apart: row not used", three_blocks('L', 1, "BBB", {1, 1, 1 + 1e-10}), {}, {0, 0, 0},
         {1, 1, 1}},
        {"continuous blocks are never fixed", three_blocks('L', 1, "CCC"), {}, {0, 0, 0}, {1, 1, 1}},
        {"room for all: nothing forced", three_blocks('L', 3), {0.5, 0.3, 0.2}, {0, 0, 0}, {1, 1, 1}},
        {"a violated row stops quietly", three_blocks('L', -1), {}, {0, 0, 0}, {1, 1, 1}},
    };
    for (const fixing_case& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.model);
        std::vector<double> lb, ub;
        ASSERT_EQ(fix(c.x.empty() ? nullptr : &c.x, &lb, &ub), 0);
        for (std::size_t j = 0; j < 3; ++j) {
            EXPECT_EQ(lb[j], c.lb[j]) << "column " << j;
            EXPECT_EQ(ub[j], c.ub[j]) << "column " << j;
        }
    }
}

// A ranged row, or a row whose needed activity side is infinite, never
// forces a block.
TEST_F(SymRootFixing, RowsWithoutUsableSideForceNothing) {
    sym_model ranged = three_blocks('R', 0);
    ranged.rows[0].range = 1;
    sym_model free_side = three_blocks('L', 1, "BBBC", {1, 1, 1, -1});
    free_side.lb.push_back(0);
    free_side.ub.push_back(1e20);
    for (const sym_model* m : {&ranged, &free_side}) {
        load(*m);
        std::vector<double> lb, ub;
        ASSERT_EQ(fix(nullptr, &lb, &ub), 0);
        EXPECT_EQ(ub[0] + ub[1] + ub[2], 3.0);
        EXPECT_EQ(lb[0] + lb[1] + lb[2], 0.0);
    }
}

// Two blocks of two columns: only the position the row links is fixed, and
// a group without patterns changes nothing.
TEST_F(SymRootFixing, FixesOnlyTheLinkedPosition) {
    sym_model m;
    m.types = "BIBI";
    m.lb = {0, 0, 0, 0};
    m.ub = {1, 3, 1, 3};
    m.rows = {{{1, 0, 1, 0}, 'L', 1}, {{0, 1, 0, 0}, 'L', 2}, {{0, 0, 0, 1}, 'L', 2}};
    m.nblocks = 2;
    m.blocklen = 2;
    m.pattern = {0, 1, 2, 3};
    load(m);
    std::vector<double> lb, ub;
    const std::vector<double> x = {0.4, 1.5, 0.6, 1.5};
    ASSERT_EQ(fix(&x, &lb, &ub), 0);
    EXPECT_EQ(ub[0], 0.0);
    EXPECT_EQ(ub[2], 1.0);
    EXPECT_EQ(ub[1], 3.0);
    EXPECT_EQ(ub[3], 3.0);
    sym_group empty{};
    mip_solve_state state{};
    EXPECT_EQ(sym_root_fixing(raw_env(), raw(), &state, &empty, x.data()), 0);
}

// Random symmetric problems: k blocks of len integer columns in [0, 2]
// with the same costs, the same rows inside every block and rows summing
// over the blocks position by position. Whatever the LP values, the
// fixings must keep some optimum.
TEST_F(SymRootFixing, KeepsAnOptimumOnRandomSymmetricProblems) {
    std::mt19937 rng(168);
    std::uniform_int_distribution<int> small(-2, 3), coin(0, 1), blocks(2, 4), lens(1, 2);
    std::uniform_real_distribution<double> frac(0.0, 2.0);
    int fixed_runs = 0;
    for (int trial = 0; trial < 200; ++trial) {
        SCOPED_TRACE(trial);
        const int k = blocks(rng), len = lens(rng), n = k * len;
        sym_model m;
        m.types.assign(static_cast<std::size_t>(n), 'I');
        m.lb.assign(static_cast<std::size_t>(n), 0.0);
        m.ub.assign(static_cast<std::size_t>(n), 2.0);
        std::vector<double> cost(static_cast<std::size_t>(len));
        for (double& c : cost) c = small(rng);
        for (int j = 0; j < n; ++j) m.obj.push_back(cost[static_cast<std::size_t>(j % len)]);
        for (int r = 0; r < 2; ++r) {
            sym_row row{std::vector<double>(static_cast<std::size_t>(n), 0.0), coin(rng) != 0 ? 'L' : 'G', 0};
            double total = 0;
            for (int p = 0; p < len; ++p) {
                const double a = small(rng) == 0 ? 1 : small(rng);
                for (int b = 0; b < k; ++b) row.coef[static_cast<std::size_t>(b * len + p)] = a;
                total += std::fabs(a) * k;
            }
            row.rhs = std::floor(frac(rng) * total / 2) * (row.sense == 'L' ? 1 : -1) / 2;
            m.rows.push_back(row);
        }
        if (len == 2) {
            // The same row inside every block.
            const double a = small(rng), c = small(rng), rhs = small(rng) + 2;
            for (int b = 0; b < k; ++b) {
                sym_row row{std::vector<double>(static_cast<std::size_t>(n), 0.0), 'L', rhs};
                row.coef[static_cast<std::size_t>(b * len)] = a;
                row.coef[static_cast<std::size_t>(b * len + 1)] = c;
                m.rows.push_back(row);
            }
        }
        m.nblocks = k;
        m.blocklen = len;
        for (int j = 0; j < n; ++j) m.pattern.push_back(j);
        load(m);
        const double before = brute_force(raw()->data, m.lb, m.ub);
        std::vector<double> x(static_cast<std::size_t>(n));
        for (double& v : x) v = std::round(frac(rng) * 4) / 4;
        for (const bool with_x : {true, false}) {
            std::vector<double> lb, ub;
            ASSERT_EQ(fix(with_x ? &x : nullptr, &lb, &ub), 0);
            bool changed = false;
            for (int j = 0; j < n; ++j) changed = changed || lb[j] != 0.0 || ub[j] != 2.0;
            fixed_runs += changed ? 1 : 0;
            const double after = brute_force(raw()->data, lb, ub);
            if (std::isnan(before)) {
                EXPECT_TRUE(std::isnan(after));
            } else {
                EXPECT_EQ(after, before);
            }
        }
    }
    EXPECT_GT(fixed_runs, 40);
}

}  // namespace
}  // namespace zelmo::miptest
