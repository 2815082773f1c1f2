// The triangular sweeps with the supernodal factor: L·y = b (forward) and
// L'·x = y (backward), in place, for one vector or two at once, in the
// factor's own order. Neither D nor the product-form updates are applied
// here; the barrier's solve layer puts them around these sweeps.
//
// A sweep works the factor's task list. With one thread, with the values
// out of core, or on a factor too small to share (kCholTeamSweepEntries),
// the calling thread runs one task covering all columns; otherwise the
// numeric part's threads take tasks one at a time under the queue lock and
// wait on the per-panel done flags for the data they read. Every task's work is measured on the finishing thread's own
// counter and charged to the caller's counter in task order, divided by the
// thread count, so the charges never depend on timing.
//
// The pair forms are the one-vector arithmetic done on both vectors in one
// pass over the panel's values: each vector sees exactly the operations of
// a single sweep, so a pair gives the bits of two singles.
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cholesky/numeric.hpp"
#include "env/env.hpp"
#include "runtime/detclock.hpp"
#include "runtime/locks.hpp"
#include "runtime/memory.hpp"
#include "runtime/task_group.hpp"

namespace zelmo {

int chol_test_panel_sweeps = 0;
int chol_test_no_border_block = 0;

namespace {

using u64 = std::uint64_t;

inline int first_of(const std::int32_t* map, int j) { return map[j] < j ? map[j] : j; }
inline int load_flag(const std::int32_t* flag) { return __atomic_load_n(flag, __ATOMIC_ACQUIRE); }
inline void store_flag(std::int32_t* flag, int v) { __atomic_store_n(flag, v, __ATOMIC_RELEASE); }

inline void wait_flag(const std::int32_t* done, int t) {
    if (done == nullptr) return;
    while (load_flag(done + t) == kPanelPending) thr_cpu_pause();
}
inline void set_flag(std::int32_t* done, int s) {
    if (done != nullptr) store_flag(done + s, kPanelDone);
}

// Row list of panel s: its supernode's list from the panel's first column.
inline const std::int32_t* panel_rows(const chol_thread_rec* rec, int s) {
    const int sn = first_of(rec->snode, s);
    return rec->col_rows[sn] + (s - sn);
}

// The charge of a loop over k rows below a triangle, four at a time then
// singly, for a source of width w.
inline u64 rows_charge(std::int64_t k, std::int64_t w) {
    const std::int64_t b = k / 4;
    const std::int64_t r = k - 4 * b;
    return static_cast<u64>((w + 1) * (5 * b + 2 * r));
}

// The values of panel s: in core straight from the factor, out of core
// through the store's window (mode 1 forward, 2 backward).
inline const double* panel_values(chol_thread_rec* rec, int s, int mode, int* status, detclock* counter) {
    *status = 0;
    if (rec->ooc == nullptr) return rec->values + rec->col_start[s];
    return chol_ooc_fetch_panel(rec, s, 0, mode, status, counter);
}

// x[row_k] −= R[k]·x[t..t+w) for list positions k in [p, q) of a source of
// width w whose values start at v. Each dot product runs over the width in
// column order, so the grouping of rows does not change any result.
template <int V>
void subtract_rows(double* const* x, const double* v, const std::int32_t* rows, std::int64_t w, int t,
                   std::int64_t p, std::int64_t q) {
    const double* base = v + w * (w + 1) / 2;
    std::int64_t k = p;
    for (; k + 4 <= q; k += 4) {
        const double* r0 = base + (k - w) * w;
        const double* r1 = r0 + w;
        const double* r2 = r1 + w;
        const double* r3 = r2 + w;
        for (int u = 0; u < V; ++u) {
            const double* xs = x[u] + t;
            double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
            for (std::int64_t c = 0; c < w; ++c) {
                const double xc = xs[c];
                a0 += r0[c] * xc;
                a1 += r1[c] * xc;
                a2 += r2[c] * xc;
                a3 += r3[c] * xc;
            }
            x[u][rows[k]] -= a0;
            x[u][rows[k + 1]] -= a1;
            x[u][rows[k + 2]] -= a2;
            x[u][rows[k + 3]] -= a3;
        }
    }
    for (; k < q; ++k) {
        const double* r0 = base + (k - w) * w;
        for (int u = 0; u < V; ++u) {
            const double* xs = x[u] + t;
            double a0 = 0.0;
            for (std::int64_t c = 0; c < w; ++c) a0 += r0[c] * xs[c];
            x[u][rows[k]] -= a0;
        }
    }
}

// The forward triangle of panel s: x[s+i] −= Σ_{c<i} T[i][c]·x[s+c].
template <int V>
void forward_triangle(double* const* x, const double* v, int s, std::int64_t w) {
    for (std::int64_t i = 1; i < w; ++i) {
        const double* row = v + i * (i + 1) / 2;
        for (int u = 0; u < V; ++u) {
            double* xs = x[u] + s;
            double a = 0.0;
            for (std::int64_t c = 0; c < i; ++c) a += row[c] * xs[c];
            xs[i] -= a;
        }
    }
}

// x[s+c] −= x[row_k]·R[k][c] for list positions k in [p, q), every c < w.
// Each x[s+c] takes the rows one by one in list order.
template <int V>
void scatter_columns(double* const* x, const double* v, const std::int32_t* rows, std::int64_t w, int s,
                     std::int64_t p, std::int64_t q) {
    const double* base = v + w * (w + 1) / 2;
    std::int64_t k = p;
    for (; k + 4 <= q; k += 4) {
        const double* r0 = base + (k - w) * w;
        const double* r1 = r0 + w;
        const double* r2 = r1 + w;
        const double* r3 = r2 + w;
        for (int u = 0; u < V; ++u) {
            double* xs = x[u] + s;
            const double b0 = x[u][rows[k]], b1 = x[u][rows[k + 1]];
            const double b2 = x[u][rows[k + 2]], b3 = x[u][rows[k + 3]];
            for (std::int64_t c = 0; c < w; ++c) {
                double a = xs[c];
                a -= b0 * r0[c];
                a -= b1 * r1[c];
                a -= b2 * r2[c];
                a -= b3 * r3[c];
                xs[c] = a;
            }
        }
    }
    for (; k < q; ++k) {
        const double* r0 = base + (k - w) * w;
        for (int u = 0; u < V; ++u) {
            double* xs = x[u] + s;
            const double b0 = x[u][rows[k]];
            for (std::int64_t c = 0; c < w; ++c) xs[c] -= b0 * r0[c];
        }
    }
}

// The backward triangle from the bottom: x[s+c] −= x[s+i]·T[i][c].
template <int V>
void backward_triangle(double* const* x, const double* v, int s, std::int64_t w) {
    for (std::int64_t i = w - 1; i >= 1; --i) {
        const double* row = v + i * (i + 1) / 2;
        for (int u = 0; u < V; ++u) {
            double* xs = x[u] + s;
            const double b = xs[i];
            for (std::int64_t c = 0; c < i; ++c) xs[c] -= b * row[c];
        }
    }
}

// x[rows[k]] −= v[k]·xs for k in [1, r). The rows of a column are
// distinct, so two at a time give the bits of one at a time; a pair of
// values comes in one load, and each product and difference is the
// scalar one.
inline void column_scatter(double* x, const double* v, const std::int32_t* rows, std::int64_t r, double xs) {
    std::int64_t k = 1;
#if defined(__SSE2__)
    const __m128d s = _mm_set1_pd(xs);
    for (; k + 2 <= r; k += 2) {
        double* p0 = x + rows[k];
        double* p1 = x + rows[k + 1];
        const __m128d t = _mm_sub_pd(_mm_loadh_pd(_mm_load_sd(p0), p1), _mm_mul_pd(_mm_loadu_pd(v + k), s));
        _mm_store_sd(p0, t);
        _mm_storeh_pd(p1, t);
    }
#endif
    for (; k < r; ++k) x[rows[k]] -= v[k] * xs;
}

// Σ v[k]·x[rows[k]] for k in [1, r), summed in list order from 0: the
// products come two at a time, the sum one term at a time as before.
inline double column_dot(const double* x, const double* v, const std::int32_t* rows, std::int64_t r) {
    double a = 0.0;
    std::int64_t k = 1;
#if defined(__SSE2__)
    for (; k + 2 <= r; k += 2) {
        const __m128d p = _mm_mul_pd(_mm_loadu_pd(v + k), _mm_loadh_pd(_mm_load_sd(x + rows[k]), x + rows[k + 1]));
        a += _mm_cvtsd_f64(p);
        a += _mm_cvtsd_f64(_mm_unpackhi_pd(p, p));
    }
#endif
    for (; k < r; ++k) a += v[k] * x[rows[k]];
    return a;
}

// ---------------------------------------------------------------- panel kernels

template <int V>
int forward_scatter(chol_thread_rec* rec, int s, int e, double* const* x, detclock* counter) {
    int st = 0;
    const double* v = panel_values(rec, s, 1, &st, counter);
    if (v == nullptr) return st;
    const std::int64_t w = rec->panel_of[s] - s + 1;
    std::int64_t r = rec->col_count[s];
    const std::int32_t* rows = panel_rows(rec, s);
    u64 units = 0;
    if (r > w && rows[r - 1] >= e) {
        std::int64_t k = w;
        while (k < r && rows[k] < e) ++k;
        r = k;
        units += static_cast<u64>(r - w);
    }
    if (w == 1) {
        for (int u = 0; u < V; ++u) column_scatter(x[u], v, rows, r, x[u][s]);
        units += V * 3 * static_cast<u64>(r - 1);
    } else if (w == 2) {
        for (int u = 0; u < V; ++u) {
            const double x0 = x[u][s];
            const double x1 = x[u][s + 1] - v[1] * x0;
            x[u][s + 1] = x1;
            for (std::int64_t k = 2; k < r; ++k) x[u][rows[k]] -= v[2 * k - 1] * x0 + v[2 * k] * x1;
        }
        units += V * 3 * static_cast<u64>(r - 2);
    } else {
        forward_triangle<V>(x, v, s, w);
        subtract_rows<V>(x, v, rows, w, s, w, r);
        units += V * (static_cast<u64>(w * w + 2 * w) + rows_charge(r - w, w));
    }
    clk_charge(counter, units);
    return 0;
}

template <int V>
int forward_gather(chol_thread_rec* rec, int s, double* const* x, detclock* counter) {
    const int last = rec->panel_of[s];
    const std::int64_t w = last - s + 1;
    u64 units = 0;
    int st = 0;
    for (std::int64_t idx = rec->pull_start[s]; idx < rec->pull_start[s + 1]; ++idx) {
        const int t = rec->pull_src[idx];
        const std::int64_t p = rec->pull_pos[idx];
        const double* v = panel_values(rec, t, 1, &st, counter);
        if (v == nullptr) {
            clk_charge(counter, units);
            return st;
        }
        const std::int64_t wt = rec->panel_of[t] - t + 1;
        const std::int64_t rt = rec->col_count[t];
        const std::int32_t* rows = panel_rows(rec, t);
        std::int64_t q = p + 1;
        while (q < rt && rows[q] <= last) ++q;
        wait_flag(rec->done, t);
        subtract_rows<V>(x, v, rows, wt, t, p, q);
        units += V * (rows_charge(q - p, wt) + 6) + static_cast<u64>(q - p - 1);
    }
    const double* v = panel_values(rec, s, 1, &st, counter);
    if (v == nullptr) {
        clk_charge(counter, units);
        return st;
    }
    forward_triangle<V>(x, v, s, w);
    units += V * static_cast<u64>(w * w + 2 * w);
    clk_charge(counter, units);
    return 0;
}

template <int V>
int backward_gather(chol_thread_rec* rec, int s, double* const* x, detclock* counter) {
    int st = 0;
    const double* v = panel_values(rec, s, 2, &st, counter);
    if (v == nullptr) return st;
    const std::int64_t w = rec->panel_of[s] - s + 1;
    const std::int64_t r = rec->col_count[s];
    const std::int32_t* rows = panel_rows(rec, s);
    u64 units;
    if (w == 1) {
        for (int u = 0; u < V; ++u) x[u][s] -= column_dot(x[u], v, rows, r);
        units = V * 3 * static_cast<u64>(r - 1);
    } else if (w == 2) {
        for (int u = 0; u < V; ++u) {
            double a = x[u][s], b = x[u][s + 1];
            for (std::int64_t k = 2; k < r; ++k) {
                const double y = x[u][rows[k]];
                a -= v[2 * k - 1] * y;
                b -= v[2 * k] * y;
            }
            x[u][s + 1] = b;
            x[u][s] = a - v[1] * b;
        }
        units = V * 3 * static_cast<u64>(r - 2);
    } else {
        scatter_columns<V>(x, v, rows, w, s, w, r);
        backward_triangle<V>(x, v, s, w);
        units = V * (static_cast<u64>(w * w) + rows_charge(r - w, w));
    }
    clk_charge(counter, units);
    return 0;
}

template <int V>
int backward_gather_wait(chol_thread_rec* rec, int s, double* const* x, detclock* counter) {
    int st = 0;
    const double* v = panel_values(rec, s, 2, &st, counter);
    if (v == nullptr) return st;
    const std::int64_t w = rec->panel_of[s] - s + 1;
    const std::int64_t r = rec->col_count[s];
    const std::int32_t* rows = panel_rows(rec, s);
    u64 units = V * static_cast<u64>(w * w);
    // Groups from the end of the row list, each owned by the panel that
    // holds its last row: the owner's entries are final once its flag is.
    std::int64_t end = r;
    while (end > w) {
        const int o = first_of(rec->panel_of, rows[end - 1]);
        std::int64_t g0 = end - 1;
        while (g0 > w && rows[g0 - 1] >= o) --g0;
        wait_flag(rec->done, o);
        scatter_columns<V>(x, v, rows, w, s, g0, end);
        units += V * (rows_charge(end - g0, w) + 2) + static_cast<u64>(end - g0 - 1);
        end = g0;
    }
    backward_triangle<V>(x, v, s, w);
    clk_charge(counter, units);
    return 0;
}


// ---------------------------------------------------------------- border block

// Columns j .. j+g−1 (g of 1 to 4, consecutive slots) of the border block
// against the root rows xr[0, width): xr[b] −= B_j[b]·x_j, column after
// column for each b as the list loop does. Where a list has no row the
// block holds +0: the difference leaves a finite entry as it was (only a
// −0 entry can turn +0).
inline void border_scatter(double* xr, const double* col, std::int64_t stride, std::int64_t width,
                           const double* xs, int g) {
    std::int64_t b = 0;
#if defined(__SSE2__)
    __m128d s[4];
    for (int l = 0; l < g; ++l) s[l] = _mm_set1_pd(xs[l]);
    for (; b + 2 <= width; b += 2) {
        __m128d t = _mm_loadu_pd(xr + b);
        for (int l = 0; l < g; ++l) t = _mm_sub_pd(t, _mm_mul_pd(_mm_loadu_pd(col + l * stride + b), s[l]));
        _mm_storeu_pd(xr + b, t);
    }
#endif
    for (; b < width; ++b) {
        double t = xr[b];
        for (int l = 0; l < g; ++l) t -= col[l * stride + b] * xs[l];
        xr[b] = t;
    }
}

// The dots of 2·P border columns (consecutive slots from col) with the
// root rows, each summed from 0 in row order as column_dot sums its list:
// a +0 product adds nothing to a sum that started at +0. Two columns share
// a register, so P pairs run P independent chains.
template <int P>
inline void border_dots(const double* xr, const double* col, std::int64_t stride, std::int64_t width,
                        double* out) {
#if defined(__SSE2__)
    __m128d acc[P];
    for (int p = 0; p < P; ++p) acc[p] = _mm_setzero_pd();
    std::int64_t b = 0;
    for (; b + 2 <= width; b += 2) {
        const __m128d x0 = _mm_set1_pd(xr[b]);
        const __m128d x1 = _mm_set1_pd(xr[b + 1]);
        for (int p = 0; p < P; ++p) {
            const __m128d u = _mm_loadu_pd(col + (2 * p) * stride + b);
            const __m128d v = _mm_loadu_pd(col + (2 * p + 1) * stride + b);
            acc[p] = _mm_add_pd(acc[p], _mm_mul_pd(_mm_unpacklo_pd(u, v), x0));
            acc[p] = _mm_add_pd(acc[p], _mm_mul_pd(_mm_unpackhi_pd(u, v), x1));
        }
    }
    if (b < width) {
        const __m128d x0 = _mm_set1_pd(xr[b]);
        for (int p = 0; p < P; ++p) {
            const __m128d u = _mm_load_sd(col + (2 * p) * stride + b);
            const __m128d v = _mm_load_sd(col + (2 * p + 1) * stride + b);
            acc[p] = _mm_add_pd(acc[p], _mm_mul_pd(_mm_unpacklo_pd(u, v), x0));
        }
    }
    for (int p = 0; p < P; ++p) {
        _mm_storel_pd(out + 2 * p, acc[p]);
        _mm_storeh_pd(out + 2 * p + 1, acc[p]);
    }
#else
    for (int l = 0; l < 2 * P; ++l) {
        double a = 0.0;
        for (std::int64_t b = 0; b < width; ++b) a += col[l * stride + b] * xr[b];
        out[l] = a;
    }
#endif
}

// Consecutive columns from j (at most g, below e) that hold consecutive
// slots of the border block.
inline int border_run_ahead(const chol_thread_rec* rec, int j, int e, int g) {
    const std::int32_t* slot = rec->border_slot;
    int c = 1;
    while (c < g && j + c < e && slot[j + c] == slot[j] + c) ++c;
    return c;
}
inline int border_run_behind(const chol_thread_rec* rec, int j, int s0, int g) {
    const std::int32_t* slot = rec->border_slot;
    int c = 1;
    while (c < g && j - c >= s0 && slot[j - c] >= 0 && slot[j - c] == slot[j] - c) ++c;
    return c;
}

// ---------------------------------------------------------------- tasks

// Runs of one-column panels. Factors whose normal matrix is
// nearly diagonal (long columns split off as border rows, many leaves)
// hold thousands of them with a dozen entries each, and the general panel
// step (window lookup, width tests, trimming check, a charge per panel)
// costs as much as their arithmetic. A run keeps to the loop the one-column
// case of the panel kernels does, on the same values in the same order,
// and charges the run's units at once: the bits and the ticks are those of
// the panel-by-panel sweep. The row lists come from the numeric part's
// copy of them back to back (narrow_rows) when it has one. Out of core a
// run stays inside the store's window, which it fetches as the panel step
// would (the same reads at the same panels), so the small factors whose
// sweeps are mostly one-column panels no longer pay the panel step on top
// of their reads. Column j's values are at values + (col_start[j] − base).

// Forward from s over consecutive one-column panels below stop (at most
// e); returns the first column not taken. A column whose list reaches e
// (the task's rows end there) is left to forward_scatter, which trims it.
template <int V>
int forward_narrow_run(chol_thread_rec* rec, int s, int e, int stop, const double* values, std::int64_t base,
                       double* const* x, detclock* counter) {
    const std::int32_t* panel_of = rec->panel_of;
    const std::int32_t* count = rec->col_count;
    const std::int64_t* start = rec->col_start;
    const std::int32_t* narrow = rec->narrow_rows;
    const std::int64_t* at = rec->narrow_at;
    const bool trims = e < rec->n;
    const bool border = rec->border_live != 0;
    u64 entries = 0;
    int j = s;
    for (; j < stop && panel_of[j] == j; ++j) {
        const std::int64_t r = count[j];
        const std::int32_t* rows = narrow != nullptr ? narrow + at[j] : panel_rows(rec, j);
        if (trims && r > 1 && rows[r - 1] >= e) break;
        if (border && rec->border_slot[j] >= 0) {
            // Up to four border columns at once: each root row takes them
            // in column order, and none of them has a row among the others.
            const int g = border_run_ahead(rec, j, e, 4);
            const std::int64_t stride = rec->border_stride;
            const double* col = rec->border_block + rec->border_slot[j] * stride;
            const int root = rec->border_first;
            for (int u = 0; u < V; ++u)
                border_scatter(x[u] + root, col, stride, rec->n - root, x[u] + j, g);
            for (int l = 0; l < g; ++l) {
                entries += static_cast<u64>(count[j + l] - 1);
                set_flag(rec->done, j + l);
            }
            j += g - 1;
            continue;
        }
        const double* v = values + (start[j] - base);
        for (int u = 0; u < V; ++u) column_scatter(x[u], v, rows, r, x[u][j]);
        entries += static_cast<u64>(r - 1);
        set_flag(rec->done, j);
    }
    clk_charge(counter, V * 3 * entries);
    return j;
}

// Backward from the column before s down over consecutive one-column
// panels no lower than s0; returns the last column taken.
template <int V>
int backward_narrow_run(chol_thread_rec* rec, int s0, int s, const double* values, std::int64_t base,
                        double* const* x, detclock* counter) {
    const std::int32_t* panel_of = rec->panel_of;
    const std::int32_t* count = rec->col_count;
    const std::int64_t* start = rec->col_start;
    const std::int32_t* narrow = rec->narrow_rows;
    const std::int64_t* at = rec->narrow_at;
    const bool border = rec->border_live != 0;
    u64 entries = 0;
    int j = s - 1;
    for (; j >= s0 && panel_of[j] == j; --j) {
        if (border && rec->border_slot[j] >= 0) {
            // Eight, four or two border columns at once (their dots read
            // only the root rows, final before any of them); a lone one
            // takes the list loop.
            const int g = border_run_behind(rec, j, s0, 8);
            if (g >= 2) {
                const int h = g >= 8 ? 8 : g >= 4 ? 4 : 2;
                const int lo = j - h + 1;
                const std::int64_t stride = rec->border_stride;
                const double* col = rec->border_block + rec->border_slot[lo] * stride;
                const int root = rec->border_first;
                const std::int64_t width = rec->n - root;
                for (int u = 0; u < V; ++u) {
                    double dots[8];
                    if (h == 8)
                        border_dots<4>(x[u] + root, col, stride, width, dots);
                    else if (h == 4)
                        border_dots<2>(x[u] + root, col, stride, width, dots);
                    else
                        border_dots<1>(x[u] + root, col, stride, width, dots);
                    for (int l = 0; l < h; ++l) x[u][lo + l] -= dots[l];
                }
                for (int l = h - 1; l >= 0; --l) {
                    entries += static_cast<u64>(count[lo + l] - 1);
                    set_flag(rec->done, lo + l);
                }
                j = lo;
                continue;
            }
        }
        const std::int64_t r = count[j];
        const std::int32_t* rows = narrow != nullptr ? narrow + at[j] : panel_rows(rec, j);
        const double* v = values + (start[j] - base);
        for (int u = 0; u < V; ++u) x[u][j] -= column_dot(x[u], v, rows, r);
        entries += static_cast<u64>(r - 1);
        set_flag(rec->done, j);
    }
    clk_charge(counter, V * 3 * entries);
    return j + 1;
}


template <int V>
int forward_task(chol_thread_rec* rec, int s0, int e, double* const* x, detclock* counter) {
    if (rec->panel_of[s0] + 1 == e) {
        const int st = forward_gather<V>(rec, s0, x, counter);
        if (st != 0) return st;
        set_flag(rec->done, s0);
        clk_charge(counter, 1);
        return 0;
    }
    u64 panels = 0;
    int st = 0;
    for (int s = s0; s < e && st == 0;) {
        if (rec->panel_of[s] == s && chol_test_panel_sweeps == 0) {
            // Out of core the run keeps to the window the panel step would
            // read for s; the step after it reads the next one.
            const double* values = rec->values;
            std::int64_t base = 0;
            int stop = e;
            if (rec->ooc != nullptr) {
                if (chol_ooc_fetch_panel(rec, s, 0, 1, &st, counter) == nullptr) break;
                values = rec->ooc->window;
                base = rec->col_start[rec->ooc->resident_first];
                stop = rec->ooc->resident_end < e ? rec->ooc->resident_end : e;
            }
            const int next = forward_narrow_run<V>(rec, s, e, stop, values, base, x, counter);
            panels += static_cast<u64>(next - s);
            s = next;
            if (s >= e) break;
            // Here s is a wider panel, a one-column one that needs trimming,
            // or the first column past the window.
        }
        st = forward_scatter<V>(rec, s, e, x, counter);
        if (st == 0) set_flag(rec->done, s);
        ++panels;
        s = rec->panel_of[s] + 1;
    }
    clk_charge(counter, panels);
    return st;
}

template <int V>
int backward_task(chol_thread_rec* rec, int s0, int e, double* const* x, detclock* counter) {
    const int last = first_of(rec->panel_of, e - 1);
    int st = backward_gather_wait<V>(rec, last, x, counter);
    if (st != 0) return st;
    set_flag(rec->done, last);
    if (last > s0) {
        const int second = first_of(rec->panel_of, last - 1);
        const int before = s0 == 0 ? -1 : first_of(rec->panel_of, s0 - 1);
        clk_charge(counter, static_cast<u64>(second - before));
    }
    for (int s = last; s > s0;) {
        if (rec->panel_of[s - 1] == s - 1 && chol_test_panel_sweeps == 0) {
            const double* values = rec->values;
            std::int64_t base = 0;
            int low = s0;
            if (rec->ooc != nullptr) {
                if (chol_ooc_fetch_panel(rec, s - 1, 0, 2, &st, counter) == nullptr) return st;
                values = rec->ooc->window;
                base = rec->col_start[rec->ooc->resident_first];
                low = rec->ooc->resident_first > s0 ? rec->ooc->resident_first : s0;
            }
            s = backward_narrow_run<V>(rec, low, s, values, base, x, counter);
            continue;
        }
        s = first_of(rec->panel_of, s - 1);
        st = backward_gather<V>(rec, s, x, counter);
        if (st != 0) return st;
        set_flag(rec->done, s);
    }
    return 0;
}

// The queue lock of one sweep direction: the spin lock when the lock bits
// give it to that direction, else the mutex.
class sweep_lock {
public:
    sweep_lock(const chol_thread_rec* rec, int bit)
        : spin_((rec->lock_bits & bit) ? rec->spin : nullptr), mutex_(rec->mutex) {
        if (spin_ != nullptr)
            thr_spin_lock(spin_);
        else
            pthread_mutex_lock(mutex_);
    }
    ~sweep_lock() {
        if (spin_ != nullptr)
            thr_spin_unlock(spin_);
        else
            pthread_mutex_unlock(mutex_);
    }
    sweep_lock(const sweep_lock&) = delete;
    sweep_lock& operator=(const sweep_lock&) = delete;

private:
    volatile int* spin_;
    pthread_mutex_t* mutex_;
};

inline void add_counts(detclock* c, u64 counts) {
    c->count.store(c->count.load(std::memory_order_relaxed) + counts, std::memory_order_relaxed);
}

// Under the lock: charges the finished tasks in charge order from the
// next-to-charge index (ascending forward, descending backward).
template <bool Forward>
void charge_finished(chol_thread_rec* rec) {
    std::int32_t& next = *rec->next_charge;
    const u64 t = static_cast<u64>(rec->run_threads);
    if (Forward) {
        while (next < rec->task_count && rec->task_state[next] == kTaskDone) {
            add_counts(rec->caller, static_cast<u64>(rec->task_work[next]) / t);
            ++next;
        }
    } else {
        while (next >= 0 && rec->task_state[next] == kTaskDone) {
            add_counts(rec->caller, static_cast<u64>(rec->task_work[next]) / t);
            --next;
        }
    }
}

template <bool Forward, int V>
void sweep_worker(thr_worker_ctx* /*ctx*/, void* arg) {
    auto* rec = static_cast<chol_thread_rec*>(arg);
    detclock* own = rec->own;
    const int bit = Forward ? kCholSpinForward : kCholSpinBackward;
    const int count = rec->task_count;
    int k = -1;
    u64 start = 0;
    bool charged_all = false;
    for (;;) {
        {
            sweep_lock hold(rec, bit);
            if (k >= 0 && k < count) {
                const auto grown = static_cast<std::int64_t>(clk_count(own) - start);
                if (Forward)
                    rec->task_work[k] += grown;
                else
                    rec->task_work[k] = grown;
                rec->task_state[k] = kTaskDone;
                if (k == *rec->next_charge) charge_finished<Forward>(rec);
                charged_all = Forward ? *rec->next_charge >= count : *rec->next_charge < 0;
            }
            k = Forward ? (*rec->next_task)++ : (*rec->next_task)--;
        }
        if (Forward ? k >= count : k < 0) break;
        start = clk_count(own);
        if (Forward)
            forward_task<V>(rec, rec->task_first[k], rec->task_end[k], rec->sweep_vec, own);
        else
            backward_task<V>(rec, rec->task_first[k], rec->task_end[k], rec->sweep_vec, own);
    }
    if (!charged_all) {
        sweep_lock hold(rec, bit);
        charge_finished<Forward>(rec);
    }
}

// The per-task block of one sweep: work counts and states, zeroed.
struct task_block {
    zlmenv* env;
    void* base = nullptr;
    std::int64_t* work = nullptr;
    std::int32_t* state = nullptr;
    explicit task_block(zlmenv* e) : env(e) {}
    ~task_block() { mem_free_env(env, &base); }
    task_block(const task_block&) = delete;
    task_block& operator=(const task_block&) = delete;
    bool take(int count) {
        const u64 c = static_cast<u64>(count > 0 ? count : 1);
        u64 a = (sizeof(std::int64_t) * c + 15) / 16 * 16;
        u64 b = (sizeof(std::int32_t) * c + 15) / 16 * 16;
        const u64 bytes = a + b;  // a task count is an int: no overflow
        base = mem_env_alloc(env, bytes);
        if (base == nullptr) return false;
        std::memset(base, 0, static_cast<std::size_t>(bytes));
        work = static_cast<std::int64_t*>(base);
        state = reinterpret_cast<std::int32_t*>(static_cast<char*>(base) + a);
        return true;
    }
};

template <bool Forward, int V>
int sweep(zlmenv* env, cholesky_factor* f, double* x0, double* x1) {
    chol_thread_rec* rec = f->numeric;
    if (rec == nullptr) return ZLMERR_NO_MEMORY;
    const int n = f->n;
    if (n <= 0) return 0;
    chol_thread_rec& r0 = rec[0];
    const int threads = r0.threads;
    const int count = r0.task_count;
    detclock* caller = clk_current(env);
    if (f->panel_done != nullptr)
        std::memset(f->panel_done, 0, sizeof(std::int32_t) * static_cast<std::size_t>(n));
    task_block block(env);
    if (!block.take(count)) return ZLMERR_NO_MEMORY;
    std::int32_t next_task = Forward ? 0 : count - 1;
    std::int32_t next_charge = next_task;
    const bool ooc = f->out_of_core != 0 && f->values == nullptr;
    for (int i = 0; i < threads; ++i) {
        chol_thread_rec& r = rec[i];
        r.sweep_phase = Forward ? 1 : 2;
        r.sweep_vec[0] = x0;
        r.sweep_vec[1] = x1;
        r.next_task = &next_task;
        r.next_charge = &next_charge;
        r.task_state = block.state;
        r.task_work = block.work;
        r.caller = caller;
        r.run_threads = threads;
        r.own->count.store(clk_count(caller), std::memory_order_relaxed);
        r.values = f->values;
        r.ooc = ooc ? &f->ooc : nullptr;
        r0.jobs[i].fn = sweep_worker<Forward, V>;
    }
    int status = 0;
    const bool small = f->serial_sweeps == 0 && f->nnz < kCholTeamSweepEntries && chol_test_parallel_small == 0;
    bool sequential = threads == 1 || ooc || f->serial_sweeps > 0 || small;
    if (!sequential) {
        const int st = thr_team_run_untimed(env, r0.jobs, threads);
        if (st == kErrNotEnoughThreads) {
            // Nothing ran: the calling thread does the whole sweep. The
            // flags were cleared for the run; clear them again in case a
            // part was started.
            if (f->panel_done != nullptr)
                std::memset(f->panel_done, 0, sizeof(std::int32_t) * static_cast<std::size_t>(n));
            sequential = true;
        } else if (st != 0) {
            status = st;
        } else if (Forward) {
            for (int k = next_charge; k < count; ++k)
                if (block.state[k] == kTaskDone)
                    add_counts(caller, static_cast<u64>(block.work[k]) / static_cast<u64>(threads));
        } else {
            for (int k = next_charge; k >= 0; --k)
                if (block.state[k] == kTaskDone)
                    add_counts(caller, static_cast<u64>(block.work[k]) / static_cast<u64>(threads));
        }
    }
    if (sequential) {
        // The border block holds the values of the factor the values
        // pointer shows only once a factorization has filled it.
        const bool filled = r0.border_stamp != 0 && r0.border_stamp == f->factorizations;
        const bool lists = chol_test_panel_sweeps != 0 || chol_test_no_border_block != 0;
        r0.border_live = r0.border_block != nullptr && filled && !ooc && !lists ? 1 : 0;
        if (Forward)
            status = forward_task<V>(&r0, 0, n, r0.sweep_vec, caller);
        else
            status = backward_task<V>(&r0, 0, n, r0.sweep_vec, caller);
        r0.border_live = 0;
    }
    for (int i = 0; i < threads; ++i) rec[i].sweep_phase = 0;
    clk_charge(caller, static_cast<u64>(count) + static_cast<u64>(count / 2) + static_cast<u64>(threads));
    return status;
}

}  // namespace

int chol_forward_solve(zlmenv* env, cholesky_factor* f, double* x) { return sweep<true, 1>(env, f, x, nullptr); }
int chol_forward_solve_pair(zlmenv* env, cholesky_factor* f, double* x1, double* x2) {
    return sweep<true, 2>(env, f, x1, x2);
}
int chol_backward_solve(zlmenv* env, cholesky_factor* f, double* x) { return sweep<false, 1>(env, f, x, nullptr); }
int chol_backward_solve_pair(zlmenv* env, cholesky_factor* f, double* x1, double* x2) {
    return sweep<false, 2>(env, f, x1, x2);
}

}  // namespace zelmo
