// Set variables: the record, the kind's operations (free, copy and the
// membership columns of the linear form) and the workers behind the entry
// points that add, change and read them.
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "gencons/setvars.hpp"
#include "mip/mip_records.hpp"
#include "problem/change_cache.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Works on a pointer to the record pointer, so the caller's variable is null afterwards and a
// second call returns at the first test. One mem_free is enough because setvar_record_new places
// the arrays in the same block as the record.
void setvar_free(zlmenv* env, void** record) {
    if (record == nullptr || *record == nullptr) return;
    mem_free(env_allocator(env), *record);
    *record = nullptr;
}

// Copies through setvar_record_new, so the copy has its own dom and req but starts with every cols
// entry at 0 and every vals entry at -1. Column numbers and recorded memberships of the source are
// not carried over. On failure *out is null and rc holds the reason.
int setvar_copy(zlmenv* env, const gc_holder*, const void* src, void** out) {
    *out = nullptr;
    const auto* s = static_cast<const setvar_record*>(src);
    int rc = 0;
    setvar_record* r = setvar_record_new(env, s->ndom, s->dom, s->nreq, s->req, &rc);
    *out = r;
    return r != nullptr ? 0 : rc;
}

// One binary membership column per possible value; a required value fixes
// the first possible value equal to it at 1, and a required value that is
// not possible makes the problem infeasible through the row 0 = 1.
int setvar_linearise(zlmenv* env, zlmlp* lp, void* record, gc_holder*) {
    auto* r = static_cast<setvar_record*>(record);
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    // Read after the flush and before any column is added, so first is the index the first new
    // membership column will get.
    const std::int32_t first = lp->data->ncols, n = r->ndom;
    bool impossible = false;
    if (n > 0) {
        mem_allocator* a = env_allocator(env);
        // One zeroed block holds both bound arrays: entries 0 to n-1 are lower bounds, already 0,
        // and entries n to 2n-1 are upper bounds. Freeing lb therefore releases ub too.
        auto* lb = static_cast<double*>(mem_calloc(a, static_cast<std::uint64_t>(n), 2 * sizeof(double)));
        auto* types = static_cast<char*>(mem_alloc(a, static_cast<std::uint64_t>(n)));
        if (lb == nullptr || types == nullptr) {
            mem_free(a, lb);
            mem_free(a, types);
            return ZLMERR_NO_MEMORY;
        }
        double* ub = lb + n;
        for (std::int32_t k = 0; k < n; ++k) {
            ub[k] = 1.0;
            types[k] = 'B';
        }
        value_index ix{};
        int rc = value_index_build(env, r->dom, n, &ix);
        // With dom {1, 3, 5} and req {3} the lower bounds become {0, 1, 0}, which fixes the middle
        // column at 1. With req {4} the search gives -1 and only impossible is set. A failed index
        // build skips the loop through rc.
        for (std::int32_t q = 0; rc == 0 && q < r->nreq; ++q) {
            const std::int32_t k = value_index_find(&ix, r->req[q]);
            if (k >= 0) lb[k] = 1.0;
            else impossible = true;
        }
        value_index_free(env, &ix);
        clk_charge_env(env, 2 * static_cast<std::uint64_t>(n + r->nreq));
        if (rc == 0) rc = gc_add_cols(env, lp, n, nullptr, lb, ub, types, nullptr);
        mem_free(a, lb);
        mem_free(a, types);
        if (rc != 0) return rc;
        // Recorded only once the columns exist, so a failed add leaves cols as it was. With first
        // = 10 and n = 3 the entries become 10, 11 and 12.
        for (std::int32_t k = 0; k < n; ++k) r->cols[k] = first + k;
    } else {
        // With no possible values there are no columns to add, and a single required value is
        // already enough to make the set impossible.
        impossible = r->nreq > 0;
    }
    if (!impossible) return 0;
    const double rhs = 1.0;
    const char sense = 'E';
    const std::int64_t beg = 0;
    // The row has no coefficients, so its left side is 0, and sense 'E' with right side 1 cannot
    // be met. The membership columns added above stay in the problem beside it.
    return gc_add_rows(env, lp, 1, 0, &rhs, &sense, &beg, nullptr, nullptr, nullptr);
}

// Shared entry checks of setvar_add and setvar_change. The environment and the problem are checked
// before the flush, which uses both.
int open_add(zlmenv* env, zlmlp* lp) {
    if (env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (!lp_is_single_problem(lp)) return ZLMERR_NOT_ONE_PROBLEM;
    return chg_flush(env, lp);
}

// A null array is accepted when its count is 0. Counts are tested first, so a negative count is
// reported as a bad argument even if the array is null too.
int check_arrays(int ndom, const double* dom, int nreq, const double* req) {
    if (ndom < 0 || nreq < 0) return ZLMERR_BAD_ARGUMENT;
    if ((ndom > 0 && dom == nullptr) || (nreq > 0 && req == nullptr)) return ZLMERR_NULL_POINTER;
    return 0;
}

}  // namespace

// The slots are positional: free is slot 0, copy slot 2 and linearise slot 3. A function moved to
// another slot would be called for the wrong operation if the signatures happened to agree.
const gc_kind_ops kSetVarKindOps = {setvar_free, nullptr, setvar_copy, setvar_linearise, nullptr, nullptr, nullptr};

setvar_record* setvar_record_new(zlmenv* env, int ndom, const double* dom, int nreq, const double* req, int* status) {
    if (ndom < 0 || nreq < 0) {
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    const auto nd = static_cast<std::uint64_t>(ndom), nr = static_cast<std::uint64_t>(nreq);
    // The size covers the record, nd + nr doubles and two int arrays of nd entries. For ndom = 3
    // and nreq = 2 that is 40 bytes of doubles and 24 bytes of ints after the record.
    const std::uint64_t bytes = sizeof(setvar_record) + sizeof(double) * (nd + nr) + 2 * sizeof(std::int32_t) * nd;
    auto* r = static_cast<setvar_record*>(mem_alloc(env_allocator(env), bytes));
    if (r == nullptr) {
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    r->ndom = ndom;
    r->nreq = nreq;
    // The doubles come directly after the record and the ints last, so no padding is needed
    // between the arrays. The order must agree with the pointer steps below: dom, req, cols, vals.
    r->dom = reinterpret_cast<double*>(r + 1);
    r->req = r->dom + nd;
    r->cols = reinterpret_cast<std::int32_t*>(r->req + nr);
    r->vals = r->cols + nd;
    if (nd > 0) std::memcpy(r->dom, dom, sizeof(double) * nd);
    if (nr > 0) std::memcpy(r->req, req, sizeof(double) * nr);
    // Until linearisation the columns are only placeholders, and -1 marks each membership as
    // unknown, which setvar_get_values can hand out as it is.
    for (std::uint64_t k = 0; k < nd; ++k) {
        r->cols[k] = 0;
        r->vals[k] = -1;
    }
    *status = 0;
    return r;
}

// All argument checks come before the allocation, so a refused call has nothing to release. The
// caller's arrays are copied and need not outlive the call.
int setvar_add(zlmenv* env, zlmlp* lp, int ndom, const double* dom, int nreq, const double* req, const char* name) {
    if (int rc = open_add(env, lp); rc != 0) return rc;
    if (int rc = check_arrays(ndom, dom, nreq, req); rc != 0) return rc;
    if (name != nullptr && names_has_control_char(name)) return ZLMERR_CNTRL_IN_NAME;
    int rc = 0;
    setvar_record* r = setvar_record_new(env, ndom, dom, nreq, req, &rc);
    if (r == nullptr) return rc;
    rc = gc_add(env, lp, r, kGcSetVar, name);
    // The record still belongs to this function when gc_add fails, so it is freed here. After
    // success the problem holds it and it must not be touched.
    if (rc != 0) {
        void* p = r;
        setvar_free(env, &p);
    }
    return rc;
}

int setvar_change(zlmenv* env, zlmlp* lp, int j, int ndom, const double* dom, int nreq, const double* req) {
    if (int rc = open_add(env, lp); rc != 0) return rc;
    if (int rc = check_arrays(ndom, dom, nreq, req); rc != 0) return rc;
    gc_holder* h = nullptr;
    if (int rc = gc_get_holder(env, lp, kGcSetVar, j, &h); rc != 0) return rc;
    int rc = 0;
    // The new record is complete before the old one is detached, so running out of memory leaves
    // the set variable unchanged. The replacement starts with unknown memberships, even for values
    // that were possible before.
    setvar_record* r = setvar_record_new(env, ndom, dom, nreq, req, &rc);
    if (r == nullptr) return rc;
    void* old = h->record;
    h->record = r;
    setvar_free(env, &old);
    pool_note_problem_change(env, lp, 1);
    return 0;
}

int setvar_get_values(zlmenv* env, zlmlp* lp, int j, int n, const int* values, int* out) {
    if (env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (n < 0) return ZLMERR_BAD_ARGUMENT;
    if (n > 0 && (values == nullptr || out == nullptr)) return ZLMERR_NULL_POINTER;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    // Without any general constraint there is nothing to look up and nothing
    // to name in a range line; otherwise the lookup of the change entry.
    if (lp->data->gencons == nullptr) return ZLMERR_INDEX_RANGE;
    // The lookup runs even when n is 0, so a bad index j is still reported for an empty request.
    gc_holder* h = nullptr;
    if (int rc = gc_get_holder(env, lp, kGcSetVar, j, &h); rc != 0) return rc;
    const auto* r = static_cast<const setvar_record*>(h->record);
    std::uint64_t compared = 0;
    for (int i = 0; i < n; ++i) {
        const double v = values[i];
        std::int32_t k = 0;
        while (k < r->ndom && !(r->dom[k] == v)) ++k;
        // Counts the values looked at for the work charge: a match at position 2 adds 3, and a
        // miss among 3 values adds 4.
        compared += static_cast<std::uint64_t>(k) + 1;
        // A value that is not possible cannot be in the set and yields 0, while a possible value
        // without a recorded membership yields -1. If dom repeats a value, the first position
        // answers.
        out[i] = k < r->ndom ? r->vals[k] : 0;
    }
    clk_charge_env(env, 2 * compared);
    return 0;
}

}  // namespace zelmo
