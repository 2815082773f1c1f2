// Bad and extreme numbers through the C API, as a careless caller would
// pass them: NaN and infinities in every part of the data, loaded or put
// in by a change function, coefficient ratios up to 1e300, and an
// objective that overflows. Every optimizer at every data-check setting
// must answer with an error or with a status whose solution holds up when
// checked on the problem as the caller holds it. Each case runs in a
// child process under an alarm, so a hang fails its case only.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/child_run.hpp"
#include "zelmo/zelmo.h"

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The small model, column-wise: min c0 x + c1 y subject to
// a x + y >= b0 (row 0), x - y <= 1 (row 1), lo <= x, y <= hi. Its optimum
// is 1 for the plain data.
struct small_lp {
    double obj[2] = {1, 1};
    double rhs[2] = {1, 1};
    char sense[2] = {'G', 'L'};
    double rng[2] = {0, 0};
    double val[4] = {1, 1, 1, -1};  // a, 1 (column x), 1, -1 (column y)
    double lb[2] = {0, 0};
    double ub[2] = {10, 10};
};

// Where a bad value goes: into the data loaded, or in by a change function
// after a clean load.
enum class place {
    load_obj, load_lb, load_ub, load_rhs, load_rng, load_mat,
    chg_obj, chg_lb, chg_ub, chg_rhs, chg_rng, chg_coef, chg_coeflist, chg_obj_by_coef, chg_offset, add_row,
};

struct bad_case {
    const char* name;
    place where;
};

const bad_case kPlaces[] = {
    {"load objective", place::load_obj},     {"load lower bound", place::load_lb},
    {"load upper bound", place::load_ub},    {"load rhs", place::load_rhs},
    {"load range", place::load_rng},         {"load matrix", place::load_mat},
    {"chgobj", place::chg_obj},              {"chgbds lower", place::chg_lb},
    {"chgbds upper", place::chg_ub},         {"chgrhs", place::chg_rhs},
    {"chgrngval", place::chg_rng},           {"chgcoef", place::chg_coef},
    {"chgcoeflist", place::chg_coeflist},    {"chgcoef objective", place::chg_obj_by_coef},
    {"chgobjoffset", place::chg_offset},     {"addrows", place::add_row},
};

// Loads the model (with v where the case says, for the load cases) and
// applies the change of the other cases; the change's own refusal (at
// data check 1 or 2) is fine and leaves the clean model.
void build(ZLMENVptr env, ZLMLPptr lp, small_lp p, place where, double v) {
    bool ranged = where == place::load_rng || where == place::chg_rng;
    if (ranged) p.sense[0] = 'R', p.rng[0] = 2;
    switch (where) {
        case place::load_obj: p.obj[0] = v; break;
        case place::load_lb: p.lb[0] = v; break;
        case place::load_ub: p.ub[0] = v; break;
        case place::load_rhs: p.rhs[0] = v; break;
        case place::load_rng: p.rng[0] = v; break;
        case place::load_mat: p.val[0] = v; break;
        default: break;
    }
    const int beg[2] = {0, 2}, cnt[2] = {2, 2}, ind[4] = {0, 1, 0, 1};
    ZLMcopylp(env, lp, 2, 2, ZLM_MIN, p.obj, p.rhs, p.sense, beg, cnt, ind, p.val, p.lb, p.ub,
              ranged ? p.rng : nullptr);
    const int zero = 0, one = 1;
    const char lower = 'L', upper = 'U';
    switch (where) {
        case place::chg_obj: ZLMchgobj(env, lp, 1, &zero, &v); break;
        case place::chg_lb: ZLMchgbds(env, lp, 1, &zero, &lower, &v); break;
        case place::chg_ub: ZLMchgbds(env, lp, 1, &one, &upper, &v); break;
        case place::chg_rhs: ZLMchgrhs(env, lp, 1, &zero, &v); break;
        case place::chg_rng: ZLMchgrngval(env, lp, 1, &zero, &v); break;
        case place::chg_coef: ZLMchgcoef(env, lp, 0, 0, v); break;
        case place::chg_coeflist: ZLMchgcoeflist(env, lp, 1, &one, &one, &v); break;
        case place::chg_obj_by_coef: ZLMchgcoef(env, lp, -1, 1, v); break;
        case place::chg_offset: ZLMchgobjoffset(env, lp, v); break;
        case place::add_row: {
            const int rbeg = 0, rind[2] = {0, 1};
            const double rval[2] = {v, 1}, rrhs = 20;
            const char rsense = 'L';
            ZLMaddrows(env, lp, 0, 1, 2, &rrhs, &rsense, &rbeg, rind, rval, nullptr, nullptr);
            break;
        }
        default: break;
    }
}

// The problem as the caller holds it now, read back through the interface.
struct held_problem {
    int m = 0, n = 0;
    std::vector<double> obj, lb, ub, lo, hi, act_coef;  // act_coef: dense m x n
    double offset = 0;

    held_problem(ZLMENVptr env, ZLMLPptr lp) {
        m = ZLMgetnumrows(env, lp);
        n = ZLMgetnumcols(env, lp);
        obj.resize(n), lb.resize(n), ub.resize(n), lo.resize(m), hi.resize(m);
        act_coef.assign(static_cast<std::size_t>(m) * n, 0.0);
        ZLMgetobj(env, lp, obj.data(), 0, n - 1);
        ZLMgetlb(env, lp, lb.data(), 0, n - 1);
        ZLMgetub(env, lp, ub.data(), 0, n - 1);
        ZLMgetobjoffset(env, lp, &offset);
        std::vector<double> rhs(m), rng(m);
        std::vector<char> sense(m);
        ZLMgetrhs(env, lp, rhs.data(), 0, m - 1);
        ZLMgetsense(env, lp, sense.data(), 0, m - 1);
        ZLMgetrngval(env, lp, rng.data(), 0, m - 1);
        for (int i = 0; i < m; ++i) {
            lo[i] = sense[i] == 'L' ? -kInf : rhs[i];
            hi[i] = sense[i] == 'G' ? kInf : rhs[i];
            if (sense[i] == 'R') lo[i] = std::fmin(rhs[i], rhs[i] + rng[i]), hi[i] = std::fmax(rhs[i], rhs[i] + rng[i]);
            for (int j = 0; j < n; ++j) ZLMgetcoef(env, lp, i, j, &act_coef[static_cast<std::size_t>(i) * n + j]);
        }
    }

    // Empty when x meets every bound and row within tol relative to the
    // size of the bound, and the objective reported is the one of x. A
    // NaN anywhere counts as a violation.
    std::string judge(const std::vector<double>& x, double reported) const {
        constexpr double kTol = 1e-6;
        auto over = [](double by, double size) { return !(by <= kTol * (1.0 + std::fabs(size))); };
        double z = offset;
        for (int j = 0; j < n; ++j) {
            if (!std::isfinite(x[j])) return "x[" + std::to_string(j) + "] not finite";
            if (over(lb[j] - x[j], lb[j]) || over(x[j] - ub[j], ub[j])) return "bound of column " + std::to_string(j);
            z += obj[j] * x[j];
        }
        for (int i = 0; i < m; ++i) {
            double a = 0.0;
            for (int j = 0; j < n; ++j) a += act_coef[static_cast<std::size_t>(i) * n + j] * x[j];
            if ((std::isfinite(lo[i]) && over(lo[i] - a, lo[i])) || (std::isfinite(hi[i]) && over(a - hi[i], hi[i])))
                return "row " + std::to_string(i) + " violated (activity " + std::to_string(a) + ")";
        }
        if (!std::isfinite(reported)) return "objective not finite";
        if (!(std::fabs(z - reported) <= 1e-6 * (1.0 + std::fabs(z)))) return "objective is not the one of x";
        return "";
    }
};

bool claims_solution(int status) {
    return status == ZLM_STAT_OPTIMAL || status == ZLM_STAT_FEASIBLE || status == ZLMMIP_OPTIMAL ||
           status == ZLMMIP_OPTIMAL_TOL || status == ZLMMIP_FEASIBLE;
}

enum class method { lp, primal, dual, mip };
const method kMethods[] = {method::lp, method::primal, method::dual, method::mip};
const char* method_name(method m) {
    return m == method::lp ? "lpopt" : m == method::primal ? "primopt" : m == method::dual ? "dualopt" : "mipopt";
}

// One optimizer call on a freshly built model; the report of what went
// wrong, empty when the answer is an error or a solution that holds up.
// expected (when finite) is the optimum the answer must reach when it
// claims one.
// Presolve and scaling on (the defaults) or both off.
struct run_settings {
    bool plain = false;
};

std::string solve_and_judge(const small_lp& p, place where, double v, method how, int datacheck,
                            double expected, run_settings settings) {
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    if (env == nullptr) return "no environment";
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    if (settings.plain) {
        ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
        ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
    }
    ZLMsetintparam(env, ZLM_PARAM_DATACHECK, datacheck);
    ZLMsetdblparam(env, ZLM_PARAM_TILIM, 3);
    ZLMLPptr lp = ZLMcreateprob(env, &st, "bad");
    build(env, lp, p, where, v);
    if (how == method::mip) {
        const int idx[2] = {0, 1};
        ZLMchgctype(env, lp, 2, idx, "II");
    }
    int rc = 0;
    switch (how) {
        case method::lp: rc = ZLMlpopt(env, lp); break;
        case method::primal: rc = ZLMprimopt(env, lp); break;
        case method::dual: rc = ZLMdualopt(env, lp); break;
        case method::mip: rc = ZLMmipopt(env, lp); break;
    }
    std::string why;
    const int status = ZLMgetstat(env, lp);
    int method_used = 0, type = 0, pfeas = 0, dfeas = 0;
    ZLMsolninfo(env, lp, &method_used, &type, &pfeas, &dfeas);
    if (rc == 0 && (claims_solution(status) ||
                    (how != method::mip && pfeas != 0 && type != ZLM_NO_SOLN && status != ZLM_STAT_OPTIMAL_INFEAS))) {
        const held_problem held(env, lp);
        std::vector<double> x(held.n, kNan);
        double z = kNan;
        // A load refused by the data check leaves an empty problem.
        if ((held.n > 0 && ZLMgetx(env, lp, x.data(), 0, held.n - 1) != 0) || ZLMgetobjval(env, lp, &z) != 0)
            why = "status " + std::to_string(status) + " without a solution";
        else
            why = held.judge(x, z);
        // A MIP optimum may lie below the integer one by what the
        // integrality tolerance lets a column stray from its integer (x =
        // 1/a counts as 0 for a large a), never above it.
        const double slack = 1e-6 * (1.0 + std::fabs(expected));
        const bool reached = how == method::mip ? z <= expected + slack : std::fabs(z - expected) <= slack;
        if (why.empty() && claims_solution(status) && std::isfinite(expected) && !reached)
            why = "optimum " + std::to_string(z) + " instead of " + std::to_string(expected);
        if (!why.empty()) why = "status " + std::to_string(status) + ": " + why;
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return why;
}

// Every optimizer at every data-check setting for one case, in one child.
std::string judge_everywhere(const small_lp& p, place where, double v, double expected, double expected_mip,
                             run_settings settings = {}) {
    return testchild::run_in_child(20, [&] {
        std::string report;
        for (int datacheck = 0; datacheck <= 2; ++datacheck)
            for (method how : kMethods) {
                const std::string why = solve_and_judge(p, where, v, how, datacheck,
                                                         how == method::mip ? expected_mip : expected, settings);
                if (!why.empty())
                    report += std::string(method_name(how)) + " at data check " + std::to_string(datacheck) + ": " +
                              why + "\n";
            }
        return report;
    });
}

TEST(BadNumbers, NonFiniteDataEndsInAnErrorOrACheckedSolution) {
    for (const bad_case& c : kPlaces)
        for (double v : {kNan, kInf, -kInf}) {
            SCOPED_TRACE(std::string(c.name) + " = " + std::to_string(v));
            // A refused change leaves the clean model, whose optimum is 1;
            // an accepted infinite bound keeps it too, so the optimum
            // is only checked where the value cannot have come in.
            EXPECT_EQ(judge_everywhere(small_lp{}, c.where, v, kNan, kNan), "");
        }
}

// a x + y >= 1 with a from 1e6 to 1e300: the optimum is x = 1/a, y = 0 of
// value 1/a (about 0 on this scale), and an answer at the origin leaves the
// row violated by 1; with integer columns it is y = 1.
TEST(BadNumbers, HugeCoefficientRatiosNeverEndOptimalAtAnInfeasiblePoint) {
    for (bool plain : {false, true})
        for (double a : {1e6, 1e10, 1e12, 1e14, 1e16, 1e20, 1e50, 1e100, 1e200, 1e300}) {
            SCOPED_TRACE(testing::Message() << "a = " << a << (plain ? ", presolve and scaling off" : ""));
            small_lp p;
            p.val[0] = a;
            EXPECT_EQ(judge_everywhere(p, place::load_obj, 1.0, 1.0 / a, 1.0, run_settings{plain}), "");
        }
}

// min 1e300 (x + y) over x + y >= 1e10, x - y <= 1e10, x, y >= 0 is
// feasible, and its optimum 1e310 lies beyond the largest double: no
// optimizer may call that infeasible or optimal, and the LP methods all
// say the same.
TEST(BadNumbers, AnOverflowingObjectiveIsNeitherInfeasibleNorOptimal) {
    const std::string report = testchild::run_in_child(20, [] {
        std::string out;
        std::vector<int> statuses;
        for (method how : kMethods) {
            int st = 0;
            ZLMENVptr env = ZLMopenZELMO(&st);
            ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
            ZLMLPptr lp = ZLMcreateprob(env, &st, "overflow");
            const double obj[2] = {1e300, 1e300}, rhs[2] = {1e10, 1e10}, val[4] = {1, 1, 1, -1};
            const double lb[2] = {0, 0}, ub[2] = {ZLM_INFBOUND, ZLM_INFBOUND};
            const int beg[2] = {0, 2}, cnt[2] = {2, 2}, ind[4] = {0, 1, 0, 1};
            ZLMcopylp(env, lp, 2, 2, ZLM_MIN, obj, rhs, "GL", beg, cnt, ind, val, lb, ub, nullptr);
            const int idx[2] = {0, 1};
            if (how == method::mip) ZLMchgctype(env, lp, 2, idx, "II");
            const int rc = how == method::lp       ? ZLMlpopt(env, lp)
                           : how == method::primal ? ZLMprimopt(env, lp)
                           : how == method::dual   ? ZLMdualopt(env, lp)
                                                   : ZLMmipopt(env, lp);
            const int status = rc != 0 ? -rc : ZLMgetstat(env, lp);
            // The MIP answers for itself (an error is as good as a status);
            // the LP methods must agree.
            if (how != method::mip) statuses.push_back(status);
            if (status == ZLM_STAT_INFEASIBLE || status == ZLM_STAT_OPTIMAL || claims_solution(status) ||
                status == ZLMMIP_INFEASIBLE)
                out += std::string(method_name(how)) + ": status " + std::to_string(status) + "\n";
            ZLMfreeprob(env, &lp);
            ZLMcloseZELMO(&env);
        }
        for (int s : statuses)
            if (s != statuses[0]) out += "the methods disagree\n";
        return out;
    });
    EXPECT_EQ(report, "");
}

// The network optimizer reads its own data: a NaN cost, bound or supply
// and an infinite cost or supply are refused before it runs.
TEST(BadNumbers, NetworkDataThatIsNoNumberIsRefused) {
    enum class net_place { cost, lower, upper, supply };
    for (net_place where : {net_place::cost, net_place::lower, net_place::upper, net_place::supply})
        for (double v : {kNan, kInf}) {
            const bool infinite_bound = v == kInf && (where == net_place::lower || where == net_place::upper);
            SCOPED_TRACE(testing::Message() << static_cast<int>(where) << " = " << v);
            const std::string report = testchild::run_in_child(10, [&] {
                int st = 0;
                ZLMENVptr env = ZLMopenZELMO(&st);
                ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
                ZLMNETptr net = ZLMNETcreateprob(env, &st, "net");
                double supply[2] = {1, -1};
                double low = 0, up = 5, cost = 1;
                if (where == net_place::supply) supply[0] = v;
                if (where == net_place::lower) low = v;
                if (where == net_place::upper) up = v;
                if (where == net_place::cost) cost = v;
                const int from = 0, to = 1;
                ZLMNETaddnodes(env, net, 2, supply, nullptr);
                ZLMNETaddarcs(env, net, 1, &from, &to, &low, &up, &cost, nullptr);
                const int rc = ZLMNETprimopt(env, net);
                double z = kNan;
                std::string out;
                if (rc == 0 && ZLMNETgetstat(env, net) == ZLM_STAT_OPTIMAL && ZLMNETgetobjval(env, net, &z) == 0 &&
                    !(infinite_bound && z == 1.0))
                    out = "optimal with objective " + std::to_string(z);
                ZLMNETfreeprob(env, &net);
                ZLMcloseZELMO(&env);
                return out;
            });
            EXPECT_EQ(report, "");
        }
}

}  // namespace
