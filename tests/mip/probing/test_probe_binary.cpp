// Probing one binary: the conclusions drawn from its two directions, and a
// brute-force check that everything probing records holds at every
// feasible point of small models.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "mip/branch/cutoff_table.hpp"
#include "probe_harness.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::probetest {
namespace {

using proptest::PropTest;
using proptest::Row;

class ProbeBinary : public PropTest {};

// Literals are signed and 1-based: j + 1 stands for column j at 1 and -(j + 1) for column j at 0,
// so column 0 can carry a sign too. The table may store the pair in either order, so both are
// tried, and larger cliques containing the pair do not count.
bool has_clique(clique_table* t, std::int32_t a, std::int32_t b) {
    for (std::int32_t i = 0; i < clq_get_count(t); ++i) {
        const std::int32_t* lits = clq_get_literals(t, i);
        if (clq_get_size(t, i) == 2 && ((lits[0] == a && lits[1] == b) || (lits[0] == b && lits[1] == a))) return true;
    }
    return false;
}

// Looks for the entry "column b at value v implies a bound on target". Kind 'L' is a lower bound
// and the other kind an upper one. The scan runs over the whole table because a test only asks
// whether the entry exists, and the bound is compared within 1e-9 since propagation computes it in
// floating point.
bool has_implication(implication_table* t, std::int32_t b, std::int32_t v, std::int32_t target, char kind,
                     double bound) {
    for (std::int64_t p = 0; p < impl_count(t); ++p) {
        std::int32_t eb = 0, ev = 0, et = 0, src = 0;
        char ek = 0;
        double beta = 0;
        impl_entry_at(t, p, &eb, &ev, &et, &ek, &beta, &src);
        if (eb == b && ev == v && et == target && ek == kind && std::fabs(beta - bound) < 1e-9) return true;
    }
    return false;
}

// Each case probes column 0 of a fresh bench and compares the bounds of all columns. Further
// checks are chosen by the beginning of the case's name, so renaming a case without changing the
// matching prefix below silently drops its extra checks.
TEST_F(ProbeBinary, ConclusionsOfBothDirections) {
    struct Case {
        const char* name;
        TinyMip mip;
        std::vector<double> x;  // LP values, empty: none
        // Here 0 applies and records what the probe finds, while -1 only reports it.
        int mode;
        // The value of the binary that led to a contradiction, or -1 when both directions survive.
        int bad_direction;
        std::vector<double> lb, ub;  // expected bounds after probing column 0
    };
    auto mip = [](const char* types, std::vector<double> lb, std::vector<double> ub, std::vector<Row> rows) {
        TinyMip t;
        t.types = types;
        t.lb = std::move(lb);
        t.ub = std::move(ub);
        t.rows = std::move(rows);
        return t;
    };
    // In the first case x0 = 0 forces x1 = x2 = 1, which breaks x1 + x2 <= 1. In the second x0 = 1
    // would need x1 <= -0.5, so x0 = 0 stays and x2 + 3x0 >= 3 gives x2 >= 3. In the third x1 >= 3
    // at x0 = 0 and x1 >= 5 at x0 = 1, so 3 holds globally, while x2 gets only 0 and 4 and keeps
    // its lower bound of 0.
    const std::vector<Case> cases = {
        {"direction 0 infeasible fixes the binary to 1",
         mip("BBB", {0, 0, 0}, {1, 1, 1},
             {Row{{0, 1}, {1, 1}, 'G', 1}, Row{{0, 2}, {1, 1}, 'G', 1}, Row{{1, 2}, {1, 1}, 'L', 1}}),
         {}, 0, 0, {1, 0, 0}, {1, 1, 1}},
        {"direction 1 infeasible applies everything direction 0 reached",
         mip("BCC", {0, 0, 0}, {1, 5, 10}, {Row{{0, 1}, {1, 1}, 'L', 0.5}, Row{{2, 0}, {1, 3}, 'G', 3}}), {}, 0, 1,
         {0, 0, 3}, {0, 5, 10}},
        {"bounds reached both ways hold globally, the weaker one",
         mip("BCC", {0, 0, 0}, {1, 10, 10}, {Row{{1, 0}, {1, 3}, 'G', 3}, Row{{1, 0}, {1, -5}, 'G', 0}, Row{{2, 0}, {1, -4}, 'G', 0}}), {}, 0, -1,
         {0, 3, 0}, {1, 10, 10}},
        {"a column following the binary both ways is linked",
         mip("BI", {0, 2}, {1, 9}, {Row{{1, 0}, {1, -7}, 'E', 2}}), {}, 0, -1, {0, 2}, {1, 9}},
        {"no link far from the origin",
         mip("BC", {0, -2e7}, {1, 9}, {Row{{1, 0}, {1, -(9 + 2e7)}, 'E', -2e7}}), {}, 0, -1, {0, -2e7}, {1, 9}},
        {"a clique violated at the LP point",
         mip("BB", {0, 0}, {1, 1}, {Row{{0, 1}, {1, 1}, 'G', 1}}), {0.2, 0.2}, 0, -1, {0, 0}, {1, 1}},
        {"a clique satisfied at the LP point",
         mip("BB", {0, 0}, {1, 1}, {Row{{0, 1}, {1, 1}, 'G', 1}}), {0.6, 0.5}, 0, -1, {0, 0}, {1, 1}},
        {"report-only mode applies and records nothing",
         mip("BCC", {0, 0, 0}, {1, 10, 10}, {Row{{1, 0}, {1, 3}, 'G', 3}, Row{{1, 0}, {1, -5}, 'G', 0}, Row{{2, 0}, {1, -4}, 'G', 0}}), {}, -1, -1,
         {0, 0, 0}, {1, 10, 10}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        ProbeBench b(env(), t.mip);
        b.with_tables();
        // Starts at a value no case expects, so a probe that leaves the output unwritten fails the
        // comparison below.
        int bad = -2;
        std::int32_t fixings = 0, tightenings = 0, length = 0;
        ASSERT_EQ(b.probe(0, t.mode, t.x.empty() ? nullptr : t.x.data(), &bad, &fixings, &tightenings, &length), 0);
        EXPECT_EQ(bad, t.bad_direction);
        for (int j = 0; j < t.mip.n(); ++j) {
            EXPECT_DOUBLE_EQ(b.lb()[j], t.lb[j]) << "column " << j;
            EXPECT_DOUBLE_EQ(b.ub()[j], t.ub[j]) << "column " << j;
        }
        // Both propagation queues must be empty after a probe, whichever way it ended; a leftover
        // entry would be carried into the next probe that uses the same queues.
        EXPECT_EQ(b.rows()->queued + b.lits()->queued, 0);
        const std::string name = t.name;
        if (name.rfind("direction 0", 0) == 0) {
            EXPECT_EQ(b.logs()[1].restored, 0);  // direction 1 never probed
            EXPECT_EQ(fixings, 1);
        }
        if (name.rfind("bounds reached", 0) == 0) {
            // Only x1's lower bound moves, from 0 to 3. The stronger bounds of direction 1 survive
            // as implications: x1 >= 5 and x2 >= 4 when x0 = 1. Direction 0 gives x2 >= 0, which
            // is already the column's own bound, so no entry may be stored for it.
            EXPECT_EQ(tightenings, 1);
            EXPECT_TRUE(has_implication(b.implications(), 0, 1, 1, 'L', 5));
            EXPECT_TRUE(has_implication(b.implications(), 0, 1, 2, 'L', 4));
            EXPECT_FALSE(has_implication(b.implications(), 0, 0, 2, 'L', 0));
        }
        if (name.rfind("a column following", 0) == 0) {
            EXPECT_EQ(impl_link_count(b.links()), 1);
            std::uint64_t work = 0;
            // Asks for 1 * x1 + 0 in terms of its root column. The row x1 - 7x0 = 2 puts x1 at 2
            // and 9 for the two values of x0, hence the multiplier 9 - 2 = 7 and the constant 2.
            const link_affine a = impl_link_find_root(b.links(), 1, 1.0, 0.0, &work);
            EXPECT_EQ(a.root, 0);
            EXPECT_DOUBLE_EQ(a.mult, 7);
            EXPECT_DOUBLE_EQ(a.constant, 2);
        }
        if (name.rfind("no link", 0) == 0) {
            EXPECT_EQ(impl_link_count(b.links()), 0);
        }
        if (name.rfind("a clique violated", 0) == 0) {
            // x0 + x1 >= 1 means that the two columns are not both 0, a clique on their
            // complements. At (0.2, 0.2) the complements sum to 1.6, above 1, so the clique is
            // kept.
            EXPECT_TRUE(has_clique(b.cliques(), -1, -2));
        }
        if (name.rfind("a clique satisfied", 0) == 0) {
            // At (0.6, 0.5) the complements sum to 0.9, so the same clique cuts nothing off at the
            // LP point and is not stored.
            EXPECT_EQ(clq_get_count(b.cliques()), 0);
        }
        if (name.rfind("report-only", 0) == 0) {
            EXPECT_EQ(length, 1);  // the common lower bound 3 of column 1, not applied
            EXPECT_EQ(impl_count(b.implications()), 0);
            EXPECT_EQ(clq_get_count(b.cliques()), 0);
            EXPECT_EQ(fixings + tightenings, 0);
        }
    }
}

// A model over columns with lower bounds 0.
TinyMip mip(const char* types, std::vector<double> ub, std::vector<Row> rows) {
    TinyMip t;
    t.types = types;
    // The length comes from the type string, so types has to be set first.
    t.lb.assign(t.types.size(), 0.0);
    t.ub = std::move(ub);
    t.rows = std::move(rows);
    return t;
}

// Row slacks: which rows have one that takes only 0 and 1, and a slack
// probe at 1 that contradicts makes the row an equality (its slack's upper
// bound 0, its sense 'E' only when sense changes are allowed), leaving the
// columns and the activities as they were.
TEST_F(ProbeBinary, SlackProbesMakeEqualities) {
    struct Kind {
        const char* name;
        TinyMip mip;
        bool binary_slack;
    };
    // Row 0 qualifies when its slack can only be 0 or 1 over the box. The covering row has a
    // largest activity of 3 against a right-hand side of 2, so its surplus is at most 1. With x0 +
    // x1 + x2 <= 2 the slack reaches 2, and a continuous column or a coefficient of 0.5 allows
    // values in between.
    const std::vector<Kind> kinds = {
        {"packing row", mip("BBB", {1, 1, 1}, {Row{{0, 1, 2}, {1, 1, 1}, 'L', 1}}), true},
        {"covering row", mip("BBB", {1, 1, 1}, {Row{{0, 1, 2}, {1, 1, 1}, 'G', 2}}), true},
        {"room for two", mip("BBB", {1, 1, 1}, {Row{{0, 1, 2}, {1, 1, 1}, 'L', 2}}), false},
        {"a continuous column", mip("BBC", {1, 1, 1}, {Row{{0, 1, 2}, {1, 1, 1}, 'L', 1}}), false},
        {"a fractional coefficient", mip("BBB", {1, 1, 1}, {Row{{0, 1, 2}, {1, 0.5, 1}, 'L', 1}}), false},
        {"an equality", mip("BBB", {1, 1, 1}, {Row{{0, 1, 2}, {1, 1, 1}, 'E', 1}}), false},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        ProbeBench b(env(), k.mip);
        EXPECT_EQ(probe_row_has_binary_slack(b.ctx()->view, b.lb().data(), b.ub().data(), 0, nullptr),
                  k.binary_slack);
    }
    // x0 + x1 <= 1 and x0 + x1 + x2 >= 1 with x2 fixed at 0: neither slack
    // can be 1. x0 + x1 <= 1 alone can be slack.
    const TinyMip tight = mip("BBB", {1, 1, 0}, {Row{{0, 1}, {1, 1}, 'L', 1}, Row{{0, 1, 2}, {1, 1, 1}, 'G', 1}});
    const TinyMip loose = mip("BB", {1, 1}, {Row{{0, 1}, {1, 1}, 'L', 1}});
    struct Case {
        const char* name;
        const TinyMip* mip;
        int change_sense;
        std::int32_t row;
        bool equality;
    };
    // With x2 = 0, a slack of 1 in the packing row gives x0 + x1 = 0, which the covering row
    // forbids. A slack of 1 in the covering row needs x0 = x1 = 1, which the packing row forbids.
    // In the loose model x0 = x1 = 0 is a point with slack 1, so the row must stay an inequality.
    for (const Case& t : {Case{"packing row, senses may change", &tight, 1, 0, true},
                          Case{"covering row, senses may change", &tight, 1, 1, true},
                          Case{"packing row, senses stay", &tight, 0, 0, true},
                          Case{"a slack that can be 1", &loose, 1, 0, false}}) {
        SCOPED_TRACE(t.name);
        ProbeBench b(env(), *t.mip);
        const int n = t.mip->n(), m = static_cast<int>(t.mip->rows.size());
        // Having a 0-1 slack is the precondition of probe_row_slack, so it is established before
        // each call.
        ASSERT_TRUE(probe_row_has_binary_slack(b.ctx()->view, b.lb().data(), b.ub().data(), t.row, nullptr));
        // Only the n column bounds are saved. The slack of row i sits at index n + i of the same
        // arrays, and its upper bound is the one entry the probe is expected to change.
        const std::vector<double> lb(b.lb().begin(), b.lb().begin() + n), ub(b.ub().begin(), b.ub().begin() + n);
        const std::vector<double> min_act = b.min_act(), max_act = b.max_act();
        std::int32_t equalities = 0;
        double work = 0;
        ASSERT_EQ(probe_row_slack(env(), b.ctx(), b.logs(), b.rows(), b.lits(), t.row, t.change_sense,
                                  &equalities, b.work_arrays(), &work),
                  0);
        EXPECT_EQ(equalities, t.equality ? 1 : 0);
        // An upper bound of 1e75 stands for none. The slack gets 0 even when senses must stay, so
        // the equality can be read from the bound alone.
        EXPECT_EQ(b.ub()[n + t.row], t.equality ? 0.0 : 1e75);
        const char sense = t.mip->rows[static_cast<std::size_t>(t.row)].sense;
        EXPECT_EQ(b.ctx()->sense[t.row], t.equality && t.change_sense != 0 ? 'E' : sense);
        EXPECT_GT(work, 0);
        for (int j = 0; j < n; ++j) {
            EXPECT_EQ(b.lb()[j], lb[j]) << "column " << j;
            EXPECT_EQ(b.ub()[j], ub[j]) << "column " << j;
        }
        for (int i = 0; i < m; ++i) {
            // Activities are updated while bounds move and are taken back afterwards, so they are
            // compared within a small tolerance, whereas the column bounds above must match
            // exactly.
            EXPECT_NEAR(b.min_act()[i], min_act[i], 1e-12) << "row " << i;
            EXPECT_NEAR(b.max_act()[i], max_act[i], 1e-12) << "row " << i;
        }
        EXPECT_EQ(b.rows()->queued + b.lits()->queued, 0);
    }
}

// Random small models: probe every binary in turn, then every feasible
// point of the original box must satisfy the final bounds, every
// implication (on a column or on a row's slack), clique and link recorded.
TEST_F(ProbeBinary, EverythingRecordedHoldsAtAllFeasiblePoints) {
    std::mt19937 rng(5);
    int recorded = 0, infeasible_models = 0, slack_targets = 0;
    for (int model = 0; model < 60; ++model) {
        SCOPED_TRACE(model);
        TinyMip mip;
        const int n = 6;
        for (int j = 0; j < n; ++j) {
            // Five binaries and one integer column in 0..4 leave at most 2^5 * 5 = 160 points, few
            // enough to check every recorded fact at each of them.
            const bool integer = j == n - 1;
            mip.types.push_back(integer ? 'I' : 'B');
            mip.lb.push_back(0);
            mip.ub.push_back(integer ? 4.0 : 1.0);
        }
        const int m = 3 + static_cast<int>(rng() % 3);
        for (int r = 0; r < m; ++r) {
            Row row;
            for (int j = 0; j < n; ++j)
                if (rng() % 3 != 0) {
                    row.cols.push_back(j);
                    // The draw is cast to int before 3 is subtracted, because the generator is
                    // unsigned and a small draw would wrap around. Coefficients run from -3 to 3,
                    // and a 0 stays in the row as an explicit entry.
                    row.vals.push_back(static_cast<double>(static_cast<int>(rng() % 7) - 3));
                }
            // 'L' appears twice, so it is drawn half of the time and 'G' and 'E' a quarter each.
            row.sense = "LLGE"[rng() % 4];
            row.rhs = static_cast<double>(static_cast<int>(rng() % 5) - 1);
            mip.rows.push_back(row);
        }
        // The points are taken from the original box before any probe, since measuring against
        // tightened bounds would hide a bound that cuts off a feasible point.
        const auto points = mip.points(mip.lb, mip.ub);
        ProbeBench b(env(), mip);
        b.with_tables();
        b.with_slack_buffers();
        std::vector<double> x(n, 0.5);
        int status = 0;
        // The last column is the integer one and is not probed. The bench is kept across the loop,
        // so each probe builds on the bounds and table entries of the earlier ones, and the loop
        // stops at the first nonzero status.
        for (int j = 0; j < n - 1 && status == 0; ++j) {
            // An earlier probe may have fixed this binary, which leaves no two directions to
            // compare.
            if (b.lb()[j] > 0.5 || b.ub()[j] < 0.5) continue;
            int bad = 0;
            std::int32_t fixings = 0, tightenings = 0, length = 0;
            status = b.probe(j, 1, x.data(), &bad, &fixings, &tightenings, &length);
        }
        // Infeasible is the only failure accepted, and the enumeration must agree that there is no
        // point. The converse is not demanded: probing may finish normally on a model without
        // points.
        if (status != 0) {
            EXPECT_EQ(status, ZLMMIP_INFEASIBLE);
            EXPECT_TRUE(points.empty());
            ++infeasible_models;
            continue;
        }
        for (const auto& p : points) {
            for (int j = 0; j < n; ++j) {
                EXPECT_GE(p[j], b.lb()[j] - 1e-9);
                EXPECT_LE(p[j], b.ub()[j] + 1e-9);
            }
            implication_table* t = b.implications();
            for (std::int64_t q = 0; q < impl_count(t); ++q) {
                std::int32_t eb = 0, ev = 0, et = 0, src = 0;
                char ek = 0;
                double beta = 0;
                impl_entry_at(t, q, &eb, &ev, &et, &ek, &beta, &src);
                // Entries with an infinite bound say nothing, and an implication only binds at
                // points where its binary has the stated value.
                if (std::fabs(beta) >= 1e75 || p[eb] != ev) continue;
                // Targets from n upwards are row slacks, target n + i being the slack of row i,
                // which is computed from the point.
                const double value = et < n ? p[et] : mip.slack(p, et - n);
                if (ek == 'L') {
                    EXPECT_GE(value, beta - 1e-9) << "target " << et;
                }
                else EXPECT_LE(value, beta + 1e-9) << "target " << et;
            }
            clique_table* c = b.cliques();
            for (std::int32_t i = 0; i < clq_get_count(c); ++i) {
                double sum = 0;
                for (std::int32_t k = 0; k < clq_get_size(c, i); ++k) {
                    const std::int32_t lit = clq_get_literals(c, i)[k];
                    // A positive literal counts the column's value and a negative one its
                    // complement; at most one literal of a clique may be true.
                    sum += lit > 0 ? p[lit - 1] : 1 - p[-lit - 1];
                }
                EXPECT_LE(sum, 1 + 1e-9);
            }
            for (int k = 0; k < n; ++k) {
                std::uint64_t work = 0;
                // Starting from multiplier 1 and constant 0 expresses column k itself through its
                // root. The relation is checked for every column, linked or not.
                const link_affine a = impl_link_find_root(b.links(), k, 1.0, 0.0, &work);
                EXPECT_NEAR(p[k], a.mult * p[a.root] + a.constant, 1e-9) << "link of " << k;
            }
        }
        recorded += static_cast<int>(impl_count(b.implications())) + clq_get_count(b.cliques()) +
                    impl_link_count(b.links());
        for (std::int64_t q = 0; q < impl_count(b.implications()); ++q) {
            std::int32_t et = 0;
            impl_entry_at(b.implications(), q, nullptr, nullptr, &et, nullptr, nullptr, nullptr);
            slack_targets += et >= n ? 1 : 0;
        }
    }
    // These counts keep the test from passing emptily: enough facts, some of them about slacks,
    // and at least one infeasible model must have come up.
    EXPECT_GT(recorded, 20);
    EXPECT_GT(slack_targets, 5);
    EXPECT_GT(infeasible_models, 0);
}

// The relaxation's reduced costs price what a probe pushes off its bounds:
// above the cutoff the direction is cut off like a contradiction, below it
// the price becomes the cutoff threshold of the other value. Objective 10;
// x0 and x1 (and x2) cost rise_lower per unit off their lower bounds and
// rise_upper off their upper bounds.
TEST_F(ProbeBinary, ReducedCostsCutProbesOffAndLeaveThresholds) {
    // x0 = 1 forces x1 >= 2: direction 1 costs 1 + 3 x 2 = 17.
    const TinyMip raises = mip("BC", {1, 10}, {Row{{1, 0}, {1, -2}, 'G', 0}});
    // x0 = 1 forces x1 <= 5 from its upper bound 10: 10 + 1 + 2 x 5 = 21.
    const TinyMip lowers = mip("BC", {1, 10}, {Row{{1, 0}, {1, 5}, 'L', 10}});
    struct Case {
        const char* name;
        const TinyMip* mip;
        std::vector<double> rise_lower, rise_upper;
        double cutoff;
        int bad_direction;
        double ub0;         // x0's upper bound after the probe
        double threshold;   // recorded for x0 = 1 (kCftNone: none)
    };
    // The price is the objective plus each forced move times its rate: 10 + 1 * 1 + 3 * 2 = 17 for
    // the first model. A cutoff of 16.5 lies below it and removes the direction, while a cutoff of
    // exactly 17 does not, so the comparison is strict. When a direction is removed, x0 = 1 is
    // gone and no threshold is left for it.
    const std::vector<Case> cases = {
        {"no incumbent: the price of x0 = 1 is kept", &raises, {1, 3}, {0, 0}, 1e75, -1, 1, 17},
        {"a cutoff below the price fixes x0 = 0", &raises, {1, 3}, {0, 0}, 16.5, 1, 0, kCftNone},
        {"a cutoff at the price keeps the direction", &raises, {1, 3}, {0, 0}, 17, -1, 1, 17},
        {"an upper bound pushed down is priced too", &lowers, {1, 0}, {0, 2}, 1e75, -1, 1, 21},
        {"a price that does not rise records nothing", &raises, {0, 0}, {0, 0}, 1e75, -1, 1, kCftNone},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        ProbeBench b(env(), *t.mip);
        b.with_tables();
        int status = 0;
        cutoff_fixing_table* table = branch_cft_create(env(), static_cast<int>(t.mip->rows.size()), t.mip->n(), &status);
        ASSERT_EQ(status, 0);
        // The context receives only the address, so rc and the vectors it points into must stay
        // alive until the probe has returned.
        const probe_rc_test rc{t.rise_lower.data(), t.rise_upper.data(), 10.0, t.cutoff, table};
        b.ctx()->rc = &rc;
        int bad = -2;
        std::int32_t fixings = 0, tightenings = 0, length = 0;
        ASSERT_EQ(b.probe(0, 0, nullptr, &bad, &fixings, &tightenings, &length), 0);
        EXPECT_EQ(bad, t.bad_direction);
        EXPECT_EQ(b.ub()[0], t.ub0);
        EXPECT_NEAR(branch_cft_bound_for(table, 0, 1), t.threshold, 1e-9);
        // Direction 0 moves nothing: no price above the objective.
        EXPECT_EQ(branch_cft_bound_for(table, 0, 0), kCftNone);
        branch_cft_free(env(), &table);
    }

    // The slack of x0 + x1 <= 1 over binaries at 1 takes x1 off its upper
    // bound at a price of 4: its threshold, or an equality below the cutoff.
    const TinyMip packing = mip("BB", {1, 1}, {Row{{0, 1}, {1, 1}, 'L', 1}});
    // A slack of 1 means x0 + x1 = 0, so both columns leave their upper bound of 1. Only x1 has a
    // rate there, which gives 10 + 4 * 1 = 14. A cutoff of 13 rules this out and turns the row
    // into an equality; without an incumbent 14 is stored as the threshold.
    const std::vector<double> rise_lower = {0, 0}, rise_upper = {0, 4};
    for (const double cutoff : {1e75, 13.0}) {
        SCOPED_TRACE(cutoff);
        ProbeBench b(env(), packing);
        int status = 0;
        cutoff_fixing_table* table = branch_cft_create(env(), 1, 2, &status);
        ASSERT_EQ(status, 0);
        const probe_rc_test rc{rise_lower.data(), rise_upper.data(), 10.0, cutoff, table};
        b.ctx()->rc = &rc;
        std::int32_t equalities = 0;
        ASSERT_EQ(probe_row_slack(env(), b.ctx(), b.logs(), b.rows(), b.lits(), 0, 0, &equalities, b.work_arrays(),
                                  nullptr),
                  0);
        EXPECT_EQ(equalities, cutoff < 14 ? 1 : 0);
        // Two columns come first, so index 2 is the slack of row 0. The threshold table is laid
        // out the same way, with the rows after its ncols columns.
        EXPECT_EQ(b.ub()[2], cutoff < 14 ? 0.0 : 1e75);
        EXPECT_NEAR(table->threshold[table->ncols + 0], cutoff < 14 ? kCftNone : 14.0, 1e-9);
        branch_cft_free(env(), &table);
    }
}

// Random small models with rows over binaries whose slack takes only 0 and
// 1: every implication a slack probe records holds at every feasible point
// where that slack is 1.
TEST_F(ProbeBinary, SlackProbeImplicationsHoldWhereTheSlackIsOne) {
    std::mt19937 rng(11);
    int sources = 0;
    for (int model = 0; model < 80; ++model) {
        SCOPED_TRACE(model);
        TinyMip mip;
        const int n = 6;
        for (int j = 0; j < n; ++j) {
            // Columns 0 to 3 are binaries, column 4 is integer and column 5 continuous, the last
            // two in [0, 5]. They serve as targets for the implications of the slack probes.
            const bool general = j >= 4;
            mip.types.push_back(general ? (j == 4 ? 'I' : 'C') : 'B');
            mip.lb.push_back(0);
            mip.ub.push_back(general ? 5.0 : 1.0);
        }
        // Rows over the binaries, one unit from their tightest activity.
        for (int r = 0; r < 2; ++r) {
            Row row;
            double least = 0;
            for (int j = 0; j < 4; ++j)
                if (rng() % 3 != 0) {
                    const double a = static_cast<double>(static_cast<int>(rng() % 5) - 2);
                    if (a == 0) continue;
                    row.cols.push_back(j);
                    row.vals.push_back(a);
                    // Over binaries the least activity is the sum of the negative coefficients,
                    // and the largest, below, the sum of the positive ones.
                    least += std::min(a, 0.0);
                }
            if (row.cols.empty()) continue;
            row.sense = rng() % 2 == 0 ? 'L' : 'G';
            // 'L': rhs one above the least activity; 'G': one below the most.
            double most = 0;
            for (double a : row.vals) most += std::max(a, 0.0);
            // For coefficients 2 and -1 the least activity is -1 and the largest 2. 'L' gets the
            // right-hand side 0, so the feasible activities -1 and 0 leave slacks 1 and 0. 'G'
            // gets 1, so activities 1 and 2 leave surpluses 0 and 1.
            row.rhs = row.sense == 'L' ? least + 1 : most - 1;
            mip.rows.push_back(row);
        }
        // Rows tying the general columns to the binaries.
        for (int r = 0; r < 2; ++r) {
            Row row;
            for (int j = 0; j < n; ++j)
                if (j >= 4 || rng() % 2 == 0) {
                    row.cols.push_back(j);
                    row.vals.push_back(j >= 4 ? (rng() % 2 == 0 ? 1.0 : -1.0)
                                              : static_cast<double>(static_cast<int>(rng() % 7) - 3));
                }
            row.sense = "LGE"[rng() % 3];
            row.rhs = static_cast<double>(static_cast<int>(rng() % 5) - 1);
            mip.rows.push_back(row);
        }
        const auto points = mip.points(mip.lb, mip.ub);
        ProbeBench b(env(), mip);
        b.with_tables();
        b.with_slack_buffers();
        // Rows that drew no coefficient were skipped, so the number of rows is read from the
        // model.
        const int m = static_cast<int>(mip.rows.size());
        std::int32_t equalities = 0;
        for (int r = 0; r < m; ++r) {
            // The test is repeated with the current bounds for each row, and it also passes over
            // the tying rows, which contain the continuous column.
            if (!probe_row_has_binary_slack(b.ctx()->view, b.lb().data(), b.ub().data(), r, nullptr)) continue;
            ASSERT_EQ(probe_row_slack(env(), b.ctx(), b.logs(), b.rows(), b.lits(), r, 0, &equalities,
                                      b.work_arrays(), nullptr),
                      0);
        }
        implication_table* t = b.implications();
        for (std::int64_t q = 0; q < impl_count(t); ++q) {
            std::int32_t eb = 0, ev = 0, et = 0, src = 0;
            char ek = 0;
            double beta = 0;
            impl_entry_at(t, q, &eb, &ev, &et, &ek, &beta, &src);
            // Only slacks are probed here, so every source must be a slack index, n or above, at
            // the value 1.
            ASSERT_GE(eb, n);
            ASSERT_EQ(ev, 1);
            ++sources;
            for (const auto& p : points) {
                // The implication claims nothing where the source row's slack is not 1.
                if (std::fabs(mip.slack(p, eb - n) - 1) > 1e-9) continue;
                const double value = et < n ? p[et] : mip.slack(p, et - n);
                if (ek == 'L') EXPECT_GE(value, beta - 1e-9) << "source row " << eb - n << " target " << et;
                else EXPECT_LE(value, beta + 1e-9) << "source row " << eb - n << " target " << et;
            }
        }
    }
    // Guards against a run in which the slack probes record next to nothing and the loop above
    // checks nothing.
    EXPECT_GT(sources, 20);
}

}  // namespace
}  // namespace zelmo::probetest
