// Integer row normalization. A row whose active entries all lie on
// non-continuous columns has an integral left-hand side once it is divided
// by the gcd of its coefficients, so its fractional right-hand side can be
// rounded (down for 'L', up for 'G'); an equality row left with a
// fractional right-hand side has no integer point at all.
#include <cmath>

#include "env/env.hpp"
#include "mip/presolve/rows/row_passes.hpp"
#include "mip/value_lattice.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/text.hpp"

namespace zelmo {

namespace {

// A divisor this small would blow the coefficients up past what the gcd
// arithmetic can vouch for.
constexpr double kMinDivisor = 0.0099999999;

// Divides the kept entries of row r by g; entries that become negligible
// are dropped from both copies.
void divide_row(presolve_state* ps, std::int32_t r, double g, bool* stale, std::uint64_t* units, detclock* ticks) {
    const std::int64_t b = ps->row_beg[r], e = ps->row_end[r];
    std::int64_t q = b;
    for (std::int64_t p = b; p < e; ++p) {
        const std::int32_t j = ps->rw_col_ind[p];
        const double v = ps->rw_val[p] / g;
        *units += 6;
        if (std::fabs(v) <= 1e-13) {
            --ps->col_len[j];
            mpre_column_copy_patch(ps, stale, r, j, 0.0, ticks);
            continue;
        }
        mpre_column_copy_patch(ps, stale, r, j, v, ticks);
        ps->rw_col_ind[q] = j;
        ps->rw_val[q] = v;
        ++q;
    }
    ps->row_end[r] = q;
    ps->row_len[r] = static_cast<std::int32_t>(q - b);
    ps->row_int_cnt[r] = ps->row_len[r];
    ps->rhs[r] /= g;
    ps->act_max[r] /= g;
    ps->act_min[r] /= g;
    ++ps->coefs_changed;
}

}  // namespace

int mpre_integer_rows(zlmenv* env, zlmlp* lp) {
    presolve_state* ps = lp->presolve;
    detclock* ticks = pre_counter(env);
    if (ps->ctype == nullptr || ps->row_int_cnt == nullptr) return 0;
    const std::int32_t* list = nullptr;
    std::int32_t count = ps->orig_rows;
    const bool listed = mpre_queued_rows(ps, &list, &count);
    const double t = std::max(ps->int_tol, 1e-5);
    bool stale = false;
    std::uint64_t units = 0;
    int status = 0;
    for (std::int32_t k = 0; k < count && status == 0; ++k) {
        const std::int32_t r = listed ? list[k] : k;
        units += 4;
        if (ps->row_len[r] < 2 || ps->row_len[r] != ps->row_int_cnt[r]) continue;
        // Compaction: the gcd must see the active coefficients only.
        const std::int64_t b = ps->row_beg[r], e = ps->row_end[r];
        std::int64_t q = b;
        for (std::int64_t p = b; p < e; ++p) {
            const std::int32_t j = ps->rw_col_ind[p];
            if (ps->col_len[j] <= 0) continue;
            ps->rw_col_ind[q] = j;
            ps->rw_val[q] = ps->rw_val[p];
            ++q;
        }
        ps->row_end[r] = q;
        units += 3 * static_cast<std::uint64_t>(e - b);
        double g = mpre_coef_gcd(q - b, ps->rw_val + b, ticks, 1e-10);
        if (!(g > kMinDivisor)) continue;
        if (std::fabs(g - 1) > 1e-10) {
            divide_row(ps, r, g, &stale, &units, ticks);
            g = 1;
        }
        const double rhs = ps->rhs[r];
        if (!(rhs - std::floor(rhs + t) > t)) continue;
        switch (ps->sense[r]) {
        case 'L': ps->rhs[r] = std::floor(rhs); break;
        case 'G': ps->rhs[r] = std::ceil(rhs); break;
        case 'E':
            if (pre_messages_on(env, ps) && lp_is_valid(lp) && r < lp->data->nrows)
                chan_print(env, env->channel[kChanResults], "Integer infeasible equality row '%.255s'.\n",
                           str_row_name(env, ps->row_names, ps->orig_rows, r));
            status = ZLMERR_PRESLV_INF;
            continue;
        default: continue;
        }
        ++ps->coefs_changed;
        pre_queue_neighbors(ps, r, 0, 0, ticks);
    }
    clk_charge(ticks, units);
    if (stale) mpre_column_copy_rebuild(ps, ticks);
    return status;
}

}  // namespace zelmo
