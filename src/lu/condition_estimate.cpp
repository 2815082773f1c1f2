// Estimate of the condition number ‖B‖∞·‖B⁻¹‖∞ of the basis from its factor:
// one transposed solve whose right-hand side of ±1 is chosen greedily, sign
// by sign, to make the solution grow, then one FTRAN of that solution; the
// growth ratio of the two estimates ‖B⁻¹‖∞.
#include <algorithm>

#include "lu/lu_solve.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

using lu_solve_detail::charge;
using lu_solve_detail::est_l;
using lu_solve_detail::est_u;

namespace {

// Reported in place of an estimate once a partial solution exceeds the cap. It is a fixed marker,
// not derived from the caller's cap.
constexpr double kCapped = 1e75;

}  // namespace

// Returns 1001 with *out at -1 when memory runs out, otherwise 0, even when the cap stops the
// estimate. The array s serves twice: first for row sums of |B|, then for the transposed solution
// by L position. The array y takes that solution by row and is then overwritten by the FTRAN.
template <class V, class P>
int lu_condition_estimate_core(zlmenv* env, LuFactor<V, P>& f, const lu_basis_view& basis,
                               double* out, double cap, detclock* clk) {
    const std::int32_t m = f.rows;
    V* s = mem_env_alloc_array<V>(env, m);
    double* y = mem_env_alloc_array<double>(env, m);
    // One of the two allocations may have succeeded, so both pointers are released.
    if (s == nullptr || y == nullptr) {
        mem_free_env(env, &s);
        mem_free_env(env, &y);
        *out = -1.0;
        return 1001;
    }
    // ‖B‖∞ from the row sums of the basic columns.
    std::fill(s, s + m, V(0));
    std::int64_t entries = 0;
    for (std::int32_t i = 0; i < m; ++i) {
        const std::int32_t v = basis.head[i];
        // Indices from ncols up are slacks, each a single entry of magnitude 1. With ncols = 10
        // and no slack_row map, v = 12 adds 1 to row 2.
        if (v < basis.ncols) {
            const std::int64_t b = basis.matbeg[v];
            const std::int64_t e = b + basis.matcnt[v];
            for (std::int64_t q = b; q < e; ++q) s[basis.matind[q]] += std::abs(static_cast<V>(basis.matval[q]));
            entries += e - b;
        } else {
            const std::int32_t r = basis.slack_row != nullptr ? basis.slack_row[v - basis.ncols] : v - basis.ncols;
            s[r] += 1;
        }
    }
    // The largest row sum must be taken now, because the U stage below overwrites s.
    V big_x = 0;
    for (std::int32_t i = 0; i < m; ++i) big_x = std::max(big_x, s[i]);
    charge(clk, 3 * entries + 2 * static_cast<std::int64_t>(m) + m);

    const V vcap = static_cast<V>(cap);
    // Borrowed from the factor, not allocated. The loop reads it before writing, so it must be all
    // zero on entry.
    V* acc = f.work2;  // accumulated contributions, by basis column
    bool capped = false;
    // Transposed U stage; the sign of each right-hand side entry is the one
    // whose partial solution grows more.
    for (std::int32_t u = 0; u < m && !capped; ++u) {
        const std::int32_t j = f.upos_col[u];
        const std::int32_t k = f.upos_lpos[u];
        const V t = acc[j];
        // No division by a pivot happens here; the L stage multiplies by inv_pivot instead. The
        // candidates p and q are the solution entries for right-hand sides +1 and -1.
        const V p = 1 - t;
        const V q = -1 - t;
        V mp = std::abs(p);
        V mq = std::abs(q);
        const std::int64_t end = f.urow_end[k];
        for (std::int64_t e = f.urow_start[k]; e < end; ++e) {
            const V ve = f.urow_val[e];
            const V w = acc[f.urow_ind[e]];
            // Each score adds the candidate's size to the sizes its row would give the later sums.
            // With t = 0.5 and one entry ve = 2 where w = -1, p = 0.5 scores 0.5 + 0 and q = -1.5
            // scores 1.5 + 4, so q wins.
            mp += std::abs(p * ve + w);
            mq += std::abs(w + ve * q);
        }
        // A tie takes the +1 side, which keeps the choice deterministic.
        const V ch = mp >= mq ? p : q;
        if (std::abs(ch) > vcap) {
            capped = true;
            break;
        }
        // Only the chosen candidate is propagated, so later positions see the sums their scores
        // assume.
        for (std::int64_t e = f.urow_start[k]; e < end; ++e) acc[f.urow_ind[e]] += f.urow_val[e] * ch;
        s[k] = ch;
    }
    // Restores the zero state of work2 for its next user, also after a capped exit.
    std::fill(acc, acc + m, V(0));
    charge(clk, 5 * static_cast<std::int64_t>(m) + est_u(3, lu_u_nnz(f), m, m) + m);
    if (!capped) {
        // The etas lie between the U and L stages, so their transposed form runs here, on s
        // indexed by L position.
        eta_btran_dense(f.eta, s, clk);
        // Transposed L stage into y by row, stopping at the cap.
        std::int32_t t = m - 1;
        while (t >= 0 && s[t] == V(0)) y[f.lpos_row[t--]] = 0.0;
        // Positions below c1 take no L terms and are only scaled by their pivot, in a separate
        // loop further down.
        const std::int32_t c1 = f.tri1_count;
        if (f.dense_mode != 0) {
            for (std::int32_t k = t; k >= c1 && !capped; --k) {
                V v = s[k] * f.inv_pivot[k];
                const std::int64_t end = f.l_end[k];
                // Dot form: column k of L reads y at rows of later positions. Hence k descends,
                // and the skipped trailing zeros had to be stored in y first.
                for (std::int64_t e = f.l_start[k]; e < end; ++e) v += static_cast<V>(y[f.l_ind[e]]) * f.l_val[e];
                if (std::abs(v) > vcap) capped = true;
                y[f.lpos_row[k]] = static_cast<double>(v);
            }
        } else {
            // Scaling comes before the scatter because the row form adds terms that must not be
            // multiplied by the target's inv_pivot again. Both forms thus compute s[k] *
            // inv_pivot[k] plus the L terms.
            for (std::int32_t k = t; k >= c1; --k) s[k] *= f.inv_pivot[k];
            for (std::int32_t k = t; k >= c1 && !capped; --k) {
                const V v = s[k];
                if (std::abs(v) > vcap) {
                    capped = true;
                    break;
                }
                y[f.lpos_row[k]] = static_cast<double>(v);
                // A zero contributes nothing to earlier positions, but its y entry has already
                // been stored, since y starts out unset.
                if (v == V(0)) continue;
                const std::int64_t end = f.lrow_end[k];
                for (std::int64_t e = f.lrow_start[k]; e < end; ++e) s[f.lrow_ind[e]] += v * f.lrow_val[e];
            }
        }
        for (std::int32_t k = 0; k < c1 && k < m && !capped; ++k) {
            const V v = s[k] * f.inv_pivot[k];
            if (std::abs(v) > vcap) capped = true;
            y[f.lpos_row[k]] = static_cast<double>(v);
        }
        // When the trailing zeros reach below c1, t - c1 + 1 can be negative, so the charged
        // length is held at 0.
        const std::int64_t n = std::max(0, t - c1 + 1);
        charge(clk, 5 * n + est_l(3, static_cast<double>(f.l_nnz), n, m) + 1);
    }
    // A capped run may leave y partly unset, so this branch must not read it.
    if (capped) {
        *out = kCapped;
    } else {
        double vy = 0.0;
        for (std::int32_t i = 0; i < m; ++i) vy = std::max(vy, std::abs(y[i]));
        // The floor keeps the divisor away from zero when y is zero or tiny.
        const double big_v = std::max(static_cast<double>(LuTraits<V, P>::kCondFloor), vy);
        // Solves in place, so the norm of the right-hand side has to be taken before this call.
        // With big_x = 4, big_v = 10 and big_w = 50 the result is 4 * 5 = 20.
        lu_ftran_dense_kernel(f, y, y, clk);
        double big_w = 0.0;
        for (std::int32_t i = 0; i < m; ++i) big_w = std::max(big_w, std::abs(y[i]));
        charge(clk, 2 * static_cast<std::int64_t>(m));
        *out = static_cast<double>(big_x) * (big_w / big_v);
    }
    mem_free_env(env, &s);
    mem_free_env(env, &y);
    return 0;
}

namespace {

// Every copy's entry dispatches by the record's own flags.
int condition_estimate_entry(zlmenv* env, zlmlp* lp, double* out, double cap) {
    *out = -1.0;
    // Runs before the factor and data pointers are read. A nonzero status goes straight back to
    // the caller, with *out still -1.
    if (int st = chg_flush(env, lp); st != 0) return st;
    if (!lp_has_factor(lp) && !lp_factor_second_flag(lp)) return 1258;
    lu_factor* base = lp->factor;
    const lp_data* d = lp->data;
    if (lp->solution == nullptr || lp->solution->head == nullptr) return 1258;
    // The view borrows the problem's arrays without copying them, so they must stay in place until
    // the core returns.
    lu_basis_view view{d->ncols_rng, d->matbeg, d->matcnt, d->matind, d->matval, lp->solution->head,
                       d->slack_rows};
    detclock* clk = clk_current(env);
    // The factor is passed by reference, so the core works in that record's own work2; two
    // estimates on one factor must not overlap.
    return with_factor(*base, [&](auto& f) { return lu_condition_estimate_core(env, f, view, out, cap, clk); });
}

}  // namespace

int lu_condition_estimate(zlmenv* env, zlmlp* lp, double* out, double cap) {
    return condition_estimate_entry(env, lp, out, cap);
}
int lu_condition_estimate_d32(zlmenv* env, zlmlp* lp, double* out, double cap) {
    return condition_estimate_entry(env, lp, out, cap);
}
int lu_condition_estimate_x64(zlmenv* env, zlmlp* lp, double* out, double cap) {
    return condition_estimate_entry(env, lp, out, cap);
}
int lu_condition_estimate_x32(zlmenv* env, zlmlp* lp, double* out, double cap) {
    return condition_estimate_entry(env, lp, out, cap);
}

#define ZELMO_COND(V, P)                                                                          \
    template int lu_condition_estimate_core(zlmenv*, LuFactor<V, P>&, const lu_basis_view&,      \
                                            double*, double, detclock*);
// The core's body is in this source file, so callers elsewhere can link only to the type pairs
// instantiated here.
ZLM_LU_FOR_EACH_COPY(ZELMO_COND)

}  // namespace zelmo
