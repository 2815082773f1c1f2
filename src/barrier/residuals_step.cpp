// The residuals of a barrier point with their six figures, the two loops of
// the self-dual scale step, taking the step, and the residual refresh that
// follows every step.
#include <sched.h>

#include <atomic>
#include <cmath>
#include <type_traits>

#include "barrier/barrier_records.hpp"
#include "barrier/kernel_util.hpp"
#include "barrier/mat_gather.hpp"
#include "cholesky/numeric.hpp"
#include "runtime/locks.hpp"
#include "runtime/thread_team.hpp"

namespace zelmo {

namespace {

using u64 = std::uint64_t;

bool has_upper(const barrier_state* st) { return (st->boundflags & kBarHasUpper) != 0; }
bool has_lower(const barrier_state* st) { return (st->boundflags & kBarNonzeroLower) != 0; }

}  // namespace

namespace {

// The residuals over the ranges from the product entries: col(j) is entry
// j of [A S]' y, row(i) entry i of [A S] x and slack(i) entry n + i of
// [A S]' y, read from the vectors a product wrote or formed on the spot.
template <class Col, class Row, class Slack>
void residuals_body(const barrier_state* st, const barrier_point* pt, barrier_iter_data* it, std::int64_t c0,
                    std::int64_t c1, std::int64_t r0, std::int64_t r1, double* fig, std::int64_t* work_count,
                    Col col, Row row, Slack slack) {
    const std::int64_t n = st->cols;
    const double tau = pt->tau;
    double* rp = it->rp;
    double* rd = it->rd;
    double* ru = it->ru;
    const bool upper = has_upper(st);
    const bool lower = has_lower(st);
    const bool quad = st->qdiag != nullptr;
    const double sc = st->objsense * tau;
    // One visit per column and per row: each entry takes the operations of
    // the former pass per term in their order, and the figures' sums run
    // in index order as they did over the finished vectors, so the bits are
    // those of a pass per operation at a third of the memory traffic. (The
    // maxima compare in place of fmax, which is a call per entry here and
    // gives the same value: a NaN never replaces the running maximum.)
    double dsum = 0.0, dmax = 0.0, usum = 0.0, umax = 0.0;
    for (std::int64_t j = c0; j < c1; ++j) {
        const bool ufin = upper && bar_upper_finite(st->ub[j]);
        if (upper) {
            const double u = ufin ? (tau * st->ub[j] - pt->x[j]) - pt->s[j] : 0.0;
            ru[j] = u;
            const double a = std::fabs(u);
            usum += a;
            umax = a > umax ? a : umax;
        }
        double r = sc * st->obj[j] - col(j);
        if (!lower || bar_lower_finite(st->lb[j])) r -= pt->z[j];
        if (ufin) r += pt->w[j];
        if (quad) r += st->objsense * st->qdiag[j] * pt->x[j];
        rd[j] = r;
        const double a = std::fabs(r);
        dsum += a;
        dmax = a > dmax ? a : dmax;
    }
    double psum = 0.0, pmax = 0.0, ssum = 0.0, smax = 0.0;
    for (std::int64_t i = r0; i < r1; ++i) {
        const double p = tau * st->rhs[i] - row(i);
        rp[i] = p;
        const double d = -slack(i) - pt->z[n + i];
        rd[n + i] = d;
        const double a = std::fabs(p), b = std::fabs(d);
        psum += a;
        pmax = a > pmax ? a : pmax;
        ssum += b;
        smax = b > smax ? b : smax;
    }

    // Figures of the ranges; a maximum is over the columns plus, added, the
    // maximum over the slack entries, as the residual tests expect.
    fig[kFigPinfSum] = psum / tau;
    fig[kFigPinfMax] = pmax / tau;
    fig[kFigDinfSum] = (dsum + ssum) / tau;
    fig[kFigDinfMax] = (dmax + smax) / tau;
    if (upper && ru != nullptr) {
        fig[kFigUinfSum] = usum / tau;
        fig[kFigUinfMax] = umax / tau;
    } else {
        fig[kFigUinfSum] = fig[kFigUinfMax] = 0.0;
    }

    const std::int64_t L = c1 > c0 ? c1 - c0 : 0, R = r1 > r0 ? r1 - r0 : 0;
    const std::int64_t N = n > 0 ? n : 1;
    const std::int64_t au = L * st->finupper / N, al = L * st->finlower / N;
    std::int64_t w = 8 * R + 4 * L;
    w += lower ? L + 2 * al + 2 : 2 * L;
    if (upper) w += 5 * L + 4 * au + 4;
    if (st->qdiag != nullptr) w += 3 * L;
    *work_count += w;
}

}  // namespace

void bar_residuals(const barrier_state* st, const barrier_point* pt, barrier_iter_data* it, std::int32_t c0,
                   std::int32_t c1, std::int32_t r0, std::int32_t r1, double* fig, std::int64_t* work_count) {
    const double* rp = it->rp;
    const double* rd = it->rd;
    const std::int64_t n = st->cols;
    residuals_body(
        st, pt, it, c0, c1, r0, r1, fig, work_count, [rd](std::int64_t j) { return rd[j]; },
        [rp](std::int64_t i) { return rp[i]; }, [rd, n](std::int64_t i) { return rd[n + i]; });
}

// The residuals and figures of a part are those of its record's column and
// row ranges, the ranges its products use; equal shares on records set up
// for no problem (whose ranges were never set).
void bar_residuals_part(chol_thread_rec* rec) {
    bar_part_args* a = bar_part_args_of(rec);
    const barrier_work* work = a->work;
    const barrier_state* st = work->state;
    std::int64_t c0 = rec->col_first, c1 = rec->col_end, r0 = rec->row_first, r1 = rec->row_end;
    if ((rec - rec->number)->problem != st) {
        bar_equal_share(st->cols, rec->run_threads, rec->number, &c0, &c1);
        bar_equal_share(st->rows, rec->run_threads, rec->number, &r0, &r1);
    }
    rec->kernel_work = 0;
    bar_residuals(st, work->point, work->iter_data, static_cast<std::int32_t>(c0), static_cast<std::int32_t>(c1),
                  static_cast<std::int32_t>(r0), static_cast<std::int32_t>(r1), rec->dscratch, &rec->kernel_work);
}

namespace {

// The products of the refresh and the residuals in one run: a part forms
// each entry of [A S] x over its rows and of [A S]' y over its columns and
// its rows' slack entries where the residual pass uses it, so the product
// vectors are neither written out nor read back. The entries have the bits
// of the products followed by the residual pass, and the figures are those
// of the part's ranges.
// Adds the parts' six figures into fig in part order (so a thread count
// repeats its bits) and returns the units of work the parts recorded.
u64 add_part_figures(const chol_thread_rec* rec, int parts, double fig[6]) {
    u64 sum = 0;
    for (int p = 0; p < parts; ++p) {
        for (int f = 0; f < 6; ++f) fig[f] += rec[p].dscratch[f];
        sum += bar_units(rec[p].kernel_work);
    }
    return sum;
}

void residuals_gather_part(chol_thread_rec* rec) {
    bar_part_args* a = bar_part_args_of(rec);
    const barrier_work* work = a->work;
    const barrier_state* st = work->state;
    const double* x = work->point->x;
    const double* y = work->point->y;
    const char* sense = st->sense;
    rec->kernel_work = 0;
    // Each gather first asks for what a column or row ahead will read (see
    // mat_gather.hpp).
    const std::int64_t c1 = rec->col_end, r1 = rec->row_end;
    const std::int64_t ca = bar_column_ahead(st, rec->col_first, c1), ra = bar_row_ahead(st, rec->row_first, r1);
    auto col = [st, y, c1, ca](std::int64_t j) {
        if (j + ca < c1) bar_column_prefetch(st, j + ca, y);
        return bar_column_entry(st, j, y);
    };
    auto row = [st, x, r1, ra](std::int64_t i) {
        if (i + ra < r1) bar_row_prefetch(st, i + ra, x);
        return bar_row_entry(st, i, x);
    };
    residuals_body(
        st, work->point, work->iter_data, rec->col_first, rec->col_end, rec->row_first, rec->row_end, rec->dscratch,
        &rec->kernel_work, col, row,
        [sense, y](std::int64_t i) { return bar_slack_entry(sense[i], y[i]); });
}

}  // namespace

void bar_hsd_sums(const barrier_state* st, const barrier_point* pt, const barrier_iter_data* it, std::int64_t c0,
                  std::int64_t c1, std::int64_t r0, std::int64_t r1, double* hsum_out, double* dsum_out,
                  std::int64_t* work_count) {
    const double tau = pt->tau;
    double hsum = 0.0, dsum = 0.0;
    for (std::int64_t j = c0; j < c1; ++j) hsum += st->obj[j] * st->objsense * it->dx2[j];
    for (std::int64_t i = r0; i < r1; ++i) hsum -= st->rhs[i] * it->dy2[i];
    for (std::int64_t j = c0; j < c1; ++j) dsum += st->obj[j] * st->objsense * it->dx[j];
    for (std::int64_t i = r0; i < r1; ++i) dsum -= st->rhs[i] * it->dy[i];
    std::int64_t w = 4 * (c1 > c0 ? c1 - c0 : 0) + 4 * (r1 > r0 ? r1 - r0 : 0);
    if (has_upper(st))
        for (std::int64_t j = c0; j < c1; ++j) {
            const double u = st->ub[j];
            if (!bar_upper_finite(u)) continue;
            hsum += ((pt->w[j] * u) * (u + it->dx2[j])) / pt->s[j];
            dsum += u * it->dw[j];
            w += 6;
        }
    if (has_lower(st))
        for (std::int64_t j = c0; j < c1; ++j) {
            const double l = st->lb[j];
            if (!bar_lower_finite(l)) continue;
            hsum += ((pt->z[j] * l) * (it->dx2[j] + l)) / (pt->x[j] - l * tau);
            dsum -= l * it->dz[j];
            w += 7;
        }
    *hsum_out = hsum;
    *dsum_out = dsum;
    *work_count += w;
}

void bar_hsd_sums_part(chol_thread_rec* rec) {
    bar_part_args* a = bar_part_args_of(rec);
    const barrier_work* work = a->work;
    std::int64_t c0, c1, r0, r1;
    bar_equal_share(work->state->cols, rec->run_threads, rec->number, &c0, &c1);
    bar_equal_share(work->state->rows, rec->run_threads, rec->number, &r0, &r1);
    rec->kernel_work = 0;
    bar_hsd_sums(work->state, work->point, work->iter_data, c0, c1, r0, r1, &rec->dscratch[0], &rec->dscratch[1],
                 &rec->kernel_work);
}

void bar_hsd_combine(const barrier_state* st, const barrier_point* pt, barrier_iter_data* it, double a,
                     std::int64_t c0, std::int64_t c1, std::int64_t r0, std::int64_t r1, std::int64_t* work_count) {
    const std::int64_t n = st->cols;
    const double tau = pt->tau;
    for (std::int64_t i = r0; i < r1; ++i) it->dy[i] -= it->dy2[i] * a;
    for (std::int64_t j = c0; j < c1; ++j) it->dx[j] -= it->dx2[j] * a;
    for (std::int64_t i = r0; i < r1; ++i) it->dx[n + i] -= it->dx2[n + i] * a;
    if (has_lower(st)) {
        for (std::int64_t j = c0; j < c1; ++j) {
            const double l = st->lb[j];
            if (bar_lower_finite(l)) it->dz[j] += ((pt->z[j] * a) * (it->dx2[j] + l)) / (pt->x[j] - l * tau);
        }
    } else {
        for (std::int64_t j = c0; j < c1; ++j) it->dz[j] += ((pt->z[j] * a) * it->dx2[j]) / pt->x[j];
    }
    for (std::int64_t i = r0; i < r1; ++i) {
        if (!bar_has_slack(st->sense[i])) {
            it->dz[n + i] = 0.0;
        } else {
            it->dz[n + i] += ((pt->z[n + i] * a) * it->dx2[n + i]) / pt->x[n + i];
        }
    }
    std::int64_t w = 5 * (c1 > c0 ? c1 - c0 : 0) + 6 * (r1 > r0 ? r1 - r0 : 0);
    if (has_upper(st))
        for (std::int64_t j = c0; j < c1; ++j) {
            const double u = st->ub[j];
            if (!bar_upper_finite(u)) continue;
            it->dw[j] -= ((pt->w[j] * a) * (u + it->dx2[j])) / pt->s[j];
            w += 4;
        }
    *work_count += w;
}

void bar_hsd_combine_part(chol_thread_rec* rec) {
    bar_part_args* a = bar_part_args_of(rec);
    const barrier_work* work = a->work;
    std::int64_t c0, c1, r0, r1;
    bar_equal_share(work->state->cols, rec->run_threads, rec->number, &c0, &c1);
    bar_equal_share(work->state->rows, rec->run_threads, rec->number, &r0, &r1);
    rec->kernel_work = 0;
    bar_hsd_combine(work->state, work->point, work->iter_data, rec->dscratch[0], c0, c1, r0, r1,
                    &rec->kernel_work);
}

namespace {

// ---------------------------------------------------------------- step norms
//
// The 1-norms of x, y and z after a step. Below kNormBlockFrom entries in
// all a norm is one sum in index order, in a pass of its own. Longer vectors
// are cut into blocks, the columns and the rows each into blocks of a length
// that depends on the size alone (at least kNormBlock, at most
// kNormMaxBlocks a range); the step's slices sum each block's entries as
// they write them, a block cut between two slices in one chain handed from
// the first to the second, and the block sums are added in block order,
// columns before rows. The bits are the same at every thread count,
// and there is neither a chain over a whole vector on one thread (which
// kept eight threads at the speed of two) nor a second pass over x, y and z.
constexpr std::int64_t kNormBlockFrom = 32768;
constexpr std::int64_t kNormBlock = 4096;
constexpr int kNormMaxBlocks = 256;

struct norm_blocks {
    std::int64_t len;
    int count;
};

norm_blocks blocks_of(std::int64_t size) {
    std::int64_t len = (size + kNormMaxBlocks - 1) / kNormMaxBlocks;
    if (len < kNormBlock) len = kNormBlock;
    return {len, size > 0 ? static_cast<int>((size + len - 1) / len) : 0};
}

}  // namespace

namespace {

// What a slice hands the next one when its share ends inside a norm block:
// the block's sums so far, published once (a slice's own cache line).
struct alignas(64) step_carry {
    std::atomic<int> cols_ready{0};
    std::atomic<int> rows_ready{0};
    double cols[2];
    double rows[3];
};

// The carry is ready within microseconds unless the slice before lost its
// processor: past a short spin the waiter yields, so that on a machine with
// fewer processors than slices the one it waits for gets to run.
void wait_carry(const std::atomic<int>* ready) {
    for (int spins = 0; ready->load(std::memory_order_acquire) == 0; ++spins) {
        if (spins < 4096)
            thr_cpu_pause();
        else
            sched_yield();
    }
}

void publish_carry(std::atomic<int>* ready, double* out, const double* sums, int count) {
    for (int q = 0; q < count; ++q) out[q] = sums[q];
    ready->store(1, std::memory_order_release);
}

// One slice's share [a, e) of a space of `size` entries whose norms are K
// sums over blocks of `len`, in two halves: first() steps the entries and
// sums what it can alone, last() (after the slice's other work) ends the
// sums that wait on the previous slice. step(f, end, sums) steps [f, end)
// adding its norms in index order to sums (or only steps with nullptr);
// resum(f, end, sums) adds the norms of what was stepped. A block the
// share holds whole gets its sums in block_sums[K b ...]; a block the
// share ends inside but did not begin goes first and its sums so far go
// to the next slice (out); a block the share begins inside of takes the
// previous slice's carry (in) and goes last, so the carry has long been
// ready. A share inside one block is stepped first and summed from the
// carry last (its entries still in the cache), so a chain of such shares
// waits only on the others' sums. Each block's sums are one chain in index
// order whatever the cut: the serial bits. A slice waits only on the one
// before it, and the team's starter collects (or runs) the slices in that
// order, so the waits end.
struct share_walk {
    std::int64_t a, e, size, len;
    std::int64_t head, last;  // blocks of the first and the last entry
    bool starts_inside, ends_inside, through;
};

share_walk walk_of(std::int64_t a, std::int64_t e, std::int64_t size, std::int64_t len) {
    share_walk w{a, e, size, len, 0, 0, false, false, false};
    if (a >= e) return w;
    w.head = a / len;
    w.last = (e - 1) / len;
    w.starts_inside = a % len != 0;
    const std::int64_t last_end = (w.last + 1) * len < size ? (w.last + 1) * len : size;
    w.ends_inside = last_end > e;
    w.through = w.starts_inside && w.head == w.last && w.ends_inside;
    return w;
}

std::int64_t walk_block_end(const share_walk& w, std::int64_t b) {
    return (b + 1) * w.len < w.size ? (b + 1) * w.len : w.size;
}

template <int K, class Step>
void share_first(const share_walk& w, double* block_sums, std::atomic<int>* ready_out, double* out, Step step) {
    if (w.a >= w.e) return;
    if (w.through) {
        step(w.a, w.e, nullptr);
        return;
    }
    double sums[K];
    if (w.ends_inside) {
        for (int q = 0; q < K; ++q) sums[q] = 0.0;
        step(w.last * w.len, w.e, sums);
        publish_carry(ready_out, out, sums, K);
    }
    for (std::int64_t b = w.starts_inside ? w.head + 1 : w.head; b < (w.ends_inside ? w.last : w.last + 1); ++b) {
        for (int q = 0; q < K; ++q) sums[q] = 0.0;
        step(b * w.len, walk_block_end(w, b), sums);
        for (int q = 0; q < K; ++q) block_sums[K * b + q] = sums[q];
    }
}

template <int K, class Step, class Resum>
void share_last(const share_walk& w, double* block_sums, const std::atomic<int>* ready_in, const double* in,
                std::atomic<int>* ready_out, double* out, Step step, Resum resum) {
    if (w.a >= w.e || !w.starts_inside) return;
    double sums[K];
    wait_carry(ready_in);
    for (int q = 0; q < K; ++q) sums[q] = in[q];
    if (w.through) {
        resum(w.a, w.e, sums);
        publish_carry(ready_out, out, sums, K);
        return;
    }
    step(w.a, walk_block_end(w, w.head), sums);
    for (int q = 0; q < K; ++q) block_sums[K * w.head + q] = sums[q];
}

}  // namespace

namespace {

// The three norms in index order, each on a slice of its own.
void chained_norms(zlmenv* env, const barrier_state* st, barrier_point* pt, int ran) {
    const std::int64_t n = st->cols, m = st->rows, nm = n + m;
    double norms[3] = {0.0, 0.0, 0.0};
    auto norm_slice = [&](int sl, int k) {
        for (int q = sl; q < 3; q += k) {
            if (q == 0) {
                const double cols = bar_slice_norm1(pt->x, 0, n);
                pt->xnorm_cols = cols;
                double sum = cols;
                for (std::int64_t i = n; i < nm; ++i) sum += std::fabs(pt->x[i]);
                norms[0] = sum;
            } else {
                norms[q] = q == 1 ? bar_slice_norm1(pt->y, 0, m) : bar_slice_norm1(pt->z, 0, nm);
            }
        }
    };
    bar_run_slices(env, ran > 3 ? 3 : ran, norm_slice);
    pt->xnorm = norms[0];
    pt->ynorm = norms[1];
    pt->znorm = norms[2];
}

}  // namespace

void bar_take_step(zlmenv* env, const barrier_state* st, barrier_point* pt, barrier_iter_data* it, double ap,
                   double ad) {
    detclock* counter = bar_counter(env);
    const std::int64_t n = st->cols, m = st->rows, nm = n + m;
    const bool upper = has_upper(st);
    const u64 un = bar_units(n), um = bar_units(m), unm = bar_units(nm), fu = bar_units(st->finupper);
    u64 units = 4 * unm + um + (upper ? 4 * un : 0);
    // The self-dual rescaling is settled by scalars alone, so every entry
    // takes its step and both rescalings in one visit, in the order a pass
    // per operation would apply them: the bits do not depend on the cut.
    // Primal and dual sides took their own steps in tau; rescaling each
    // side to the common new tau keeps x/tau and y/tau what the steps made
    // them. Both scalars vanishing would lose the point in rounding: the
    // homogeneous form allows moving it back to tau = 1.
    const bool selfdual = it->selfdual != 0;
    double kp = 1.0, kd = 1.0, rescue = 1.0, next = pt->tau;
    bool rescued = false;
    if (selfdual) {
        const double tau = pt->tau;
        next = tau + it->tau_step * it->dtau;
        kp = next / (tau + ap * it->dtau);
        kd = next / (tau + ad * it->dtau);
        rescued = next < 1e-10 && pt->kappa + it->kappa_step * it->dkappa < 1e-10;
        if (rescued) rescue = 1.0 / next;
        const u64 primal = unm + (upper ? fu + un : 0), dual = um + unm + (upper ? fu + un : 0);
        units += (kp != 1.0 ? primal : 0) + (kd != 1.0 ? dual : 0) + (rescued ? primal + dual : 0);
    }
    const bool sp = kp != 1.0, sd = kd != 1.0;
    // Columns [c0, c1) and rows [r0, r1) take their step; with sums, the
    // 1-norms of what they wrote are added to them in index order (x and z
    // of the columns; x, y and z of the rows).
    // (The sums are compiled in only where they are wanted.)
    auto cols = [&](std::int64_t c0, std::int64_t c1, double* sum, auto with_sums) {
        if (upper)
            for (std::int64_t j = c0; j < c1; ++j) {
                double s = pt->s[j] + ap * it->ds[j];
                double w = pt->w[j] + ad * it->dw[j];
                if (bar_upper_finite(st->ub[j])) {
                    if (sp) s *= kp;
                    if (sd) w *= kd;
                    if (rescued) {
                        s *= rescue;
                        w *= rescue;
                    }
                }
                pt->s[j] = s;
                pt->w[j] = w;
            }
        double sx = 0.0, sz = 0.0;
        if constexpr (decltype(with_sums)::value) {
            sx = sum[0];
            sz = sum[1];
        }
        for (std::int64_t j = c0; j < c1; ++j) {
            double x = pt->x[j] + ap * it->dx[j];
            double z = pt->z[j] + ad * it->dz[j];
            if (sp) x *= kp;
            if (sd) z *= kd;
            if (rescued) {
                x *= rescue;
                z *= rescue;
            }
            pt->x[j] = x;
            pt->z[j] = z;
            if constexpr (decltype(with_sums)::value) {
                sx += std::fabs(x);
                sz += std::fabs(z);
            }
        }
        if constexpr (decltype(with_sums)::value) {
            sum[0] = sx;
            sum[1] = sz;
        }
    };
    auto rows = [&](std::int64_t r0, std::int64_t r1, double* sum, auto with_sums) {
        double sx = 0.0, sy = 0.0, sz = 0.0;
        if constexpr (decltype(with_sums)::value) {
            sx = sum[0];
            sy = sum[1];
            sz = sum[2];
        }
        for (std::int64_t i = r0; i < r1; ++i) {
            const std::int64_t q = n + i;
            double x = pt->x[q] + ap * it->dx[q];
            double z = pt->z[q] + ad * it->dz[q];
            double y = pt->y[i] + ad * it->dy[i];
            if (sp) x *= kp;
            if (sd) {
                z *= kd;
                y *= kd;
            }
            if (rescued) {
                x *= rescue;
                z *= rescue;
                y *= rescue;
            }
            pt->x[q] = x;
            pt->z[q] = z;
            pt->y[i] = y;
            if constexpr (decltype(with_sums)::value) {
                sx += std::fabs(x);
                sy += std::fabs(y);
                sz += std::fabs(z);
            }
        }
        if constexpr (decltype(with_sums)::value) {
            sum[0] = sx;
            sum[1] = sy;
            sum[2] = sz;
        }
    };
    const bool blocked = nm >= kNormBlockFrom;
    const norm_blocks cb = blocks_of(blocked ? n : 0), rb = blocks_of(blocked ? m : 0);
    // Per column block |x| and |z|, per row block |x|, |y| and |z|.
    double csum[2 * kNormMaxBlocks], rsum[3 * kNormMaxBlocks];
    const int slices = bar_slice_count(env, nm);
    step_carry carry[kBarMaxSlices];
    auto slice = [&](int sl, int k) {
        std::int64_t c0, c1, r0, r1;
        bar_equal_share(n, k, sl, &c0, &c1);
        bar_equal_share(m, k, sl, &r0, &r1);
        if (!blocked) {
            cols(c0, c1, nullptr, std::false_type{});
            rows(r0, r1, nullptr, std::false_type{});
            return;
        }
        // Every slice steps its equal shares, the entries every other kernel
        // of the iteration gives it, so that it reads what it wrote last (a
        // cut by whole blocks sent up to half of them to another core's
        // cache). A block cut by a share's end has its sums carried on
        // from slice to slice in index order (see share_walk).
        step_carry* in = sl > 0 ? &carry[sl - 1] : nullptr;
        step_carry* out = &carry[sl];
        const share_walk wc = walk_of(c0, c1, n, cb.len), wr = walk_of(r0, r1, m, rb.len);
        auto step_cols = [&](std::int64_t f, std::int64_t e, double* sum) {
            if (sum == nullptr)
                cols(f, e, nullptr, std::false_type{});
            else
                cols(f, e, sum, std::true_type{});
        };
        auto step_rows = [&](std::int64_t f, std::int64_t e, double* sum) {
            if (sum == nullptr)
                rows(f, e, nullptr, std::false_type{});
            else
                rows(f, e, sum, std::true_type{});
        };
        auto resum_cols = [&](std::int64_t f, std::int64_t e, double* sum) {
            for (std::int64_t j = f; j < e; ++j) {
                sum[0] += std::fabs(pt->x[j]);
                sum[1] += std::fabs(pt->z[j]);
            }
        };
        auto resum_rows = [&](std::int64_t f, std::int64_t e, double* sum) {
            for (std::int64_t i = f; i < e; ++i) {
                sum[0] += std::fabs(pt->x[n + i]);
                sum[1] += std::fabs(pt->y[i]);
                sum[2] += std::fabs(pt->z[n + i]);
            }
        };
        share_first<2>(wc, csum, &out->cols_ready, out->cols, step_cols);
        share_first<3>(wr, rsum, &out->rows_ready, out->rows, step_rows);
        share_last<2>(wc, csum, in != nullptr ? &in->cols_ready : nullptr, in != nullptr ? in->cols : nullptr,
                      &out->cols_ready, out->cols, step_cols, resum_cols);
        share_last<3>(wr, rsum, in != nullptr ? &in->rows_ready : nullptr, in != nullptr ? in->rows : nullptr,
                      &out->rows_ready, out->rows, step_rows, resum_rows);
    };
    const int ran = bar_run_slices(env, slices, slice);
    if (selfdual) {
        pt->tau = next;
        pt->kappa += it->kappa_step * it->dkappa;
        if (rescued) {
            pt->tau = 1.0;
            pt->kappa *= rescue;
        }
        pt->tau_copy = pt->tau;
    }
    clk_charge(counter, bar_slice_units(units, ran));
    if (blocked) {
        double x = 0.0, y = 0.0, z = 0.0;
        for (int b = 0; b < cb.count; ++b) x += csum[2 * b];
        pt->xnorm_cols = x;
        for (int b = 0; b < rb.count; ++b) x += rsum[3 * b];
        for (int b = 0; b < rb.count; ++b) y += rsum[3 * b + 1];
        for (int b = 0; b < cb.count; ++b) z += csum[2 * b + 1];
        for (int b = 0; b < rb.count; ++b) z += rsum[3 * b + 2];
        pt->xnorm = x;
        pt->ynorm = y;
        pt->znorm = z;
    } else {
        chained_norms(env, st, pt, ran);
    }
    clk_charge(counter, (nm > 0 ? unm : 0) + (n > 0 ? un : 0) + (m > 0 ? um : 0) + (nm > 0 ? unm : 0));
}

int bar_update_residuals(zlmenv* env, barrier_work* work, const barrier_state* st, barrier_point* pt,
                         barrier_iter_data* it) {
    detclock* counter = bar_counter(env);
    const int parts = bar_part_count(work);
    const bool figures_in_parts =
        parts > 1 && static_cast<std::int64_t>(st->rows) + st->cols >= 100 * static_cast<std::int64_t>(parts);
    double fig[6] = {0, 0, 0, 0, 0, 0};
    bool done = false;
    int status = 0;
    // The fused run needs the records' ranges, set for this problem.
    if (figures_in_parts && bar_mat_gathers_in_parts(st, parts) && work->factor->numeric[0].problem == st) {
        bar_part_args a{work, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {0.0, 0.0}, 0};
        status = bar_run_parts(env, work, &a, residuals_gather_part);
        if (status == 0) {
            // The fused product's charge and the residual parts' charge.
            const u64 sum = add_part_figures(work->factor->numeric, parts, fig);
            const u64 p = static_cast<u64>(parts), m = bar_units(st->rows);
            const u64 products = 4 * bar_units(st->nnz) + 8 * m + 4 * bar_units(st->cols);
            clk_charge(counter, products / p + p + 2 * p + sum / p + 1);
            done = true;
        } else if (status != kErrNotEnoughThreads) {
            return status;
        }
    }
    if (!done) {
        status = bar_mat_times_both(env, work, it->rp, it->rd, pt->x, pt->y);
        if (status != 0) return status;
    }
    if (!done && figures_in_parts) {
        bar_part_args a{work, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {0.0, 0.0}, 0};
        status = bar_run_parts(env, work, &a, bar_residuals_part);
        if (status == 0) {
            const u64 sum = add_part_figures(work->factor->numeric, parts, fig);
            const u64 p = static_cast<u64>(parts);
            clk_charge(counter, 2 * p + sum / p + 1);
            done = true;
        } else if (status != kErrNotEnoughThreads) {
            return status;
        }
    }
    if (!done) {
        std::int64_t w = 0;
        bar_residuals(st, pt, it, 0, st->cols, 0, st->rows, fig, &w);
        clk_charge(counter, bar_units(w));
    }
    pt->pinf_sum = fig[kFigPinfSum];
    pt->pinf_max = fig[kFigPinfMax];
    pt->dinf_sum = fig[kFigDinfSum];
    pt->dinf_max = fig[kFigDinfMax];
    pt->uinf_sum = fig[kFigUinfSum];
    pt->uinf_max = fig[kFigUinfMax];
    it->min_pinf_sum = std::fmin(it->min_pinf_sum, pt->pinf_sum);
    it->min_pinf_max = std::fmin(it->min_pinf_max, pt->pinf_max);
    it->min_dinf_sum = std::fmin(it->min_dinf_sum, pt->dinf_sum);
    it->min_dinf_max = std::fmin(it->min_dinf_max, pt->dinf_max);
    return 0;
}

}  // namespace zelmo
