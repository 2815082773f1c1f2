// The aggregator's decisions on small problems, and random LPs whose known
// feasible point must stay feasible (with the same objective) in the reduced
// problem and come back exactly through the records.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include <filesystem>

#include "common/lp_test_util.hpp"
#include "gencons/indicators.hpp"
#include "presolve/aggregator/agg_aggregator.hpp"
#include "presolve/driver.hpp"
#include "presolve/presolve_fixture.hpp"
#include "presolve/reduced_point_check.hpp"
#include "problem/problem.hpp"

namespace zelmo::test {
namespace {

constexpr double kInf = 1e20;

struct agg_case {
    const char* name;
    small_lp lp;
    std::int32_t mode;
    std::int64_t fill;
    std::function<void(const presolve_state*)> check;
    double growth = 0.0;  // growth limit; 0 keeps the default
};

int count_kind(const presolve_state* ps, std::int32_t kind) {
    int n = 0;
    for (const postsolve_record* r = ps->reduction_list; r != nullptr; r = r->next) n += r->kind == kind;
    return n;
}

double row_part(const postsolve_record* r, const std::vector<double>& xs, std::int32_t skip) {
    const std::int32_t P = r->ind[r->count + 2];
    double sum = 0.0;
    for (std::int32_t t = r->count + 3; t < P; ++t)
        if (r->ind[t] != skip) sum += r->val[t] * xs[r->ind[t]];
    return sum;
}

// The records of the state in push order.
std::vector<const postsolve_record*> records_in_order(const presolve_state* ps) {
    std::vector<const postsolve_record*> recs;
    for (const postsolve_record* r = ps->reduction_list; r != nullptr; r = r->next) recs.push_back(r);
    std::reverse(recs.begin(), recs.end());
    return recs;
}

// A point of the unreduced problem mapped into the reduced one: a column
// turned into an inequality row's slack holds x_j minus its expression.
void crush_point(const std::vector<const postsolve_record*>& recs, std::vector<double>* x) {
    for (const postsolve_record* r : recs)
        if (r->kind == kPsAggregatedIneq) (*x)[r->index] -= (r->a - row_part(r, *x, r->index)) / r->val[1];
}

// Replay from the head: x_j = (b - row part) / a, the slack of an inequality
// row entering through its (j, -a) entry.
void uncrush_point(const std::vector<const postsolve_record*>& recs, std::vector<double>* x) {
    for (auto it = recs.rbegin(); it != recs.rend(); ++it) {
        const postsolve_record* r = *it;
        if (r->kind == kPsAggregated || r->kind == kPsAggregatedIneq)
            (*x)[r->index] = (r->a - row_part(r, *x, -2)) / r->val[1];
    }
}

std::vector<agg_case> cases() {
    std::vector<agg_case> v;
    // Row 0: x0 + x1 + x2 + x3 = 4 with x0 free; x0 also in five inequality
    // rows: fill (1 - 4) + 3 * 5 - 6 = 6.
    small_lp fill;
    fill.rows = 6;
    fill.cols = 9;
    fill.sense = "ELLLLL";
    fill.rhs = {4, 10, 10, 10, 10, 10};
    fill.lb.assign(9, 0.0);
    fill.lb[0] = -kInf;
    for (int k = 0; k < 4; ++k) fill.entries.push_back({0, k, 1.0});
    for (int i = 1; i < 6; ++i) {
        fill.entries.push_back({i, 0, 1.0});
        fill.entries.push_back({i, 3 + i, 1.0});
    }
    v.push_back({"fill 6 within 10", fill, 0, 10, [](const presolve_state* ps) {
                     EXPECT_EQ(ps->substitutions, 1);
                     EXPECT_EQ(ps->col_map[0], kColSubstituted);
                     EXPECT_EQ(ps->row_map[0], -2);
                 }});
    v.push_back({"fill 6 beyond 5", fill, 0, 5, [](const presolve_state* ps) { EXPECT_EQ(ps->substitutions, 0); }});

    // Pivot 0.01 of a free column whose largest entry is 1.
    auto pivot = [](std::vector<double> row0) {
        small_lp s;
        s.rows = 2;
        s.cols = static_cast<int>(row0.size()) + 1;
        s.sense = "EL";
        s.rhs = {1, 5};
        s.lb.assign(s.cols, 0.0);
        s.lb[0] = -kInf;
        for (int k = 0; k < static_cast<int>(row0.size()); ++k) s.entries.push_back({0, k, row0[k]});
        s.entries.push_back({1, 0, 1.0});
        s.entries.push_back({1, s.cols - 1, 1.0});
        return s;
    };
    v.push_back({"pivot 0.01 in three entries", pivot({0.01, 1, 1}), 0, 10,
                 [](const presolve_state* ps) { EXPECT_EQ(ps->substitutions, 0); }});
    v.push_back({"pivot 0.01 in two entries, other 4", pivot({0.01, 4}), 0, 10,
                 [](const presolve_state* ps) { EXPECT_EQ(ps->col_map[0], kColSubstituted); }});
    v.push_back({"pivot 0.01 in two entries, other 5", pivot({0.01, 5}), 0, 10,
                 [](const presolve_state* ps) { EXPECT_EQ(ps->substitutions, 0); }});

    // Two free columns of equal length: the larger |a| goes, whatever its sign.
    small_lp tie;
    tie.rows = 3;
    tie.cols = 3;
    tie.sense = "ELL";
    tie.rhs = {0, 4, 4};
    tie.lb = {-kInf, -kInf, 0};
    tie.entries = {{0, 0, 1}, {0, 1, -3}, {0, 2, 1}, {1, 0, 1}, {1, 2, 1}, {2, 1, 1}, {2, 2, 1}};
    v.push_back({"free column tie", tie, 0, 10, [](const presolve_state* ps) {
                     EXPECT_EQ(ps->col_map[1], kColSubstituted);
                     EXPECT_GE(ps->col_map[0], 0);
                 }});

    // A tiny objective coefficient of the substituted column moves only the
    // offset.
    small_lp tiny;
    tiny.rows = 2;
    tiny.cols = 4;
    tiny.sense = "EL";
    tiny.rhs = {2, 9};
    tiny.lb = {-kInf, 0, 0, 0};
    tiny.obj = {5e-14, 1, 0, 0};
    tiny.entries = {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {1, 0, 1}, {1, 3, 1}};
    v.push_back({"objective 5e-14", tiny, 0, 10, [](const presolve_state* ps) {
                     EXPECT_EQ(ps->col_map[0], kColSubstituted);
                     EXPECT_EQ(ps->obj[1], 1.0);
                     EXPECT_EQ(ps->obj[2], 0.0);
                     EXPECT_DOUBLE_EQ(ps->obj_offset, 1e-13);
                 }});

    // A column singleton of an equality row whose bounds [0, 10] the row
    // implies: x0 + x1 + x2 = 10 with x1, x2 in [0, 5].
    small_lp single;
    single.rows = 2;
    single.cols = 3;
    single.sense = "EL";
    single.rhs = {10, 8};
    single.ub = {10, 5, 5};
    single.entries = {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {1, 1, 1}, {1, 2, 1}};
    v.push_back({"implied-free column singleton", single, 0, 10, [](const presolve_state* ps) {
                     EXPECT_EQ(ps->col_map[0], kColSubstituted);
                     EXPECT_EQ(count_kind(ps, kPsAggregated), 1);
                     EXPECT_EQ(ps->row_len[0], -1);
                 }});

    // A free column singleton of an inequality row: its slack with mode 1
    // (column 3 is empty; the row's length plus one must not exceed the
    // column count).
    small_lp ineq;
    ineq.rows = 1;
    ineq.cols = 4;
    ineq.sense = "L";
    ineq.rhs = {10};
    ineq.lb = {-kInf, 0, 0, 0};
    ineq.obj = {1, 0, 0, 0};
    ineq.entries = {{0, 0, 2}, {0, 1, 1}, {0, 2, 1}};
    v.push_back({"inequality row, mode 1", ineq, 1, 10, [](const presolve_state* ps) {
                     ASSERT_EQ(count_kind(ps, kPsAggregatedIneq), 1);
                     const postsolve_record* r = ps->reduction_list;
                     EXPECT_EQ(r->index, 0);
                     EXPECT_EQ(r->count, 0);
                     // (-1, c), (row, a), (P, b), then the row part with (j, -a).
                     EXPECT_EQ(r->ind[2], 6);
                     EXPECT_EQ(r->ind[3], 0);
                     EXPECT_EQ(r->val[3], -2.0);
                     EXPECT_EQ(ps->lb[0], -kInf);
                     EXPECT_EQ(ps->ub[0], 0.0);
                     EXPECT_EQ(ps->col_len[0], 0);
                 }});
    // Growth: x0 free in x0 + 4 x1 = 0 lifts the weight of x1 to 5.
    small_lp grow;
    grow.rows = 2;
    grow.cols = 3;
    grow.sense = "EL";
    grow.rhs = {0, 3};
    grow.lb = {-kInf, 0, 0};
    grow.entries = {{0, 0, 1}, {0, 1, 4}, {1, 0, 1}, {1, 2, 1}};
    v.push_back({"growth within the limit", grow, 0, 10,
                 [](const presolve_state* ps) {
                     EXPECT_EQ(ps->col_map[0], kColSubstituted);
                     ASSERT_NE(ps->growth_weight, nullptr);
                     EXPECT_EQ(ps->growth_weight[1], 5.0);
                 },
                 6.0});
    v.push_back({"growth beyond the limit", grow, 0, 10,
                 [](const presolve_state* ps) { EXPECT_EQ(ps->substitutions, 0); }, 4.5});
    v.push_back({"no growth test at 1e75", grow, 0, 10,
                 [](const presolve_state* ps) {
                     EXPECT_EQ(ps->substitutions, 1);
                     EXPECT_EQ(ps->growth_weight, nullptr);
                 },
                 1e75});

    small_lp ineq_mip = ineq;
    ineq_mip.ctype = "CCCC";
    v.push_back({"inequality row, MIP mode", ineq_mip, 1, 10, [](const presolve_state* ps) {
                     EXPECT_EQ(ps->reduction_list, nullptr);
                     const postsolve_record* r = ps->subst_list;
                     ASSERT_NE(r, nullptr);
                     EXPECT_EQ(r->col, 0);
                     EXPECT_EQ(r->nterms, 3);
                     EXPECT_EQ(r->value, 5.0);
                     EXPECT_EQ(r->ind[0], 0);
                     EXPECT_EQ(r->val[0], 1.0);
                     EXPECT_EQ(r->val[1], -0.5);
                     EXPECT_EQ(ps->col_map[0], kColIneqSubstituted);
                 }});
    v.push_back({"inequality row, mode 0", ineq, 0, 10,
                 [](const presolve_state* ps) { EXPECT_EQ(ps->substitutions, 0); }});

    // Two-entry row x0 - x1 = 0: x0 goes, its bounds move onto x1.
    auto two = [](double ub0) {
        small_lp s;
        s.rows = 3;
        s.cols = 3;
        s.sense = "ELL";
        s.rhs = {0, 5, 7};
        s.ub = {ub0, 10, 10};
        s.entries = {{0, 0, 1}, {0, 1, -1}, {1, 1, 1}, {1, 2, 1}, {2, 0, 1}, {2, 2, 1}};
        return s;
    };
    v.push_back({"bound transfer changing nothing", two(10), 0, 10, [](const presolve_state* ps) {
                     EXPECT_EQ(ps->col_map[0], kColSubstituted);
                     EXPECT_EQ(count_kind(ps, kPsTwoEntryUpper) + count_kind(ps, kPsTwoEntryLower) +
                                   count_kind(ps, kPsTwoEntryBoth),
                               0);
                 }});
    v.push_back({"bound transfer lowering the upper bound", two(4), 0, 10, [](const presolve_state* ps) {
                     EXPECT_EQ(count_kind(ps, kPsTwoEntryUpper), 1);
                     EXPECT_EQ(ps->ub[1], 4.0);
                 }});
    return v;
}

class AggCases : public PresolveTest {};

TEST_F(AggCases, DecisionsOfTheTable) {
    for (const agg_case& c : cases()) {
        SCOPED_TRACE(c.name);
        zlmlp* lp = build(c.lp);
        presolve_state* ps = load(lp);
        ASSERT_NE(ps, nullptr);
        ps->p_aggfill = c.fill;
        if (c.growth > 0) ps->tol_1095 = c.growth;
        ASSERT_EQ(agg_run_aggregator(env_, lp, nullptr, c.mode), 0);
        c.check(ps);
        // Whatever happened, the copies are back in shape.
        expect_copies_agree(ps);
        EXPECT_EQ(ps->nz_cap >= 1, true);
    }
}

TEST(AggCancellation, RelativeToTheOldCoefficient) {
    EXPECT_TRUE(agg_coef_cancels(1.0, 1e-11));
    EXPECT_FALSE(agg_coef_cancels(1e-3, 1e-11));
    EXPECT_TRUE(agg_coef_cancels(1e-3, 1e-14));
}

TEST_F(AggCases, EmptyProblemAllocatesNothing) {
    small_lp s;
    s.rows = 0;
    s.cols = 2;
    zlmlp* lp = build(s);
    presolve_state* ps = load(lp);
    ASSERT_EQ(agg_run_aggregator(env_, lp, nullptr, 1), 0);
    EXPECT_EQ(ps->growth_weight, nullptr);
}

// Random LPs built around a known feasible point x0: after a try the reduced
// problem holds the crushed point with the same objective, and replaying the
// records from the head gives x0 back.
TEST_F(AggCases, RandomLpsKeepTheirFeasiblePoint) {
    std::mt19937 rng(7);
    int total_subst = 0, ineq_subst = 0;
    for (int round = 0; round < 150; ++round) {
        small_lp s;
        s.rows = 2 + static_cast<int>(rng() % 7);
        s.cols = 2 + static_cast<int>(rng() % 8);
        std::vector<double> x0(s.cols);
        for (int j = 0; j < s.cols; ++j) {
            const int kind = static_cast<int>(rng() % 4);
            x0[j] = static_cast<double>(static_cast<int>(rng() % 7) - 2);
            double lo = kind == 0 ? -kInf : x0[j] - static_cast<double>(rng() % 3);
            double hi = kind == 1 ? kInf : x0[j] + static_cast<double>(rng() % 3);
            if (kind == 3) lo = -kInf, hi = kInf;
            s.lb.push_back(lo);
            s.ub.push_back(hi);
            s.obj.push_back(static_cast<double>(static_cast<int>(rng() % 5) - 2));
        }
        std::vector<double> act(s.rows, 0.0);
        for (int j = 0; j < s.cols; ++j)
            for (int i = 0; i < s.rows; ++i)
                if (rng() % 5 < 2) {
                    const double v = static_cast<double>(static_cast<int>(rng() % 7) - 3) * (rng() % 2 ? 1.0 : 0.5);
                    if (v == 0) continue;
                    s.entries.push_back({i, j, v});
                    act[i] += v * x0[j];
                }
        for (int i = 0; i < s.rows; ++i) {
            const int k = static_cast<int>(rng() % 3);
            s.sense.push_back(k == 0 ? 'L' : k == 1 ? 'G' : 'E');
            s.rhs.push_back(act[i] + (k == 0 ? 1.0 : k == 1 ? -1.0 : 0.0) * static_cast<double>(rng() % 2));
        }
        double obj0 = 0;
        for (int j = 0; j < s.cols; ++j) obj0 += s.obj[j] * x0[j];
        zlmlp* lp = build(s);
        presolve_state* ps = load(lp);
        ASSERT_NE(ps, nullptr);
        const std::int32_t mode = static_cast<std::int32_t>(round % 2);
        ASSERT_EQ(agg_run_aggregator(env_, lp, nullptr, mode), 0);
        expect_copies_agree(ps);
        expect_activity_outward(ps);
        total_subst += static_cast<int>(ps->substitutions);
        const auto recs = records_in_order(ps);
        for (const postsolve_record* r : recs) ineq_subst += r->kind == kPsAggregatedIneq;
        std::vector<double> x = x0;
        crush_point(recs, &x);
        // The reduced problem holds the crushed point.
        expect_point_fits_copy(ps, s, x, obj0, round);
        uncrush_point(recs, &x);
        for (int j = 0; j < s.cols; ++j) EXPECT_NEAR(x[j], x0[j], 1e-8) << "round " << round << " column " << j;
    }
    EXPECT_GT(total_subst, 100);
    EXPECT_GT(ineq_subst, 5);
}

// Netlib models: the optimal point of the unreduced model, crushed, lies in
// the reduced problem with the same objective, and the records give it back.
TEST_F(AggCases, NetlibOptimaSurviveATry) {
    const std::string dir = std::string(ZELMO_TEST_DATA) + "/netlib";
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "needs ../shared/data/netlib";
    int st = 0;
    ZLMENVptr cenv = ZLMopenZELMO(&st);
    ASSERT_EQ(st, 0);
    ZLMsetintparam(cenv, ZLM_PARAM_SIMDISPLAY, 0);
    zelmo::zlmenv* env = reinterpret_cast<zelmo::zlmenv*>(cenv);
    std::int64_t total = 0;
    for (const auto& [name, value] : lptest::known_optima()) {
        SCOPED_TRACE(name);
        ZLMLPptr clp = ZLMcreateprob(cenv, &st, name.c_str());
        ASSERT_EQ(ZLMreadcopyprob(cenv, clp, (dir + "/" + name + ".mps.gz").c_str(), nullptr), 0);
        ASSERT_EQ(ZLMlpopt(cenv, clp), 0);
        const int ncols = ZLMgetnumcols(cenv, clp);
        std::vector<double> x(ncols);
        double opt = 0;
        ASSERT_EQ(ZLMgetx(cenv, clp, x.data(), 0, ncols - 1), 0);
        ASSERT_EQ(ZLMgetobjval(cenv, clp, &opt), 0);
        // The copy is taken from the problem's own data, not its scaled form.
        ASSERT_EQ(ZLMunscaleprob(cenv, clp), 0);
        zelmo::zlmlp* lp = reinterpret_cast<zelmo::zlmlp*>(clp);
        ASSERT_EQ(pre_prepare_copy(env, lp, 0, 0, 0), 0);
        presolve_state* ps = lp->presolve;
        // Range columns take the value that closes their row.
        x.resize(ps->orig_cols, 0.0);
        for (std::int32_t j = ncols; j < ps->orig_cols; ++j) {
            if (ps->col_len[j] != 1) continue;
            const std::int32_t i = ps->row_ind[ps->col_beg[j]];
            double rest = 0;
            double own = 0;
            for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p)
                if (ps->rw_col_ind[p] == j) own = ps->rw_val[p];
                else rest += ps->rw_val[p] * x[ps->rw_col_ind[p]];
            x[j] = (ps->rhs[i] - rest) / own;
        }
        const std::vector<double> x0 = x;
        ASSERT_EQ(agg_run_aggregator(env, lp, nullptr, 1), 0);
        expect_copies_agree(ps);
        total += ps->substitutions;
        const auto recs = records_in_order(ps);
        crush_point(recs, &x);
        double obj = ps->obj_offset;
        double scale = 1.0;
        for (std::int32_t j = 0; j < ps->orig_cols; ++j) {
            if (ps->col_len[j] < 0) continue;
            obj += ps->obj[j] * x[j];
            scale += std::fabs(ps->obj[j] * x[j]);
            const double tol = 1e-5 * (1 + std::fabs(x[j]));
            EXPECT_GE(x[j], ps->lb[j] - tol) << "column " << j;
            EXPECT_LE(x[j], ps->ub[j] + tol) << "column " << j;
        }
        EXPECT_NEAR(obj * ps->obj_sense, opt, 1e-6 * scale);
        for (std::int32_t i = 0; i < ps->orig_rows; ++i) {
            if (ps->row_len[i] < 0) continue;
            double lhs = 0.0, mag = 1.0 + std::fabs(ps->rhs[i]);
            for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p) {
                lhs += ps->rw_val[p] * x[ps->rw_col_ind[p]];
                mag += std::fabs(ps->rw_val[p] * x[ps->rw_col_ind[p]]);
            }
            const double d = lhs - ps->rhs[i];
            if (ps->sense[i] != 'G') {
                EXPECT_LE(d, 1e-6 * mag) << "row " << i;
            }
            if (ps->sense[i] != 'L') {
                EXPECT_GE(d, -1e-6 * mag) << "row " << i;
            }
        }
        uncrush_point(recs, &x);
        for (std::int32_t j = 0; j < ncols; ++j) EXPECT_NEAR(x[j], x0[j], 1e-5 * (1 + std::fabs(x0[j]))) << "column " << j;
        ZLMfreeprob(cenv, &clp);
    }
    ZLMcloseZELMO(&cenv);
    EXPECT_GT(total, 100);
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

// Through the presolve driver: the aggregator runs as often as AGGIND asks,
// and the netlib optima come back through the replay with it on and off.
TEST(AggDriver, NetlibSolvesWithTheAggregatorOnAndOff) {
    const auto optima = lptest::known_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    int st = 0;
    ZLMENVptr cenv = ZLMopenZELMO(&st);
    ASSERT_EQ(st, 0);
    ZLMsetintparam(cenv, ZLM_PARAM_SIMDISPLAY, 0);
    auto* env = reinterpret_cast<zelmo::zlmenv*>(cenv);
    std::int64_t substituted = 0;
    for (const auto& [name, want] : optima) {
        for (int aggind : {-1, 0}) {
            SCOPED_TRACE(name + (aggind ? " aggregator on" : " aggregator off"));
            ASSERT_EQ(ZLMsetintparam(cenv, ZLM_PARAM_AGGIND, aggind), 0);
            ZLMLPptr clp = ZLMcreateprob(cenv, &st, name.c_str());
            ASSERT_EQ(ZLMreadcopyprob(cenv, clp, lptest::netlib(name.c_str()).c_str(), nullptr), 0);
            auto* lp = reinterpret_cast<zelmo::zlmlp*>(clp);
            ASSERT_EQ(pre_run_presolve(env, lp, ZLM_ALG_DUAL), 0);
            const std::int64_t made = lp->presolve != nullptr ? lp->presolve->substitutions : 0;
            if (aggind == 0) { EXPECT_EQ(made, 0); }
            substituted += made;
            pre_free_state(env, lp);
            ASSERT_EQ(ZLMlpopt(cenv, clp), 0);
            EXPECT_EQ(ZLMgetstat(cenv, clp), ZLM_STAT_OPTIMAL);
            double obj = 0.0;
            ASSERT_EQ(ZLMgetobjval(cenv, clp, &obj), 0);
            EXPECT_NEAR(obj, want, 1e-8 * std::max(1.0, std::fabs(want)));
            ZLMfreeprob(cenv, &clp);
        }
    }
    EXPECT_GT(substituted, 100);
    ZLMcloseZELMO(&cenv);
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

// Storage that cannot be represented is refused before anything moves.
TEST(AggBadInput, RelocationBeyondTheRepresentableSize) {
    int st = 0;
    zlmenv* env = env_open(&st);
    ASSERT_EQ(st, 0);
    std::vector<std::int32_t> len{1, 1}, prev{-1, 0}, next{1, -1};
    std::vector<std::int64_t> begin{0, 1}, room{1, 1};
    auto* ind = static_cast<std::int32_t*>(mem_alloc(env_allocator(env), 2 * sizeof(std::int32_t)));
    auto* val = static_cast<double*>(mem_alloc(env_allocator(env), 2 * sizeof(double)));
    ind[0] = 3, ind[1] = 4;
    std::int64_t total = 2;
    std::int32_t last = 1;
    EXPECT_EQ(agg_storage_relocate(env, room.data(), prev.data(), next.data(), &last, 0, len.data(), begin.data(),
                                   &ind, &val, &total, INT64_MAX),
              ZLMERR_LIMITS_TOO_BIG);
    // Growth that the allocator refuses.
    mem_fault_inject_after(1);
    EXPECT_EQ(agg_storage_relocate(env, room.data(), prev.data(), next.data(), &last, 0, len.data(), begin.data(),
                                   &ind, &val, &total, 5),
              ZLMERR_NO_MEMORY);
    mem_fault_inject_after(0);
    EXPECT_EQ(total, 2);
    EXPECT_EQ(begin[0], 0);
    EXPECT_EQ(ind[0], 3);
    mem_free(env_allocator(env), ind);
    mem_free(env_allocator(env), val);
    env_close(&env);
}

class AggMemory : public PresolveTest {};

// Every allocation of a try failing in turn: 1001 or success, a state that
// can be freed, and the problem still solves without presolve.
TEST_F(AggMemory, FailedAllocationsLeaveAFreeableState) {
    const std::string file = lptest::netlib("afiro");
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "needs ../shared/data/netlib";
    int st = 0;
    zlmlp* lp = lp_create(env_, &st, "afiro");
    ASSERT_EQ(st, 0);
    problems_.push_back(lp);
    ASSERT_EQ(ZLMreadcopyprob(reinterpret_cast<ZLMCENVptr>(env_), reinterpret_cast<ZLMLPptr>(lp), file.c_str(),
                              nullptr),
              0);
    int failures = 0;
    for (long n = 1; n < 60; ++n) {
        ASSERT_EQ(pre_prepare_copy(env_, lp, 0, 0, 0), 0);
        lp->presolve->p_aggfill = 100;
        mem_fault_inject_after(n);
        const int rc = agg_run_aggregator(env_, lp, nullptr, 1);
        mem_fault_inject_after(0);
        EXPECT_TRUE(rc == 0 || rc == ZLMERR_NO_MEMORY) << rc;
        failures += rc != 0;
        pre_free_state(env_, lp);
    }
    EXPECT_GT(failures, 5);
    ZLMsetintparam(reinterpret_cast<ZLMENVptr>(env_), ZLM_PARAM_PREIND, 0);
    ZLMsetintparam(reinterpret_cast<ZLMENVptr>(env_), ZLM_PARAM_SIMDISPLAY, 0);
    ASSERT_EQ(ZLMlpopt(reinterpret_cast<ZLMCENVptr>(env_), reinterpret_cast<ZLMLPptr>(lp)), 0);
    double obj = 0;
    ASSERT_EQ(ZLMgetobjval(reinterpret_cast<ZLMCENVptr>(env_), reinterpret_cast<ZLMLPptr>(lp), &obj), 0);
    EXPECT_NEAR(obj, -464.753142857, 1e-6);
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

class AggBenders : public PresolveTest {};

// Rows whose columns lie in different Benders blocks are never used, and the
// inequality road is off.
TEST_F(AggBenders, BlocksAreNeverCrossed) {
    small_lp s;
    s.rows = 3;
    s.cols = 5;
    s.sense = "ELL";
    s.rhs = {0, 4, 10};
    s.lb = {-kInf, 0, 0, -kInf, 0};
    s.entries = {{0, 0, 1}, {0, 1, -1}, {1, 0, 1}, {1, 2, 1}, {2, 3, 1}, {2, 4, 1}};
    for (const auto& [blocks, want] : std::vector<std::pair<std::vector<int>, int>>{{{0, 1, 0, 0, 0}, 0},
                                                                                   {{1, 1, 1, 0, 0}, 1}}) {
        zlmlp* lp = build(s);
        presolve_state* ps = load(lp);
        ps->benders_part = blk_alloc<std::int32_t>(env_allocator(env_), ps->col_cap);
        for (int j = 0; j < s.cols; ++j) ps->benders_part[j] = blocks[j];
        ASSERT_EQ(agg_run_aggregator(env_, lp, nullptr, 1), 0);
        EXPECT_EQ(ps->substitutions, want);
        EXPECT_GE(ps->col_map[3], 0);  // the free singleton of the inequality row stays
        expect_copies_agree(ps);
    }
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

// In queue mode later passes of the row phase look only at the rows that
// the substitutions changed; they find what the full scans find.
TEST(AggQueue, ChangedRowsFindWhatFullScansFind) {
    const std::string dir = std::string(ZELMO_TEST_DATA) + "/netlib";
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "needs ../shared/data/netlib";
    int st = 0;
    ZLMENVptr cenv = ZLMopenZELMO(&st);
    ASSERT_EQ(st, 0);
    zelmo::zlmenv* env = reinterpret_cast<zelmo::zlmenv*>(cenv);
    std::int64_t total = 0;
    for (const char* name : {"afiro", "sc205", "scagr25", "scorpion", "stocfor1", "share1b", "bandm", "agg2"}) {
        SCOPED_TRACE(name);
        std::int64_t subst[2] = {0, 0};
        for (int queued = 0; queued < 2; ++queued) {
            ZLMLPptr clp = ZLMcreateprob(cenv, &st, name);
            ASSERT_EQ(ZLMreadcopyprob(cenv, clp, (dir + "/" + name + ".mps.gz").c_str(), nullptr), 0);
            zelmo::zlmlp* lp = reinterpret_cast<zelmo::zlmlp*>(clp);
            ASSERT_EQ(pre_prepare_copy(env, lp, 0, 0, 0), 0);
            if (queued) {
                ASSERT_EQ(pre_start_queues(env, lp->presolve), 0);
                ASSERT_NE(lp->presolve->queue_mode, 0);
            }
            ASSERT_EQ(agg_run_aggregator(env, lp, nullptr, 1), 0);
            subst[queued] = lp->presolve->substitutions;
            ZLMfreeprob(cenv, &clp);
        }
        EXPECT_EQ(subst[1], subst[0]);
        total += subst[0];
    }
    EXPECT_GT(total, 0);
    ZLMcloseZELMO(&cenv);
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

class AggIndicators : public PresolveTest {};

// Columns tied to indicators go through two-entry rows, and the table
// follows: a constrained column's entries move to the kept column with
// their right-hand side rewritten (sense turned for a negative ratio); an
// indicator column's entries move to the kept binary, complemented when
// the ratio is negative.
TEST_F(AggIndicators, EntriesMoveToTheKeptColumn) {
    struct ind_case {
        double ay;       // row 0: x + ay y = 1
        char sense;      // the moved entry's sense
        double rhs;      // and right-hand side
    } cases[] = {{-2, 'L', 2}, {2, 'G', -2}};
    for (const ind_case& c : cases) {
        SCOPED_TRACE(c.ay);
        // Columns b 0, x 1, y 2, z 3, w 4; rows x + ay y = 1, y + w <= 10,
        // z + w = 1. Entries: b = 1 -> x <= 5, z = 1 -> y <= 3.
        small_lp s;
        s.rows = 3;
        s.cols = 5;
        s.entries = {{0, 1, 1}, {0, 2, c.ay}, {1, 2, 1}, {1, 4, 1}, {2, 3, 1}, {2, 4, 1}, {1, 0, 1}};
        s.lb = {0, 0, -100, 0, 0};
        s.ub = {1, 100, 100, 1, 1};
        s.rhs = {1, 10, 1};
        s.sense = "ELE";
        s.ctype = "BCCBB";
        zlmlp* lp = build(s);
        presolve_state* ps = load(lp);
        ind_table* t = nullptr;
        ASSERT_EQ(ind_table_new(env_, 2, &t), 0);
        ASSERT_EQ(ind_table_append(env_, t, 0, 1, 0, 'L', 5.0, -1, nullptr), 0);
        ASSERT_EQ(ind_table_append(env_, t, 3, 2, 0, 'L', 3.0, -1, nullptr), 0);
        ind_table_free(env_, &ps->ind_info);
        ps->ind_info = t;
        if (ps->col_aux == nullptr) ps->col_aux = blk_calloc<std::int32_t>(env_allocator(env_), ps->col_cap);
        ind_table_mark_locks(t, ps->col_aux, clk_dummy_counter());
        ASSERT_EQ(agg_run_aggregator(env_, lp, nullptr, 0), 0);
        ASSERT_LT(ps->col_len[1], 0) << "x substituted";
        EXPECT_EQ(t->target[0], 2);
        EXPECT_EQ(t->sense[0], c.sense);
        EXPECT_NEAR(t->rhs[0], c.rhs, 1e-12);
        ASSERT_LT(ps->col_len[3], 0) << "z substituted";
        EXPECT_EQ(t->ind_col[1], 4);
        EXPECT_EQ(t->state[1], -1);
        EXPECT_EQ(ps->ctype[4], 'B');
        EXPECT_NE(ps->col_aux[2] & (c.sense == 'L' ? 0x3000 : 0x5000), 0);
        // The per-column index follows the moved entries.
        ASSERT_NE(t->ind_begin, nullptr);
        EXPECT_EQ(t->ind_begin[5] - t->ind_begin[4], 1);
        EXPECT_EQ(t->ind_begin[4] - t->ind_begin[3], 0);
        expect_copies_agree(ps);
    }
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

class AggLog : public PresolveTest {};

// The summary names the tries and the substitutions, and the presolve
// callback reads the substitutions so far as information item 15. afiro
// leaves doubletons after the first try that a later try takes.
TEST_F(AggLog, SummaryLinesAndCallbackItem15) {
    const std::string file = lptest::netlib("afiro");
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "needs ../shared/data/netlib";
    auto* cenv = reinterpret_cast<ZLMENVptr>(env_);
    int st = 0;
    zlmlp* lp = lp_create(env_, &st, "afiro");
    ASSERT_EQ(st, 0);
    problems_.push_back(lp);
    auto* clp = reinterpret_cast<ZLMLPptr>(lp);
    ASSERT_EQ(ZLMreadcopyprob(cenv, clp, file.c_str(), nullptr), 0);
    static_assert(ZLM_CALLBACK_INFO_PRESOLVE_AGGSUBST == 15);
    struct seen_t {
        int calls = 0;
        long long most = -1;
    } seen;
    auto cb = [](ZLMCENVptr env, void* cbdata, int wherefrom, void* handle) -> int {
        auto* s = static_cast<seen_t*>(handle);
        int v = -1;
        if (wherefrom == ZLM_CALLBACK_PRESOLVE &&
            ZLMgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_PRESOLVE_AGGSUBST, &v) == 0) {
            ++s->calls;
            s->most = std::max<long long>(s->most, v);
        }
        return 0;
    };
    ASSERT_EQ(ZLMsetlpcallbackfunc(cenv, cb, &seen), 0);
    struct log_case {
        int aggind;
        const char* tried;
    } cases[] = {{-1, "Tried aggregator 1 time.\n"}, {3, "Tried aggregator "},
                 {0, "Tried aggregator 0 times.\n"}};
    std::int64_t one_try = 0;
    for (const log_case& c : cases) {
        SCOPED_TRACE(c.aggind);
        ASSERT_EQ(ZLMsetintparam(cenv, ZLM_PARAM_AGGIND, c.aggind), 0);
        results_.clear();
        seen = seen_t{};
        ASSERT_EQ(pre_run_presolve(env_, lp, ZLM_ALG_DUAL), 0);
        ASSERT_NE(lp->presolve, nullptr);
        const std::int64_t made = lp->presolve->substitutions;
        EXPECT_NE(results_.find(c.tried), std::string::npos) << results_;
        const std::string did = "Aggregator did " + std::to_string(made) + " substitutions.\n";
        if (made > 0) {
            EXPECT_NE(results_.find(did), std::string::npos) << results_;
        } else {
            EXPECT_EQ(results_.find("Aggregator did"), std::string::npos) << results_;
        }
        EXPECT_GT(seen.calls, 0);
        EXPECT_EQ(seen.most, made) << "the last poll sees every substitution";
        if (c.aggind == -1) one_try = made;
        if (c.aggind == 3) {
            EXPECT_GT(made, one_try);
            EXPECT_EQ(results_.find("Tried aggregator 1 time."), std::string::npos) << results_;
        }
        if (c.aggind == 0) {
            EXPECT_EQ(made, 0);
        }
        pre_free_state(env_, lp);
    }
    ASSERT_EQ(ZLMsetlpcallbackfunc(cenv, nullptr, nullptr), 0);
}

}  // namespace
}  // namespace zelmo::test
