// Learning clauses of bound literals where a node relaxation is infeasible
// or cannot beat the cutoff. The node LP gives a proof: an inequality
// d x >= S that every solution better than the cutoff satisfies but that
// the node's box violates. Relaxing the node's bounds to the global ones in
// the order of least loss, the bounds that must stay to keep the violation
// are the conflict; its negation is a clause, stored in the learned store
// (or, for one literal, a global bound; for none, a proof of infeasibility
// written as crossed bounds on column 0).
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/cuts/bound_rows/bound_row_store.hpp"
#include "mip/cuts/proofs/node_proof.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/probing/implication_passes.hpp"
#include "mip/search/nodes/node_process.hpp"
#include "mip/search/nodes/node_workspace.hpp"
#include "mip/search/progress.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/tree/node_record.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kLearnParam = 2140;
constexpr double kTiny = 1e-13, kZero = 1e-10, kMargin = 0.001, kInf = 1e20;
constexpr std::int64_t kStoreLiteralLimit = 1000000, kStoreLiteralTarget = 500000;

// The solve state's lock around the global bounds: read while the proof
// is reduced, written for the bounds learning sets (other threads tighten
// the same arrays under it).
struct state_guard {
    mip_solve_state* state;
    state_guard(zlmenv* env, mip_solve_state* s, int write) : state(s) {
        if (state != nullptr) bc_state_lock(env, state, write);
    }
    ~state_guard() { release(); }
    void release() {
        if (state != nullptr) bc_state_unlock(state);
        state = nullptr;
    }
};

struct entry {
    std::int32_t index;
    double loss;
};

int ensure_workspace(zlmenv* env, bound_row_set* set) {
    if (set->proof_block != nullptr) return 0;
    const auto n = static_cast<std::uint64_t>(std::max(set->ncols, 1));
    void* block = mem_env_calloc(env, 1, n * (4 * sizeof(std::int32_t) + 2 * sizeof(double)));
    if (block == nullptr) return ZLMERR_NO_MEMORY;
    set->proof_block = block;
    auto* d = static_cast<double*>(block);
    set->proof_dbl[0] = d;
    set->proof_dbl[1] = d + n;
    auto* i = reinterpret_cast<std::int32_t*>(d + 2 * n);
    for (int k = 0; k < 4; ++k) set->proof_int[k] = i + k * n;
    return 0;
}

// Keeps the learned store near its literal limit: the longest rows go
// until about the target remains.
int control_size(zlmenv* env, bound_row_store* store, bound_row_set* set) {
    detclock* ticks = clk_current(env);
    brow_store_write_lock(env, store);
    int rc = 0;
    if (brow_set_matches(set, store) == 0) brow_set_reset(env, set, store, ticks);
    const std::int64_t total = brow_store_entry_count(store);
    if (total > kStoreLiteralLimit) {
        rc = brow_set_extend(env, set, store);
        const std::int32_t m = store->nrows;
        std::int32_t* len = rc == 0 ? mem_env_alloc_array<std::int32_t>(env, m) : nullptr;
        std::int32_t* row = rc == 0 ? mem_env_alloc_array<std::int32_t>(env, m) : nullptr;
        if (rc == 0 && (len == nullptr || row == nullptr)) rc = ZLMERR_NO_MEMORY;
        if (rc == 0) {
            for (std::int32_t r = 0; r < m; ++r) {
                len[r] = static_cast<std::int32_t>(store->row_end[r] - store->row_begin[r]);
                row[r] = r;
            }
            sort_int_asc_int(m, len, row, ticks);
            std::int64_t deleted = 0;
            for (std::int32_t k = m - 1; k >= 0 && deleted < total - kStoreLiteralTarget; --k) {
                if (set->watch[0][row[k]] == -2) continue;
                brow_set_delete_row(set, store, row[k]);
                deleted += len[k];
            }
            brow_store_compact(store, set, ticks);
        }
        mem_free_env(env, &len);
        mem_free_env(env, &row);
    }
    brow_store_write_unlock(store);
    return rc;
}

}  // namespace

int brow_learn_from_proof(zlmenv* env, const brow_learn_view* v, const brow_proof* proof) {
    const std::int32_t k = proof->count;
    env_array<entry> order(env, k);
    env_array<std::int32_t> cols(env, k);
    env_array<double> values(env, k);
    env_array<char> senses(env, k);
    if (order.p == nullptr || cols.p == nullptr || values.p == nullptr || senses.p == nullptr) return ZLMERR_NO_MEMORY;
    std::int32_t queued = 0;
    state_guard reading(env, v->state, 0);
    double margin = proof->rhs;
    for (std::int32_t i = 0; i < k; ++i) {
        const std::int32_t j = proof->columns[i];
        const double d = proof->coefs[i];
        const double r = proof->errors != nullptr ? proof->errors[i] : kZero;
        double h, g;
        if (d < -kTiny) {
            if (v->local_lb[j] <= -kInf) return 0;
            h = v->local_lb[j];
            g = v->global_lb[j];
        } else if (d > kTiny) {
            if (v->local_ub[j] >= kInf) return 0;
            h = v->local_ub[j];
            g = v->global_ub[j];
        } else {
            continue;
        }
        double b = 0;
        if (d - r < -kTiny) b = std::fabs(v->local_lb[j]);
        if (d + r > kTiny) b = std::max(b, std::fabs(v->local_ub[j]));
        margin -= d * h + r * b;
        const double loss = d * (g - h);
        if (loss > kZero) order[queued++] = entry{i, loss};
    }
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(k) + 2);
    if (!(margin > kMargin)) return 0;
    std::sort(order.p, order.p + queued, [](const entry& a, const entry& b) {
        return a.loss < b.loss || (a.loss == b.loss && a.index < b.index);
    });
    std::int32_t n = 0;
    for (std::int32_t q = 0; q < queued; ++q) {
        const entry& e = order[q];
        if (margin - e.loss > kMargin) {
            margin -= e.loss;
            continue;
        }
        const std::int32_t j = proof->columns[e.index];
        const char type = v->ctype != nullptr ? v->ctype[j] : 'C';
        const bool lower_used = proof->coefs[e.index] < 0;
        const double glb = v->global_lb[j], gub = v->global_ub[j];
        char sense;
        double value;
        bool already_true;
        if (lower_used) {
            const double l = v->local_lb[j];
            // Semi-continuous domains are not integral: their literal is
            // the continuous one.
            if (type == 'B') {
                sense = '0', value = 0, already_true = gub <= 0.5;
            } else if (type == 'C' || type == 'S') {
                sense = 'L', value = l, already_true = gub <= l + v->feas_tol;
            } else {
                sense = 'L', value = l - 1, already_true = gub <= l - 0.5;
            }
        } else {
            const double u = v->local_ub[j];
            if (type == 'B') {
                sense = '1', value = 1, already_true = glb >= 0.5;
            } else if (type == 'C' || type == 'S') {
                sense = 'G', value = u, already_true = glb >= u - v->feas_tol;
            } else {
                sense = 'G', value = u + 1, already_true = glb >= u + 0.5;
            }
        }
        if (already_true) return 0;
        cols[n] = j;
        values[n] = value;
        senses[n] = sense;
        ++n;
    }
    reading.release();
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(queued) + 2);
    if (n == 0) {
        // The proof holds under the global bounds: no solution better than
        // the cutoff exists.
        state_guard lock(env, v->state, 1);
        if (v->ncols > 0) {
            v->global_lb[0] = 1;
            v->global_ub[0] = 0;
        }
        return 0;
    }
    if (n == 1) {
        state_guard lock(env, v->state, 1);
        const std::int32_t j = cols[0];
        if (brow_side(senses[0]) == 0)
            v->global_ub[j] = std::min(v->global_ub[j], values[0]);
        else
            v->global_lb[j] = std::max(v->global_lb[j], values[0]);
        return 0;
    }
    if (v->probe >= 0 && v->set != nullptr) {
        if (int rc = ensure_workspace(env, v->set); rc != 0) return rc;
        // The row comes from a proof over the global bounds, so it holds in
        // every solution: whatever each of its literals implies through the
        // literal itself, the root cliques and the implications holds too,
        // in its weakest form. Rows that hold only below a node never get
        // here.
        state_guard lock(env, v->state, 1);
        const disjunction_space space{v->ncols, v->ctype, v->global_lb, v->global_ub};
        std::int32_t* const* w = v->set->proof_int;
        if (int rc = probe_literal_disjunction_in(env, v->state, &space, n, cols.p, senses.p, values.p, 0, w[0], w[1],
                                                  w[2], w[3], v->set->proof_dbl[1], v->set->proof_dbl[0], nullptr,
                                                  nullptr);
            rc != 0)
            return rc;
    }
    std::int64_t total = 0;
    if (int rc = brow_store_add_row(env, v->store, n, cols.p, values.p, senses.p, &total); rc != 0)
        return rc;
    if (total > kStoreLiteralLimit && v->set != nullptr) return control_size(env, v->store, v->set);
    return 0;
}

bound_row_store* brow_state_store(zlmenv* env, mip_solve_state* st, std::int32_t ncols) {
    if (st->learned_rows != nullptr) return st->learned_rows;
    bc_state_lock(env, st, 1);
    if (st->learned_rows == nullptr) (void)brow_store_create(env, &st->learned_rows, ncols);
    bc_state_unlock(st);
    return st->learned_rows;
}

bool brow_learns_at_node(zlmenv* env, const zlmlp* problem, const zlmlp* node_lp, const mip_solve_state* st,
                         const search_controls* ctl) {
    if (param_int(env, kLearnParam) < 0 || st == nullptr || ctl == nullptr || st->global_lb == nullptr ||
        st->global_ub == nullptr)
        return false;
    // Each of several search workers learns into its own clone of the solve
    // state, so no row depends on timing.
    return node_lp->qconstrs == nullptr && node_lp->data->ncols == problem->data->ncols;
}

int brow_learn_at_node(zlmenv* env, zlmlp* problem, zlmlp* node_lp, mip_solve_state* st, search_controls* ctl) {
    if (!brow_learns_at_node(env, problem, node_lp, st, ctl)) return 0;
    int setting = param_int(env, kLearnParam);
    if (setting == 0) setting = 2;
    node_proof d;
    int found = kProofNone;
    if (int rc = node_proof_build(env, node_lp, st, ctl, setting >= 2 ? 1 : 0, kZero, &d, &found); rc != 0)
        return rc;
    if (found != kProofGlobal) return 0;
    bound_row_store* store = brow_state_store(env, st, d.n);
    if (store == nullptr) return ZLMERR_NO_MEMORY;
    brow_proof proof{d.count, d.cols, d.coefs, d.errors, d.proof_rhs};
    // Sub-MIPs keep their trees as they were: the heuristics' results they
    // give the search are best kept as they were.
    if (env->submip_depth == 0) {
        std::int64_t nonzeros = 0;
        if (store->lin_entry_limit == 0)
            for (std::int32_t j = 0; j < problem->data->ncols; ++j) nonzeros += problem->data->matcnt[j];
        brow_store_size_linear(store, nonzeros, problem->data->ncols);
        if (int rc = brow_store_add_linear(env, store, &proof); rc != 0) return rc;
    }
    double tol = 1e-6;
    param_get_dbl(env, ZLM_PARAM_EPRHS, &tol);
    brow_learn_view view{d.n, d.lb,  d.ub,           st->global_lb, st->global_ub, problem->data->ctype,
                         st,  store, ctl->bound_rows, tol,          param_int(env, ZLM_PARAM_PROBE)};
    return brow_learn_from_proof(env, &view, &proof);
}

bound_row_store* brow_node_rows(zlmenv* env, const zlmlp* problem, const zlmlp* node_lp, mip_solve_state* st,
                                search_controls* ctl) {
    if (st == nullptr || ctl == nullptr || ctl->bound_rows == nullptr) return nullptr;
    bound_row_store* store = st->learned_rows;
    if (store == nullptr || store->nrows == 0 || param_int(env, kLearnParam) < 0) return nullptr;
    const std::int32_t n = node_lp->data->ncols;
    if (n != problem->data->ncols || n != ctl->bound_rows->ncols || ctl->workspace == nullptr ||
        ctl->workspace->ncols < n)
        return nullptr;
    return store;
}

namespace {

// The learned proofs' rows over the node LP's bounds, the tightenings
// written into it before the clauses see the bounds.
int propagate_linear_rows(zlmenv* env, zlmlp* problem, zlmlp* node_lp, mip_solve_state* st, int* infeasible) {
    bound_row_store* store = st != nullptr ? st->learned_rows : nullptr;
    const std::int32_t n = node_lp->data->ncols;
    if (store == nullptr || brow_linear_paused(store) != 0 || store->lin_rows == 0 || env->submip_depth > 0 ||
        n == 0 || n != problem->data->ncols || n != store->ncols)
        return 0;
    double* lb = store->lin_node_lb;
    double* ub = store->lin_node_ub;
    if (lp_get_lb(env, node_lp, lb, 0, n - 1) != 0 || lp_get_ub(env, node_lp, ub, 0, n - 1) != 0) return 0;
    const int found = brow_propagate_linear(env, store, problem->data->ctype, lb, ub, store->lin_visit_budget,
                                            clk_current(env));
    if (found == ZLMERR_NO_MEMORY) return found;
    if (found != 0) {
        *infeasible = 1;
        return 0;
    }
    std::uint64_t written = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        if (store->lin_lb[j] != lb[j]) node_lp_set_lb(env, node_lp, j, store->lin_lb[j]), ++written;
        if (store->lin_ub[j] != ub[j]) node_lp_set_ub(env, node_lp, j, store->lin_ub[j]), ++written;
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(n) + 4 * written);
    return 0;
}

}  // namespace

int brow_propagate_node(zlmenv* env, zlmlp* problem, zlmlp* node_lp, mip_solve_state* st, search_controls* ctl,
                        int* infeasible) {
    *infeasible = 0;
    if (int rc = propagate_linear_rows(env, problem, node_lp, st, infeasible); rc != 0 || *infeasible != 0)
        return rc;
    bound_row_store* store = brow_node_rows(env, problem, node_lp, st, ctl);
    if (store == nullptr) return 0;
    const std::int32_t n = node_lp->data->ncols;
    bound_row_set* set = ctl->bound_rows;
    env_array<double> lb(env, n), ub(env, n);
    if (lb.p == nullptr || ub.p == nullptr) return ZLMERR_NO_MEMORY;
    if (n == 0 || lp_get_lb(env, node_lp, lb.p, 0, n - 1) != 0 || lp_get_ub(env, node_lp, ub.p, 0, n - 1) != 0)
        return 0;
    brow_set_note_bounds(env, set, nullptr, lb.p, ub.p);
    index_queue cols{};
    probe_queue_init(&cols, 2 * n, ctl->workspace->lit_ring, ctl->workspace->lit_marks, nullptr);
    int conflict = 0, changes = 0;
    brow_propagate(env, store, set, &cols, lb.p, ub.p, &conflict, &changes);
    if (conflict != 0) {
        *infeasible = 1;
    } else {
        for (std::int32_t p = 0; p < cols.queued; ++p) {
            const std::int32_t e = cols.ring[(cols.head_pos + p) % cols.size];
            if (e < n)
                node_lp_set_ub(env, node_lp, e, ub[e]);
            else
                node_lp_set_lb(env, node_lp, e - n, lb[e - n]);
        }
    }
    probe_queue_clear(&cols, clk_current(env));
    int rc = brow_purge(env, store, set, 0);
    brow_set_save_bounds(set, lb.p, ub.p, clk_current(env));
    return rc;
}

}  // namespace zelmo
