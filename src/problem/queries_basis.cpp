// Basis queries: column and row statuses, the dual pricing norms in the
// order of the basic variables, and the stored primal and dual norms.
#include <cstring>

#include "env/argcheck.hpp"
#include "env/env.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

// Flushing first makes the basis test and both copy sizes describe the problem with its pending
// changes applied. Either output may be NULL and is then skipped.
int lp_get_base(zlmenv* env, zlmlp* lp, int* cstat, int* rstat) {
    if (int status = chg_flush(env, lp); status != 0) return status;
    if (!lp_has_basis(lp)) return ZLMERR_NO_BASIS;
    const lp_data* d = lp->data;
    if (cstat != nullptr && d->ncols > 0)
        std::memcpy(cstat, lp->basis->cstat, sizeof(int) * static_cast<std::size_t>(d->ncols));
    if (rstat != nullptr && d->nrows > 0)
        std::memcpy(rstat, lp->basis->rstat, sizeof(int) * static_cast<std::size_t>(d->nrows));
    clk_charge_env(env, 2 * (static_cast<std::uint64_t>(d->ncols) + static_cast<std::uint64_t>(d->nrows)));
    return 0;
}

// Inverts the stored head list into a position map, then walks the variables in order to collect
// their norms. With 3 columns and 2 rows, column 1 and the slack of row 1 basic and heads {-2, 1},
// map[4] = 0 and map[1] = 1, so dnorm receives stored norm 1, then stored norm 0.
int lp_get_basednorms(zlmenv* env, zlmlp* lp, int* cstat, int* rstat, double* dnorm) {
    if (int status = chg_flush(env, lp); status != 0) return status;
    if (!lp_has_basis(lp)) return ZLMERR_NO_BASIS;
    const lp_data* d = lp->data;
    const lp_basis* b = lp->basis;
    // Tested before anything is written, so missing norms leave cstat and rstat untouched too.
    if (dnorm != nullptr && (b->ndnorm != d->nrows || (d->nrows > 0 && !lp_has_dnorms(lp))))
        return ZLMERR_NO_NORMS;
    const std::int64_t ncols = d->ncols;
    const std::int64_t nrows = d->nrows;
    if (cstat != nullptr && ncols > 0) std::memcpy(cstat, b->cstat, sizeof(int) * static_cast<std::size_t>(ncols));
    if (rstat != nullptr && nrows > 0) std::memcpy(rstat, b->rstat, sizeof(int) * static_cast<std::size_t>(nrows));
    if (dnorm == nullptr) return 0;

    // Position map over columns, then row slacks: where each variable's norm
    // sits in the stored list (-1: nowhere).
    const std::int64_t total = ncols + nrows;
    if (total > 2147483647) return ZLMERR_NO_MEMORY;
    std::int32_t* map = mem_env_alloc_array<std::int32_t>(env, total);
    if (map == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int64_t k = 0; k < total; ++k) map[k] = -1;
    int status = 0;
    for (std::int32_t k = 0; k < b->ndnorm && status == 0; ++k) {
        const std::int64_t h = b->dnorm_head[k];
        // A head of 0 or more is a column; the slack of row r is stored as -r - 1. With 3 columns,
        // -1 lands at place 3 and -2 at place 4.
        const std::int64_t at = h >= 0 ? h : ncols + (-h - 1);
        // A head outside the columns and rows cannot describe this basis.
        if (at < 0 || at >= total)
            status = ZLMERR_NO_BASIS;
        else
            map[at] = k;
    }
    std::int64_t next = 0;
    for (std::int64_t v = 0; v < total && status == 0; ++v) {
        const std::int32_t st = v < ncols ? b->cstat[v] : b->rstat[v - ncols];
        if (st != kBasic) continue;
        // The bound on next keeps the write within the nrows places of dnorm.
        if (map[v] < 0 || next >= nrows) {
            status = ZLMERR_NO_BASIS;
            break;
        }
        dnorm[next++] = b->dnorm[map[v]];
    }
    // This also catches duplicate heads: they leave fewer than nrows distinct places in map, so
    // either a basic variable had no norm above or the count falls short here.
    if (status == 0 && next != nrows) status = ZLMERR_NO_BASIS;
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(total) + static_cast<std::uint64_t>(b->ndnorm));
    mem_free_env(env, &map);
    return status;
}

// Copies norms and heads in stored order without a flush; without a basis it succeeds with a
// length of 0.
int lp_get_dnorms(zlmenv* env, zlmlp* lp, double* norm, int* head, int* len) {
    const lp_basis* b = lp->basis;
    const std::int32_t n = b != nullptr ? b->ndnorm : 0;
    if (norm != nullptr && n > 0) std::memcpy(norm, b->dnorm, sizeof(double) * static_cast<std::size_t>(n));
    if (head != nullptr && n > 0) std::memcpy(head, b->dnorm_head, sizeof(int) * static_cast<std::size_t>(n));
    if (len != nullptr) *len = n;
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(n));
    return 0;
}

int lp_get_pnorms(zlmenv* env, zlmlp* lp, double* cnorm, double* rnorm, int* len) {
    // Set before the steps that can fail, so an error return leaves 0.
    if (len != nullptr) *len = 0;
    if (int status = chg_flush(env, lp); status != 0) return status;
    if (!lp_has_pnorms(lp)) return ZLMERR_NO_NORMS;
    const lp_basis* b = lp->basis;
    const std::int32_t n = b->npnorm;
    const std::int32_t m = lp->data->nrows;
    if (len != nullptr) *len = n;
    if (cnorm != nullptr && n > 0) std::memcpy(cnorm, b->pnorm, sizeof(double) * static_cast<std::size_t>(n));
    if (rnorm != nullptr && m > 0) std::memcpy(rnorm, b->pnorm_row, sizeof(double) * static_cast<std::size_t>(m));
    clk_charge_env(env, 2 * (static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(m)));
    return 0;
}

int lp_can_get_base(zlmenv* env, zlmlp* lp, int* status) {
    const int rc = api_check_env(env, lp);
    if (status != nullptr) *status = rc;
    // A failed check answers 0 before the basis is looked at.
    return rc == 0 && lp_has_basis(lp) ? 1 : 0;
}

}  // namespace zelmo
