// Covers from conflicts: sets of fixings of fractional binaries that the
// model rows and the global bounds cannot satisfy together are searched as
// a small MIP over Farkas multipliers in a child environment. Each conflict
// is solved again as an LP for its row multipliers; the model rows summed
// with them give one row, from which the cover-family derivation makes the
// cuts. Only model rows and global bounds enter the sum, so every cut holds
// in the whole search; the point only steers which conflicts are looked
// for.
#include <algorithm>
#include <climits>
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "lpopt/mip_drivers.hpp"
#include "mip/cuts/covers/cover.hpp"
#include "mip/cuts/generators/cutgen.hpp"
#include "mip/cuts/generators/cutgen_internal.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/heur/heur.hpp"
#include "mip/heur/submip_heur.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_results.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/search/search.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr double kInf = 1e20;
constexpr double kTiny = 1e-10;
constexpr double kAtZero = 1e-5, kAtOne = 0.99999;
// A fixing multiplier may be positive only while its binary is; the link
// F <= 1000 Z carries that, and Farkas multipliers scale freely.
constexpr double kLink = 1000.0;
// The no-good of the fixings sums x_j over columns fixed at 0 and 1 - x_j
// over those fixed at 1, at least 1 at every feasible point; below 0.9 at
// the node point it cuts the point off by more than 0.1.
constexpr double kCutoff = 0.9;
constexpr int kMaxConflicts = 20;
constexpr int kMaxSolves = 20;
constexpr std::int32_t kMaxFractional = 100;
constexpr int kParamNoRootTask = 2132;
// Generators of the derivation: 0, 1, 3, 5 and 6 when aggressive, else the
// cover generator alone.
constexpr int kWideGenerators = 107, kCoverGenerator = 2;

bool binary(const cutgen_workspace* ws, std::int32_t j) { return ws->ctype[j] == 'B'; }
bool at_point_bound(const cutgen_workspace* ws, std::int32_t j) {
    return binary(ws, j) && (ws->xlp[j] < kAtZero || ws->xlp[j] > kAtOne);
}
// Model rows: structural entries first, the slack entry last ('E' rows
// have none).
std::int64_t structural_end(const cutgen_workspace* ws, std::int32_t i) {
    return ws->row_end[i] - (ws->sense[i] == 'E' ? 0 : 1);
}
bool usable_sense(char s) { return s == 'L' || s == 'G' || s == 'E'; }
double slack_value(const cutgen_workspace* ws, std::int32_t i) {
    return ws->sense[i] == 'E' ? 0.0 : ws->xlp[ws->ncols + i];
}
// The sign a row's multiplier takes in the ">=" form of the Farkas system.
double orientation(char s) { return s == 'L' ? -1.0 : 1.0; }

// Column blocks of the auxiliary model.
struct blocks {
    std::int32_t m, n;
    std::int32_t u(std::int32_t i) const { return i; }
    std::int32_t o() const { return m; }
    std::int32_t vl(std::int32_t j) const { return m + 1 + j; }
    std::int32_t vu(std::int32_t j) const { return m + 1 + n + j; }
    std::int32_t f0(std::int32_t j) const { return m + 1 + 2 * n + j; }
    std::int32_t f1(std::int32_t j) const { return m + 1 + 3 * n + j; }
    std::int32_t z0(std::int32_t j) const { return m + 1 + 4 * n + j; }
    std::int32_t z1(std::int32_t j) const { return m + 1 + 5 * n + j; }
    std::int32_t total() const { return m + 1 + 6 * n; }
};

// Rows of the auxiliary model, gathered row-wise before one addition into
// room the builder sizes beforehand.
struct row_list {
    double* rhs;
    char* sense;
    std::int64_t* beg;
    std::int32_t* ind;
    double* val;
    std::int32_t rows = 0;
    std::int64_t nnz = 0;
    void open(double r, char s) {
        rhs[rows] = r;
        sense[rows] = s;
        beg[rows++] = nnz;
    }
    void put(std::int32_t j, double v) {
        ind[nnz] = j;
        val[nnz++] = v;
    }
};

}  // namespace

int coverfam_count_support(zlmenv* env, const cutgen_workspace* ws, double threshold, std::int32_t* rows,
                           std::int32_t* cols) {
    *rows = 0;
    *cols = 0;
    const std::int32_t n = ws->ncols, m = ws->nmodel_rows;
    env_array<double> lb(env, n), ub(env, n);
    // 0 unmarked, 1 fixed, 2 selected.
    env_array<char> mark(env, n);
    if (lb.p == nullptr || ub.p == nullptr || mark.p == nullptr) return ZLMERR_NO_MEMORY;
    std::uint64_t work = 7u * static_cast<std::uint64_t>(n) + 8u * static_cast<std::uint64_t>(m);
    for (std::int32_t j = 0; j < n; ++j) {
        lb[j] = ws->lb_glob[j];
        ub[j] = ws->ub_glob[j];
        mark[j] = 0;
        if (!binary(ws, j)) continue;
        if (ws->xlp[j] < kAtZero) {
            lb[j] = ub[j] = 0.0;
            mark[j] = 1;
        } else if (ws->xlp[j] > kAtOne) {
            lb[j] = ub[j] = 1.0;
            mark[j] = 1;
        }
    }
    detclock* ticks = clk_current(env);
    std::int32_t counted = 0;
    for (std::int32_t i = 0; i < m; ++i) {
        const char s = ws->sense[i];
        if (!usable_sense(s)) continue;
        const std::int64_t b = ws->row_beg[i], e = structural_end(ws, i);
        const auto len = static_cast<std::int32_t>(e - b);
        work += 2u * static_cast<std::uint64_t>(len);
        // A row whose least activity over the bounds already meets its side
        // holds every column at the bound that gives that least activity.
        bool forcing = false;
        for (int negate = 0; negate < 2 && !forcing; ++negate) {
            if (negate == 0 ? s == 'G' : s == 'L') continue;
            double least = 0.0;
            std::int32_t infinite = 0;
            mpre_row_activity_bound(len, ws->row_ind + b, ws->row_val + b, lb.p, ub.p, negate, &least, &infinite,
                                    ticks);
            const double side = negate != 0 ? -ws->rhs[i] : ws->rhs[i];
            forcing = infinite == 0 && least > side - kTiny;
        }
        if (forcing) {
            for (std::int64_t k = b; k < e; ++k) mark[ws->row_ind[k]] = 1;
            continue;
        }
        if (slack_value(ws, i) > threshold) continue;
        ++counted;
        for (std::int64_t k = b; k < e; ++k)
            if (mark[ws->row_ind[k]] == 0) mark[ws->row_ind[k]] = 2;
    }
    std::int32_t selected = 0;
    for (std::int32_t j = 0; j < n; ++j) selected += mark[j] == 2;
    clk_charge(ticks, work + static_cast<std::uint64_t>(n));
    *rows = counted;
    *cols = selected;
    return 0;
}

int coverfam_build_model(zlmenv* env, zlmenv* child, const cutgen_workspace* ws, double threshold, zlmlp** out,
                         std::int32_t* col_of) {
    *out = nullptr;
    const std::int32_t n = ws->ncols, m = ws->nmodel_rows;
    if (static_cast<std::int64_t>(m) + 1 + 6 * static_cast<std::int64_t>(n) > INT_MAX) return 0;
    const blocks B{m, n};
    const std::int32_t N = B.total();
    env_array<double> adj(env, m), lb(env, N), ub(env, N), obj(env, N);
    env_array<char> in_model(env, m), ctype(env, N);
    env_array<std::int32_t> free_count(env, m), col_count(env, std::int64_t{n} + 1);
    if (adj.p == nullptr || lb.p == nullptr || ub.p == nullptr || obj.p == nullptr || in_model.p == nullptr ||
        ctype.p == nullptr || free_count.p == nullptr || col_count.p == nullptr)
        return ZLMERR_NO_MEMORY;
    std::uint64_t work = 0;

    // 1. Which rows enter: those with a column the point leaves open and a
    // slack within the threshold, with the columns the point holds at 1
    // moved to the right-hand side.
    std::int64_t entries = 0;
    for (std::int32_t i = 0; i < m; ++i) {
        in_model[i] = 0;
        free_count[i] = 0;
        adj[i] = ws->rhs[i];
        if (!usable_sense(ws->sense[i])) continue;
        const std::int64_t b = ws->row_beg[i], e = structural_end(ws, i);
        for (std::int64_t k = b; k < e; ++k) {
            const std::int32_t j = ws->row_ind[k];
            if (!at_point_bound(ws, j)) ++free_count[i];
            else if (ws->xlp[j] > 0.5) adj[i] -= ws->row_val[k];
        }
        work += static_cast<std::uint64_t>(e - b);
        if (free_count[i] > 0 && slack_value(ws, i) <= threshold) {
            in_model[i] = 1;
            entries += free_count[i];
        }
    }

    // 2. Columns: continuous on [0, 1e20], then each block's bounds.
    for (std::int32_t k = 0; k < N; ++k) {
        lb[k] = 0.0;
        ub[k] = kInf;
        obj[k] = 0.0;
        ctype[k] = 'C';
    }
    for (std::int32_t i = 0; i < m; ++i) {
        if (in_model[i] == 0) ub[B.u(i)] = 0.0;
        else if (ws->sense[i] == 'E') lb[B.u(i)] = -kInf;
    }
    ub[B.o()] = 0.0;
    for (std::int32_t j = 0; j < n; ++j) {
        ub[B.f0(j)] = ub[B.f1(j)] = ub[B.z0(j)] = ub[B.z1(j)] = 0.0;
        ctype[B.z0(j)] = ctype[B.z1(j)] = 'B';
    }

    // Columns to model rows (the open columns of rows that enter).
    for (std::int32_t j = 0; j <= n; ++j) col_count[j] = 0;
    for (std::int32_t i = 0; i < m; ++i) {
        if (in_model[i] == 0) continue;
        for (std::int64_t k = ws->row_beg[i]; k < structural_end(ws, i); ++k)
            if (!at_point_bound(ws, ws->row_ind[k])) ++col_count[ws->row_ind[k] + 1];
    }
    for (std::int32_t j = 0; j < n; ++j) col_count[j + 1] += col_count[j];
    env_array<std::int32_t> col_row(env, entries);
    env_array<double> col_val(env, entries);
    env_array<std::int64_t> fill(env, n);
    if (col_row.p == nullptr || col_val.p == nullptr || fill.p == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t j = 0; j < n; ++j) fill[j] = col_count[j];
    for (std::int32_t i = 0; i < m; ++i) {
        if (in_model[i] == 0) continue;
        for (std::int64_t k = ws->row_beg[i]; k < structural_end(ws, i); ++k) {
            const std::int32_t j = ws->row_ind[k];
            if (at_point_bound(ws, j)) continue;
            col_row[fill[j]] = i;
            col_val[fill[j]++] = ws->row_val[k];
        }
    }
    work += 3u * static_cast<std::uint64_t>(entries) + 2u * static_cast<std::uint64_t>(n + m);
    auto incident = [&](std::int32_t j) { return col_count[j + 1] > col_count[j]; };

    // 3. The fixings a column may take, with their links and the no-good
    // objective; a column in no model row takes none (its blocks stay 0).
    // Room: three links per column, one equality per column and the
    // normalisation; entries of the links, of the equalities (the model
    // entries and four blocks per column) and of the normalisation.
    const std::int64_t row_room = 4 * static_cast<std::int64_t>(n) + 1;
    const std::int64_t nnz_room = 10 * static_cast<std::int64_t>(n) + entries + m + 3 * static_cast<std::int64_t>(n);
    env_array<double> r_rhs(env, row_room), r_val(env, nnz_room);
    env_array<char> r_sense(env, row_room);
    env_array<std::int64_t> r_beg(env, row_room);
    env_array<std::int32_t> r_ind(env, nnz_room);
    if (r_rhs.p == nullptr || r_val.p == nullptr || r_sense.p == nullptr || r_beg.p == nullptr || r_ind.p == nullptr)
        return ZLMERR_NO_MEMORY;
    row_list rows{r_rhs.p, r_sense.p, r_beg.p, r_ind.p, r_val.p};
    std::int32_t fixable = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        if (!binary(ws, j) || at_point_bound(ws, j) || !incident(j)) continue;
        const double x = ws->xlp[j];
        const bool down = x <= 0.5000000001, up = x >= 0.4999999999;
        if (down) {
            ub[B.f0(j)] = kInf;
            ub[B.z0(j)] = 1.0;
            if (x > kAtZero) obj[B.z0(j)] = x;
            rows.open(0.0, 'L');
            rows.put(B.f0(j), 1.0);
            rows.put(B.z0(j), -kLink);
        }
        if (up) {
            ub[B.f1(j)] = kInf;
            ub[B.z1(j)] = 1.0;
            if (1.0 - x > kAtZero) obj[B.z1(j)] = 1.0 - x;
            rows.open(0.0, 'L');
            rows.put(B.f1(j), 1.0);
            rows.put(B.z1(j), -kLink);
        }
        if (down && up) {
            rows.open(1.0, 'L');
            rows.put(B.z0(j), 1.0);
            rows.put(B.z1(j), 1.0);
        }
        fixable += down || up;
    }
    clk_charge(clk_current(env), work + static_cast<std::uint64_t>(N));
    work = 0;
    if (fixable == 0) return 0;

    // 6 (before the rows, so that fixed blocks get no entries). A model row
    // with one open column is a bound on it: when no tighter than the
    // global bound its multiplier adds nothing the bound's cannot; when
    // tighter, it takes the place of the bound's multiplier.
    for (std::int32_t j = 0; j < n; ++j) {
        if (!incident(j)) continue;
        const double l = ws->lb_glob[j], u = ws->ub_glob[j];
        if (l > -kInf) ub[B.vl(j)] = kInf;
        else ub[B.vl(j)] = 0.0;
        if (u < kInf) ub[B.vu(j)] = kInf;
        else ub[B.vu(j)] = 0.0;
        double lo = -kInf, hi = kInf;
        for (std::int64_t p = col_count[j]; p < col_count[j + 1]; ++p) {
            const std::int32_t i = col_row[p];
            if (free_count[i] != 1) continue;
            const double a = col_val[p];
            if (std::fabs(a) <= kTiny) continue;
            const char s = ws->sense[i];
            const double r = adj[i] / a;
            const bool upper = s == 'E' || (s == 'L') == (a > 0);
            const bool lower = s == 'E' || !upper;
            if (upper) hi = std::min(hi, r);
            if (lower) lo = std::max(lo, r);
            if (s != 'E' && ((upper && r > u - 1e-9) || (lower && r < l + 1e-9))) ub[B.u(i)] = 0.0;
        }
        work += static_cast<std::uint64_t>(col_count[j + 1] - col_count[j]);
        if (lo > l + 1e-9) ub[B.vl(j)] = 0.0;
        if (hi < u - 1e-9) ub[B.vu(j)] = 0.0;
    }
    for (std::int32_t j = 0; j < n; ++j) {
        if (incident(j)) continue;
        ub[B.vl(j)] = ub[B.vu(j)] = 0.0;
    }
    auto open_col = [&](std::int32_t k) { return ub[k] > 0.0 || lb[k] < 0.0; };

    // 4. One equality per open column in a model row: the multipliers sum
    // to the zero vector on it.
    for (std::int32_t j = 0; j < n; ++j) {
        if (!incident(j)) continue;
        rows.open(0.0, 'E');
        for (std::int64_t p = col_count[j]; p < col_count[j + 1]; ++p) {
            const std::int32_t i = col_row[p];
            if (open_col(B.u(i))) rows.put(B.u(i), orientation(ws->sense[i]) * col_val[p]);
        }
        if (open_col(B.vl(j))) rows.put(B.vl(j), 1.0);
        if (open_col(B.vu(j))) rows.put(B.vu(j), -1.0);
        if (open_col(B.f0(j))) rows.put(B.f0(j), -1.0);
        if (open_col(B.f1(j))) rows.put(B.f1(j), 1.0);
        work += 4u + static_cast<std::uint64_t>(col_count[j + 1] - col_count[j]);
    }

    // 5. The normalisation: the sides sum to 1 (a positive value proves
    // the fixings infeasible).
    rows.open(1.0, 'E');
    for (std::int32_t i = 0; i < m; ++i) {
        const double v = orientation(ws->sense[i]) * adj[i];
        if (open_col(B.u(i)) && std::fabs(v) > kTiny) rows.put(B.u(i), v);
    }
    for (std::int32_t j = 0; j < n; ++j) {
        if (!incident(j)) continue;
        const double l = ws->lb_glob[j], u = ws->ub_glob[j];
        if (open_col(B.vl(j)) && std::fabs(l) > kTiny) rows.put(B.vl(j), l);
        if (open_col(B.vu(j)) && std::fabs(u) > kTiny) rows.put(B.vu(j), -u);
        if (open_col(B.f1(j))) rows.put(B.f1(j), 1.0);
    }
    work += 3u * static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(m);
    clk_charge(clk_current(env), work);

    // The child gets the open columns only: a column fixed at 0 is a zero
    // multiplier, and thousands of them would make every node of the
    // child's search pay for the whole problem's width.
    std::int32_t open = 0;
    for (std::int32_t k = 0; k < N; ++k) {
        col_of[k] = open_col(k) ? open : -1;
        if (col_of[k] < 0) continue;
        lb[open] = lb[k];
        ub[open] = ub[k];
        obj[open] = obj[k];
        ctype[open++] = ctype[k];
    }
    for (std::int64_t q = 0; q < rows.nnz; ++q) rows.ind[q] = col_of[rows.ind[q]];
    clk_charge(clk_current(env), static_cast<std::uint64_t>(N) + static_cast<std::uint64_t>(rows.nnz));

    int status = 0;
    zlmlp* lp = lp_create(child, &status, "");
    if (lp == nullptr) return status != 0 ? status : ZLMERR_NO_MEMORY;
    status = lp_new_cols(child, lp, open, obj.p, lb.p, ub.p, nullptr, nullptr);
    if (status == 0)
        status = lp_add_rows(child, lp, 0, rows.rows, rows.nnz, rows.rhs, rows.sense, rows.beg, rows.ind, rows.val,
                             nullptr, nullptr);
    if (status == 0) status = mip_copy_ctype(child, lp, ctype.p);
    if (status != 0) {
        lp_free(child, &lp);
        return status;
    }
    *out = lp;
    return 0;
}

namespace {

// The child, its model and the separator's own workspace, freed on every
// path.
struct coverfam_run {
    zlmenv* env;
    zlmenv* child = nullptr;
    zlmlp* model = nullptr;
    cutgen_workspace* own_ws = nullptr;
    cutgen_row* buf = nullptr;
    // The conflicts: entry j fixes column j at 0, n + j at 1.
    std::int32_t* list[kMaxConflicts] = {};
    std::int32_t length[kMaxConflicts] = {};
    int count = 0;
    explicit coverfam_run(zlmenv* e) : env(e) {}
    int record(const std::int32_t* entries, std::int32_t len) {
        list[count] = mem_env_alloc_array<std::int32_t>(env, len);
        if (list[count] == nullptr) return ZLMERR_NO_MEMORY;
        std::copy(entries, entries + len, list[count]);
        length[count++] = len;
        return 0;
    }
    ~coverfam_run() {
        for (int c = 0; c < count; ++c) mem_free_env(env, &list[c]);
        cutgen_row_free(env, &buf);
        if (model != nullptr) lp_free(child, &model);
        bc_subenv_free(env, &child);
        cutgen_ws_free(env, &own_ws);
    }
    coverfam_run(const coverfam_run&) = delete;
    coverfam_run& operator=(const coverfam_run&) = delete;
};

// Only a lack of memory reaches the dispatcher; any other failure ends
// the separator quietly.
int quiet(int rc) { return rc == ZLMERR_NO_MEMORY ? rc : 0; }

bool has_solution(int s) { return s == ZLMMIP_OPTIMAL || s == ZLMMIP_OPTIMAL_TOL || s == ZLMMIP_SOL_LIM; }

int configure_child(zlmenv* env, zlmenv* child) {
    int rc = 0;
    auto set_int = [&](int id, int v) {
        if (rc == 0) rc = param_set_int(child, id, v);
    };
    set_int(ZLM_PARAM_PROBE, -1);
    set_int(ZLM_PARAM_REPEATPRESOLVE, 0);
    set_int(kParamNoRootTask, -1);
    set_int(ZLM_PARAM_THREADS, 1);
    if (param_int(env, ZLM_PARAM_DATACHECK) != 0) set_int(ZLM_PARAM_DATACHECK, 1);
    if (rc == 0) rc = param_set_long(child, ZLM_PARAM_CUTPASS, -1);
    if (rc == 0) rc = param_set_dbl(child, ZLM_PARAM_EPRHS, 1e-9);
    if (rc == 0) rc = param_set_dbl(child, ZLM_PARAM_EPINT, 0.0);
    return rc;
}

}  // namespace

int sep_lp_coverfam(zlmenv* env, const zlmlp* problem, const zlmlp* node_lp, mip_solve_state* state,
                    const search_controls* controls, cutgen_workspace* workspace, int max_cuts,
                    std::int64_t max_nnz, cut_pool_set* set, int thread, int* cuts, std::int64_t* nonzeros) {
    *cuts = 0;
    *nonzeros = 0;
    detclock* ticks = clk_current(env);
    clk_charge(ticks, 20);
    if (max_cuts < 1 || max_nnz < 1 || problem->data->nrows < 1) return 0;
    if (set == nullptr || node_lp->solution == nullptr || node_lp->solution->x == nullptr) return 0;
    coverfam_run run(env);
    cutgen_workspace* ws = workspace;
    if (ws == nullptr) {
        if (int rc = cutgen_ws_create(env, &run.own_ws, problem, node_lp, state, 0, 0); rc != 0) return quiet(rc);
        ws = run.own_ws;
    }
    if (int rc = cutgen_setup(env, ws, problem, node_lp, state); rc != 0) return quiet(rc);
    if (controls != nullptr && controls->infeas_count > kMaxFractional) return 0;

    const std::int32_t m = ws->nmodel_rows, n = ws->ncols;
    const bool aggressive = state->cuts.covers >= 2 || param_int(env, kParamGubPairs) >= 2;
    const std::int32_t row_cap = std::min(m / 2, aggressive ? 800 : 200);
    const std::int32_t col_cap = std::min(n / 2, aggressive ? 400 : 200);
    double threshold = 1e75;
    std::int32_t rows = 0, cols = 0;
    if (int rc = coverfam_count_support(env, ws, threshold, &rows, &cols); rc != 0) return quiet(rc);
    if (rows > row_cap || cols > col_cap) {
        if (!aggressive) return 0;
        // Only the rows the point makes tight.
        threshold = 1e-6;
        if (int rc = coverfam_count_support(env, ws, threshold, &rows, &cols); rc != 0) return quiet(rc);
        if (rows > row_cap || cols > col_cap) return 0;
    }

    if (int rc = heur_submip_child(env, controls, 1, &run.child); rc != 0) return quiet(rc);
    if (int rc = configure_child(env, run.child); rc != 0) return quiet(rc);
    const blocks B{m, n};
    const std::int32_t N = B.total();
    env_array<std::int32_t> col_of(env, N);
    if (col_of.p == nullptr) return ZLMERR_NO_MEMORY;
    if (int rc = coverfam_build_model(env, run.child, ws, threshold, &run.model, col_of.p); rc != 0) return quiet(rc);
    if (run.model == nullptr) return 0;
    zlmenv* child = run.child;
    zlmlp* model = run.model;
    const long long L = controls != nullptr ? controls->s.submip_node_limit : param_long(env, ZLM_PARAM_SUBMIPNODELIM);
    const long long iterations =
        (L + std::min(m / 2, 200)) * 10 + 2LL * std::min(n / 2, 200);
    int rc = param_set_long(child, ZLM_PARAM_ITLIM, iterations);
    if (rc == 0) rc = param_set_dbl(child, ZLM_PARAM_CUTUP, kCutoff);
    if (rc != 0) return quiet(rc);
    heur_submip_params(child);
    heur_submip_pool_off(child);

    // The conflict search: each solve stops at its next solution, the
    // cutoff keeps to no-goods the point violates, and a better no-good
    // is a new conflict.
    const std::int32_t ncols = model->data->ncols;
    env_array<double> values(env, ncols);
    env_array<std::int32_t> fixings(env, n);
    if (values.p == nullptr || fixings.p == nullptr) return ZLMERR_NO_MEMORY;
    auto value = [&](std::int32_t k) { return col_of[k] >= 0 ? values[col_of[k]] : 0.0; };
    double best = kCutoff;
    std::uint64_t work = 0;
    for (int solve = 0; solve < kMaxSolves && run.count < kMaxConflicts; ++solve) {
        if (solve > 0) {
            const std::int64_t left = L - mip_get_node_cnt(child, model);
            if (left <= 0) break;
            if ((rc = param_set_long(child, ZLM_PARAM_NODELIM, left)) != 0) break;
        }
        if ((rc = lpopt_drive_mip(child, model, nullptr)) != 0) break;
        const int s = model->status;
        if (!has_solution(s) || !inc_problem_has_incumbent(model)) break;
        double v = 1e75;
        if ((rc = inc_get_solution(child, model, &v, values.p, nullptr, 0, -1, 0, ncols - 1)) != 0) break;
        if (v < best) {
            best = v;
            std::int32_t count = 0;
            for (std::int32_t j = 0; j < n; ++j) {
                if (!binary(ws, j)) continue;
                const double f0 = value(B.f0(j)), f1 = value(B.f1(j));
                if (f0 > kAtZero) {
                    if (!(ws->lb_glob[j] == 0.0 && f0 - value(B.vl(j)) < kAtZero)) fixings[count++] = j;
                } else if (f1 > kAtZero) {
                    if (!(ws->ub_glob[j] == 1.0 && f1 - value(B.vu(j)) < kAtZero)) fixings[count++] = n + j;
                }
            }
            work += 4u * static_cast<std::uint64_t>(n);
            if (count > 0 && (rc = run.record(fixings.p, count)) != 0) break;
        }
        if (s != ZLMMIP_SOL_LIM) break;
    }
    clk_charge(ticks, work);
    work = 0;
    if (rc != 0) return quiet(rc);
    if (run.count == 0) return 0;

    // Each conflict as an LP: its fixings held, the least fixing
    // multipliers that still prove it, and the row multipliers they need.
    if ((rc = mip_chg_prob_type(child, model, kProbLp, nullptr)) != 0) return quiet(rc);
    std::int32_t nbin = 0;
    for (std::int32_t j = 0; j < n; ++j) nbin += binary(ws, j);
    env_array<std::int32_t> obj_cols(env, 4 * static_cast<std::int64_t>(nbin)), z_cols(env, 2 * static_cast<std::int64_t>(nbin));
    env_array<double> obj_vals(env, 4 * static_cast<std::int64_t>(nbin)), z_vals(env, 2 * static_cast<std::int64_t>(nbin));
    env_array<char> z_kinds(env, 2 * static_cast<std::int64_t>(nbin));
    if (obj_cols.p == nullptr || z_cols.p == nullptr || obj_vals.p == nullptr || z_vals.p == nullptr ||
        z_kinds.p == nullptr)
        return ZLMERR_NO_MEMORY;
    std::int32_t nobj = 0, nz = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        if (!binary(ws, j)) continue;
        for (std::int32_t k : {B.f0(j), B.f1(j)})
            if (col_of[k] >= 0) obj_cols[nobj] = col_of[k], obj_vals[nobj++] = 1.0;
        for (std::int32_t k : {B.z0(j), B.z1(j)})
            if (col_of[k] >= 0) obj_cols[nobj] = col_of[k], obj_vals[nobj++] = 0.0, z_cols[nz++] = col_of[k];
    }
    for (std::int32_t k = 0; k < nz; ++k) z_kinds[k] = 'B';
    if ((rc = lp_chg_obj(child, model, nobj, obj_cols.p, obj_vals.p)) != 0) return quiet(rc);
    env_array<double> multipliers(env, m);
    if (multipliers.p == nullptr) return ZLMERR_NO_MEMORY;
    if (cutgen_row_create(env, &run.buf, ws) != 0) return ZLMERR_NO_MEMORY;
    cut_pool* pool = cpool_thread_pool(set, thread);
    const int generators = aggressive ? kWideGenerators : kCoverGenerator;
    int added = 0;
    std::int64_t added_nnz = 0;
    for (int c = 0; c < run.count && rc == 0; ++c) {
        if (added >= max_cuts || added_nnz >= max_nnz) break;
        // Every fixing off, then the conflict's on.
        for (std::int32_t k = 0; k < nz; ++k) z_vals[k] = 0.0;
        if ((rc = lp_chg_bds(child, model, nz, z_cols.p, z_kinds.p, z_vals.p)) != 0) break;
        const std::int32_t len = run.length[c];
        for (std::int32_t q = 0; q < len; ++q) {
            const std::int32_t e = run.list[c][q];
            fixings[q] = col_of[e < n ? B.z0(e) : B.z1(e - n)];
            z_vals[q] = 1.0;
        }
        if ((rc = lp_chg_bds(child, model, len, fixings.p, z_kinds.p, z_vals.p)) != 0) break;
        if ((rc = lpopt_solve_lp(child, model, nullptr)) != 0) break;
        if (model->status != ZLM_STAT_OPTIMAL) continue;
        if ((rc = lp_get_x(child, model, values.p, 0, ncols - 1)) != 0) break;
        // The row multipliers by model row.
        std::int32_t k = 0;
        double largest = 0.0;
        for (std::int32_t i = 0; i < m; ++i) {
            double u = value(B.u(i));
            if (std::fabs(u) <= kTiny) u = 0.0;
            multipliers[i] = u;
            if (u == 0.0) continue;
            ++k;
            largest = std::max(largest, std::fabs(u));
        }
        work += 2u * static_cast<std::uint64_t>(m) + 2u * static_cast<std::uint64_t>(len);
        // One row alone is a model row, which the other separators read
        // as it stands.
        if (k < 2) continue;
        const double scale = 1.0 / largest;
        cutgen_row_clear(run.buf, ticks);
        for (std::int32_t i = 0; i < m; ++i) {
            const double u = multipliers[i] * scale;
            if (std::fabs(u) <= kTiny) continue;
            cutgen_row_add_ws_row(run.buf, ws, i, ticks, ws->sense[i] == 'L' ? u : -u);
            work += static_cast<std::uint64_t>(ws->row_end[i] - ws->row_beg[i]);
        }
        // The tightening's status tells whether it changed the row.
        (void)cutgen_row_tighten(env, run.buf, ws, 3);
        rc = cutgen_run_types_add(env, state, ws, pool, run.buf, 0, 0.5, kCutgenDefaults, ws->xlp, ws->xinc,
                                  ws->lb_glob, ws->ub_glob, ws->redcost, ws->bstat, nullptr, generators, kCutCover,
                                  nullptr, nullptr, nullptr, &added, &added_nnz);
    }
    clk_charge(ticks, work);
    *cuts = added;
    *nonzeros = added_nnz;
    return quiet(rc);
}

}  // namespace zelmo
