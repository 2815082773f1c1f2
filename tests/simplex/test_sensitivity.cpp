// Sensitivity ranges through the public interface. The property behind
// every range: moving a value to a point inside its reported interval
// keeps the final basis optimal, so the new optimum follows the old one at
// the rate the solution predicts (a dual, a column value, a reduced cost);
// moving it past an end changes the basis or breaks that rate. Checked on
// random small LPs and on netlib models, plus the argument and status
// errors and a few hand-made cases with known ranges.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

constexpr double kInf = 1e20;

struct Env {
    ZLMENVptr env = nullptr;
    Env() {
        int st = 0;
        env = ZLMopenZELMO(&st);
        ZLMsetintparam(env, ZLM_PARAM_SIMDISPLAY, 0);
    }
    ~Env() { ZLMcloseZELMO(&env); }
};

struct Lp {
    ZLMENVptr env;
    ZLMLPptr lp = nullptr;
    Lp(ZLMENVptr e, ZLMLPptr l) : env(e), lp(l) {}
    ~Lp() {
        if (lp != nullptr) ZLMfreeprob(env, &lp);
    }
};

struct Solved {
    int stat = 0;
    double obj = 0.0;
    bool has_basis = false;
    std::vector<int> cstat, rstat;
};

Solved solve(ZLMENVptr env, ZLMLPptr lp) {
    Solved s;
    if (ZLMlpopt(env, lp) != 0) return s;
    s.stat = ZLMgetstat(env, lp);
    ZLMgetobjval(env, lp, &s.obj);
    s.cstat.resize(ZLMgetnumcols(env, lp));
    s.rstat.resize(ZLMgetnumrows(env, lp));
    s.has_basis = ZLMgetbase(env, lp, s.cstat.data(), s.rstat.data()) == 0;
    if (!s.has_basis) {
        // Without a basis record the column statuses follow the values.
        const int n = static_cast<int>(s.cstat.size());
        std::vector<double> x(n), lb(n), ub(n);
        ZLMgetx(env, lp, x.data(), 0, n - 1);
        ZLMgetlb(env, lp, lb.data(), 0, n - 1);
        ZLMgetub(env, lp, ub.data(), 0, n - 1);
        for (int j = 0; j < n; ++j)
            s.cstat[j] = std::fabs(x[j] - lb[j]) < 1e-9 ? ZLM_AT_LOWER
                         : std::fabs(x[j] - ub[j]) < 1e-9 ? ZLM_AT_UPPER : ZLM_BASIC;
    }
    return s;
}

// One ranged quantity: its current value, its reported interval, the rate
// at which the optimum follows it while the basis holds, and how to set it
// on a copy of the problem.
struct Ranged {
    std::string what;
    double value, low, high, rate;
    std::function<void(ZLMENVptr, ZLMLPptr, double)> set;
    // An end set by the column's other bound is no basis change: past it
    // the bounds cross.
    bool high_is_bound = false, low_is_bound = false;
};

// Checks the property for every quantity: a point strictly inside the
// interval moves the optimum at the rate; a point past a finite end does
// not keep both the basis and the rate. Returns the number checked.
int check_ranges(ZLMENVptr env, ZLMLPptr lp, const Solved& base, const std::vector<Ranged>& items,
                 bool outside = true) {
    int checked = 0;
    auto run = [&](const Ranged& r, double v, bool inside) {
        int st = 0;
        Lp copy(env, ZLMcloneprob(env, lp, &st));
        ASSERT_EQ(st, 0);
        r.set(env, copy.lp, v);
        const Solved s = solve(env, copy.lp);
        const double pred = base.obj + r.rate * (v - r.value);
        const double tol = 1e-6 * std::max(1.0, std::fabs(base.obj)) + 1e-7 * std::fabs(v - r.value);
        const bool rate_holds = s.stat == ZLM_STAT_OPTIMAL && std::fabs(s.obj - pred) <= tol;
        if (inside) {
            EXPECT_TRUE(rate_holds) << r.what << " inside at " << v << " [" << r.low << ", " << r.high
                                    << "]: stat " << s.stat << " obj " << s.obj << " predicted " << pred;
        } else {
            const bool same_basis = !base.has_basis || (s.cstat == base.cstat && s.rstat == base.rstat);
            EXPECT_FALSE(rate_holds && same_basis) << r.what << " outside at " << v << " [" << r.low << ", "
                                                   << r.high << "]";
        }
        ++checked;
    };
    for (const Ranged& r : items) {
        SCOPED_TRACE(r.what);
        EXPECT_LE(r.low, r.value + 1e-7 * std::max(1.0, std::fabs(r.value))) << r.what;
        EXPECT_GE(r.high, r.value - 1e-7 * std::max(1.0, std::fabs(r.value))) << r.what;
        const double span = std::max(1.0, std::fabs(r.value));
        if (r.high < kInf && r.high - r.value > 1e-4 * span) run(r, r.value + 0.5 * (r.high - r.value), true);
        if (r.low > -kInf && r.value - r.low > 1e-4 * span) run(r, r.value - 0.5 * (r.value - r.low), true);
        if (r.high >= kInf) run(r, r.value + span, true);
        if (r.low <= -kInf) run(r, r.value - span, true);
        const double step = 1e-2 * std::max(1.0, std::fabs(r.high - r.low) < kInf ? std::fabs(r.high - r.low) : 1.0);
        if (outside && r.high < kInf && !r.high_is_bound) run(r, r.high + step, false);
        if (outside && r.low > -kInf && !r.low_is_bound) run(r, r.low - step, false);
    }
    return checked;
}

// All ranges of a solved problem as Ranged items. Right-hand sides follow
// the duals, objective coefficients the column values, bounds of a
// nonbasic column its reduced cost (a basic column's bounds do not move
// the optimum inside their interval).
std::vector<Ranged> all_ranges(ZLMENVptr env, ZLMLPptr lp, const Solved& base) {
    const int m = ZLMgetnumrows(env, lp), n = ZLMgetnumcols(env, lp);
    std::vector<double> rlo(m), rhi(m), olo(n), ohi(n), lbl(n), lbh(n), ubl(n), ubh(n);
    std::vector<double> rhs(m), pi(m), obj(n), x(n), dj(n), lb(n), ub(n);
    EXPECT_EQ(ZLMrhssa(env, lp, 0, m - 1, rlo.data(), rhi.data()), 0);
    EXPECT_EQ(ZLMobjsa(env, lp, 0, n - 1, olo.data(), ohi.data()), 0);
    EXPECT_EQ(ZLMboundsa(env, lp, 0, n - 1, lbl.data(), lbh.data(), ubl.data(), ubh.data()), 0);
    ZLMgetrhs(env, lp, rhs.data(), 0, m - 1);
    ZLMgetpi(env, lp, pi.data(), 0, m - 1);
    ZLMgetobj(env, lp, obj.data(), 0, n - 1);
    ZLMgetx(env, lp, x.data(), 0, n - 1);
    ZLMgetdj(env, lp, dj.data(), 0, n - 1);
    ZLMgetlb(env, lp, lb.data(), 0, n - 1);
    ZLMgetub(env, lp, ub.data(), 0, n - 1);
    std::vector<Ranged> out;
    for (int i = 0; i < m; ++i)
        out.push_back({"rhs " + std::to_string(i), rhs[i], rlo[i], rhi[i], pi[i],
                       [i](ZLMENVptr e, ZLMLPptr l, double v) { ZLMchgrhs(e, l, 1, &i, &v); }});
    for (int j = 0; j < n; ++j) {
        out.push_back({"obj " + std::to_string(j), obj[j], olo[j], ohi[j], x[j],
                       [j](ZLMENVptr e, ZLMLPptr l, double v) { ZLMchgobj(e, l, 1, &j, &v); }});
        const bool basic = base.cstat[j] == ZLM_BASIC;
        if (lb[j] > -kInf && (basic || base.cstat[j] == ZLM_AT_LOWER))
            out.push_back({"lb " + std::to_string(j), lb[j], lbl[j], std::min(lbh[j], ub[j]), basic ? 0.0 : dj[j],
                           [j](ZLMENVptr e, ZLMLPptr l, double v) {
                               const char c = 'L';
                               ZLMchgbds(e, l, 1, &j, &c, &v);
                           },
                           lbh[j] >= ub[j] - 1e-12, false});
        if (ub[j] < kInf && (basic || base.cstat[j] == ZLM_AT_UPPER))
            out.push_back({"ub " + std::to_string(j), ub[j], std::max(ubl[j], lb[j]), ubh[j], basic ? 0.0 : dj[j],
                           [j](ZLMENVptr e, ZLMLPptr l, double v) {
                               const char c = 'U';
                               ZLMchgbds(e, l, 1, &j, &c, &v);
                           },
                           false, ubl[j] <= lb[j] + 1e-12});
    }
    return out;
}

// A random feasible and bounded LP: every column boxed, rows of mixed
// sense built around a point inside the boxes.
void random_lp(ZLMENVptr env, ZLMLPptr lp, std::mt19937& rng) {
    std::uniform_int_distribution<int> coef(-4, 6), mdist(3, 7), ndist(4, 9);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const int m = mdist(rng), n = ndist(rng);
    std::vector<double> obj(n), lb(n), ub(n), x0(n);
    for (int j = 0; j < n; ++j) {
        obj[j] = coef(rng) + 0.37 * u(rng);
        lb[j] = u(rng) < 0.2 ? -2.0 : 0.0;
        ub[j] = 3.0 + std::floor(8 * u(rng));
        x0[j] = lb[j] + (ub[j] - lb[j]) * u(rng);
    }
    ASSERT_EQ(ZLMnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
    std::vector<double> rhs(m), rngv(m, 0.0);
    std::vector<char> sense(m);
    for (int i = 0; i < m; ++i) {
        double act = 0.0;
        std::vector<double> row(n);
        for (int j = 0; j < n; ++j) {
            row[j] = u(rng) < 0.6 ? coef(rng) : 0.0;
            act += row[j] * x0[j];
        }
        const double r = u(rng);
        sense[i] = r < 0.45 ? 'L' : r < 0.85 ? 'G' : 'R';
        rhs[i] = sense[i] == 'L' ? act + 1.0 + 3 * u(rng) : act - 1.0 - 3 * u(rng);
        if (sense[i] == 'R') rngv[i] = 2.0 + 4 * u(rng);
        const int i0 = i;
        ASSERT_EQ(ZLMnewrows(env, lp, 1, &rhs[i], &sense[i], &rngv[i], nullptr), 0);
        for (int j = 0; j < n; ++j)
            if (row[j] != 0.0) { ASSERT_EQ(ZLMchgcoef(env, lp, i0, j, row[j]), 0); }
    }
    ASSERT_EQ(ZLMchgobjsen(env, lp, u(rng) < 0.5 ? ZLM_MIN : ZLM_MAX), 0);
}

TEST(Sensitivity, RangesOfRandomLpsKeepTheBasisInsideAndLoseItOutside) {
    Env e;
    std::mt19937 rng(20261217);
    int models = 0, checked = 0;
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        int st = 0;
        Lp p(e.env, ZLMcreateprob(e.env, &st, "r"));
        ASSERT_EQ(st, 0);
        random_lp(e.env, p.lp, rng);
        const Solved base = solve(e.env, p.lp);
        if (base.stat != ZLM_STAT_OPTIMAL) continue;
        ++models;
        checked += check_ranges(e.env, p.lp, base, all_ranges(e.env, p.lp, base));
    }
    EXPECT_GT(models, 20);
    EXPECT_GT(checked, 500);
}

TEST(Sensitivity, RangesOfNetlibModels) {
    const std::string dir = std::string(ZELMO_TEST_DATA) + "/netlib/";
    Env e;
    int st = 0;
    Lp p(e.env, ZLMcreateprob(e.env, &st, "n"));
    for (const char* model : {"afiro", "sc50a", "adlittle"}) {
        SCOPED_TRACE(model);
        if (ZLMreadcopyprob(e.env, p.lp, (dir + model + ".mps.gz").c_str(), nullptr) != 0)
            GTEST_SKIP() << "needs ../shared/data/netlib";
        const Solved base = solve(e.env, p.lp);
        ASSERT_EQ(base.stat, ZLM_STAT_OPTIMAL);
        std::vector<Ranged> items = all_ranges(e.env, p.lp, base);
        // A sample keeps the run short on the larger models.
        std::vector<Ranged> sample;
        for (std::size_t k = 0; k < items.size(); k += 1 + items.size() / 60) sample.push_back(items[k]);
        // Degenerate models keep the objective's rate past many ends while
        // the basis changes: past an end only a basis comparison tells.
        EXPECT_GT(check_ranges(e.env, p.lp, base, sample, base.has_basis), 20);
    }
}

// max 3x + 2y  s.t.  x + y <= 4,  x + 3y <= 7,  x in [0, 3], y in [0, 10].
// Optimum x = 3 (at its upper bound), y = 1, row 1 slack basic (activity 6).
class SmallLp : public ::testing::Test {
protected:
    void SetUp() override {
        int st = 0;
        p_ = new Lp(e_.env, ZLMcreateprob(e_.env, &st, "s"));
        const double obj[2] = {3, 2}, lb[2] = {0, 0}, ub[2] = {3, 10}, rhs[2] = {4, 7};
        const char sense[2] = {'L', 'L'};
        ZLMnewcols(e_.env, p_->lp, 2, obj, lb, ub, nullptr, nullptr);
        ZLMnewrows(e_.env, p_->lp, 2, rhs, sense, nullptr, nullptr);
        ZLMchgcoef(e_.env, p_->lp, 0, 0, 1);
        ZLMchgcoef(e_.env, p_->lp, 0, 1, 1);
        ZLMchgcoef(e_.env, p_->lp, 1, 0, 1);
        ZLMchgcoef(e_.env, p_->lp, 1, 1, 3);
        ZLMchgobjsen(e_.env, p_->lp, ZLM_MAX);
    }
    void TearDown() override { delete p_; }
    Env e_;
    Lp* p_ = nullptr;
};

TEST_F(SmallLp, KnownRangesInCallerUnits) {
    ZLMENVptr env = e_.env;
    ZLMLPptr lp = p_->lp;
    ASSERT_EQ(ZLMlpopt(env, lp), 0);
    double obj = 0;
    ZLMgetobjval(env, lp, &obj);
    ASSERT_NEAR(obj, 11.0, 1e-9);
    double lo[2], hi[2];
    // Row 0 binds: y = rhs - 3 stays in [0, 10] and row 1 (3 + 3y <= 7)
    // holds up to rhs 13/3.
    ASSERT_EQ(ZLMrhssa(env, lp, 0, 1, lo, hi), 0);
    EXPECT_NEAR(lo[0], 3.0, 1e-9);
    EXPECT_NEAR(hi[0], 13.0 / 3.0, 1e-9);
    EXPECT_NEAR(lo[1], 6.0, 1e-9);  // slack basic: down to the activity
    EXPECT_EQ(hi[1], kInf);
    // y basic: c_y in [0, 3] keeps x at its bound and y basic.
    ASSERT_EQ(ZLMobjsa(env, lp, 0, 1, lo, hi), 0);
    EXPECT_NEAR(lo[0], 2.0, 1e-9);
    EXPECT_EQ(hi[0], kInf);
    EXPECT_NEAR(lo[1], 0.0, 1e-9);
    EXPECT_NEAR(hi[1], 3.0, 1e-9);
    double lbl[2], lbh[2], ubl[2], ubh[2];
    ASSERT_EQ(ZLMboundsa(env, lp, 0, 1, lbl, lbh, ubl, ubh), 0);
    // x at its upper bound 3: that bound moves in [1, 4] (y = 4 - u in
    // [0, 10] and u + 3 (4 - u) <= 7 gives u >= 2.5) ... within [2.5, 4].
    EXPECT_EQ(lbl[0], -kInf);
    EXPECT_NEAR(lbh[0], 3.0, 1e-9);
    EXPECT_NEAR(ubl[0], 2.5, 1e-9);
    EXPECT_NEAR(ubh[0], 4.0, 1e-9);
    // y basic at 1.
    EXPECT_EQ(lbl[1], -kInf);
    EXPECT_NEAR(lbh[1], 1.0, 1e-9);
    EXPECT_NEAR(ubl[1], 1.0, 1e-9);
    EXPECT_EQ(ubh[1], kInf);
    // Only the upper-bound pair asked: the other arrays stay untouched.
    double keep[2] = {-7, -7};
    ASSERT_EQ(ZLMboundsa(env, lp, 0, 1, keep, nullptr, ubl, ubh), 0);
    EXPECT_EQ(keep[0], -7);
    // Row activity bounds: row 0 binds at its upper bound 4.
    double a[2], b[2], c[2], d[2];
    ASSERT_EQ(ZLMErangesa(env, lp, 0, 1, a, b, c, d), 0);
    EXPECT_EQ(a[0], -kInf);
    EXPECT_NEAR(c[0], 3.0, 1e-9);
    EXPECT_NEAR(d[0], 13.0 / 3.0, 1e-9);
    EXPECT_NEAR(b[1], 6.0, 1e-9);
    EXPECT_NEAR(c[1], 6.0, 1e-9);
}

TEST_F(SmallLp, BadArgumentsAndMissingSolution) {
    ZLMENVptr env = e_.env;
    ZLMLPptr lp = p_->lp;
    double lo[3], hi[3];
    EXPECT_EQ(ZLMobjsa(env, lp, 0, 1, lo, nullptr), ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMboundsa(env, lp, 0, 1, lo, nullptr, nullptr, hi), ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMrhssa(env, lp, 0, 1, lo, hi), ZLMERR_NO_SOLN);
    EXPECT_EQ(ZLMrhssa(nullptr, lp, 0, 1, lo, hi), ZLMERR_NO_ENVIRONMENT);
    ASSERT_EQ(ZLMlpopt(env, lp), 0);
    EXPECT_EQ(ZLMobjsa(env, lp, 0, 2, lo, hi), ZLMERR_INDEX_RANGE);
    EXPECT_EQ(ZLMrhssa(env, lp, 1, 0, lo, hi), ZLMERR_INDEX_RANGE);
    EXPECT_EQ(ZLMrhssa(env, lp, -1, 0, lo, hi), ZLMERR_INDEX_RANGE);
    EXPECT_EQ(ZLMSrhssa(env, lp, 0, 1, lo, hi), 0);
    EXPECT_EQ(ZLMLobjsa(env, lp, 0, 1, lo, hi), 0);
    // A change drops the solution: ranges need a new solve.
    const int j = 0;
    const double v = 5.0;
    ZLMchgobj(env, lp, 1, &j, &v);
    EXPECT_EQ(ZLMobjsa(env, lp, 0, 1, lo, hi), ZLMERR_NO_SOLN);
}

TEST_F(SmallLp, InfeasibleFromTheDualHasNoRanges) {
    ZLMENVptr env = e_.env;
    ZLMLPptr lp = p_->lp;
    const int i = 0;
    const double r = -1.0;
    ZLMchgrhs(env, lp, 1, &i, &r);
    // Infeasible as the dual simplex finds it, not as presolve does.
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZLMdualopt(env, lp), 0);
    ASSERT_EQ(ZLMgetstat(env, lp), ZLM_STAT_INFEASIBLE);
    double lo[2], hi[2];
    EXPECT_EQ(ZLMobjsa(env, lp, 0, 1, lo, hi), ZLMERR_NO_SENSIT);
    EXPECT_EQ(ZLMrhssa(env, lp, 0, 1, lo, hi), ZLMERR_NO_SENSIT);
}

}  // namespace
