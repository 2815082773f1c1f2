// Knapsack right-hand sides and weight lifting by reachable sums. An
// all-binary inequality row, written sum w_t z_t <= C with positive weights
// (z_t a binary or its complement), has the same integer points when C is
// lowered to the largest sum of weights that fits, and when each weight w_t
// is raised to C - U_t, U_t the largest sum of the other weights that fits
// beside it. The sums are enumerated in sorted lists of at most
// kSumCap - 1 values; a row that needs more is left alone.
//
// Equality rows take no part: lowering the right-hand side of an equality
// to a reachable sum or raising a weight would admit points the row
// excludes (5x + 3y = 5 would become 5x + 5y = 5, which allows y = 1).
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/rows/row_passes.hpp"
#include "presolve/presolve.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Room of a list of reachable sums; a list that reaches it gives up.
constexpr std::int32_t kSumCap = 10000;
// Values this close count as one sum.
constexpr double kSame = 1e-10;
// Sums up to the capacity plus this still fit.
constexpr double kFit = 1e-6;
// A lift smaller than this is rounding noise, not a change.
constexpr double kLiftNoise = 1e-9;

struct sum_list {
    double* v;
    std::int32_t* prod;
    std::int32_t n;
};

// out = in merged with in + w, values above cap dropped; a shifted value
// within kSame of one already there is dropped; new values get producer t
// (lists without producers keep none).
// False when the result reaches kSumCap values. out must not alias in.
bool merge_shift(const sum_list& in, double w, double cap, std::int32_t t, sum_list* out, std::uint64_t* units) {
    std::int32_t a = 0, b = 0, n = 0;
    while (a < in.n || b < in.n) {
        const double va = a < in.n && in.v[a] <= cap ? in.v[a] : HUGE_VAL;
        const double vb = b < in.n && in.v[b] + w <= cap ? in.v[b] + w : HUGE_VAL;
        if (va == HUGE_VAL && vb == HUGE_VAL) break;
        if (va <= vb) {
            if (n == kSumCap) return false;
            out->v[n] = va;
            if (out->prod != nullptr) out->prod[n] = in.prod[a];
            ++n;
            ++a;
            continue;
        }
        ++b;
        if (va - vb <= kSame || (n > 0 && vb - out->v[n - 1] <= kSame)) continue;
        if (n == kSumCap) return false;
        out->v[n] = vb;
        if (out->prod != nullptr) out->prod[n] = t;
        ++n;
    }
    out->n = n;
    *units += static_cast<std::uint64_t>(n) + 4;
    return n < kSumCap;
}

// The largest p + q <= lim with p among the first values of sorted p_list
// (count np) and q in sorted q_list; -HUGE_VAL when none.
double best_pair(const double* p_list, std::int32_t np, const double* q_list, std::int32_t nq, double lim) {
    double best = -HUGE_VAL;
    std::int32_t j = 0;
    for (std::int32_t i = np - 1; i >= 0; --i) {
        if (p_list[i] + q_list[0] > lim) continue;
        while (j + 1 < nq && p_list[i] + q_list[j + 1] <= lim) ++j;
        best = std::max(best, p_list[i] + q_list[j]);
    }
    return best;
}

struct workspace {
    env_array<double> va, vb, vp;
    env_array<std::int32_t> pa, pb;
    env_array<std::int32_t> cols;
    env_array<double> w;
    env_array<std::int64_t> pos;
    workspace(zlmenv* env, std::int32_t n)
        : va(env, kSumCap), vb(env, kSumCap), vp(env, kSumCap), pa(env, kSumCap), pb(env, kSumCap), cols(env, n),
          w(env, n), pos(env, n) {}
    bool ok() const {
        return va.p != nullptr && vb.p != nullptr && vp.p != nullptr && pa.p != nullptr && pb.p != nullptr &&
               cols.p != nullptr && w.p != nullptr && pos.p != nullptr;
    }
};

// Lifts row r in place; true when it changed the row.
bool lift_row(presolve_state* ps, std::int32_t r, workspace& ws, bool* stale, std::uint64_t* units, detclock* ticks) {
    const std::int64_t b = ps->row_beg[r], e = ps->row_end[r];
    const int s = ps->sense[r] == 'L' ? 1 : ps->sense[r] == 'G' ? -1 : 0;
    if (s == 0) return false;
    std::int32_t n = 0;
    double cap = s * ps->rhs[r];
    for (std::int64_t p = b; p < e; ++p) {
        *units += 3;
        const std::int32_t j = ps->rw_col_ind[p];
        if (ps->col_len[j] <= 0) continue;
        if (ps->ctype[j] != 'B') return false;
        const double sa = s * ps->rw_val[p];
        ws.pos[n] = p;
        if (sa > 0) {
            ws.cols[n] = j;
            ws.w[n] = sa;
        } else {
            ws.cols[n] = ~j;
            ws.w[n] = -sa;
            cap += -sa;
        }
        ++n;
    }
    if (n == 0) return false;
    for (std::int32_t t = 0; t < n; ++t)
        if (ws.w[t] > cap + 1e-7) return false;
    // Reachable sums of all weights, each tagged with the first entry that
    // reaches it.
    sum_list cur{ws.va.p, ws.pa.p, 1}, nxt{ws.vb.p, ws.pb.p, 0};
    cur.v[0] = 0;
    cur.prod[0] = 0;
    for (std::int32_t t = 0; t < n; ++t) {
        if (!merge_shift(cur, ws.w[t], cap + kFit, t, &nxt, units)) return false;
        std::swap(cur, nxt);
    }
    std::int64_t changes = 0;
    if (cur.v[cur.n - 1] < cap - kFit) {
        cap = cur.v[cur.n - 1];
        ++changes;
    }
    // Lifting from the last entry down, R the reachable sums of the lifted
    // entries after t (values only) in the spare list's array; P_t is
    // gathered into the third array, which then serves as R's old copy.
    sum_list rl{nxt.v, nullptr, 1};
    rl.v[0] = 0;
    for (std::int32_t t = n - 1; t >= 1; --t) {
        // P_t: the sums reachable with entries 0 .. t-1, in order.
        std::int32_t np = 0;
        for (std::int32_t k = 0; k < cur.n; ++k)
            if (cur.prod[k] < t) ws.vp[np++] = cur.v[k];
        *units += static_cast<std::uint64_t>(cur.n);
        const double u = best_pair(ws.vp.p, np, rl.v, rl.n, cap + kFit - ws.w[t]);
        if (u < cap - ws.w[t] - kLiftNoise) {
            ws.w[t] = cap - u;
            ++changes;
        }
        std::copy(rl.v, rl.v + rl.n, ws.vp.p);
        const sum_list old{ws.vp.p, nullptr, rl.n};
        if (!merge_shift(old, ws.w[t], cap + kFit, t, &rl, units)) return false;
    }
    {
        double q = -HUGE_VAL;
        for (std::int32_t k = 0; k < rl.n; ++k)
            if (rl.v[k] < cap + kFit - ws.w[0]) q = rl.v[k];
        if (q < cap - ws.w[0] - kFit) {
            ws.w[0] = cap - q;
            ++changes;
        }
    }
    if (changes == 0) return false;
    ps->coefs_changed += changes;
    double rhs = s * cap;
    std::int64_t q = b;
    for (std::int32_t t = 0; t < n; ++t) {
        const bool comp = ws.cols[t] < 0;
        const std::int32_t j = comp ? ~ws.cols[t] : ws.cols[t];
        const double v = comp ? -s * ws.w[t] : s * ws.w[t];
        if (comp) rhs -= s * ws.w[t];
        if (v == 0.0) {
            // A weight that stayed 0 leaves the row.
            --ps->col_len[j];
            mpre_column_copy_patch(ps, stale, r, j, 0.0, ticks);
            continue;
        }
        ps->rw_col_ind[q] = j;
        ps->rw_val[q] = v;
        ++q;
        mpre_column_copy_patch(ps, stale, r, j, v, ticks);
    }
    ps->row_end[r] = q;
    ps->row_len[r] = static_cast<std::int32_t>(q - b);
    if (ps->row_int_cnt != nullptr) ps->row_int_cnt[r] = ps->row_len[r];
    ps->rhs[r] = rhs;
    // The forcing-row check after this pass reads the activity fields.
    mpre_recompute_row_activity(ps, r, ticks);
    return true;
}

}  // namespace

int mpre_knapsack_lifting(zlmenv* env, presolve_state* ps) {
    if (ps->ctype == nullptr) return 0;
    detclock* ticks = pre_counter(env);
    std::int32_t longest = 1;
    for (std::int32_t i = 0; i < ps->orig_rows; ++i)
        longest = std::max<std::int64_t>(longest, ps->row_end[i] - ps->row_beg[i]);
    workspace ws(env, longest);
    if (!ws.ok()) return ZLMERR_NO_MEMORY;
    bool stale = false;
    std::uint64_t units = 0;
    for (std::int32_t r = 0; r < ps->orig_rows; ++r) {
        units += 4;
        if (ps->row_len[r] <= 0) continue;
        if (lift_row(ps, r, ws, &stale, &units, ticks)) pre_queue_neighbors(ps, r, 0, 0, ticks);
    }
    clk_charge(ticks, units);
    if (stale) mpre_column_copy_rebuild(ps, ticks);
    return 0;
}

}  // namespace zelmo
