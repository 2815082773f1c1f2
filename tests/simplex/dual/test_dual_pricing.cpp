// The dual simplex's choice of the leaving row from its kept candidate list:
// the same row a scan of every row picks (ties to the lowest position) over
// random streams of told value and weight changes, untold rejection marks
// and tolerance or phase changes, in both modes of the list; and on the
// netlib models, every choice of a whole run checked against that scan.
#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/lp_test_util.hpp"
#include "simplex/basis_solves.hpp"
#include "simplex/dual/dual.hpp"
#include "simplex/spx_fixture.hpp"
#include "simplex/spx_kernels.hpp"

namespace zelmo::test {
namespace {

class DualPricing : public SpxTest {
protected:
    // A run on the slack basis of lp, as the driver sets one up.
    void start(zlmlp* lp, dspx_run* run, std::int32_t pricing) {
        ASSERT_EQ(lp_solution_prepare(env_, lp, kAlgDual), 0);
        dspx_settings set;
        set.crash = 0;
        set.pricing = pricing;
        set.feas_tol = 1e-6;
        set.opt_tol = 1e-6;
        ASSERT_EQ(dspx_run_init(env_, lp, &set, run), 0);
        dspx_pricing_setup(run, pricing);
        ASSERT_EQ(lp_prepare_simplex_record(env_, lp, lp->data->ncols_cur, 0.01), 0);
        ASSERT_EQ(dspx_init_state(env_, lp), 0);
        ASSERT_EQ(dspx_start_from_true_data(run, 0), 0);
        ASSERT_EQ(dspx_compute_primal(run), 0);
    }
};

// m rows, alternately 'L' (a slack basic on [0, inf)) and 'E' (a unit
// column basic on [0, 0]), so that values can leave their bounds on either
// side; values on a few integer levels and weights that are powers of four
// make many keys equal.
TEST_F(DualPricing, KeptListChoiceEqualsAScanOverRandomStreams) {
    const struct {
        const char* name;
        int m;
        int changes;  // positions told per step
        bool bursts;  // now and then half the rows at once
        unsigned seed;
    } cases[] = {
        {"few changes: the kept heap", 600, 3, false, 1},
        {"many changes: the full scan", 300, 90, false, 2},
        {"changes in bursts", 800, 6, true, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int m = c.m;
        std::vector<double> a(m * 2, 0.0);
        std::string sense;
        for (int i = 0; i < m; ++i) {
            a[i * 2 + i % 2] = 1.0;
            sense += i % 2 == 0 ? 'L' : 'E';
        }
        zlmlp* lp = make(m, 2, a, sense, std::vector<double>(m, 0.0), {}, {1.0, 1.0}, {0.0, 0.0}, {1.0, 1.0});
        dspx_run run;
        start(lp, &run, 0);
        const std::int32_t* head = lp->solution->head;
        std::mt19937 rng(c.seed);
        // Three values in four inside the bounds, so that the rows the
        // choices take out keep the infeasible ones few.
        auto level = [&] {
            static const double kLevels[] = {-4, -2, -1, 1, 2, 4, -1e-7, 1e-7, 0, 0, 0, 0};
            return kLevels[rng() % 4 == 0 ? rng() % 6 : 6 + rng() % 6];
        };
        auto weight = [&] { return static_cast<double>(1 << (2 * (rng() % 3))); };
        for (int p = 0; p < m; ++p) {
            run.x[head[p]] = level();
            run.weight[p] = weight();
        }
        // The phase-1 tolerance lies between the levels.
        run.phase1_tol = 1.5;
        dspx_pricing_refresh(&run);
        bool kept = false, scanned = false;
        std::vector<std::int32_t> told;
        for (int step = 0; step < 1500; ++step) {
            const std::int32_t got = dspx_choose_row(&run);
            ASSERT_EQ(got, dspx_choose_row_scan(&run)) << "step " << step;
            (spx_candlist_keeps(&run.price_list) ? kept : scanned) = true;
            // The pivot retry marks a refused row without a tell, and
            // clears the marks of a search the same way.
            if (got >= 0 && rng() % 6 == 0 && run.row_marks[got] == 0) {
                run.row_marks[got] = kMarkRejected;
                ++run.rejected_count;
                continue;
            }
            if (rng() % 40 == 0) dspx_clear_rejections(&run);
            // A tolerance or phase change reaches the choice untold: a
            // tolerance above every level leaves no row infeasible, and
            // every row counts again once it comes back down.
            if (rng() % 150 == 0) run.set.feas_tol = run.set.feas_tol < 1e-3 ? 3.0 : 1e-6;
            if (rng() % 200 == 0) run.artificial = 1 - run.artificial;
            const int count = c.bursts && step % 100 < 5 ? m / 2 : c.changes;
            told.clear();
            for (int k = 0; k < count; ++k) {
                const std::int32_t p = static_cast<std::int32_t>(rng() % m);
                run.x[head[p]] = level();
                if (rng() % 2 == 0) run.weight[p] = weight();
                told.push_back(p);
            }
            // The chosen row left its bounds by a pivot most of the time.
            if (got >= 0 && rng() % 4 != 0) {
                run.x[head[got]] = 0.0;
                told.push_back(got);
            }
            dspx_pricing_tell_positions(&run, static_cast<std::int32_t>(told.size()), told.data());
            // Now and then every value moves at once.
            if (step % 211 == 210) {
                for (int p = 0; p < m; ++p) run.x[head[p]] = level();
                dspx_pricing_refresh(&run);
            }
        }
        EXPECT_TRUE(scanned);
        if (c.changes * 10 < m) { EXPECT_TRUE(kept); }
        dspx_run_free(&run);
    }
}

// Whole runs under steepest edge, the largest infeasibility (unit weights:
// many ties) and devex: every leaving row the kept list offered is the one
// a scan of all rows picks, and the run reaches the known optimum.
TEST_F(DualPricing, NetlibChoicesAgreeWithAFullScan) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const NetlibModel& nm : netlib_models()) {
        for (int pricing : {0, 1, 5}) {
            SCOPED_TRACE(nm.name + " pricing " + std::to_string(pricing));
            zlmlp* lp = load(nm.name);
            dspx_settings set;
            set.pricing = pricing;
            set.verify_pricing = 1;
            dspx_result res{};
            ASSERT_EQ(dspx_optimize(env_, lp, &set, &res), 0);
            EXPECT_EQ(res.stat, kDspxOptimal);
            EXPECT_NEAR(res.objective, nm.optimum, 1e-6 * (1 + std::fabs(nm.optimum)));
            EXPECT_EQ(res.pricing_mismatches, 0);
        }
    }
}

// A model whose entering columns and flips move most basic values at each
// pivot, so the values are keyed as the steps write them: every choice
// still agrees with the scan, and the run reaches the known optimum.
TEST_F(DualPricing, DenseColumnsKeyedOnTheStepsAgreeWithAFullScan) {
    const std::string path = lptest::netlib("fit2p", "netlib-large");
    if (std::FILE* f = std::fopen(path.c_str(), "rb"); f != nullptr) std::fclose(f);
    else GTEST_SKIP() << "needs ../shared/data/netlib-large";
    int status = 0;
    zlmlp* lp = lp_create(env_, &status, "fit2p");
    ASSERT_EQ(status, 0);
    lps_.push_back(lp);
    ASSERT_EQ(ZLMreadcopyprob(api(), h(lp), path.c_str(), nullptr), 0);
    flush(lp);
    dspx_settings set;
    set.verify_pricing = 1;
    dspx_result res{};
    ASSERT_EQ(dspx_optimize(env_, lp, &set, &res), 0);
    EXPECT_EQ(res.stat, kDspxOptimal);
    EXPECT_NEAR(res.objective, 68464.29329, 1e-9 * 68464.29329);
    EXPECT_EQ(res.pricing_mismatches, 0);
}

// The dual simplex keeps per-row work estimates beside its pricing: made
// with its state, computed after each factorization once the problem is
// large enough (m x n at least 3e7), and switched off and put back whole
// around strong branching's trials. Before, the dual state never made them,
// so that save and restore had nothing to keep.
TEST_F(DualPricing, RowEstimatesAreComputedAndSurviveASaveAndRestore) {
    const std::string path = lptest::netlib("dfl001", "netlib-large");
    if (std::FILE* f = std::fopen(path.c_str(), "rb"); f != nullptr) std::fclose(f);
    else GTEST_SKIP() << "needs ../shared/data/netlib-large";
    int status = 0;
    zlmlp* lp = lp_create(env_, &status, "dfl001");
    ASSERT_EQ(status, 0);
    lps_.push_back(lp);
    ASSERT_EQ(ZLMreadcopyprob(api(), h(lp), path.c_str(), nullptr), 0);
    flush(lp);
    // A few iterations from the slack basis, whose inverse is sparse: the
    // estimates stay on (denser factors later may switch them off).
    dspx_settings set;
    set.itlim = 5;
    dspx_result res{};
    ASSERT_EQ(dspx_optimize(env_, lp, &set, &res), 0);
    ASSERT_NE(lp->dspx, nullptr);
    row_estimate* r = &lp->dspx->estimate;
    ASSERT_EQ(r->count, lp->data->nrows);
    EXPECT_TRUE(r->state == 1 || r->state == 6) << r->state;
    const std::vector<double> before(r->weights, r->weights + r->count);
    EXPECT_TRUE(std::any_of(before.begin(), before.end(), [](double w) { return w != 1.0; }));
    const int state = r->state;
    row_estimate_snapshot snap{};
    ASSERT_EQ(spx_rowest_save_off(env_, r, &snap), 0);
    EXPECT_EQ(r->state, 4);
    EXPECT_TRUE(std::all_of(r->weights, r->weights + r->count, [](double w) { return w == 1.0; }));
    spx_rowest_restore(env_, r, &snap);
    EXPECT_EQ(r->state, state);
    EXPECT_EQ(std::vector<double>(r->weights, r->weights + r->count), before);
}

// The kept weight and the exact norm ||e_p B^-1||^2 of every position after
// a run, each norm formed from a solve with e_p on the run's final factor
// and floored at 1e-4 as the weights are.
struct kept_and_exact {
    double kept;
    double exact;
};

// With full, the norm is that of full steepest edge, ||e_p B^-1 [I | A]||^2
// = ||rho_p||^2 + 1 + the squares of rho_p^T a_j over the nonbasic columns
// the pivot rows hold, each product formed column by column here.
std::vector<kept_and_exact> weights_against_norms(const zlmlp* lp, bool full = false) {
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    const dual_simplex_state* ds = lp->dspx;
    std::vector<kept_and_exact> out;
    if (ds == nullptr || ds->nweights != m) return out;
    std::vector<std::int32_t> ind(m);
    std::vector<double> val(m), y(m, 0.0);
    spx_svec rho{};
    rho.ind = ind.data();
    rho.val = val.data();
    for (std::int32_t p = 0; p < m; ++p) {
        if (spx_solve_btran_unit(const_cast<zlmlp*>(lp), p, &rho, nullptr) != 0) return {};
        double w = 0.0;
        for (std::int32_t k = 0; k < rho.count; ++k) w += rho.val[k] * rho.val[k];
        if (!full) {
            out.push_back({ds->weights[p], w < 1e-4 ? 1e-4 : w});
            continue;
        }
        for (std::int32_t k = 0; k < rho.count; ++k) y[rho.ind[k]] = rho.val[k];
        w += 1.0;
        for (std::int32_t j = 0; j < d->ncols_slk; ++j) {
            if (lp->solution->vstat[j] == kBasic || !spx_rowmat_holds(lp, j)) continue;
            spx_svec c{};
            spx_get_column(lp, j, &c);
            double a = 0.0;
            for (std::int32_t k = 0; k < c.count; ++k) a += c.val[k] * y[c.ind[k]];
            w += a * a;
        }
        for (std::int32_t k = 0; k < rho.count; ++k) y[rho.ind[k]] = 0.0;
        out.push_back({ds->weights[p], w});
    }
    return out;
}

// The row weights a run keeps are the squared rows of the inverse of its
// basis, ||e_p B^-1||^2, when it stops: from the start basis (the crash
// basis of these models, whose norms are not 1) through every update.
// The floor of 1e-4 under an updated weight leaves an error of about that
// size behind; weights started at 1 or updated from a stale leaving weight
// are off by orders of magnitude.
TEST_F(DualPricing, SteepestEdgeWeightsStayTheNormsOfTheBasis) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* name : {"grow7", "e226", "lotfi", "scfxm1"}) {
        for (int pricing : {0, 2}) {
            for (std::int64_t itlim : {1, 40, 150}) {
                SCOPED_TRACE(std::string(name) + " pricing " + std::to_string(pricing) + " itlim " +
                             std::to_string(itlim));
                zlmlp* lp = load(name);
                dspx_settings set;
                set.pricing = pricing;
                set.itlim = itlim;
                dspx_result res{};
                ASSERT_EQ(dspx_optimize(env_, lp, &set, &res), 0);
                ASSERT_EQ(res.stat, kDspxItLim);
                const std::vector<kept_and_exact> w = weights_against_norms(lp);
                ASSERT_EQ(static_cast<std::int32_t>(w.size()), lp->data->nrows);
                double worst = 0.0;
                for (const kept_and_exact& e : w) worst = std::max(worst, std::fabs(e.kept - e.exact) / (1.0 + e.exact));
                EXPECT_LT(worst, 1e-3);
            }
        }
    }
}

// Longer runs through all that could throw the kept weights off the norms:
// the phase 1 on artificial boxes and the change to phase 2, cost shifts,
// the perturbation, bound flips, and a refactorization every few dozen
// pivots (pilot: 2,500 pivots, over 30 factorizations). The update is
// exact up to rounding, so nearly every weight stays within 1% of its norm;
// on pilot a few dozen drift by a few percent, and where a row's update
// cancels (w - 2 a tau + a^2 e with large terms of opposite sign) the floor
// can leave one far below its norm. Weights misplaced between positions,
// reset, or missing an update fail these bounds.
TEST_F(DualPricing, SteepestEdgeWeightsHoldThroughPhasesShiftsAndRefactorizations) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    const struct {
        const char* name;
        const char* set;
        std::int64_t itlim;
        std::int32_t factorizations;  // at least
    } cases[] = {
        {"etamacro", "netlib", 450, 6},    // artificial boxes, then phase 2 with shifts
        {"standmps", "netlib", 200, 3},    // perturbed and shifted
        {"scagr25", "netlib", 400, 5},     // phase 1, phase 2 without shifts
        {"pilot", "netlib-large", 2500, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = lptest::netlib(c.name, c.set);
        if (std::FILE* f = std::fopen(path.c_str(), "rb"); f != nullptr) std::fclose(f);
        else continue;
        int status = 0;
        zlmlp* lp = lp_create(env_, &status, c.name);
        ASSERT_EQ(status, 0);
        lps_.push_back(lp);
        ASSERT_EQ(ZLMreadcopyprob(api(), h(lp), path.c_str(), nullptr), 0);
        flush(lp);
        dspx_settings set;
        set.pricing = 2;
        set.itlim = c.itlim;
        dspx_result res{};
        ASSERT_EQ(dspx_optimize(env_, lp, &set, &res), 0);
        ASSERT_EQ(res.stat, kDspxItLim);
        EXPECT_GE(res.factorizations, c.factorizations);
        const std::vector<kept_and_exact> w = weights_against_norms(lp);
        ASSERT_EQ(static_cast<std::int32_t>(w.size()), lp->data->nrows);
        // Within 1% (and the floor's own size), and within a factor of two.
        std::size_t close = 0, near = 0;
        for (const kept_and_exact& e : w) {
            close += std::fabs(e.kept - e.exact) <= 0.01 * e.exact + 1e-4;
            near += e.kept <= 2.0 * e.exact && 2.0 * e.kept >= e.exact;
        }
        EXPECT_GE(close, w.size() - w.size() / 20);
        EXPECT_GE(near, w.size() - w.size() / 100);
    }
}

// Full steepest edge keeps the norms of the rows of B^-1 [I | A]: from the
// exact start norms (the crash basis of these models, and the slack basis
// of a run without crash, where no norm is 1) through every update, in
// phase 1 and phase 2, across refactorizations, with bound flips and with
// pivots whose leaving column is the unit column of an equality row
// (grow7, scfxm1 and etamacro have many), which leaves the space. The
// update is exact up to rounding: through 150 pivots every weight agrees
// with its norm to 1e-6 or better; by 400, where an update cancels large
// terms, a few drift by up to a percent. Mode 2's updates, a start from
// the norms of B^-1 alone or from unit weights, a cross term of the wrong
// sign or a leaving weight without the pivot row miss by far more.
TEST_F(DualPricing, FullSteepestEdgeWeightsStayTheNormsOfTheSlackSpace) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    // Perturbed from the start, grow7's dual meets a pivot of 1.1e-6 (the
    // largest entry of its row 1) at its 105th iteration: no larger one
    // lies within the Harris bound of a thousandth of the perturbation.
    // The weights are exact right after it; the updates that follow cancel
    // terms near 1e12 (the leaving weight over the pivot squared), and by
    // 150 pivots 13 of 140 weights are off their norms by 1e-6 to 1e-5 of
    // their size, rounding as the later pivots of the other runs leave. Its
    // weights are held to 1% only; on its true costs it meets no such pivot.
    const struct {
        const char* name;
        std::int32_t crash;
        std::int32_t perturb;
        bool tiny_pivot;
    } models[] = {{"grow7", 1, 0, false},  {"grow7", 1, 1, true},    {"e226", 1, 1, false},
                  {"lotfi", 1, 1, false},  {"scfxm1", 1, 1, false},  {"etamacro", 1, 1, false},
                  {"scfxm1", 0, 1, false}};
    for (const auto& c : models) {
        for (std::int64_t itlim : {1, 40, 150, 400}) {
            SCOPED_TRACE(std::string(c.name) + " crash " + std::to_string(c.crash) + " perturb " +
                         std::to_string(c.perturb) + " itlim " + std::to_string(itlim));
            zlmlp* lp = load(c.name);
            dspx_settings set;
            set.pricing = 3;
            set.crash = c.crash;
            set.perturb = c.perturb;
            set.itlim = itlim;
            dspx_result res{};
            ASSERT_EQ(dspx_optimize(env_, lp, &set, &res), 0);
            // lotfi is solved before 400 pivots: its weights are those of
            // the optimal basis.
            ASSERT_TRUE(res.stat == kDspxItLim || (itlim == 400 && res.stat == kDspxOptimal)) << res.stat;
            const std::vector<kept_and_exact> w = weights_against_norms(lp, true);
            ASSERT_EQ(static_cast<std::int32_t>(w.size()), lp->data->nrows);
            std::size_t exact = 0, close = 0;
            for (const kept_and_exact& e : w) {
                const double err = std::fabs(e.kept - e.exact) / e.exact;
                exact += err <= 1e-6;
                close += err <= 0.01;
            }
            EXPECT_EQ(close, w.size());
            if (c.tiny_pivot) continue;
            if (itlim <= 150) { EXPECT_EQ(exact, w.size()); }
            EXPECT_GE(exact, w.size() - w.size() / 20);
        }
    }
}

// Pivots whose entering column sits at its upper bound and pivots whose
// entering column sits at its lower bound: the cross term's sign is the
// same for both (the pivot row and the entering column are in their true
// signs), and the weights after each pivot are the exact norms. Six boxed
// columns start at the bound their cost favours; every row is violated
// there. (With more rows than 0.75 times the columns rho may be as long as
// the matrix is wide, and tau comes from rho alone: not exact.)
TEST_F(DualPricing, FullSteepestEdgeWeightsAfterEnteringFromEitherBound) {
    const std::vector<double> a = {1, 1, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 2, 1, 0, 0};
    const struct {
        const char* what;
        double cost;
        const char* sense;
    } cases[] = {{"at upper", -1.0, "LLL"}, {"at lower", 1.0, "GGG"}};
    for (const auto& c : cases) {
        for (std::int64_t itlim = 1; itlim <= 4; ++itlim) {
            SCOPED_TRACE(std::string(c.what) + " itlim " + std::to_string(itlim));
            zlmlp* lp = make(3, 6, a, c.sense, {1.0, 1.0, 1.5}, {}, std::vector<double>(6, c.cost),
                             std::vector<double>(6, 0.0), std::vector<double>(6, 1.0));
            dspx_settings set;
            set.pricing = 3;
            set.crash = 0;
            set.perturb = 0;
            set.itlim = itlim;
            dspx_result res{};
            ASSERT_EQ(dspx_optimize(env_, lp, &set, &res), 0);
            if (itlim == 1) {
                // The first pivot's entering column is a structural one,
                // which started at the case's bound.
                ASSERT_EQ(res.stat, kDspxItLim);
                std::int32_t structural = 0;
                for (std::int32_t p = 0; p < 3; ++p) structural += lp->solution->head[p] < 6;
                EXPECT_EQ(structural, 1);
            }
            if (res.stat != kDspxItLim) break;
            for (const kept_and_exact& e : weights_against_norms(lp, true)) EXPECT_NEAR(e.kept, e.exact, 1e-12 * e.exact);
        }
    }
}

// Weights that came with a basis may lie below 1 (norms of B^-1 alone,
// kept by a run under mode 2); in the slack space no norm does. A pivot
// under mode 3 puts every weight it updates below 1 on the bound
// 1 + (alpha_i / alpha_r)^2: on scfxm1 the entering column touches few
// rows, and only those move; on the small model it touches most, and the
// pass over all rows lifts every weight.
TEST_F(DualPricing, FullSteepestEdgeLiftsUpdatedWeightsBelowOne) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const bool small : {false, true}) {
        SCOPED_TRACE(small ? "small" : "scfxm1");
        zlmlp* lp = small ? make(4, 3, {1, 1, 0, 0, 1, 1, 1, 0, 2, 2, 1, 3}, "LLLL", {1.0, 1.0, 1.5, 2.5}, {},
                                 {-1, -1, -1}, {0, 0, 0}, {1, 1, 1})
                          : load("scfxm1");
        dspx_settings set;
        set.pricing = 3;
        set.crash = 0;
        set.itlim = 1;
        dspx_result res{};
        ASSERT_EQ(dspx_optimize(env_, lp, &set, &res), 0);
        ASSERT_EQ(res.stat, kDspxItLim);
        const std::int32_t m = lp->data->nrows;
        ASSERT_EQ(lp->dspx->nweights, m);
        for (std::int32_t p = 0; p < m; ++p) lp->dspx->weights[p] = 0.25;
        set.itlim = 2;
        ASSERT_EQ(dspx_optimize(env_, lp, &set, &res), 0);
        std::int32_t lifted = 0, kept = 0;
        for (std::int32_t p = 0; p < m; ++p) {
            const double w = lp->dspx->weights[p];
            if (w == 0.25) ++kept;
            else if (w >= 1.0) ++lifted;
            else ADD_FAILURE() << "position " << p << " weight " << w;
        }
        EXPECT_GT(lifted, 0);
        if (small) { EXPECT_EQ(kept, 0); }
        else { EXPECT_GT(kept, m / 2); }
    }
}

// The devex update of the row weights against the rule stated plainly:
// each position the entering column lists keeps the larger of its weight
// and f a^2 (f = ||rho||^2 / ar^2), a zero entry (of either sign) leaves
// its weight alone, a weight that is not a number stays so, and the
// leaving row takes f, at least 1e-4. Bit for bit, over entries from tiny
// to huge with zeros among them, on a column listing every position and
// on one listing a few.
TEST_F(DualPricing, DevexUpdateKeepsTheLargerOfEachWeightAndItsStep) {
    const int m = 48;
    std::vector<double> a(m * 2, 0.0);
    std::string sense;
    for (int i = 0; i < m; ++i) {
        a[i * 2 + i % 2] = 1.0;
        sense += 'L';
    }
    zlmlp* lp = make(m, 2, a, sense, std::vector<double>(m, 0.0), {}, {1.0, 1.0}, {0.0, 0.0}, {1.0, 1.0});
    dspx_run run;
    start(lp, &run, 0);
    std::mt19937 rng(17);
    const double entries[] = {0.0, -0.0, 1.0, -3.5, 1e-300, -2e-8, 7e150, 0.5};
    const double weights[] = {1e-4, 1.0, 4.0, 0.25, 3e7, std::nan("")};
    auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
    for (int trial = 0; trial < 200; ++trial) {
        SCOPED_TRACE(trial);
        const bool dense = trial % 2 == 0;
        const std::int32_t r = static_cast<std::int32_t>(rng() % m);
        run.ncol_nz = 0;
        for (std::int32_t p = 0; p < m; ++p) {
            run.col[p] = entries[rng() % 8];
            run.weight[p] = weights[rng() % 6];
            if (p == r || dense || rng() % 5 == 0) run.col_nz[run.ncol_nz++] = p;
        }
        // The leaving row's weight stays within ten times ||rho||^2, so
        // the update runs rather than starting the weights over.
        run.weight[r] = 1e-4;
        run.rho_sv.count = 3;
        for (std::int32_t k = 0; k < 3; ++k) {
            run.rho_sv.ind[k] = k;
            run.rho_sv.val[k] = 0.5 + static_cast<double>(rng() % 4);
        }
        const double ar = trial % 3 == 0 ? 1e-20 : 0.75;
        run.col[r] = ar;
        double e = 0.0;
        for (std::int32_t k = 0; k < 3; ++k) e += run.rho_sv.val[k] * run.rho_sv.val[k];
        double f = e / (ar * ar);
        if (f > 1e37) f = 1e37;
        std::vector<double> want(run.weight, run.weight + m);
        for (std::int32_t k = 0; k < run.ncol_nz; ++k) {
            const std::int32_t p = run.col_nz[k];
            const double v = run.col[p];
            if (v == 0.0) continue;
            const double w = f * v * v;
            if (w > want[p]) want[p] = w;
        }
        want[r] = f > 1e-4 ? f : 1e-4;
        dspx_devex_update(&run, r, ar);
        for (std::int32_t p = 0; p < m; ++p) EXPECT_EQ(bits(want[p]), bits(run.weight[p])) << "position " << p;
    }
    dspx_run_free(&run);
}

// The positions a dense solve's result lists for the steps and weights:
// those of the plain one-by-one loop, in order, for every length around the
// blocks of four and every kind of entry (-0 and tiny values, NaN listed).
TEST(DualKernels, GatherNonzerosListsAsThePlainLoop) {
    std::mt19937 rng(11);
    const double kinds[] = {0.0, -0.0, 1.0, -3.5, 1e-300, std::nan("")};
    for (std::int32_t n = 0; n <= 37; ++n) {
        for (int trial = 0; trial < 40; ++trial) {
            std::vector<double> v(static_cast<std::size_t>(n));
            for (double& x : v) x = kinds[rng() % 6];
            std::vector<std::int32_t> want;
            for (std::int32_t p = 0; p < n; ++p)
                if (v[p] != 0.0) want.push_back(p);
            std::vector<std::int32_t> got(static_cast<std::size_t>(n) + 1, -7);
            const std::int32_t c = spxk::gather_nonzeros(v.data(), n, got.data());
            ASSERT_EQ(static_cast<std::int32_t>(want.size()), c) << n;
            got.resize(static_cast<std::size_t>(c));
            EXPECT_EQ(want, got) << n;
        }
    }
}

}  // namespace
}  // namespace zelmo::test
