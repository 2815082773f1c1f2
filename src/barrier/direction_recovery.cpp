// Recovery of the full search direction once the normal equations gave the
// row direction: the primal direction from it, the upper-slack direction
// from that, and the dual directions from the primal one and the
// complementarity target. Serial or in slices on the factor's records;
// where nothing runs between them, a team takes the three in one run.
#include "barrier/barrier_records.hpp"
#include "barrier/kernel_util.hpp"
#include "barrier/mat_gather.hpp"
#include "cholesky/numeric.hpp"
#include "runtime/thread_team.hpp"

namespace zelmo {

namespace {

using u64 = std::uint64_t;

// dx = theta [A S]' dy - sub over the columns [c0, c1) and the slack
// entries of rows [r0, r1), each entry formed and finished in one visit
// (the bits of the product followed by a pass of the scaling).
void dx_slice(const barrier_state* st, const barrier_iter_data* it, const double* sub, double* out, const double* in,
              std::int64_t c0, std::int64_t c1, std::int64_t r0, std::int64_t r1) {
    const std::int64_t n = st->cols;
    const double* theta = it->theta;
    for (std::int64_t j = c0; j < c1; ++j) out[j] = theta[j] * bar_column_entry(st, j, in) - sub[j];
    for (std::int64_t i = r0; i < r1; ++i)
        out[n + i] = theta[n + i] * bar_slack_entry(st->sense[i], in[i]) - sub[n + i];
}

void direction_ranges(const chol_thread_rec* rec, const barrier_state* st, std::int64_t* c0, std::int64_t* c1,
                      std::int64_t* r0, std::int64_t* r1);

void dx_part(chol_thread_rec* rec) {
    bar_part_args* a = bar_part_args_of(rec);
    const barrier_work* w = a->work;
    std::int64_t c0, c1, r0, r1;
    direction_ranges(rec, w->state, &c0, &c1, &r0, &r1);
    dx_slice(w->state, w->iter_data, a->sub, a->out, a->in, c0, c1, r0, r1);
}

// What the dual directions of a column and of a row read besides dx, taken
// once per block.
struct dz_inputs {
    const barrier_state* st;
    const barrier_point* pt;
    const barrier_iter_data* it;
    bool lower, upper;
    double tau;
    int mode;
    double mu;
};

dz_inputs dz_inputs_of(const barrier_state* st, const barrier_point* pt, const barrier_iter_data* it, int mode,
                       double mu) {
    return {st, pt, it, (st->boundflags & kBarNonzeroLower) != 0, (st->boundflags & kBarHasUpper) != 0,
            pt->tau, mode, mu};
}

// Column j's dz and dw from its dx entry, and their work. They read and
// do not write: the callers write an entry's results after all its reads,
// since the vectors are laid out alike and a read after a write to another
// vector at the same index would wait on that write's address.
struct dz_entry {
    double dz, dw;
    std::int64_t work;
};

inline dz_entry dz_column(const dz_inputs& q, std::int64_t j, double dxj) {
    const barrier_state* st = q.st;
    const barrier_point* pt = q.pt;
    const barrier_iter_data* it = q.it;
    dz_entry e{0.0, 0.0, 1};
    if (!q.lower || bar_lower_finite(st->lb[j])) {
        const double d = q.lower ? pt->x[j] - q.tau * st->lb[j] : pt->x[j];
        const double start = q.mode != 0 ? q.mu / d + it->corr[j] : 0.0;
        e.dz = start - (pt->z[j] + dxj * pt->z[j] / d);
        e.work = 6;
    }
    if (!q.upper) return e;
    if (bar_upper_finite(st->ub[j])) {
        const double t = pt->s[j];
        const double start = q.mode != 0 ? q.mu / t + it->corr_u[j] : 0.0;
        e.dw = (dxj - it->ru[j]) * pt->w[j] / t - pt->w[j] + start;
        e.work += 6;
    } else {
        e.work += 1;
    }
    return e;
}

// Slack entry k = n + i's dz from its dx entry, and its work.
inline dz_entry dz_row(const dz_inputs& q, std::int64_t i, std::int64_t k, double dxk) {
    const barrier_point* pt = q.pt;
    if (!bar_has_slack(q.st->sense[i])) return {0.0, 0.0, 1};
    const double start = q.mode != 0 ? q.mu / pt->x[k] + q.it->corr[k] : 0.0;
    return {start - (pt->z[k] + dxk * pt->z[k] / pt->x[k]), 0.0, 6};
}

// Steps 1 to 4 of the dual directions over one block; returns its work.
// Each column's dz and dw in one visit, so dx and the bounds are read once.
std::int64_t dz_slice(const barrier_state* st, const barrier_point* pt, barrier_iter_data* it, int mode, double mu,
                      std::int64_t c0, std::int64_t c1, std::int64_t r0, std::int64_t r1) {
    const dz_inputs q = dz_inputs_of(st, pt, it, mode, mu);
    const std::int64_t n = st->cols;
    const double* dx = it->dx;
    double* dz = it->dz;
    double* dw = it->dw;
    std::int64_t work = 0;
    for (std::int64_t j = c0; j < c1; ++j) {
        const dz_entry e = dz_column(q, j, dx[j]);
        dz[j] = e.dz;
        if (q.upper) dw[j] = e.dw;
        work += e.work;
    }
    for (std::int64_t i = r0; i < r1; ++i) {
        const dz_entry e = dz_row(q, i, n + i, dx[n + i]);
        dz[n + i] = e.dz;
        work += e.work;
    }
    return work;
}

// Entries a block of the fused pass takes at a time (a few kilobytes of
// each vector, so the block's dx is still in the first-level cache when
// its dual directions read it back).
constexpr std::int64_t kDirectionBlock = 256;

// The whole direction over one block: the dx entries of a short run of
// columns (rows) are formed, scaled and finished as bar_recover_dx does,
// then that run's dual directions and upper-slack direction are taken
// from them while they are in cache. The entries have the bits of the
// three passes, and dx goes to memory once and is never read back from
// it. (Taking each entry's dual directions in the visit that forms its dx
// holds the long chain of the gather and the division in one loop body.)
// Returns the dual directions' work and adds the finite upper bounds met
// to *finite.
std::int64_t direction_slice(const barrier_state* st, const barrier_point* pt, barrier_iter_data* it,
                             const double* sub, const double* dy, int mode, double mu, std::int64_t c0,
                             std::int64_t c1, std::int64_t r0, std::int64_t r1, std::int64_t* finite) {
    const dz_inputs q = dz_inputs_of(st, pt, it, mode, mu);
    const std::int64_t n = st->cols;
    const double* theta = it->theta;
    double* dx = it->dx;
    double* dz = it->dz;
    double* dw = it->dw;
    double* ds = it->ds;
    const double dtau = it->dtau;
    std::int64_t work = 0, count = 0;
    for (std::int64_t b = c0; b < c1; b += kDirectionBlock) {
        const std::int64_t e = b + kDirectionBlock < c1 ? b + kDirectionBlock : c1;
        for (std::int64_t j = b; j < e; ++j) dx[j] = theta[j] * bar_column_entry(st, j, dy) - sub[j];
        for (std::int64_t j = b; j < e; ++j) {
            const double d = dx[j];
            const dz_entry z = dz_column(q, j, d);
            if (ds != nullptr) {
                const double u = st->ub[j];
                const bool fin = bar_upper_finite(u);
                const double t = fin ? it->ru[j] - d + u * dtau : 0.0;
                count += fin ? 1 : 0;
                ds[j] = t;
            }
            dz[j] = z.dz;
            if (q.upper) dw[j] = z.dw;
            work += z.work;
        }
    }
    for (std::int64_t b = r0; b < r1; b += kDirectionBlock) {
        const std::int64_t e = b + kDirectionBlock < r1 ? b + kDirectionBlock : r1;
        for (std::int64_t i = b; i < e; ++i)
            dx[n + i] = theta[n + i] * bar_slack_entry(st->sense[i], dy[i]) - sub[n + i];
        for (std::int64_t i = b; i < e; ++i) {
            const dz_entry z = dz_row(q, i, n + i, dx[n + i]);
            dz[n + i] = z.dz;
            work += z.work;
        }
    }
    *finite += count;
    return work;
}

// The column and row ranges of a part: its record's column range (the one
// the products use) and an equal share of the rows; equal shares of both
// on records set up for no problem (whose ranges were never set).
void direction_ranges(const chol_thread_rec* rec, const barrier_state* st, std::int64_t* c0, std::int64_t* c1,
                      std::int64_t* r0, std::int64_t* r1) {
    *c0 = rec->col_first;
    *c1 = rec->col_end;
    if ((rec - rec->number)->problem != st) bar_equal_share(st->cols, rec->run_threads, rec->number, c0, c1);
    bar_equal_share(st->rows, rec->run_threads, rec->number, r0, r1);
}

void direction_part(chol_thread_rec* rec) {
    bar_part_args* a = bar_part_args_of(rec);
    barrier_work* w = a->work;
    std::int64_t c0, c1, r0, r1;
    direction_ranges(rec, w->state, &c0, &c1, &r0, &r1);
    std::int64_t finite = 0;
    rec->kernel_work =
        direction_slice(w->state, w->point, w->iter_data, a->sub, a->in, a->mode, a->scalar[0], c0, c1, r0, r1, &finite);
    // The part's count of finite upper bounds, for the slack direction's
    // charge (the figures' slot, which nothing else reads in this run).
    rec->dscratch[0] = static_cast<double>(finite);
}

void dz_part(chol_thread_rec* rec) {
    bar_part_args* a = bar_part_args_of(rec);
    barrier_work* w = a->work;
    std::int64_t c0, c1, r0, r1;
    bar_equal_share(w->state->cols, rec->run_threads, rec->number, &c0, &c1);
    bar_equal_share(w->state->rows, rec->run_threads, rec->number, &r0, &r1);
    rec->kernel_work = dz_slice(w->state, w->point, w->iter_data, a->mode, a->scalar[0], c0, c1, r0, r1);
}

bool dx_in_parts(const barrier_state* st, int parts) {
    return parts > 1 && st->nnz >= 100 * static_cast<std::int64_t>(parts);
}
bool dz_in_parts(const barrier_state* st, int parts) {
    return parts > 1 && static_cast<std::int64_t>(st->cols) + st->rows >= 100 * static_cast<std::int64_t>(parts);
}

// The primal direction's charge, run in `parts` parts (1: serially).
u64 dx_units(const barrier_state* st, int parts) {
    const u64 n = bar_units(st->cols), m = bar_units(st->rows), nnz = bar_units(st->nnz);
    if (parts <= 1) return 3 * n + 3 * m + 2 * (nnz + m) + 4 * n;
    const u64 p = static_cast<u64>(parts);
    return (3 * n + 3 * m) / p + (2 * (nnz + m) + 4 * n) / p + 8 * p;
}

// The dual directions' charge for `work` units of theirs.
u64 dz_units(u64 work, int parts) {
    if (parts <= 1) return work;
    const u64 p = static_cast<u64>(parts);
    return work / p + 2 * p + 1;
}

// The upper-slack direction's charge for `finite` finite upper bounds met
// in `slices`.
u64 dt_units(const barrier_state* st, std::int64_t finite, int slices) {
    return bar_slice_units(bar_units(st->cols) + 3 * bar_units(finite), slices);
}

}  // namespace

int bar_recover_dx(zlmenv* env, barrier_work* work, const barrier_state* st, const barrier_iter_data* it,
                   const double* sub, double* out, const double* in) {
    detclock* counter = bar_counter(env);
    const int parts = bar_part_count(work);
    if (dx_in_parts(st, parts)) {
        bar_part_args a{work, in, out, nullptr, nullptr, nullptr, sub, {0.0, 0.0}, 0};
        const int status = bar_run_parts(env, work, &a, dx_part);
        if (status == 0) {
            clk_charge(counter, dx_units(st, parts));
            return 0;
        }
        if (status != kErrNotEnoughThreads) return status;
    }
    dx_slice(st, it, sub, out, in, 0, st->cols, 0, st->rows);
    clk_charge(counter, dx_units(st, 1));
    return 0;
}

void bar_recover_dt(zlmenv* env, const barrier_state* st, barrier_iter_data* it, detclock* counter) {
    if (it->ds == nullptr) return;
    // Entrywise, so any cut gives the serial bits; each slice counts its
    // finite bounds for the charge.
    std::int64_t finite[kBarMaxSlices] = {};
    auto slice = [&](int sl, int k) {
        std::int64_t c0, c1;
        bar_equal_share(st->cols, k, sl, &c0, &c1);
        std::int64_t count = 0;
        for (std::int64_t j = c0; j < c1; ++j) {
            if (bar_upper_finite(st->ub[j])) {
                it->ds[j] = it->ru[j] - it->dx[j] + st->ub[j] * it->dtau;
                ++count;
            } else {
                it->ds[j] = 0.0;
            }
        }
        finite[sl] = count;
    };
    const int ran = bar_run_slices(env, bar_slice_count(env, st->cols), slice);
    std::int64_t count = 0;
    for (int q = 0; q < ran; ++q) count += finite[q];
    clk_charge(counter, dt_units(st, count, ran));
}

void bar_recover_dt(const barrier_state* st, barrier_iter_data* it, detclock* counter) {
    bar_recover_dt(nullptr, st, it, counter);
}

int bar_recover_dz(zlmenv* env, barrier_work* work, const barrier_state* st, const barrier_point* pt,
                   barrier_iter_data* it, int mode, double mu) {
    detclock* counter = bar_counter(env);
    const int parts = bar_part_count(work);
    if (dz_in_parts(st, parts)) {
        bar_part_args a{work, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {mu, 0.0}, mode};
        const int status = bar_run_parts(env, work, &a, dz_part);
        if (status == 0) {
            const chol_thread_rec* rec = work->factor->numeric;
            u64 sum = 0;
            for (int p = 0; p < parts; ++p) sum += bar_units(rec[p].kernel_work);
            clk_charge(counter, dz_units(sum, parts));
            return 0;
        }
        if (status != kErrNotEnoughThreads) return status;
    }
    clk_charge(counter, dz_units(bar_units(dz_slice(st, pt, it, mode, mu, 0, st->cols, 0, st->rows)), 1));
    return 0;
}

int bar_recover_direction(zlmenv* env, barrier_work* work, const barrier_state* st, const barrier_point* pt,
                          barrier_iter_data* it, const double* sub, const double* dy, int mode, double mu) {
    detclock* counter = bar_counter(env);
    const int parts = bar_part_count(work);
    // Each of the three is charged as its own call would charge it (the
    // parts each of them would have run in, the slices of the slack
    // direction on the environment's team), so the ticks do not depend
    // on their running as one.
    const int dt_slices = it->ds != nullptr ? bar_slice_count(env, st->cols) : 1;
    const bool in_parts = dx_in_parts(st, parts) || dz_in_parts(st, parts);
    if (in_parts) {
        bar_part_args a{work, dy, it->dx, nullptr, nullptr, nullptr, sub, {mu, 0.0}, mode};
        const int status = bar_run_parts(env, work, &a, direction_part);
        if (status == 0) {
            const chol_thread_rec* rec = work->factor->numeric;
            u64 sum = 0;
            std::int64_t finite = 0;
            for (int p = 0; p < parts; ++p) {
                sum += bar_units(rec[p].kernel_work);
                finite += static_cast<std::int64_t>(rec[p].dscratch[0]);
            }
            u64 units = dx_units(st, dx_in_parts(st, parts) ? parts : 1) +
                        dz_units(sum, dz_in_parts(st, parts) ? parts : 1);
            if (it->ds != nullptr) units += dt_units(st, finite, dt_slices);
            clk_charge(counter, units);
            return 0;
        }
        if (status != kErrNotEnoughThreads) return status;
    }
    // Serially, the three passes: on one thread the fused pass was the
    // slower (its long loop body holds fewer divisions in flight), while a
    // team shares the memory traffic it saves. The parts are the same
    // passes' entries, so the bits do not change.
    int status = bar_recover_dx(env, work, st, it, sub, it->dx, dy);
    if (status == 0) status = bar_recover_dz(env, work, st, pt, it, mode, mu);
    if (status == 0) bar_recover_dt(env, st, it, counter);
    return status;
}

}  // namespace zelmo
