// Small pieces every modification worker shares: the index range check made
// on every call, the data-check switch, warnings, the problem type after a
// change and the release of a scaling that no longer has anything to scale.
#include "env/argcheck.hpp"
#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "presolve/presolve.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/problem_params.hpp"

namespace zelmo {

// The problem-type recomputation of the type code.
void lp_set_type(zlmlp* lp);

int mod_datacheck(const zlmenv* env) { return param_int(env, kParamDataCheck) != 0 ? 1 : 0; }

int mod_check_index_list(zlmenv* env, char kind, std::int64_t n, std::int64_t count,
                         const std::int32_t* indices) {
    // The switch is read again on each call, so a change of the parameter decides which check the
    // next call gets.
    if (mod_datacheck(env)) return api_check_index_list(env, kind, n, count, indices);
    return api_check_indices(env, kind, n, count, indices);
}

int mod_check_sparse_shape(zlmenv* env, char kind, std::int64_t n, std::int64_t nvec,
                           std::int64_t nz, const std::int64_t* begins,
                           const std::int32_t* indices) {
    // A missing begins array or an empty shape passes before anything is read. Past this point
    // indices has to be a real array.
    if (begins == nullptr || nvec <= 0 || nz <= 0) return 0;
    // Equal neighbours pass, so a vector may be empty. The number reported is the zero-based
    // position of the entry that falls: begins 0, 3, 2 reports 2.
    for (std::int64_t i = 0; i + 1 < nvec; ++i)
        if (begins[i] > begins[i + 1])
            return err_print(env, ZLMERR_ARRAY_NOT_ASCENDING, static_cast<long long>(i + 1));
    // As the begins are known to ascend here, testing the first and the last one bounds them all.
    if (begins[0] < 0 || begins[nvec - 1] > nz) return ZLMERR_INDEX_RANGE;
    // The last vector has no end of its own and runs up to nz. Entries before begins[0] belong to
    // no vector and are not looked at.
    for (std::int64_t k = begins[0]; k < nz; ++k)
        if (indices[k] < 0 || indices[k] >= n)
            return err_print(env, kind == 'r' ? ZLMERR_ROW_INDEX_RANGE : ZLMERR_COL_INDEX_RANGE,
                             static_cast<long long>(k));
    return 0;
}

void mod_warn(zlmenv* env, const char* text) {
    // Without an environment or a warning channel the text is dropped silently. It is passed as an
    // argument to "%s", so percent signs in it print as they stand.
    if (env != nullptr && env->channel[kChanWarning] != nullptr)
        chan_print(env, env->channel[kChanWarning], "%s", text);
}

double mod_obj_user(const zlmlp* lp, std::int32_t j) {
    const lp_data* d = lp->data;
    if (j >= d->ncols) {
        // Columns past ncols live in the change cache, counted from base_ncols. With base_ncols 10
        // and col_count 3, j = 12 reads col_obj[2] and j = 13 gives 0.0.
        const chg_cache* c = d->cache;
        return c != nullptr && j - c->base_ncols < c->col_count ? c->col_obj[j - c->base_ncols] : 0.0;
    }
    return lp_is_scaled(lp) ? d->obj[j] * d->colscale[j] : d->obj[j];
}

void lp_retype(zlmlp* lp) {
    if (!lp_is_valid(lp)) return;
    lp_set_type(lp);
}

void lp_unscale_if_empty(zlmenv* env, zlmlp* lp) {
    lp_data* d = lp->data;
    if (d->rowscale == nullptr && d->colscale == nullptr && d->rowscale_store == nullptr &&
        d->colscale_store == nullptr)
        return;
    bool empty = d->ncols == 0 || d->nrows == 0;
    // The first column with an entry ends the scan with empty still false; only reaching the last
    // column with all counts zero sets it.
    for (std::int32_t j = 0; !empty && j < d->ncols; ++j)
        if (d->matcnt[j] != 0) break;
        else if (j == d->ncols - 1) empty = true;
    if (!empty) return;
    // Values go back to user units first, while the factors are still there, and only then are the
    // factors dropped.
    lp_unscale(env, lp);
    scale_drop_factors(env, lp);
}

}  // namespace zelmo
