// The column passes inside the MIP presolve against enumeration on small
// random MIPs with the structures they look for (rows switched by a binary,
// covering rows of singletons, packing pairs, two-value columns). Primal
// reductions alone must keep every integer point: the uncrushed points of
// the reduced problem are exactly the original's. With dual reductions the
// optimum must survive and its uncrushed point be feasible.
#include <set>

#include "mip/presolve/brute_force.hpp"
#include "mip/presolve/columns/column_passes.hpp"
#include "mip/presolve/presolve_rounds.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"

namespace zelmo::test {
namespace {

// Every feasible point of the box (all columns integer and bounded).
std::vector<std::vector<double>> feasible_points(const dense_mip& p) {
    std::vector<std::vector<double>> out;
    std::vector<double> x(static_cast<std::size_t>(p.n));
    std::function<void(int)> walk = [&](int j) {
        if (j == p.n) {
            if (feasible(p, x, 1e-9)) out.push_back(x);
            return;
        }
        for (double v = std::ceil(p.lb[j] - 1e-9); v <= p.ub[j] + 1e-9; v += 1) {
            x[j] = v;
            walk(j + 1);
        }
    };
    walk(0);
    return out;
}

void add_column(small_lp& s, double lo, double up, double cost, char type) {
    ++s.cols;
    s.lb.push_back(lo);
    s.ub.push_back(up);
    s.obj.push_back(cost);
    s.ctype += type;
}

void add_row(small_lp& s, const std::vector<std::pair<int, double>>& terms, char sense, double rhs) {
    for (const auto& [j, a] : terms) s.entries.push_back({s.rows, j, a});
    s.sense += sense;
    s.rhs.push_back(rhs);
    ++s.rows;
}

// A random MIP with one of the structures the column passes reduce.
small_lp structured_mip(std::mt19937& rng, int trial) {
    std::uniform_int_distribution<int> unit(0, 99), cost(-3, 3);
    small_lp s = random_mip(rng, 2 + trial % 3, 1 + trial % 2);
    switch (trial % 4) {
        case 0: {
            // a0 x0 + a1 x1 - M z <= least activity: z = 0 holds both at the
            // bound where they contribute least.
            const int z = s.cols;
            add_column(s, 0, 1, 1 + unit(rng) % 3, 'B');
            double least = 0, range = 0;
            std::vector<std::pair<int, double>> terms;
            for (int j = 0; j < 2; ++j) {
                const double a = unit(rng) < 50 ? 1.0 : -2.0;
                least += a > 0 ? a * s.lb[j] : a * s.ub[j];
                range += std::fabs(a) * (s.ub[j] - s.lb[j]);
                terms.push_back({j, a});
            }
            terms.push_back({z, -(unit(rng) < 60 ? range : range - 1)});
            add_row(s, terms, 'L', least);
            break;
        }
        case 1: {
            // Three integer singletons covering a row.
            const int first = s.cols;
            for (int k = 0; k < 3; ++k) add_column(s, 0, 1 + unit(rng) % 2, cost(rng), 'I');
            add_row(s, {{first, 1}, {first + 1, 1}, {first + 2, 1}}, 'G', 2);
            break;
        }
        case 2: {
            // A packing pair; the first one also uses a row of the rest, so
            // the second one dominates it unless it costs more.
            const int a = s.cols;
            const double c = -1 - unit(rng) % 3;
            add_column(s, 0, 1, c + unit(rng) % 2, 'B');
            add_column(s, 0, 1, c, 'B');
            add_row(s, {{a, 1}, {a + 1, 1}}, 'L', 1);
            add_row(s, {{a, 1}, {0, 1}}, 'L', s.ub[0]);
            break;
        }
        default: {
            // Two-value columns: integers over [l, l + 1].
            for (int k = 0; k < 2; ++k) add_column(s, 1 + k, 2 + k, cost(rng), 'I');
            add_row(s, {{s.cols - 2, 2}, {s.cols - 1, -1}, {0, 1}}, 'L', 3 + s.ub[0]);
            break;
        }
    }
    return s;
}

class ColumnPassesBrute : public BruteForce {
protected:
    void SetUp() override {
        BruteForce::SetUp();
        ASSERT_EQ(param_set_int(env_, 2146, 2), 0);  // two-value columns
        ASSERT_EQ(param_set_int(env_, 2180, 4), 0);  // disaggregation in and after the rounds
        ASSERT_EQ(param_set_int(env_, 1069, 1), 0);  // the dual singleton pass
    }
};

TEST_F(ColumnPassesBrute, PrimalReductionsKeepEveryIntegerPoint) {
    ASSERT_EQ(param_set_int(env_, ZLM_PARAM_REDUCE, 1), 0);
    std::mt19937 rng(9005);
    int reduced = 0, split = 0;
    for (int trial = 0; trial < 120; ++trial) {
        SCOPED_TRACE(trial);
        zlmlp* lp = build(structured_mip(rng, trial));
        const dense_mip orig = read_problem(lp);
        const auto points = feasible_points(orig);
        const std::set<std::vector<double>> want(points.begin(), points.end());
        const int rc = mpre_presolve(env_, lp, 0);
        if (rc == ZLMERR_PRESLV_INF) {
            EXPECT_TRUE(want.empty());
            continue;
        }
        ASSERT_EQ(rc, 0);
        if (lp->presolve == nullptr) continue;
        split += lp->presolve->rows_added;
        const zlmlp* red = lp->presolve->reduced_lp;
        std::set<std::vector<double>> got;
        std::vector<double> x(static_cast<std::size_t>(orig.n));
        if (red == nullptr) {
            ASSERT_EQ(post_uncrush_x(env_, lp, x.data(), nullptr, orig.n), 0);
            got.insert(x);
        } else {
            ++reduced;
            // Every original point crushes onto a point of the reduced problem.
            const dense_mip r = read_problem(red);
            std::vector<double> y(static_cast<std::size_t>(r.n));
            for (const std::vector<double>& p : points) {
                ASSERT_EQ(post_crush_x(env_, lp, p.data(), y.data()), 0);
                EXPECT_TRUE(feasible(r, y, 1e-6));
            }
            for (const std::vector<double>& y : feasible_points(r)) {
                ASSERT_EQ(post_uncrush_x(env_, lp, x.data(), y.data(), orig.n), 0);
                for (double& v : x) v = std::round(v);
                got.insert(x);
            }
        }
        EXPECT_EQ(got, want);
    }
    EXPECT_GT(reduced, 40);
    EXPECT_GT(split, 10);  // rows the disaggregation added
}

TEST_F(ColumnPassesBrute, DualReductionsKeepAnOptimum) {
    std::mt19937 rng(9006);
    int count[7] = {};
    for (int trial = 0; trial < 160; ++trial) {
        SCOPED_TRACE(trial);
        std::string why;
        const verdict v = check(structured_mip(rng, trial), false, &why);
        ++count[static_cast<int>(v)];
        EXPECT_NE(v, verdict::wrong) << why;
    }
    // With the row passes on too, most problems are emptied outright.
    EXPECT_GE(count[static_cast<int>(verdict::reduced)], 1);
    EXPECT_GT(count[static_cast<int>(verdict::reduced)] + count[static_cast<int>(verdict::emptied)], 55);
    EXPECT_EQ(count[static_cast<int>(verdict::open)], 0);
}

// With the other dual column passes switched off the dominated binaries and
// the singleton covers are left to do the work themselves.
TEST_F(ColumnPassesBrute, DominanceAloneKeepsAnOptimum) {
    const std::uint64_t others = 1u << kMpreSkipDualParallelColumns | 1u << kMpreSkipFreeSingletons |
                                 1u << kMpreSkipDualFix | 1u << kMpreSkipColumnSingletons | 1u << kMpreSkipDualBounds;
    ASSERT_EQ(param_set_long(env_, 2189, static_cast<long long>(others)), 0);
    std::mt19937 rng(9007);
    int count[7] = {};
    for (int trial = 0; trial < 160; ++trial) {
        SCOPED_TRACE(trial);
        std::string why;
        const verdict v = check(structured_mip(rng, trial), false, &why);
        ++count[static_cast<int>(v)];
        EXPECT_NE(v, verdict::wrong) << why;
    }
    EXPECT_GT(count[static_cast<int>(verdict::reduced)], 15);
}

// Module counts g of positive cost that buy capacity k g for an integer f
// of its own bound, f then used in a row of the rest: bounds lowered to
// where the capacity row always holds must keep an optimum.
TEST_F(ColumnPassesBrute, ModuleBoundsKeepAnOptimum) {
    std::mt19937 rng(9008);
    std::uniform_int_distribution<int> unit(0, 99);
    int count[7] = {};
    for (int trial = 0; trial < 120; ++trial) {
        SCOPED_TRACE(trial);
        small_lp s = random_mip(rng, 2 + trial % 3, 1 + trial % 2);
        const int g = s.cols;
        add_column(s, 0, 4 + unit(rng) % 3, 1 + unit(rng) % 4, 'I');
        add_column(s, 0, 2 + unit(rng) % 4, -(unit(rng) % 3), 'I');
        add_row(s, {{g + 1, 1}, {g, -(2.0 + unit(rng) % 2)}}, 'L', 0);
        s.entries.push_back({unit(rng) % 2 == 0 ? 0 : s.rows - 2, g + 1, unit(rng) < 50 ? 1.0 : -1.0});
        std::string why;
        const verdict v = check(s, false, &why);
        ++count[static_cast<int>(v)];
        EXPECT_NE(v, verdict::wrong) << why;
    }
    EXPECT_GT(count[static_cast<int>(verdict::reduced)] + count[static_cast<int>(verdict::emptied)], 40);
    EXPECT_EQ(count[static_cast<int>(verdict::open)], 0);
}


// Small binary QPs, Q = B'B (positive semi-definite), through the whole
// presolve with the products made linear: the reduced problem is a linear
// MIP whose enumerated optimum, uncrushed, is an optimum of the quadratic
// objective.
TEST_F(BruteForce, BinaryQpLinearizedKeepsItsOptimum) {
    ASSERT_EQ(param_set_int(env_, ZLM_PARAM_QTOLININD, 1), 0);
    std::mt19937 rng(9010);
    std::uniform_int_distribution<int> small(-2, 2);
    int linear = 0;
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE(trial);
        const int n = 3 + trial % 3;
        small_lp s = random_mip(rng, n, 1 + trial % 2);
        for (int j = 0; j < n; ++j) s.lb[j] = 0, s.ub[j] = 1, s.ctype[j] = 'B';
        for (double& r : s.rhs) r = std::max(r, 0.0);
        std::vector<double> B(static_cast<std::size_t>(2 * n));
        for (double& b : B) b = small(rng);
        std::vector<double> Q(static_cast<std::size_t>(n * n));
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) Q[i * n + j] = B[i] * B[j] + B[n + i] * B[n + j];
        zlmlp* lp = build(s);
        std::vector<std::int64_t> beg;
        std::vector<int> cnt, ind;
        std::vector<double> val;
        for (int j = 0; j < n; ++j) {
            beg.push_back(static_cast<std::int64_t>(ind.size()));
            for (int i = 0; i < n; ++i)
                if (Q[i * n + j] != 0) ind.push_back(i), val.push_back(Q[i * n + j]);
            cnt.push_back(static_cast<int>(ind.size() - beg.back()));
        }
        ASSERT_EQ(qp_copy_quad(env_, lp, beg.data(), cnt.data(), ind.data(), val.data()), 0);
        const dense_mip orig = read_problem(lp);
        auto value = [&](const std::vector<double>& x) {
            double v = objective(orig, x);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) v += 0.5 * x[i] * Q[i * n + j] * x[j];
            return v;
        };
        bool found = false;
        double best = 0;
        for (int mask = 0; mask < (1 << n); ++mask) {
            std::vector<double> x(static_cast<std::size_t>(n));
            for (int j = 0; j < n; ++j) x[j] = (mask >> j) & 1;
            if (feasible(orig, x, 1e-9) && (!found || value(x) < best)) best = value(x), found = true;
        }
        const int rc = mpre_presolve(env_, lp, 0);
        if (!found) {
            EXPECT_TRUE(rc == ZLMERR_PRESLV_INF || rc == ZLMERR_PRESLV_INForUNBD) << rc;
            continue;
        }
        ASSERT_EQ(rc, 0);
        ASSERT_NE(lp->presolve, nullptr);
        const zlmlp* red = lp->presolve->reduced_lp;
        std::vector<double> x(static_cast<std::size_t>(n)), y;
        if (red != nullptr) {
            if (lp_has_qobj_type(red)) continue;
            ++linear;
            double rbest = 0;
            bool complete = false;
            ASSERT_TRUE(enumerate(read_problem(red), &rbest, &y, &complete));
            ASSERT_TRUE(complete);
        }
        ASSERT_EQ(post_uncrush_x(env_, lp, x.data(), red != nullptr ? y.data() : nullptr, n), 0);
        EXPECT_TRUE(feasible(orig, x, 1e-6));
        EXPECT_NEAR(value(x), best, 1e-6);
    }
    EXPECT_GT(linear, 15);
}

}  // namespace
}  // namespace zelmo::test
