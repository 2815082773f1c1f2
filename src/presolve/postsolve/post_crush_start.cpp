// The start of a presolved solve: the start the caller gave the problem
// (values, or a basis alone, which is factored and solved here first)
// carried into the presolved problem as primal or dual start values.
#include <cstring>

#include "env/env.hpp"
#include "presolve/postsolve/postsolve_replay.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/memory.hpp"
#include "runtime/text.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "simplex/simplex.hpp"

namespace zelmo {

namespace {

constexpr int kSingularRepaired = 9002;
constexpr double kFixedGap = 1e-10;

std::int32_t data_cols(const lp_data* d) { return d->ncols_rng > d->ncols ? d->ncols_rng : d->ncols; }

// A column whose bounds cross makes any basis meaningless: warned about,
// and the evaluation ends with the bound check's status.
int check_bounds(zlmenv* env, const zlmlp* lp) {
    const lp_data* d = lp->data;
    for (std::int32_t j = 0; j < data_cols(d); ++j) {
        if (!(d->ub[j] - d->lb[j] < -kFixedGap)) continue;
        char buf[64];
        const char* name = j < d->ncols ? str_col_name(d->colname, d->ncols, j, buf)
                                        : str_row_name(env, d->rowname, d->nrows, d->matind[d->matbeg[j]]);
        if (env != nullptr) chan_print(env, env->channel[kChanWarning], "Warning:  Bounds on '%s' contradictory.\n", name);
        return kSpxContradictory;
    }
    return 0;
}

struct buffers {
    zlmenv* env;
    double* x = nullptr;
    double* pi = nullptr;
    std::int32_t* cstat = nullptr;
    std::int32_t* rstat = nullptr;
    explicit buffers(zlmenv* e) : env(e) {}
    ~buffers() {
        mem_free_env(env, &x);
        mem_free_env(env, &pi);
        mem_free_env(env, &cstat);
        mem_free_env(env, &rstat);
    }
};

// Values of the basis alone: the basis installed and factored on the
// problem, then its primal values (mode 1) or duals (other modes), kept as
// the problem's start values beside its statuses.
int evaluate_basis(zlmenv* env, zlmlp* lp, int mode, buffers& b) {
    if (int rc = check_bounds(env, lp); rc != 0) return rc;
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols;
    const std::int32_t m = d->nrows;
    b.cstat = mem_env_alloc_array<std::int32_t>(env, n > 0 ? n : 1);
    b.rstat = mem_env_alloc_array<std::int32_t>(env, m > 0 ? m : 1);
    if (b.cstat == nullptr || b.rstat == nullptr) return ZLMERR_NO_MEMORY;
    std::memcpy(b.cstat, lp->basis->cstat, sizeof(std::int32_t) * static_cast<std::size_t>(n));
    std::memcpy(b.rstat, lp->basis->rstat, sizeof(std::int32_t) * static_cast<std::size_t>(m));
    int rc = spx_adv_install(env, lp, kAdvOperate);
    if (rc != 0 && rc != kSingularRepaired) return rc;
    if (mode == 1) {
        if ((b.x = mem_env_alloc_array<double>(env, n > 0 ? n : 1)) == nullptr) return ZLMERR_NO_MEMORY;
        if (n > 0 && (rc = lp_solution_core(env, lp, nullptr, nullptr, b.x, nullptr, nullptr, nullptr, 0, -1, 0,
                                            n - 1)) != 0)
            return rc;
    } else {
        if ((b.pi = mem_env_alloc_array<double>(env, m > 0 ? m : 1)) == nullptr) return ZLMERR_NO_MEMORY;
        if ((rc = spx_adv_duals(env, lp, b.pi, nullptr)) != 0) return rc;
        // The duals of the internal minimisation, in the caller's sign.
        const double sense = d->objsense < 0 ? -1.0 : 1.0;
        for (std::int32_t i = 0; i < m; ++i) b.pi[i] *= sense;
    }
    // Without notice: the presolved problem is still the one to solve.
    return lp_copy_basis_values(env, lp, b.cstat, b.rstat, b.x, nullptr, nullptr, b.pi, 2);
}

// The stored start values in the caller's units and signs.
int stored_values(zlmenv* env, const zlmlp* lp, buffers& b) {
    const lp_data* d = lp->data;
    const lp_basis* s = lp->basis;
    const bool scaled = lp_is_scaled(lp) != 0;
    if (s->xstart != nullptr) {
        if ((b.x = mem_env_alloc_array<double>(env, d->ncols > 0 ? d->ncols : 1)) == nullptr) return ZLMERR_NO_MEMORY;
        for (std::int32_t j = 0; j < d->ncols; ++j) b.x[j] = scaled ? s->xstart[j] / d->colscale[j] : s->xstart[j];
    }
    if (s->pistart != nullptr) {
        if ((b.pi = mem_env_alloc_array<double>(env, d->nrows > 0 ? d->nrows : 1)) == nullptr) return ZLMERR_NO_MEMORY;
        const double sense = d->objsense < 0 ? -1.0 : 1.0;
        for (std::int32_t i = 0; i < d->nrows; ++i)
            b.pi[i] = sense * (scaled ? s->pistart[i] / d->rowscale[i] : s->pistart[i]);
    }
    return 0;
}

}  // namespace

int post_crush_start_basis(zlmenv* env, zlmlp* lp, int mode) {
    if (lp == nullptr || lp->presolve == nullptr || lp->basis == nullptr) return 0;
    presolve_state* ps = lp->presolve;
    zlmlp* red = ps->reduced_lp;
    buffers b(env);
    const lp_basis* s = lp->basis;
    if (s->xstart == nullptr && s->pistart == nullptr) {
        if (!lp_has_basis(lp)) return 0;
        if (int rc = evaluate_basis(env, lp, mode, b); rc != 0) return rc;
    } else if (int rc = stored_values(env, lp, b); rc != 0) {
        return rc;
    }
    // Everything removed: nothing to start.
    if (red == nullptr) return 0;
    const lp_data* r = red->data;
    double* prex = nullptr;
    double* prepi = nullptr;
    const std::int64_t nx = (static_cast<std::int64_t>(data_cols(r)) + 1) / 2 * 2;
    double* block = mem_env_alloc_array<double>(env, nx + r->nrows + 1);
    if (block == nullptr) return ZLMERR_NO_MEMORY;
    std::memset(block, 0, sizeof(double) * static_cast<std::size_t>(nx + r->nrows + 1));
    int rc = 0;
    if (b.x != nullptr) {
        prex = block;
        rc = post_crush_x(env, lp, b.x, prex);
    }
    if (rc == 0 && b.pi != nullptr) {
        prepi = block + nx;
        rc = post_crush_pi(env, lp, b.pi, prepi);
    }
    if (rc == 0 && (prex != nullptr || prepi != nullptr))
        rc = lp_copy_basis_values(env, red, nullptr, nullptr, prex, nullptr, nullptr, prepi, 0);
    mem_free_env(env, &block);
    return rc;
}

}  // namespace zelmo
