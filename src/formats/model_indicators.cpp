// The indicator and piecewise-linear constraints of a problem as the text
// writers' model view holds them: one row collector built from the
// general-constraint store through the writers' indicator lists, and the
// breakpoints of every piecewise-linear constraint in one block.
#include "env/env.hpp"
#include "env/errors.hpp"
#include "formats/mps/mps.hpp"
#include "formats/sav/sav_file.hpp"
#include "gencons/gencons.hpp"
#include "presolve/reform_lists.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

// Returns 1 when indicators and piecewise-linear constraints are the only general constraints left
// to write, and 0 as soon as another kind has an entry.
int mps_model_gencons_writable(const zlmlp* lp) {
    const gc_store* g = lp->data->gencons;
    // A linearised problem holds its other constraints as rows already.
    if (g == nullptr || g->linearised != 0) return 1;
    for (std::int32_t k = 0; k < g->nlists; ++k)
        if (k != kGcIndicator && k != kGcPwl && g->lists[k].count > 0) return 0;
    return 1;
}

// Fills the model's piecewise-linear fields from one allocation. The caller gets it in *block and
// must keep it while m is in use; with no such constraint *block is null and m is unchanged.
int mps_model_add_pwl(zlmenv* env, zlmlp* lp, mps_model* m, void** block) {
    *block = nullptr;
    const int n = pwl_sav_count(lp);
    if (n <= 0) return 0;
    // The first pass only counts points, because the block is sized before anything is copied.
    std::int64_t points = 0;
    for (int i = 0; i < n; ++i) {
        int y = 0, x = 0, np = 0;
        double pre = 0, post = 0;
        const double *bx = nullptr, *by = nullptr;
        if (int st = pwl_sav_get(lp, i, &y, &x, &pre, &post, &np, &bx, &by); st != 0) return st;
        points += np;
    }
    // One block: y, x (ints), begins, slopes, abscissae, ordinates.
    const auto un = static_cast<std::uint64_t>(n), up = static_cast<std::uint64_t>(points);
    // The 8-byte items come first and the ints last, which keeps every part aligned without
    // padding. Two constraints with 5 points in all take 24 + 112 + 16 = 152 bytes.
    const std::uint64_t bytes = sizeof(std::int64_t) * (un + 1) + sizeof(double) * (2 * un + 2 * up) + sizeof(int) * 2 * un;
    auto* b = static_cast<char*>(mem_alloc(env_allocator(env), bytes));
    if (b == nullptr) return ZLMERR_NO_MEMORY;
    auto* beg = reinterpret_cast<std::int64_t*>(b);
    auto* pre = reinterpret_cast<double*>(beg + n + 1);
    double* post = pre + n;
    double* xs = post + n;
    double* ys = xs + points;
    auto* yc = reinterpret_cast<int*>(ys + points);
    int* xc = yc + n;
    std::int64_t at = 0;
    for (int i = 0; i < n; ++i) {
        int np = 0;
        const double *bx = nullptr, *by = nullptr;
        pwl_sav_get(lp, i, &yc[i], &xc[i], &pre[i], &post[i], &np, &bx, &by);
        beg[i] = at;
        for (int k = 0; k < np; ++k, ++at) {
            xs[at] = bx[k];
            ys[at] = by[k];
        }
    }
    // The closing entry gives the last constraint its end: with 3 and 2 points beg holds 0, 3, 5,
    // and constraint i owns the points from beg[i] up to but not including beg[i + 1].
    beg[n] = at;
    m->npwl = n;
    m->pwl_y = yc;
    m->pwl_x = xc;
    m->pwl_preslope = pre;
    m->pwl_postslope = post;
    m->pwl_beg = beg;
    m->pwl_bx = xs;
    m->pwl_by = ys;
    const name_set* names = pwl_sav_names(lp);
    // The name array is outside the block and is taken from the problem's own name set.
    m->pwlname = names != nullptr ? names_array(names) : nullptr;
    m->has_gencons = 1;
    *block = b;
    return 0;
}

// Builds the indicator rows in rc and hooks them into m. On failure rc is emptied again and m is
// untouched; with no indicators the result is 0 and m stays as it was.
int mps_model_add_indicators(zlmenv* env, zlmlp* lp, mps_model* m, row_collector* rc) {
    *rc = row_collector{};
    gc_store* g = gc_store_synced(env, lp);
    const int n = reform_count_indicators(g);
    if (n == 0) return 0;
    int st = reform_indicator_rows(env, g, &rc->count, &rc->begin, &rc->index, &rc->value);
    rc->count = n;
    rc->sense = mem_env_alloc_array<char>(env, n);
    rc->rhs = mem_env_alloc_array<double>(env, n);
    rc->ind_column = mem_env_alloc_array<int>(env, n);
    rc->ind_type = mem_env_alloc_array<int>(env, n);
    if (st == 0 && (rc->sense == nullptr || rc->rhs == nullptr || rc->ind_column == nullptr ||
                    rc->ind_type == nullptr))
        st = ZLMERR_NO_MEMORY;
    // One check covers the rows and the four arrays. Clearing rc at the start means the cleanup
    // meets null, not stray pointers, in fields that were not filled.
    if (st != 0) {
        mps_model_free_indicators(env, rc);
        return st;
    }
    for (int i = 0; i < n; ++i) {
        rc->sense[i] = reform_indicator_sense(g, i);
        rc->rhs[i] = reform_indicator_rhs(g, i);
        rc->ind_column[i] = reform_indicator_column(g, i);
        const int t = reform_indicator_type(g, i);
        // The sign carries the complement flag: type 3 on a complemented column is stored as -3.
        rc->ind_type[i] = reform_indicator_complemented(g, i) ? -t : t;
    }
    // The names stay the store's; the collector only borrows them.
    rc->names = gc_kind_name_array(g, kGcIndicator);
    // The model keeps a pointer to the caller's collector, so rc must live as long as m is read.
    m->indicators = rc;
    m->has_gencons = 1;
    return 0;
}

// Frees the arrays but not the collector itself. The names are only forgotten, since the store
// owns them.
void mps_model_free_indicators(zlmenv* env, row_collector* rc) {
    mem_free_env(env, &rc->begin);
    mem_free_env(env, &rc->index);
    mem_free_env(env, &rc->value);
    mem_free_env(env, &rc->sense);
    mem_free_env(env, &rc->rhs);
    mem_free_env(env, &rc->ind_column);
    mem_free_env(env, &rc->ind_type);
    rc->names = nullptr;
    rc->count = 0;
}

}  // namespace zelmo
