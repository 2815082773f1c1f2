// The piecewise-linear store as the file formats see it: the readers add
// constraints through the I/O layer's hook (points first, then the end
// slopes), and the SAV writer reads each constraint's breakpoints straight
// from its record.
#include "env/env.hpp"
#include "env/errors.hpp"
#include "formats/sav/sav_file.hpp"
#include "gencons/gencons.hpp"
#include "gencons/pwl.hpp"
#include "io/problem_file.hpp"
#include "problem/problem.hpp"

namespace zelmo {

namespace {

constexpr double kInf = 1e20;

// The problem's store with renumbering applied, charged to the problem's
// own environment: the SAV hooks are handed no other.
const gc_store* synced_store(zlmlp* lp) {
    if (!lp_is_valid(lp)) return nullptr;
    return gc_store_synced(lp->env, lp);
}

const pwl_record* record_at(zlmlp* lp, int i) {
    const gc_store* g = synced_store(lp);
    if (g == nullptr || kGcPwl >= g->nlists) return nullptr;
    const gc_kind_list& l = g->lists[kGcPwl];
    if (i < 0 || i >= l.count) return nullptr;
    return static_cast<const pwl_record*>(l.holders[i]->record);
}

}  // namespace

// The readers hand over the points and both end slopes (1e20 for none),
// which is what the store's own add takes in another order.
int pwl_add(zlmenv* env, zlmlp* lp, int ycol, int xcol, int npoints, const double* x, double slope_before,
            double slope_after, const double* y, const char* name) {
    return pwl_add(env, lp, ycol, xcol, slope_before, slope_after, npoints, x, y, name);
}

int pwl_sav_count(zlmlp* lp) {
    const gc_store* g = synced_store(lp);
    if (g == nullptr || kGcPwl >= g->nlists) return 0;
    return g->lists[kGcPwl].count;
}

// The breakpoints between the sentinels, which stand for the end slopes;
// an end without a sentinel has no slope of its own.
int pwl_sav_get(zlmlp* lp, int i, int* y, int* x, double* before, double* after, int* npoints, const double** bx,
                const double** by) {
    const pwl_record* r = record_at(lp, i);
    if (r == nullptr) return ZLMERR_INDEX_RANGE;
    const std::int32_t n = r->npoints;
    const bool lead = n > 0 && r->x[0] <= -kInf;
    const bool trail = n > 0 && r->x[n - 1] >= kInf;
    const std::int32_t first = lead ? 1 : 0;
    const std::int32_t last = trail ? n - 1 : n;
    *y = r->result_cols.count == 1 ? r->result_cols.indices[0] : -1;
    *x = r->arg_cols.count == 1 ? r->arg_cols.indices[0] : -1;
    *before = lead ? r->slope[0] : kInf;
    *after = trail ? r->slope[n - 1] : kInf;
    *npoints = last > first ? last - first : 0;
    *bx = r->x + first;
    *by = r->y + first;
    return 0;
}

name_set* pwl_sav_names(zlmlp* lp) {
    const gc_store* g = synced_store(lp);
    return g != nullptr ? gc_kind_names(g, kGcPwl) : nullptr;
}

}  // namespace zelmo
