// A small-LP oracle: random LPs of up to five columns, solved by vertex
// enumeration, against the optimizers with presolve on. Optimal problems
// must agree on the objective with a solution feasible for the original
// problem; infeasible and unbounded ones must say so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

// Checks the optimizers against brute force on 400 small problems drawn from one generator.
// random_lp fills a small_lp; best_vertex turns its rows and bounds into sides, passes each choice
// of n of their end planes to solve, and keeps the cheapest point that satisfies every side. The
// test runs best_vertex in two box sizes: no vertex in the first means infeasible, a better one in
// the larger box means unbounded, and otherwise the first value is the expected optimum.
struct small_lp {
    int n = 0, m = 0, objsen = 1;
    std::vector<double> obj, lb, ub, rhs, rng;
    std::string sense;
    std::vector<std::vector<double>> a;  // a[i][j]
};

// One linear inequality lo <= g x <= hi used by the enumeration.
struct side {
    std::vector<double> g;
    // An end of -1e30 or 1e30 marks a side that is open in that direction.
    double lo, hi;
};

// Solves the square system; false when it is singular.
bool solve(std::vector<std::vector<double>> m, std::vector<double> b, std::vector<double>& x) {
    // The matrix and right-hand side are by-value copies, so the elimination can overwrite them.
    const int n = static_cast<int>(b.size());
    for (int c = 0; c < n; ++c) {
        int p = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[p][c])) p = r;
        // The pivot is the largest entry left in the column, so a tiny one means the chosen planes
        // do not meet in a single point.
        if (std::fabs(m[p][c]) < 1e-9) return false;
        std::swap(m[p], m[c]);
        std::swap(b[p], b[c]);
        for (int r = c + 1; r < n; ++r) {
            const double f = m[r][c] / m[c][c];
            for (int k = c; k < n; ++k) m[r][k] -= f * m[c][k];
            b[r] -= f * b[c];
        }
    }
    x.assign(n, 0.0);
    for (int c = n - 1; c >= 0; --c) {
        double s = b[c];
        for (int k = c + 1; k < n; ++k) s -= m[c][k] * x[k];
        x[c] = s / m[c][c];
    }
    return true;
}

// The best vertex of the problem boxed to |x_j| <= box: false when no
// vertex is feasible. The objective is in minimising form.
bool best_vertex(const small_lp& p, double box, double* best) {
    std::vector<side> sides;
    for (int i = 0; i < p.m; ++i) {
        double lo = p.rhs[i], hi = p.rhs[i];
        if (p.sense[i] == 'L') lo = -1e30;
        if (p.sense[i] == 'G') hi = 1e30;
        // The range may have either sign: rhs 2 with range -4 gives [-2, 2], and a range of 0
        // gives an equality.
        if (p.sense[i] == 'R') lo = std::min(p.rhs[i], p.rhs[i] + p.rng[i]), hi = std::max(p.rhs[i], p.rhs[i] + p.rng[i]);
        sides.push_back({p.a[i], lo, hi});
    }
    for (int j = 0; j < p.n; ++j) {
        std::vector<double> g(p.n, 0.0);
        g[j] = 1.0;
        // The box closes open bounds, so a free column becomes [-box, box]. A nonempty region is
        // then bounded and has a vertex, which is why finding none can be read as infeasible.
        sides.push_back({g, std::max(p.lb[j], -box), std::min(p.ub[j], box)});
    }
    // Each side offers its finite ends as hyperplanes.
    struct plane {
        int side;
        double value;
    };
    std::vector<plane> planes;
    for (int s = 0; s < static_cast<int>(sides.size()); ++s) {
        if (sides[s].lo > -1e29) planes.push_back({s, sides[s].lo});
        // An equality or a fixed column gives one plane only; a second copy would just add
        // singular combinations.
        if (sides[s].hi < 1e29 && sides[s].hi != sides[s].lo) planes.push_back({s, sides[s].hi});
    }
    const int k = static_cast<int>(planes.size());
    bool found = false;
    std::vector<int> pick(p.n);
    for (int i = 0; i < p.n; ++i) pick[i] = i;
    if (p.n > k) return false;
    for (;;) {
        std::vector<std::vector<double>> m;
        std::vector<double> b;
        for (int i : pick) {
            m.push_back(sides[planes[i].side].g);
            b.push_back(planes[i].value);
        }
        std::vector<double> x;
        if (solve(m, b, x)) {
            bool ok = true;
            for (const side& s : sides) {
                double v = 0.0;
                for (int j = 0; j < p.n; ++j) v += s.g[j] * x[j];
                ok = ok && v >= s.lo - 1e-7 && v <= s.hi + 1e-7;
            }
            if (ok) {
                double f = 0.0;
                for (int j = 0; j < p.n; ++j) f += p.objsen * p.obj[j] * x[j];
                // The caller's value is written only once a feasible vertex turns up, so it stays
                // untouched when the result is false.
                if (!found || f < *best) *best = f;
                found = true;
            }
        }
        // Next combination.
        int i = p.n - 1;
        while (i >= 0 && pick[i] == k - p.n + i) --i;
        if (i < 0) break;
        // Advances the rightmost index that still has room and packs the later ones behind it.
        // With n = 2 and k = 4, {0, 3} is followed by {1, 2}, and {2, 3} is the last.
        ++pick[i];
        for (int r = i + 1; r < p.n; ++r) pick[r] = pick[r - 1] + 1;
    }
    return found;
}

small_lp random_lp(std::mt19937& rng) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    small_lp p;
    p.n = pick(1, 5);
    p.m = pick(0, 4);
    p.objsen = pick(0, 1) != 0 ? 1 : -1;
    const double inf = ZLM_INFBOUND;
    // Both arrays are read with the same index, so the pairs must stay aligned: [0, inf), free,
    // [-2, 3], fixed at 1, (-inf, 2] and [0, 5].
    const double lbs[6] = {0, -inf, -2, 1, -inf, 0};
    const double ubs[6] = {inf, inf, 3, 1, 2, 5};
    for (int j = 0; j < p.n; ++j) {
        const int b = pick(0, 5);
        p.lb.push_back(lbs[b]);
        p.ub.push_back(ubs[b]);
        p.obj.push_back(pick(-3, 3));
    }
    const char senses[] = "LGER";
    for (int i = 0; i < p.m; ++i) {
        std::vector<double> row(p.n, 0.0);
        // An entry ends up zero with chance 3/7: one third is skipped, and the draw from -3 to 3
        // can itself give 0. Whole rows and columns can be empty.
        for (int j = 0; j < p.n; ++j)
            if (pick(0, 2) != 0) row[j] = pick(-3, 3);
        p.a.push_back(row);
        // One row in ten is ranged; the rest split evenly between L, G and E.
        p.sense += senses[pick(0, 9) < 9 ? pick(0, 2) : 3];
        p.rhs.push_back(pick(-5, 5));
        p.rng.push_back(p.sense.back() == 'R' ? pick(-4, 4) : 0.0);
    }
    return p;
}

TEST(LpOracle, RandomSmallLpsAgreeWithVertexEnumeration) {
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ASSERT_EQ(st, 0);
    ZLMsetintparam(env, ZLM_PARAM_SIMDISPLAY, 0);
    // Every solve starts from nothing, with presolve.
    ZLMsetintparam(env, ZLM_PARAM_ADVIND, 0);
    ZLMLPptr lp = ZLMcreateprob(env, &st, "oracle");
    // The fixed seed repeats the same problems on each run with a given standard library. Adding
    // or reordering a draw in random_lp changes the problems that follow.
    std::mt19937 rng(20261217);
    int optimal = 0, infeasible = 0, unbounded = 0;
    for (int t = 0; t < 400; ++t) {
        const small_lp p = random_lp(rng);
        SCOPED_TRACE("problem " + std::to_string(t));
        std::vector<int> beg, cnt, ind;
        std::vector<double> val;
        for (int j = 0; j < p.n; ++j) {
            // The matrix goes in by columns; an empty column gets a count of 0 and the start of
            // the next one.
            beg.push_back(static_cast<int>(ind.size()));
            for (int i = 0; i < p.m; ++i)
                if (p.a[i][j] != 0.0) {
                    ind.push_back(i);
                    val.push_back(p.a[i][j]);
                }
            cnt.push_back(static_cast<int>(ind.size()) - beg.back());
        }
        // Room for one entry each, so that no array is missing when empty.
        std::vector<double> rhs = p.rhs, rng = p.rng;
        std::string sense = p.sense;
        rhs.push_back(0.0);
        rng.push_back(0.0);
        sense.push_back('L');
        ind.push_back(0);
        val.push_back(0.0);
        ASSERT_EQ(ZLMcopylp(env, lp, p.n, p.m, p.objsen, p.obj.data(), rhs.data(), sense.data(), beg.data(),
                            cnt.data(), ind.data(), val.data(), p.lb.data(), p.ub.data(), rng.data()),
                  0);
        ASSERT_EQ((t % 2 == 0 ? ZLMprimopt : ZLMdualopt)(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        double f1 = 0.0, f2 = 0.0;
        if (!best_vertex(p, 1e4, &f1)) {
            ++infeasible;
            EXPECT_TRUE(stat == ZLM_STAT_INFEASIBLE || stat == ZLM_STAT_INForUNBD) << stat;
            continue;
        }
        best_vertex(p, 2e4, &f2);
        // A bounded optimum does not move when the box doubles, while an unbounded one follows it:
        // minimising -x over x >= 0 gives -1e4, then -2e4.
        if (f2 < f1 - 1e-6) {
            ++unbounded;
            EXPECT_TRUE(stat == ZLM_STAT_UNBOUNDED || stat == ZLM_STAT_INForUNBD) << stat;
            continue;
        }
        ++optimal;
        ASSERT_EQ(stat, ZLM_STAT_OPTIMAL);
        double obj = 0.0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &obj), 0);
        // The enumeration minimises, so a maximum changes sign first: an optimum of 15 is compared
        // as -15.
        EXPECT_NEAR(p.objsen * obj, f1, 1e-7 * std::max(1.0, std::fabs(f1)));
        // Several points can share the optimum, so x is tested for feasibility and not against the
        // vertex found.
        std::vector<double> x(p.n);
        ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, p.n - 1), 0);
        for (int j = 0; j < p.n; ++j) {
            EXPECT_GE(x[j], p.lb[j] - 1e-7);
            EXPECT_LE(x[j], p.ub[j] + 1e-7);
        }
        for (int i = 0; i < p.m; ++i) {
            double v = 0.0;
            for (int j = 0; j < p.n; ++j) v += p.a[i][j] * x[j];
            const char s = p.sense[i];
            if (s == 'L' || s == 'E') {
                EXPECT_LE(v, p.rhs[i] + 1e-7);
            }
            if (s == 'G' || s == 'E') {
                EXPECT_GE(v, p.rhs[i] - 1e-7);
            }
            if (s == 'R') {
                EXPECT_GE(v, std::min(p.rhs[i], p.rhs[i] + p.rng[i]) - 1e-7);
                EXPECT_LE(v, std::max(p.rhs[i], p.rhs[i] + p.rng[i]) + 1e-7);
            }
        }
    }
    // The draw covers every outcome.
    EXPECT_GT(optimal, 50);
    EXPECT_GT(infeasible, 10);
    EXPECT_GT(unbounded, 10);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace
