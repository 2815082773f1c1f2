// Lift-and-project cuts from a cut-generating LP.
//
// For a fractional integer column j at the LP point xbar (f the fractional
// part of xbar_j), xbar lies in the convex hull of the two split disjuncts
// exactly when xbar = x0 + x1 with x1 in f P, x1_j >= f ceil(xbar_j) and
// x0 in (1 - f) P. Writing y = x1, the membership LP asks for the largest
// y_j with
//     f b - s <= A y <= f b   ('L' rows with slack s at xbar; 'G' mirrored)
//     max(f l, f u - (u - xbar)) <= y <= min(f u, f l + (xbar - l)),
// over the columns strictly inside their bounds and the rows that are not
// redundant there (the others are fixed or implied in both disjuncts).
// When that maximum stays below f ceil(xbar_j) the point is outside the
// hull; the LP's row duals then combine the rows into one whose
// coefficient on x_j is 1, and the shared Gomory generator, reading each
// column at the bound side the LP's optimal basis names, turns it into a
// cut. The generator's cut is valid for any combination and any choice of
// sides; the LP only picks a good one.
//
// A MIQCP searched over linear node relaxations has its cones outside the
// node LP, so the CGLP above only knows the outer approximation built so
// far. Its optimum names two disjunctive points, x1 = y / f and x0 =
// (xbar - y) / (1 - f); the cone cuts of the points that leave the cones
// are valid rows of the problem, and each tightens the disjunct of its
// point: a y + y_j <= f b' + f ceil(xbar_j) for the up point, a y - y_j >=
// f b' - s - f ceil(xbar_j) for the down one (s the slack at xbar). On
// the plane y_j = f ceil(xbar_j), where the CGLP's verdict is decided,
// these are the exact rows of the disjunct; away from it they lean so
// that y = f xbar stays feasible, and a linearization xbar itself
// violates is tilted on the candidate column through xbar to keep it so.
// The CGLP is solved again (at most kConeSolves times per candidate). The
// cut is then read off the rows and linearizations together; the
// linearizations join the cut workspace for the extraction only and leave
// the CGLP after their candidate.
#include <algorithm>
#include <vector>
#include <cmath>

#include "env/child_env.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/branch/branch.hpp"
#include "mip/cuts/cone/cone_cuts.hpp"
#include "mip/cuts/covers/cover.hpp"
#include "mip/cuts/generators/cutgen.hpp"
#include "mip/cuts/generators/cutgen_internal.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/separators/separators.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/nodes/node_process.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

struct cut_lap_state {
    std::int32_t disabled;
    double lp_tick_limit;  // ticks of one CGLP; 1e75 until the first call
    std::int64_t calls;
    std::int64_t pass_limit;
    // The cone variant: a raw tick budget over every call (0 until set on
    // the first call, kCountInfinite without one), the raw ticks used,
    // and the calls in a row that added nothing a linearization made.
    std::uint64_t tick_budget;
    std::uint64_t ticks_used;
    std::int32_t fruitless;
    // What the cone variant did over every call: CGLP solves, rows of
    // linearizations given to a CGLP, lift-and-project cuts read off
    // linearizations, cone cuts sent to the pool on the way.
    std::int64_t cone_solves;
    std::int64_t cone_rows;
    std::int64_t cone_lap_cuts;
    std::int64_t cone_cuts;
    // Linearizations skipped as redundant in the subspace, and candidate
    // bounds tightened by singletons.
    std::int64_t cone_redundant;
    std::int64_t cone_bounds;
    std::int64_t cone_tilted;
    // Combinations with linearizations that left the candidate integral at
    // the CGLP's vertex (cut_lap_cone_integral), so no cut was derived.
    std::int64_t cone_refused;
};

void cut_lap_cone_counts(const cut_lap_state* lap, cut_lap_cone_stats* out) {
    *out = cut_lap_cone_stats{};
    if (lap == nullptr) return;
    out->solves = lap->cone_solves;
    out->rows = lap->cone_rows;
    out->lap_cuts = lap->cone_lap_cuts;
    out->cone_cuts = lap->cone_cuts;
    out->redundant = lap->cone_redundant;
    out->bounds = lap->cone_bounds;
    out->tilted = lap->cone_tilted;
    out->refused = lap->cone_refused;
    out->fruitless = lap->fruitless;
    out->disabled = lap->disabled;
    out->budget_set = lap->tick_budget != 0 && lap->tick_budget != kCountInfinite ? 1 : 0;
}

// A combination that took linearizations is trusted only when it reads
// as an equation for the candidate at the CGLP's vertex: bounds of this
// magnitude or more, or a value of x_j this close to an integer, leave
// too little of the disjunction in the row for a sound cut.
constexpr double kConeBigBound = 1e7;
constexpr double kConeFracMargin = 1e-4;

char cut_lap_cone_singleton(double a, char sense, double b, double xbar, double epint, double t, double* bound) {
    *bound = 0.0;
    if (a == 0.0 || (sense != 'L' && sense != 'G')) return 0;
    // a x <= b with a > 0 (or a x >= b with a < 0) bounds x from above.
    if ((sense == 'L') == (a > 0.0)) {
        const double r = std::floor(b / a + epint);
        if (r > std::floor(xbar) + t) return 0;
        *bound = r;
        return 'U';
    }
    const double r = std::ceil(b / a - epint);
    if (r < std::ceil(xbar) - t) return 0;
    *bound = r;
    return 'L';
}

int cut_lap_cone_integral(const cutgen_row* row, std::int32_t j, const cutgen_workspace* ws, const int* choice,
                          detclock* ticks) {
    return cutgen_row_unit_test(row, j, ws->lb_glob, ws->ub_glob, choice, ticks, kConeBigBound, kConeFracMargin,
                                nullptr);
}

void cut_lap_cone_row(int up, double f, double xbar_j, double v, double slack, double breduced, double t, int tilt,
                      double* coef_j, double* rhs, char* sense, int* tilted) {
    const double lo = std::floor(xbar_j), hi = lo + 1.0;
    double tj = 0.0, shift = 0.0, sigma = 0.0;
    *tilted = 0;
    if (tilt != 0 && v > t) {
        // Up: a x + v/(1-f) x_j <= b' + ceil v/(1-f); down: a x - v/f x_j <=
        // b' - floor v/f. Both vanish at x_j on the disjunct's side of the
        // split and hold with equality at the LP point.
        tj = up != 0 ? v / (1.0 - f) : -v / f;
        shift = up != 0 ? hi * v / (1.0 - f) : -lo * v / f;
        *tilted = 1;
    } else if (slack > t) {
        sigma = slack;
    }
    if (up != 0) {
        *coef_j = 1.0 + tj;
        *rhs = f * (breduced + shift) + f * hi;
        *sense = 'L';
    } else {
        *coef_j = -1.0 + tj;
        *rhs = f * (breduced + shift) - sigma - f * hi;
        *sense = 'G';
    }
}

int cut_lap_state_create(zlmenv* env, cut_lap_state** out, std::int64_t pass_limit) {
    *out = static_cast<cut_lap_state*>(mem_env_calloc(env, 1, sizeof(cut_lap_state)));
    if (*out == nullptr) return ZLMERR_NO_MEMORY;
    (*out)->pass_limit = pass_limit;
    (*out)->lp_tick_limit = 1e75;
    return 0;
}

void cut_lap_state_free(zlmenv* env, cut_lap_state** state) {
    if (state != nullptr) mem_free_env(env, state);
}

int cut_lap_state_disabled(const cut_lap_state* lap) { return lap == nullptr || lap->disabled != 0 ? 1 : 0; }

// A problem with quadratic constraints is separated only while its node
// relaxation is linear (the cones in the node LP's "nodeqcp" sub-problem):
// the node LP with its lifted rows and cone cuts is then an outer
// approximation of the cones, so a disjunctive cut valid for it is valid
// for the problem. With the cones in the node relaxation itself (cone
// relaxations at the nodes) nothing is separated and the state is left
// untouched, so the linear counters never judge a call that could not try
// anything.
bool cut_lap_can_separate(const cut_lap_state* lap, const zlmlp* problem) {
    if (cut_lap_state_disabled(lap) != 0) return false;
    if (lp_has_qconstr_type(problem) == 0) return true;
    return problem->copy2 != nullptr && lp_has_nodeqcp(problem->copy2) && !lp_has_qconstr_type(problem->copy2);
}

void cut_lap_state_count_call(zlmenv* env, cut_lap_state* lap, int setting, std::int64_t tried, int added) {
    ++lap->calls;
    if (lap->calls >= lap->pass_limit) {
        lap->disabled = 1;
        return;
    }
    const bool keep = (lap->calls == 1 && param_long(env, ZLM_PARAM_FRACPASS) < 0) || tried == 0 || setting > 1 ||
                      added >= std::max<std::int64_t>(1, static_cast<std::int64_t>(std::floor(0.1 * tried + 0.5)));
    if (!keep) lap->disabled = 1;
}

void cut_lap_row_side(char sense, double f, double breduced, double slack, double t, double* rhs, double* range) {
    const bool tight = sense == 'E' || slack <= t;
    *range = tight ? 0.0 : slack;
    *rhs = f * breduced - (!tight && sense == 'L' ? slack : 0.0);
}

void cut_lap_col_bounds(double f, double x, double l, double u, char kind, double t, double* lo, double* hi, int* lo_side,
                int* hi_side) {
    *lo = -1e20;
    *hi = 1e20;
    *lo_side = *hi_side = 1;
    const bool low_room = x - l > t, up_room = u - x > t;
    if (kind == 'L' || kind == 'B') {
        *lo = f * l;
        *lo_side = 0;
        *hi = low_room ? f * l + (x - l) : f * l;
        *hi_side = 0;
    }
    if (kind == 'U' || kind == 'B') {
        const double ulo = up_room ? f * u - (u - x) : f * u;
        if (kind == 'U' || ulo > *lo) {
            *lo = ulo;
            *lo_side = 2;
        }
        if (kind == 'U' || f * u < *hi) {
            *hi = f * u;
            *hi_side = 2;
        }
    }
}

namespace {

constexpr double kDualZero = 1e-6;
constexpr int kHiddenLapThresholds = 2135;
// The cone variant: CGLP solves per candidate, the raw-count part of its
// tick budget over the calls, and the calls in a row without gain that
// end it.
constexpr int kConeSolves = 20;
constexpr double kConeBudgetBase = 1e8;
constexpr std::int32_t kConeFruitlessCalls = 2;
constexpr double kConeDualZero = 1e-10;
// A linearization the LP point violates by more than this goes to the pool
// only; one whose extraction failed goes there when violated by more than
// kConeFailedOff.
constexpr double kConeFarOff = 100.0;
constexpr double kConeFailedOff = 0.1;
// Violated linearizations are tilted into the CGLP; without the tilt
// (0, kept for measuring its effect) they go to the pool instead.
constexpr int kConeTilt = 1;

// Temporary pools of the linearizations at the down and the up point.
struct lin_pools {
    zlmenv* env;
    cut_pool* at[2] = {nullptr, nullptr};
    explicit lin_pools(zlmenv* e) : env(e) {}
    ~lin_pools() {
        cpool_free(env, &at[0]);
        cpool_free(env, &at[1]);
    }
};

// The subspace and the CGLP's index maps of one call.
struct lap_space {
    zlmenv* env;
    env_array<std::int32_t> col_of;   // workspace column -> CGLP column or -1
    env_array<std::int32_t> cols;     // CGLP column -> workspace column
    env_array<char> kind;             // per CGLP column: 'F', 'L', 'U' or 'B'
    env_array<std::int32_t> side;     // per workspace column and slack: bound side for the generator
    env_array<std::int32_t> status;   // per workspace column and slack: basis status for the generator
    env_array<double> breduced;       // per model row: b minus the dropped columns
    env_array<std::int32_t> row_of;   // model row -> CGLP row or -1
    env_array<std::int32_t> rows;     // CGLP row -> model row
    env_array<double> slack;          // per CGLP row: |s_k|
    env_array<double> fixed;          // per workspace column: its value when dropped
    std::int32_t ncols = 0, nrows = 0;
    lap_space(zlmenv* e, std::int32_t n, std::int32_t m0, std::int32_t dim)
        : env(e), col_of(e, n), cols(e, n), kind(e, n), side(e, dim), status(e, dim), breduced(e, m0), row_of(e, m0),
          rows(e, m0), slack(e, m0), fixed(e, n) {}
    bool ok() const {
        return col_of.p && cols.p && kind.p && side.p && status.p && breduced.p && row_of.p && rows.p && slack.p &&
               fixed.p;
    }
};

// Columns at a bound leave the subspace, moving their value into the
// rows' right-hand sides; rows redundant over the kept columns' box leave
// it too.
void build_subspace(const cutgen_workspace* ws, double t, lap_space* s, std::uint64_t* work) {
    const std::int32_t n = ws->ncols, m0 = ws->nmodel_rows, dim = ws->nrows + n;
    const double* x = ws->xlp;
    for (std::int32_t k = 0; k < dim; ++k) {
        s->side[k] = 0;
        s->status[k] = k < n ? ZLM_AT_LOWER : ZLM_BASIC;
    }
    double* fixed = s->fixed.p;
    for (std::int32_t j = 0; j < n; ++j) {
        const double l = ws->lb_glob[j], u = ws->ub_glob[j], v = x[j];
        const bool lf = l > -1e20, uf = u < 1e20;
        char kind = 0;
        double value = 0.0;
        int side = 0, stat = ZLM_AT_LOWER;
        const auto at_lower = [&] { value = l > v + t ? v : l; };
        const auto at_upper = [&] {
            value = v > u + t ? v : u;
            side = 2;
            stat = ZLM_AT_UPPER;
        };
        if (!lf && !uf) kind = 'F';
        else if (!lf) {
            if (u - v <= t) at_upper();
            else kind = 'U';
        } else if (!uf) {
            if (v - l <= t) at_lower();
            else kind = 'L';
        } else if (u - l <= t) {
            value = l <= v + t && v <= u + t ? l : v;
            side = 1;
        } else if (v - l <= t) {
            at_lower();
        } else if (u - v <= t) {
            at_upper();
        } else {
            kind = 'B';
        }
        s->col_of[j] = -1;
        if (kind != 0) {
            s->col_of[j] = s->ncols;
            s->kind[s->ncols] = kind;
            s->cols[s->ncols++] = j;
        } else {
            s->side[j] = side;
            s->status[j] = stat;
        }
        fixed[j] = value;
    }
    for (std::int32_t i = 0; i < m0; ++i) {
        double b = ws->rhs[i], lo = 0.0, hi = 0.0;
        bool lo_inf = false, hi_inf = false;
        for (std::int64_t k = ws->row_beg[i]; k < ws->row_end[i]; ++k) {
            const std::int32_t j = ws->row_ind[k];
            if (j >= n) continue;
            const double a = ws->row_val[k];
            if (s->col_of[j] < 0) {
                b -= a * fixed[j];
                continue;
            }
            const double l = ws->lb_glob[j], u = ws->ub_glob[j];
            const double amin = a > 0 ? l : u, amax = a > 0 ? u : l;
            if (std::fabs(amin) >= 1e20) lo_inf = true;
            else lo += a * amin;
            if (std::fabs(amax) >= 1e20) hi_inf = true;
            else hi += a * amax;
        }
        *work += static_cast<std::uint64_t>(ws->row_end[i] - ws->row_beg[i]) + 2;
        s->breduced[i] = b;
        const char sense = ws->sense[i];
        const bool upper_ok = !hi_inf && hi <= b + t, lower_ok = !lo_inf && lo >= b - t;
        const bool redundant = sense == 'L' ? upper_ok : sense == 'G' ? lower_ok : upper_ok && lower_ok;
        s->row_of[i] = -1;
        if (redundant) continue;
        s->row_of[i] = s->nrows;
        s->slack[s->nrows] = sense == 'E' ? 0.0 : std::fabs(x[n + i]);
        s->rows[s->nrows++] = i;
        s->status[n + i] = ZLM_AT_LOWER;
    }
    *work += 4u * static_cast<std::uint64_t>(n);
}

// The child environment and the CGLP, released on every path.
struct cglp_holder {
    zlmenv* parent;
    zlmenv* child = nullptr;
    zlmlp* lp = nullptr;
    explicit cglp_holder(zlmenv* p) : parent(p) {}
    ~cglp_holder() {
        if (lp != nullptr) lp_free(child, &lp);
        if (child != nullptr) env_free_child(parent, &child);
    }
};

// Builds the CGLP: rows with the constant part of their right-hand sides
// (the f-dependent part follows per candidate), kept columns with 0
// objective and their problem bounds.
int build_cglp(zlmenv* env, const cutgen_workspace* ws, lap_space* s, double t, double tick_limit,
               cglp_holder* h, std::uint64_t* work) {
    int rc = 0;
    h->child = env_clone_for_thread(env, 0, &rc);
    if (h->child == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    zlmenv* c = h->child;
    if ((rc = param_set_int(c, ZLM_PARAM_THREADS, 1)) != 0) return rc;
    if ((rc = param_set_dbl(c, ZLM_PARAM_DETTILIM, tick_limit)) != 0) return rc;
    if ((rc = param_set_int(c, ZLM_PARAM_PREIND, 0)) != 0) return rc;
    h->lp = lp_create(c, &rc, "cglp");
    if (h->lp == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    const std::int32_t n = ws->ncols, nc = s->ncols, nr = s->nrows;
    env_array<double> obj(env, nc), lb(env, nc), ub(env, nc), rhs(env, nr), rng(env, nr);
    env_array<char> sense(env, nr);
    std::int64_t nnz = 0;
    for (std::int32_t r = 0; r < nr; ++r) {
        const std::int32_t i = s->rows[r];
        nnz += ws->row_end[i] - ws->row_beg[i];
    }
    env_array<std::int64_t> beg(env, nr + 1);
    env_array<std::int32_t> ind(env, nnz);
    env_array<double> val(env, nnz);
    if (!obj.p || !lb.p || !ub.p || !rhs.p || !rng.p || !sense.p || !beg.p || !ind.p || !val.p) return ZLMERR_NO_MEMORY;
    for (std::int32_t q = 0; q < nc; ++q) {
        obj[q] = 0.0;
        lb[q] = ws->lb_glob[s->cols[q]];
        ub[q] = ws->ub_glob[s->cols[q]];
    }
    std::int64_t at = 0;
    for (std::int32_t r = 0; r < nr; ++r) {
        const std::int32_t i = s->rows[r];
        beg[r] = at;
        for (std::int64_t k = ws->row_beg[i]; k < ws->row_end[i]; ++k) {
            const std::int32_t j = ws->row_ind[k];
            if (j < n && s->col_of[j] >= 0) {
                ind[at] = s->col_of[j];
                val[at++] = ws->row_val[k];
            }
        }
        // The part of the right-hand side that does not move with f.
        cut_lap_row_side(ws->sense[i], 0.0, s->breduced[i], s->slack[r], t, &rhs[r], &rng[r]);
        sense[r] = rng[r] > 0.0 ? 'R' : 'E';
    }
    beg[nr] = at;
    *work += static_cast<std::uint64_t>(nc) + 2u * static_cast<std::uint64_t>(at) + static_cast<std::uint64_t>(nr);
    if ((rc = lp_new_cols(c, h->lp, nc, obj.p, lb.p, ub.p, nullptr, nullptr)) != 0) return rc;
    if ((rc = lp_add_rows(c, h->lp, 0, nr, at, rhs.p, sense.p, beg.p, ind.p, val.p, nullptr, nullptr)) != 0) return rc;
    // The rows come in without their ranges.
    env_array<std::int32_t> ranged(env, nr);
    if (ranged.p == nullptr) return ZLMERR_NO_MEMORY;
    std::int32_t count = 0;
    for (std::int32_t r = 0; r < nr; ++r)
        if (sense[r] == 'R') {
            ranged[count] = r;
            rng[count++] = rng[r];
        }
    return count > 0 ? lp_chg_rngval(c, h->lp, count, ranged.p, rng.p) : 0;
}

// The candidates when Gomory handed none over: fractional basic integer
// columns with fractional part in [0.1, 0.9], by the Gomory score of their
// tableau estimates (branches the cutoff gap closes are left to Gomory's
// bound changes).
int choose_candidates(zlmenv* env, zlmlp* node_lp, const mip_solve_state* state, const cutgen_workspace* ws,
                      double node_objective, std::int32_t* out, std::int32_t* count) {
    *count = 0;
    const lp_solution* sol = node_lp->solution;
    if (sol == nullptr || sol->pfeas == 0 || lp_has_basic_primal(node_lp) == 0) return 0;
    if (int st = spx_prepare_basis(env, node_lp, 0, 1); st != 0) return st;
    const std::int32_t n = ws->ncols, m = node_lp->data->nrows;
    env_array<std::int32_t> head(env, m), pos(env, m), col(env, m);
    env_array<double> xb(env, m), frac(env, m), down(env, m), up(env, m), score(env, m);
    if (!head.p || !pos.p || !col.p || !xb.p || !frac.p || !down.p || !up.p || !score.p) return ZLMERR_NO_MEMORY;
    if (int st = spx_get_bhead(env, node_lp, head.p, xb.p); st != 0) return st;
    std::int32_t c = 0;
    for (std::int32_t p = 0; p < m; ++p) {
        const std::int32_t j = head[p];
        if (j < 0 || j >= n || ws->ctype[j] == 'C') continue;
        const double f = xb[p] - std::floor(xb[p]);
        if (f < 0.1 || f > 0.9) continue;
        pos[c] = p;
        col[c] = j;
        frac[c] = f;
        down[c] = up[c] = 0.0;
        ++c;
    }
    if (c == 0) return 0;
    const double epint = param_dbl(env, ZLM_PARAM_EPINT);
    sb_tableau_rows(env, node_lp, c, pos.p, frac.p, down.p, up.p, epint);
    double gap = 1e37;
    if (state != nullptr && state->incumbents != nullptr && node_lp->data->objsense > 0)
        gap = std::min(gap, inc_get_cutoff(env, state->incumbents) - node_objective);
    std::int32_t k = 0;
    for (std::int32_t q = 0; q < c; ++q) {
        if (down[q] >= gap || up[q] >= gap) continue;
        score[k] = 100.0 * std::min(down[q], up[q]) + std::max(down[q], up[q]);
        out[k++] = col[q];
    }
    sort_dbl_desc_int(k, score.p, out, clk_current(env));
    clk_charge(clk_current(env), 9u * static_cast<std::uint64_t>(c) + static_cast<std::uint64_t>(m));
    *count = k;
    return 0;
}

// The linear route: the membership LP over the rows and the column box.
int sep_liftproject_linear(zlmenv* env, zlmlp* problem, zlmlp* node_lp, mip_solve_state* state,
                           cutgen_workspace* workspace, int cut_limit, std::int64_t nonzero_budget, cut_pool_set* set,
                           int thread, int* cuts, std::int64_t* nonzeros, cut_lap_state* lap,
                           const std::int32_t* candidates, std::int32_t candidate_count) {
    const int setting = state != nullptr ? state->cuts.lift_project : param_int(env, ZLM_PARAM_LANDPCUTS);
    std::int64_t tried = 0;
    // Cones outside the node LP: its rows are an outer approximation the
    // linearizations tighten per candidate.
    const bool cone = problem != nullptr && lp_has_qconstr_type(problem) != 0;
    bool fruitful = false;
    const auto finish = [&](int st) {
        if (!cone) {
            cut_lap_state_count_call(env, lap, setting, tried, *cuts);
            return st;
        }
        // A call counts by what the linearizations gave, not by the share
        // of candidates cut: the CGLP of an outer approximation is worth
        // its solves only while they keep finding cone cuts.
        ++lap->calls;
        lap->fruitless = fruitful ? 0 : lap->fruitless + 1;
        if (lap->calls >= lap->pass_limit || lap->fruitless >= kConeFruitlessCalls) lap->disabled = 1;
        return st;
    };
    if ((candidates != nullptr && candidate_count < 1) || cut_limit < 1 || nonzero_budget < 1 || node_lp == nullptr ||
        node_lp->data == nullptr || node_lp->data->nrows == 0 || problem == nullptr || problem->data == nullptr ||
        problem->data->nrows == 0 || lp_has_qobj(node_lp) != 0 || node_lp->qconstrs != nullptr ||
        problem->miqp_side != nullptr || set == nullptr)
        return finish(0);
    cut_pool* pool = cpool_thread_pool(set, thread);
    if (pool == nullptr) return finish(0);
    const std::int64_t limit = setting == 2 ? 100 : setting == 3 ? 2100000000 : 50;

    cutgen_workspace* ws = workspace;
    if (ws == nullptr)
        if (int st = cutgen_ws_create(env, &ws, problem, node_lp, state, 1, 0); st != 0) return finish(st);
    const cutgen_ws_guard release{env, &ws, workspace};
    if (int st = cutgen_setup(env, ws, problem, node_lp, state); st != 0) return finish(st);
    const std::int32_t n = ws->ncols, m = ws->nrows, m0 = ws->nmodel_rows, dim = n + m;
    if (m != node_lp->data->nrows || problem->data->ncols != n) return finish(0);
    detclock* ticks = clk_current(env);
    std::uint64_t work = 0;

    // Candidates, in the order given or by score.
    env_array<std::int32_t> own(env, candidates != nullptr ? 1 : n);
    if (own.p == nullptr) return finish(ZLMERR_NO_MEMORY);
    const std::int32_t* cand = candidates;
    std::int32_t count = candidate_count;
    if (cand == nullptr) {
        double z = 0.0;
        if (int st = lp_get_objval(env, node_lp, &z); st != 0) return finish(0);
        if (int st = choose_candidates(env, node_lp, state, ws, z, own.p, &count); st != 0) return finish(st);
        cand = own.p;
        if (count == 0) return finish(0);
    }

    const double t = std::max(param_dbl(env, ZLM_PARAM_EPRHS), 1e-6);
    const double epint = param_dbl(env, ZLM_PARAM_EPINT);
    lap_space s(env, n, m0, dim);
    if (!s.ok()) return finish(ZLMERR_NO_MEMORY);
    build_subspace(ws, t, &s, &work);
    if (s.ncols == 0 || s.nrows == 0) {
        clk_charge(ticks, work);
        return finish(0);
    }
    if (lap->lp_tick_limit >= 1e75) {
        const double raw = state != nullptr ? static_cast<double>(std::max<std::int64_t>(state->node_relax_ticks, 0)) : 0.0;
        lap->lp_tick_limit = clk_ticks_from_count(static_cast<std::uint64_t>(raw / 50.0 + 5e6));
    }
    if (cone && lap->tick_budget == 0) {
        const double raw = state != nullptr ? static_cast<double>(std::max<std::int64_t>(state->node_relax_ticks, 0)) : 0.0;
        const double budget = 20.0 * (raw + kConeBudgetBase);
        lap->tick_budget = setting >= 3 || budget >= 1.8e19 ? kCountInfinite : static_cast<std::uint64_t>(std::floor(budget));
    }
    lin_pools lin(env);
    if (cone && (cpool_create(env, 100, 1000, kCutDupExact, 0, nullptr, &lin.at[0]) != 0 ||
                 cpool_create(env, 100, 1000, kCutDupExact, 0, nullptr, &lin.at[1]) != 0)) {
        clk_charge(ticks, work);
        return finish(ZLMERR_NO_MEMORY);
    }
    cglp_holder h(env);
    if (int st = build_cglp(env, ws, &s, t, lap->lp_tick_limit, &h, &work); st != 0) {
        clk_charge(ticks, work);
        return finish(st);
    }
    zlmenv* child = h.child;
    const std::int32_t nc = s.ncols, nr = s.nrows;
    // Rows whose right-hand side moves with f.
    env_array<std::int32_t> moving(env, nr), bidx(env, nc), cstat(env, nc), lo_side(env, nc), hi_side(env, nc);
    env_array<double> mrhs(env, nr), lo(env, nc), hi(env, nc);
    env_array<char> lu(env, 2 * static_cast<std::int64_t>(nc));
    env_array<std::int32_t> bcols(env, 2 * static_cast<std::int64_t>(nc));
    env_array<double> bvals(env, 2 * static_cast<std::int64_t>(nc));
    cutgen_row* row = nullptr;
    if (!moving.p || !bidx.p || !cstat.p || !lo_side.p || !hi_side.p || !mrhs.p || !lo.p || !hi.p || !lu.p ||
        !bcols.p || !bvals.p || cutgen_row_create(env, &row, ws) != 0) {
        cutgen_row_free(env, &row);
        return finish(ZLMERR_NO_MEMORY);
    }
    std::int32_t nmoving = 0;
    for (std::int32_t r = 0; r < nr; ++r)
        if (s.breduced[s.rows[r]] != 0.0) moving[nmoving++] = r;
    const double* x = ws->xlp;  // moves when linearizations grow the workspace
    const double selector = param_int(env, kHiddenLapThresholds) >= 2 || setting >= 2 ? kCutgenRelaxed : kCutgenDefaults;
    const int tilt = kConeTilt;
    int status = 0;
    // Per-candidate buffers, grown once and reused.
    std::vector<double> pi_all, y_cglp, point[2], new_val, new_lo, lin_val;
    std::vector<std::int32_t> rstat_all, ws_rows, new_ind, choice_all, bstat_all, lin_ind;
    std::vector<std::int64_t> new_beg;
    std::vector<char> new_sense;
    std::vector<const cut_record*> new_cuts;
    for (std::int32_t q = 0; q < count && status == 0; ++q) {
        if (*cuts >= cut_limit || *nonzeros >= nonzero_budget || tried >= limit) break;
        if (int term = lim_check_termination(env); term != 0) {
            status = lim_limit_status_for_mip(term);
            break;
        }
        if (cone && lap->tick_budget != kCountInfinite && lap->ticks_used > lap->tick_budget) {
            lap->disabled = 1;
            break;
        }
        const std::int32_t j = cand[q];
        if (j < 0 || j >= n) continue;
        const double f = x[j] - std::floor(x[j]);
        if (f < 0.1 || f > 0.9 || s.col_of[j] < 0) continue;
        ++tried;
        const std::uint64_t ticks_before = clk_count(ticks);
        const std::int32_t yj = s.col_of[j];
        // Objective, moving right-hand sides and the scaled bounds.
        double one = -1.0;
        if ((status = lp_chg_obj(child, h.lp, 1, &yj, &one)) != 0) break;
        for (std::int32_t k = 0; k < nmoving; ++k) {
            const std::int32_t r = moving[k], i = s.rows[r];
            double range = 0.0;
            cut_lap_row_side(ws->sense[i], f, s.breduced[i], s.slack[r], t, &mrhs[k], &range);
        }
        if (nmoving > 0 && (status = lp_chg_rhs(child, h.lp, nmoving, moving.p, mrhs.p)) != 0) break;
        std::int32_t nb = 0;
        for (std::int32_t c = 0; c < nc; ++c) {
            const std::int32_t col = s.cols[c];
            cut_lap_col_bounds(f, x[col], ws->lb_glob[col], ws->ub_glob[col], s.kind[c], t, &lo[c], &hi[c], &lo_side[c],
                       &hi_side[c]);
            if (s.kind[c] == 'F') continue;
            bcols[nb] = c;
            lu[nb] = 'L';
            bvals[nb++] = lo[c];
            bcols[nb] = c;
            lu[nb] = 'U';
            bvals[nb++] = hi[c];
        }
        work += 4u * static_cast<std::uint64_t>(nc) + static_cast<std::uint64_t>(nmoving);
        if (nb > 0 && (status = lp_chg_bds(child, h.lp, nb, bcols.p, lu.p, bvals.p)) != 0) break;
        // Solves: one for a linear problem; with cones, again after each
        // round of linearizations that cut off the CGLP's solution.
        bool separated = false, bounded = false;
        std::int32_t added = 0, dual_rows = 0;
        ws_rows.clear();
        double last_d = -1.0;
        for (int solves = 1;; ++solves) {
            if ((status = lpopt_solve_lp(child, h.lp, nullptr)) != 0) break;
            if (cone) ++lap->cone_solves;
            const int lpstat = h.lp->status;
            int pfeas = 0;
            (void)lp_solninfo(child, h.lp, nullptr, nullptr, &pfeas, nullptr);
            const bool optimal = lpstat == ZLM_STAT_OPTIMAL || lpstat == ZLM_STAT_OPTIMAL_INFEAS;
            const bool usable = optimal || (lpstat == ZLM_STAT_ABORT_DETTIME_LIM && pfeas != 0);
            // Without a usable solve the duals of an earlier one stand; so
            // they do after a solve stopped by its tick limit, whose duals
            // prove nothing.
            if (!usable || (!optimal && separated)) break;
            double z = 0.0;
            if ((status = lp_get_objval(child, h.lp, &z)) != 0) break;
            const double d = f * std::ceil(x[j]) + z;
            if (d > 1e-6) {
                dual_rows = nr + added;
                pi_all.resize(static_cast<std::size_t>(dual_rows));
                rstat_all.resize(static_cast<std::size_t>(dual_rows));
                if ((status = lp_get_pi(child, h.lp, pi_all.data(), 0, dual_rows - 1)) != 0) break;
                // A solve whose basis could not be stored (its copy was
                // refused memory) leaves duals without the statuses the cut
                // is read with: no cut from this disjunction, and no error.
                if ((status = lp_get_base(child, h.lp, cstat.p, rstat_all.data())) != 0) {
                    if (status == ZLMERR_NO_BASIS) status = 0;
                    break;
                }
                separated = true;
            }
            // Linearizations join the workspace's own rows; a workspace
            // that borrows the state's rows cannot take them.
            if (!cone || !ws->own_rows || !optimal || solves >= kConeSolves) break;
            if (d > 1e-6) {
                if (d >= f * (1.0 - f) - 1e-5 || (last_d >= 0.0 && d <= last_d + 1e-5)) break;
                last_d = d;
            }
            // The two disjunctive points of the CGLP's solution.
            y_cglp.resize(static_cast<std::size_t>(nc));
            if ((status = lp_get_x(child, h.lp, y_cglp.data(), 0, nc - 1)) != 0) break;
            if (y_cglp[static_cast<std::size_t>(yj)] - f * x[j] <= std::max(10.0 * t, 1e-5)) break;
            point[0].assign(x, x + n);
            point[1].assign(x, x + n);
            for (std::int32_t c = 0; c < nc; ++c) {
                const std::int32_t col = s.cols[c];
                const double yc = y_cglp[static_cast<std::size_t>(c)];
                point[0][static_cast<std::size_t>(col)] = (x[col] - yc) / (1.0 - f);
                point[1][static_cast<std::size_t>(col)] = yc / f;
            }
            int found = 0;
            for (int side = 0; side < 2 && status == 0; ++side) {
                cpool_clear(env, lin.at[side]);
                cone_cut_counts got;
                status = miqp_cone_cuts(env, state, problem, lin.at[side], point[side].data(), 1e10, kConeModeAlways,
                                        nullptr, &got, miqp_cone_lift_in_use(state));
                found += got.added;
            }
            work += 4u * static_cast<std::uint64_t>(n);
            if (status != 0 || found == 0) break;
            // Each linearization a x <= b' (b' without the dropped columns)
            // becomes the CGLP row of its own point's disjunct
            // (cut_lap_cone_row) when the CGLP's solution violates it,
            // except that
            //  - a singleton on the candidate that already decides a side
            //    tightens the candidate's bound instead, and the candidate
            //    ends;
            //  - one no point of the subspace's box violates is skipped;
            //  - one the LP point violates by more than kConeFarOff goes to
            //    the pool as a cone cut; a lesser violation is tilted.
            std::int32_t round_rows = 0;
            new_beg.clear();
            new_ind.clear();
            new_val.clear();
            new_lo.clear();
            new_cuts.clear();
            new_sense.clear();
            const auto to_pool = [&](const cut_record* cr) {
                int dup = 0;
                const int st = cpool_add_cut_to_pool(env, pool, kCutCone, 0, cr->nnz, 'L', cr->rhs, 1e75, cr->ind,
                                                     cr->val, &dup, nullptr, nullptr);
                if (st == 0 && dup == 0) {
                    ++lap->cone_cuts;
                    fruitful = true;
                }
                return st;
            };
            for (int side = 0; side < 2 && !bounded; ++side) {
                const cut_pool* lp_pool = lin.at[side];
                for (int k = 0; k < lp_pool->count && !bounded; ++k) {
                    const cut_record* cr = lp_pool->items[k];
                    if (cr == nullptr || cr->status < 0 || cr->sense != 'L') continue;
                    work += 3u * static_cast<std::uint64_t>(cr->nnz);
                    if (cr->nnz == 1) {
                        if (cr->ind[0] != j) continue;
                        double r = 0.0;
                        const char kind = cut_lap_cone_singleton(cr->val[0], 'L', cr->rhs, x[j], epint, t, &r);
                        if (kind == 0) continue;
                        double& b = kind == 'U' ? ws->ub_glob[j] : ws->lb_glob[j];
                        if ((kind == 'U' && r < b) || (kind == 'L' && r > b)) {
                            b = r;
                            if (state != nullptr && state->global_lb != nullptr && state->global_ub != nullptr) {
                                if (state->lock_ready != 0) bc_state_lock(env, state, 1);
                                if (kind == 'U') state->global_ub[j] = std::min(state->global_ub[j], r);
                                else state->global_lb[j] = std::max(state->global_lb[j], r);
                                if (state->lock_ready != 0) bc_state_unlock(state);
                            }
                            ++lap->cone_bounds;
                            fruitful = true;
                        }
                        bounded = true;
                        break;
                    }
                    double act = 0.0, bred = cr->rhs, ay = 0.0, akept = 0.0, amax = 0.0;
                    bool finite = true;
                    for (int e = 0; e < cr->nnz; ++e) {
                        const std::int32_t col = cr->ind[e];
                        const double a = cr->val[e];
                        act += a * x[col];
                        if (s.col_of[col] < 0) {
                            bred -= a * s.fixed[col];
                            continue;
                        }
                        akept += a * x[col];
                        ay += a * y_cglp[static_cast<std::size_t>(s.col_of[col])];
                        const double bd = a > 0.0 ? ws->ub_glob[col] : ws->lb_glob[col];
                        if (std::fabs(bd) >= kInfBound) finite = false;
                        else amax += a * bd;
                    }
                    if (finite && amax <= bred + t) {
                        ++lap->cone_redundant;
                        continue;
                    }
                    const double v_all = act - cr->rhs, v = std::max(v_all, akept - bred);
                    // Far off at the LP point: a cone cut of its own, too
                    // steep to tilt into the CGLP; untilted, any violated
                    // row would make its disjunct exclude the LP point.
                    if (v_all > kConeFarOff || (tilt == 0 && v > t)) {
                        if ((status = to_pool(cr)) != 0) break;
                        continue;
                    }
                    double cj = 0.0, rhs = 0.0;
                    char row_sense = 'L';
                    int tilted = 0;
                    cut_lap_cone_row(side, f, x[j], v, bred - akept, bred, t, tilt, &cj, &rhs, &row_sense, &tilted);
                    double aj = cj;
                    for (int e = 0; e < cr->nnz; ++e)
                        if (cr->ind[e] == j) aj += cr->val[e];
                    if (std::fabs(aj) <= 1e-10) aj = 0.0;
                    // Only rows the CGLP's solution violates join it.
                    const double lhs = ay + cj * y_cglp[static_cast<std::size_t>(yj)];
                    if (row_sense == 'L' ? lhs <= rhs + t : lhs >= rhs - t) continue;
                    lap->cone_tilted += tilted;
                    new_sense.push_back(row_sense);
                    new_beg.push_back(static_cast<std::int64_t>(new_ind.size()));
                    for (int e = 0; e < cr->nnz; ++e) {
                        const std::int32_t c = s.col_of[cr->ind[e]];
                        if (c < 0 || c == yj) continue;
                        new_ind.push_back(c);
                        new_val.push_back(cr->val[e]);
                    }
                    if (aj != 0.0) {
                        new_ind.push_back(yj);
                        new_val.push_back(aj);
                    }
                    new_lo.push_back(rhs);
                    new_cuts.push_back(cr);
                    ++round_rows;
                }
                if (status != 0) break;
            }
            if (bounded) break;
            if (status != 0 || round_rows == 0) break;
            // The linearizations join the workspace too, so that the
            // extraction can combine them like any other row.
            std::int64_t want = 0;
            for (const cut_record* cr : new_cuts) want += cr->nnz + 1;
            if ((status = cutgen_ws_reserve(env, ws, round_rows, want)) != 0) break;
            x = ws->xlp;
            for (const cut_record* cr : new_cuts) {
                cutgen_ws_append_row(ws, cr->nnz, cr->ind, cr->val, 'L', 0, cr->rhs, ticks);
                ws_rows.push_back(ws->nrows - 1);
            }
            if ((status = lp_add_rows(child, h.lp, 0, round_rows, static_cast<std::int64_t>(new_ind.size()),
                                      new_lo.data(), new_sense.data(), new_beg.data(), new_ind.data(), new_val.data(),
                                      nullptr, nullptr)) != 0)
                break;
            added += round_rows;
            lap->cone_rows += round_rows;
            if ((status = chg_flush(child, h.lp)) != 0) break;
            work += 2u * static_cast<std::uint64_t>(new_ind.size()) + 10u * static_cast<std::uint64_t>(round_rows);
        }
        // A bound from a singleton settles the candidate: no cut.
        if (bounded) separated = false;
        bool used_lin = false;
        if (status == 0 && separated) {
            // Rows appended after the duals were read stand basic.
            const std::int32_t dim_now = n + ws->nrows;
            choice_all.resize(static_cast<std::size_t>(dim_now));
            bstat_all.resize(static_cast<std::size_t>(dim_now));
            for (std::int32_t k = 0; k < dim_now; ++k) {
                choice_all[static_cast<std::size_t>(k)] = k < dim ? s.side[k] : 0;
                bstat_all[static_cast<std::size_t>(k)] = k < dim ? s.status[k] : ZLM_BASIC;
            }
            for (std::int32_t c = 0; c < nc; ++c) {
                const std::int32_t col = s.cols[c];
                bstat_all[static_cast<std::size_t>(col)] = cstat[c];
                choice_all[static_cast<std::size_t>(col)] =
                    cstat[c] == ZLM_AT_LOWER ? lo_side[c] : cstat[c] == ZLM_AT_UPPER ? hi_side[c] : 1;
            }
            for (std::int32_t r = 0; r < nr; ++r) bstat_all[static_cast<std::size_t>(n + s.rows[r])] = rstat_all[static_cast<std::size_t>(r)];
            for (std::int32_t r = nr; r < dual_rows; ++r)
                bstat_all[static_cast<std::size_t>(n + ws_rows[static_cast<std::size_t>(r - nr)])] = rstat_all[static_cast<std::size_t>(r)];
            // The accumulator spans the workspace as it stands now.
            if (ws->nrows > m) {
                cutgen_row_free(env, &row);
                if ((status = cutgen_row_create(env, &row, ws)) != 0) break;
            }
            const auto accumulate = [&](double scale) {
                cutgen_row_clear(row, ticks);
                for (std::int32_t r = 0; r < nr; ++r)
                    if (std::fabs(pi_all[static_cast<std::size_t>(r)]) > kDualZero)
                        cutgen_row_add_ws_row(row, ws, s.rows[r], ticks, -scale * pi_all[static_cast<std::size_t>(r)]);
                for (std::int32_t r = nr; r < dual_rows; ++r) {
                    const double p = pi_all[static_cast<std::size_t>(r)];
                    if (std::fabs(p) <= kConeDualZero) continue;
                    cutgen_row_add_ws_row(row, ws, ws_rows[static_cast<std::size_t>(r - nr)], ticks, -scale * p);
                    used_lin = true;
                }
            };
            accumulate(1.0);
            // The CGLP's rows of linearizations carry a term in y_j the
            // problem's rows do not, so the combination of the problem's
            // rows may reach x_j with a coefficient short of 1; any positive
            // multiple of a valid combination is one too.
            const double cj = cutgen_row_coef(row, j, ticks);
            if (cj > 1e-8 && cj < 0.9999999999) accumulate(1.0 / cj);
            work += static_cast<std::uint64_t>(dim_now) + 2u * static_cast<std::uint64_t>(dual_rows);
        }
        one = 0.0;
        if (status == 0) status = lp_chg_obj(child, h.lp, 1, &yj, &one);
        // The CGLP's rows of linearizations are not the workspace's copies
        // (the y_j term, the tilt), so a combination that took them holds
        // a valid row but not necessarily one the vertex makes fractional
        // in x_j; the generator gets it only when it is.
        bool row_ok = status == 0 && separated && std::fabs(cutgen_row_coef(row, j, ticks) - 1.0) <= 1e-10;
        if (row_ok && used_lin && cut_lap_cone_integral(row, j, ws, choice_all.data(), ticks) == 0) {
            row_ok = false;
            ++lap->cone_refused;
        }
        if (row_ok) {
            int type = -1;
            double sc = 0.0;
            const int before = *cuts;
            status = cutgen_run_types_add(env, state, ws, pool, row, 0, 0.9999, used_lin ? kCutgenRelaxed : selector, x,
                                          ws->xinc, ws->lb_glob, ws->ub_glob, ws->redcost, bstat_all.data(),
                                          choice_all.data(), 1 << 4, kCutLiftProject, &type, nullptr, &sc, cuts,
                                          nonzeros);
            if (used_lin && *cuts > before) {
                lap->cone_lap_cuts += *cuts - before;
                fruitful = true;
            }
        }
        // No cut from a combination that took linearizations: those the
        // LP point violates clearly are cone cuts in their own right.
        for (std::int32_t r = nr; status == 0 && separated && !row_ok && used_lin && r < dual_rows; ++r) {
            if (std::fabs(pi_all[static_cast<std::size_t>(r)]) <= kConeDualZero) continue;
            const std::int32_t w = ws_rows[static_cast<std::size_t>(r - nr)];
            double act = 0.0;
            lin_ind.clear();
            lin_val.clear();
            for (std::int64_t k = ws->row_beg[w]; k < ws->row_end[w]; ++k) {
                const std::int32_t col = ws->row_ind[k];
                if (col >= n) continue;
                lin_ind.push_back(col);
                lin_val.push_back(ws->row_val[k]);
                act += ws->row_val[k] * x[col];
            }
            const double slack = ws->sense[w] == 'G' ? act - ws->rhs[w] : ws->rhs[w] - act;
            work += 2u * lin_ind.size();
            if (slack >= -kConeFailedOff) continue;
            int dup = 0;
            status = cpool_add_cut_to_pool(env, pool, kCutCone, 0, static_cast<std::int32_t>(lin_ind.size()),
                                           ws->sense[w], ws->rhs[w], 1e75, lin_ind.data(), lin_val.data(), &dup,
                                           nullptr, nullptr);
            if (status == 0 && dup == 0) {
                ++lap->cone_cuts;
                fruitful = true;
            }
        }
        // The linearizations leave the CGLP and the workspace with their
        // candidate.
        if (added > 0) {
            const int rc = lp_del_rows(child, h.lp, nr, nr + added - 1);
            if (status == 0) status = rc;
        }
        if (ws->nrows > m) {
            cutgen_ws_drop_added_rows(env, ws);
            x = ws->xlp;
        }
        if (cone) lap->ticks_used += clk_count(ticks) - ticks_before;
    }
    cutgen_row_free(env, &row);
    clk_charge(ticks, work);
    return finish(status);
}

}  // namespace

int sep_liftproject(zlmenv* env, zlmlp* problem, zlmlp* node_lp, mip_solve_state* state, cutgen_workspace* workspace,
                    int cut_limit, std::int64_t nonzero_budget, cut_pool_set* set, int thread, int* cuts,
                    std::int64_t* nonzeros, cut_lap_state* lap, const std::int32_t* candidates,
                    std::int32_t candidate_count) {
    *cuts = 0;
    *nonzeros = 0;
    if (!cut_lap_can_separate(lap, problem)) return 0;
    return sep_liftproject_linear(env, problem, node_lp, state, workspace, cut_limit, nonzero_budget, set, thread,
                                  cuts, nonzeros, lap, candidates, candidate_count);
}

}  // namespace zelmo
