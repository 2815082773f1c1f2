// The factor of a heuristic's saved node LP. A heuristic that saves an
// optimal node LP puts its basis back with the bounds it was optimal at,
// and the dual run of the put-back takes that basis as it stands: factoring
// it afresh there is the whole cost of that run. The save therefore keeps a
// copy of the factor the node's last dual run ended on, with the head it is
// of, as strong branching keeps the node's factor for its trials; the
// put-back gives both to the dual run, which takes a factor whose head names
// the stored basis's columns and factors otherwise.
#include <cstring>

#include "env/env.hpp"
#include "lu/lu.hpp"
#include "lu/lu_factor.hpp"
#include "mip/heur/heur_run.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/simplex.hpp"

namespace zelmo {

namespace {

// The node's factor is the one its last dual run ended on, of the head of
// the run's record, and that head names the saved basis's columns without
// a unit column (whose indices the heuristic's own runs may deal out anew).
bool factor_of_saved_basis(zlmenv* env, const zlmlp* lp, const heur_node_save* save) {
    const lp_data* d = lp->data;
    const lp_solution* s = lp->solution;
    const dual_simplex_state* ds = lp->dspx;
    const lu_factor* f = lp->factor;
    const std::int32_t m = d->nrows, n = d->ncols;
    if (lp->probtype != kProbNodeLp || m <= 0 || save->optimal == 0 || save->nrows != m || save->ncols != n)
        return false;
    if (s == nullptr || s->method != kAlgDual || s->exists == 0 || s->head == nullptr) return false;
    if (f == nullptr || f->factored == 0 || f->rows != m || f->is_extended != 0 || f->update_count != 0) return false;
    if (ds == nullptr || ds->kept_serial == 0 || ds->kept_serial != lu_factor_serial(lp)) return false;
    std::int32_t basic = 0;
    for (std::int32_t j = 0; j < n; ++j) basic += save->cstat[j] == kBasic ? 1 : 0;
    for (std::int32_t i = 0; i < m; ++i) basic += save->rstat[i] == kBasic ? 1 : 0;
    bool same = basic == m;
    for (std::int32_t p = 0; p < m && same; ++p) {
        const std::int32_t j = s->head[p];
        if (j < 0 || j >= d->ncols_slk) same = false;
        else if (j < n) same = save->cstat[j] == kBasic;
        else same = save->rstat[spx_column_row(lp, j)] == kBasic;
    }
    clk_charge(clk_current(env), static_cast<std::uint64_t>(n) + 4 * static_cast<std::uint64_t>(m));
    return same;
}

}  // namespace

void heur_node_save_factor(zlmenv* env, zlmlp* node_lp, heur_node_save* save) {
    heur_node_free_factor(env, save);
    if (!factor_of_saved_basis(env, node_lp, save)) return;
    const std::int32_t m = node_lp->data->nrows;
    save->head = mem_env_alloc_array<std::int32_t>(env, m);
    if (save->head == nullptr) return;
    // The copy is made into the problem's place and then set aside, so
    // that the node's own factor stays where its runs find it.
    lu_factor* node = node_lp->factor;
    node_lp->factor = nullptr;
    const int rc = lu_copy_from(env, node_lp, node);
    save->factor = node_lp->factor;
    node_lp->factor = node;
    if (rc != 0 || save->factor == nullptr) {
        heur_node_free_factor(env, save);
        return;
    }
    std::memcpy(save->head, node_lp->solution->head, sizeof(std::int32_t) * static_cast<std::size_t>(m));
    save->ncols_slk = node_lp->data->ncols_slk;
    save->factor_scaled = lp_is_scaled(node_lp);
    clk_charge(clk_current(env), static_cast<std::uint64_t>(m));
}

bool heur_node_put_back_factor(zlmenv* env, zlmlp* node_lp, heur_node_save* save) {
    const lp_data* d = node_lp->data;
    const std::int32_t m = d->nrows;
    const bool fits = save->factor != nullptr && save->head != nullptr && node_lp->probtype == kProbNodeLp &&
                      m == save->nrows && d->ncols == save->ncols && d->ncols_slk == save->ncols_slk &&
                      lp_is_scaled(node_lp) == save->factor_scaled;
    if (!fits) {
        heur_node_free_factor(env, save);
        return false;
    }
    if (node_lp->solution == nullptr || node_lp->solution->head == nullptr || !lp_solution_is_simplex(node_lp)) {
        if (lp_solution_prepare(env, node_lp, kAlgDual) != 0) {
            heur_node_free_factor(env, save);
            return false;
        }
    }
    lu_free(env, node_lp);
    node_lp->factor = save->factor;
    save->factor = nullptr;
    // The record names the factor's head and holds no solution: the dual
    // run starts from the stored basis and takes the factor for it.
    lp_solution* s = node_lp->solution;
    std::memcpy(s->head, save->head, sizeof(std::int32_t) * static_cast<std::size_t>(m));
    s->exists = 0;
    clk_charge(clk_current(env), static_cast<std::uint64_t>(m));
    heur_node_free_factor(env, save);
    return true;
}

void heur_node_free_factor(zlmenv* env, heur_node_save* save) {
    lu_free_detached(env, &save->factor);
    mem_free_env(env, &save->head);
    save->ncols_slk = 0;
    save->factor_scaled = 0;
}

}  // namespace zelmo
