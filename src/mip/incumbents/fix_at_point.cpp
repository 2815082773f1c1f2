// Fixing the discrete columns of a problem at a point, for a heuristic that
// then solves the continuous rest: integer and binary columns at their
// values, semi-continuous and semi-integer ones only when they are off,
// SOS members that sit at zero, and indicator columns, whose implications
// then bound their targets.
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "gencons/gencons.hpp"
#include "gencons/indicators.hpp"
#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "problem/block_alloc.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {
namespace {

constexpr int kConIndicator = 6;

// A list of bound changes over columns, each column at most once.
struct fix_list {
    zlmenv* env;
    std::int32_t n = 0;
    std::int32_t* col = nullptr;
    char* kind = nullptr;
    double* value = nullptr;
    char* mark = nullptr;
    ~fix_list() {
        mem_allocator* a = env_allocator(env);
        mem_free_and_null(a, &col);
        mem_free_and_null(a, &kind);
        mem_free_and_null(a, &value);
        mem_free_and_null(a, &mark);
    }
    int init(std::int64_t room, std::int32_t ncols) {
        mem_allocator* a = env_allocator(env);
        col = blk_alloc<std::int32_t>(a, room);
        kind = blk_alloc<char>(a, room);
        value = blk_alloc<double>(a, room);
        mark = blk_calloc<char>(a, ncols);
        return col == nullptr || kind == nullptr || value == nullptr || mark == nullptr ? ZLMERR_NO_MEMORY : 0;
    }
    void fix(std::int32_t j, double v) {
        mark[j] = 1;
        push(j, 'B', v);
    }
    void push(std::int32_t j, char k, double v) {
        col[n] = j;
        kind[n] = k;
        value[n] = v;
        ++n;
    }
};

}  // namespace

int mip_fix_at_point(zlmenv* env, zlmlp* lp, const double* x, char* types, const sos_data* sos,
                     const gc_store* gcstore, double tol, const ind_table* indtable) {
    const std::int32_t n = lp->data->ncols;
    // Room for the column fixings and, with a table, the bounds its
    // implications set on targets (two per entry at most).
    const std::int64_t room = indtable != nullptr ? 3 * static_cast<std::int64_t>(n) + 2 * indtable->count : n;
    fix_list f{env};
    if (int rc = f.init(room, n); rc != 0) return rc;
    std::uint64_t work = 3 * static_cast<std::uint64_t>(n);
    for (std::int32_t j = 0; j < n; ++j) {
        const char t = types[j];
        if (t == 'C') continue;
        double lb = 0.0;
        if (int rc = lp_get_lb(env, lp, &lb, j, j); rc != 0) return rc;
        if (t == 'N' || t == 'S') {
            types[j] = t == 'N' ? 'I' : 'C';
            if (std::fabs(x[j]) >= lb * (1.0 - tol)) continue;  // on: left to the continuous solve
        }
        f.fix(j, x[j]);
    }
    if (sos != nullptr)
        for (std::int64_t k = 0; k < sos->begin[sos->count]; ++k) {
            const std::int32_t c = sos->index[k];
            if (f.mark[c] == 0 && std::fabs(x[c]) < tol) f.fix(c, x[c]);
        }
    if (gcstore != nullptr) {
        const int count = gc_count_of_kind(env, lp, gcstore, kConIndicator);
        for (int i = 0; i < count; ++i) {
            const int c = ind_indicator_column(gcstore, i);
            if (c >= 0 && c < n && f.mark[c] == 0) f.fix(c, x[c]);
        }
    }
    if (indtable != nullptr) {
        for (std::int32_t k = 0; k < indtable->count; ++k) {
            const std::int32_t c = indtable->ind_col[k];
            if (c >= 0 && c < n && f.mark[c] == 0) f.fix(c, x[c]);
        }
        // The implications whose indicator now sits at its active value
        // bound their targets.
        const std::int32_t first = f.n;
        for (std::int32_t k = 0; k < indtable->count; ++k) {
            const std::int32_t state = indtable->state[k];
            const std::int32_t t = indtable->target[k];
            if (t < 0 || t >= n || state == 5) continue;
            if (!ind_table_in_force(indtable, k, x)) continue;
            const char s = indtable->sense[k];
            if (s == 'L' || s == 'E') f.push(t, 'U', indtable->rhs[k]);
            if (s == 'G' || s == 'E') f.push(t, 'L', indtable->rhs[k]);
        }
        work += 3 * static_cast<std::uint64_t>(indtable->count);
        if (f.n > first)
            if (int rc = lp_chg_bds(env, lp, f.n - first, f.col + first, f.kind + first, f.value + first); rc != 0)
                return rc;
        f.n = first;
    }
    work += 3 * static_cast<std::uint64_t>(f.n);
    clk_charge_env(env, work);
    if (f.n == 0) return 0;
    return lp_chg_bds(env, lp, f.n, f.col, f.kind, f.value);
}

}  // namespace zelmo
