// A substitution of x through a row hands every other row of x the parts of
// the difference x is read through: the row's side takes b e / a and its
// terms e a_k x_k / a. The tolerance a row is held to grows with its size,
// so where those parts dwarf the row (x of range 2e-6 read off a column
// near 2.12 under an entry of 3e6, a row of side 4 turned into one of side
// 1.8e7) the substitution is refused; where x is read through parts of its
// own size it is made, whatever the entry.
#include <gtest/gtest.h>

#include <vector>

#include "presolve/aggregator/agg_aggregator.hpp"
#include "presolve/presolve_fixture.hpp"
#include "problem/problem.hpp"

namespace zelmo::test {
namespace {

// Columns x0 (range 2e-6), x1, x2 (binary-like), x3 in [1, 2], x4, x5.
// Row 0 defines x0 (its pivot a), row 1 reads it: e x0 + 2 x2 - 2 x3 >= 4.
struct growth_case {
    const char* name;
    std::vector<triplet> definition;  // row 0's entries other than x0's
    double pivot, side, entry;
    bool made;
};

class AggRowGrowth : public PresolveTest {};

TEST_F(AggRowGrowth, ASubstitutionThatGrowsItsRowsPastAHundredfoldIsRefused) {
    // kinds 1972/224: the cone head h (x1) of x0 near 2.12 with a range of
    // 4.7e-7; without the rule c1 became 8.5e6 h >= 1.8e7 + ...
    const double h_low = 2.1213199601898953, h_up = 2.1213204319480288;
    const growth_case cases[] = {
        {"read off a head near 2.12 under 3e6", {{0, 1, 1.0}}, -0.35355343478746143, 2.1213197248411593, 3e6, false},
        {"read off a head near 2.12 under 3", {{0, 1, 1.0}}, -0.35355343478746143, 2.1213197248411593, 3, true},
        {"read off two columns of its own size under 3e6", {{0, 4, -1.0}, {0, 5, -1.0}}, 1.0, 0.0, 3e6, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        small_lp s;
        s.rows = 2;
        s.cols = 6;
        s.sense = "EG";
        s.rhs = {c.side, 4};
        s.lb = {0, h_low, 0, 1, 0, 0};
        s.ub = {2e-6, h_up, 1, 2, 1e-6, 1e-6};
        s.entries.push_back({0, 0, c.pivot});
        s.entries.push_back({1, 0, c.entry});
        for (const triplet& t : c.definition) s.entries.push_back(t);
        s.entries.push_back({1, 2, 2.0});
        s.entries.push_back({1, 3, -2.0});
        zlmlp* lp = build(s);
        presolve_state* ps = load(lp);
        ASSERT_NE(ps, nullptr);
        ps->feas_tol = 1e-6;
        EXPECT_EQ(agg_substitution_precise(ps, 0, 0, c.pivot, -1, 0.0, 0.0), c.made);
    }
}

}  // namespace
}  // namespace zelmo::test
