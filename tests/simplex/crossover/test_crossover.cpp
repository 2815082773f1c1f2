// Crossover from start values without a basis. A point that is optimal but
// carries no statuses, and a feasible point strictly between the optimum
// and another feasible vertex, both given with ZLMcopystart, must end
// optimal with a basis under the primal and the dual simplex, at the
// model's known optimum, with the crossover counters telling the moves.
// Also: the log lines of both crossovers, the refusal of a start with a
// value that is not a number, and a re-solve from an optimal basis in 0
// iterations.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/lp_test_util.hpp"
#include "runtime/memory.hpp"
#include "simplex/crossover/crossover_run.hpp"
#include "zelmo/zelmo.h"

namespace {

struct Point {
    std::vector<double> x, slack, pi, dj;
};

bool data_present() { return std::ifstream(lptest::netlib("afiro")).good(); }

Point point_of(ZLMENVptr env, ZLMLPptr lp) {
    const int n = ZLMgetnumcols(env, lp), m = ZLMgetnumrows(env, lp);
    Point p{std::vector<double>(n), std::vector<double>(m), std::vector<double>(m), std::vector<double>(n)};
    EXPECT_EQ(ZLMgetx(env, lp, p.x.data(), 0, n - 1), 0);
    EXPECT_EQ(ZLMgetslack(env, lp, p.slack.data(), 0, m - 1), 0);
    EXPECT_EQ(ZLMgetpi(env, lp, p.pi.data(), 0, m - 1), 0);
    EXPECT_EQ(ZLMgetdj(env, lp, p.dj.data(), 0, n - 1), 0);
    return p;
}

// Largest bound or row violation of the problem's current solution.
double violation(ZLMENVptr env, ZLMLPptr lp) {
    const int n = ZLMgetnumcols(env, lp), m = ZLMgetnumrows(env, lp);
    std::vector<double> x(n), lb(n), ub(n), slack(m), rhs(m), rng(m);
    std::vector<char> sense(m);
    ZLMgetx(env, lp, x.data(), 0, n - 1);
    ZLMgetlb(env, lp, lb.data(), 0, n - 1);
    ZLMgetub(env, lp, ub.data(), 0, n - 1);
    double v = 0.0;
    for (int j = 0; j < n; ++j) v = std::max({v, lb[j] - x[j], x[j] - ub[j]});
    ZLMgetslack(env, lp, slack.data(), 0, m - 1);
    ZLMgetsense(env, lp, sense.data(), 0, m - 1);
    for (int i = 0; i < m; ++i) {
        if (sense[i] == 'L') v = std::max(v, -slack[i]);
        if (sense[i] == 'G') v = std::max(v, slack[i]);
        if (sense[i] == 'E') v = std::max(v, std::fabs(slack[i]));
    }
    return v;
}

struct Counts {
    long long ppush, pexch, dpush, dexch;
    long long total() const { return ppush + pexch + dpush + dexch; }
};

Counts counts_of(ZLMENVptr env, ZLMLPptr lp) {
    return {ZLMLgetcrossppushcnt(env, lp), ZLMLgetcrosspexchcnt(env, lp), ZLMLgetcrossdpushcnt(env, lp),
            ZLMLgetcrossdexchcnt(env, lp)};
}

class Crossover : public ::testing::Test {
protected:
    void SetUp() override {
        int st = 0;
        env = ZLMopenZELMO(&st);
        ASSERT_EQ(st, 0);
        ZLMsetintparam(env, ZLM_PARAM_SIMDISPLAY, 0);
    }
    void TearDown() override {
        for (ZLMLPptr& lp : problems) ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    ZLMLPptr read(const std::string& name) {
        int st = 0;
        ZLMLPptr lp = ZLMcreateprob(env, &st, name.c_str());
        EXPECT_EQ(ZLMreadcopyprob(env, lp, lptest::netlib(name.c_str()).c_str(), nullptr), 0);
        problems.push_back(lp);
        return lp;
    }
    // Starts lp from p without statuses and optimizes with the method;
    // checks optimality, the objective, feasibility and the basis.
    void finish(ZLMLPptr lp, const Point& p, int method, double optimum, const std::string& what) {
        ASSERT_EQ(ZLMcopystart(env, lp, nullptr, nullptr, p.x.data(), p.slack.data(), p.dj.data(), p.pi.data()), 0);
        ASSERT_EQ(method == ZLM_ALG_PRIMAL ? ZLMprimopt(env, lp) : ZLMdualopt(env, lp), 0) << what;
        EXPECT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL) << what;
        double obj = 0.0;
        ZLMgetobjval(env, lp, &obj);
        EXPECT_NEAR(obj, optimum, 1e-6 * (1.0 + std::fabs(optimum))) << what;
        EXPECT_LT(violation(env, lp), 1e-6) << what;
        std::vector<int> cstat(ZLMgetnumcols(env, lp)), rstat(ZLMgetnumrows(env, lp));
        EXPECT_EQ(ZLMgetbase(env, lp, cstat.data(), rstat.data()), 0) << what;
    }
    ZLMENVptr env = nullptr;
    std::vector<ZLMLPptr> problems;
};

// The optimum with its basis removed, and a point a quarter of the way
// from the optimum to a feasible vertex of the zero objective, reach the
// known optimum under both methods.
TEST_F(Crossover, NetlibModelsFromOptimalAndInteriorPoints) {
    if (!data_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    const auto optima = lptest::known_optima();
    long long moves = 0;
    for (const char* name : {"afiro", "adlittle", "sc105", "blend", "kb2", "share2b", "scagr7", "israel", "boeing2"}) {
        const double optimum = optima.at(name);
        ZLMLPptr ref = read(name);
        ASSERT_EQ(ZLMdualopt(env, ref), 0);
        const Point opt = point_of(env, ref);
        // A second feasible vertex: the zero objective from the slack basis.
        const int n = ZLMgetnumcols(env, ref);
        std::vector<int> idx(n);
        std::vector<double> zero(n, 0.0);
        for (int j = 0; j < n; ++j) idx[j] = j;
        ZLMLPptr flat = read(name);
        ASSERT_EQ(ZLMchgobj(env, flat, n, idx.data(), zero.data()), 0);
        ASSERT_EQ(ZLMprimopt(env, flat), 0);
        ASSERT_EQ(ZLMgetstat(env, flat), ZLM_STAT_OPTIMAL);
        const Point other = point_of(env, flat);
        Point mixed = opt;
        for (size_t j = 0; j < mixed.x.size(); ++j) mixed.x[j] = 0.75 * opt.x[j] + 0.25 * other.x[j];
        for (size_t i = 0; i < mixed.slack.size(); ++i) mixed.slack[i] = 0.75 * opt.slack[i] + 0.25 * other.slack[i];
        for (int method : {ZLM_ALG_PRIMAL, ZLM_ALG_DUAL}) {
            const std::string tag = std::string(name) + (method == ZLM_ALG_PRIMAL ? " primal" : " dual");
            finish(read(name), opt, method, optimum, tag + " from the optimum");
            ZLMLPptr lp = read(name);
            finish(lp, mixed, method, optimum, tag + " from the mixed point");
            // The mixed point lies off every vertex: crossover has work,
            // unless its superbasics could all go to their bounds at once
            // with the basic values staying feasible. Either way the
            // simplex is left a short finish.
            moves += counts_of(env, lp).total();
            EXPECT_LE(ZLMgetitcnt(env, lp), 100) << tag;
        }
    }
    EXPECT_GT(moves, 100);
}

// Random bounded LPs (all row senses, both objective senses) with a
// strictly interior point x0: the midpoint of x0
// and the optimum is interior and feasible; from it both methods reach the
// optimum the plain solve found.
TEST_F(Crossover, RandomLpsFromInteriorPoints) {
    std::mt19937 gen(23);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int trial = 0; trial < 30; ++trial) {
        const int n = 3 + static_cast<int>(u(gen) * 12), m = 2 + static_cast<int>(u(gen) * 10);
        std::vector<double> x0(n), obj(n), lb(n, 0.0), ub(n);
        for (int j = 0; j < n; ++j) {
            ub[j] = u(gen) < 0.2 ? ZLM_INFBOUND : 5.0 + 10.0 * u(gen);
            x0[j] = 1.0 + 3.0 * u(gen);
            obj[j] = u(gen) < 0.5 ? -1.0 - 4.0 * u(gen) : 2.0 * u(gen) - 1.0;
        }
        std::vector<int> beg(n), cnt(n), ind;
        std::vector<double> val;
        std::vector<double> act(m, 0.0);
        for (int j = 0; j < n; ++j) {
            beg[j] = static_cast<int>(ind.size());
            for (int i = 0; i < m; ++i) {
                if (u(gen) < 0.5 && !(i == 0)) continue;
                const double a = 0.2 + 2.0 * u(gen);
                ind.push_back(i);
                val.push_back(a);
                act[i] += a * x0[j];
            }
            cnt[j] = static_cast<int>(ind.size()) - beg[j];
        }
        std::vector<double> rhs(m), rng(m, 0.0);
        std::vector<char> sense(m);
        for (int i = 0; i < m; ++i) {
            const double r = u(gen);
            // Row 0 covers every column and bounds the model from above.
            sense[i] = i == 0 || r < 0.5 ? 'L' : r < 0.7 ? 'G' : r < 0.85 ? 'R' : 'E';
            rhs[i] = sense[i] == 'L' ? act[i] + 1.0 + u(gen) : sense[i] == 'E' ? act[i] : act[i] - 1.0 - u(gen);
            if (sense[i] == 'R') rng[i] = 2.0 + 2.0 * u(gen);
        }
        // Every other model is the same minimisation stated as a maximisation.
        const bool maximise = trial % 2 == 1;
        if (maximise)
            for (double& c : obj) c = -c;
        int st = 0;
        ZLMLPptr lp = ZLMcreateprob(env, &st, "r");
        problems.push_back(lp);
        ASSERT_EQ(ZLMcopylp(env, lp, n, m, maximise ? ZLM_MAX : ZLM_MIN, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                            ind.data(), val.data(), lb.data(), ub.data(), rng.data()),
                  0);
        ASSERT_EQ(ZLMlpopt(env, lp), 0);
        ASSERT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL) << trial;
        double optimum = 0.0;
        ZLMgetobjval(env, lp, &optimum);
        const Point opt = point_of(env, lp);
        Point mid = opt;
        for (int j = 0; j < n; ++j) mid.x[j] = 0.5 * (opt.x[j] + x0[j]);
        ZLMLPptr copy = ZLMcloneprob(env, lp, &st);
        problems.push_back(copy);
        for (int method : {ZLM_ALG_PRIMAL, ZLM_ALG_DUAL}) {
            ZLMLPptr work = ZLMcloneprob(env, copy, &st);
            problems.push_back(work);
            // Slacks are derived from the column values.
            ASSERT_EQ(ZLMcopystart(env, work, nullptr, nullptr, mid.x.data(), nullptr, nullptr, opt.pi.data()), 0);
            ASSERT_EQ(method == ZLM_ALG_PRIMAL ? ZLMprimopt(env, work) : ZLMdualopt(env, work), 0);
            EXPECT_EQ(ZLMgetstat(env, work), ZLM_STAT_OPTIMAL) << trial;
            double obj2 = 0.0;
            ZLMgetobjval(env, work, &obj2);
            EXPECT_NEAR(obj2, optimum, 1e-7 * (1.0 + std::fabs(optimum))) << trial << " method " << method;
            EXPECT_LT(violation(env, work), 1e-7) << trial;
        }
    }
}

void collect(void* handle, const char* text) { *static_cast<std::string*>(handle) += text; }

// The log of each crossover: its title, then the phases in the method's
// order, each announcing its list and closing with its moves.
TEST_F(Crossover, LogLinesAndCounters) {
    if (!data_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ZLMCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
    ASSERT_EQ(ZLMgetchannels(env, &results, &warning, &error, &log), 0);
    std::string out;
    ZLMdisconnectchannel(env, results);
    ASSERT_EQ(ZLMaddfuncdest(env, results, &out, collect), 0);
    ZLMLPptr ref = read("sc50a");
    ASSERT_EQ(ZLMdualopt(env, ref), 0);
    Point p = point_of(env, ref);
    // Columns halfway to zero: off the vertex, and still feasible for the
    // less-than rows with nonnegative data of this model.
    for (double& v : p.x) v *= 0.5;
    ZLMsetintparam(env, ZLM_PARAM_SIMDISPLAY, 1);
    for (int method : {ZLM_ALG_PRIMAL, ZLM_ALG_DUAL}) {
        ZLMLPptr lp = read("sc50a");
        out.clear();
        ASSERT_EQ(ZLMcopystart(env, lp, nullptr, nullptr, p.x.data(), nullptr, nullptr, p.pi.data()), 0);
        ASSERT_EQ(method == ZLM_ALG_PRIMAL ? ZLMprimopt(env, lp) : ZLMdualopt(env, lp), 0);
        EXPECT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL);
        const Counts c = counts_of(env, lp);
        const bool primal = method == ZLM_ALG_PRIMAL;
        const std::string title = primal ? "\nPrimal crossover.\n" : "\nDual crossover.\n";
        ASSERT_EQ(out.find(title), 0u) << out;
        const auto pline = out.find("  Primal:  ");
        const auto dline = out.find("  Dual:  ");
        ASSERT_NE(pline, std::string::npos) << out;
        ASSERT_NE(dline, std::string::npos) << out;
        EXPECT_EQ(pline < dline, primal) << out;
        const std::string psum = c.ppush + c.pexch == 0 ? std::string("  Primal:  Fixed no variables.\n")
                                                         : "  Primal:  Pushed " + std::to_string(c.ppush) +
                                                               ", exchanged " + std::to_string(c.pexch) + ".\n";
        const std::string dsum = c.dpush + c.dexch == 0 ? std::string("  Dual:  Fixed no variables.\n")
                                                         : "  Dual:  Pushed " + std::to_string(c.dpush) +
                                                               ", exchanged " + std::to_string(c.dexch) + ".\n";
        EXPECT_NE(out.find(psum), std::string::npos) << out;
        // Dual crossover clears the dual superbasics once more, silently,
        // after its primal phase: its counters may exceed its log line.
        if (primal) {
            EXPECT_NE(out.find(dsum), std::string::npos) << out;
        }
        EXPECT_GT(c.ppush + c.pexch, 0);
        EXPECT_NE(out.find(" PMoves:  Infeasibility "), std::string::npos) << out;
        // The 32-bit and small forms read the same counters.
        EXPECT_EQ(ZLMgetcrossppushcnt(env, lp), c.ppush);
        EXPECT_EQ(ZLMSgetcrosspexchcnt(env, lp), c.pexch);
    }
    ZLMsetintparam(env, ZLM_PARAM_SIMDISPLAY, 0);
}

// A start value that is not a number has no place to start from: refused,
// whether the data check caught it at ZLMcopystart or not. Columns added
// after the start have no start value and must not be read as one.
TEST_F(Crossover, BadStarts) {
    if (!data_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ZLMLPptr ref = read("afiro");
    ASSERT_EQ(ZLMdualopt(env, ref), 0);
    double optimum = 0.0;
    ZLMgetobjval(env, ref, &optimum);
    Point p = point_of(env, ref);
    p.x[3] = std::nan("");
    for (int check : {0, 1}) {
        ZLMsetintparam(env, ZLM_PARAM_DATACHECK, check);
        ZLMLPptr lp = read("afiro");
        const int rc = ZLMcopystart(env, lp, nullptr, nullptr, p.x.data(), nullptr, nullptr, p.pi.data());
        if (rc == 0) {
            EXPECT_EQ(ZLMprimopt(env, lp), ZLMERR_NAN);
        } else {
            EXPECT_EQ(rc, ZLMERR_NAN);
        }
    }
    ZLMsetintparam(env, ZLM_PARAM_DATACHECK, 0);
    // Wrong length: the start is for the model before a column was added.
    const Point good = point_of(env, ref);
    ZLMLPptr lp = read("afiro");
    ASSERT_EQ(ZLMcopystart(env, lp, nullptr, nullptr, good.x.data(), nullptr, nullptr, good.pi.data()), 0);
    const double lb = 0.0, ub = 1.0, cost = 1.0;
    ASSERT_EQ(ZLMnewcols(env, lp, 1, &cost, &lb, &ub, nullptr, nullptr), 0);
    ASSERT_EQ(ZLMprimopt(env, lp), 0);
    EXPECT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL);
    double obj = 0.0;
    ZLMgetobjval(env, lp, &obj);
    EXPECT_NEAR(obj, optimum, 1e-6 * (1.0 + std::fabs(optimum)));
}

// A start far outside the feasible region (values spread over
// [-100, 100], the optimal duals) is no basis-quality start, but crossover
// must still hand the simplex a basis it finishes from.
TEST_F(Crossover, InfeasibleStartsStillReachTheOptimum) {
    if (!data_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    const auto optima = lptest::known_optima();
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(-100.0, 100.0);
    for (const char* name : {"afiro", "sc105", "blend", "agg"}) {
        ZLMLPptr ref = read(name);
        ASSERT_EQ(ZLMdualopt(env, ref), 0);
        Point p = point_of(env, ref);
        for (double& v : p.x) v = u(gen);
        for (int method : {ZLM_ALG_PRIMAL, ZLM_ALG_DUAL}) {
            ZLMLPptr lp = read(name);
            ASSERT_EQ(ZLMcopystart(env, lp, nullptr, nullptr, p.x.data(), nullptr, nullptr, p.pi.data()), 0);
            ASSERT_EQ(method == ZLM_ALG_PRIMAL ? ZLMprimopt(env, lp) : ZLMdualopt(env, lp), 0);
            EXPECT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL) << name;
            double obj = 0.0;
            ZLMgetobjval(env, lp, &obj);
            EXPECT_NEAR(obj, optima.at(name), 1e-6 * (1.0 + std::fabs(optima.at(name)))) << name;
            EXPECT_LT(violation(env, lp), 1e-6) << name;
        }
    }
}

// Allocation failing at any point of crossover or the simplex after it
// answers 1001, or, when crossover found no room for its arrays, leaves
// the start to the simplex, which still ends optimal.
TEST_F(Crossover, AllocationFailures) {
    if (!data_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    const double optimum = lptest::known_optima().at("afiro");
    ZLMLPptr ref = read("afiro");
    ASSERT_EQ(ZLMdualopt(env, ref), 0);
    Point p = point_of(env, ref);
    for (double& v : p.x) v *= 0.9;
    int failures = 0;
    for (int method : {ZLM_ALG_PRIMAL, ZLM_ALG_DUAL}) {
        for (long n = 1; n < 60; ++n) {
            SCOPED_TRACE(n);
            ZLMLPptr lp = read("afiro");
            ASSERT_EQ(ZLMcopystart(env, lp, nullptr, nullptr, p.x.data(), nullptr, nullptr, p.pi.data()), 0);
            zelmo::mem_fault_inject_after(n);
            const int rc = method == ZLM_ALG_PRIMAL ? ZLMprimopt(env, lp) : ZLMdualopt(env, lp);
            zelmo::mem_fault_inject_after(0);
            if (rc != 0) {
                ++failures;
                EXPECT_EQ(rc, ZLMERR_NO_MEMORY);
                continue;
            }
            EXPECT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL);
            double obj = 0.0;
            ZLMgetobjval(env, lp, &obj);
            EXPECT_NEAR(obj, optimum, 1e-6 * (1.0 + std::fabs(optimum)));
        }
    }
    EXPECT_GT(failures, 0);
}

// An optimal basis copied into a fresh copy of the model is optimal at
// once: neither simplex needs an iteration.
TEST_F(Crossover, OptimalBasisResolvesInZeroIterations) {
    if (!data_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    const auto optima = lptest::known_optima();
    for (const char* name : {"afiro", "sc105", "adlittle", "share2b", "israel"}) {
        ZLMLPptr ref = read(name);
        ASSERT_EQ(ZLMdualopt(env, ref), 0);
        std::vector<int> cstat(ZLMgetnumcols(env, ref)), rstat(ZLMgetnumrows(env, ref));
        ASSERT_EQ(ZLMgetbase(env, ref, cstat.data(), rstat.data()), 0);
        for (int method : {ZLM_ALG_PRIMAL, ZLM_ALG_DUAL}) {
            ZLMLPptr lp = read(name);
            ASSERT_EQ(ZLMcopybase(env, lp, cstat.data(), rstat.data()), 0);
            ASSERT_EQ(method == ZLM_ALG_PRIMAL ? ZLMprimopt(env, lp) : ZLMdualopt(env, lp), 0);
            EXPECT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL) << name;
            EXPECT_EQ(ZLMgetitcnt(env, lp), 0) << name << " method " << method;
            double obj = 0.0;
            ZLMgetobjval(env, lp, &obj);
            EXPECT_NEAR(obj, optima.at(name), 1e-6 * (1.0 + std::fabs(optima.at(name)))) << name;
        }
    }
}

}  // namespace

namespace {

// The terminate flag ends crossover after its first move; the simplex
// after it stops on the same flag.
TEST_F(Crossover, TerminateFlagEndsCrossover) {
    if (!data_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ZLMLPptr ref = read("scfxm1");
    ASSERT_EQ(ZLMdualopt(env, ref), 0);
    Point p = point_of(env, ref);
    for (double& v : p.x) v *= 0.9;
    ZLMLPptr lp = read("scfxm1");
    ASSERT_EQ(ZLMcopystart(env, lp, nullptr, nullptr, p.x.data(), nullptr, nullptr, p.pi.data()), 0);
    volatile int flag = 1;
    ASSERT_EQ(ZLMsetterminate(env, &flag), 0);
    ASSERT_EQ(ZLMprimopt(env, lp), 0);
    EXPECT_EQ(ZLMgetstat(env, lp), ZLM_STAT_ABORT_USER);
    EXPECT_LE(counts_of(env, lp).total(), 1);
    ZLMsetterminate(env, nullptr);
}

// The LP callback hears of both push phases, after the first entry and
// every hundred more, and can ask about the moves so far and the length of
// the superbasic list; asking to stop ends the call as an abort with the
// basis crossover reached.
struct XoverCalls {
    int stop_after = -1;  // answer nonzero at this call (0-based); -1 never
    int calls[2] = {0, 0};
    int first_sbcnt = -1;
    long long last_moves = 0;
    bool moves_monotone = true;
    int info_errors = 0;
};

int crossover_seen(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle) {
    auto* s = static_cast<XoverCalls*>(handle);
    if (wherefrom != ZLM_CALLBACK_PRIMAL_CROSSOVER && wherefrom != ZLM_CALLBACK_DUAL_CROSSOVER) return 0;
    const int k = wherefrom == ZLM_CALLBACK_PRIMAL_CROSSOVER ? 0 : 1;
    int sb = -1, ppush = 0;
    long long moves = 0, v = 0;
    s->info_errors += ZLMgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_CROSSOVER_SBCNT, &sb) != 0;
    s->info_errors += ZLMgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_CROSSOVER_PPUSH, &ppush) != 0;
    for (int which : {ZLM_CALLBACK_INFO_CROSSOVER_PPUSH_LONG, ZLM_CALLBACK_INFO_CROSSOVER_PEXCH_LONG,
                      ZLM_CALLBACK_INFO_CROSSOVER_DPUSH_LONG, ZLM_CALLBACK_INFO_CROSSOVER_DEXCH_LONG}) {
        s->info_errors += ZLMgetcallbackinfo(env, cbdata, wherefrom, which, &v) != 0;
        moves += v;
    }
    // Items of another context are refused.
    double obj = 0.0;
    s->info_errors += ZLMgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_PRIMAL_OBJ, &obj) == 0;
    if (s->first_sbcnt < 0 && k == 0) s->first_sbcnt = sb;
    if (moves < s->last_moves) s->moves_monotone = false;
    s->last_moves = moves;
    const int call = s->calls[0] + s->calls[1];
    ++s->calls[k];
    return call == s->stop_after ? 1 : 0;
}

TEST_F(Crossover, LpCallbackDuringCrossover) {
    if (!data_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ZLMLPptr ref = read("scfxm1");
    ASSERT_EQ(ZLMdualopt(env, ref), 0);
    Point p = point_of(env, ref);
    for (double& v : p.x) v *= 0.9;
    const double optimum = lptest::known_optima().at("scfxm1");
    XoverCalls seen;
    ASSERT_EQ(ZLMsetlpcallbackfunc(env, crossover_seen, &seen), 0);
    ZLMLPptr lp = read("scfxm1");
    finish(lp, p, ZLM_ALG_PRIMAL, optimum, "scfxm1 with callback");
    const Counts c = counts_of(env, lp);
    EXPECT_EQ(seen.info_errors, 0);
    EXPECT_TRUE(seen.moves_monotone);
    // Called after the first entry of each phase with work, then every 100.
    EXPECT_GE(seen.calls[0], 1);
    EXPECT_LE(seen.calls[0], 1 + (c.ppush + c.pexch) / 100 + 1);
    EXPECT_GT(seen.first_sbcnt, 0);
    EXPECT_EQ(seen.calls[1] > 0, c.dpush + c.dexch > 0);

    // Stopped at the first call: an abort, the crossover basis kept.
    XoverCalls stop;
    stop.stop_after = 0;
    ASSERT_EQ(ZLMsetlpcallbackfunc(env, crossover_seen, &stop), 0);
    ZLMLPptr lp2 = read("scfxm1");
    ASSERT_EQ(ZLMcopystart(env, lp2, nullptr, nullptr, p.x.data(), nullptr, nullptr, p.pi.data()), 0);
    ASSERT_EQ(ZLMprimopt(env, lp2), 0);
    EXPECT_EQ(ZLMgetstat(env, lp2), ZLM_STAT_ABORT_USER);
    EXPECT_EQ(stop.calls[0], 1);
    EXPECT_EQ(stop.calls[1], 0);
    EXPECT_EQ(counts_of(env, lp2).total(), 1);
    EXPECT_EQ(ZLMgetitcnt(env, lp2), 0);
    ZLMsetlpcallbackfunc(env, nullptr, nullptr);
    // Outside a callback the crossover items have nothing to describe.
    int sb = 0;
    EXPECT_NE(ZLMgetcallbackinfo(env, lp2, ZLM_CALLBACK_PRIMAL_CROSSOVER, ZLM_CALLBACK_INFO_CROSSOVER_SBCNT, &sb), 0);
}

// The superbasis keeps a nearly dependent pair of interior columns when the
// start point is accurate, and gives one of them up for a row column when
// the start violates its rows badly: a basis is not worth a condition
// number beyond what the start's own accuracy can use. A start so far off
// that even the chosen basis leaves its basic values violated by more than
// 1 (and a million times the start's row residual) gets the row-column
// basis instead.
TEST_F(Crossover, SuperbasisConditioningFollowsTheStartsAccuracy) {
    const double obj[] = {-1.0, -1.0}, rhs[] = {1.0, 1.0}, lb[] = {0.0, 0.0}, ub[] = {100.0, 100.0};
    const char sense[] = {'L', 'L'};
    const int beg[] = {0, 2}, cnt[] = {2, 2}, ind[] = {0, 1, 0, 1};
    const double val[] = {1.0, 1.0, 1.0, 1.0 + 1e-9};
    const struct {
        double start;
        int structural;
    } cases[] = {{0.4999, 2}, {1.5, 1}, {50.0, 0}};
    for (const auto& [start, expect] : cases) {
        SCOPED_TRACE(start);
        int st = 0;
        ZLMLPptr lp = ZLMcreateprob(env, &st, "pair");
        problems.push_back(lp);
        ASSERT_EQ(ZLMcopylp(env, lp, 2, 2, ZLM_MIN, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
        const double x[] = {start, start};
        ASSERT_EQ(ZLMcopystart(env, lp, nullptr, nullptr, x, nullptr, nullptr, nullptr), 0);
        auto* e = reinterpret_cast<zelmo::zlmenv*>(env);
        auto* p = reinterpret_cast<zelmo::zlmlp*>(lp);
        zelmo::xover_counts counts{};
        zelmo::xover_run r{};
        r.counts = &counts;
        ASSERT_EQ(zelmo::xover_open(e, p, &r), 0);
        ASSERT_EQ(zelmo::xover_build_superbasis(e, p, &r), 0);
        int structural = 0;
        for (int k = 0; k < r.b.m; ++k) structural += r.head[k] < 2;
        zelmo::xover_close(e, p, &r);
        EXPECT_EQ(structural, expect);
        // Either way the simplex finishes at the optimum.
        ZLMsetintparam(env, ZLM_PARAM_ADVIND, 1);
        ASSERT_EQ(ZLMprimopt(env, lp), 0);
        double v = 0.0;
        ZLMgetobjval(env, lp, &v);
        EXPECT_NEAR(v, -1.0, 1e-6);
    }
}

// From the optimum with its basis removed, dual crossover hands over a
// basis that needs only a short finish (it once left hundreds of dual
// iterations on these models).
TEST_F(Crossover, DualCrossoverFromTheOptimumFinishesQuickly) {
    if (!data_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    const auto optima = lptest::known_optima();
    for (const char* name : {"scfxm1", "brandy", "etamacro", "agg"}) {
        ZLMLPptr ref = read(name);
        ASSERT_EQ(ZLMdualopt(env, ref), 0);
        const Point opt = point_of(env, ref);
        ZLMLPptr lp = read(name);
        finish(lp, opt, ZLM_ALG_DUAL, optima.at(name), name);
        EXPECT_LE(ZLMgetitcnt(env, lp), 60) << name;
    }
}

}  // namespace

namespace {

// Larger models, where the superbasic lists run into the hundreds and the
// searches shorten them by bisection: from the optimum pulled a tenth of
// the way towards zero (off every vertex, with the optimal duals) both
// crossovers hand the simplex a basis it finishes from at the optimum.
TEST_F(Crossover, LongSuperbasicListsReachTheOptimum) {
    if (!data_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    const auto optima = lptest::known_optima();
    for (const char* name : {"scagr25", "bandm", "degen2", "etamacro", "finnis"}) {
        ZLMLPptr ref = read(name);
        ASSERT_EQ(ZLMdualopt(env, ref), 0);
        Point p = point_of(env, ref);
        for (double& v : p.x) v *= 0.9;
        for (int method : {ZLM_ALG_PRIMAL, ZLM_ALG_DUAL}) {
            const std::string tag = std::string(name) + (method == ZLM_ALG_PRIMAL ? " primal" : " dual");
            ZLMLPptr lp = read(name);
            ASSERT_EQ(ZLMcopystart(env, lp, nullptr, nullptr, p.x.data(), nullptr, nullptr, p.pi.data()), 0);
            ASSERT_EQ(method == ZLM_ALG_PRIMAL ? ZLMprimopt(env, lp) : ZLMdualopt(env, lp), 0) << tag;
            EXPECT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL) << tag;
            double obj = 0.0;
            ZLMgetobjval(env, lp, &obj);
            EXPECT_NEAR(obj, optima.at(name), 1e-6 * (1.0 + std::fabs(optima.at(name)))) << tag;
            EXPECT_LT(violation(env, lp), 1e-6) << tag;
        }
    }
}

}  // namespace

namespace {

// dfl001's barrier point at 2 threads sends the primal push through some
// 1,200 exchanges whose leaving column lies outside its bounds. Moving the
// basic values after each of them spread its distance over the other
// basics, which left from outside their bounds in turn: the infeasibility
// grew from 1.6e-4 to 1e7 and the simplex after the crossover took 30,596
// iterations (6,760 from the 1-thread point; 6,116 from this one now). The
// answer is also checked against the model itself.
TEST(CrossoverSlow, PrimalPushLeavingFromOutsideBoundsStaysNearThePoint) {
    const auto optima = lptest::known_optima("netlib-large");
    if (optima.count("dfl001") == 0) GTEST_SKIP() << "needs ../shared/data/netlib-large";
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, 2), 0);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "dfl001");
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(ZLMreadcopyprob(env, lp, lptest::netlib("dfl001", "netlib-large").c_str(), nullptr), 0);
    ASSERT_EQ(ZLMhybbaropt(env, lp, 'p'), 0);
    EXPECT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL);
    double obj = 0.0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &obj), 0);
    const double known = optima.at("dfl001");
    EXPECT_LT(std::fabs(obj - known) / (1.0 + std::fabs(known)), 1e-9) << obj;
    EXPECT_LT(violation(env, lp), 1e-6);
    EXPECT_LT(ZLMgetitcnt(env, lp), 12000);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace

namespace {

// A superbasis whose proposals are dependent is repaired by the
// factorization, which drops the unit columns of equality rows and appends
// those the basis keeps in a new order: index ncols (row 0's unit column at
// the start) then names row 1 or 2. The start data the crossover keeps per
// column must follow: each unit column's start reduced cost is minus its
// row's dual. Read through the old index, row 0's dual stood in for another
// row's, and the duals the dual phase built from them were off by as much
// as the duals themselves (dfl001: a dual residual of 1.7e10, so that the
// dual phase stopped after 8 of its ~3,000 entries and the primal simplex
// took 7,114 iterations to finish).
TEST_F(Crossover, UnitColumnsKeepTheirRowsDualsThroughARepairedBuild) {
    // x0 and x1 are the same column on rows 1 and 2; x2 alone covers row 0.
    const double obj[] = {5.0, 5.0, 1.0}, rhs[] = {1.0, 2.0, 2.0}, lb[] = {0.0, 0.0, 0.0},
                 ub[] = {10.0, 10.0, 10.0};
    const char sense[] = {'E', 'E', 'E'};
    const int beg[] = {0, 2, 4}, cnt[] = {2, 2, 1}, ind[] = {1, 2, 1, 2, 0};
    const double val[] = {1.0, 1.0, 1.0, 1.0, 1.0};
    int st = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &st, "twins");
    problems.push_back(lp);
    ASSERT_EQ(ZLMcopylp(env, lp, 3, 3, ZLM_MIN, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
    // Every column inside its bounds with a zero reduced cost: all three are
    // proposed, and the duals (1, 2, 3) price them exactly.
    const double x[] = {1.0, 1.0, 1.0}, dj[] = {0.0, 0.0, 0.0}, pi[] = {1.0, 2.0, 3.0};
    ASSERT_EQ(ZLMcopystart(env, lp, nullptr, nullptr, x, nullptr, dj, pi), 0);
    auto* e = reinterpret_cast<zelmo::zlmenv*>(env);
    auto* p = reinterpret_cast<zelmo::zlmlp*>(lp);
    zelmo::xover_counts counts{};
    zelmo::xover_run r{};
    r.counts = &counts;
    ASSERT_EQ(zelmo::xover_open(e, p, &r), 0);
    ASSERT_EQ(zelmo::xover_build_superbasis(e, p, &r), 0);
    const zelmo::lp_data* d = p->data;
    int units = 0, structural = 0;
    for (int k = 0; k < r.b.m; ++k) structural += r.head[k] < 3;
    for (std::int32_t j = d->ncols_slk; j < d->ncols_cur; ++j, ++units) {
        const std::int32_t i = zelmo::spx_column_row(p, j);
        ASSERT_GE(i, 0);
        EXPECT_EQ(r.dj0[j], -pi[i]) << "unit column " << j << " of row " << i;
        EXPECT_EQ(r.v0[j], 0.0) << "unit column " << j << " of row " << i;
    }
    zelmo::xover_close(e, p, &r);
    EXPECT_EQ(structural, 2);
    EXPECT_GE(units, 1);
    ZLMsetintparam(env, ZLM_PARAM_ADVIND, 1);
    ASSERT_EQ(ZLMprimopt(env, lp), 0);
    EXPECT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL);
}

// Largest violation of the optimality conditions of a minimisation's basic
// solution, computed from the model's own data: reduced costs c - A'pi
// against the column statuses, and the row duals against the row senses
// and statuses. Ranged rows are left out.
double dual_violation(ZLMENVptr env, ZLMLPptr lp) {
    const int n = ZLMgetnumcols(env, lp), m = ZLMgetnumrows(env, lp);
    std::vector<double> c(n), pi(m), lb(n), ub(n);
    std::vector<int> cstat(n), rstat(m);
    std::vector<char> sense(m);
    EXPECT_EQ(ZLMgetobj(env, lp, c.data(), 0, n - 1), 0);
    EXPECT_EQ(ZLMgetpi(env, lp, pi.data(), 0, m - 1), 0);
    EXPECT_EQ(ZLMgetbase(env, lp, cstat.data(), rstat.data()), 0);
    EXPECT_EQ(ZLMgetsense(env, lp, sense.data(), 0, m - 1), 0);
    ZLMgetlb(env, lp, lb.data(), 0, n - 1);
    ZLMgetub(env, lp, ub.data(), 0, n - 1);
    int nz = 0, surplus = 0;
    ZLMgetcols(env, lp, &nz, nullptr, nullptr, nullptr, 0, &surplus, 0, n - 1);
    std::vector<int> beg(n + 1), ind(-surplus);
    std::vector<double> val(-surplus);
    EXPECT_EQ(ZLMgetcols(env, lp, &nz, beg.data(), ind.data(), val.data(), -surplus, &surplus, 0, n - 1), 0);
    beg[n] = nz;
    double worst = 0.0;
    int basic = 0;
    for (int j = 0; j < n; ++j) {
        double dj = c[j];
        for (int k = beg[j]; k < beg[j + 1]; ++k) dj -= pi[ind[k]] * val[k];
        const double scaled = dj / (1.0 + std::fabs(c[j]));
        if (cstat[j] == ZLM_BASIC || lb[j] == ub[j]) {
            if (cstat[j] == ZLM_BASIC) worst = std::max(worst, std::fabs(scaled)), ++basic;
        } else if (cstat[j] == ZLM_AT_LOWER) {
            worst = std::max(worst, -scaled);
        } else if (cstat[j] == ZLM_AT_UPPER) {
            worst = std::max(worst, scaled);
        } else {
            worst = std::max(worst, std::fabs(scaled));
        }
    }
    for (int i = 0; i < m; ++i) {
        if (rstat[i] == ZLM_BASIC) ++basic;
        if (sense[i] == 'R' || sense[i] == 'E') continue;
        if (rstat[i] == ZLM_BASIC) worst = std::max(worst, std::fabs(pi[i]));
        else worst = std::max(worst, sense[i] == 'L' ? pi[i] : -pi[i]);
    }
    EXPECT_EQ(basic, m);
    return worst;
}

// Primal crossover from the barrier's own point hands the primal simplex a
// basis that is optimal or nearly so. Its dual phase once also took out
// basic columns lying well inside their bounds whose start reduced cost
// was only a little above the tolerance, and each such exchange moved the
// primal values by the column's distance from its bound: on these models
// the simplex after crossover took 953 (degen3), 1,082 (greenbeb) and
// 7,114 (dfl001) iterations, now at most a few dozen. dfl001's 4-thread
// barrier point leaves the dual phase's basis dual feasible with a few
// basic values just outside their bounds; the primal simplex's first phase
// walked off the optimal face to repair them (5,409 iterations), the dual
// simplex finishes them. That barrier run ends on its best point after
// poor last steps; while only every fifth iterate could be kept, it kept
// one whose rows were off by up to 1e-3 at hand-over and the finish took
// 1,193 iterations, from the next iterate about a hundred as at one
// thread. The barrier point, and so the finish from it, follows the
// rounding of the dense kernels the loaded BLAS picks for the processor:
// dfl001 finished in 61 to 137 iterations at one thread and 73 to 259 at
// four over seven kernel types, so the bound at four threads sits at 400,
// well under the faults above. The answer is checked against the
// model: the known optimum, the rows and bounds, and the reduced costs and
// duals against the final statuses.
TEST(CrossoverModels, PrimalCrossoverFromTheBarrierPointFinishesShort) {
    const auto optima = lptest::known_optima("netlib-large");
    if (optima.count("dfl001") == 0) GTEST_SKIP() << "needs ../shared/data/netlib-large";
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    const struct {
        const char* name;
        int threads, most;
    } cases[] = {{"degen3", 1, 200}, {"greenbeb", 1, 200}, {"dfl001", 1, 200}, {"dfl001", 4, 400}};
    for (const auto& [name, threads, most] : cases) {
        SCOPED_TRACE(std::string(name) + " at " + std::to_string(threads) + " threads");
        ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, threads), 0);
        ZLMLPptr lp = ZLMcreateprob(env, &status, name);
        ASSERT_NE(lp, nullptr);
        ASSERT_EQ(ZLMreadcopyprob(env, lp, lptest::netlib(name, "netlib-large").c_str(), nullptr), 0);
        ASSERT_EQ(ZLMhybbaropt(env, lp, 'p'), 0);
        EXPECT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL);
        double obj = 0.0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &obj), 0);
        const double known = optima.at(name);
        EXPECT_LT(std::fabs(obj - known) / (1.0 + std::fabs(known)), 1e-8) << obj;
        EXPECT_LT(violation(env, lp), 1e-6);
        EXPECT_LT(dual_violation(env, lp), 1e-6);
        EXPECT_LE(ZLMgetitcnt(env, lp), most);
        ZLMfreeprob(env, &lp);
    }
    ZLMcloseZELMO(&env);
}

}  // namespace
