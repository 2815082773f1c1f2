// Advanced starts: statuses, primal and dual start values and pricing norms
// stored in the problem's basis record in the internal form the optimizers
// read (scaled, with the internal sign conventions).
//
// Internal form, with r the row and c the column scale factor of a scaled
// problem: x is stored as u c, a slack as u / r (negated for 'G' rows), a
// dual value as u r and a reduced cost as u / c (both negated when the
// objective is maximized).
#include "analysis/analysis.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "presolve/presolve.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "problem/problem_params.hpp"
#include "simplex/simplex.hpp"

namespace zelmo {

namespace {

double row_factor(const lp_data* d, std::int32_t i) { return d->rowscale != nullptr ? d->rowscale[i] : 1.0; }
double col_factor(const lp_data* d, std::int32_t j) { return d->colscale != nullptr ? d->colscale[j] : 1.0; }

int data_check(zlmenv* env) { return param_int(env, kParamDataCheck); }

template <class T>
int copy_into(mem_allocator* a, T** dst, std::int64_t capacity, const T* src, std::int64_t n) {
    if (*dst == nullptr && (*dst = blk_alloc<T>(a, capacity)) == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int64_t k = 0; k < n; ++k) (*dst)[k] = src[k];
    return 0;
}

}  // namespace

int lp_copy_basis_values(zlmenv* env, zlmlp* lp, const std::int32_t* cstat,
                         const std::int32_t* rstat, const double* x, const double* slack,
                         const double* dj, const double* pi, std::int32_t mode) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    const bool statuses = cstat != nullptr && rstat != nullptr;
    if (!statuses && x == nullptr && pi == nullptr) return ZLMERR_NULL_POINTER;
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols;
    const std::int32_t m = d->nrows;
    mem_allocator* a = env_allocator(env);
    const bool check = data_check(env) != 0;
    double* slack_temp = nullptr;
    double* dj_temp = nullptr;
    auto fail = [&](int rc) {
        mem_free_and_null(a, &slack_temp);
        mem_free_and_null(a, &dj_temp);
        return rc;
    };
    std::uint64_t work = 0;

    // Everything that can refuse the start runs before the problem's basis
    // record is replaced, so that a refused start (a status outside 0 to
    // 3, a value that is no number: a damaged solution file) leaves the
    // basis and start the problem had. Replacing the record first dropped
    // them on every refusal.
    if (statuses) {
        // A status outside 0 to 3 would reach the simplex as a basis it
        // cannot read, so it is refused whatever the data check says.
        if (int rc = api_check_basis_status(env, m, rstat); rc != 0) return fail(rc);
        if (int rc = api_check_basis_status(env, n, cstat); rc != 0) return fail(rc);
    }
    const double* s = slack;
    if (x != nullptr) {
        if (s == nullptr) {
            if ((slack_temp = blk_alloc<double>(a, m)) == nullptr) return fail(ZLMERR_NO_MEMORY);
            if (int rc = qual_slack_from_x(env, lp, x, slack_temp, 0); rc != 0) return fail(rc);
            s = slack_temp;
        }
        if (check) {
            if (int rc = api_check_finite(env, m, s); rc != 0) return fail(rc);
            if (int rc = api_check_finite(env, n, x); rc != 0) return fail(rc);
        }
    }
    const double* r = dj;
    if (pi != nullptr) {
        if (r == nullptr) {
            if ((dj_temp = blk_alloc<double>(a, n)) == nullptr) return fail(ZLMERR_NO_MEMORY);
            if (int rc = qual_redcost_from_pi(env, lp, pi, dj_temp); rc != 0) return fail(rc);
            r = dj_temp;
        }
        if (check) {
            if (int rc = api_check_finite(env, m, pi); rc != 0) return fail(rc);
            if (int rc = api_check_finite(env, n, r); rc != 0) return fail(rc);
        }
    }

    if (int rc = lp_new_basis_record(env, lp); rc != 0) return fail(rc);
    lp_basis* b = lp->basis;
    if (statuses) {
        if (copy_into(a, &b->rstat, d->rowcap, rstat, m) != 0 || copy_into(a, &b->cstat, d->colcap, cstat, n) != 0) {
            lp_drop_basis(env, lp);
            return fail(ZLMERR_NO_MEMORY);
        }
        work += 2 * static_cast<std::uint64_t>(n + m);
    }

    if (x != nullptr) {
        b->xstart = blk_alloc<double>(a, d->colcap);
        b->sstart = blk_alloc<double>(a, d->rowcap);
        if (b->xstart == nullptr || b->sstart == nullptr) {
            lp_drop_basis(env, lp);
            return fail(ZLMERR_NO_MEMORY);
        }
        for (std::int32_t j = 0; j < n; ++j) b->xstart[j] = x[j] * col_factor(d, j);
        for (std::int32_t i = 0; i < m; ++i) {
            double v = s[i] / row_factor(d, i);
            b->sstart[i] = d->sense[i] == 'G' ? -v : v;
        }
        work += 3 * static_cast<std::uint64_t>(n + m);
    }

    if (pi != nullptr) {
        b->djstart = blk_alloc<double>(a, d->colcap);
        b->pistart = blk_alloc<double>(a, d->rowcap);
        if (b->djstart == nullptr || b->pistart == nullptr) {
            lp_drop_basis(env, lp);
            return fail(ZLMERR_NO_MEMORY);
        }
        const double sign = d->objsense < 0 ? -1.0 : 1.0;
        for (std::int32_t i = 0; i < m; ++i) b->pistart[i] = sign * pi[i] * row_factor(d, i);
        for (std::int32_t j = 0; j < n; ++j) b->djstart[j] = sign * r[j] / col_factor(d, j);
        work += 3 * static_cast<std::uint64_t>(n + m);
    }
    clk_charge_env(env, work);
    if (mode == 0) chg_notify(env, lp, kChgBasisCopied);
    else if (mode == 1) chg_notify(env, lp, kChgBasisCarried);
    return fail(0);
}

int lp_copy_start(zlmenv* env, zlmlp* lp, const std::int32_t* cstat, const std::int32_t* rstat,
                  const double* cprim, const double* rprim, const double* cdual,
                  const double* rdual) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    presolve_state* ps = lp->presolve;
    if (ps != nullptr && ps->keep_mode != kInStepOff && lp_is_valid(ps->reduced_lp) &&
        (cprim != nullptr || rdual != nullptr)) {
        mem_allocator* a = env_allocator(env);
        zlmlp* red = ps->reduced_lp;
        double* rx = nullptr;
        double* rpi = nullptr;
        int rc = 0;
        if (cprim != nullptr) {
            if ((rx = blk_alloc<double>(a, red->data->ncols)) == nullptr) rc = ZLMERR_NO_MEMORY;
            if (rc == 0) rc = post_crush_x(env, lp, cprim, rx);
        }
        if (rc == 0 && rdual != nullptr) {
            if ((rpi = blk_alloc<double>(a, red->data->nrows)) == nullptr) rc = ZLMERR_NO_MEMORY;
            if (rc == 0) rc = post_crush_pi(env, lp, rdual, rpi);
        }
        if (rc == 0) rc = lp_copy_basis_values(env, red, nullptr, nullptr, rx, nullptr, nullptr, rpi, 0);
        // A copy updated just now survives the notification of the problem's
        // own start; one that could not follow is released by it.
        ps->keep_mode = rc == 0 ? kInStepMirroring : kInStepOff;
        mem_free_and_null(a, &rx);
        mem_free_and_null(a, &rpi);
    }
    int rc = lp_copy_basis_values(env, lp, cstat, rstat, cprim, rprim, cdual, rdual, 0);
    if (lp->presolve != nullptr && lp->presolve->keep_mode == kInStepMirroring) {
        lp->presolve->keep_mode = kInStepOn;
        if (rc != 0) {
            lp->presolve->keep_mode = kInStepOff;
            pre_free_state(env, lp);
        }
    }
    return rc;
}

int lp_copy_base(zlmenv* env, zlmlp* lp, const std::int32_t* cstat, const std::int32_t* rstat) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (cstat == nullptr || rstat == nullptr) return ZLMERR_NULL_POINTER;
    return lp_copy_basis_values(env, lp, cstat, rstat, nullptr, nullptr, nullptr, nullptr, 0);
}

int lp_copy_basednorms(zlmenv* env, zlmlp* lp, const std::int32_t* cstat,
                       const std::int32_t* rstat, const double* dnorm) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (cstat == nullptr || rstat == nullptr || dnorm == nullptr) return ZLMERR_NULL_POINTER;
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    const lp_data* d = lp->data;
    if (int rc = api_check_basis_status(env, d->nrows, rstat); rc != 0) return rc;
    if (int rc = api_check_basis_status(env, d->ncols, cstat); rc != 0) return rc;
    mem_allocator* a = env_allocator(env);
    std::int32_t* head = blk_alloc<std::int32_t>(a, d->nrows);
    if (head == nullptr) return ZLMERR_NO_MEMORY;
    std::int64_t basic = 0;
    for (std::int32_t j = 0; j < d->ncols; ++j)
        if (cstat[j] == kBasic) {
            if (basic < d->nrows) head[basic] = j;
            ++basic;
        }
    for (std::int32_t i = 0; i < d->nrows; ++i)
        if (rstat[i] == kBasic) {
            if (basic < d->nrows) head[basic] = -i - 1;
            ++basic;
        }
    // The basis and its norms are checked before either is stored: a
    // refused pair leaves the problem's basis as it was.
    int rc = basic != d->nrows ? ZLMERR_NO_BASIS : 0;
    if (rc == 0 && data_check(env) != 0) rc = api_check_finite(env, d->nrows, dnorm);
    if (rc == 0) rc = lp_copy_basis_values(env, lp, cstat, rstat, nullptr, nullptr, nullptr, nullptr, 0);
    if (rc == 0) rc = lp_copy_dnorms(env, lp, dnorm, head, d->nrows);
    mem_free(a, head);
    return rc;
}

int lp_copy_dnorms(zlmenv* env, zlmlp* lp, const double* norm, const std::int32_t* head,
                   std::int32_t len) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    const lp_data* d = lp->data;
    if (len > d->nrows) return ZLMERR_ARRAY_TOO_LONG;
    if (len < 0) return ZLMERR_BAD_ARGUMENT;
    if (norm == nullptr || head == nullptr) return ZLMERR_NULL_POINTER;
    if (lp->basis == nullptr)
        if (int rc = lp_new_basis_record(env, lp); rc != 0) return rc;
    lp_basis* b = lp->basis;
    mem_allocator* a = env_allocator(env);
    if (b->dnorm == nullptr || b->dnorm_head == nullptr) {
        mem_free_and_null(a, &b->dnorm);
        mem_free_and_null(a, &b->dnorm_head);
        b->dnorm = blk_alloc<double>(a, d->rowcap);
        b->dnorm_head = blk_alloc<std::int32_t>(a, d->rowcap);
        if (b->dnorm == nullptr || b->dnorm_head == nullptr) {
            mem_free_and_null(a, &b->dnorm);
            mem_free_and_null(a, &b->dnorm_head);
            b->ndnorm = 0;
            return ZLMERR_NO_MEMORY;
        }
    }
    for (std::int32_t k = 0; k < len; ++k) {
        b->dnorm[k] = norm[k];
        b->dnorm_head[k] = head[k];
    }
    b->ndnorm = len;
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(len));
    chg_notify(env, lp, kChgDualNorms);
    return 0;
}

int lp_copy_pnorms(zlmenv* env, zlmlp* lp, const double* cnorm, const double* rnorm,
                   std::int32_t len) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    const lp_data* d = lp->data;
    if (len > d->ncols) return ZLMERR_ARRAY_TOO_LONG;
    if (len < 0) return ZLMERR_BAD_ARGUMENT;
    if (cnorm == nullptr || rnorm == nullptr) return ZLMERR_NULL_POINTER;
    if (lp->basis == nullptr)
        if (int rc = lp_new_basis_record(env, lp); rc != 0) return rc;
    lp_basis* b = lp->basis;
    mem_allocator* a = env_allocator(env);
    if (b->pnorm == nullptr && (b->pnorm = blk_alloc<double>(a, d->colcap)) == nullptr) return ZLMERR_NO_MEMORY;
    if (b->pnorm_row == nullptr && (b->pnorm_row = blk_alloc<double>(a, d->rowcap)) == nullptr)
        return ZLMERR_NO_MEMORY;
    for (std::int32_t j = 0; j < len; ++j) b->pnorm[j] = cnorm[j];
    for (std::int32_t i = 0; i < d->nrows; ++i) b->pnorm_row[i] = rnorm[i];
    b->npnorm = len;
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(len + d->nrows));
    return 0;
}

int lp_copy_basis_from(zlmenv* env, zlmlp* source, zlmlp* target) {
    return lp_copy_basis_record(env, source, target, 1);
}

int lp_copy_basis_record(zlmenv* env, zlmlp* source, zlmlp* target, int notify) {
    if (!lp_is_valid(source) || !lp_is_valid(target)) return ZLMERR_NO_PROBLEM;
    if (source->basis == nullptr) return kErrNoSourceBasis;
    // Norms the source still owes for its head go with its basis, as norms
    // solved at once would.
    if (int rc = dspx_settle_owed_norms(env, source); rc != 0) return rc;
    // The quiet form runs inside change notifications, which may come from
    // a flush under way: it compares the stored counts as they stand.
    if (notify)
        if (int rc = chg_flush(env, target); rc != 0) return rc;
    const lp_data* sd = source->data;
    const lp_data* td = target->data;
    if (sd->nrows != td->nrows || sd->ncols != td->ncols) return kErrBasisDimensions;
    const std::int32_t n = td->ncols;
    const std::int32_t m = td->nrows;
    const lp_basis* sb = source->basis;
    if (int rc = lp_new_basis_record(env, target); rc != 0) return rc;
    lp_basis* tb = target->basis;
    mem_allocator* a = env_allocator(env);
    auto fresh = [&](auto** p, std::int64_t cap) {
        using T = std::remove_reference_t<decltype(**p)>;
        *p = blk_alloc<T>(a, cap);
        return *p != nullptr;
    };
    if (sb->cstat != nullptr && sb->rstat != nullptr) {
        if (!fresh(&tb->cstat, td->colcap) || !fresh(&tb->rstat, td->rowcap)) {
            mem_free_and_null(a, &tb->cstat);
            mem_free_and_null(a, &tb->rstat);
            return ZLMERR_NO_MEMORY;
        }
        for (std::int32_t j = 0; j < n; ++j) tb->cstat[j] = sb->cstat[j];
        for (std::int32_t i = 0; i < m; ++i) tb->rstat[i] = sb->rstat[i];
    }
    if (sb->xstart != nullptr && sb->sstart != nullptr) {
        if (!fresh(&tb->xstart, td->colcap) || !fresh(&tb->sstart, td->rowcap)) {
            mem_free_and_null(a, &tb->xstart);
            mem_free_and_null(a, &tb->sstart);
            return ZLMERR_NO_MEMORY;
        }
        for (std::int32_t j = 0; j < n; ++j) tb->xstart[j] = sb->xstart[j] / col_factor(sd, j) * col_factor(td, j);
        for (std::int32_t i = 0; i < m; ++i) tb->sstart[i] = sb->sstart[i] * row_factor(sd, i) / row_factor(td, i);
    }
    if (sb->djstart != nullptr && sb->pistart != nullptr) {
        if (!fresh(&tb->djstart, td->colcap) || !fresh(&tb->pistart, td->rowcap)) {
            mem_free_and_null(a, &tb->djstart);
            mem_free_and_null(a, &tb->pistart);
            return ZLMERR_NO_MEMORY;
        }
        for (std::int32_t j = 0; j < n; ++j) tb->djstart[j] = sb->djstart[j] * col_factor(sd, j) / col_factor(td, j);
        for (std::int32_t i = 0; i < m; ++i) tb->pistart[i] = sb->pistart[i] / row_factor(sd, i) * row_factor(td, i);
    }
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(n + m));
    // Norms are an aid to the next dual run, not part of the basis: a set
    // longer than the rows is left behind rather than failing the copy.
    if (sb->dnorm != nullptr && sb->dnorm_head != nullptr && sb->ndnorm != 0 && sb->ndnorm <= m)
        if (int rc = lp_copy_dnorms(env, target, sb->dnorm, sb->dnorm_head, sb->ndnorm); rc != 0) return rc;
    if (sb->pnorm != nullptr && sb->pnorm_row != nullptr && sb->npnorm <= n)
        if (int rc = lp_copy_pnorms(env, target, sb->pnorm, sb->pnorm_row, sb->npnorm); rc != 0) return rc;
    if (notify) chg_notify(env, target, kChgBasisCopied);
    return 0;
}

}  // namespace zelmo
