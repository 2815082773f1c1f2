// The conflict refiner's and the feasibility relaxation's claims checked
// from the original data on infeasible models: every conflict rebuilt as a
// problem of its own in a fresh problem object and solved (a MIP when the
// model has integer columns), then each member dropped in turn; every
// relaxation recomputed from the returned point against the original rows
// and bounds, and the optimizing modes' relaxation compared with the
// minimum their measure-only mode finds.
//
//   analysis_truth [data folder] [conflict|feasopt|both] [model ...]
//
// One line per case. Conflict roads: plain (automatic), fast (1),
// prop (2), pre (3), iis (4), limsolve (5), solve (6), grp-rb (each row a
// group, every bound in one group),
// grp-each (each row and each bound side a group of its own). Columns:
// status, members, "infeas" when the conflict alone is infeasible,
// the members whose drop leaves it infeasible ("needless"), and drops the
// checker could not settle (grp-each on the cut MIPs only with
// ZELMO_SLOW_TESTS set; PRESOLVE=0 in the environment turns presolve off
// for everything, CONFTILIM=<s> and CONFDETTILIM=<ticks> put the
// refinements under a limit, CONFRESUME=1 calls each again without it).
// Feasopt: return code, status, reported value,
// the returned point's value (sum, count or sum of squares), and for the
// optimizing modes the relaxation's excess over the measure-only minimum.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

// The model's original data, copied out of the solver so that the checks below can do their own
// arithmetic on it. Rows are lists of (column, coefficient) pairs because violation, feasible and
// measure_of all work row by row.
struct model_data {
    int n = 0, m = 0;
    bool mip = false;
    std::vector<double> lb, ub, rhs, rng, obj;
    std::vector<char> sense, ctype;
    std::vector<std::vector<std::pair<int, double>>> rows_of;
};

// Takes the data from the problem as it stands at the call, so a cut row has to be added before
// this runs to be part of the checks.
model_data read_data(ZLMENVptr env, ZLMLPptr lp) {
    model_data d;
    d.n = ZLMgetnumcols(env, lp);
    d.m = ZLMgetnumrows(env, lp);
    d.lb.resize(d.n);
    d.ub.resize(d.n);
    d.obj.resize(d.n);
    d.ctype.assign(d.n, 'C');
    d.rhs.resize(d.m);
    d.rng.resize(d.m);
    d.sense.resize(d.m);
    d.rows_of.resize(d.m);
    ZLMgetlb(env, lp, d.lb.data(), 0, d.n - 1);
    ZLMgetub(env, lp, d.ub.data(), 0, d.n - 1);
    ZLMgetobj(env, lp, d.obj.data(), 0, d.n - 1);
    if (d.m > 0) {
        ZLMgetrhs(env, lp, d.rhs.data(), 0, d.m - 1);
        ZLMgetsense(env, lp, d.sense.data(), 0, d.m - 1);
        ZLMgetrngval(env, lp, d.rng.data(), 0, d.m - 1);
    }
    // Column types are fetched for a MILP alone. For other problem types ctype keeps its 'C'
    // default and mip stays false, which sends feasible down its LP branch.
    const int pt = ZLMgetprobtype(env, lp);
    if (pt == ZLMPROB_MILP) {
        ZLMgetctype(env, lp, d.ctype.data(), 0, d.n - 1);
        d.mip = true;
    }
    // The matrix arrives column by column and is turned into rows here. The buffers hold at least
    // one entry even when the matrix is empty.
    int nz = ZLMgetnumnz(env, lp), got = 0, surplus = 0;
    std::vector<int> beg(d.n), ind(std::max(nz, 1));
    std::vector<double> val(std::max(nz, 1));
    ZLMgetcols(env, lp, &got, beg.data(), ind.data(), val.data(), nz, &surplus, 0, d.n - 1);
    for (int j = 0; j < d.n; ++j) {
        // A column ends where the next begins, and the last one ends at got. With beg = {0, 2, 3}
        // and got = 5, column 1 owns entry 2 and column 2 owns entries 3 and 4.
        const int e = j + 1 < d.n ? beg[j + 1] : got;
        for (int k = beg[j]; k < e; ++k) d.rows_of[ind[k]].push_back({j, val[k]});
    }
    return d;
}

// Bound sides: 1 lower, 2 upper.
struct member {
    int kind;  // 0 row, 1 lower bound, 2 upper bound
    // A row number when kind is 0 and a column number otherwise, in the original model's
    // numbering.
    int index;
    bool operator==(const member& o) const { return kind == o.kind && index == o.index; }
};

// Returns the worst relative violation of the listed rows and bounds at x, or 0 when all of them
// hold. Rows and bounds that are not listed are ignored, so a point is judged against the chosen
// members and nothing else.
double violation(const model_data& d, const std::vector<int>& rows, const std::vector<member>& bds,
                 const std::vector<double>& x) {
    double worst = 0;
    for (int i : rows) {
        // The residual is divided by the largest single term of the row, and by no less than 1, so
        // cancellation between big terms is not mistaken for a violation. Terms 5000 and -4999.99
        // in an 'L' row with right-hand side 0 leave 0.01, which counts as 0.01 / 5000 = 2e-6.
        double ax = 0, scale = 1;
        for (auto [j, a] : d.rows_of[i]) {
            ax += a * x[j];
            scale = std::max(scale, std::fabs(a * x[j]));
        }
        double lo = -INFINITY, hi = INFINITY;
        switch (d.sense[i]) {
            case 'L': hi = d.rhs[i]; break;
            case 'G': lo = d.rhs[i]; break;
            case 'E': lo = hi = d.rhs[i]; break;
            default:
                // The sign of the range value decides the side on which the interval extends from
                // rhs, hence the min and max. An rhs of 10 gives [6, 10] with a range of -4 and
                // [10, 13] with a range of 3.
                lo = std::min(d.rhs[i], d.rhs[i] + d.rng[i]);
                hi = std::max(d.rhs[i], d.rhs[i] + d.rng[i]);
        }
        worst = std::max(worst, std::max(lo - ax, ax - hi) / scale);
    }
    for (const member& b : bds) {
        const int j = b.index;
        if (b.kind == 1) worst = std::max(worst, (d.lb[j] - x[j]) / std::max(1.0, std::fabs(d.lb[j])));
        if (b.kind == 2) worst = std::max(worst, (x[j] - d.ub[j]) / std::max(1.0, std::fabs(d.ub[j])));
    }
    return worst;
}

// 1 feasible (point checked within 1e-6 relative), 0 infeasible, -1 open.
// binaries: a binary column whose bounds are not members keeps its type
// (the plain refinement takes a binary's bounds for its type).
int feasible(ZLMENVptr env, const model_data& d, const std::vector<member>& mem, bool binaries) {
    int st = 0;
    ZLMLPptr sub = ZLMcreateprob(env, &st, "sub");
    // Columns start free on both sides, so a bound restricts the sub-problem just when it is
    // listed in mem. Leaving a bound member out of the list is therefore the same as dropping it.
    std::vector<double> lb(d.n, -ZLM_INFBOUND), ub(d.n, ZLM_INFBOUND);
    std::vector<int> rows;
    std::vector<member> bds;
    for (const member& e : mem) {
        if (e.kind == 0) rows.push_back(e.index);
        if (e.kind == 1) lb[e.index] = d.lb[e.index];
        if (e.kind == 2) ub[e.index] = d.ub[e.index];
        if (e.kind != 0) bds.push_back(e);
    }
    std::vector<char> ct(d.n, 'C');
    for (int j = 0; j < d.n; ++j) {
        // A binary column becomes a general integer here, because the type 'B' would bring 0..1
        // bounds that are not in the member list. The next block turns it back where the caller
        // wants the type kept.
        if (d.ctype[j] == 'B' || d.ctype[j] == 'I') ct[j] = 'I';
        if (binaries && d.ctype[j] == 'B') {
            ct[j] = 'B';
            // The 0..1 box is intersected with the member bounds, so a tighter one survives: a
            // lower bound of 1 stays 1, while an absent one rises from minus infinity to 0.
            lb[j] = std::max(lb[j], 0.0);
            ub[j] = std::min(ub[j], 1.0);
        }
    }
    // The objective is left out because feasibility alone is asked for. Types are passed just for
    // a MIP, so that an LP sub-problem remains an LP for the simplex calls below.
    ZLMnewcols(env, sub, d.n, nullptr, lb.data(), ub.data(), d.mip ? ct.data() : nullptr, nullptr);
    std::vector<int> beg, ind, idx;
    std::vector<double> val, rhs, r;
    std::vector<char> sn;
    for (int i : rows) {
        // The row's start has to be recorded before its entries are appended.
        beg.push_back(static_cast<int>(ind.size()));
        for (auto [j, a] : d.rows_of[i]) {
            ind.push_back(j);
            val.push_back(a);
        }
        rhs.push_back(d.rhs[i]);
        sn.push_back(d.sense[i]);
        r.push_back(d.rng[i]);
        // Range values are addressed by position in the sub-problem, not by original row number:
        // for original rows 4 and 7, idx is 0 and 1.
        idx.push_back(static_cast<int>(idx.size()));
    }
    if (!rows.empty()) {
        ZLMaddrows(env, sub, 0, static_cast<int>(rows.size()), static_cast<int>(ind.size()), rhs.data(), sn.data(),
                   beg.data(), ind.data(), val.data(), nullptr, nullptr);
        // Range values are set in a second call because ZLMaddrows does not receive them, and the
        // rows have to exist first.
        ZLMchgrngval(env, sub, static_cast<int>(rows.size()), idx.data(), r.data());
    }
    int verdict = -1;
    std::vector<double> x(d.n);
    if (d.mip) {
        ZLMmipopt(env, sub);
        const int s = ZLMgetstat(env, sub);
        if (s == ZLMMIP_INFEASIBLE) verdict = 0;
        // A returned point that passes the check against the original data outranks the reported
        // status, since it proves feasibility by itself. A limit or any other status without such
        // a point leaves the verdict at -1.
        if (ZLMgetx(env, sub, x.data(), 0, d.n - 1) == 0 && violation(d, rows, bds, x) <= 1e-6) verdict = 1;
    } else {
        // Up to three attempts are made from scratch, with the advanced start off: dual simplex,
        // primal simplex, then dual again with scaling set to -1. The loop stops at the first
        // settled verdict, so later passes run just for cases still open.
        for (int pass = 0; pass < 3 && verdict < 0; ++pass) {
            ZLMsetintparam(env, ZLM_PARAM_SCAIND, pass == 2 ? -1 : 0);
            ZLMsetintparam(env, ZLM_PARAM_ADVIND, 0);
            if (pass == 1) ZLMprimopt(env, sub); else ZLMdualopt(env, sub);
            const int s = ZLMgetstat(env, sub);
            if (ZLMgetx(env, sub, x.data(), 0, d.n - 1) == 0 && violation(d, rows, bds, x) <= 1e-6) verdict = 1;
            else if (s == ZLM_STAT_INFEASIBLE && pass != 1) verdict = 0;
        }
        // The environment is shared with the refinements and relaxations that follow, so both
        // parameters are put back to the values the rest of the program runs with.
        ZLMsetintparam(env, ZLM_PARAM_SCAIND, 0);
        ZLMsetintparam(env, ZLM_PARAM_ADVIND, 1);
    }
    ZLMfreeprob(env, &sub);
    return verdict;
}

// Reads the stored row and column conflict as a flat member list. The first call passes no arrays
// and serves to learn the counts; if it fails the list is empty, and the case is reported as
// EMPTY.
std::vector<member> plain_members(ZLMENVptr env, ZLMLPptr lp) {
    int cs = 0, nr = 0, nc = 0;
    std::vector<member> out;
    if (ZLMgetconflict(env, lp, &cs, nullptr, nullptr, &nr, nullptr, nullptr, &nc) != 0) return out;
    // One spare element keeps the array pointers usable when a count is zero.
    std::vector<int> r(nr + 1), rs(nr + 1), c(nc + 1), csx(nc + 1);
    ZLMgetconflict(env, lp, &cs, r.data(), rs.data(), &nr, c.data(), csx.data(), &nc);
    for (int k = 0; k < nr; ++k) out.push_back({0, r[k]});
    for (int k = 0; k < nc; ++k) {
        const int s = csx[k];
        // A column state of 3 or 0 names no single side, so both bounds become members. States 1
        // and 4 stand for the lower bound and the remaining ones for the upper.
        if (s == 3 || s == 0) {
            out.push_back({1, c[k]});
            out.push_back({2, c[k]});
        } else {
            out.push_back({s == 1 || s == 4 ? 1 : 2, c[k]});
        }
    }
    return out;
}

// Groups in the flat layout that ZLMrefineconflictext takes: beg[k] is where group k starts in ind
// and kind. The vector of keeps the same groups as members under the same index, so a group's
// status can be mapped straight back to its content.
struct groups {
    std::vector<int> beg, ind;
    std::vector<char> kind;
    std::vector<std::vector<member>> of;
    void add(std::vector<member> g) {
        beg.push_back(static_cast<int>(ind.size()));
        for (const member& e : g) {
            ind.push_back(e.index);
            kind.push_back(e.kind == 0 ? ZLM_CON_LINEAR : e.kind == 1 ? ZLM_CON_LOWER_BOUND : ZLM_CON_UPPER_BOUND);
        }
        of.push_back(std::move(g));
    }
};

// Builds one group for each row, in row order, followed by the finite bounds, either one group
// each or all together. Infinite bounds are left out, and a model without finite bounds gets no
// bound group at all. With 3 rows and 4 finite bounds that makes 7 groups or 4.
groups make_groups(const model_data& d, bool bounds_apart) {
    groups g;
    for (int i = 0; i < d.m; ++i) g.add({{0, i}});
    std::vector<member> all;
    for (int j = 0; j < d.n; ++j) {
        if (d.lb[j] > -ZLM_INFBOUND) all.push_back({1, j});
        if (d.ub[j] < ZLM_INFBOUND) all.push_back({2, j});
    }
    if (bounds_apart) {
        for (const member& e : all) g.add({e});
    } else if (!all.empty()) {
        g.add(all);
    }
    return g;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs one refinement on a freshly read model, turns the result into member groups and then tests
// the claim with feasible. A cut of NaN means the model is used as read; otherwise the cut is
// added as an objective row to make a feasible model infeasible.
void conflict_case(ZLMENVptr env, const std::string& name, const std::string& file, double cut, const char* road) {
    int st = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &st, "m");
    ZLMreadcopyprob(env, lp, file.c_str(), nullptr);
    if (!std::isnan(cut)) {
        const int n = ZLMgetnumcols(env, lp);
        std::vector<double> c(n);
        ZLMgetobj(env, lp, c.data(), 0, n - 1);
        std::vector<int> ind;
        std::vector<double> val;
        for (int j = 0; j < n; ++j)
            if (c[j] != 0) {
                ind.push_back(j);
                val.push_back(c[j]);
            }
        // The cut demands an objective at least as good as cut, which is an upper limit when
        // minimizing and a lower limit when maximizing.
        const char s = ZLMgetobjsen(env, lp) == ZLM_MIN ? 'L' : 'G';
        const int b = 0;
        ZLMaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &cut, &s, &b, ind.data(), val.data(), nullptr, nullptr);
    }
    const model_data d = read_data(env, lp);
    const auto t0 = std::chrono::steady_clock::now();
    int rc = 0;
    std::vector<std::vector<member>> mem;  // member groups
    // Roads not named below, plain and the two group roads, leave the automatic choice 0 in place.
    int alg = 0;
    if (!std::strcmp(road, "fast")) alg = 1;
    if (!std::strcmp(road, "prop")) alg = 2;
    if (!std::strcmp(road, "pre")) alg = 3;
    if (!std::strcmp(road, "iis")) alg = 4;
    if (!std::strcmp(road, "limsolve")) alg = 5;
    if (!std::strcmp(road, "solve")) alg = 6;
    ZLMsetintparam(env, ZLM_PARAM_CONFLICTALG, alg);
    // CONFTILIM / CONFDETTILIM: the refinement alone under a time or tick
    // limit; a stopped one must not claim minimality.
    if (const char* v = std::getenv("CONFTILIM"); v != nullptr) ZLMsetdblparam(env, ZLM_PARAM_TILIM, std::atof(v));
    if (const char* v = std::getenv("CONFDETTILIM"); v != nullptr)
        ZLMsetdblparam(env, ZLM_PARAM_DETTILIM, std::atof(v));
    // CONFRESUME=1: a limited refinement is then called again without the
    // limit, and continues from what it stored.
    const int passes = std::getenv("CONFRESUME") != nullptr ? 2 : 1;
    int nr = -1, nc = -1;
    if (!std::strncmp(road, "grp", 3)) {
        groups g = make_groups(d, !std::strcmp(road, "grp-each"));
        const int G = static_cast<int>(g.beg.size());
        std::vector<double> pref(G, 1.0);
        for (int pass = 0; pass < passes; ++pass) {
            // The second pass lifts both limits, so rc and the conflict read afterwards come from
            // the resumed call, while the measured time covers both.
            if (pass == 1) {
                ZLMsetdblparam(env, ZLM_PARAM_TILIM, 1e75);
                ZLMsetdblparam(env, ZLM_PARAM_DETTILIM, 1e75);
            }
            rc = ZLMrefineconflictext(env, lp, G, static_cast<int>(g.ind.size()), pref.data(), g.beg.data(),
                                      g.ind.data(), g.kind.data());
        }
        // Any group not marked excluded counts as a member, including those whose membership an
        // early stop left undecided. The check of the whole conflict therefore sees everything the
        // refinement did not rule out.
        std::vector<int> gs(G, -1);
        if (rc == 0 && ZLMgetconflictext(env, lp, gs.data(), 0, G - 1) == 0)
            for (int k = 0; k < G; ++k)
                if (gs[k] != ZLM_CONFLICT_EXCLUDED) mem.push_back(g.of[k]);
    } else {
        for (int pass = 0; pass < passes; ++pass) {
            if (pass == 1) {
                ZLMsetdblparam(env, ZLM_PARAM_TILIM, 1e75);
                ZLMsetdblparam(env, ZLM_PARAM_DETTILIM, 1e75);
            }
            rc = ZLMrefineconflict(env, lp, &nr, &nc);
        }
        for (const member& e : plain_members(env, lp)) mem.push_back({e});
    }
    // The time is taken here so that it covers the refinement and the reading of its result but
    // none of the checking solves.
    const double secs = seconds_since(t0);
    const int status = ZLMgetstat(env, lp);
    // The limits must be lifted before feasible is called, because its solves use the same
    // environment and would otherwise stop under CONFTILIM or CONFDETTILIM and leave verdicts
    // open.
    ZLMsetintparam(env, ZLM_PARAM_CONFLICTALG, 0);
    ZLMsetdblparam(env, ZLM_PARAM_TILIM, 1e75);
    ZLMsetdblparam(env, ZLM_PARAM_DETTILIM, 1e75);
    std::vector<member> all;
    for (auto& g : mem) all.insert(all.end(), g.begin(), g.end());
    // Bound sides that cannot matter (infinite) are not members.
    all.erase(std::remove_if(all.begin(), all.end(),
                             [&](const member& e) {
                                 return (e.kind == 1 && d.lb[e.index] <= -ZLM_INFBOUND) ||
                                        (e.kind == 2 && d.ub[e.index] >= ZLM_INFBOUND);
                             }),
              all.end());
    // The row and column roads take a binary's bounds as part of its type, while the group roads
    // list them as explicit members. The flag makes the checker follow the same reading.
    const bool plain = std::strncmp(road, "grp", 3) != 0;
    // An empty conflict gets its own code, -2, and is not solved.
    const int whole = all.empty() ? -2 : feasible(env, d, all, plain);
    int needless = 0, open = 0, tried = 0;
    if (whole == 0 && status == ZLM_STAT_CONFLICT_MINIMAL) {
        // Drops are checked where the conflict is claimed minimal.
        const size_t step = mem.size() > 300 ? mem.size() / 300 + 1 : 1;
        for (size_t k = 0; k < mem.size(); k += step) {
            std::vector<member> rest;
            // A drop removes a whole group and not a single member, since minimality is claimed in
            // terms of groups. On the row and column roads each group holds one member, so the two
            // coincide.
            for (size_t q = 0; q < mem.size(); ++q)
                if (q != k) rest.insert(rest.end(), mem[q].begin(), mem[q].end());
            const int f = feasible(env, d, rest, plain);
            ++tried;
            // A rest that is still infeasible shows that the dropped group was not needed. A
            // feasible rest is the expected outcome and raises neither counter.
            if (f == 0) ++needless;
            if (f < 0) ++open;
        }
    }
    std::printf("%-10s %-9s rc %4d stat %2d counts %3d/%3d groups %4zu members %5zu %-9s drops %3d needless %2d open %2d  %.2fs\n",
                name.c_str(), road, rc, status, nr, nc, mem.size(), all.size(),
                whole == 0 ? "infeas" : whole == 1 ? "FEASIBLE" : whole == -2 ? "EMPTY" : "open", tried, needless,
                open, secs);
    std::fflush(stdout);
    ZLMfreeprob(env, &lp);
}

// The three ways a relaxation is valued, gathered in one walk over the rows and bounds: total
// violation, sum of squared violations and number of violated sides.
struct measure {
    double sum = 0, squares = 0;
    int count = 0;
};

measure measure_of(const model_data& d, const std::vector<double>& x) {
    measure v;
    // Sums take each violation in absolute terms, while the count ignores those within 1e-6 of the
    // bound's size. Against a right-hand side of 2000, a violation of 0.001 enters the sum but is
    // not counted, as the threshold is 0.002. An absent side gives minus infinity and is dropped
    // by the first test.
    auto add = [&v](double e, double scale) {
        if (e <= 0) return;
        v.sum += e;
        v.squares += e * e;
        if (e > 1e-6 * std::max(1.0, std::fabs(scale))) ++v.count;
    };
    for (int i = 0; i < d.m; ++i) {
        double ax = 0;
        for (auto [j, a] : d.rows_of[i]) ax += a * x[j];
        double lo = -INFINITY, hi = INFINITY;
        switch (d.sense[i]) {
            case 'L': hi = d.rhs[i]; break;
            case 'G': lo = d.rhs[i]; break;
            case 'E': lo = hi = d.rhs[i]; break;
            default:
                lo = std::min(d.rhs[i], d.rhs[i] + d.rng[i]);
                hi = std::max(d.rhs[i], d.rhs[i] + d.rng[i]);
        }
        add(lo - ax, d.rhs[i]);
        add(ax - hi, d.rhs[i]);
    }
    for (int j = 0; j < d.n; ++j) {
        if (d.lb[j] > -ZLM_INFBOUND) add(d.lb[j] - x[j], d.lb[j]);
        if (d.ub[j] < ZLM_INFBOUND) add(x[j] - d.ub[j], d.ub[j]);
    }
    return v;
}

// Runs the six relaxation modes in order, each on a newly read problem so that no mode starts from
// the result of another. The order matters: an even mode supplies the minimum against which the
// odd mode after it is measured.
void feasopt_cases(ZLMENVptr env, const std::string& name, const std::string& file, double cut) {
    double minimum[3] = {NAN, NAN, NAN};
    for (int mode = 0; mode <= 5; ++mode) {
        int st = 0;
        ZLMLPptr lp = ZLMcreateprob(env, &st, "m");
        ZLMreadcopyprob(env, lp, file.c_str(), nullptr);
        int cutrow = -1;
        if (!std::isnan(cut)) {
            const int n = ZLMgetnumcols(env, lp);
            std::vector<double> c(n);
            ZLMgetobj(env, lp, c.data(), 0, n - 1);
            std::vector<int> ind;
            std::vector<double> val;
            for (int j = 0; j < n; ++j)
                if (c[j] != 0) {
                    ind.push_back(j);
                    val.push_back(c[j]);
                }
            const char s = ZLMgetobjsen(env, lp) == ZLM_MIN ? 'L' : 'G';
            const int b = 0;
            ZLMaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &cut, &s, &b, ind.data(), val.data(), nullptr,
                       nullptr);
            cutrow = ZLMgetnumrows(env, lp) - 1;
        }
        const model_data d = read_data(env, lp);
        // Every row and bound gets the same weight of 1, which is what makes the solver's values
        // comparable with the unweighted measures from measure_of.
        std::vector<double> rp(std::max(d.m, 1), 1.0), bp(std::max(d.n, 1), 1.0);
        ZLMsetintparam(env, ZLM_PARAM_FEASOPTMODE, mode);
        ZLMsetdblparam(env, ZLM_PARAM_TILIM, 60);
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = ZLMfeasopt(env, lp, rp.data(), nullptr, bp.data(), bp.data());
        const double secs = seconds_since(t0);
        ZLMsetdblparam(env, ZLM_PARAM_TILIM, 1e75);
        (void)cutrow;
        const int status = ZLMgetstat(env, lp);
        // A value that stays NaN fails the comparison in the report, so no DIFFER is printed for
        // it.
        double obj = NAN;
        ZLMgetobjval(env, lp, &obj);
        std::vector<double> x(d.n);
        const int xr = ZLMgetx(env, lp, x.data(), 0, d.n - 1);
        const measure v = measure_of(d, x);
        // Modes pair up by halves: 0 and 1 use the sum, 2 and 3 the count, 4 and 5 the squares.
        const int fam = mode / 2;
        const double mine = fam == 0 ? v.sum : fam == 1 ? v.count : v.squares;
        if (mode % 2 == 0 && rc == 0) minimum[fam] = obj;
        double excess = NAN;
        // The excess is relative to the minimum, or absolute when the minimum is below 1 in size:
        // a minimum of 4 and a returned 4.5 give 0.125. It stays NaN when the even mode failed or
        // no point could be fetched, as there is then nothing to compare.
        if (!std::isnan(minimum[fam]) && xr == 0) excess = (mine - minimum[fam]) / std::max(1.0, std::fabs(minimum[fam]));
        std::printf("%-10s mode %d rc %4d stat %3d method %2d reported %-14.9g returned %-14.9g %s excess %-10.3g %.2fs\n",
                    name.c_str(), mode, rc, status, ZLMgetmethod(env, lp), obj, mine,
                    mode % 2 == 0 && std::fabs(mine - obj) > 1e-6 * std::max(1.0, std::fabs(obj)) ? "DIFFER" : "      ",
                    excess, secs);
        std::fflush(stdout);
        ZLMfreeprob(env, &lp);
    }
}

// Looks up a model's known optimum in a whitespace-separated table whose first line is a header
// and whose sixth field is the value. Lines that do not parse are passed over, and a missing file
// or model yields NaN.
double miplib_optimum(const std::string& data, const std::string& model) {
    std::ifstream in(data + "/miplib3/models.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string name;
        long r, c, i, b;
        double v;
        if (f >> name >> r >> c >> i >> b >> v && name == model) return v;
    }
    return NAN;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string data = argc > 1 ? argv[1] : "../shared/data";
    // An unrecognized word here behaves like "both", because each half is skipped just when the
    // other is named exactly.
    const std::string what = argc > 2 ? argv[2] : "both";
    std::vector<std::string> only;
    for (int k = 3; k < argc; ++k) only.push_back(argv[k]);
    struct item {
        std::string name, file;
        double cut;
    };
    std::vector<item> items;
    for (const char* m : {"bgprtr", "box1", "chemcom", "ex72a", "forest6", "galenet", "itest2", "itest6", "klein1",
                          "woodinfe"})
        items.push_back({m, data + "/infeasible/" + m + ".mps.gz", NAN});
    for (const char* m : {"cplex2", "refinery", "qual", "vol1", "gran"})
        items.push_back({m, data + "/analysis-regressions/" + m + ".mps.gz", NAN});
    for (const char* m : {"p0033", "enigma", "lseu"}) {
        // A NaN from the lookup survives the subtraction and then reads as no cut, so the model
        // would run as it is in the file.
        const double z = miplib_optimum(data, m);
        // The cut sits one unit better than the optimum (p0033: <= 3088).
        items.push_back({std::string(m) + "+cut", data + "/miplib3/" + m + ".mps.gz", z - 1.0});
    }
    int st = 0;
    // One environment serves all cases, so a parameter changed inside a case carries over to the
    // next unless it is put back.
    ZLMENVptr env = ZLMopenZELMO(&st);
    ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0);
    // PRESOLVE=0 runs the refinements and relaxations with presolve off;
    // the checks' sub-problems take the same setting.
    if (const char* v = std::getenv("PRESOLVE"); v != nullptr) ZLMsetintparam(env, ZLM_PARAM_PREIND, std::atoi(v));
    for (const item& it : items) {
        // Names are matched in full, so a cut model has to be asked for as p0033+cut.
        if (!only.empty() && std::find(only.begin(), only.end(), it.name) == only.end()) continue;
        if (what != "feasopt")
            for (const char* road : {"plain", "fast", "prop", "pre", "iis", "limsolve", "solve", "grp-rb", "grp-each"}) {
                // Each binary bound a group of its own makes every sub-problem
                // a MIP of free general integers: p0033's refinement ran for
                // an hour. Left to a run that asks for it.
                const bool slow = !std::isnan(it.cut) && !std::strcmp(road, "grp-each");
                // The variable's presence is what counts, whatever its value.
                if (slow && std::getenv("ZELMO_SLOW_TESTS") == nullptr) {
                    std::printf("%-10s %-9s skipped (set ZELMO_SLOW_TESTS)\n", it.name.c_str(), road);
                    continue;
                }
                conflict_case(env, it.name, it.file, it.cut, road);
            }
        if (what != "conflict") feasopt_cases(env, it.name, it.file, it.cut);
    }
    ZLMcloseZELMO(&env);
    return 0;
}
