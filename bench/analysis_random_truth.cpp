// The conflict refiner and the feasibility relaxation on small random
// infeasible models against brute force. The models are the random MIPs
// of the search's property test (every kind: pure integer, mixed,
// indicators, SOS, semi-continuous, piecewise-linear) and their continuous
// twins (an LP: the mixed draw with every column continuous), with rows
// shifted until enumeration finds no point.
//
// Conflicts: the plain refinement at every algorithm and the group form
// (each row, each bound side, each indicator, set and piecewise-linear
// constraint a group) at every algorithm but the infeasibility analysis.
// The returned conflict, rebuilt alone (every other row, bound and
// constraint dropped), must have no point; where it is reported minimal,
// dropping any one member must leave a point. A sub-problem is decided by
// enumeration, over a box a few units past the bounds it drops for the
// integer columns; a point it finds settles "feasible", and where it finds
// none a MIP of the sub-problem in a fresh problem (true infinite bounds)
// must agree before "infeasible" stands.
//
// Relaxations: every mode of the plain form with preferences 1 or 2 on the
// rows and on the bounds of the columns that are not binary, and of the
// group form with each of those a group of its own, held to the same. The
// least sum of violations by enumeration of the elastic model (an integer
// column moved past a bound by more than a relaxation already found costs
// more than it), where the box stays small, and by a MIP of the elastic model
// always; the least count by a MIP of the elastic model with a switch per
// violation; the optimizing modes' objective against a MIP of the elastic
// model with its measure held to the minimum. Each returned point is
// checked on the model's hard parts (integrality, indicators, sets,
// piecewise-linear constraints) and its measure recomputed from the
// original data.
//
//   analysis_random_truth [per kind] [seed] [conflict|feasopt|both] [kind] [draw]
//
// Kinds are numbered as printed: 0 lp, then 1 to 6 the random MIP kinds.
// With a draw, only that draw runs and its model is written to
// arand-<seed>-<kind>-<draw>.lp. One line per fault; the exit status is
// the number of faults (capped at 255). In the environment, CONFLOG=<alg>
// logs the refinements at that algorithm (and writes a feasible conflict
// to conflict-sub.lp; with CONFDUMP=1116 too, each sub-problem to
// csub<n>.lp, and the draw to its .lp.sav, whose column order the solves
// replay exactly), FEASLOG=1 prints every relaxation's point, FEASSCR=<mode>
// logs that mode's solves (with FEASDUMP=1 also writes its phase problems
// to feas-<mode>_1.lp and _2.lp, feasg- for the group form), FEASTHREADS=<n> gives the relaxations n threads,
// IISG=1 adds the group form at the infeasibility analysis, INTDUMP=1
// writes each sub-problem whose MIP ends with 3018 to intbig-<n>.lp,
// PRESOLVE=0 runs the refinements and relaxations with presolve off,
// FEASTIGHT=1 holds each relaxation to 1e-6 of the least in place of 1e-5. A
// minimal conflict is also written by ZLMclpwrite, read back and solved:
// the file must have no point either.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "mip/random_mip_validity.hpp"

using namespace zelmo::miptest;

namespace {

constexpr double kInf = 1e20;
// How far past a dropped bound an integer column is enumerated.
constexpr int kWiden = 3;
// Enumerations above this many combinations are left to the MIP.
constexpr double kMaxCombos = 30000;

const char* kind_name(int k) { return k == 0 ? "lp" : rmip_kind_name(kAllRmipKinds[k - 1]); }

bool integer_type(char t) { return t == 'B' || t == 'I' || t == 'N'; }
bool semi_type(char t) { return t == 'S' || t == 'N'; }

struct counters {
    long draws = 0, skipped = 0, conflicts = 0, minimal = 0, drops = 0, open = 0, relaxations = 0, compared = 0,
         faults = 0;
};

// PRESOLVE=0 in the environment runs the refinements and relaxations
// (not the checks) with presolve off.
void presolve_from_environment(ZLMENVptr env) {
    if (const char* v = std::getenv("PRESOLVE"); v != nullptr) ZLMsetintparam(env, ZLM_PARAM_PREIND, std::atoi(v));
}

// ---------------------------------------------------------------- drawing

// The draw: a random MIP (or its continuous twin) with rows shifted away
// from it until enumeration finds no point; false when it stays feasible.
bool infeasible_draw(ZLMENVptr env, unsigned seed, int kind, int draw, rmip* out) {
    std::mt19937 rng(seed * 1000003u + static_cast<unsigned>(kind) * 10007u + static_cast<unsigned>(draw));
    rmip m = rmip_draw(rng, kind == 0 ? rmip_kind::mixed : kAllRmipKinds[kind - 1]);
    if (kind == 0) m.type.assign(m.type.size(), 'C');
    for (int tries = 0; tries < 8; ++tries) {
        rmip probe = m;
        probe.obj.assign(probe.obj.size(), 0.0);
        const rmip_optimum ref = rmip_enumerate(env, probe);
        if (!ref.fault.empty()) return false;
        if (!ref.feasible) {
            *out = m;
            return true;
        }
        rmip_row& r = m.rows[std::uniform_int_distribution<int>(0, static_cast<int>(m.rows.size()) - 1)(rng)];
        const double by = std::uniform_int_distribution<int>(2, 8)(rng);
        r.rhs += r.sense == 'L' ? -by : r.sense == 'G' ? by : (rng() % 2 == 0 ? by : -by);
    }
    return false;
}

// ---------------------------------------------------------------- sub-problems

// What a sub-problem keeps of the model: rows, bound sides, indicators,
// sets and piecewise-linear constraints.
struct keep_set {
    std::vector<char> row, lb, ub, ind, set, pwl;
    explicit keep_set(const rmip& m, char v = 1)
        : row(m.rows.size(), v), lb(m.n(), v), ub(m.n(), v), ind(m.indicators.size(), v), set(m.sets.size(), v),
          pwl(m.pwls.size(), v) {}
};

// A piecewise-linear form whose argument lost a bound, given breakpoints
// reach past the old ends along the end slopes.
void widen_pwl(rmip_pwl* f, double lo_by, double hi_by) {
    const std::size_t k = f->bx.size() - 1;
    const double pre = (f->by[1] - f->by[0]) / (f->bx[1] - f->bx[0]);
    const double post = (f->by[k] - f->by[k - 1]) / (f->bx[k] - f->bx[k - 1]);
    if (hi_by > 0) {
        f->bx.push_back(f->bx[k] + hi_by);
        f->by.push_back(f->by[k] + post * hi_by);
    }
    if (lo_by > 0) {
        f->bx.insert(f->bx.begin(), f->bx[0] - lo_by);
        f->by.insert(f->by.begin(), f->by[0] - pre * lo_by);
    }
}

// The sub-problem with zero objective: exact (dropped sides infinite; a
// semi-continuous column's lower side drops to 0, as the refiner's working
// model does) and boxed (the integer columns' dropped sides kWiden units
// out, the piecewise-linear arguments' as well) for the enumeration.
// binaries_fixed: a binary keeps its type whatever its bounds (the plain
// refinement takes a binary's bounds for its type, never as members);
// otherwise a binary that loses a bound is a general integer, unless a
// kept indicator is on it.
void sub_models(const rmip& m, const keep_set& k, bool binaries_fixed, rmip* exact, rmip* boxed) {
    rmip e;
    e.kind = m.kind;
    e.obj.assign(m.n(), 0.0);
    e.lb = m.lb;
    e.ub = m.ub;
    e.type = m.type;
    e.reference = m.reference;
    for (std::size_t i = 0; i < m.rows.size(); ++i)
        if (k.row[i]) e.rows.push_back(m.rows[i]);
    for (std::size_t i = 0; i < m.indicators.size(); ++i)
        if (k.ind[i]) e.indicators.push_back(m.indicators[i]);
    for (std::size_t i = 0; i < m.sets.size(); ++i)
        if (k.set[i]) e.sets.push_back(m.sets[i]);
    for (std::size_t i = 0; i < m.pwls.size(); ++i)
        if (k.pwl[i]) e.pwls.push_back(m.pwls[i]);
    rmip b = e;
    // An indicator's column is binary whatever its bounds: the solver makes
    // it so before it searches.
    std::vector<char> indicator_column(m.n(), 0);
    for (const rmip_indicator& ind : e.indicators) indicator_column[ind.z] = 1;
    for (int j = 0; j < m.n(); ++j) {
        const char t = m.type[j];
        if (t == 'B' && (binaries_fixed || indicator_column[j])) continue;
        if (t == 'B' && (!k.lb[j] || !k.ub[j])) e.type[j] = b.type[j] = 'I';
        if (!k.lb[j]) {
            e.lb[j] = semi_type(t) ? 0.0 : -kInf;
            b.lb[j] = semi_type(t) ? 0.0 : integer_type(t) ? m.lb[j] - kWiden : -kInf;
        }
        if (!k.ub[j]) {
            e.ub[j] = kInf;
            b.ub[j] = integer_type(t) ? m.ub[j] + kWiden : kInf;
        }
    }
    for (rmip_pwl& f : b.pwls) widen_pwl(&f, k.lb[f.x] ? 0 : 1000, k.ub[f.x] ? 0 : 1000);
    *exact = e;
    *boxed = b;
}

// The enumeration's number of combinations (its LPs, where continuous
// columns remain).
double combinations(const rmip& m) {
    double c = 1;
    for (int j = 0; j < m.n(); ++j) {
        if (integer_type(m.type[j])) c *= m.ub[j] - m.lb[j] + 1 + (m.type[j] == 'N' ? 1 : 0);
        if (m.type[j] == 'S') c *= 2;
    }
    for (const rmip_set& s : m.sets) c *= static_cast<double>(s.members.size());
    for (const rmip_pwl& f : m.pwls) c *= static_cast<double>(f.bx.size() - 1);
    return c;
}

// Sub-problems whose MIP ended with 3018 (the integer limit) and went to
// the boxed retry; with INTDUMP=1 in the environment each is written to
// intbig-<n>.lp and .sav.
long int_too_big = 0;

struct mip_answer {
    int rc = -1, stat = 0;
    bool has_x = false;
    double objective = 0;
    std::vector<double> x;
};

// The library's MIP on the model, in a fresh environment at the defaults
// (an LP when every column is continuous and there is no structure).
mip_answer solve_model(const rmip& m) {
    mip_answer a;
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ZLMLPptr lp = ZLMcreateprob(env, &st, "sub");
    ZLMsetdblparam(env, ZLM_PARAM_TILIM, 20.0);
    a.rc = rmip_build(env, lp, m);
    if (a.rc == 0) {
        const bool lp_only = m.type.find_first_not_of('C') == std::string::npos && m.indicators.empty() &&
                             m.sets.empty() && m.pwls.empty();
        a.rc = lp_only ? ZLMlpopt(env, lp) : ZLMmipopt(env, lp);
        a.stat = ZLMgetstat(env, lp);
        a.x.assign(m.n(), 0.0);
        a.has_x = ZLMgetobjval(env, lp, &a.objective) == 0 && ZLMgetx(env, lp, a.x.data(), 0, m.n() - 1) == 0;
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return a;
}

bool says_infeasible(int stat) {
    return stat == ZLMMIP_INFEASIBLE || stat == ZLMMIP_INForUNBD || stat == ZLM_STAT_INFEASIBLE ||
           stat == ZLM_STAT_INForUNBD;
}

// 1 the sub-problem has a point, 0 it has none, -1 undecided; *why names
// a disagreement between the enumeration and the MIP.
int sub_feasible(ZLMENVptr env, const rmip& m, const keep_set& k, bool binaries_fixed, std::string* why) {
    rmip exact, boxed;
    sub_models(m, k, binaries_fixed, &exact, &boxed);
    const bool same = exact.lb == boxed.lb && exact.ub == boxed.ub && exact.pwls.size() == boxed.pwls.size();
    bool widened = false;
    for (std::size_t q = 0; q < exact.pwls.size(); ++q) widened |= exact.pwls[q].bx.size() != boxed.pwls[q].bx.size();
    if (combinations(boxed) <= kMaxCombos) {
        const rmip_optimum r = rmip_enumerate(env, boxed);
        if (r.fault.empty()) {
            if (r.feasible && rmip_violation(exact, r.x).empty()) return 1;
            if (!r.feasible && same && !widened) return 0;
        }
    }
    const mip_answer a = solve_model(exact);
    if (a.rc == 0 && a.has_x && rmip_violation(exact, a.x).empty()) return 1;
    if (a.rc == 0 && says_infeasible(a.stat)) return 0;
    if (a.rc == ZLMERR_INT_TOO_BIG) {
        // Free integer columns let the search meet values it cannot branch
        // on: a point inside a large box still settles "feasible".
        ++int_too_big;
        if (std::getenv("INTDUMP") != nullptr) {
            ZLMLPptr lp = ZLMcreateprob(env, nullptr, "sub");
            const std::string file = "intbig-" + std::to_string(int_too_big);
            if (rmip_build(env, lp, exact) == 0) {
                ZLMwriteprob(env, lp, (file + ".lp").c_str(), "LP");
                ZLMwriteprob(env, lp, (file + ".sav").c_str(), "SAV");
            }
            ZLMfreeprob(env, &lp);
            std::printf("a sub-problem's MIP ends with 3018: %s.lp\n", file.c_str());
        }
        rmip big = exact;
        for (int j = 0; j < big.n(); ++j)
            if (integer_type(big.type[j])) {
                big.lb[j] = std::max(big.lb[j], -1e6);
                big.ub[j] = std::min(big.ub[j], 1e6);
            }
        const mip_answer b = solve_model(big);
        if (b.rc == 0 && b.has_x && rmip_violation(exact, b.x).empty()) return 1;
        return -1;
    }
    if (why != nullptr && a.rc != 0) *why = "the sub-problem's MIP ends with " + std::to_string(a.rc);
    else if (why != nullptr && a.has_x) *why = "the sub-problem's MIP point violates " + rmip_violation(exact, a.x);
    return -1;
}

// ---------------------------------------------------------------- conflicts

std::string keep_text(const rmip& m, const keep_set& k) {
    std::string s;
    for (std::size_t i = 0; i < k.row.size(); ++i)
        if (k.row[i]) s += " r" + std::to_string(i);
    for (int j = 0; j < m.n(); ++j) {
        if (k.lb[j]) s += " lb" + std::to_string(j);
        if (k.ub[j]) s += " ub" + std::to_string(j);
    }
    for (std::size_t i = 0; i < k.ind.size(); ++i)
        if (k.ind[i]) s += " ind" + std::to_string(i);
    for (std::size_t i = 0; i < k.set.size(); ++i)
        if (k.set[i]) s += " sos" + std::to_string(i);
    for (std::size_t i = 0; i < k.pwl.size(); ++i)
        if (k.pwl[i]) s += " pwl" + std::to_string(i);
    return s;
}

// A member of a conflict: its place in a keep_set.
struct member {
    char what;  // 'r' row, 'l' lower bound, 'u' upper bound, 'i' indicator, 's' set, 'p' piecewise
    int index;
};

void set_member(keep_set* k, const member& e, char v) {
    switch (e.what) {
        case 'r': k->row[e.index] = v; break;
        case 'l': k->lb[e.index] = v; break;
        case 'u': k->ub[e.index] = v; break;
        case 'i': k->ind[e.index] = v; break;
        case 's': k->set[e.index] = v; break;
        default: k->pwl[e.index] = v; break;
    }
}

struct fault_log {
    const char* kind;
    int draw;
    counters* c;
    void operator()(const std::string& road, const std::string& what) const {
        std::printf("%s draw %d, %s: %s\n", kind, draw, road.c_str(), what.c_str());
        std::fflush(stdout);
        ++c->faults;
    }
};

// Checks the conflict made of groups (each a list of members): infeasible
// alone, and each group needed where status says minimal. plain: the
// model's indicators, sets and piecewise-linear constraints and its
// binaries' bounds stay in every sub-problem, as in the plain refinement.
void judge_conflict(ZLMENVptr env, const rmip& m, const std::vector<std::vector<member>>& groups, int status,
                    bool plain, const std::string& road, const fault_log& fault) {
    counters& c = *fault.c;
    ++c.conflicts;
    if (status == ZLM_STAT_CONFLICT_FEASIBLE) {
        fault(road, "an infeasible model called feasible");
        return;
    }
    keep_set k(m, 0);
    if (plain) {
        k.ind.assign(k.ind.size(), 1);
        k.set.assign(k.set.size(), 1);
        k.pwl.assign(k.pwl.size(), 1);
    }
    for (const auto& g : groups)
        for (const member& e : g) set_member(&k, e, 1);
    if (groups.empty()) {
        fault(road, "an empty conflict, status " + std::to_string(status));
        return;
    }
    std::string why;
    const int whole = sub_feasible(env, m, k, plain, &why);
    if (whole == 1) {
        if (std::getenv("CONFLOG") != nullptr) {
            rmip exact, boxed;
            sub_models(m, k, plain, &exact, &boxed);
            const rmip_optimum r = rmip_enumerate(env, boxed);
            std::printf("enumeration: %s", r.feasible ? "point" : "none");
            for (double v : r.x) std::printf(" %g", v);
            const mip_answer a = solve_model(exact);
            std::printf("\nMIP: rc %d stat %d:", a.rc, a.stat);
            for (double v : a.x) std::printf(" %g", v);
            std::printf("\n");
            ZLMLPptr lp = ZLMcreateprob(env, nullptr, "sub");
            if (rmip_build(env, lp, exact) == 0) ZLMwriteprob(env, lp, "conflict-sub.lp", "LP");
            ZLMfreeprob(env, &lp);
        }
        fault(road, "the conflict{" + keep_text(m, k) + " } has a point (status " + std::to_string(status) + ")");
        return;
    }
    if (whole < 0) {
        ++c.open;
        if (!why.empty()) fault(road, why);
        return;
    }
    if (status != ZLM_STAT_CONFLICT_MINIMAL) return;
    ++c.minimal;
    for (const auto& g : groups) {
        for (const member& e : g) set_member(&k, e, 0);
        why.clear();
        const int f = sub_feasible(env, m, k, plain, &why);
        ++c.drops;
        if (f == 0)
            fault(road, "minimal, but without " + std::string(1, g.front().what) + std::to_string(g.front().index) +
                            " the conflict{" + keep_text(m, k) + " } has no point");
        if (f < 0) ++c.open;
        if (!why.empty()) fault(road, why);
        for (const member& e : g) set_member(&k, e, 1);
    }
}

// The conflict as ZLMclpwrite writes it, read back into a fresh problem
// and solved: 1 it has a point, 0 it has none, -1 undecided.
int written_conflict_feasible(ZLMENVptr e, ZLMLPptr lp) {
    static const std::string file = "/tmp/arand-conflict-" + std::to_string(getpid()) + ".lp";
    if (ZLMclpwrite(e, lp, file.c_str()) != 0) return -1;
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ZLMLPptr back = ZLMcreateprob(env, &st, "back");
    ZLMsetdblparam(env, ZLM_PARAM_TILIM, 20.0);
    int verdict = -1;
    if (ZLMreadcopyprob(env, back, file.c_str(), nullptr) == 0) {
        const bool mip = ZLMgetprobtype(env, back) != ZLMPROB_LP;
        const int rc = mip ? ZLMmipopt(env, back) : ZLMlpopt(env, back);
        const int s = ZLMgetstat(env, back);
        if (rc == 0 && says_infeasible(s)) verdict = 0;
        if (rc == 0 && (s == ZLMMIP_OPTIMAL || s == ZLMMIP_OPTIMAL_TOL || s == ZLMMIP_FEASIBLE || s == ZLM_STAT_OPTIMAL))
            verdict = 1;
    }
    ZLMfreeprob(env, &back);
    ZLMcloseZELMO(&env);
    std::remove(file.c_str());
    return verdict;
}

void conflict_runs(ZLMENVptr env, const rmip& m, int kind, const fault_log& fault) {
    for (int alg = 0; alg <= 6; ++alg) {
        for (const bool grouped : {false, true}) {
            if (grouped && alg == ZLM_CONFLICTALG_IIS && std::getenv("IISG") == nullptr) continue;
            const std::string road = std::string(grouped ? "groups" : "plain") + " conflict, algorithm " +
                                     std::to_string(alg);
            int st = 0;
            ZLMENVptr e = ZLMopenZELMO(&st);
            ZLMLPptr lp = ZLMcreateprob(e, &st, "random");
            if (int rc = rmip_build(e, lp, m); rc != 0) {
                fault(road, "build " + std::to_string(rc));
                ZLMfreeprob(e, &lp);
                ZLMcloseZELMO(&e);
                return;
            }
            ZLMsetintparam(e, ZLM_PARAM_CONFLICTALG, alg);
            presolve_from_environment(e);
            if (std::getenv("CONFLOG") != nullptr && std::atoi(std::getenv("CONFLOG")) == alg) {
                ZLMsetintparam(e, ZLM_PARAM_SCRIND, 1);
                ZLMsetintparam(e, ZLM_PARAM_CONFLICTDISPLAY, 2);
                if (std::getenv("CONFDUMP") != nullptr) ZLMsetstrparam(e, std::atoi(std::getenv("CONFDUMP")), "csub%d.lp");
            }
            ZLMsetdblparam(e, ZLM_PARAM_TILIM, 20.0);
            std::vector<std::vector<member>> groups;
            int rc = 0;
            if (!grouped) {
                int nr = 0, nc = 0;
                rc = ZLMrefineconflict(e, lp, &nr, &nc);
                if (rc == 0) {
                    int cs = 0;
                    std::vector<int> r(m.rows.size() + 1), rs(m.rows.size() + 1), col(m.n() + 1), cst(m.n() + 1);
                    rc = ZLMgetconflict(e, lp, &cs, r.data(), rs.data(), &nr, col.data(), cst.data(), &nc);
                    for (int q = 0; q < nr && rc == 0; ++q) groups.push_back({{'r', r[q]}});
                    for (int q = 0; q < nc && rc == 0; ++q) {
                        const int s = cst[q], j = col[q];
                        if (s == ZLM_CONFLICT_MEMBER || s == ZLM_CONFLICT_POSSIBLE_MEMBER) {
                            groups.push_back({{'l', j}});
                            groups.push_back({{'u', j}});
                        } else if (s == ZLM_CONFLICT_LB || s == ZLM_CONFLICT_POSSIBLE_LB) {
                            groups.push_back({{'l', j}});
                        } else if (s == ZLM_CONFLICT_UB || s == ZLM_CONFLICT_POSSIBLE_UB) {
                            groups.push_back({{'u', j}});
                        }
                    }
                }
            } else {
                std::vector<std::vector<member>> all;
                std::vector<int> beg, ind;
                std::vector<char> kinds;
                auto add = [&](char what, int index, char kind) {
                    beg.push_back(static_cast<int>(ind.size()));
                    ind.push_back(index);
                    kinds.push_back(kind);
                    all.push_back({{what, index}});
                };
                for (std::size_t i = 0; i < m.rows.size(); ++i) add('r', static_cast<int>(i), ZLM_CON_LINEAR);
                for (int j = 0; j < m.n(); ++j) {
                    add('l', j, ZLM_CON_LOWER_BOUND);
                    add('u', j, ZLM_CON_UPPER_BOUND);
                }
                for (std::size_t i = 0; i < m.indicators.size(); ++i) add('i', static_cast<int>(i), ZLM_CON_INDICATOR);
                for (std::size_t i = 0; i < m.sets.size(); ++i) add('s', static_cast<int>(i), ZLM_CON_SOS);
                for (std::size_t i = 0; i < m.pwls.size(); ++i) add('p', static_cast<int>(i), ZLM_CON_PWL);
                const int G = static_cast<int>(all.size());
                const std::vector<double> pref(G, 1.0);
                rc = ZLMrefineconflictext(e, lp, G, G, pref.data(), beg.data(), ind.data(), kinds.data());
                std::vector<int> gs(G, ZLM_CONFLICT_EXCLUDED);
                if (rc == 0) rc = ZLMgetconflictext(e, lp, gs.data(), 0, G - 1);
                for (int g = 0; g < G && rc == 0; ++g)
                    if (gs[g] != ZLM_CONFLICT_EXCLUDED) groups.push_back(all[g]);
            }
            const int status = ZLMgetstat(e, lp);
            // The written conflict must show what the refinement claims.
            if (rc == 0 && status == ZLM_STAT_CONFLICT_MINIMAL && written_conflict_feasible(e, lp) == 1)
                fault(road, "the written conflict has a point");
            ZLMfreeprob(e, &lp);
            ZLMcloseZELMO(&e);
            // The infeasibility analysis reads only the continuous relaxation:
            // on a model whose relaxation has points it has nothing to show.
            const bool relaxation_only = alg == ZLM_CONFLICTALG_IIS && kind != 0;
            if (rc == ZLMERR_NO_CONFLICT && relaxation_only) continue;
            if (rc != 0) {
                fault(road, "status " + std::to_string(rc));
                continue;
            }
            judge_conflict(env, m, groups, status, !grouped, road, fault);
        }
    }
}

// ---------------------------------------------------------------- relaxations

// Preferences of the plain form: 1 or 2 on every row's right-hand side and
// every bound of a column that is not binary; 0 on a binary's bounds.
struct preferences {
    std::vector<double> rows, lb, ub;
};

preferences draw_preferences(const rmip& m, unsigned seed) {
    std::mt19937 rng(seed);
    preferences p;
    for (std::size_t i = 0; i < m.rows.size(); ++i) p.rows.push_back(1.0 + rng() % 2);
    for (int j = 0; j < m.n(); ++j) {
        const bool binary = m.type[j] == 'B';
        p.lb.push_back(binary ? 0.0 : 1.0 + rng() % 2);
        p.ub.push_back(binary ? 0.0 : 1.0 + rng() % 2);
    }
    return p;
}

struct measure {
    double sum = 0, count = 0, squares = 0;
};

// The relaxation a point needs, from the original data: each relaxable
// item's violation over its preference (a semi-continuous column's lower
// side measured to the nearer of 0 and its bound).
measure measure_of(const rmip& m, const preferences& p, const std::vector<double>& x) {
    measure v;
    auto add = [&v](double e, double pref, double side) {
        if (e <= 0 || pref <= 0) return;
        v.sum += e / pref;
        v.squares += e * e / pref;
        if (e > 1e-5 * std::max(1.0, std::fabs(side))) v.count += 1 / pref;
    };
    for (std::size_t i = 0; i < m.rows.size(); ++i) {
        const rmip_row& r = m.rows[i];
        const double ax = rmip_detail::dot(r.a, x);
        if (r.sense != 'G') add(ax - r.rhs, p.rows[i], r.rhs);
        if (r.sense != 'L') add(r.rhs - ax, p.rows[i], r.rhs);
    }
    for (int j = 0; j < m.n(); ++j) {
        const bool off = semi_type(m.type[j]) && std::fabs(x[j]) <= 1e-6;
        if (!off) add(m.lb[j] - x[j], p.lb[j], m.lb[j]);
        add(x[j] - m.ub[j], p.ub[j], m.ub[j]);
    }
    return v;
}

// The hard parts of the model: integrality, indicators, sets and
// piecewise-linear forms, with every relaxable row dropped and every
// relaxable bound gone.
rmip hard_part(const rmip& m, const preferences& p) {
    rmip h = m;
    h.rows.clear();
    for (std::size_t i = 0; i < m.rows.size(); ++i)
        if (p.rows[i] <= 0) h.rows.push_back(m.rows[i]);
    for (int j = 0; j < m.n(); ++j) {
        if (p.lb[j] > 0) h.lb[j] = semi_type(m.type[j]) ? 0.0 : -kInf;
        if (p.ub[j] > 0) h.ub[j] = kInf;
    }
    return h;
}

// The elastic model of the plain form: a slack per relaxable side (two for
// an equation), weighted by 1/preference in sum mode; in count mode each
// slack gets a binary whose weight it takes, the slack held at 0 while the
// binary is. A semi-continuous column with a relaxable side becomes a
// continuous (semi-integer: integer) column from 0 with a binary that
// either holds it at 0 or puts its own lower side in force. box: the
// integer columns' relaxed sides that far out, and piecewise-linear
// arguments' as well (below 0: infinite, for a MIP).
rmip elastic_model(const rmip& m, const preferences& p, bool count, double box) {
    rmip e = m;
    e.rows.clear();
    e.indicators = m.indicators;
    std::vector<int> slacks;
    std::vector<double> weights;
    auto slack = [&](double w) {
        e.type += 'C';
        e.lb.push_back(0);
        e.ub.push_back(kInf);
        e.obj.push_back(count ? 0.0 : w);
        e.reference.push_back(0);
        slacks.push_back(e.n() - 1);
        weights.push_back(w);
        for (rmip_row& r : e.rows) r.a.push_back(0);
        for (rmip_indicator& ind : e.indicators) ind.row.a.push_back(0);
        return e.n() - 1;
    };
    auto widen_rows = [&e](rmip_row* r) { r->a.resize(e.n(), 0.0); };
    e.obj.assign(m.n(), 0.0);
    for (std::size_t i = 0; i < m.rows.size(); ++i) {
        rmip_row r = m.rows[i];
        e.rows.push_back(r);
        if (p.rows[i] <= 0) continue;
        const double w = 1 / p.rows[i];
        const std::size_t at = e.rows.size() - 1;
        if (r.sense != 'G') {
            const int s = slack(w);
            widen_rows(&e.rows[at]);
            e.rows[at].a[s] = -1;
        }
        if (r.sense != 'L') {
            const int s = slack(w);
            widen_rows(&e.rows[at]);
            e.rows[at].a[s] = 1;
        }
    }
    auto bound_row = [&](int j, char sense, double rhs, int s, double sc) {
        rmip_row r;
        r.a.assign(e.n(), 0.0);
        r.a[j] = 1;
        if (s >= 0) r.a[s] = sc;
        r.sense = sense;
        r.rhs = rhs;
        return r;
    };
    for (int j = 0; j < m.n(); ++j) {
        const char t = m.type[j];
        const bool rl = p.lb[j] > 0, ru = p.ub[j] > 0;
        if (!rl && !ru) continue;
        if (semi_type(t)) {
            e.type[j] = t == 'N' ? 'I' : 'C';
            e.lb[j] = 0;
            e.ub[j] = ru ? (box >= 0 && t == 'N' ? m.ub[j] + box : kInf) : m.ub[j];
            e.type += 'B';
            e.lb.push_back(0);
            e.ub.push_back(1);
            e.obj.push_back(0);
            e.reference.push_back(0);
            for (rmip_row& r : e.rows) r.a.push_back(0);
            for (rmip_indicator& ind : e.indicators) ind.row.a.push_back(0);
            const int z = e.n() - 1;
            const int s = rl ? slack(1 / p.lb[j]) : -1;
            rmip_indicator at_zero, on;
            at_zero.z = on.z = z;
            on.complemented = 1;
            at_zero.row = bound_row(j, 'L', 0, -1, 0);
            on.row = bound_row(j, 'G', m.lb[j], s, 1);
            e.indicators.push_back(at_zero);
            e.indicators.push_back(on);
            if (ru) {
                const int su = slack(1 / p.ub[j]);
                e.rows.push_back(bound_row(j, 'L', m.ub[j], su, -1));
            }
            continue;
        }
        if (rl) {
            const int s = slack(1 / p.lb[j]);
            e.rows.push_back(bound_row(j, 'G', m.lb[j], s, 1));
            e.lb[j] = integer_type(t) && box >= 0 ? m.lb[j] - box : -kInf;
        }
        if (ru) {
            const int s = slack(1 / p.ub[j]);
            e.rows.push_back(bound_row(j, 'L', m.ub[j], s, -1));
            e.ub[j] = integer_type(t) && box >= 0 ? m.ub[j] + box : kInf;
        }
        if (t == 'B') e.type[j] = 'I';
    }
    if (count) {
        for (std::size_t q = 0; q < slacks.size(); ++q) {
            e.type += 'B';
            e.lb.push_back(0);
            e.ub.push_back(1);
            e.obj.push_back(weights[q]);
            e.reference.push_back(0);
            rmip_indicator off;
            off.z = e.n() - 1;
            off.complemented = 1;
            off.row.a.assign(e.n(), 0.0);
            off.row.a[slacks[q]] = 1;
            off.row.sense = 'L';
            off.row.rhs = 0;
            e.indicators.push_back(off);
        }
    }
    for (rmip_row& r : e.rows) r.a.resize(e.n(), 0.0);
    for (rmip_indicator& ind : e.indicators) ind.row.a.resize(e.n(), 0.0);
    if (box >= 0)
        for (rmip_pwl& f : e.pwls) widen_pwl(&f, p.lb[f.x] > 0 ? box + 1 : 0, p.ub[f.x] > 0 ? box + 1 : 0);
    return e;
}

// The elastic model with its measure held to at most limit and the
// model's own objective: phase two's problem.
rmip phase_two_model(const rmip& m, const preferences& p, bool count, double limit) {
    rmip e = elastic_model(m, p, count, -1);
    rmip_row cap;
    cap.a = e.obj;
    cap.sense = 'L';
    cap.rhs = limit;
    e.rows.push_back(cap);
    e.obj.assign(e.n(), 0.0);
    for (int j = 0; j < m.n(); ++j) e.obj[j] = m.obj[j];
    return e;
}

struct relaxed {
    int rc = -1, stat = 0;
    bool has_x = false;
    double reported = NAN;
    std::vector<double> x;
};

// grouped: the group form, each relaxable row and bound side a group of
// its own with the plain form's preference, which asks the same question.
relaxed feasopt_run(const rmip& m, const preferences& p, int mode, bool grouped) {
    relaxed r;
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ZLMLPptr lp = ZLMcreateprob(env, &st, "random");
    r.rc = rmip_build(env, lp, m);
    std::vector<double> gpref;
    std::vector<int> gbeg, gind;
    std::vector<char> gkind;
    auto group = [&](double pref, int index, char kind) {
        if (pref <= 0) return;
        gpref.push_back(pref);
        gbeg.push_back(static_cast<int>(gind.size()));
        gind.push_back(index);
        gkind.push_back(kind);
    };
    for (std::size_t i = 0; i < m.rows.size(); ++i) group(p.rows[i], static_cast<int>(i), ZLM_CON_LINEAR);
    for (int j = 0; j < m.n(); ++j) {
        if (m.lb[j] > -kInf) group(p.lb[j], j, ZLM_CON_LOWER_BOUND);
        if (m.ub[j] < kInf) group(p.ub[j], j, ZLM_CON_UPPER_BOUND);
    }
    if (r.rc == 0) {
        ZLMsetintparam(env, ZLM_PARAM_FEASOPTMODE, mode);
        presolve_from_environment(env);
        if (std::getenv("FEASTHREADS") != nullptr) ZLMsetintparam(env, ZLM_PARAM_THREADS, std::atoi(std::getenv("FEASTHREADS")));
        if (std::getenv("FEASSCR") != nullptr && std::atoi(std::getenv("FEASSCR")) == mode) {
            ZLMsetintparam(env, ZLM_PARAM_SCRIND, 1);
            // The relaxation's own phase problems, for a replay of the solves.
            if (std::getenv("FEASDUMP") != nullptr)
                ZLMsetstrparam(env, 1106, (std::string(grouped ? "feasg-" : "feas-") + std::to_string(mode) + ".lp").c_str());
        }
        ZLMsetdblparam(env, ZLM_PARAM_TILIM, 20.0);
        r.rc = grouped ? ZLMfeasoptext(env, lp, static_cast<int>(gpref.size()), static_cast<int>(gind.size()),
                                       gpref.data(), gbeg.data(), gind.data(), gkind.data())
                       : ZLMfeasopt(env, lp, p.rows.data(), nullptr, p.lb.data(), p.ub.data());
        r.stat = ZLMgetstat(env, lp);
        r.x.assign(m.n(), 0.0);
        r.has_x = ZLMgetobjval(env, lp, &r.reported) == 0 && ZLMgetx(env, lp, r.x.data(), 0, m.n() - 1) == 0;
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return r;
}

bool close_to(double a, double b, double rel) { return std::fabs(a - b) <= rel * std::max(1.0, std::fabs(b)); }

void feasopt_runs(ZLMENVptr env, const rmip& m, unsigned pref_seed, const fault_log& fault) {
    counters& c = *fault.c;
    const preferences p = draw_preferences(m, pref_seed);
    const rmip hard = hard_part(m, p);
    // The least sum: the elastic model at a box no relaxation within reach
    // of the first one found leaves, by enumeration where it stays small,
    // and by a MIP with infinite bounds.
    double least_sum = NAN, least_count = NAN;
    {
        const rmip inner = elastic_model(m, p, false, 0);
        double upper = NAN;
        if (combinations(inner) <= kMaxCombos) {
            const rmip_optimum r = rmip_enumerate(env, inner);
            if (r.fault.empty() && r.feasible) upper = r.value;
        }
        if (!std::isnan(upper)) {
            // Past a bound by more than upper / (least weight) costs more.
            const double box = std::floor(upper * 2 + 1e-9);
            const rmip outer = elastic_model(m, p, false, box);
            if (combinations(outer) <= kMaxCombos) {
                const rmip_optimum r = rmip_enumerate(env, outer);
                if (r.fault.empty() && r.feasible) least_sum = r.value;
            }
        }
        const mip_answer a = solve_model(elastic_model(m, p, false, -1));
        const bool mip_ok = a.rc == 0 && a.has_x && (a.stat == ZLMMIP_OPTIMAL || a.stat == ZLMMIP_OPTIMAL_TOL ||
                                                      a.stat == ZLM_STAT_OPTIMAL);
        if (mip_ok && !std::isnan(least_sum) && !close_to(a.objective, least_sum, 1e-5))
            fault("elastic MIP", "least sum " + std::to_string(a.objective) + " against " +
                                     std::to_string(least_sum) + " by enumeration");
        if (mip_ok && std::isnan(least_sum)) least_sum = a.objective;
        const mip_answer b = solve_model(elastic_model(m, p, true, -1));
        if (b.rc == 0 && b.has_x && (b.stat == ZLMMIP_OPTIMAL || b.stat == ZLMMIP_OPTIMAL_TOL))
            least_count = b.objective;
    }
    double found[3] = {NAN, NAN, NAN}, sum_point_squares = NAN;
    for (int run = 0; run < 12; ++run) {
        const int mode = run / 2;
        const bool grouped = run % 2 == 1;
        const std::string road = std::string(grouped ? "feasopt groups mode " : "feasopt mode ") + std::to_string(mode);
        const relaxed r = feasopt_run(m, p, mode, grouped);
        ++c.relaxations;
        if (r.rc != 0) {
            fault(road, "status " + std::to_string(r.rc));
            continue;
        }
        if (!r.has_x) {
            fault(road, "no point, status " + std::to_string(r.stat));
            continue;
        }
        // A set member counts as nonzero beyond the integrality tolerance, as
        // the solver counts it: with its bound relaxed, a member may sit a
        // tolerance below 0 (phase two spends the measure row's room there).
        std::vector<double> snapped = r.x;
        for (const rmip_set& set : m.sets)
            for (const int j : set.members)
                if (std::fabs(snapped[j]) <= 1e-5) snapped[j] = 0;
        if (std::string v = rmip_violation(hard, snapped); !v.empty()) {
            if (std::getenv("FEASLOG") != nullptr) {
                std::printf("%s: stat %d, point", road.c_str(), r.stat);
                for (double q : r.x) std::printf(" %.9g", q);
                std::printf("\n");
            }
            fault(road, "the point violates the model's hard " + v);
            continue;
        }
        const measure v = measure_of(m, p, r.x);
        if (std::getenv("FEASLOG") != nullptr) {
            std::printf("%s: rc %d stat %d reported %.9g, sum %.9g count %.9g squares %.9g, objective %.9g at", road.c_str(),
                        r.rc, r.stat, r.reported, v.sum, v.count, v.squares, rmip_value(m, r.x));
            for (double q : r.x) std::printf(" %.9g", q);
            std::printf("\n");
        }
        const int family = mode / 2;
        const double own = family == 0 ? v.sum : family == 1 ? v.count : v.squares;
        const double least = family == 0 ? least_sum : family == 1 ? least_count : found[2];
        if (mode % 2 == 0) {
            if (!grouped) found[family] = own;
            if (!close_to(r.reported, own, 1e-5))
                fault(road, "reports " + std::to_string(r.reported) + " for a point that needs " + std::to_string(own));
        }
        if (mode == 0 && !grouped) sum_point_squares = v.squares;
        // No enumeration of squares: the least-sum point bounds them.
        if (mode == 4 && !std::isnan(sum_point_squares) &&
            own > sum_point_squares + 1e-5 * std::max(1.0, sum_point_squares))
            fault(road, "squares " + std::to_string(own) + " above the least-sum point's " +
                            std::to_string(sum_point_squares));
        if (!std::isnan(least)) {
            ++c.compared;
            // The optimizing modes may spend the measure row's tolerance.
            // FEASTIGHT=1 holds the measure to the relaxation tolerance
            // (1e-6) in place of 1e-5.
            const double share = std::getenv("FEASTIGHT") != nullptr ? 1e-6 : 1e-5;
            if (own > least + share * std::max(1.0, std::fabs(least)) + (mode % 2 == 0 ? 0 : 2e-6))
                fault(road, "relaxes by " + std::to_string(own) + " where " + std::to_string(least) + " is enough");
            if (family != 2 && own < least - 1e-5 * std::max(1.0, std::fabs(least)))
                fault(road, "relaxes by " + std::to_string(own) + " below the least " + std::to_string(least));
        }
        if (mode == 1 || mode == 3) {
            // Phase two: no better objective among relaxations no larger
            // than the point's own, and none below the best among those the
            // measure's tolerance allows.
            const double base = mode == 1 ? least_sum : least_count;
            if (std::isnan(base)) continue;
            const double own_limit = std::max(own, base) * (1 + 1e-9) + 1e-9;
            const double room_limit = base + 1e-5 * std::max(1.0, std::fabs(base)) + 2e-6;
            const double z = rmip_value(m, r.x);
            for (const bool upper : {true, false}) {
                const mip_answer a = solve_model(phase_two_model(m, p, mode == 3, upper ? own_limit : room_limit));
                if (a.rc != 0 || !a.has_x ||
                    (a.stat != ZLMMIP_OPTIMAL && a.stat != ZLMMIP_OPTIMAL_TOL && a.stat != ZLM_STAT_OPTIMAL))
                    continue;
                const double gap = 1e-4 * std::max(1.0, std::fabs(a.objective)) + 1e-6;
                if (upper && z > a.objective + gap)
                    fault(road, "objective " + std::to_string(z) + " where " + std::to_string(a.objective) +
                                    " is reached at a relaxation no larger");
                if (!upper && z < a.objective - gap)
                    fault(road, "objective " + std::to_string(z) + " below the best " +
                                    std::to_string(a.objective) + " at the least relaxation");
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int per_kind = argc > 1 ? std::atoi(argv[1]) : 40;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 1u;
    const std::string what = argc > 3 ? argv[3] : "both";
    const int only_kind = argc > 4 ? std::atoi(argv[4]) : -1, only_draw = argc > 5 ? std::atoi(argv[5]) : -1;
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    if (env == nullptr) return 255;
    counters c;
    const auto t0 = std::chrono::steady_clock::now();
    for (int kind = 0; kind <= 6; ++kind) {
        if (only_kind >= 0 && kind != only_kind) continue;
        for (int draw = 0; draw < per_kind; ++draw) {
            if (only_draw >= 0 && draw != only_draw) continue;
            rmip m;
            if (!infeasible_draw(env, seed, kind, draw, &m)) {
                ++c.skipped;
                continue;
            }
            ++c.draws;
            if (only_draw >= 0) {
                ZLMLPptr lp = ZLMcreateprob(env, &st, "random");
                const std::string file = "arand-" + std::to_string(seed) + "-" + std::to_string(kind) + "-" +
                                         std::to_string(draw) + ".lp";
                if (rmip_build(env, lp, m) == 0) {
                    ZLMwriteprob(env, lp, file.c_str(), "LP");
                    if (std::getenv("CONFLOG") != nullptr) ZLMwriteprob(env, lp, (file + ".sav").c_str(), "SAV");
                }
                ZLMfreeprob(env, &lp);
                std::printf("model in %s\n", file.c_str());
                for (const rmip_pwl& f : m.pwls) {
                    std::printf("piecewise x%d of x%d:", f.y + 1, f.x + 1);
                    for (std::size_t k = 0; k < f.bx.size(); ++k) std::printf(" (%g, %g)", f.bx[k], f.by[k]);
                    std::printf("\n");
                }
            }
            const fault_log fault{kind_name(kind), draw, &c};
            if (what != "feasopt") conflict_runs(env, m, kind, fault);
            if (what != "conflict") feasopt_runs(env, m, seed * 7919u + static_cast<unsigned>(draw), fault);
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%d draws per kind, seed %u: %ld infeasible models (%ld stayed feasible), %ld conflicts (%ld minimal, "
                "%ld drops), %ld undecided, %ld relaxations (%ld compared), %ld faults, %ld boxed after 3018, %.1f s\n",
                per_kind, seed, c.draws, c.skipped, c.conflicts, c.minimal, c.drops, c.open, c.relaxations, c.compared,
                c.faults, int_too_big, seconds);
    ZLMcloseZELMO(&env);
    return static_cast<int>(c.faults > 255 ? 255 : c.faults);
}
