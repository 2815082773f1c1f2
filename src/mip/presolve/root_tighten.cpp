// Root row tightening: once root processing has tightened the global bounds
// of the columns and of the row slacks, the root LP is rewritten with them.
// Rows that can no longer be violated become empty, inequalities whose
// slack can only be zero become equalities, rows whose slack can never
// reach zero get a tighter right-hand side, and columns whose bounds met
// leave the matrix. Also the counts of integer columns and equality rows.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr double kInf = 1e20;
// A freed slack: any value at or above zero.
constexpr double kFreeSlack = 1e75;

}  // namespace

void mpre_count_int_bin(zlmenv* env, const zlmlp* lp, mip_solve_state* state) {
    const lp_data* d = lp->data;
    std::int32_t bin = 0, gen = 0;
    if (d->ctype != nullptr)
        for (std::int32_t j = 0; j < d->ncols; ++j) {
            bin += d->ctype[j] == 'B';
            gen += d->ctype[j] == 'I';
        }
    state->binaries = bin;
    state->integers = gen;
    clk_charge_env(env, static_cast<std::uint64_t>(d->ncols));
}

void mpre_count_equality_rows(zlmenv* env, const zlmlp* lp, mip_solve_state* state) {
    const lp_data* d = lp->data;
    std::int32_t eq = 0;
    for (std::int32_t i = 0; i < d->nrows; ++i) eq += d->sense[i] == 'E';
    state->equality_rows = eq;
    clk_charge_env(env, static_cast<std::uint64_t>(d->nrows));
}

int mpre_root_tighten_rows(zlmenv* env, zlmlp* root, const zlmlp* source, mip_solve_state* state,
                           std::int64_t* changed_sense, std::int64_t* tightened) {
    *changed_sense = *tightened = 0;
    if (source == nullptr || source->presolve == nullptr) return 0;
    lp_data* d = root->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    const double* glb = state->global_lb;
    const double* gub = state->global_ub;
    const char* types = mpre_state_types(state);
    const double eprhs = param_dbl(env, ZLM_PARAM_EPRHS);
    std::uint64_t units = 0;
    // The activity range of every row over the global bounds, column by
    // column so the pass stays linear in the entries.
    env_array<double> hi(env, m), lo(env, m);
    env_array<std::int32_t> hi_inf(env, m), lo_inf(env, m);
    if (hi.p == nullptr || lo.p == nullptr || hi_inf.p == nullptr || lo_inf.p == nullptr) return ZLMERR_NO_MEMORY;
    std::fill(hi.p, hi.p + m, 0.0);
    std::fill(lo.p, lo.p + m, 0.0);
    std::fill(hi_inf.p, hi_inf.p + m, 0);
    std::fill(lo_inf.p, lo_inf.p + m, 0);
    for (std::int32_t j = 0; j < n; ++j) {
        const double l = glb[j], u = gub[j];
        for (std::int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
            const std::int32_t i = d->matind[k];
            const double a = d->matval[k];
            const double top = a > 0 ? u : l, bottom = a > 0 ? l : u;
            if (std::fabs(top) >= kInf) ++hi_inf[i];
            else hi[i] += a * top;
            if (std::fabs(bottom) >= kInf) ++lo_inf[i];
            else lo[i] += a * bottom;
        }
        units += 3 * static_cast<std::uint64_t>(d->matcnt[j]);
    }
    // Redundant rows are marked 'X' until the end.
    std::int32_t redundant = 0;
    for (std::int32_t i = 0; i < m; ++i) {
        const char s = d->sense[i];
        if ((s == 'L' && hi_inf[i] == 0 && hi[i] <= d->rhs[i] + 1e-10) ||
            (s == 'G' && lo_inf[i] == 0 && lo[i] >= d->rhs[i] - 1e-10)) {
            d->sense[i] = 'X';
            ++redundant;
        }
    }
    double* slb = state->global_lb + n;
    double* sub = state->global_ub + n;
    for (std::int32_t r = 0; r < m; ++r) {
        if (d->sense[r] == 'X') continue;
        if (d->sense[r] != 'E' && sub[r] <= 1e-10) {
            d->sense[r] = 'E';
            sub[r] = 0.0;
            ++*changed_sense;
        }
        if (slb[r] > eprhs) {
            // An equality whose slack is bounded away from zero cannot hold.
            if (d->sense[r] == 'E') return ZLMMIP_INFEASIBLE;
            const bool integral = types != nullptr && types[n + r] != 'C';
            const double shift = integral ? std::ceil(slb[r] - eprhs) : slb[r];
            d->rhs[r] += d->sense[r] == 'L' ? -shift : shift;
            slb[r] = std::max(0.0, slb[r] - shift);
            if (sub[r] < kFreeSlack) sub[r] = std::max(slb[r], sub[r] - shift);
            ++*tightened;
        }
    }
    std::int64_t removed = 0, at = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        const std::int64_t b = d->matbeg[j], e = b + d->matcnt[j];
        d->matbeg[j] = at;
        const bool fixed = gub[j] - glb[j] <= 1e-10;
        const double v = glb[j];
        for (std::int64_t k = b; k < e; ++k) {
            const std::int32_t i = d->matind[k];
            if (d->sense[i] == 'X') continue;
            if (fixed) {
                if (std::fabs(v) > 1e-13) d->rhs[i] -= d->matval[k] * v;
                continue;
            }
            d->matind[at] = i;
            d->matval[at] = d->matval[k];
            ++at;
        }
        removed += fixed && e > b;
        d->matcnt[j] = static_cast<std::int32_t>(at - d->matbeg[j]);
        if (d->colend != nullptr) d->colend[j] = at;
        units += 3 * static_cast<std::uint64_t>(e - b) + 3;
    }
    for (std::int32_t i = 0; i < m; ++i) {
        if (d->sense[i] != 'X') continue;
        d->sense[i] = 'L';
        d->rhs[i] = 0.0;
        slb[i] = 0.0;
        sub[i] = kFreeSlack;
    }
    if (redundant > 0 || removed > 0)
        if (int rc = mpre_rowview_build(env, root, state); rc != 0) return rc;
    std::copy(glb, glb + n, d->lb);
    std::copy(gub, gub + n, d->ub);
    if (param_int(env, ZLM_PARAM_MIPDISPLAY) != 0) {
        if (*changed_sense != 0)
            chan_print(env, env->channel[kChanResults], "Changed sense of %lld constraints.\n",
                       static_cast<long long>(*changed_sense));
        if (*tightened != 0)
            chan_print(env, env->channel[kChanResults], "Tightened %lld constraints.\n",
                       static_cast<long long>(*tightened));
    }
    clk_charge_env(env, units + 3 * static_cast<std::uint64_t>(m));
    return 0;
}

}  // namespace zelmo
