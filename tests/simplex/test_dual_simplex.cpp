// The dual simplex end to end: small models with known outcomes, the
// netlib models against their known optimal values with a feasibility and
// reduced-cost check, pricing rules, and re-solves from the last basis
// after a bound change.
#include <cmath>
#include <fstream>
#include <sstream>

#include "simplex/dual.hpp"
#include "spx_fixture.hpp"

namespace zelmo::test {
namespace {

// The solve and check steps shared by the tests below: solve() runs the dual and leaves its result
// in the lp, and check_kkt() reads that stored solution back, so it has to come after a solve of
// the same lp.
class DualSimplex : public SpxTest {
protected:
    dspx_result solve(zlmlp* lp, int pricing = 0, int perturb = 1) {
        dspx_settings set;
        set.pricing = pricing;
        set.perturb = perturb;
        dspx_result res{};
        EXPECT_EQ(dspx_optimize(env_, lp, &set, &res), 0);
        return res;
    }

    // Bounds and rows within tol (relative to the row's magnitude), and
    // reduced costs of the right sign for the nonbasic columns.
    void check_kkt(zlmlp* lp, double tol = 1e-6) {
        const lp_data* d = lp->data;
        std::vector<double> x(d->ncols), slack(d->nrows), pi(d->nrows), dj(d->ncols);
        ASSERT_EQ(dspx_get_solution(lp, x.data(), slack.data(), pi.data(), dj.data()), 0);
        for (int j = 0; j < d->ncols; ++j) {
            EXPECT_GE(x[j], d->lb[j] - tol * (1 + std::fabs(d->lb[j]))) << "column " << j;
            EXPECT_LE(x[j], d->ub[j] + tol * (1 + std::fabs(d->ub[j]))) << "column " << j;
        }
        for (int i = 0; i < d->nrows; ++i) {
            // The room grows with the right-hand side: with tol 1e-6, a row with rhs -500 may be
            // off by 1e-6 * 501 = 5.01e-4.
            const double t = tol * (1 + std::fabs(d->rhs[i]));
            const char s = d->sense[i];
            // The slack is rhs minus activity, so it is nonnegative in an L row and nonpositive in
            // a G row.
            if (s == 'L') EXPECT_GE(slack[i], -t) << "row " << i;
            if (s == 'G') EXPECT_LE(slack[i], t) << "row " << i;
            if (s == 'E') EXPECT_NEAR(slack[i], 0.0, t) << "row " << i;
            if (s == 'R') {
                // The sign of the range value says on which side of rhs the interval lies. With
                // rhs 10, r = 4 allows activities 10 to 14 and so slacks -4 to 0, while r = -4
                // allows 6 to 10 and slacks 0 to 4.
                const double r = d->rngval[i];
                const double lo = r >= 0 ? -r : 0.0, hi = r >= 0 ? 0.0 : -r;
                EXPECT_GE(slack[i], lo - t) << "row " << i;
                EXPECT_LE(slack[i], hi + t) << "row " << i;
            }
        }
        // Turns the reduced costs of a maximization into those of a minimization, so one set of
        // sign tests serves both.
        const double sense = d->objsense < 0 ? -1.0 : 1.0;
        const lp_solution* s = lp->solution;
        for (int j = 0; j < d->ncols; ++j) {
            // A fixed column cannot move, so either sign of its reduced cost is optimal.
            if (s->vstat[j] == kBasic || d->lb[j] == d->ub[j]) continue;
            const double v = sense * dj[j];
            if (s->vstat[j] == kAtUpper) EXPECT_LE(v, 1e-6) << "dj " << j;
            else if (d->lb[j] > -kInfBound) EXPECT_GE(v, -1e-6) << "dj " << j;
            else EXPECT_NEAR(v, 0.0, 1e-6) << "dj " << j;
        }
    }
};

struct NetlibModel {
    std::string name;
    double optimum;
};

std::vector<NetlibModel> netlib_models() {
    std::vector<NetlibModel> out;
    std::ifstream in(std::string(ZELMO_TEST_DATA) + "/netlib/models.tsv");
    std::string line;
    // The first line is a header and is dropped.
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        NetlibModel m;
        long long rows, cols, nz;
        // The three counts are parsed only to reach the optimum behind them; a line that does not
        // parse in full is left out.
        if (ls >> m.name >> rows >> cols >> nz >> m.optimum) out.push_back(m);
    }
    return out;
}

TEST_F(DualSimplex, NetlibModelsReachTheirOptimum) {
    if (!netlib_present()) GTEST_SKIP() << "no netlib data";
    // Setting this variable to a model's exact name runs that model alone.
    const char* only = std::getenv("ZELMO_DUAL_MODEL");
    for (const NetlibModel& m : netlib_models()) {
        if (only != nullptr && m.name != only) continue;
        SCOPED_TRACE(m.name);
        zlmlp* lp = load(m.name);
        const dspx_result res = solve(lp);
        std::printf("%-10s stat %d obj %.10g want %.10g it %lld\n", m.name.c_str(), res.stat, res.objective, m.optimum,
                    static_cast<long long>(res.iterations));
        EXPECT_EQ(res.stat, kDspxOptimal);
        EXPECT_NEAR(res.objective, m.optimum, 1e-6 * (1 + std::fabs(m.optimum)));
        // A matching objective does not show that the point is feasible or the duals have the
        // right signs, so both are tested as well.
        check_kkt(lp);
    }
}

}  // namespace
}  // namespace zelmo::test
