// Questions about a presolved problem: the presolve status of the problem
// and of its rows and columns, the original index of a reduced row or
// column, the reduced problem, the columns presolve must keep, the values
// presolve fixed, and presolve run or dropped on demand.
//
// The column status map, the reduced-to-original map and the fixed values
// are cached in the state on first use and live as long as it does.
#include "presolve/postsolve/post_queries.hpp"

#include <algorithm>
#include <cstring>

#include "env/argcheck.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/mip.hpp"
#include "presolve/driver.hpp"
#include "presolve/presolve.hpp"
#include "presolve/scaling.hpp"
#include "presolve/mip_presolve_hooks.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

constexpr int kParamDataCheck = 1056;
constexpr int kParamMipSearch = 2109;
constexpr int kCacheStatus = 0;
constexpr int kCacheOriginal = 1;
constexpr int kCacheFixed = 2;
constexpr std::int32_t kMipAggregated = -8;
constexpr double kUnknown = 1e75;

std::int32_t data_cols(const lp_data* d) { return d->ncols_rng > d->ncols ? d->ncols_rng : d->ncols; }

// An LP callback or any MIP callback set in the environment.
bool callbacks_active(const zlmenv* env) {
    cb_any_fn f = nullptr;
    void* h = nullptr;
    cb_lp_fn lf = nullptr;
    lim_get_lp_callback(env, &lf, &h);
    if (lf != nullptr) return true;
    lim_get_mip_callback(env, &f, &h);
    for (int k = 0; f == nullptr && k < kCbMipControlCount; ++k) lim_get_mip_control_callback(env, k, &f, &h);
    return f != nullptr;
}

// The room of the maps: the presolve column space and the reduced columns.
std::int32_t capacity(const presolve_state* ps) {
    std::int32_t c = ps->orig_cols;
    if (ps->reduced_lp != nullptr && data_cols(ps->reduced_lp->data) > c) c = data_cols(ps->reduced_lp->data);
    if (ps->col_map_space > c) c = ps->col_map_space;
    return c > 0 ? c : 1;
}

// The postsolve records newest first, handed to fn oldest first (recursion
// would be as deep as the stack): an array of pointers, 1001 without room.
template <class Fn>
int each_oldest_first(zlmenv* env, postsolve_record* head, Fn fn) {
    std::int64_t n = 0;
    for (postsolve_record* r = head; r != nullptr; r = r->next) ++n;
    postsolve_record** order = mem_env_alloc_array<postsolve_record*>(env, n > 0 ? n : 1);
    if (order == nullptr) return ZLMERR_NO_MEMORY;
    std::int64_t k = n;
    for (postsolve_record* r = head; r != nullptr; r = r->next) order[--k] = r;
    for (std::int64_t t = 0; t < n; ++t) fn(order[t]);
    mem_free_env(env, &order);
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(n));
    return 0;
}

}  // namespace

int post_build_status_map(zlmenv* env, zlmlp* lp, std::int32_t* out) {
    presolve_state* ps = lp->presolve;
    const std::int32_t nb = data_cols(lp->data);
    for (std::int32_t j = 0; j < ps->orig_cols; ++j) {
        std::int32_t s = j < nb ? ps->col_map[j] : kColDualReduced;
        if (s == kColRemovedAtLower) s = kColAtLower;
        else if (s == kColRemovedAtUpper) s = kColAtUpper;
        out[j] = s;
    }
    clk_charge_env(env, static_cast<std::uint64_t>(ps->orig_cols));
    return each_oldest_first(env, ps->reduction_list, [&](const postsolve_record* r) {
        const std::int32_t n = r->count;
        switch (r->kind) {
            case kPsFreeColumnSingleton:
            case kPsSlackSingletonLower:
            case kPsSlackSingletonUpper:
                for (std::int32_t p = 3; p < n; ++p)
                    if (out[r->ind[p]] == kColDualReduced) {
                        out[r->ind[0]] = kColDualReduced;
                        break;
                    }
                break;
            case kPsAggregated:
            case kPsAggregatedIneq:
                for (std::int32_t p = n + 3; p < r->ind[n + 2]; ++p)
                    if (out[r->ind[p]] == kColDualReduced) {
                        out[r->index] = kColDualReduced;
                        break;
                    }
                break;
            case kPsDuplicateFreeMerge:
            case kPsDuplicateSplitMerge:
                out[r->index] = kColDualReduced;
                break;
            default:
                break;
        }
    });
}

int post_build_status_map_mip(zlmenv* env, zlmlp* lp, std::int32_t* out) {
    presolve_state* ps = lp->presolve;
    for (std::int32_t j = 0; j < ps->orig_cols; ++j) out[j] = j < ps->setup_cols ? ps->col_map[j] : kColDualReduced;
    return each_oldest_first(env, ps->subst_list, [&](const postsolve_record* r) {
        if (r->nterms <= 0) return;
        const std::int32_t c = r->col;
        const std::int32_t first = r->ind[0];
        if (!(first >= 0 || first == kSubstDuplicateSplit || first == kSubstDuplicateFree)) return;
        if (first < 0 || out[c] == kColDualReduced) {
            out[c] = kColDualReduced;
        } else if (first == c) {
            out[c] = kMipAggregated;
        } else {
            for (std::int32_t k = 0; k < r->nterms; ++k) {
                const std::int32_t s = out[r->ind[k]];
                if (s == kColDualReduced) {
                    out[c] = kColDualReduced;
                    break;
                }
                if (s == kMipAggregated) out[c] = kMipAggregated;
            }
        }
    });
}

int post_get_column_maps(zlmenv* env, zlmlp* lp, const std::int32_t** status_out, const std::int32_t** r2o_out) {
    presolve_state* ps = lp->presolve;
    const std::int32_t cap = capacity(ps);
    if (status_out != nullptr) {
        if (ps->crush_work[kCacheStatus] == nullptr) {
            auto* map = mem_env_alloc_array<std::int32_t>(env, cap);
            if (map == nullptr) return ZLMERR_NO_MEMORY;
            const int rc = ps->is_mip ? post_build_status_map_mip(env, lp, map) : post_build_status_map(env, lp, map);
            if (rc != 0) {
                mem_free_env(env, &map);
                return rc;
            }
            ps->crush_work[kCacheStatus] = map;
        }
        *status_out = static_cast<const std::int32_t*>(ps->crush_work[kCacheStatus]);
    }
    if (r2o_out != nullptr) {
        if (ps->crush_work[kCacheOriginal] == nullptr) {
            auto* map = mem_env_alloc_array<std::int32_t>(env, cap);
            if (map == nullptr) return ZLMERR_NO_MEMORY;
            for (std::int32_t k = 0; k < cap; ++k) map[k] = -1;
            for (std::int32_t j = 0; j < ps->orig_cols; ++j)
                if (ps->col_map[j] >= 0 && ps->col_map[j] < cap) map[ps->col_map[j]] = j;
            clk_charge_env(env, static_cast<std::uint64_t>(cap + ps->orig_cols));
            ps->crush_work[kCacheOriginal] = map;
        }
        *r2o_out = static_cast<const std::int32_t*>(ps->crush_work[kCacheOriginal]);
    }
    return 0;
}

int post_getprestat(zlmenv* env, zlmlp* lp, int* prestat, int* pcstat, int* prstat, int* ocstat, int* orstat,
                    bool quiet) {
    if (!quiet && prestat == nullptr && pcstat == nullptr && prstat == nullptr && ocstat == nullptr &&
        orstat == nullptr)
        return ZLMERR_NULL_POINTER;
    presolve_state* ps = lp->presolve;
    if (ps == nullptr) {
        if (prestat != nullptr) *prestat = 0;
        return 0;
    }
    if (lp_has_qobj_type(lp) && !lp_is_mip(lp) && ps->method != kAlgPrimal && ps->method != kAlgDual)
        return ZLMERR_NOT_FOR_QP;
    if (ps->dual_mode == 1) return ZLMERR_PRESLV_DUAL;
    zlmlp* red = ps->reduced_lp;
    if (prestat != nullptr) *prestat = red != nullptr ? 1 : 2;
    const lp_data* d = lp->data;
    if (pcstat != nullptr || ocstat != nullptr) {
        const std::int32_t* status = nullptr;
        if (int rc = post_get_column_maps(env, lp, &status, nullptr); rc != 0) return rc;
        if (pcstat != nullptr)
            for (std::int32_t j = 0; j < d->ncols; ++j) pcstat[j] = status[j] == kMipAggregated ? kColSubstituted : status[j];
        if (ocstat != nullptr) {
            for (std::int32_t k = 0; k < ps->orig_cols; ++k) {
                const std::int32_t m = ps->col_map[k];
                if (m >= 0) ocstat[m] = status[k] < 0 || k >= d->ncols ? -1 : k;
            }
        }
        clk_charge_env(env, 2 * static_cast<std::uint64_t>(ps->orig_cols));
    }
    if (red != nullptr && (prstat != nullptr || orstat != nullptr)) {
        const std::int32_t m0 = d->nrows;
        auto* entry = mem_env_alloc_array<std::int32_t>(env, m0 > 0 ? m0 : 1);
        if (entry == nullptr) return ZLMERR_NO_MEMORY;
        const lp_data* r = red->data;
        for (std::int32_t i = 0; i < m0; ++i) {
            const std::int32_t m = ps->row_map[i];
            // A row presolve made an equality is no longer the caller's row.
            entry[i] = m >= 0 && d->sense[i] != 'E' && r->sense[m] == 'E' ? -3 : m;
        }
        if (prstat != nullptr) std::memcpy(prstat, entry, sizeof(std::int32_t) * static_cast<std::size_t>(m0));
        if (orstat != nullptr) {
            for (std::int32_t k = 0; k < r->nrows; ++k) orstat[k] = -1;
            for (std::int32_t i = 0; i < m0; ++i)
                if (entry[i] >= 0) orstat[entry[i]] = i;
        }
        mem_free_env(env, &entry);
        clk_charge_env(env, 3 * static_cast<std::uint64_t>(m0 + r->nrows));
    }
    return 0;
}

int post_getorigcolind(zlmenv* env, zlmlp* lp, std::int32_t j, int* status) {
    *status = 0;
    presolve_state* ps = lp->presolve;
    if (ps == nullptr || ps->reduced_lp == nullptr) return j;
    if (j < 0 || j >= capacity(ps)) return -1;
    const std::int32_t* r2o = nullptr;
    if ((*status = post_get_column_maps(env, lp, nullptr, &r2o)) != 0) return j;
    const std::int32_t o = r2o[j];
    const std::int32_t n = lp->data->ncols;
    return o < n ? o : n - o - 1;
}

int post_getorigrowind(zlmlp* lp, std::int32_t i) {
    presolve_state* ps = lp->presolve;
    if (ps == nullptr || ps->reduced_lp == nullptr) return i;
    for (std::int32_t k = 0; k < ps->orig_rows; ++k)
        if (ps->row_map[k] == i) return k;
    return -1;
}

zlmlp* post_get_reduced_lp(zlmenv* env, zlmlp* lp) {
    zlmlp* r = lp->presolve != nullptr ? lp->presolve->reduced_lp : nullptr;
    if (r == nullptr) return nullptr;
    // A dynamic MIP search working on the reduced problem keeps it to
    // itself, unless the caller's callbacks or the traditional search
    // expect to see it.
    const bool searched = r->mip != nullptr && r->mip->solve_state != nullptr;
    if (!searched || callbacks_active(env) || (env != nullptr && param_int(env, kParamMipSearch) == 1)) return r;
    return nullptr;
}

int post_copyprotected(zlmenv* env, zlmlp* lp, std::int32_t cnt, const std::int32_t* indices) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    lp_drop_record72(env, lp);
    if (cnt == 0) return 0;
    if (indices == nullptr) return ZLMERR_NULL_POINTER;
    if (cnt < 0) return ZLMERR_BAD_ARGUMENT;
    // The range is checked whatever the data-check setting: presolve marks
    // protected columns in arrays over the columns. Repeats do no harm and
    // are looked for only when asked.
    const bool full = env != nullptr && param_int(env, kParamDataCheck) != 0;
    if (int rc = full ? api_check_index_list(env, 'c', lp->data->ncols, cnt, indices)
                      : api_check_indices(env, 'c', lp->data->ncols, cnt, indices);
        rc != 0)
        return rc;
    mem_allocator* a = env_allocator(env);
    auto* rec = blk_calloc<protected_cols_record>(a, 1);
    std::int32_t* cols = blk_alloc<std::int32_t>(a, cnt);
    if (rec == nullptr || cols == nullptr) {
        mem_free(a, rec);
        mem_free(a, cols);
        return ZLMERR_NO_MEMORY;
    }
    std::memcpy(cols, indices, sizeof(std::int32_t) * static_cast<std::size_t>(cnt));
    rec->count = cnt;
    rec->cols = cols;
    lp->protected_cols = rec;
    clk_charge_env(env, static_cast<std::uint64_t>(cnt));
    return 0;
}

int post_getprotected(zlmenv* env, zlmlp* lp, int* cnt, int* indices, int pspace, int* surplus) {
    if (cnt != nullptr) *cnt = 0;
    if (surplus != nullptr) *surplus = 0;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (surplus == nullptr) return ZLMERR_NULL_POINTER;
    const std::int32_t n = lp->protected_cols != nullptr ? lp->protected_cols->count : 0;
    *surplus = pspace - n;
    if (*surplus < 0) return ZLMERR_NEGATIVE_SURPLUS;
    if (pspace > 0) {
        if (cnt == nullptr || indices == nullptr) return ZLMERR_NULL_POINTER;
        *cnt = n;
        if (n > 0) std::memcpy(indices, lp->protected_cols->cols, sizeof(int) * static_cast<std::size_t>(n));
    }
    return 0;
}

int post_fixed_column_values(zlmenv* env, zlmlp* lp, double* out) {
    presolve_state* ps = lp->presolve;
    if (ps == nullptr) return ZLMERR_PRESLV_NO_PROB;
    const std::int32_t cap = capacity(ps);
    double* v = out;
    if (v == nullptr) {
        if (ps->crush_work[kCacheFixed] == nullptr) {
            ps->crush_work[kCacheFixed] = mem_env_alloc_array<double>(env, cap);
            if (ps->crush_work[kCacheFixed] == nullptr) return ZLMERR_NO_MEMORY;
        }
        v = static_cast<double*>(ps->crush_work[kCacheFixed]);
    }
    for (std::int32_t j = 0; j < ps->orig_cols; ++j) v[j] = kUnknown;
    const bool built_here = ps->crush_work[kCacheStatus] == nullptr;
    const std::int32_t* status = nullptr;
    if (int rc = post_get_column_maps(env, lp, &status, nullptr); rc != 0) return rc;
    const lp_data* d = lp->data;
    const bool scaled = lp_is_scaled(lp) != 0;
    for (std::int32_t j = 0; j < data_cols(d) && j < ps->orig_cols; ++j) {
        if (status[j] != kColAtLower && status[j] != kColAtUpper) continue;
        const double b = status[j] == kColAtLower ? d->lb[j] : d->ub[j];
        v[j] = scaled ? b / d->colscale[j] : b;
    }
    if (ps->is_mip) {
        for (const postsolve_record* r = ps->subst_list; r != nullptr; r = r->next)
            if (r->nterms <= 0 && status[r->col] != kColDualReduced && status[r->col] != kMipAggregated)
                v[r->col] = r->value;
    } else {
        for (const postsolve_record* r = ps->reduction_list; r != nullptr; r = r->next) {
            if (r->kind == kPsFixedColumn) v[r->index] = r->b;
            else if (r->kind == kPsFixAtUpper) v[r->index] = r->c;
            else if (r->kind == kPsRowSingletonFixed) v[r->ind[0]] = r->a / r->val[0];
        }
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(ps->orig_cols));
    if (built_here) mem_free_env(env, reinterpret_cast<std::int32_t**>(&ps->crush_work[kCacheStatus]));
    return 0;
}

int post_sos_reduced_index(const zlmlp* lp, std::int32_t i, std::int32_t* out) {
    const presolve_state* ps = lp != nullptr ? lp->presolve : nullptr;
    const bool known = ps != nullptr && ps->sos_info != nullptr && i >= 0 && i < ps->sos_count;
    *out = known ? ps->sos_info[i] : -1;
    return 0;
}

int post_sos_original_index(const zlmlp* lp, std::int32_t* out, std::int32_t n, detclock* counter) {
    *out = -1;
    const presolve_state* ps = lp != nullptr ? lp->presolve : nullptr;
    if (ps == nullptr || ps->reduced_lp == nullptr) return 0;
    const sos_data* s = lp->data->sos;
    const sos_data* rs = ps->reduced_lp->data->sos;
    if (s == nullptr || rs == nullptr || s->count <= 0 || rs->count <= 0 || n < 0 || n >= s->count) return 0;
    if (ps->sos_info != nullptr) {
        // The map the reduced-problem build wrote is the authority: the SOS
        // presolve drops sets whose members all survive.
        const std::int32_t count = std::min(ps->sos_count, s->count);
        std::int32_t k = 0;
        while (k < count && ps->sos_info[k] != n) ++k;
        if (k < count) *out = k;
        if (counter != nullptr) clk_charge(counter, static_cast<std::uint64_t>(k) + 1);
        return 0;
    }
    std::uint64_t work = 0;
    for (std::int32_t k = 0, seen = 0; k < s->count; ++k) {
        const std::int64_t b = s->begin[k], e = s->begin[k + 1];
        work += static_cast<std::uint64_t>(e - b) + 1;
        // A set of type 1 with one member or of type 2 with two constrains
        // nothing, and presolve drops it.
        if (e - b <= (s->type[k] == '1' ? 1 : s->type[k] == '2' ? 2 : 0)) continue;
        bool kept = false;
        for (std::int64_t p = b; p < e && !kept; ++p) {
            const std::int32_t j = s->index[p];
            kept = j >= 0 && j < ps->orig_cols && ps->col_map[j] >= 0;
        }
        if (kept && seen++ == n) {
            *out = k;
            break;
        }
    }
    if (counter != nullptr) clk_charge(counter, work);
    return 0;
}

int pre_run_presolve_api(zlmenv* env, zlmlp* lp, int method) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (lp_is_scaled(lp))
        if (int rc = scale_unscale_problem(env, lp); rc != 0) return rc;
    // A mixed-integer problem takes the MIP presolve, which reads the
    // presolve switch itself.
    if (lp_is_mip(lp)) return mpre_presolve(env, lp, 0);
    // A quadratic objective takes the QP road of the simplex methods; the
    // barrier's own QP presolve does not exist, so other methods keep the
    // LP driver, which handles the quadratic objective itself.
    if (lp_has_qobj_type(lp) && method >= 1 && method <= 3) return pre_run_presolve_qp(env, lp, method);
    return pre_run_presolve(env, lp, method);
}

void pre_free_presolve_api(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr || lp->presolve == nullptr) return;
    lp->presolve->keep_mode = kInStepOff;
    pre_free_state(env, lp);
}

}  // namespace zelmo
