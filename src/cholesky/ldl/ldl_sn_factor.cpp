// The numeric supernodal LDL' factorization: the new diagonal, one pass
// over the supernodes (assembly, left-looking updates, elimination), the
// packed arrays the solves read, and the accuracy check with its ladder of
// stronger controls. One thread walks the supernodes in order here; several
// run them on the team (ldl_sn_threaded.cpp) and give the same factor.
#include <cmath>
#include <cstring>

#include "cholesky/ldl/ldl_supernodal.hpp"
#include "barrier/augmented/augmented.hpp"
#include "env/env.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// One step up the ladder: the static-pivot control first (0, 1e-14, then
// tenfold up to 1 = off), then the pivot tolerance tenfold up to 0.1.
void raise_controls(ldl_supernodal* sn) {
    double& h = sn->static_pivot;
    double& u = sn->pivot_tol;
    if (h < 0) h = 0;
    else if (h == 0) h = 1e-14;
    else if (h < 1) h = std::min(1.0, 10 * h);
    else if (u == 0) u = 1e-14;
    else u = std::min(0.1, 10 * u);
}

}  // namespace

int qpbar_sn_factor_sequential(zlmenv* env, ldl_supernodal* sn) {
    const std::int32_t n = sn->n;
    env_array<std::int32_t> scratch(env, 4 * static_cast<std::int64_t>(n));
    if (scratch.p == nullptr) return ZLMERR_NO_MEMORY;
    std::int32_t* pivot_map = scratch.p;
    std::int32_t* offdiag_map = scratch.p + n;
    std::int32_t* lists = scratch.p + 2 * static_cast<std::int64_t>(n);
    for (std::int64_t i = 0; i < 2 * static_cast<std::int64_t>(n); ++i) scratch[i] = -1;
    if (int rc = qpbar_workbuf_reset(env, &sn->work_buffers[0]); rc != 0) return rc;
    detclock* ticks = clk_current(env);
    for (std::int32_t k = 0; k < sn->nsuper; ++k) {
        if (int rc = lim_check_termination(env); rc != 0) return rc;
        ldl_snode* s = sn->snodes[k];
        if (int rc = qpbar_snode_assemble(env, sn, k, sn->perm, pivot_map, 0); rc != 0) return rc;
        if (s->ncols > 0 && s->updaters->count > 0) {
            for (std::int32_t i = 0; i < s->ncols; ++i) pivot_map[s->cols[i]] = i;
            for (std::int32_t m = 0; m < s->nrows - s->ncols; ++m) offdiag_map[s->offdiag[m]] = s->ncols + m;
            int rc = 0;
            for (std::int32_t t = 0; t < s->updaters->count && rc == 0; ++t) {
                const ldl_snode* d = sn->snodes[s->updaters->items[t]];
                if (d->ncols > 0)
                    rc = qpbar_snode_update(env, sn, d, s, lists, pivot_map, offdiag_map, &sn->empty_updates, 0);
            }
            for (std::int32_t i = 0; i < s->ncols; ++i) pivot_map[s->cols[i]] = -1;
            for (std::int32_t m = 0; m < s->nrows - s->ncols; ++m) offdiag_map[s->offdiag[m]] = -1;
            clk_charge(ticks, 4 * static_cast<std::uint64_t>(s->nrows) + 2 * static_cast<std::uint64_t>(s->updaters->count) + 2);
            if (rc != 0) return rc;
        }
        if (int rc = qpbar_snode_factor(env, s, k, sn, 0, &sn->delayed, sn->pivot_tol, &sn->static_pivots); rc != 0)
            return rc;
    }
    return 0;
}

namespace {

// Final order and the packed arrays of the solves.
int pack(zlmenv* env, ldl_supernodal* sn) {
    std::int32_t p = 0;
    std::uint64_t total_off = 0, pairs = 0;
    for (std::int32_t k = 0; k < sn->nsuper; ++k) {
        ldl_snode* s = sn->snodes[k];
        s->first = p;
        for (std::int32_t m = 0; m < s->ncols; ++m) {
            sn->pivot_order[p + m] = s->cols[m];
            sn->storage_pos[s->cols[m]] = p + m;
        }
        sn->sn_rows[k] = s->nrows;
        sn->sn_cols[k] = s->ncols;
        sn->sn_block[k] = s->front;
        sn->sn_first[k] = p;
        sn->sn_kind_start[k] = p;
        if (s->ncols > 0) std::memcpy(sn->pivot_kind + p, s->kinds, static_cast<std::size_t>(s->ncols));
        total_off += static_cast<std::uint64_t>(s->nrows - s->ncols);
        if (s->ncols > 0) pairs += static_cast<std::uint64_t>(static_cast<const ldl_pivot_store*>(s->pivot_inverse)->pair_count);
        p += s->ncols;
    }
    if (total_off > 0x3fffffffffffffffULL / sizeof(std::int32_t)) return ZLMERR_OVERFLOW;
    mem_free_env(env, &sn->offdiag_rows);
    sn->offdiag_final = nullptr;
    mem_free_env(env, &sn->dinv_offdiag);
    // The rows as positions and as final positions in one block: the
    // solves read the second and so index their vector once per entry.
    const std::uint64_t off_count = total_off > 0 ? total_off : 1;
    sn->offdiag_rows = mem_env_alloc_array<std::int32_t>(env, static_cast<std::int64_t>(2 * off_count));
    sn->offdiag_final = sn->offdiag_rows != nullptr ? sn->offdiag_rows + off_count : nullptr;
    sn->dinv_offdiag = mem_env_alloc_array<double>(env, static_cast<std::int64_t>(pairs > 0 ? pairs : 1));
    if (sn->offdiag_rows == nullptr || sn->dinv_offdiag == nullptr) return ZLMERR_NO_MEMORY;
    std::int64_t at = 0, pr = 0;
    for (std::int32_t k = 0; k < sn->nsuper; ++k) {
        const ldl_snode* s = sn->snodes[k];
        sn->sn_row_start[k] = at;
        const std::int32_t off = s->nrows - s->ncols;
        if (off > 0) std::memcpy(sn->offdiag_rows + at, s->offdiag, sizeof(std::int32_t) * static_cast<std::size_t>(off));
        for (std::int32_t t = 0; t < off; ++t) sn->offdiag_final[at + t] = sn->storage_pos[s->offdiag[t]];
        at += off;
        if (s->ncols == 0) continue;
        const auto* pi = static_cast<const ldl_pivot_store*>(s->pivot_inverse);
        std::memcpy(sn->dinv + s->first, pi->diagonal, sizeof(double) * static_cast<std::size_t>(s->ncols));
        for (std::int32_t t = 0; t < pi->pair_count; ++t) sn->dinv_offdiag[pr++] = pi->pair_offdiag[t];
    }
    clk_charge(clk_current(env), 4 * static_cast<std::uint64_t>(sn->n) + total_off + 3 * static_cast<std::uint64_t>(sn->nsuper) + 1);
    return 0;
}

}  // namespace

int qpbar_sn_factor_pass(zlmenv* env, ldl_supernodal* sn) {
    for (; sn->retry > 0; --sn->retry) raise_controls(sn);
    sn->retry = 0;
    sn->empty_updates = 0;
    sn->static_pivots = 0;
    sn->delayed = 0;
    detclock* ticks = clk_current(env);
    if (!sn->diag_gathered) {
        for (std::int32_t j = 0; j < sn->n; ++j) sn->diag_orig[j] = qpbar_source_entry(sn->source, j, j, sn->include_q, ticks);
        sn->diag_gathered = 1;
    }
    int rc = 0;
    if (sn->relink) {
        // The last pass failed part-way: rebuild the links from the columns
        // the supernodes hold now.
        rc = qpbar_ldl_link_snodes(env, sn->nsuper, sn->snodes, sn->col_snode, 1);
        if (rc == 0) rc = qpbar_ldl_copy_lists(env, sn);
        if (rc != 0) return rc;
        sn->relink = 0;
    }
    // A part grouped into one task runs on the calling thread: the same
    // factor without the team's start.
    const bool alone = sn->threads == 1 || sn->task_count == 1;
    rc = alone ? qpbar_sn_factor_sequential(env, sn) : qpbar_sn_factor_threaded(env, sn);
    if (rc == 0 && sn->empty_updates > sn->nsuper)
        rc = qpbar_ldl_link_snodes(env, sn->nsuper, sn->snodes, sn->col_snode, 1);
    if (rc != 0) {
        // Delays still waiting point into this pass's fronts, which the next
        // pass's buffers replace: they go back to their sources.
        qpbar_sn_drop_pending(env, sn);
        return rc;
    }
    return pack(env, sn);
}

int qpbar_sn_factor(zlmenv* env, const qpbar_newton* newton, ldl_factor* f) {
    ldl_supernodal* sn = f->supernodal;
    const std::int32_t n = sn->n;
    std::memcpy(sn->source->diag, newton->diag, sizeof(double) * static_cast<std::size_t>(n));
    if (sn->norm_state == 2) sn->norm_state = 1;
    sn->diag_gathered = 0;
    if (ldl_block_store* bs = sn->source->blocks; bs != nullptr)
        for (std::int32_t b = 0; b < sn->nsuper; ++b) {
            for (std::int32_t j = 0; j < bs->ncols[b]; ++j) {
                const std::int32_t pos = bs->row_start[b][j];
                bs->block[b][static_cast<std::int64_t>(j) * bs->nrows[b] + j] =
                    sn->source->diag[sn->perm[pos]] + sn->diag_const[pos];
            }
        }
    clk_charge(clk_current(env), 2 * static_cast<std::uint64_t>(n) + 1);
    for (;;) {
        int st = 0;
        qpbar_ldl_norms(env, sn, &st);
        if (st != 0) return st;
        if (int rc = qpbar_sn_factor_pass(env, sn); rc != 0) return rc;
        ldl_scratch<double> x(env, sn->work_x, n), y(env, sn->work_y, n);
        if (x.p == nullptr || y.p == nullptr) return ZLMERR_NO_MEMORY;
        const double b = n > 0 ? 1.0 / n : 0.0;
        for (std::int32_t i = 0; i < n; ++i) x.p[i] = b;
        if (int rc = qpbar_sn_solve(env, sn, x.p); rc != 0) return rc;
        if (int rc = qpbar_ldl_multiply(env, sn, x.p, y.p); rc != 0) return rc;
        double err = 0;
        for (std::int32_t i = 0; i < n; ++i) err += std::fabs(y.p[i] - b);
        // A NaN residual fails the check as well.
        if (!(err <= 1e-6)) sn->retry = 1;
        if (!(sn->retry > 0 && sn->pivot_tol < 0.1)) break;
    }
    return 0;
}

ldl_inertia qpbar_sn_inertia(const ldl_supernodal* sn) {
    ldl_inertia in{0, 0, 0};
    if (sn->offdiag_rows == nullptr) return in;  // not factored yet
    std::int64_t pair = 0;
    for (std::int32_t q = 0; q < sn->n; ++q) {
        const std::uint8_t kind = sn->pivot_kind[q];
        if (kind == kLdlKindZero) {
            ++in.zero;
        } else if (kind == kLdlKind1x1) {
            if (sn->dinv[q] > 0) ++in.positive;
            else ++in.negative;
        } else if (kind == kLdlKindPairFirst) {
            // The inverse of a block has the block's eigenvalue signs.
            const double a = sn->dinv[q], c = sn->dinv[q + 1], b = sn->dinv_offdiag[pair++];
            if (a * c - b * b < 0) {
                ++in.positive;
                ++in.negative;
            } else if (a + c > 0) {
                in.positive += 2;
            } else {
                in.negative += 2;
            }
        }
    }
    return in;
}

}  // namespace zelmo
