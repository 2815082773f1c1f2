// The MIP presolve driver end to end on small problems: brute-force
// equivalence of presolve, a search of the reduced problem and the uncrush
// against enumeration of the original; the outcome maps; the messages; the
// stop rules of the rounds.
#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "../../presolve/presolve_fixture.hpp"
#include "mip/mip.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/presolve_rounds.hpp"
#include "qp/qp.hpp"
#include "presolve/postsolve_replay.hpp"

namespace zelmo::test {
namespace {


// A problem as plain arrays, read from a problem's data or built at random.
struct dense_mip {
    int n = 0, m = 0;
    std::vector<double> obj, lb, ub, rhs, rng, a;  // a row-major m x n
    std::string sense, ctype;
    std::vector<std::vector<int>> sos;  // members of SOS1 sets
    double offset = 0.0;
};

dense_mip read_problem(const zlmlp* lp) {
    const lp_data* d = lp->data;
    dense_mip p;
    p.n = d->ncols;
    p.m = d->nrows;
    p.obj.assign(d->obj, d->obj + p.n);
    p.lb.assign(d->lb, d->lb + p.n);
    p.ub.assign(d->ub, d->ub + p.n);
    p.rhs.assign(d->rhs, d->rhs + p.m);
    p.sense.assign(d->sense, d->sense + p.m);
    p.rng.assign(static_cast<std::size_t>(p.m), 0.0);
    if (d->rngval != nullptr) p.rng.assign(d->rngval, d->rngval + p.m);
    p.ctype = d->ctype != nullptr ? std::string(d->ctype, d->ctype + p.n) : std::string(p.n, 'C');
    p.a.assign(static_cast<std::size_t>(p.m) * p.n, 0.0);
    for (int j = 0; j < p.n; ++j)
        for (std::int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k)
            p.a[static_cast<std::size_t>(d->matind[k]) * p.n + j] = d->matval[k];
    if (d->sos != nullptr)
        for (int k = 0; k < d->sos->count; ++k) {
            EXPECT_EQ(d->sos->type[k], '1');
            p.sos.emplace_back(d->sos->index + d->sos->begin[k], d->sos->index + d->sos->begin[k + 1]);
        }
    p.offset = d->objoffset;
    return p;
}

bool feasible(const dense_mip& p, const std::vector<double>& x, double tol) {
    for (int j = 0; j < p.n; ++j) {
        if (x[j] < p.lb[j] - tol || x[j] > p.ub[j] + tol) return false;
        if (p.ctype[j] != 'C' && std::fabs(x[j] - std::round(x[j])) > tol) return false;
    }
    for (int i = 0; i < p.m; ++i) {
        double s = 0;
        for (int j = 0; j < p.n; ++j) s += p.a[static_cast<std::size_t>(i) * p.n + j] * x[j];
        const double r = p.rhs[i];
        const bool ok = p.sense[i] == 'L'   ? s <= r + tol
                        : p.sense[i] == 'G' ? s >= r - tol
                        : p.sense[i] == 'E' ? std::fabs(s - r) <= tol
                                            : s >= std::min(r, r + p.rng[i]) - tol && s <= std::max(r, r + p.rng[i]) + tol;
        if (!ok) return false;
    }
    for (const std::vector<int>& set : p.sos) {
        int nonzero = 0;
        for (int j : set) nonzero += std::fabs(x[j]) > tol;
        if (nonzero > 1) return false;
    }
    return true;
}

double objective(const dense_mip& p, const std::vector<double>& x) {
    double s = p.offset;
    for (int j = 0; j < p.n; ++j) s += p.obj[j] * x[j];
    return s;
}

// The minimum over every integer point of the box; false when there is
// none or a column is continuous or unbounded.
bool enumerate(const dense_mip& p, double* best, std::vector<double>* arg, bool* complete) {
    *complete = true;
    for (int j = 0; j < p.n; ++j)
        if (p.ctype[j] == 'C' || p.lb[j] < -50 || p.ub[j] > 50) *complete = false;
    if (!*complete) return false;
    std::vector<double> x(static_cast<std::size_t>(p.n));
    bool found = false;
    std::function<void(int)> walk = [&](int j) {
        if (j == p.n) {
            if (!feasible(p, x, 1e-9)) return;
            const double v = objective(p, x);
            if (!found || v < *best - 1e-12) *best = v, *arg = x, found = true;
            return;
        }
        for (double v = std::ceil(p.lb[j] - 1e-9); v <= p.ub[j] + 1e-9; v += 1) {
            x[j] = v;
            walk(j + 1);
        }
    };
    walk(0);
    return found;
}

small_lp random_mip(std::mt19937& rng, int n, int m) {
    std::uniform_int_distribution<int> coef(-3, 3), width(0, 3), low(-2, 1), unit(0, 99);
    small_lp s;
    s.rows = m;
    s.cols = n;
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < m; ++i)
            if (const int a = coef(rng); a != 0 && unit(rng) < 55) s.entries.push_back({i, j, static_cast<double>(a)});
        if (j == 0 && s.entries.empty()) s.entries.push_back({0, 0, 1.0});
        const double l = unit(rng) < 40 ? 0.0 : low(rng);
        s.lb.push_back(l);
        s.ub.push_back(l + width(rng));
        s.obj.push_back(coef(rng));
        s.ctype += l == 0.0 && s.ub.back() == 1.0 && unit(rng) < 50 ? 'B' : 'I';
    }
    // Right-hand sides around the activity of a random point of the box:
    // mostly feasible, now and then (a negative margin) not.
    std::vector<double> point;
    for (int j = 0; j < n; ++j) point.push_back(s.lb[j] + std::floor((s.ub[j] - s.lb[j] + 1) * unit(rng) / 100.0));
    std::uniform_int_distribution<int> margin(-1, 3);
    for (int i = 0; i < m; ++i) {
        double act = 0;
        for (const triplet& t : s.entries)
            if (t.row == i) act += t.val * point[t.col];
        const char sense = "LLGGE"[unit(rng) % 5];
        s.sense += sense;
        s.rhs.push_back(sense == 'L' ? act + margin(rng) : sense == 'G' ? act - margin(rng) : act);
    }
    return s;
}

enum class verdict { agrees, infeasible, unchanged, emptied, reduced, open, wrong };

// Presolve, an enumeration of the reduced problem, the uncrush: the same
// status and optimum as an enumeration of the original, and the uncrushed
// point feasible there.
class BruteForce : public PresolveTest {
protected:
    zlmlp* build_with_sos(const small_lp& s, bool sos) {
        zlmlp* lp = build(s);
        std::vector<int> members;
        std::vector<double> weights;
        for (int j = 0; j < s.cols; ++j)
            if (s.lb[j] == 0.0) members.push_back(j), weights.push_back(j + 1.0);
        if (sos && members.size() >= 2) {
            const std::int64_t beg[2] = {0, static_cast<std::int64_t>(members.size())};
            EXPECT_EQ(mip_add_sos(env_, lp, 1, beg[1], "1", beg, members.data(), weights.data(), nullptr), 0);
        }
        return lp;
    }

    verdict check(const small_lp& s, bool sos, std::string* why) {
        zlmlp* lp = build_with_sos(s, sos);
        const int n = s.cols;
        const dense_mip orig = read_problem(lp);
        double best = 0;
        std::vector<double> arg;
        bool complete = false;
        const bool has_solution = enumerate(orig, &best, &arg, &complete);
        if (!complete) return verdict::open;
        const int rc = mpre_presolve(env_, lp, 0);
        if (rc == ZLMERR_PRESLV_INF || rc == ZLMERR_PRESLV_INForUNBD) {
            if (!has_solution) return verdict::infeasible;
            *why = "presolve says infeasible, optimum " + std::to_string(best);
            return verdict::wrong;
        }
        if (rc != 0) {
            *why = "status " + std::to_string(rc);
            return verdict::wrong;
        }
        // A presolve that changed nothing keeps no state.
        if (lp->presolve == nullptr) return verdict::unchanged;
        zlmlp* red = lp->presolve->reduced_lp;
        std::vector<double> x(static_cast<std::size_t>(n));
        verdict v = verdict::emptied;
        if (red == nullptr) {
            if (post_uncrush_x(env_, lp, x.data(), nullptr, n) != 0) return *why = "uncrush", verdict::wrong;
        } else {
            const dense_mip r = read_problem(red);
            double rbest = 0;
            std::vector<double> rarg;
            bool rcomplete = false;
            const bool rsol = enumerate(r, &rbest, &rarg, &rcomplete);
            if (!rcomplete) return verdict::open;
            if (rsol != has_solution) return *why = "reduced problem feasibility differs", verdict::wrong;
            if (!rsol) return verdict::infeasible;
            if (post_uncrush_x(env_, lp, x.data(), rarg.data(), n) != 0) return *why = "uncrush", verdict::wrong;
            v = verdict::reduced;
        }
        if (!has_solution) return *why = "presolve found a point of an infeasible problem", verdict::wrong;
        if (!feasible(orig, x, 1e-6)) return *why = "uncrushed point infeasible", verdict::wrong;
        if (std::fabs(objective(orig, x) - best) > 1e-6)
            return *why = "objective " + std::to_string(objective(orig, x)) + " optimum " + std::to_string(best),
                   verdict::wrong;
        return v;
    }
};

TEST_F(BruteForce, PresolveSolveUncrushMatchesEnumeration) {
    std::mt19937 rng(8101);
    int count[7] = {};
    for (int trial = 0; trial < 150; ++trial) {
        SCOPED_TRACE(trial);
        const small_lp s = random_mip(rng, 3 + trial % 6, 1 + trial % 4);
        const bool sos = trial % 3 == 0;
        std::string why;
        const verdict v = check(s, sos, &why);
        ++count[static_cast<int>(v)];
        EXPECT_NE(v, verdict::wrong) << why;
    }
    // Every road is taken: proofs of infeasibility, problems emptied by
    // presolve, reduced problems to search.
    EXPECT_GT(count[static_cast<int>(verdict::infeasible)], 10);
    EXPECT_GT(count[static_cast<int>(verdict::emptied)], 30);
    EXPECT_GT(count[static_cast<int>(verdict::reduced)], 30);
    EXPECT_EQ(count[static_cast<int>(verdict::open)], 0);
}

// The same with the row passes that are off by default switched on:
// knapsack lifting and precedence pruning before and after the rounds.
TEST_F(BruteForce, EveryRowPassKeepsPresolveSolveUncrushExact) {
    ASSERT_EQ(param_set_int(env_, 1059, 1), 0);
    ASSERT_EQ(param_set_int(env_, 2201, 3), 0);
    std::mt19937 rng(8302);
    int count[7] = {};
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        const small_lp s = random_mip(rng, 3 + trial % 6, 1 + trial % 4);
        std::string why;
        const verdict v = check(s, false, &why);
        ++count[static_cast<int>(v)];
        EXPECT_NE(v, verdict::wrong) << why;
    }
    EXPECT_GT(count[static_cast<int>(verdict::reduced)], 30);
    EXPECT_EQ(count[static_cast<int>(verdict::open)], 0);
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

using MipPresolveOutcomes = PresolveTest;

TEST(MipPresolveOutcomeMap, NarrowsInfeasibleOrUnboundedByTheAllowedReductions) {
    struct map_case {
        int status;
        bool primal, dual;
        int expected;
    } cases[] = {
        {ZLMERR_PRESLV_INForUNBD, true, true, ZLMERR_PRESLV_INForUNBD},
        {ZLMERR_PRESLV_INForUNBD, true, false, ZLMERR_PRESLV_INF},
        {ZLMERR_PRESLV_INForUNBD, false, true, ZLMERR_PRESLV_UNBD},
        {ZLMERR_PRESLV_INForUNBD, false, false, ZLMERR_PRESLV_INF},
        {ZLMERR_PRESLV_INF, false, true, ZLMERR_PRESLV_INF},
        {ZLMERR_PRESLV_UNBD, true, false, ZLMERR_PRESLV_UNBD},
        {ZLMERR_PRESLV_ABORT, false, false, ZLMERR_PRESLV_ABORT},
        {0, false, false, 0},
    };
    for (const map_case& c : cases)
        EXPECT_EQ(mpre_map_outcome(c.status, c.primal, c.dual), c.expected) << c.status << c.primal << c.dual;
}

// x0 + x1 >= 10 over integers in [0, 3].
small_lp infeasible_mip() {
    small_lp s;
    s.rows = 1;
    s.cols = 2;
    s.entries = {{0, 0, 1}, {0, 1, 1}};
    s.lb = {0, 0};
    s.ub = {3, 3};
    s.rhs = {10};
    s.sense = "G";
    s.ctype = "II";
    s.obj = {1, 1};
    return s;
}

// min -x1 with x0 - x1 >= 0 over nonnegative integers.
small_lp unbounded_mip() {
    small_lp s;
    s.rows = 1;
    s.cols = 2;
    s.entries = {{0, 0, 1}, {0, 1, -1}};
    s.lb = {0, 0};
    s.ub = {1e20, 1e20};
    s.rhs = {0};
    s.sense = "G";
    s.ctype = "II";
    s.obj = {0, -1};
    return s;
}

TEST_F(MipPresolveOutcomes, StatusesAndMessagesByReductionLevel) {
    struct outcome_case {
        const char* what;
        small_lp lp;
        int reduce, status;
        const char* message;
    } cases[] = {
        {"infeasible row, primal only", infeasible_mip(), 1, ZLMERR_PRESLV_INF, "Row 'c1' infeasible"},
        {"infeasible row, both", infeasible_mip(), 3, ZLMERR_PRESLV_INF, "Row 'c1' infeasible"},
        {"infeasible row, no reductions", infeasible_mip(), 0, 0, "Tried aggregator 0 times."},
        {"unbounded column, both", unbounded_mip(), 3, ZLMERR_PRESLV_INForUNBD, "Dual infeasible due to empty column"},
        {"unbounded column, primal only", unbounded_mip(), 1, 0, "Tried aggregator 1 time.\n"},
    };
    for (const outcome_case& c : cases) {
        SCOPED_TRACE(c.what);
        results_.clear();
        ASSERT_EQ(param_set_int(env_, ZLM_PARAM_REDUCE, c.reduce), 0);
        zlmlp* lp = build(c.lp);
        EXPECT_EQ(mpre_presolve(env_, lp, 0), c.status);
        EXPECT_NE(results_.find(c.message), std::string::npos) << results_;
        EXPECT_NE(results_.find("Presolve time = "), std::string::npos);
        if (c.status != 0) {
            EXPECT_EQ(lp->presolve, nullptr);
        }
    }
}

TEST_F(MipPresolveOutcomes, MessageSwitchAndDisplayGateTheLines) {
    struct gate_case {
        int messages, display;
        bool summary, time;
    } cases[] = {{1, 2, true, true}, {1, 0, true, false}, {0, 2, false, false}};
    for (const gate_case& c : cases) {
        SCOPED_TRACE(c.messages * 10 + c.display);
        results_.clear();
        ASSERT_EQ(param_set_int(env_, 1043, c.messages), 0);
        ASSERT_EQ(param_set_int(env_, ZLM_PARAM_MIPDISPLAY, c.display), 0);
        ASSERT_EQ(param_set_int(env_, ZLM_PARAM_REDUCE, 1), 0);
        EXPECT_EQ(mpre_presolve(env_, build(unbounded_mip()), 0), 0);
        EXPECT_EQ(results_.find("Tried aggregator") != std::string::npos, c.summary) << results_;
        EXPECT_EQ(results_.find("Presolve time = ") != std::string::npos, c.time) << results_;
        EXPECT_EQ(param_int(env_, 1043), c.messages);
    }
}

// The repeat after a finding stops its rounds where the first run stopped:
// here before any round, so the repeat runs no pass and hands back the
// problem instead of the finding.
TEST_F(MipPresolveOutcomes, RepeatAfterAFindingStopsShortOfIt) {
    ASSERT_EQ(param_set_int(env_, 1085, 1), 0);
    zlmlp* lp = build(infeasible_mip());
    EXPECT_EQ(mpre_presolve(env_, lp, 0), 0);
    ASSERT_EQ(param_set_int(env_, 1085, 0), 0);
    EXPECT_EQ(mpre_presolve(env_, lp, 0), ZLMERR_PRESLV_INF);
}

// An integer column with bounds exactly [0, 1] is a binary in the reduced
// problem; tightened bounds and forcing rows leave a bound-strengthened
// reduced problem.
TEST_F(MipPresolveOutcomes, ReducedProblemHasBinariesAndStrengthenedBounds) {
    small_lp s;
    s.rows = 2;
    s.cols = 3;
    s.entries = {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {1, 0, 1}, {1, 1, 2}, {1, 2, 3}};
    s.lb = {0, 0, 0};
    s.ub = {1, 100, 100};
    s.rhs = {10, 4};
    s.sense = "LG";
    s.ctype = "III";
    s.obj = {-1, -1, -2};
    // Primal reductions only: nothing leaves, the bounds tighten.
    ASSERT_EQ(param_set_int(env_, ZLM_PARAM_REDUCE, 1), 0);
    zlmlp* lp = build(s);
    ASSERT_EQ(mpre_presolve(env_, lp, 0), 0);
    ASSERT_NE(lp->presolve, nullptr);
    const zlmlp* red = lp->presolve->reduced_lp;
    ASSERT_NE(red, nullptr) << results_;
    const lp_data* d = red->data;
    ASSERT_EQ(d->ncols, 3) << results_;
    EXPECT_EQ(std::string(d->ctype, 3), "BII");
    EXPECT_EQ(d->ub[1], 10);
    EXPECT_EQ(d->ub[2], 10);
    EXPECT_GE(lp->presolve->bound_changes, 2);
    EXPECT_EQ(lp->presolve->cols_to_binary, 1);
}

TEST_F(MipPresolveOutcomes, NonconvexObjectiveIsReportedOnce) {
    zlmlp* lp = build(unbounded_mip());
    const std::int64_t qbeg[2] = {0, 1};
    const int qcnt[2] = {1, 1}, qind[2] = {0, 1};
    const double qval[2] = {-1.0, -1.0};
    ASSERT_EQ(qp_copy_quad(env_, lp, qbeg, qcnt, qind, qval), 0);
    std::string errors;
    ASSERT_EQ(chan_add_func_dest(env_, env_->channel[kChanError], &errors, capture), 0);
    EXPECT_EQ(mpre_presolve(env_, lp, 0), -ZLMERR_Q_NOT_POS_DEF);
    EXPECT_NE(errors.find("objective is not convex"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("objective is not convex"), errors.rfind("objective is not convex"));
    EXPECT_EQ(lp->presolve, nullptr);
}

}  // namespace
}  // namespace zelmo::test
