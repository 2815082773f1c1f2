// The four steps the panel walks apply to one panel: assemble its columns
// from the matrix, subtract each source panel's update, and factor it, in
// the plain variant (normal equations) or the regularising one (Q and cone
// matrices); with the pivot rule that lets a semidefinite matrix through.
#include <cmath>
#include <cstring>

#include "cholesky/dense_kernels.hpp"
#include "cholesky/numeric.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

using u64 = std::uint64_t;

inline u64 units_of(std::int64_t v) { return v > 0 ? static_cast<u64>(v) : 0; }

// Row list of the panel starting at s: the tail of its supernode's list
// (only a supernode's first column holds one).
inline const std::int32_t* panel_rows(const chol_thread_rec* rec, int s) {
    const int first = rec->snode[s] < s ? rec->snode[s] : s;
    return rec->col_rows[first] + (s - first);
}

}  // namespace

double chol_pivot_rule(chol_thread_rec* rec, double d, double a, std::int64_t r,
                       const std::int32_t* rows, detclock* counter) {
    if (d < rec->min_pivot) rec->min_pivot = d;
    if (d < -kCholNegativeRelative * (std::fabs(a) + 1.0)) ++rec->neg_pivots;
    if (!(std::fabs(a + kCholTinyOffset) * kCholTinyRelative > std::fabs(d))) return d;
    const chol_run_policy& pol = rec->policy;
    if (pol.border_scan) {
        // A panel that reaches the dense-column border keeps a small
        // positive pivot: dropping it would cut the border row's coupling.
        std::int64_t k = 0;
        bool border = false;
        for (; k < r; ++k) {
            if (pol.unpermute[rows[k]] >= pol.border_rows) {
                border = true;
                ++k;
                break;
            }
        }
        clk_charge(counter, 2 * units_of(k));
        if (border) return kCholBorderPivot + kCholBorderPivot * a;
    }
    ++rec->dropped_pivots;
    return 0.0;
}

void chol_panel_assemble(chol_thread_rec* rec, int s, std::int64_t r, int w, const std::int32_t* rows,
                         double* ref, double* piv, double* storage, double* x, detclock* counter) {
    const chol_run_policy& pol = rec->policy;
    for (int i = 0; i < w; ++i) {
        const int j = s + i;
        for (std::int64_t k = i; k < r; ++k) x[rows[k]] = 0.0;
        pol.column(rec->context, j, x, counter);
        if (pol.fix_zero_diagonal && x[j] == 0.0) x[j] = kCholZeroDiagonal;
        piv[i] = x[j];
        if (ref != nullptr) ref[i] = x[j];
        for (std::int64_t k = i; k < r; ++k) storage[chol_panel_entry(k, i, w)] += x[rows[k]];
    }
    const u64 uw = static_cast<u64>(w);
    const u64 below = r > w ? static_cast<u64>(r - w) : 0;
    clk_charge(counter, uw * (2 * below + 5) + uw * (uw + 1) + 3 * uw * (uw + 1) / 2);
}

void chol_panel_update(int choice, std::int64_t rc, int c, const std::int32_t* src_rows,
                       const double* src, int e, double* target, const double* src_piv,
                       std::int64_t p, std::int64_t q, const std::int32_t* map, std::int32_t* iscratch,
                       double* dscratch, double* bscratch, int option_bits, detclock* counter) {
    const int nr = static_cast<int>(q - p);    // range rows: at most the target's width
    const std::int64_t ml = rc - q;             // rows below the target's columns
    std::int32_t* cm = iscratch;
    std::int32_t* rm = iscratch + nr;
    for (int k = 0; k < nr; ++k) cm[k] = map[src_rows[p + k]];
    for (std::int64_t k = 0; k < ml; ++k) rm[k] = map[src_rows[q + k]] - e;
    const int h = chol_scaled_panel_ld(c, option_bits);
    // The scaled panel −L·D of the range rows, used by both updates.
    for (int k = 0; k < nr; ++k) {
        const double* lk = src + static_cast<std::int64_t>(k) * c;
        double* pk = dscratch + static_cast<std::int64_t>(k) * h;
        for (int l = 0; l < c; ++l) pk[l] = -lk[l] * src_piv[l];
    }
    double* s1 = dscratch + static_cast<std::int64_t>(nr) * h;
    chol_update_diag_block(nr, c, src, dscratch, h, target, cm, s1, bscratch, option_bits, counter);
    chol_update_offdiag_block(choice, static_cast<int>(ml), nr, c, src + static_cast<std::int64_t>(nr) * c,
                              dscratch, target + static_cast<std::int64_t>(e) * (e + 1) / 2, h, e, rm,
                              cm, s1, bscratch, option_bits, counter);
    clk_charge(counter, 3 * (static_cast<u64>(c) * static_cast<u64>(nr) + static_cast<u64>(nr) +
                             units_of(ml)));
}

void chol_panel_factor(int s, std::int64_t r, int w, double* storage, double* piv, double* inv,
                       double* scratch, chol_thread_rec* rec, detclock* counter) {
    const std::int32_t* rows = panel_rows(rec, s);
    if (w == 1) {
        const double d = chol_pivot_rule(rec, storage[0], piv[0], r, rows, counter);
        storage[0] = d;
        piv[0] = d;
        const double iv = d != 0.0 ? 1.0 / d : 0.0;
        inv[0] = iv;
        for (std::int64_t k = 1; k < r; ++k) storage[k] = d != 0.0 ? storage[k] * iv : 0.0;
        clk_charge(counter, units_of(r - 1));
        return;
    }
    // Diagonal block row by row; t keeps row k's entries times the pivots
    // (the values before scaling), which the later columns of the row need.
    double* t = scratch;
    for (int k = 0; k < w; ++k) {
        double* rowk = storage + static_cast<std::int64_t>(k) * (k + 1) / 2;
        for (int l = 0; l < k; ++l) {
            const double* rowl = storage + static_cast<std::int64_t>(l) * (l + 1) / 2;
            double e = rowk[l];
            for (int m = 0; m < l; ++m) e -= t[m] * rowl[m];
            if (piv[l] != 0.0) {
                t[l] = e;
                rowk[l] = e * inv[l];
            } else {
                t[l] = 0.0;
                rowk[l] = 0.0;
            }
        }
        double e = rowk[k];
        for (int m = 0; m < k; ++m) e -= t[m] * rowk[m];
        const double d = chol_pivot_rule(rec, e, piv[k], r, rows, counter);
        rowk[k] = d;
        piv[k] = d;
        inv[k] = d != 0.0 ? 1.0 / d : 0.0;
    }
    chol_solve_offdiag_block(r - w, w, storage + static_cast<std::int64_t>(w) * (w + 1) / 2, storage,
                             inv, scratch, rec->option_bits, counter);
    const u64 uw = static_cast<u64>(w);
    clk_charge(counter, uw + uw * (uw + 1) * (2 * uw + 1) / 3 + 7 * uw * (uw + 1) / 2);
}

void chol_panel_factor_reg(int s, std::int64_t r, int w, double* storage, double* piv, double* inv,
                           double* row_scratch, chol_thread_rec* rec, detclock* counter) {
    const std::int32_t* rows = panel_rows(rec, s);
    double* t = row_scratch;
    u64 units = 0;
    for (int k = 0; k < w; ++k) {
        const double* rowk = storage + static_cast<std::int64_t>(k) * (k + 1) / 2;
        for (int m = 0; m < k; ++m) t[m] = rowk[m] * piv[m];
        double e = rowk[k];
        for (int m = 0; m < k; ++m) e -= rowk[m] * t[m];
        storage[chol_panel_entry(k, k, w)] = e;
        const double a = piv[k];
        const double d = e + rec->policy.shift;
        double pivot = chol_pivot_rule(rec, d, a, r, rows, counter);
        double iv = pivot != 0.0 ? 1.0 / pivot : 0.0;
        const bool dropped = pivot == 0.0;
        bool raised = false;
        for (std::int64_t i = k + 1; i < r; ++i) {
            double* rowi = storage + chol_panel_entry(i, 0, w);
            double v = rowi[k];
            for (int m = 0; m < k; ++m) v -= rowi[m] * t[m];
            if (!dropped || raised || std::fabs(v) <= kCholSignificantEntry) {
                rowi[k] = v * iv;
            } else if (std::fabs(v) > kCholNegativeRelative * (std::fabs(a) + 1.0)) {
                // A column with a significant entry below a dropped pivot
                // cannot be left out: its pivot comes back, small but
                // positive, and the rest of the column uses it.
                pivot = d > kCholRaisedPivot ? d : kCholRaisedPivot;
                iv = 1.0 / pivot;
                raised = true;
                rowi[k] = v * iv;
            } else {
                rowi[k] = 0.0;
            }
        }
        storage[chol_panel_entry(k, k, w)] = pivot;
        piv[k] = pivot;
        inv[k] = iv;
        const u64 uk = static_cast<u64>(k);
        units += 3 + 4 * uk + units_of(r - k - 1) * (3 + 2 * uk);
    }
    clk_charge(counter, units);
}

}  // namespace zelmo
