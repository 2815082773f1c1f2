// Rounding with propagation turns the fixings its re-solved LP refutes into a
// proof row: on lot sizing every propagated rounding of all set-ups leaves
// the stock balances and the shared capacity without a flow (propagation
// sees one row at a time), so each root round of code 3 ended with nothing
// learnt. The proofs must come, and every row made of them must hold at
// every feasible point: the LP optimum under each of the 2^12 set-up
// patterns the capacity allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mip/cuts/proofs/proof_cuts.hpp"
#include "mip/cuts/proofs/proof_row_watch.hpp"
#include "mip/heur/heur_run.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

// Two items over six periods: production x, end stock s and set-up y per
// item and period, columns in that order; balances s(t-1) + x(t) - s(t) =
// d(t), links x - M y <= 0 with M the item's demand still to come (at most
// the capacity), and a capacity row per period charging each set-up's time.
constexpr int kItems = 2, kPeriods = 6;
constexpr double kDemand[kItems][kPeriods] = {{0, 59, 44, 89, 96, 23}, {0, 0, 24, 0, 46, 28}};
constexpr double kSetupCost[kItems] = {146, 264}, kHold[kItems] = {3, 3}, kSetupTime[kItems] = {2, 2};
constexpr double kCapacity = 86;

int col(int p, int t, int k) { return 3 * (p * kPeriods + t) + k; }

struct lot_model {
    std::vector<double> obj, ub;
    std::vector<int> beg, ind;
    std::vector<double> val, rhs;
    std::string sense, types;
};

lot_model lot_sizing() {
    lot_model m;
    const int balances = 0, caps = kItems * kPeriods, links = caps + kPeriods;
    m.rhs.assign(links + kItems * kPeriods, 0.0);
    m.sense.assign(m.rhs.size(), 'L');
    for (int p = 0; p < kItems; ++p)
        for (int t = 0; t < kPeriods; ++t) {
            m.rhs[balances + p * kPeriods + t] = kDemand[p][t];
            m.sense[balances + p * kPeriods + t] = 'E';
        }
    for (int t = 0; t < kPeriods; ++t) m.rhs[caps + t] = kCapacity;
    auto entry = [&m](int row, double v) {
        m.ind.push_back(row);
        m.val.push_back(v);
    };
    for (int p = 0; p < kItems; ++p)
        for (int t = 0; t < kPeriods; ++t) {
            double rest = 0;
            for (int u = t; u < kPeriods; ++u) rest += kDemand[p][u];
            const double big = std::max(1.0, std::min(rest, kCapacity));
            m.beg.push_back(static_cast<int>(m.ind.size()));
            entry(balances + p * kPeriods + t, 1), entry(caps + t, 1), entry(links + p * kPeriods + t, 1);
            m.obj.push_back(0), m.ub.push_back(ZLM_INFBOUND), m.types.push_back('C');
            m.beg.push_back(static_cast<int>(m.ind.size()));
            entry(balances + p * kPeriods + t, -1);
            if (t + 1 < kPeriods) entry(balances + p * kPeriods + t + 1, 1);
            m.obj.push_back(kHold[p]), m.ub.push_back(ZLM_INFBOUND), m.types.push_back('C');
            m.beg.push_back(static_cast<int>(m.ind.size()));
            entry(caps + t, kSetupTime[p]), entry(links + p * kPeriods + t, -big);
            m.obj.push_back(kSetupCost[p]), m.ub.push_back(1), m.types.push_back('B');
        }
    return m;
}

ZLMLPptr load(ZLMENVptr env, const lot_model& m, bool integer) {
    int status = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &status, "lot");
    const int n = static_cast<int>(m.obj.size()), rows = static_cast<int>(m.rhs.size());
    std::vector<double> lb(n, 0.0);
    EXPECT_EQ(ZLMnewrows(env, lp, rows, m.rhs.data(), m.sense.data(), nullptr, nullptr), 0);
    EXPECT_EQ(ZLMaddcols(env, lp, n, static_cast<int>(m.ind.size()), m.obj.data(), m.beg.data(), m.ind.data(),
                         m.val.data(), lb.data(), m.ub.data(), nullptr),
              0);
    if (integer) {
        EXPECT_EQ(ZLMcopyctype(env, lp, m.types.c_str()), 0);
    }
    return lp;
}

// Every feasible point the set-up patterns give: the LP optimum with the
// set-ups fixed, for each pattern whose LP is feasible.
std::vector<std::vector<double>> pattern_points(ZLMENVptr env, const lot_model& m) {
    std::vector<std::vector<double>> out;
    const int n = static_cast<int>(m.obj.size()), setups = kItems * kPeriods;
    for (int pattern = 0; pattern < (1 << setups); ++pattern) {
        ZLMLPptr lp = load(env, m, false);
        for (int k = 0; k < setups; ++k) {
            const int j = col(k / kPeriods, k % kPeriods, 2);
            const double v = (pattern >> k) & 1;
            const char both = 'B';
            EXPECT_EQ(ZLMchgbds(env, lp, 1, &j, &both, &v), 0);
        }
        EXPECT_EQ(ZLMlpopt(env, lp), 0);
        if (ZLMgetstat(env, lp) == ZLM_STAT_OPTIMAL) {
            std::vector<double> x(n);
            EXPECT_EQ(ZLMgetx(env, lp, x.data(), 0, n - 1), 0);
            out.push_back(x);
        }
        ZLMfreeprob(env, &lp);
    }
    return out;
}

// Code 3 alone: the rounding the root calls at every cut round.
int code3_only(zlmenv* env, heur_stats* stats, int code, mip_solve_state* state, zlmlp* problem, void* aux,
               zlmlp* node_lp, mip_ext* ext, callback_context* cbctx, mip_node* node, void* extra, int thread,
               int pass, int batch, std::int64_t iter_offset, int* found, double* objective, int start_index) {
    *found = 0;
    *objective = 1e75;
    if (code != 3) return 0;
    return heur_dispatch(env, stats, code, state, problem, aux, node_lp, ext, cbctx, node, extra, thread, pass,
                         batch, iter_offset, found, objective, start_index);
}

TEST(RoundPropagateProofs, RefutedRoundingsOfLotSizingGiveRowsThatHoldAtEveryPoint) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_EQ(status, 0);
    const lot_model m = lot_sizing();
    const auto points = pattern_points(env, m);
    ASSERT_GT(points.size(), 100u);

    ZLMLPptr lp = load(env, m, true);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
    ZLMsetintparam(env, 2148, 0);   // no start point before the root LP
    ZLMsetintparam(env, 2149, -1);  // nor root tasks
    ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 0);
    std::vector<observed_row> seen;
    heur_schedule_dispatch = code3_only;
    proof_row_set_observer(observe_infeasible_proofs, &seen);
    const int rc = ZLMmipopt(env, lp);
    proof_row_set_observer(nullptr, nullptr);
    heur_schedule_dispatch = heur_dispatch;
    ASSERT_EQ(rc, 0);
    EXPECT_GT(seen.size(), 0u);
    for (const observed_row& r : seen)
        for (const auto& x : points) {
            double s = 0;
            for (std::size_t k = 0; k < r.ind.size(); ++k) s += r.val[k] * x[r.ind[k]];
            EXPECT_LE(s, r.rhs + 1e-6 * std::max(1.0, std::fabs(r.rhs)));
        }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace
}  // namespace zelmo::miptest
