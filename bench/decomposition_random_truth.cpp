// Random two-stage models through the Benders roads and random networks
// through the network roads, each against the plain solve of the same
// model. Draws per family and the seed come from the command line
// (defaults 200 and 20270102); a family after the seed (0 Benders MILP,
// 1 Benders LP, 2 network) with a draw after it replays that one draw with
// the log on and writes its model to trust-<seed>-<family>-<draw>.lp (and
// .sav, in the columns' own order).
//
// Two-stage draws: integer or binary first-stage columns (and now and then
// a continuous one), one to three blocks of continuous recourse columns
// with capacity rows that only an opened first-stage column allows, demand
// rows (so some first-stage choices leave a block infeasible) and general
// rows built around a reference point. Some draws get a recourse ray
// (unbounded model), some a contradiction (infeasible model). Every
// Benders strategy is run: the annotation as given (user), the annotation
// split into blocks (workers), the automatic partition (full, and the
// automatic strategy through the MIP call with and without annotation),
// and the continuous relaxation through the LP Benders roads.
//
// Network draws: random arcs with bounds, costs and a feasible flow whose
// node balances become the supplies; some have their supplies unbalanced,
// capacities cut, a negative cycle without capacity, the objective
// maximised. Pure networks go through the network simplex; all, also with
// side rows or with network rows reflected and scaled, through the LP's
// network method and the hybrid network optimizer (every extraction mode)
// against the dual simplex.
//
// A fault is a status that contradicts the reference, an optimum more than
// 1e-6 relative away from it, a point that violates the model or whose
// objective differs from the reported one. Two optima apart by more, the
// answer's point holding the model within 1e-6, are counted apart (with the
// weak ones) when each lies between the optimum at 1e-9 and the bound that
// easing every row and bound by 1e-6 gives. Each is printed with family,
// draw and road; the exit status is the number found (capped at 255).
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "common/two_stage_models.hpp"
#include "zelmo/zelmo.h"

namespace {

using twostage::model;

constexpr double kInf = 1e20;

long g_benders_cuts = 0, g_runs_with_cuts = 0;
long g_reference[3][5] = {};
// Answers that gain on the reference only by what the tolerance allows.
long g_within = 0;

// A line that is not a fault: a weaker status, or a gain within the
// tolerances (counted in g_within as well).
bool counted_apart(const std::string& f) {
    if (f.rfind("within", 0) == 0) ++g_within;
    return f.rfind("weak", 0) == 0 || f.rfind("within", 0) == 0;
}

struct answer {
    int cuts = 0;
    int rc = 0;
    int stat = 0;
    double value = 0.0;
    std::vector<double> x;
};

enum verdict_class { kOptimal, kInfeasible, kUnbounded, kEither, kOther };

verdict_class classify(int stat) {
    switch (stat) {
        case ZLM_STAT_OPTIMAL:
        case ZLMMIP_OPTIMAL:
        case ZLMMIP_OPTIMAL_TOL: return kOptimal;
        case ZLM_STAT_INFEASIBLE:
        case ZLMMIP_INFEASIBLE: return kInfeasible;
        case ZLM_STAT_UNBOUNDED:
        case ZLMMIP_UNBOUNDED: return kUnbounded;
        case ZLM_STAT_INForUNBD:
        case ZLMMIP_INForUNBD: return kEither;
        default: return kOther;
    }
}

struct session {
    ZLMENVptr env = nullptr;
    ZLMLPptr lp = nullptr;
    explicit session(bool log) {
        int st = 0;
        env = ZLMopenZELMO(&st);
        lp = ZLMcreateprob(env, &st, "trust");
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        ZLMsetintparam(env, ZLM_PARAM_SCRIND, log ? 1 : 0);
        ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
        ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9);
    }
    ~session() {
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    session(const session&) = delete;
    session& operator=(const session&) = delete;
    void annotate(const std::vector<int>& blocks) const {
        int index = -1;
        ZLMnewlongannotation(env, lp, ZLM_BENDERS_ANNOTATION, 0);
        ZLMgetlongannotationindex(env, lp, ZLM_BENDERS_ANNOTATION, &index);
        std::vector<int> cols(blocks.size());
        std::vector<long long> values(blocks.begin(), blocks.end());
        for (std::size_t j = 0; j < cols.size(); ++j) cols[j] = static_cast<int>(j);
        ZLMsetlongannotations(env, lp, index, ZLM_ANNOTATIONOBJ_COL, static_cast<int>(cols.size()), cols.data(),
                              values.data());
    }
    answer harvest(int rc, int n) const {
        answer a;
        a.rc = rc;
        a.stat = ZLMgetstat(env, lp);
        ZLMgetnumcuts(env, lp, ZLM_CUT_BENDERS, &a.cuts);
        if (classify(a.stat) == kOptimal) {
            ZLMgetobjval(env, lp, &a.value);
            a.x.assign(static_cast<std::size_t>(n), 0.0);
            if (n > 0 && ZLMgetx(env, lp, a.x.data(), 0, n - 1) != 0) a.x.clear();
        }
        return a;
    }
};

// ---------------------------------------------------------------- two-stage

model draw_two_stage(std::mt19937& rng) {
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto coin = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
    model m;
    const int kind = uni(0, 9);  // 0..5 plain, 6..7 tight, 8 unbounded, 9 infeasible
    const int nmaster = uni(2, 8);
    std::vector<int> y;
    for (int k = 0; k < nmaster; ++k) {
        const bool binary = coin(0.6);
        const double ub = binary ? 1.0 : uni(1, 3);
        y.push_back(m.col(uni(-4, 8), 0.0, ub, binary ? 'B' : 'I', 0, ub));
    }
    int ymaster = -1;
    if (coin(0.25)) ymaster = m.col(uni(-2, 3), 0.0, uni(1, 4), 'C', 0, 1.0);
    if (coin(0.5)) {
        std::vector<std::pair<int, double>> e;
        double at = 0.0;
        for (int k : y) {
            e.push_back({k, 1.0});
            at += m.ub[k];
        }
        if (ymaster >= 0) {
            e.push_back({ymaster, 1.0});
            at += 1.0;
        }
        m.row(e, 'L', std::max(1.0, at - uni(0, 2)), 0);
    }
    // The reference point opens every first-stage column; the general rows
    // hold at it, so kinds 0..7 are feasible.
    const int blocks = uni(1, 4);
    for (int s = 1; s <= blocks; ++s) {
        const int nx = uni(3, 7);
        std::vector<int> x;
        for (int j = 0; j < nx; ++j) {
            const bool bounded = coin(0.7);
            const double ub = bounded ? uni(1, 6) : kInf;
            const double at = bounded ? std::floor(ub / 2) : uni(0, 3);
            x.push_back(m.col(bounded ? uni(-3, 6) : uni(0, 6), 0.0, ub, 'C', s, at));
        }
        if (coin(0.2)) {
            // A free recourse column tied down by an equality with a bounded one.
            const int f = m.col(uni(0, 3), -kInf, kInf, 'C', s, m.feasible[x[0]]);
            m.row({{f, 1.0}, {x[0], -1.0}}, 'E', 0.0, s);
        }
        // Capacity: x_j <= u * y_k, allowed only while y_k is open.
        for (int j : x) {
            if (!coin(0.6)) continue;
            const int k = y[static_cast<std::size_t>(uni(0, nmaster - 1))];
            const double cap = std::max(m.feasible[j] + uni(0, 2), 1.0) / m.ub[k];
            m.row({{j, 1.0}, {k, -std::ceil(cap)}}, 'L', 0.0, s);
        }
        // Demand over the block's columns.
        if (coin(0.7)) {
            std::vector<std::pair<int, double>> e;
            double at = 0.0;
            for (int j : x) {
                e.push_back({j, 1.0});
                at += m.feasible[j];
            }
            m.row(e, 'G', kind >= 6 && kind <= 7 ? at : std::max(0.0, at - uni(0, 3)), s);
        }
        const int general = uni(1, 4);
        for (int r = 0; r < general; ++r) {
            std::vector<std::pair<int, double>> e;
            double at = 0.0;
            for (int j : x) {
                if (!coin(0.6)) continue;
                int a = uni(-2, 2);
                if (a == 0) a = 1;
                e.push_back({j, a});
                at += a * m.feasible[j];
            }
            for (int k : y) {
                if (!coin(0.3)) continue;
                const int a = uni(-3, 3);
                if (a == 0) continue;
                e.push_back({k, a});
                at += a * m.ub[k];
            }
            if (ymaster >= 0 && coin(0.3)) {
                e.push_back({ymaster, 1.0});
                at += 1.0;
            }
            if (e.empty()) continue;
            const int sense = uni(0, 2);
            const double slack = kind >= 6 && kind <= 7 ? 0.0 : uni(0, 2);
            m.row(e, sense == 0 ? 'L' : sense == 1 ? 'G' : 'E', sense == 0 ? at + slack : sense == 1 ? at - slack : at,
                  s);
        }
        if (kind == 8 && s == blocks) {
            // A ray: a column of negative cost without upper bound that a
            // 'G' row only welcomes.
            const int r = m.col(-1.0, 0.0, kInf, 'C', s, 0.0);
            m.row({{r, 1.0}, {x[0], -1.0}}, 'G', -m.feasible[x[0]], s);
        }
        if (kind == 9 && s == blocks) {
            // Contradiction whatever the first stage: x0 + x1 >= ub0 + ub1 + 1
            // with x0 + x1 <= ... for finite ones, or x0 <= -1.
            m.row({{x[0], 1.0}}, 'L', -1.0, s);
        }
    }
    m.scenarios = blocks;
    if (coin(0.2)) {
        // The same model maximised: the negated objective.
        m.objsense = ZLM_MAX;
        for (double& c : m.obj) c = -c;
    }
    return m;
}

// One change to a model, applied to the copy and through the API.
struct change {
    int what = 0;  // 0 rhs, 1 objective, 2 upper bound, 3 lower bound
    int index = 0;
    double value = 0.0;
};

change draw_change(std::mt19937& rng, const model& m) {
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    change c;
    c.what = uni(0, 3);
    if (c.what == 0 && m.nrows() > 0) {
        c.index = uni(0, m.nrows() - 1);
        c.value = m.rhs[c.index] + uni(-2, 2);
        return c;
    }
    if (c.what == 0) c.what = 1;
    c.index = uni(0, m.ncols() - 1);
    if (c.what == 1) c.value = m.obj[c.index] + uni(-3, 3);
    if (c.what == 2) c.value = m.ub[c.index] >= kInf ? uni(1, 5) : std::max(m.lb[c.index], m.ub[c.index] - uni(0, 1));
    if (c.what == 3) c.value = m.lb[c.index] <= -kInf ? -uni(0, 3) : std::min(m.ub[c.index], m.lb[c.index] + uni(0, 1));
    if (m.ctype[c.index] != 'C') c.value = std::round(c.value);
    return c;
}

void apply_change(model& m, const change& c) {
    if (c.what == 0) m.rhs[c.index] = c.value;
    if (c.what == 1) m.obj[c.index] = c.value;
    if (c.what == 2) m.ub[c.index] = c.value;
    if (c.what == 3) m.lb[c.index] = c.value;
}

int apply_change(ZLMENVptr env, ZLMLPptr lp, const change& c) {
    if (c.what == 0) return ZLMchgrhs(env, lp, 1, &c.index, &c.value);
    if (c.what == 1) return ZLMchgobj(env, lp, 1, &c.index, &c.value);
    const char lu = c.what == 2 ? 'U' : 'L';
    return ZLMchgbds(env, lp, 1, &c.index, &lu, &c.value);
}

// One Benders road: 0 user annotation, 1 workers split, 2 full automatic,
// 3 automatic strategy via the MIP call without annotation, 4 the same
// with the annotation, 5 LP Benders on the relaxation (user), 6 LP workers,
// 7 LP automatic strategy through the LP call.
const char* kBendersRoads[] = {"user",       "workers",    "full",       "mip auto",
                               "mip auto+a", "lp user",    "lp workers", "lp auto"};

answer solve_benders(const model& m, int road, bool log, int threads = 1, const change* again = nullptr,
                     bool presolve = true) {
    session s(log);
    ZLMsetintparam(s.env, ZLM_PARAM_THREADS, threads);
    if (!presolve) ZLMsetintparam(s.env, ZLM_PARAM_PREIND, 0);
    const bool lp = road >= 5;
    m.load(s.env, s.lp, !lp);
    std::vector<int> blocks = m.block;
    if (road != 2 && road != 3) s.annotate(blocks);
    int strategy = ZLM_BENDERSSTRATEGY_AUTO;
    if (road == 0 || road == 5) strategy = ZLM_BENDERSSTRATEGY_USER;
    if (road == 1 || road == 6) strategy = ZLM_BENDERSSTRATEGY_WORKERS;
    if (road == 2) strategy = ZLM_BENDERSSTRATEGY_FULL;
    ZLMsetintparam(s.env, ZLM_PARAM_BENDERSSTRATEGY, strategy);
    auto call = [&] {
        if (road == 3 || road == 4) return ZLMmipopt(s.env, s.lp);
        if (road == 7) return ZLMlpopt(s.env, s.lp);
        return ZLMbendersopt(s.env, s.lp);
    };
    int rc = call();
    if (rc == 0 && again != nullptr) {
        // A second solve after a change: whatever the first left behind
        // must not answer for the changed model.
        rc = apply_change(s.env, s.lp, *again);
        if (rc == 0) rc = call();
    }
    return s.harvest(rc, m.ncols());
}

answer solve_plain(const model& m, bool lp, bool log) {
    session s(log);
    m.load(s.env, s.lp, !lp);
    ZLMsetintparam(s.env, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_OFF);
    const int rc = lp ? ZLMdualopt(s.env, s.lp) : ZLMmipopt(s.env, s.lp);
    return s.harvest(rc, m.ncols());
}

// What the tolerances let a point of m gain on its optimum: m solved at
// 1e-9 with exact integrality (near its exact optimum v) and with every row
// and finite bound eased by the default tolerance of 1e-6 (b, below every
// point that holds the model within it; a search's best bound); v and
// |v - b| on success.
bool tolerance_slack(const model& m, bool integral, double* exact, double* slack) {
    const auto value = [&](double eased, double* out) {
        session s(false);
        if (m.load(s.env, s.lp, integral) != 0) return false;
        bool ok = true;
        for (int i = 0; ok && i < m.nrows() && eased > 0; ++i) {
            double rhs = m.rhs[i];
            if (m.sense[i] == 'L') rhs += eased;
            if (m.sense[i] == 'G') rhs -= eased;
            if (m.sense[i] == 'E') {
                const double width = 2 * eased;
                const char r = 'R';
                rhs -= eased;
                ok = ZLMchgsense(s.env, s.lp, 1, &i, &r) == 0 && ZLMchgrngval(s.env, s.lp, 1, &i, &width) == 0;
            }
            ok = ok && ZLMchgrhs(s.env, s.lp, 1, &i, &rhs) == 0;
        }
        for (int j = 0; ok && j < m.ncols() && eased > 0; ++j) {
            const char lo = 'L', up = 'U';
            const double lb = m.lb[j] - eased, ub = m.ub[j] + eased;
            if (m.lb[j] > -kInf) ok = ZLMchgbds(s.env, s.lp, 1, &j, &lo, &lb) == 0;
            if (ok && m.ub[j] < kInf) ok = ZLMchgbds(s.env, s.lp, 1, &j, &up, &ub) == 0;
        }
        // The exact optimum holds the integers exactly too: an integer
        // column within the default integrality tolerance of a whole number
        // buys a gain of its own (draw 9981/0/142: the plain search at
        // -7.50001144 with x4 = 1.9999962 of cost 3, every exact point at
        // -7.5), which only the eased solve, at that tolerance, may count.
        if (eased == 0) {
            ZLMsetdblparam(s.env, ZLM_PARAM_EPRHS, 1e-9);
            ZLMsetdblparam(s.env, ZLM_PARAM_EPOPT, 1e-9);
            if (integral) ZLMsetdblparam(s.env, ZLM_PARAM_EPINT, 0);
        }
        ZLMsetintparam(s.env, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_OFF);
        ok = ok && (integral ? ZLMmipopt(s.env, s.lp) : ZLMdualopt(s.env, s.lp)) == 0 &&
             classify(ZLMgetstat(s.env, s.lp)) == kOptimal;
        if (!ok) return false;
        return (integral && eased > 0 ? ZLMgetbestobjval(s.env, s.lp, out) : ZLMgetobjval(s.env, s.lp, out)) == 0;
    };
    double v = 0, b = 0;
    if (!value(0, &v) || !value(1e-6, &b)) return false;
    *exact = v;
    *slack = std::fabs(v - b) + 1e-9 * std::max(1.0, std::fabs(v));
    return true;
}

// The feasibility tolerance a point is held to, with room for the rounding
// of the sums that measure it: a point the library leaves exactly at the
// tolerance past a row reads a few units in the last place beyond it here
// (draw 9795/0/475: every road, the plain search too, at x12 = 4 + 1e-6
// against -4 x1 + x12 <= 0 with x1 = 1, read as a miss of 1.0000000000000009e-6).
constexpr double kHeld = 1e-6 * (1 + 1e-9);

// The worst miss of a point on the model, each row held to 1e-6 times
// (1 + |rhs|) and each bound to 1e-6 times max(1, |bound|), as the MIP
// search's final check holds them: 1 or less when the point holds there.
double scaled_violation(const model& m, const std::vector<double>& x) {
    double worst = 0.0;
    for (int j = 0; j < m.ncols(); ++j)
        worst = std::max({worst, (m.lb[j] - x[j]) / std::max(1.0, std::fabs(m.lb[j])),
                          (x[j] - m.ub[j]) / std::max(1.0, std::fabs(m.ub[j]))});
    for (int i = 0; i < m.nrows(); ++i) {
        double a = 0.0;
        for (const auto& e : m.rows[i]) a += e.second * x[e.first];
        const double size = 1.0 + std::fabs(m.rhs[i]);
        if (m.sense[i] != 'G') worst = std::max(worst, (a - m.rhs[i]) / size);
        if (m.sense[i] != 'L') worst = std::max(worst, (m.rhs[i] - a) / size);
    }
    return worst / 1e-6;
}

// Compares an answer with the reference; empty when they agree.
std::string judge(const model& m, bool integral, const answer& ref, const answer& a) {
    char buf[256];
    if (a.rc == ZLMERR_BAD_DECOMPOSITION || a.rc == ZLMERR_NO_DECOMPOSITION) {
        // Presolve may leave every block too small to stand alone: a refusal.
        std::snprintf(buf, sizeof buf, "weak: refused with %d (reference status %d)", a.rc, ref.stat);
        return buf;
    }
    if (a.rc != 0) {
        std::snprintf(buf, sizeof buf, "call failed with %d (reference status %d)", a.rc, ref.stat);
        return buf;
    }
    const verdict_class r = classify(ref.stat), c = classify(a.stat);
    if (r == kOther) return "";
    if (c == kOther) {
        // A weaker outcome than the reference is not a wrong answer, but
        // it is printed so that unexplained ones get looked at.
        std::snprintf(buf, sizeof buf, "weak: status %d (reference %d)", a.stat, ref.stat);
        return buf;
    }
    const bool agree = c == r || (c == kEither && r != kOptimal) || (r == kEither && c != kOptimal);
    if (!agree) {
        std::snprintf(buf, sizeof buf, "status %d, reference %d (%.9g)", a.stat, ref.stat, ref.value);
        return buf;
    }
    if (c != kOptimal) return "";
    const double scale = 1.0 + std::fabs(ref.value);
    if (std::fabs(a.value - ref.value) > 1e-6 * scale) {
        const bool point = a.x.size() == static_cast<std::size_t>(m.ncols());
        // A point that holds the model within the tolerance may gain on the
        // exact optimum by what easing every row and bound by that tolerance
        // gains, and no more; so may the reference's (draw 9544/1/448:
        // Benders -3.76e-6 with a row missed by 6.3e-7, the exact optimum 0,
        // the eased one -1.1e-4; 9566/0/424 after its change: Benders 0 on
        // an exact point, the plain search -3e-6, the eased bound -1.65e-5).
        // Each then lies between the eased bound and the exact optimum.
        const double sense = m.objsense == ZLM_MIN ? 1.0 : -1.0;
        double exact = 0, slack = 0;
        const auto near = [&](double z) {
            const double d = sense * (z - exact);
            return d >= -slack && d <= 1e-6 * scale;
        };
        if (point && m.violation(a.x) <= kHeld && tolerance_slack(m, integral, &exact, &slack) && near(a.value) &&
            near(ref.value)) {
            std::snprintf(buf, sizeof buf,
                          "within the tolerances: objective %.12g, reference %.12g, at 1e-9 %.12g, eased %.12g", a.value,
                          ref.value, exact, exact - sense * slack);
            return buf;
        }
        std::snprintf(buf, sizeof buf, "objective %.12g, reference %.12g (point misses by %.3g, its objective %.12g)",
                      a.value, ref.value, point ? m.violation(a.x) : -1.0, point ? m.objective(a.x) : 0.0);
        return buf;
    }
    if (a.x.size() != static_cast<std::size_t>(m.ncols())) return "optimal without a point";
    const double viol = m.violation(a.x);
    // A MIP point the search's final check takes, each row held to its own
    // size, is within the tolerances, not wrong (draw 9611/0/265: the plain
    // search and every Benders road alike at 4.99999817 against a row
    // 2 x1 + x5 + x6 + 2 x9 >= 5, allowed 6e-6); the checks below still run.
    std::string within;
    if (viol > kHeld && integral && scaled_violation(m, a.x) <= kHeld / 1e-6) {
        std::snprintf(buf, sizeof buf, "within the tolerances: point misses the model by %.3g, within its rows' size",
                      viol);
        within = buf;
    } else if (viol > kHeld) {
        std::snprintf(buf, sizeof buf, "point violates the model by %.3g", viol);
        return buf;
    }
    // An integer column is held to the library's integrality tolerance (its
    // default, which no road here changes), not to the rows' 1e-6: the
    // search keeps a value within that tolerance unrounded, and any gain it
    // buys shows in the objective's comparison above (draw 7021/0/66: x2 =
    // 0.999998808 on every road, the plain one too).
    constexpr double kIntegrality = 1e-5;
    if (integral)
        for (int j = 0; j < m.ncols(); ++j)
            if (m.ctype[j] != 'C' && std::fabs(a.x[j] - std::round(a.x[j])) > kIntegrality) {
                std::snprintf(buf, sizeof buf, "column %d not integral: %.9g", j, a.x[j]);
                return buf;
            }
    const double at = m.objective(a.x);
    if (std::fabs(at - a.value) > 1e-6 * scale) {
        std::snprintf(buf, sizeof buf, "point's objective %.12g, reported %.12g", at, a.value);
        return buf;
    }
    return within;
}

// ---------------------------------------------------------------- networks

struct network {
    int objsen = ZLM_MIN;
    int nodes = 0;
    std::vector<double> supply;
    std::vector<int> tail, head;
    std::vector<double> lb, ub, cost;
    int arcs() const { return static_cast<int>(tail.size()); }
};

network draw_network(std::mt19937& rng, int* kind_out) {
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto coin = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
    network g;
    const int kind = uni(0, 9);  // 0..5 plain, 6 unbalanced, 7 cut capacities, 8 negative cycle, 9 maximise
    *kind_out = kind;
    g.nodes = uni(2, 9);
    const int narcs = uni(g.nodes, 3 * g.nodes + 2);
    std::vector<double> flow;
    g.supply.assign(static_cast<std::size_t>(g.nodes), 0.0);
    for (int a = 0; a < narcs; ++a) {
        int t = uni(0, g.nodes - 1), h = uni(0, g.nodes - 1);
        if (t == h && !coin(0.05)) h = (t + 1) % g.nodes;
        g.tail.push_back(t);
        g.head.push_back(h);
        const double lo = coin(0.15) ? -uni(1, 3) : coin(0.1) ? uni(1, 2) : 0.0;
        const double hi = coin(0.25) ? kInf : lo + uni(0, 8);
        g.lb.push_back(lo);
        g.ub.push_back(hi);
        g.cost.push_back(uni(kind == 8 ? 1 : -2, 9));
        const double f = hi >= kInf ? lo + uni(0, 5) : lo + uni(0, static_cast<int>(hi - lo));
        flow.push_back(f);
        g.supply[static_cast<std::size_t>(t)] += f;
        g.supply[static_cast<std::size_t>(h)] -= f;
    }
    if (kind == 6) g.supply[static_cast<std::size_t>(uni(0, g.nodes - 1))] += uni(1, 3);
    if (kind == 7)
        for (int a = 0; a < narcs; ++a)
            if (g.ub[a] < kInf && coin(0.5)) g.ub[a] = std::max(g.lb[a], g.ub[a] - uni(1, 4));
    if (kind == 8 && g.nodes >= 2) {
        // A cycle of negative total cost and no capacity.
        const int a = uni(0, g.nodes - 1), b = (a + 1) % g.nodes;
        for (const auto& [t, h, c] : {std::tuple{a, b, -3.0}, std::tuple{b, a, 1.0}}) {
            g.tail.push_back(t);
            g.head.push_back(h);
            g.lb.push_back(0.0);
            g.ub.push_back(kInf);
            g.cost.push_back(c);
        }
    }
    if (kind == 9) g.objsen = ZLM_MAX;
    return g;
}

// The network as an LP: row per node (outflow - inflow = supply), column per
// arc. side > 0 adds that many side rows; reshape reflects or scales
// network rows (the extraction must find them again).
model network_lp(const network& g, std::mt19937& rng, int side, bool reshape, bool inequalities = false) {
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    model m;
    m.objsense = g.objsen;
    for (int a = 0; a < g.arcs(); ++a) m.col(g.cost[a], g.lb[a], g.ub[a], 'C', 0, 0.0);
    std::vector<std::vector<std::pair<int, double>>> rows(static_cast<std::size_t>(g.nodes));
    for (int a = 0; a < g.arcs(); ++a) {
        if (g.tail[a] == g.head[a]) continue;
        rows[static_cast<std::size_t>(g.tail[a])].push_back({a, 1.0});
        rows[static_cast<std::size_t>(g.head[a])].push_back({a, -1.0});
    }
    for (int i = 0; i < g.nodes; ++i) {
        double f = 1.0;
        if (reshape) f = std::array<double, 4>{1.0, -1.0, 2.0, -0.5}[static_cast<std::size_t>(uni(0, 3))];
        auto e = rows[static_cast<std::size_t>(i)];
        for (auto& p : e) p.second *= f;
        // Inequality node rows: outflow - inflow <= supply (a source may
        // send less) or >= supply; the extraction gives them slack arcs.
        char sense = 'E';
        if (inequalities) sense = std::array<char, 3>{'E', 'L', 'G'}[static_cast<std::size_t>(uni(0, 2))];
        if (f < 0 && sense != 'E') sense = sense == 'L' ? 'G' : 'L';
        m.row(e, sense, f * g.supply[static_cast<std::size_t>(i)], 0);
    }
    for (int r = 0; r < side; ++r) {
        std::vector<std::pair<int, double>> e;
        for (int a = 0; a < g.arcs(); ++a)
            if (uni(0, 2) == 0) e.push_back({a, static_cast<double>(uni(1, 3))});
        if (e.empty()) continue;
        const bool le = uni(0, 1) == 0;
        m.row(e, le ? 'L' : 'G', le ? uni(2, 20) : uni(0, 6), 0);
    }
    return m;
}

const char* kNetRoads[] = {"netopt", "lp network", "hyb primal", "hyb dual", "hyb find1", "hyb find3", "lp nopre"};

answer solve_network_road(const network& g, const model& m, int road, bool pure, bool log) {
    session s(log);
    if (road == 0) {
        answer a;
        if (!pure) {
            a.rc = -1;
            return a;
        }
        int st = 0;
        ZLMNETptr net = ZLMNETcreateprob(s.env, &st, "net");
        std::vector<double> lb(g.lb), ub(g.ub), cost(g.cost);
        a.rc = ZLMNETcopynet(s.env, net, g.objsen, g.nodes, g.supply.data(), nullptr, g.arcs(), g.tail.data(),
                             g.head.data(), lb.data(), ub.data(), cost.data(), nullptr);
        if (a.rc == 0) a.rc = ZLMNETprimopt(s.env, net);
        a.stat = ZLMNETgetstat(s.env, net);
        if (a.rc == 0 && a.stat == ZLM_STAT_OPTIMAL) {
            ZLMNETgetobjval(s.env, net, &a.value);
            a.x.assign(static_cast<std::size_t>(g.arcs()), 0.0);
            if (g.arcs() > 0) ZLMNETgetx(s.env, net, a.x.data(), 0, g.arcs() - 1);
        }
        ZLMNETfreeprob(s.env, &net);
        return a;
    }
    m.load(s.env, s.lp, false);
    int rc = 0;
    switch (road) {
        case 1:
            ZLMsetintparam(s.env, ZLM_PARAM_LPMETHOD, ZLM_ALG_NET);
            rc = ZLMlpopt(s.env, s.lp);
            break;
        case 2: rc = ZLMhybnetopt(s.env, s.lp, 'p'); break;
        case 3: rc = ZLMhybnetopt(s.env, s.lp, 'd'); break;
        case 4:
            ZLMsetintparam(s.env, ZLM_PARAM_NETFIND, 1);
            rc = ZLMhybnetopt(s.env, s.lp, 'd');
            break;
        case 5:
            ZLMsetintparam(s.env, ZLM_PARAM_NETFIND, 3);
            rc = ZLMhybnetopt(s.env, s.lp, 'p');
            break;
        default:
            ZLMsetintparam(s.env, ZLM_PARAM_PREIND, 0);
            ZLMsetintparam(s.env, ZLM_PARAM_LPMETHOD, ZLM_ALG_NET);
            rc = ZLMlpopt(s.env, s.lp);
            break;
    }
    return s.harvest(rc, m.ncols());
}

int run_two_stage(const model& m, int draw, bool lp_family, bool log, long* solves, long* weak, std::mt19937& rng) {
    int faults = 0;
    auto report = [&](const std::string& f, const char* road) {
        if (f.empty()) return;
        if (counted_apart(f)) ++*weak;
        else ++faults;
        std::printf("%s draw %d, %s: %s\n", lp_family ? "benders lp" : "benders mip", draw, road, f.c_str());
    };
    const answer ref = solve_plain(m, lp_family, log);
    ++g_reference[lp_family ? 1 : 0][classify(ref.stat)];
    if (log) std::printf("reference: rc %d status %d objective %.12g\n", ref.rc, ref.stat, ref.value);
    const int first = lp_family ? 5 : 0, last = lp_family ? 7 : 4;
    for (int road = first; road <= last; ++road) {
        const answer a = solve_benders(m, road, log);
        ++*solves;
        g_benders_cuts += a.cuts > 0 ? a.cuts : 0;
        g_runs_with_cuts += a.cuts > 0 ? 1 : 0;
        const std::string f = judge(m, !lp_family, ref, a);
        if (log) std::printf("---- %s: rc %d status %d objective %.12g %s\n", kBendersRoads[road], a.rc, a.stat, a.value,
                             f.c_str());
        report(f, kBendersRoads[road]);
    }
    // Without presolve the loop itself must settle the small models that
    // presolve alone would solve.
    for (const int road : {first, first + 1, lp_family ? 7 : 2}) {
        const answer a = solve_benders(m, road, log, 1, nullptr, false);
        ++*solves;
        g_benders_cuts += a.cuts > 0 ? a.cuts : 0;
        g_runs_with_cuts += a.cuts > 0 ? 1 : 0;
        report(judge(m, !lp_family, ref, a), (std::string(kBendersRoads[road]) + ", no presolve").c_str());
    }
    // Three threads on the split roads; then a change and a second solve
    // on the same problem against the plain solve of the changed model.
    for (const int road : {lp_family ? 6 : 1, lp_family ? 5 : 2}) {
        const answer a = solve_benders(m, road, log, 3);
        ++*solves;
        report(judge(m, !lp_family, ref, a), (std::string(kBendersRoads[road]) + ", 3 threads").c_str());
    }
    const change c = draw_change(rng, m);
    model changed = m;
    apply_change(changed, c);
    const answer ref2 = solve_plain(changed, lp_family, log);
    for (const int road : {first, first + 1, lp_family ? 7 : 2}) {
        const answer a = solve_benders(m, road, log, 1, &c);
        ++*solves;
        char name[96];
        std::snprintf(name, sizeof name, "%s, again after change %d of %d to %g", kBendersRoads[road], c.what, c.index,
                      c.value);
        if (log) std::printf("---- %s: rc %d status %d objective %.12g (reference %d %.12g)\n", name, a.rc, a.stat,
                             a.value, ref2.stat, ref2.value);
        report(judge(changed, !lp_family, ref2, a), name);
    }
    return faults;
}

int run_network(const network& g, std::mt19937& rng, int kind, int draw, bool log, long* solves, long* weak) {
    int faults = 0;
    for (int variant = 0; variant < 4; ++variant) {
        const int side = variant == 1 ? 1 + static_cast<int>(rng() % 2) : 0;
        const bool reshape = variant >= 2;
        const model m = network_lp(g, rng, side, reshape, variant == 3);
        const answer ref = solve_plain(m, true, log);
        ++g_reference[2][classify(ref.stat)];
        if (log) std::printf("variant %d reference: status %d objective %.12g\n", variant, ref.stat, ref.value);
        for (int road = 0; road < 7; ++road) {
            if (road == 0 && variant != 0) continue;
            const answer a = solve_network_road(g, m, road, variant == 0, log);
            ++*solves;
            const std::string f = judge(m, false, ref, a);
            if (log) std::printf("---- %s: rc %d status %d objective %.12g %s\n", kNetRoads[road], a.rc, a.stat, a.value,
                                 f.c_str());
            if (f.empty()) continue;
            if (counted_apart(f)) ++*weak;
            else ++faults;
            std::printf("network draw %d (kind %d, variant %d), %s: %s\n", draw, kind, variant, kNetRoads[road],
                        f.c_str());
        }
    }
    // The network simplex again from its last tree after a change of
    // bounds, costs or a balanced pair of supplies, against the dual
    // simplex on the changed network; and the hybrid optimizer again on
    // the changed LP.
    network changed = g;
    const int what = static_cast<int>(rng() % 4);
    const int arc = static_cast<int>(rng() % static_cast<unsigned>(g.arcs()));
    const int u = static_cast<int>(rng() % static_cast<unsigned>(g.nodes)),
              v = static_cast<int>(rng() % static_cast<unsigned>(g.nodes));
    const double delta = 1.0 + static_cast<double>(rng() % 3);
    if (what == 0) changed.ub[arc] = changed.ub[arc] >= kInf ? changed.lb[arc] + delta : std::max(changed.lb[arc], changed.ub[arc] - delta);
    if (what == 1) changed.cost[arc] -= 2.0 * delta;
    if (what == 2) {
        changed.supply[static_cast<std::size_t>(u)] += delta;
        changed.supply[static_cast<std::size_t>(v)] -= delta;
    }
    if (what == 3) changed.lb[arc] = std::min(changed.ub[arc], changed.lb[arc] + delta);
    std::mt19937 same(7);
    const model cm = network_lp(changed, same, 0, false);
    const answer ref = solve_plain(cm, true, log);
    {
        session s(log);
        int st = 0;
        ZLMNETptr net = ZLMNETcreateprob(s.env, &st, "net");
        std::vector<double> lb(g.lb), ub(g.ub), cost(g.cost);
        answer a;
        a.rc = ZLMNETcopynet(s.env, net, g.objsen, g.nodes, g.supply.data(), nullptr, g.arcs(), g.tail.data(),
                             g.head.data(), lb.data(), ub.data(), cost.data(), nullptr);
        if (a.rc == 0) a.rc = ZLMNETprimopt(s.env, net);
        if (a.rc == 0) {
            if (what == 0 || what == 3) {
                const char lu = what == 0 ? 'U' : 'L';
                const double bd = what == 0 ? changed.ub[arc] : changed.lb[arc];
                a.rc = ZLMNETchgbds(s.env, net, 1, &arc, &lu, &bd);
            } else if (what == 1) {
                a.rc = ZLMNETchgobj(s.env, net, 1, &arc, &changed.cost[arc]);
            } else {
                const int idx[2] = {u, v};
                const double sup[2] = {changed.supply[static_cast<std::size_t>(u)],
                                       changed.supply[static_cast<std::size_t>(v)]};
                a.rc = ZLMNETchgsupply(s.env, net, u == v ? 1 : 2, idx, sup);
            }
        }
        if (a.rc == 0) a.rc = ZLMNETprimopt(s.env, net);
        a.stat = ZLMNETgetstat(s.env, net);
        if (a.rc == 0 && a.stat == ZLM_STAT_OPTIMAL) {
            ZLMNETgetobjval(s.env, net, &a.value);
            a.x.assign(static_cast<std::size_t>(g.arcs()), 0.0);
            ZLMNETgetx(s.env, net, a.x.data(), 0, g.arcs() - 1);
        }
        ZLMNETfreeprob(s.env, &net);
        ++*solves;
        const std::string f = judge(cm, false, ref, a);
        if (log) std::printf("---- netopt again (change %d): rc %d status %d objective %.12g %s\n", what, a.rc, a.stat,
                             a.value, f.c_str());
        if (!f.empty()) {
            if (counted_apart(f)) ++*weak;
            else ++faults;
            std::printf("network draw %d (kind %d), netopt again after change %d: %s\n", draw, kind, what, f.c_str());
        }
    }
    for (const int method : {'p', 'd'}) {
        session s(log);
        std::mt19937 same0(7);
        const model m0 = network_lp(g, same0, 0, false);
        m0.load(s.env, s.lp, false);
        int rc = ZLMhybnetopt(s.env, s.lp, method);
        // The changed LP differs from m0 in one bound, cost or rhs pair.
        for (int j = 0; rc == 0 && j < g.arcs(); ++j) {
            if (cm.ub[j] != m0.ub[j]) {
                const char lu = 'U';
                rc = ZLMchgbds(s.env, s.lp, 1, &j, &lu, &cm.ub[j]);
            }
            if (rc == 0 && cm.lb[j] != m0.lb[j]) {
                const char lu = 'L';
                rc = ZLMchgbds(s.env, s.lp, 1, &j, &lu, &cm.lb[j]);
            }
            if (rc == 0 && cm.obj[j] != m0.obj[j]) rc = ZLMchgobj(s.env, s.lp, 1, &j, &cm.obj[j]);
        }
        for (int i = 0; rc == 0 && i < cm.nrows(); ++i)
            if (cm.rhs[i] != m0.rhs[i]) rc = ZLMchgrhs(s.env, s.lp, 1, &i, &cm.rhs[i]);
        if (rc == 0) rc = ZLMhybnetopt(s.env, s.lp, method);
        const answer a = s.harvest(rc, cm.ncols());
        ++*solves;
        const std::string f = judge(cm, false, ref, a);
        if (!f.empty()) {
            if (counted_apart(f)) ++*weak;
            else ++faults;
            std::printf("network draw %d (kind %d), hyb %c again after change %d: %s\n", draw, kind, method, what,
                        f.c_str());
        }
    }
    return faults;
}

void write_model(const model& m, bool with_types, const std::string& file) {
    session s(false);
    m.load(s.env, s.lp, with_types);
    if (with_types) s.annotate(m.block);
    ZLMwriteprob(s.env, s.lp, file.c_str(), "LP");
    // The LP file names the columns in their order of first use; the SAV
    // file keeps the order the solves see.
    ZLMwriteprob(s.env, s.lp, (file.substr(0, file.size() - 3) + ".sav").c_str(), "SAV");
    std::printf("model in %s (and .sav); blocks:", file.c_str());
    for (int b : m.block) std::printf(" %d", b);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int per_family = argc > 1 ? std::atoi(argv[1]) : 200;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 20270102u;
    const int only_family = argc > 3 ? std::atoi(argv[3]) : -1, only_draw = argc > 4 ? std::atoi(argv[4]) : -1;
    const auto t0 = std::chrono::steady_clock::now();
    long solves = 0, faults = 0, weak = 0;
    for (int family = 0; family < 3; ++family) {
        if (only_family >= 0 && family != only_family) continue;
        std::mt19937 rng(seed + 7919u * static_cast<unsigned>(family));
        for (int draw = 0; draw < per_family; ++draw) {
            const bool log = draw == only_draw;
            if (family < 2) {
                const model m = draw_two_stage(rng);
                if (only_draw >= 0 && !log) continue;
                if (log)
                    write_model(m, family == 0, "trust-" + std::to_string(seed) + "-" + std::to_string(family) + "-" +
                                                    std::to_string(draw) + ".lp");
                std::mt19937 changes(seed * 31u + static_cast<unsigned>(draw));
                faults += run_two_stage(m, draw, family == 1, log, &solves, &weak, changes);
            } else {
                int kind = 0;
                const network g = draw_network(rng, &kind);
                std::mt19937 shape(seed ^ (static_cast<unsigned>(draw) * 2654435761u));
                if (only_draw >= 0 && !log) continue;
                if (log) write_model(network_lp(g, shape, 0, false), false,
                                     "trust-" + std::to_string(seed) + "-2-" + std::to_string(draw) + ".lp");
                std::mt19937 shape2(seed ^ (static_cast<unsigned>(draw) * 2654435761u));
                faults += run_network(g, shape2, kind, draw, log, &solves, &weak);
            }
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%d draws per family, seed %u: %ld solves, %ld faults, %ld weak (%ld within the tolerances), %.1f s\n",
                per_family, seed, solves, faults, weak, g_within, seconds);
    for (int f = 0; f < 3; ++f)
        std::printf("family %d references: %ld optimal, %ld infeasible, %ld unbounded, %ld either, %ld other\n", f,
                    g_reference[f][0], g_reference[f][1], g_reference[f][2], g_reference[f][3], g_reference[f][4]);
    std::printf("MIP Benders runs with Benders cuts: %ld (%ld cuts)\n", g_runs_with_cuts, g_benders_cuts);
    return static_cast<int>(faults > 255 ? 255 : faults);
}
