// The layer between the barrier iteration and its factor: the numeric
// factorization of the normal matrix with the product-form updates of the
// kept-apart dense columns, and the solves M·x = b that apply, in order,
// L⁻¹, the update factors, D⁻¹ with the rule for dropped pivots, the
// transposed update factors in reverse and L⁻ᵀ.
//
// A dropped pivot (D = 0) stands for a direction the factorization could
// not resolve. A value left there that is small against the right-hand
// side and the diagonal is noise and becomes 0; a larger one is divided by
// a tiny stand-in pivot, so the result stays finite but large and the
// iteration sees the trouble.
//
// Split dense columns as border rows (kinds 1 and 2) make the factored
// matrix the bordered K = [M_s A_d; A_d' -Θ_d⁻¹]. Its border pivots are the
// Schur complement -Θ_d⁻¹ - A_d' M_s⁻¹ A_d, which on long heavy columns
// exceeds the assembled -1/θ by a factor of 10⁶ and more (fit2p: pivots up
// to 1.6e6 against diagonals near 1). L·D·L' is then backward stable only to
// that growth times the rounding unit, and M·y = b comes back with a
// relative residual near 1e-9 where the rank-one updates reach 1e-16. One
// pass of refinement against K itself, formed from the columns of A and
// Θ, takes that loss back; the corrected solution is kept only when its
// residual is the smaller one. The first solve of a factorization settles
// whether its later solves skip that check: only when its step contracted.
// A later solve never settles it again, so a right-hand side comes back the
// same whatever was solved before it on the factorization (a pair solve as
// two single ones), except after the first solve.
#include <cmath>
#include <cstring>

#include "barrier/barrier.hpp"
#include "barrier/barrier_records.hpp"
#include "cholesky/cholesky.hpp"
#include "env/env.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

using u64 = std::uint64_t;

constexpr double kDroppedKeep = 0.001;       // above this share of |rhs| + |diag0|: kept
constexpr double kDroppedRelative = 1.84e-13;
constexpr double kDroppedOffset = 1e-8;
constexpr double kCheckShare = 0.001;

// A temporary vector taken only when needed; it frees itself.
struct scratch_vec {
    zlmenv* env = nullptr;
    double* p = nullptr;
    bool take(std::int64_t n) {
        p = mem_env_alloc_array<double>(env, n);
        return p != nullptr;
    }
    ~scratch_vec() { mem_free_env(env, &p); }
};

inline bool reordered(const barrier_work* work) { return work->dense != nullptr && work->dense->kind == 2; }

// One solve for V right-hand sides.
template <int V>
int solve_once(zlmenv* env, barrier_work* work, double* const* sol, const double* const* rhs, int* flag) {
    cholesky_factor* f = work->factor;
    const int n = f->n;
    const int rows = work->state->rows;
    detclock* counter = clk_current(env);
    // The caller's right-hand side is read again at the pivots: keep a copy
    // when it is the solution's own storage.
    scratch_vec keep[V];
    for (int u = 0; u < V; ++u) keep[u].env = env;
    const double* b[V];
    for (int u = 0; u < V; ++u) {
        b[u] = rhs[u];
        if (sol[u] == rhs[u] && n > 0) {
            if (!keep[u].take(n)) return ZLMERR_NO_MEMORY;
            std::memcpy(keep[u].p, rhs[u], sizeof(double) * static_cast<std::size_t>(n));
            b[u] = keep[u].p;
        }
    }
    scratch_vec tmp;
    tmp.env = env;
    const bool perm = reordered(work) && n > 0;
    if (perm && !tmp.take(n)) return ZLMERR_NO_MEMORY;
    for (int u = 0; u < V; ++u) {
        if (perm) {
            for (int j = 0; j < n; ++j) tmp.p[f->iperm[j]] = b[u][j];
            std::memcpy(sol[u], tmp.p, sizeof(double) * static_cast<std::size_t>(n));
        } else if (sol[u] != b[u] && n > 0) {
            std::memmove(sol[u], b[u], sizeof(double) * static_cast<std::size_t>(n));
        }
    }
    if (n > 0) {
        int st = V == 2 ? chol_forward_solve_pair(env, f, sol[0], sol[1]) : chol_forward_solve(env, f, sol[0]);
        if (st != 0) return st;
        for (std::int64_t k = 0; k < f->pf_count; ++k)
            for (int u = 0; u < V; ++u)
                chol_pf_forward(f->pf_len[k], f->pf_index[k], f->pf_value[k], f->pf_mult[k], sol[u], counter);
        double big = 0.0;
        if (flag != nullptr && *flag == 1)
            for (int j = 0; j < n; ++j) big = std::fmax(big, std::fabs(b[0][j]));
        const double* d = f->diag;
        const double* d0 = f->diag_ref;
        for (int u = 0; u < V; ++u) {
            double* x = sol[u];
            for (int j = 0; j < n; ++j) {
                if (d[j] != 0.0) {
                    x[j] /= d[j];
                    continue;
                }
                if (flag != nullptr && *flag == 1 && std::fabs(x[j]) > kCheckShare * big + kCheckShare) *flag = 2;
                if (std::fabs(x[j]) > kDroppedKeep * (std::fabs(b[u][j]) + std::fabs(d0[j])))
                    x[j] /= kDroppedRelative * std::fabs(d0[j]) + kDroppedOffset;
                else
                    x[j] = 0.0;
            }
        }
        clk_charge(counter, 2 * V * static_cast<u64>(n));
        for (std::int64_t k = f->pf_count - 1; k >= 0; --k)
            for (int u = 0; u < V; ++u)
                chol_pf_backward(f->pf_len[k], f->pf_index[k], f->pf_value[k], f->pf_mult[k], sol[u], counter);
        st = V == 2 ? chol_backward_solve_pair(env, f, sol[0], sol[1]) : chol_backward_solve(env, f, sol[0]);
        if (st != 0) return st;
    }
    for (int u = 0; u < V; ++u) {
        if (perm) {
            for (int j = 0; j < n; ++j) tmp.p[f->perm[j]] = sol[u][j];
            std::memcpy(sol[u], tmp.p, sizeof(double) * static_cast<std::size_t>(n));
        }
        for (int j = n; j < rows; ++j) sol[u][j] = 0.0;
    }
    clk_charge(counter, (perm ? 4 : 1) * V * static_cast<u64>(n > rows ? n : rows));
    return 0;
}

// The bordered matrix applied to x (n entries in the order the solves take
// and give: rows in the data's order, then one entry per split column):
// out = K x. Kinds 1 and 2 keep the rows of the data and of the caller's
// vectors in step, so no permutation enters.
void bordered_product(const barrier_work* work, const double* x, double* out, detclock* counter) {
    const barrier_state* st = work->state;
    const bar_dense_split* ds = work->dense;
    const double* theta = work->iter_data->theta;
    const int m = st->rows;
    const int d = ds->split_count;
    for (int i = 0; i < m; ++i) out[i] = theta[st->cols + i] * x[i];
    u64 units = 2 * static_cast<u64>(m);
    for (int j = 0; j < st->cols; ++j) {
        if (ds->mark[j] != 0) continue;
        const std::int64_t b = st->matbeg[j], e = st->matend[j];
        double dot = 0.0;
        for (std::int64_t q = b; q < e; ++q) dot += st->matval[q] * x[st->matind[q]];
        dot *= theta[j];
        for (std::int64_t q = b; q < e; ++q) out[st->matind[q]] += st->matval[q] * dot;
        units += 4 * static_cast<u64>(e - b) + 2;
    }
    for (int c = 0; c < d; ++c) {
        const int j = ds->split_list[c];
        const std::int64_t b = st->matbeg[j], e = st->matend[j];
        const double z = x[m + c];
        double dot = 0.0;
        for (std::int64_t q = b; q < e; ++q) {
            dot += st->matval[q] * x[st->matind[q]];
            out[st->matind[q]] += st->matval[q] * z;
        }
        out[m + c] = dot - z / theta[j];
        units += 4 * static_cast<u64>(e - b) + 2;
    }
    clk_charge(counter, units);
}

// Largest entry of b - K x into r (n entries), returned.
double bordered_residual(const barrier_work* work, const double* b, const double* x, double* r, int n,
                         detclock* counter) {
    bordered_product(work, x, r, counter);
    double big = 0.0;
    for (int i = 0; i < n; ++i) {
        r[i] = b[i] - r[i];
        big = std::fmax(big, std::fabs(r[i]));
    }
    clk_charge(counter, 2 * static_cast<u64>(n));
    return big;
}

// Refinement applies to a border of the normal-equations generator on a
// factor that kept every pivot: a dropped pivot stands for a direction the
// solve deliberately leaves at the stand-in value, which a correction pass
// must not undo. The cone barrier's matrix has terms of its own and is
// left as it is.
bool refines(const barrier_work* work) {
    const bar_dense_split* ds = work->dense;
    const cholesky_factor* f = work->factor;
    if (ds == nullptr || ds->handling != 1 || ds->split_count <= 0 || f->n <= 0) return false;
    if (work->state->kind == 2 || f->n != work->state->rows + ds->split_count) return false;
    for (int j = 0; j < f->n; ++j)
        if (f->diag[j] == 0.0) return false;
    return true;
}

template <int V>
int solve(zlmenv* env, barrier_work* work, double* const* sol, const double* const* rhs, int* flag) {
    if (!refines(work)) return solve_once<V>(env, work, sol, rhs, flag);
    const int n = work->factor->n;
    detclock* counter = clk_current(env);
    clk_charge(counter, static_cast<u64>(n));
    // Per vector: the right-hand side (sol may be its storage), the
    // residual, the correction, and the residual of the corrected solution.
    scratch_vec keep;
    keep.env = env;
    if (!keep.take(4 * static_cast<std::int64_t>(V) * n)) return ZLMERR_NO_MEMORY;
    double* b[V];
    double* r[V];
    double* c[V];
    double* t[V];
    for (int u = 0; u < V; ++u) {
        b[u] = keep.p + (4 * u) * static_cast<std::size_t>(n);
        r[u] = b[u] + n;
        c[u] = r[u] + n;
        t[u] = c[u] + n;
        std::memcpy(b[u], rhs[u], sizeof(double) * static_cast<std::size_t>(n));
    }
    const double* bb[V];
    const double* rr[V];
    for (int u = 0; u < V; ++u) {
        bb[u] = b[u];
        rr[u] = r[u];
    }
    if (int st = solve_once<V>(env, work, sol, bb, flag); st != 0) return st;
    double before[V];
    for (int u = 0; u < V; ++u) before[u] = bordered_residual(work, b[u], sol[u], r[u], n, counter);
    if (int st = solve_once<V>(env, work, c, rr, nullptr); st != 0) return st;
    // How much a refinement step gains is the factor's: its growth times
    // the rounding unit, whatever the right-hand side. When the first solve
    // of this factorization cut the residual at least in half, the later
    // solves take their step without forming K x again (the check is one
    // of the solve's two products with K; fit2p's K has more entries than
    // its factor). When it did not, every later solve checks its own step
    // and none of them settles the question anew: otherwise whether a
    // right-hand side is corrected would hang on which others came before
    // it, and a pair solve would differ from the two single ones. A
    // correction with an entry that is not finite is never taken.
    cholesky_factor* f = work->factor;
    const bool settled = f->refine_stamp == f->factorizations;
    const bool trusted = settled && f->refine_contracts != 0;
    bool contracts = true;
    for (int u = 0; u < V; ++u) {
        bool finite = true;
        for (int i = 0; i < n; ++i) {
            c[u][i] += sol[u][i];
            finite = finite && std::fabs(c[u][i]) <= 1.7976931348623157e308;
        }
        bool take = false;
        if (trusted) {
            take = finite;
        } else {
            // Kept only when it lowers the residual; a NaN residual never does.
            const double after = bordered_residual(work, b[u], c[u], t[u], n, counter);
            take = after < before[u];
            contracts = contracts && after <= 0.5 * before[u];
        }
        if (take) std::memcpy(sol[u], c[u], sizeof(double) * static_cast<std::size_t>(n));
    }
    if (!settled) {
        f->refine_stamp = f->factorizations;
        f->refine_contracts = contracts ? 1 : 0;
    }
    clk_charge(counter, 3 * V * static_cast<u64>(n));
    return 0;
}

}  // namespace

int bar_factor_normal(zlmenv* env, barrier_work* work) {
    cholesky_factor* f = work->factor;
    f->pf_count = 0;
    f->pivot_ratio = 1.0;
    f->min_pivot = 1e75;
    f->neg_pivots = 0;
    f->dropped_pivots = 0;
    detclock* counter = clk_current(env);
    if (f->n > 0) {
        // The cone barrier's columns cost a walk of each row's columns and
        // cones; with a team they are formed on every member first, since
        // a factorization whose work sits in a few wide panels forms their
        // columns on one member only.
        // The team is the one the numeric part was set up for, which a
        // small factor keeps at one thread whatever the factor was made for.
        const int team = bar_part_count(work);
        if (work->state->kind == 2 && work->iter_data != nullptr && work->iter_data->col_map != nullptr &&
            team > 1 && f->out_of_core == 0)
            if (int st = chol_cone_normal_form(env, work, team); st != 0) return st;
        chol_factor_ctx ctx{work, f, nullptr, 1.0, nullptr, nullptr};
        const int st = chol_refactor(&ctx, counter);
        f->formed_valid = 0;
        if (st != 0) return st;
    }
    const bar_dense_split* dense = work->dense;
    if (dense == nullptr || dense->apart_count == 0) return 0;
    const barrier_iter_data* it = work->iter_data;
    // The cone barrier's own weights (its rank-one record, or no cone at
    // all); a hand-made set of pair vectors takes the road below.
    if (work->state->kind == 2 && it->col_map != nullptr && it->pair_vectors == nullptr)
        return chol_cone_apart_updates(env, work);
    // The cone barrier chooses the weights: a cone's head folds in its
    // pair of terms, the other members of a cone the cone's shared weight,
    // an ordinary column its own.
    const bool cone_weights = work->state->kind == 2 && it->col_map != nullptr;
    for (std::int32_t k = 0; k < dense->apart_count; ++k) {
        const std::int32_t j = dense->apart_list[k];
        int st = 0;
        if (!cone_weights) {
            st = chol_pf_update_column(env, work, j, it->gvec, it->theta[j]);
        } else {
            const std::int32_t c = it->col_map[j];
            if (c == ~j)
                st = chol_pf_update_pair(env, work, j);
            else
                st = chol_pf_update_column(env, work, j, it->gvec, c < 0 ? it->shared_weight[-c - 1] : it->col_weight[j]);
        }
        if (st != 0) return st;
    }
    clk_charge(counter, 3 * static_cast<u64>(dense->apart_count));
    return 0;
}

int bar_factor_solve(zlmenv* env, barrier_work* work, double* sol, const double* rhs) {
    double* s[1] = {sol};
    const double* b[1] = {rhs};
    return solve<1>(env, work, s, b, nullptr);
}

int bar_factor_solve_single(zlmenv* env, barrier_work* work, double* sol, const double* rhs) {
    double* s[1] = {sol};
    const double* b[1] = {rhs};
    return solve_once<1>(env, work, s, b, nullptr);
}

int bar_factor_solve_check(zlmenv* env, barrier_work* work, double* sol, const double* rhs, int* flag) {
    double* s[1] = {sol};
    const double* b[1] = {rhs};
    return solve<1>(env, work, s, b, flag);
}

int bar_factor_solve2(zlmenv* env, barrier_work* work, double* sol1, const double* rhs1, double* sol2,
                      const double* rhs2) {
    double* s[2] = {sol1, sol2};
    const double* b[2] = {rhs1, rhs2};
    return solve<2>(env, work, s, b, nullptr);
}

int bar_factor_fwd(zlmenv* env, barrier_work* work, double* v) {
    return chol_forward_with_updates(env, work->factor, v);
}

}  // namespace zelmo
