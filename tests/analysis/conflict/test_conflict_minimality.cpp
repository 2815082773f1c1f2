// Minimality of the conflicts the search reports, against brute force: on
// small random infeasible problems over six binaries with rows, a special
// ordered set and indicators (fixed seeds), every mode's conflict has no
// integer point, and without any one of its members it has one: the full
// solver decides in modes 5 and 6, and it checks what propagation and
// presolve found in modes 0, 2 and 3.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

// Draws a small problem from a seed, keeps it only if enumerating all 0-1 points finds none that
// fits, and loads the same problem into the solver. The test then refines it and enumerates again,
// with the groups the solver kept and with each of those left out in turn. Everything rests on one
// group numbering, shared by the enumeration and the arrays handed to the solver: rows first, then
// the set, then the indicators.
constexpr int kCols = 6;

struct lin_row {
    std::vector<int> ind;
    std::vector<double> val;
    char sense;
    double rhs;
    bool holds(const int* x) const {
        // An empty row has activity 0, so with sense L and right-hand side -1 no point meets it
        // and that row alone is a conflict.
        double a = 0;
        for (std::size_t k = 0; k < ind.size(); ++k) a += val[k] * x[ind[k]];
        return sense == 'L' ? a <= rhs + 1e-9 : a >= rhs - 1e-9;
    }
};

struct small_mip {
    std::vector<lin_row> rows;
    std::vector<int> sos;            // one SOS1 over these columns
    std::vector<int> ind_col;        // indicator k: x[ind_col[k]] = 1 implies ind_row[k]
    std::vector<lin_row> ind_row;
    int groups() const { return static_cast<int>(rows.size() + 1 + ind_row.size()); }
    // Group g on: rows first, then the set, then the indicators.
    bool feasible(const std::vector<bool>& on) const {
        // Bit j of mask is column j: mask 5 sets columns 0 and 2, which breaks a set over columns
        // 0, 1 and 2 because ones is 2.
        for (int mask = 0; mask < (1 << kCols); ++mask) {
            int x[kCols];
            for (int j = 0; j < kCols; ++j) x[j] = (mask >> j) & 1;
            bool ok = true;
            int g = 0;
            // Once ok is false the short circuit stops g from advancing. That does no harm, since
            // ok stays false for this point; while ok is true, g has moved exactly one step per
            // group.
            for (const lin_row& r : rows) ok = ok && (!on[g++] || r.holds(x));
            int ones = 0;
            for (int j : sos) ones += x[j];
            ok = ok && (!on[g++] || ones <= 1);
            for (std::size_t k = 0; k < ind_row.size(); ++k)
                ok = ok && (!on[g++] || x[ind_col[k]] == 0 || ind_row[k].holds(x));
            if (ok) return true;
        }
        return false;
    }
};

lin_row random_row(std::mt19937& rng, int avoid) {
    lin_row r;
    std::uniform_int_distribution<int> coef(-2, 3), pick(0, kCols - 1), coin(0, 1), rhs(-1, 3);
    for (int j = 0; j < kCols; ++j) {
        // pick exceeds 2 in half the draws, so about half the columns are skipped. An indicator's
        // row avoids its own column.
        if (j == avoid || pick(rng) > 2) continue;
        const int c = coef(rng);
        if (c == 0) continue;
        r.ind.push_back(j);
        r.val.push_back(c);
    }
    r.sense = coin(rng) ? 'L' : 'G';
    r.rhs = rhs(rng);
    return r;
}

small_mip random_infeasible(unsigned seed) {
    // The generator is seeded once, outside the loop: seeding inside would redraw the same
    // rejected problem forever.
    std::mt19937 rng(seed);
    for (;;) {
        small_mip p;
        for (int i = 0; i < 4; ++i) p.rows.push_back(random_row(rng, -1));
        p.sos = {0, 1, 2};
        for (int k : {3, 4}) {
            p.ind_col.push_back(k);
            p.ind_row.push_back(random_row(rng, k));
        }
        if (!p.feasible(std::vector<bool>(p.groups(), true))) return p;
    }
}

// Rows and indicators are added in the order of p, so their positions in lp match the indices the
// test computes.
void load(ZLMENVptr env, ZLMLPptr lp, const small_mip& p) {
    const std::vector<double> lb(kCols, 0), ub(kCols, 1), obj(kCols, 1);
    ASSERT_EQ(ZLMnewcols(env, lp, kCols, obj.data(), lb.data(), ub.data(), std::string(kCols, 'B').c_str(), nullptr), 0);
    for (const lin_row& r : p.rows) {
        const int beg = 0;
        ASSERT_EQ(ZLMaddrows(env, lp, 0, 1, static_cast<int>(r.ind.size()), &r.rhs, &r.sense, &beg, r.ind.data(),
                             r.val.data(), nullptr, nullptr),
                  0);
    }
    const int sbeg = 0;
    const double wt[] = {1, 2, 3};
    ASSERT_EQ(ZLMaddsos(env, lp, 1, 3, "1", &sbeg, p.sos.data(), wt, nullptr), 0);
    for (std::size_t k = 0; k < p.ind_row.size(); ++k) {
        const lin_row& r = p.ind_row[k];
        ASSERT_EQ(ZLMaddindconstr(env, lp, p.ind_col[k], 0, static_cast<int>(r.ind.size()), r.rhs, r.sense,
                                  r.ind.data(), r.val.data(), nullptr),
                  0);
    }
}

struct mode_case {
    int mode;
    unsigned seed;
};

class ConflictMinimality : public ::testing::TestWithParam<mode_case> {};

TEST_P(ConflictMinimality, ConflictIsInfeasibleAndEveryMemberNeeded) {
    const mode_case c = GetParam();
    const small_mip p = random_infeasible(c.seed);
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ASSERT_NE(env, nullptr);
    ZLMLPptr lp = ZLMcreateprob(env, &st, "small");
    load(env, lp, p);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_CONFLICTALG, c.mode), 0);
    const int G = p.groups();
    std::vector<double> pref(G, 1.0);
    std::vector<int> beg(G), index(G);
    std::vector<char> kind(G);
    for (int g = 0; g < G; ++g) {
        // Each group holds a single constraint, so a group's status is that constraint's status.
        beg[g] = g;
        const int nr = static_cast<int>(p.rows.size());
        kind[g] = g < nr ? ZLM_CON_LINEAR : g == nr ? ZLM_CON_SOS : ZLM_CON_INDICATOR;
        // With 4 rows, groups 0 to 3 are rows 0 to 3, group 4 is set 0, and groups 5 and 6 are
        // indicators 0 and 1.
        index[g] = g < nr ? g : g == nr ? 0 : g - nr - 1;
    }
    ASSERT_EQ(ZLMrefineconflictext(env, lp, G, G, pref.data(), beg.data(), index.data(), kind.data()), 0);
    ASSERT_EQ(ZLMgetstat(env, lp), ZLM_STAT_CONFLICT_MINIMAL);
    std::vector<int> grp(G);
    ASSERT_EQ(ZLMgetconflictext(env, lp, grp.data(), 0, G - 1), 0);
    std::vector<bool> on(G);
    for (int g = 0; g < G; ++g) on[g] = grp[g] != ZLM_CONFLICT_EXCLUDED;
    EXPECT_FALSE(p.feasible(on));
    for (int g = 0; g < G; ++g) {
        // Single drops are enough: removing further constraints can't make a feasible problem
        // infeasible.
        if (!on[g]) continue;
        on[g] = false;
        EXPECT_TRUE(p.feasible(on)) << "group " << g << " is not needed";
        // Put back so that the next drop is tried against the whole conflict.
        on[g] = true;
    }
    // The problem is whole again.
    EXPECT_EQ(ZLMgetnumcols(env, lp), kCols);
    EXPECT_EQ(ZLMgetnumsos(env, lp), 1);
    EXPECT_EQ(ZLMgetnumindconstrs(env, lp), 2);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

std::vector<mode_case> all_cases() {
    std::vector<mode_case> out;
    for (int mode : {ZLM_CONFLICTALG_AUTO, ZLM_CONFLICTALG_PROPAGATE, ZLM_CONFLICTALG_PRESOLVE,
                     ZLM_CONFLICTALG_LIMITSOLVE, ZLM_CONFLICTALG_SOLVE})
        for (unsigned seed = 1; seed <= 8; ++seed) out.push_back({mode, seed});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Random, ConflictMinimality, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<mode_case>& i) {
                             return "mode" + std::to_string(i.param.mode) + "_seed" + std::to_string(i.param.seed);
                         });

}  // namespace
