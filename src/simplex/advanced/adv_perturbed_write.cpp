// Writers of a randomly perturbed copy of the problem as a SAV file: the
// primal form moves the bounds (and the right-hand side with them), the
// dual form the costs. The problem is changed in place for the write and
// every changed array put back; the environment's random generator starts
// from its seed for the perturbation and continues afterwards as if the
// call had not happened.
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "io/problem_file.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/random.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "simplex/simplex.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// The SAV writer by name or on a device.
int write_sav(zlmenv* env, zlmlp* lp, const char* name, zlmiodevice* dev) {
    if (dev != nullptr)
        return sav_write_problem_dev(env, lp, name, dev);
    return sav_write_problem_file(env, lp, name);
}

int primal_write(zlmenv* env, zlmlp* lp, const char* name, zlmiodevice* dev, double eps) {
    lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    const std::int32_t n = d->ncols;
    double* rhs = mem_env_alloc_array<double>(env, m);
    double* ub = mem_env_alloc_array<double>(env, n);
    if (rhs == nullptr || ub == nullptr) {
        mem_free_env(env, &rhs);
        mem_free_env(env, &ub);
        return ZLMERR_NO_MEMORY;
    }
    std::memcpy(rhs, d->rhs, sizeof(double) * static_cast<std::size_t>(m));
    std::memcpy(ub, d->ub, sizeof(double) * static_cast<std::size_t>(n));
    std::uint64_t work = 2 * (static_cast<std::uint64_t>(m) + static_cast<std::uint64_t>(n));
    // Lowering a finite lower bound by g is shifting the column by g: the
    // rows take the shift in their right-hand sides.
    for (std::int32_t j = 0; j < n; ++j) {
        work += 2;
        if (std::fabs(d->ub[j] - d->lb[j]) < 1e-10) continue;
        double g = 0.0;
        if (d->lb[j] > -kInfBound) {
            g = rand_next_double(env) * eps;
            for (std::int64_t k = d->matbeg[j]; k < d->colend[j]; ++k) d->rhs[d->matind[k]] += d->matval[k] * g;
            work += 3 * static_cast<std::uint64_t>(d->colend[j] - d->matbeg[j]);
        }
        if (d->ub[j] < kInfBound) d->ub[j] += g + rand_next_double(env) * eps;
    }
    clk_charge_env(env, work);
    const int rc = write_sav(env, lp, name, dev);
    std::memcpy(d->rhs, rhs, sizeof(double) * static_cast<std::size_t>(m));
    std::memcpy(d->ub, ub, sizeof(double) * static_cast<std::size_t>(n));
    mem_free_env(env, &rhs);
    mem_free_env(env, &ub);
    return rc;
}

int dual_write(zlmenv* env, zlmlp* lp, const char* name, zlmiodevice* dev, double eps) {
    lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    const std::int32_t n = d->ncols;
    const double s = d->objsense < 0 ? -1.0 : 1.0;
    double* obj = mem_env_alloc_array<double>(env, n);
    double* y = mem_env_alloc_array<double>(env, m);
    if (obj == nullptr || y == nullptr) {
        mem_free_env(env, &obj);
        mem_free_env(env, &y);
        return ZLMERR_NO_MEMORY;
    }
    std::memcpy(obj, d->obj, sizeof(double) * static_cast<std::size_t>(n));
    std::memset(y, 0, sizeof(double) * static_cast<std::size_t>(m));
    std::uint64_t work = 2 * static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(m);
    auto draws = [&](std::int32_t j) {
        const double f = d->lb[j] > -kInfBound ? rand_next_double(env) * eps : 0.0;
        const double h = d->ub[j] < kInfBound ? rand_next_double(env) * eps : 0.0;
        return f - h;
    };
    for (std::int32_t j = 0; j < n; ++j) d->obj[j] += draws(j) * s;
    // Range and slack columns have no cost of their own: their cost change
    // is carried by a shift y of the duals of their rows.
    for (std::int32_t j = n; j < d->ncols_rng; ++j) {
        const std::int64_t k = d->matbeg[j];
        y[d->matind[k]] = d->matval[k] * s * draws(j);
    }
    for (std::int32_t j = d->ncols_rng; j < d->ncols_slk; ++j) {
        const std::int32_t r = j - d->ncols_rng;
        y[d->slack_rows[r]] = rand_next_double(env) * eps * s * d->slack_sign[r];
    }
    for (std::int32_t k = 0; k < n; ++k) {
        double sum = 0.0;
        for (std::int64_t p = d->matbeg[k]; p < d->colend[k]; ++p) sum += y[d->matind[p]] * d->matval[p];
        d->obj[k] -= sum;
        work += 3 + 3 * static_cast<std::uint64_t>(d->colend[k] - d->matbeg[k]);
    }
    clk_charge_env(env, work + 3 * static_cast<std::uint64_t>(d->ncols_slk));
    const int rc = write_sav(env, lp, name, dev);
    std::memcpy(d->obj, obj, sizeof(double) * static_cast<std::size_t>(n));
    mem_free_env(env, &obj);
    mem_free_env(env, &y);
    return rc;
}

// The common frame: the generator from its seed, pending changes applied,
// the perturbed write, the generator's state back.
int perturbed(zlmenv* env, zlmlp* lp, const char* name, zlmiodevice* dev, double eps, bool primal) {
    std::uint64_t state = 0;
    rand_get_state(env, &state);
    rand_reset(env);
    int rc = chg_flush(env, lp);
    if (rc == 0) rc = primal ? primal_write(env, lp, name, dev, eps) : dual_write(env, lp, name, dev, eps);
    rand_set_state(env, state);
    return rc;
}

}  // namespace

int spx_pperwrite(zlmenv* env, zlmlp* lp, const char* name, double eps) {
    return perturbed(env, lp, name, nullptr, eps, true);
}

int spx_pperwrite_dev(zlmenv* env, zlmlp* lp, const char* name, zlmiodevice* dev, double eps) {
    if (dev == nullptr) return ZLMERR_NULL_POINTER;
    return perturbed(env, lp, name, dev, eps, true);
}

int spx_dperwrite(zlmenv* env, zlmlp* lp, const char* name, double eps) {
    return perturbed(env, lp, name, nullptr, eps, false);
}

int spx_dperwrite_dev(zlmenv* env, zlmlp* lp, const char* name, zlmiodevice* dev, double eps) {
    if (dev == nullptr) return ZLMERR_NULL_POINTER;
    return perturbed(env, lp, name, dev, eps, false);
}

}  // namespace zelmo
