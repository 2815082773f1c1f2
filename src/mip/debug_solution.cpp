// The known-solution check (see debug_solution.hpp); compiled only into a
// debugging build. One known solution per process: the searched problem's
// image of it is written at the start of each pass, before any worker
// runs, and only read afterwards; what each thread's current node holds is
// the thread's own.
#include "mip/debug_solution.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

#include "env/env.hpp"
#include "env/params.hpp"
#include "gencons/gencons.hpp"
#include "gencons/indicators.hpp"
#include "mip/bound_change_list.hpp"
#include "mip/branch/branch.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/presolve/nodes/node_reductions.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Feasibility of the known point, relative to the size of what is compared:
// the published solutions carry their values to some ten digits.
constexpr double kTol = 1e-6;
// The image presolve gives a point: a column it aggregates, or the slack
// it adds to a ranged row, takes a sum of the user's values, each feasible
// to about 1e-6 relative to its row's size, so the image is held to a
// looser test (absolute to 1e-4 on a column) and then put inside its
// bounds. A known solution that meets the user's own rows only to that
// (some published ones do) is said to.
constexpr double kImageTol = 1e-4;
constexpr double kNoIncumbent = 1e75;

struct known_solution {
    std::mutex lock;
    bool read = false;
    std::vector<std::string> names;
    std::vector<double> values;
    double file_objective = NAN;
    std::string path;
    // The image in the searched problem's columns; empty when not tracked.
    std::vector<double> x;
    std::vector<char> ctype;
    // The user's problem of the first pass: the root's helpers search
    // copies of their own, which the known solution does not name.
    const zlmlp* user = nullptr;
    const zlmlp* searched = nullptr;
    double objective = NAN;  // of x in the searched problem
    std::atomic<double> incumbent{kNoIncumbent};
    std::atomic<bool> stopped{false};
    std::string first;
    // What was checked, printed at exit so that a silent run shows it ran.
    std::atomic<long long> cuts{0}, clauses{0}, nodes{0}, held{0}, images{0}, passes{0};
    ~known_solution() {
        if (path.empty()) return;
        std::fprintf(stderr, "known solution %s: %lld cuts, %lld clauses, %lld nodes checked (%lld held it)%s\n",
                     path.c_str(), cuts.load(), clauses.load(), nodes.load(), held.load(),
                     first.empty() ? "; nothing cut it off" : "");
    }
};

known_solution& known() {
    static known_solution k;
    return k;
}

struct node_view {
    bool holds = false;
    long long node = -1;
};
thread_local node_view t_node;

bool main_search(const zlmenv* env) { return env == nullptr || env->submip_depth == 0; }

bool tracking() {
    known_solution& k = known();
    return !k.stopped.load(std::memory_order_acquire) && !k.x.empty();
}

// Whether an incumbent as good as the known solution is in: reductions
// against the cutoff may then rightly remove it.
bool equally_good_held() {
    const known_solution& k = known();
    const double inc = k.incumbent.load(std::memory_order_acquire);
    return inc < kNoIncumbent && inc <= k.objective + kTol * (1.0 + std::fabs(k.objective));
}

// Dual reductions (and symmetry's) may rightly remove some optima, so a
// search that may use them reports what removes the known one as a
// reduction that "may remove this optimum"; a run with primal reductions
// only and symmetry off tells whether it removes every optimum.
bool only_primal(const zlmenv* env) {
    return env == nullptr || (param_int(env, ZLM_PARAM_REDUCE) < 2 && param_int(env, ZLM_PARAM_SYMMETRY) == 0);
}

bool within(double v, double lb, double ub) {
    const double t = kTol * std::max(1.0, std::fabs(v));
    return v >= lb - t && v <= ub + t;
}

// The first report stops the check: what follows rests on a point the
// search no longer holds.
void report(bool fault, const std::string& what, const std::string& detail) {
    known_solution& k = known();
    std::lock_guard<std::mutex> g(k.lock);
    if (k.stopped.load(std::memory_order_acquire)) return;
    k.stopped.store(true, std::memory_order_release);
    std::ostringstream s;
    s << "known solution " << k.path << ": " << what;
    if (fault) s << " cut off the known solution";
    else s << " may remove this optimum";
    s << " at node " << t_node.node;
    if (!detail.empty()) s << " (" << detail << ")";
    if (equally_good_held()) s << "; an equally good incumbent is held";
    k.first = s.str();
    std::fprintf(stderr, "%s\n", k.first.c_str());
    std::fflush(stderr);
    // Under a debugger the stack at the report names the code that made
    // the reduction.
    if (std::getenv("ZELMO_DEBUG_SOLUTION_ABORT") != nullptr) std::abort();
}

void read_file(known_solution& k) {
    k.read = true;
    const char* path = std::getenv("ZELMO_DEBUG_SOLUTION");
    if (path == nullptr || *path == '\0') return;
    k.path = path;
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "known solution %s: cannot be read\n", path);
        return;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("# objective", 0) == 0) {
            k.file_objective = std::strtod(line.c_str() + 11, nullptr);
            continue;
        }
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name;
        double value = 0;
        if (fields >> name >> value) {
            k.names.push_back(name);
            k.values.push_back(value);
        }
    }
}

// The known point over the user's columns; false when a name is unknown.
bool user_point(zlmenv* env, zlmlp* orig_lp, const known_solution& k, std::vector<double>* x) {
    x->assign(static_cast<std::size_t>(orig_lp->data->ncols), 0.0);
    for (std::size_t p = 0; p < k.names.size(); ++p) {
        int j = -1;
        if (lp_getcolindex(env, orig_lp, k.names[p].c_str(), &j) != 0 || j < 0) {
            std::fprintf(stderr, "known solution %s: no column %s\n", k.path.c_str(), k.names[p].c_str());
            return false;
        }
        (*x)[static_cast<std::size_t>(j)] = k.values[p];
    }
    return true;
}

// The first implication of an indicator table the point breaks, or "": an
// entry whose indicator column stands at its active value bounds its
// target. The table is what the search enforces in place of the
// indicators, so a point it refuses is lost to the search however its
// rows look.
// The interval a row's activity must lie in (a range row's both ends).
std::pair<double, double> row_sides(const lp_data* d, int i) {
    const double r = d->rhs[i];
    switch (d->sense[i]) {
    case 'L': return {-1e300, r};
    case 'G': return {r, 1e300};
    case 'E': return {r, r};
    case 'R': return {std::min(r, r + d->rngval[i]), std::max(r, r + d->rngval[i])};
    default: return {-1e300, 1e300};
    }
}

std::string table_break(const ind_table* t, const std::vector<double>& y, double tol) {
    if (t == nullptr) return "";
    const auto n = static_cast<std::int32_t>(y.size());
    for (std::int32_t e = 0; e < t->count; ++e) {
        if (t->disabled != nullptr && t->disabled[e] != 0) continue;
        const std::int32_t b = t->ind_col[e], j = t->target[e];
        if (j < 0 || j >= n || b >= n) continue;
        const int state = t->state[e];
        bool on = state == 4;
        if (b >= 0 && (state == 1 || state == -1)) on = (y[static_cast<std::size_t>(b)] > 0.5) == (state == 1);
        if (!on) continue;
        const double v = y[static_cast<std::size_t>(j)], r = t->rhs[e];
        const double w = tol * std::max({1.0, std::fabs(v), std::fabs(r)});
        const char sense = t->sense[e];
        if (((sense == 'L' || sense == 'E') && v > r + w) || ((sense == 'G' || sense == 'E') && v < r - w)) {
            std::ostringstream s;
            s << "indicator implication " << e << ": column " << b << " at " << (b >= 0 ? y[static_cast<std::size_t>(b)] : 0.0)
              << " bounds column " << j << " at " << v << " by " << sense << " " << r;
            return s.str();
        }
    }
    return "";
}

// The first bound, integrality, row or indicator implication of lp the
// point breaks, or "".
std::string first_break(const zlmlp* lp, const std::vector<double>& y, double tol) {
    const lp_data* d = lp->data;
    const bool scaled = lp_is_scaled(lp) != 0;
    std::ostringstream s;
    for (int j = 0; j < d->ncols; ++j) {
        const double v = y[static_cast<std::size_t>(j)];
        double l = d->lb[j], u = d->ub[j];
        if (scaled && d->colscale != nullptr) {
            if (std::fabs(l) < 1e20) l /= d->colscale[j];
            if (std::fabs(u) < 1e20) u /= d->colscale[j];
        }
        const double t = tol * std::max(1.0, std::fabs(v));
        // A semi-continuous (or semi-integer) column may also stand at 0.
        const bool semi = d->ctype != nullptr && (d->ctype[j] == 'S' || d->ctype[j] == 'N');
        if ((v < l - t || v > u + t) && !(semi && std::fabs(v) <= t)) {
            s << "column " << j << " at " << v << " outside [" << l << ", " << u << "]";
            return s.str();
        }
        if (d->ctype != nullptr && d->ctype[j] != 'C' && d->ctype[j] != 'S' && std::fabs(v - std::round(v)) > 1e-5) {
            s << "integer column " << j << " at " << v;
            return s.str();
        }
    }
    if (scaled) return "";
    std::vector<double> act(static_cast<std::size_t>(d->nrows), 0.0), size(static_cast<std::size_t>(d->nrows), 1.0);
    for (int j = 0; j < d->ncols; ++j)
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
            const auto i = static_cast<std::size_t>(d->matind[p]);
            act[i] += d->matval[p] * y[static_cast<std::size_t>(j)];
            size[i] += std::fabs(d->matval[p] * y[static_cast<std::size_t>(j)]);
        }
    for (int i = 0; i < d->nrows; ++i) {
        const double a = act[static_cast<std::size_t>(i)], r = d->rhs[i];
        const double t = tol * std::max(size[static_cast<std::size_t>(i)], std::fabs(r));
        const auto [lo, hi] = row_sides(d, i);
        if (a < lo - t || a > hi + t) {
            s << "row " << i << " activity " << a << " against " << d->sense[i] << " " << r;
            return s.str();
        }
    }
    return table_break(d->indicators, y, tol);
}

// The objective at y, its quadratic part included: left out, a convex
// MIQP's known objective read 6.5 below its value (kinds 2037/91, presolve
// off), and every node whose bound rose above it was reported as cut off.
double objective_of(const zlmlp* lp, const std::vector<double>& y) {
    const lp_data* d = lp->data;
    double v = d->objoffset;
    for (int j = 0; j < d->ncols; ++j) v += d->obj[j] * y[static_cast<std::size_t>(j)];
    return v + qp_quadratic_term(lp, y.data(), clk_dummy_counter());
}

bool node_holds(const zlmlp* node_lp, std::string* detail) {
    const std::vector<double>& x = known().x;
    const int n = std::min<int>(node_lp->data->ncols, static_cast<int>(x.size()));
    for (int j = 0; j < n; ++j) {
        const double l = mpre_node_lp_bound(node_lp, j, false), u = mpre_node_lp_bound(node_lp, j, true);
        if (!within(x[static_cast<std::size_t>(j)], l, u)) {
            if (detail != nullptr) {
                std::ostringstream s;
                s << "column " << j << " at " << x[static_cast<std::size_t>(j)] << " outside [" << l << ", " << u
                  << "]";
                *detail = s.str();
            }
            return false;
        }
    }
    return true;
}

// What a node's relaxation (its LP, cuts included, scaled or not) says of
// the known point: the first bound or row it breaks, or that it meets them
// all, in which case a relaxation that was found infeasible or above the
// known objective was solved wrongly.
std::string relaxation_verdict(const zlmlp* relax) {
    const std::vector<double>& x = known().x;
    const lp_data* d = relax->data;
    const bool scaled = lp_is_scaled(relax) != 0;
    const int n = std::min<int>(d->ncols, static_cast<int>(x.size()));
    std::vector<double> act(static_cast<std::size_t>(d->nrows), 0.0), size(static_cast<std::size_t>(d->nrows), 1.0);
    std::ostringstream s;
    double objective = d->objoffset;
    for (int j = 0; j < n; ++j) {
        // A scaled column holds its value times its scale.
        const double f = scaled && d->colscale != nullptr ? d->colscale[j] : 1.0;
        const double v = x[static_cast<std::size_t>(j)] * f;
        objective += d->obj[j] * v;
        const double t = kTol * std::max(1.0, std::fabs(v));
        if (v < d->lb[j] - t || v > d->ub[j] + t) {
            s << "the known point breaks the relaxation's bounds on column " << j;
            return s.str();
        }
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
            const auto i = static_cast<std::size_t>(d->matind[p]);
            act[i] += d->matval[p] * v;
            size[i] += std::fabs(d->matval[p] * v);
        }
    }
    // A ranged row's range column takes whatever value the row needs
    // within its range: such rows are read through their sense alone.
    std::vector<char> ranged(static_cast<std::size_t>(d->nrows), 0);
    for (int j = d->ncols; j < d->ncols_rng; ++j)
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
            ranged[static_cast<std::size_t>(d->matind[p])] = 1;
    for (int i = 0; i < d->nrows; ++i) {
        const double a = act[static_cast<std::size_t>(i)], r = d->rhs[i];
        const double t = kTol * std::max(size[static_cast<std::size_t>(i)], std::fabs(r));
        const auto [lo, hi] = row_sides(d, i);
        if (ranged[static_cast<std::size_t>(i)] != 0) continue;
        if (a < lo - t || a > hi + t) {
            s << "the known point breaks row " << i << " of the relaxation";
            return s.str();
        }
    }
    s << "the known point meets every row and bound of the relaxation, at objective " << objective
      << ": its solve was wrong";
    return s.str();
}

bool change_holds(const std::vector<double>& x, std::int32_t j, char kind, double value) {
    if (j < 0 || j >= static_cast<std::int32_t>(x.size())) return true;
    const double v = x[static_cast<std::size_t>(j)];
    switch (kind) {
    case 'L': return within(v, value, 1e300);
    case 'U': return within(v, -1e300, value);
    case 'B': return within(v, value, value);
    default: return true;
    }
}

// Whether child ch of the current node holds the known point x: its
// branching bound (a column child's) and its own bound changes. False with
// *judged false where the child carries what the check does not read
// (local cuts, changes in another problem's columns).
bool child_holds(const known_solution& k, const branch_child& ch, bool* judged) {
    *judged = false;
    if (ch.extra_bounds != nullptr && ch.extra_bounds->count > 0) return false;
    if (ch.cuts != nullptr && cpool_live_count(ch.cuts) > 0) return false;
    const char kind = static_cast<char>(ch.kind & ~0x20);
    bool holds = true;
    if (kind == 'U' || kind == 'D') {
        const std::int32_t j = ch.column;
        if (j < 0 || j >= static_cast<std::int32_t>(k.x.size())) return false;
        double v = ch.value;
        if (k.ctype[static_cast<std::size_t>(j)] == 'B') v = kind == 'U' ? 1.0 : 0.0;
        else if (k.ctype[static_cast<std::size_t>(j)] != 'C')
            v = kind == 'U' ? std::floor(ch.value + 1e-10) + 1.0 : std::floor(ch.value + 1e-10);
        holds = change_holds(k.x, j, kind == 'U' ? 'L' : 'U', v);
    }
    const bound_change_list* b = ch.bounds;
    for (std::int32_t p = 0; holds && b != nullptr && p < b->count; ++p)
        holds = change_holds(k.x, b->column[p], b->kind[p], b->value[p]);
    *judged = true;
    return holds;
}

// The searched problem's rows over column j, for a reader who hunts the
// reason of a report.
void dump_rows(int j) {
    const known_solution& k = known();
    const lp_data* d = k.searched != nullptr ? k.searched->data : nullptr;
    if (d == nullptr || j < 0 || j >= d->ncols) return;
    for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
        const int i = d->matind[p];
        std::fprintf(stderr, "row %d %c %g:", i, d->sense[i], d->rhs[i]);
        for (int c = 0; c < d->ncols; ++c)
            for (std::int64_t q = d->matbeg[c]; q < d->matbeg[c] + d->matcnt[c]; ++q)
                if (d->matind[q] == i)
                    std::fprintf(stderr, " %g x%d=%g[%g,%g]", d->matval[q], c, k.x[static_cast<std::size_t>(c)],
                                 d->lb[c], d->ub[c]);
        std::fprintf(stderr, "\n");
    }
}

// y, the image of the known solution in lp (which the presolve ps made, or
// none), becomes the tracked point when lp holds it.
void take_image(const zlmlp* lp, const presolve_state* ps, std::vector<double> y, const char* what) {
    known_solution& k = known();
    k.objective = objective_of(lp, y);
    if (const std::string b = first_break(lp, y, kImageTol); !b.empty()) {
        // Dual and symmetry reductions may keep only some optima, and a
        // presolve under the cutoff of an equally good incumbent none.
        const bool some = ps != nullptr && (ps->p_reduce >= 2 || ps->p_symmetry != 0);
        report(!some && !equally_good_held(),
               std::string(what) + (some ? " (dual or symmetry reductions allowed)" : ""), b);
        return;
    }
    const lp_data* d = lp->data;
    const bool scaled = lp_is_scaled(lp) != 0 && d->colscale != nullptr;
    for (int j = 0; j < d->ncols; ++j) {
        double& v = y[static_cast<std::size_t>(j)];
        const double f = scaled ? d->colscale[j] : 1.0;
        if (d->ctype != nullptr && d->ctype[j] != 'C' && d->ctype[j] != 'S') v = std::round(v);
        if (v < d->lb[j] / f) v = d->lb[j] / f;
        if (v > d->ub[j] / f) v = d->ub[j] / f;
    }
    k.x = std::move(y);
    k.searched = lp;
    k.images.fetch_add(1, std::memory_order_relaxed);
    k.ctype.assign(k.x.size(), 'C');
    if (lp->data->ctype != nullptr) std::copy(lp->data->ctype, lp->data->ctype + k.x.size(), k.ctype.begin());
    std::fprintf(stderr, "known solution %s: tracked in %d columns after %s, objective %.10g\n", k.path.c_str(),
                 static_cast<int>(k.x.size()), what, k.objective);
    if (std::getenv("ZELMO_DEBUG_SOLUTION_TRACE") != nullptr)
        for (int j = 0; j < d->ncols; ++j)
            std::fprintf(stderr, "  column %d (%c) at %.17g in [%g, %g]\n", j,
                         d->ctype != nullptr ? d->ctype[j] : 'C', k.x[static_cast<std::size_t>(j)], d->lb[j],
                         d->ub[j]);
    // The root holds the known solution until a root reduction says otherwise.
    t_node.node = 0;
    t_node.holds = true;
}

}  // namespace

void dbgsol_pass_start(zlmenv* env, zlmlp* orig_lp, zlmlp* lp) {
    if (!main_search(env) || orig_lp == nullptr || lp == nullptr) return;
    known_solution& k = known();
    if (!k.read) read_file(k);
    if (k.names.empty() || k.stopped.load(std::memory_order_acquire)) return;
    if (k.user == nullptr) k.user = orig_lp;
    if (orig_lp != k.user) return;
    k.passes.fetch_add(1, std::memory_order_relaxed);
    // The check's own work is no part of the search's: the run it watches
    // keeps the ticks, and so the path, of a build without it.
    clk_suspend_guard quiet(env);
    k.x.clear();
    k.searched = nullptr;
    t_node = node_view{};
    // Each pass starts without an incumbent of its own: one the last pass
    // found may have been dropped by the final check since, and the
    // reductions of this pass that rest on the cutoff must rest on a point
    // this pass holds (its starts offer theirs again).
    k.incumbent.store(kNoIncumbent, std::memory_order_release);
    // The point given in the searched problem's columns.
    if (const char* given = std::getenv("ZELMO_DEBUG_SOLUTION_SEARCHED"); given != nullptr) {
        std::vector<double> y(static_cast<std::size_t>(lp->data->ncols), 0.0);
        std::ifstream in(given);
        int j = 0;
        double v = 0;
        while (in >> j >> v)
            if (j >= 0 && j < lp->data->ncols) y[static_cast<std::size_t>(j)] = v;
        take_image(lp, nullptr, std::move(y), "the image given in the searched columns");
        return;
    }
    std::vector<double> user;
    if (!user_point(env, orig_lp, k, &user)) return;
    // A problem with general constraints is searched as a rewritten copy
    // whose first columns are the user's: the columns the rewriting added
    // (an indicator's linear part as a column of its own, the binaries that
    // split an equality's converse, a minimum's choice) take the values
    // their definitions give at the known point, as a MIP start is
    // completed.
    // Only a linearised copy's records describe its own columns. Presolve
    // on a rewritten working copy hands the copy's records to the user's
    // problem, their columns beyond its own: completed over them, the point
    // was written past its end (kinds 2038/47, a semi-continuous column's
    // binary), and the crush into the reduced problem completes them itself.
    if (orig_lp->reform_head != nullptr && (orig_lp->copy_mark & kLpLinearised) != 0 &&
        gc_reform_complete(env, orig_lp, user.data()) != 0) {
        std::fprintf(stderr, "known solution %s: cannot be extended over the rewritten problem\n", k.path.c_str());
        return;
    }
    if (const std::string b = first_break(orig_lp, user, kTol); !b.empty()) {
        if (const std::string c = first_break(orig_lp, user, kImageTol); !c.empty()) {
            std::fprintf(stderr, "known solution %s: not a solution of the problem (%s)\n", k.path.c_str(), c.c_str());
            k.stopped.store(true, std::memory_order_release);
            return;
        }
        std::fprintf(stderr, "known solution %s: meets the problem only to %g (%s)\n", k.path.c_str(), kImageTol,
                     b.c_str());
    }
    if (lp == orig_lp) {
        take_image(lp, nullptr, std::move(user), "no presolve");
        return;
    }
    if (orig_lp->presolve == nullptr || orig_lp->presolve->reduced_lp != lp) return;
    std::vector<double> y(static_cast<std::size_t>(lp->data->ncols), 0.0);
    if (post_crush_x(env, orig_lp, user.data(), y.data()) != 0) {
        report(false, "presolve",
               "the known solution has no image in the reduced problem (ZELMO_DEBUG_SOLUTION_SEARCHED may give it)");
        return;
    }
    take_image(lp, orig_lp->presolve, std::move(y), "presolve");
}

void dbgsol_nested_presolve(zlmenv* env, zlmlp* red, zlmlp* newer) {
    known_solution& k = known();
    if (!main_search(env) || !tracking() || red == nullptr || k.searched != red) return;
    clk_suspend_guard quiet(env);
    const std::vector<double> from = std::move(k.x);
    k.x.clear();
    k.searched = nullptr;
    if (newer == nullptr || red->presolve == nullptr) return;
    std::vector<double> y(static_cast<std::size_t>(newer->data->ncols), 0.0);
    if (post_crush_x(env, red, from.data(), y.data()) != 0) {
        report(false, "repeated presolve", "the known solution has no image in the newer reduced problem");
        return;
    }
    take_image(newer, red->presolve, std::move(y), "repeated presolve");
}

void dbgsol_check_global(const zlmenv* env, const double* lb, const double* ub, int ncols, const char* what) {
    if (!main_search(env) || !tracking() || lb == nullptr || ub == nullptr || equally_good_held()) return;
    const std::vector<double>& x = known().x;
    const int n = std::min<int>(ncols, static_cast<int>(x.size()));
    for (int j = 0; j < n; ++j)
        if (!within(x[static_cast<std::size_t>(j)], lb[j], ub[j])) {
            std::ostringstream s;
            s << "column " << j << " at " << x[static_cast<std::size_t>(j)] << " outside [" << lb[j] << ", " << ub[j]
              << "]";
            report(only_primal(env), what, s.str());
            return;
        }
}

void dbgsol_node_begin(const zlmenv* env, const zlmlp* node_lp, long long node) {
    if (!main_search(env)) return;
    t_node.node = node;
    t_node.holds = tracking() && node_lp != nullptr && node_holds(node_lp, nullptr);
    if (!tracking()) return;
    known().nodes.fetch_add(1, std::memory_order_relaxed);
    if (t_node.holds) known().held.fetch_add(1, std::memory_order_relaxed);
    if (node_lp != nullptr && std::getenv("ZELMO_DEBUG_SOLUTION_TRACE") != nullptr) {
        std::string detail;
        node_holds(node_lp, &detail);
        std::fprintf(stderr, "node %lld begins, holds %d %s\n", node, t_node.holds ? 1 : 0, detail.c_str());
    }
}

void dbgsol_node_after(const zlmenv* env, const zlmlp* node_lp, const char* what) {
    if (!main_search(env) || !t_node.holds || !tracking() || node_lp == nullptr) return;
    std::string detail;
    if (node_holds(node_lp, &detail)) return;
    t_node.holds = false;
    if (!equally_good_held()) report(only_primal(env), what, detail);
}

void dbgsol_node_pruned(const zlmenv* env, const char* why, double bound, double cutoff, const zlmlp* relaxation) {
    if (!main_search(env) || !t_node.holds || !tracking()) return;
    t_node.holds = false;
    if (equally_good_held()) return;
    std::ostringstream s;
    s << "node bound " << bound << ", cutoff " << cutoff << ", known objective " << known().objective;
    if (relaxation != nullptr) s << "; " << relaxation_verdict(relaxation);
    report(only_primal(env), why, s.str());
}

void dbgsol_branching(const zlmenv* env, branch_child* children, int count) {
    if (main_search(env) && std::getenv("ZELMO_DEBUG_SOLUTION_TRACE") != nullptr && children != nullptr)
        for (int c = 0; c < count; ++c) {
            std::fprintf(stderr, "  child %d kind %c column %d value %g:", c, children[c].kind, children[c].column,
                         children[c].value);
            const bound_change_list* b = children[c].bounds;
            for (std::int32_t p = 0; b != nullptr && p < b->count; ++p)
                std::fprintf(stderr, " %c%g@%d", b->kind[p], b->value[p], b->column[p]);
            std::fprintf(stderr, "\n");
        }
    if (!main_search(env) || !t_node.holds || !tracking() || children == nullptr || count <= 0) return;
    const known_solution& k = known();
    for (int c = 0; c < count; ++c) {
        const branch_child& ch = children[c];
        const char kind = static_cast<char>(ch.kind & ~0x20);
        if ((kind != 'U' && kind != 'D') || ch.column < 0 || ch.column >= static_cast<int>(k.x.size())) return;
        const std::int32_t j = ch.column;
        double v = ch.value;
        if (k.ctype[static_cast<std::size_t>(j)] == 'B') v = kind == 'U' ? 1.0 : 0.0;
        else if (k.ctype[static_cast<std::size_t>(j)] != 'C')
            v = kind == 'U' ? std::floor(ch.value + 1e-10) + 1.0 : std::floor(ch.value + 1e-10);
        bool holds = change_holds(k.x, j, kind == 'U' ? 'L' : 'U', v);
        const bound_change_list* b = ch.bounds;
        for (std::int32_t p = 0; holds && b != nullptr && p < b->count; ++p)
            holds = change_holds(k.x, b->column[p], b->kind[p], b->value[p]);
        if (holds) return;
    }
    std::ostringstream s;
    s << count << " children on column " << children[0].column << " at " << children[0].value << ", known value "
      << k.x[static_cast<std::size_t>(children[0].column)];
    for (int c = 0; c < count; ++c) {
        s << "; child " << c << " " << children[c].kind;
        const bound_change_list* b = children[c].bounds;
        for (std::int32_t p = 0; b != nullptr && p < b->count; ++p)
            if (!change_holds(k.x, b->column[p], b->kind[p], b->value[p]))
                s << " breaks " << b->kind[p] << " " << b->value[p] << " on column " << b->column[p] << " (known "
                  << k.x[static_cast<std::size_t>(b->column[p])] << ")";
    }
    if (!equally_good_held()) report(only_primal(env), "branching", s.str());
}

void dbgsol_child_bound(const zlmenv* env, const branch_child* child, double bound, double cutoff, bool pruned) {
    if (!main_search(env) || !t_node.holds || !tracking() || child == nullptr || equally_good_held()) return;
    const known_solution& k = known();
    bool judged = false;
    if (!child_holds(k, *child, &judged) || !judged) return;
    // Bounds are kept in the minimising sense.
    const double sense = k.searched != nullptr && k.searched->data->objsense < 0 ? -1.0 : 1.0;
    const double z = sense * k.objective;
    const bool above = bound > z + kTol * (1.0 + std::fabs(z));
    if (!above && !(pruned && bound >= cutoff)) return;
    std::ostringstream s;
    s << "child kind " << child->kind << " on column " << child->column << " at " << child->value << ", bound "
      << bound << ", cutoff " << cutoff << ", known objective " << z;
    report(only_primal(env), pruned ? "a child pruned at its creation" : "a child's bound", s.str());
}

void dbgsol_check_cut(const zlmenv* env, const cut_record* cut, bool global) {
    if (!main_search(env) || !tracking() || cut == nullptr || (!global && !t_node.holds)) return;
    if (equally_good_held()) return;
    const std::vector<double>& x = known().x;
    double act = 0, size = 1;
    for (int p = 0; p < cut->nnz; ++p) {
        if (cut->ind[p] < 0 || cut->ind[p] >= static_cast<int>(x.size())) return;
        act += cut->val[p] * x[static_cast<std::size_t>(cut->ind[p])];
        size += std::fabs(cut->val[p] * x[static_cast<std::size_t>(cut->ind[p])]);
    }
    known().cuts.fetch_add(1, std::memory_order_relaxed);
    const double over = cut->sense == 'E' ? std::fabs(act - cut->rhs) : act - cut->rhs;
    if (over <= kTol * std::max(size, std::fabs(cut->rhs))) return;
    std::ostringstream s;
    s << (global ? "global" : "local") << " cut of " << cut->nnz << " entries, activity " << act << " against "
      << cut->sense << " " << cut->rhs;
    for (int p = 0; p < cut->nnz && p < 8; ++p)
        s << (p == 0 ? ": " : ", ") << cut->val[p] << " x" << cut->ind[p] << "="
          << x[static_cast<std::size_t>(cut->ind[p])];
    const char* name = cut->kind >= 0 && cut->kind < kCutKindCount ? cut_kind_name(cut->kind) : nullptr;
    if (std::getenv("ZELMO_DEBUG_SOLUTION_ROWS") != nullptr)
        for (int p = 0; p < cut->nnz && p < 4; ++p) dump_rows(cut->ind[p]);
    report(only_primal(env), std::string("cut (") + (name != nullptr ? name : "unknown kind") + ")", s.str());
}

void dbgsol_check_local_row(const zlmenv* env, int nnz, const std::int32_t* ind, const double* val, double rhs,
                            const double* lb, const double* ub, int ncols, const char* what) {
    if (!main_search(env) || !tracking() || equally_good_held()) return;
    const std::vector<double>& x = known().x;
    const int n = std::min<int>(ncols, static_cast<int>(x.size()));
    for (int j = 0; j < n; ++j)
        if (!within(x[static_cast<std::size_t>(j)], lb[j], ub[j])) return;
    double act = 0, size = 1;
    for (int p = 0; p < nnz; ++p) {
        if (ind[p] < 0 || ind[p] >= static_cast<int>(x.size())) return;
        act += val[p] * x[static_cast<std::size_t>(ind[p])];
        size += std::fabs(val[p] * x[static_cast<std::size_t>(ind[p])]);
    }
    if (act - rhs <= kTol * std::max(size, std::fabs(rhs))) return;
    std::ostringstream s;
    s << "row of " << nnz << " entries, activity " << act << " against L " << rhs;
    report(only_primal(env), what, s.str());
}

void dbgsol_check_clause(const zlmenv* env, int length, const std::int32_t* cols, const double* values,
                         const char* senses) {
    if (!main_search(env) || !tracking() || equally_good_held()) return;
    const std::vector<double>& x = known().x;
    known().clauses.fetch_add(1, std::memory_order_relaxed);
    for (int p = 0; p < length; ++p) {
        if (cols[p] < 0 || cols[p] >= static_cast<int>(x.size())) return;
        const double v = x[static_cast<std::size_t>(cols[p])];
        const double t = kTol * std::max(1.0, std::fabs(v));
        bool holds = false;
        switch (senses[p]) {
        case '0': holds = v <= t; break;
        case '1': holds = v >= 1.0 - t; break;
        case 'L': holds = values != nullptr && v <= values[p] + t; break;
        case 'G': holds = values != nullptr && v >= values[p] - t; break;
        default: holds = true; break;
        }
        if (holds) return;
    }
    std::ostringstream s;
    s << "learned clause of " << length << " literals";
    report(only_primal(env), "conflict learning", s.str());
}

void dbgsol_note_incumbent(const zlmenv* env, double objective) {
    if (!main_search(env)) return;
    std::atomic<double>& best = known().incumbent;
    double seen = best.load(std::memory_order_acquire);
    while (objective < seen && !best.compare_exchange_weak(seen, objective, std::memory_order_acq_rel)) {
    }
}

long long dbgsol_images() { return known().images.load(std::memory_order_relaxed); }
long long dbgsol_passes() { return known().passes.load(std::memory_order_relaxed); }

std::string dbgsol_first_report() {
    known_solution& k = known();
    std::lock_guard<std::mutex> g(k.lock);
    return k.first;
}

void dbgsol_reset() {
    known_solution& k = known();
    std::lock_guard<std::mutex> g(k.lock);
    k.read = false;
    k.names.clear();
    k.values.clear();
    k.x.clear();
    k.ctype.clear();
    k.path.clear();
    k.first.clear();
    k.user = nullptr;
    k.objective = NAN;
    k.file_objective = NAN;
    k.incumbent.store(kNoIncumbent);
    k.images.store(0);
    k.passes.store(0);
    k.stopped.store(false);
    t_node = node_view{};
}

}  // namespace zelmo

