// Work estimates that weigh the pricing keys: per basis position for the
// dual simplex (the cost of a row solve: column length against the estimated
// nonzeros of that row of B^-1), per column for the primal simplex (short
// columns are cheaper to bring in). Refreshed after each factorization,
// kept after each pivot (dual use), and switched off when useless.
#include <algorithm>
#include <cstring>

#include "simplex/basis_solves.hpp"
#include "simplex/spx_kernels.hpp"

namespace zelmo {

namespace {

// The numeric order matters: spx_rowest_set_state tests the stale states as the range kStale to
// kStaleColumn. The two off states go with weights of 1, and kStaleRow and kStaleColumn remember
// which kind of weights the arrays still hold.
constexpr std::int32_t kFresh = 0;
constexpr std::int32_t kPerRow = 1;
constexpr std::int32_t kPerColumn = 2;
constexpr std::int32_t kOffDense = 3;
constexpr std::int32_t kOffDisabled = 4;
constexpr std::int32_t kStale = 5;
constexpr std::int32_t kStaleRow = 6;
constexpr std::int32_t kStaleColumn = 7;

// Rounds up to a multiple of 16, so 24 becomes 32.
std::int64_t round16(std::int64_t b) { return (b + 15) / 16 * 16; }

void reset_weights(row_estimate* r, detclock* clock) {
    for (std::int32_t i = 0; i < r->count; ++i) r->weights[i] = 1.0;
    spxk::charge(clock, static_cast<std::uint64_t>(r->count));
}

// True when the weights may differ from 1 and need a reset before the state is dropped.
bool computed(std::int32_t s) { return s != kFresh && s != kOffDense && s != kOffDisabled; }

// The bias is added to column lengths in the weights. With count_a 300, ncols 200, ncols_slk 250
// and count_d 100 it is 250 * 0.5 / 100 = 1.25. Requiring count_d below ncols keeps the divisor
// positive; otherwise the bias is 1.
void set_bias(row_estimate* r, const zlmlp* lp) {
    const spx_work* w = lp->spx_work;
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols;
    if (w != nullptr && w->count_a > 0 && w->count_d < n)
        r->bias = static_cast<double>(w->count_a + n - d->ncols_slk) * 0.5 / static_cast<double>(n - w->count_d);
    else
        r->bias = 1.0;
}

}  // namespace

// Room for the record plus three arrays of n doubles, each padded to 16 bytes; n = 3 needs 96
// bytes beside the record. A negative n, or one whose byte count could overflow, gives -1.
std::int64_t spx_rowest_size(std::int64_t n, std::int64_t) {
    if (n < 0 || n > (INT64_MAX - 64) / 24) return -1;
    return round16(static_cast<std::int64_t>(sizeof(row_estimate))) + 3 * round16(8 * n);
}

// The block holds the three arrays one after another. With a null block the pointers stay as they
// are, yet the weights are still reset, so r->weights must then already have room for count
// values.
void spx_rowest_init(row_estimate* r, void* block, std::int32_t count, std::int32_t m, std::int32_t n, int disabled,
                     detclock* clock) {
    if (block != nullptr) {
        auto* b = static_cast<char*>(block);
        const std::int64_t part = round16(8 * static_cast<std::int64_t>(count));
        r->weights = reinterpret_cast<double*>(b);
        r->row_counts = reinterpret_cast<double*>(b + part);
        r->col_counts = reinterpret_cast<double*>(b + 2 * part);
    }
    r->count = count;
    r->bias = -1.0;
    r->cap = 0.2 * m;
    // Disabling wins over size. A 5000 by 5000 problem (2.5e7) starts off, a 6000 by 6000 one
    // (3.6e7) starts fresh. The product is formed in double because it could overflow 32 bits.
    r->state = disabled ? kOffDisabled : static_cast<double>(m) * n < 3e7 ? kOffDense : kFresh;
    reset_weights(r, clock);
}

void spx_rowest_free(zlmenv* env, void** block) {
    if (block != nullptr) mem_free_and_null(spxk::alloc(env), block);
}

// Rebuilds the dual weights from the current basis. If the reach count fails, the old state and
// weights stay.
void spx_rowest_compute(row_estimate* r, zlmlp* lp, detclock* clock) {
    if (r->state == kOffDense || r->state == kOffDisabled) return;
    set_bias(r, lp);
    const std::int32_t m = lp->data->nrows;
    const std::int32_t cnt = std::min(r->count, m);
    for (std::int32_t i = 0; i < cnt; ++i) r->row_counts[i] = 1.0;
    spxk::charge(clock, static_cast<std::uint64_t>(cnt));
    if (spx_solve_reach_count(lp, r->row_counts, clock) != 0) return;
    r->cap = 0.2 * m;
    double dense = 0.0;
    for (std::int32_t i = 0; i < cnt; ++i) {
        // Dense rows are counted before clipping: with m = 400 the cap is 80, and no clipped value
        // could exceed 100.
        if (r->row_counts[i] > 100.0) dense += 1.0;
        r->row_counts[i] = std::min(r->cap, r->row_counts[i]);
    }
    spxk::charge(clock, static_cast<std::uint64_t>(cnt));
    // With m = 1000, more than 200 rows above 100 switch the estimate off. Estimates in kStale or
    // kStaleRow skip this test.
    if (r->state != kStale && r->state != kStaleRow && dense > r->cap) {
        if (r->state != kFresh && r->state != kOffDense) reset_weights(r, clock);
        r->state = kOffDense;
        return;
    }
    const lp_solution* s = lp->solution;
    for (std::int32_t i = 0; i < cnt; ++i) {
        spx_svec col;
        spx_get_column(lp, s->head[i], &col);
        r->col_counts[i] = col.count;
        // A column of length 9 with bias 1 and a row count of 100 gives 10 / 200 = 0.05. The added
        // 100 damps differences between very sparse rows.
        r->weights[i] = (r->col_counts[i] + r->bias) / (r->row_counts[i] + 100.0);
    }
    spxk::charge(clock, 4 * static_cast<std::uint64_t>(cnt));
    // A stale estimate stays marked as stale after the rebuild; spx_row_estimate_update accepts
    // both results.
    r->state = r->state == kStale || r->state == kStaleRow ? kStaleRow : kPerRow;
}

void spx_rowest_update(row_estimate* r, zlmlp* lp, detclock* clock) {
    if (r->state == kOffDisabled) return;
    const std::int64_t fnz = spx_factor_nnz(lp);
    const std::int64_t bnz = spx_basis_nnz(lp);
    // Fill beyond 10 percent switches the estimate off, for example 1150 factor nonzeros against
    // 1000 in the basis. A negative count skips the test.
    if (fnz >= 0 && bnz >= 0 && static_cast<double>(fnz) > 1.1 * static_cast<double>(bnz)) {
        if (r->state == kPerRow || r->state == kPerColumn) reset_weights(r, clock);
        r->state = kOffDense;
        return;
    }
    // Column lengths do not depend on the basis, so existing column weights are kept until they
    // are marked stale; the fill test above still applies to them.
    if (r->state == kPerColumn || r->state == kOffDense) return;
    set_bias(r, lp);
    const lp_data* d = lp->data;
    const std::int32_t n = std::min(d->ncols, r->count);
    for (std::int32_t j = 0; j < n; ++j) {
        const std::int64_t len = d->colend[j] - d->matbeg[j];
        // Length 3 with bias 1 gives 0.25, and an empty column gets the neutral 1. Columns from
        // ncols on are weighted below as if they had one entry.
        r->weights[j] = len > 0 ? 1.0 / (static_cast<double>(len) + r->bias) : 1.0;
    }
    const std::int32_t total = std::min(d->ncols_slk, r->count);
    for (std::int32_t j = n; j < total; ++j) r->weights[j] = 1.0 / (r->bias + 1.0);
    spxk::charge(clock, 3 * static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(total - n));
    r->state = kPerColumn;
}

// Must run while the work record and rho still describe the pivot. Each row with an entry in the
// entering column gains a multiple of the pivot row of B^-1, so its count grows by at most rho's:
// 30 and 12 give 42, limited by the cap.
void spx_row_estimate_update(row_estimate* r, zlmlp* lp, detclock* clock) {
    if (r->state != kPerRow && r->state != kStaleRow) return;
    const spx_work* w = lp->spx_work;
    if (w == nullptr || lp->dspx == nullptr) return;
    const std::int32_t pos = w->leave_pos;
    const std::int32_t q = w->enter_col;
    if (pos < 0 || pos >= r->count || q < 0) return;
    const spx_hvec* alpha = &w->hvec;
    const double b = lp->dspx->rho.count;
    spx_svec col;
    spx_get_column(lp, q, &col);
    r->col_counts[pos] = col.count;
    const std::int32_t c = alpha->count > 0 ? alpha->count : 0;
    for (std::int32_t t = 0; t < c; ++t) {
        const std::int32_t k = alpha->ind[t];
        r->row_counts[k] = std::min(r->row_counts[k] + b, r->cap);
    }
    // Scaling the pivot row keeps its pattern, so its count is rho's own. This has to follow the
    // loop, which may have added to this position too, and precede the weights, which read it.
    r->row_counts[pos] = b;
    for (std::int32_t t = 0; t < c; ++t) {
        const std::int32_t k = alpha->ind[t];
        r->weights[k] = (r->bias + r->col_counts[k]) / (r->row_counts[k] + 100.0);
    }
    spxk::charge(clock, 6 * static_cast<std::uint64_t>(c));
}

// Keeps the weights and only lets the next refresh rebuild them. Even kOffDense becomes kStale and
// so gets another try, while kOffDisabled stays off. Marking kStaleRow or kStaleColumn again turns
// it into plain kStale.
void spx_rowest_mark_stale(row_estimate* r) {
    if (r->state == kPerRow) r->state = kStaleRow;
    else if (r->state == kPerColumn) r->state = kStaleColumn;
    else if (r->state != kOffDisabled) r->state = kStale;
}

void spx_rowest_after_refactor(zlmlp* lp, int threshold_changed, int installed, detclock* clock) {
    row_estimate* dual = lp->dspx != nullptr && lp->dspx->estimate.weights != nullptr ? &lp->dspx->estimate : nullptr;
    row_estimate* primal =
        lp->pspx != nullptr && lp->pspx->estimate.weights != nullptr ? &lp->pspx->estimate : nullptr;
    // Marked before the installed check, so the mark remains when no refresh follows. When both
    // estimates exist, only the primal one is refreshed.
    if (threshold_changed && dual != nullptr) spx_rowest_mark_stale(dual);
    if (!installed) return;
    if (primal != nullptr) spx_rowest_update(primal, lp, clock);
    else if (dual != nullptr) spx_rowest_compute(dual, lp, clock);
}

void spx_rowest_set_state(row_estimate* r, std::int32_t a, detclock* clock) {
    if (a == kFresh || a == kOffDense || a == kOffDisabled) {
        if (computed(r->state)) reset_weights(r, clock);
        r->state = a;
    } else if (a == kPerRow || a == kPerColumn) {
        // Computed weights cannot be had by naming their state: unless r is already there, it goes
        // to kFresh and the next refresh has to build them.
        if (r->state != a) {
            if (computed(r->state)) reset_weights(r, clock);
            r->state = kFresh;
        }
    } else if (a >= kStale && a <= kStaleColumn) {
        if (r->state == kPerRow) r->state = kStaleRow;
        else if (r->state == kPerColumn) r->state = kStaleColumn;
        else if (r->state != a) r->state = kStale;
    }
}

// Copies the weights only in states that hold computed ones, then disables the estimate so that
// refreshes leave it alone. If the allocation fails, the estimate keeps its state and weights.
int spx_rowest_save_off(zlmenv* env, row_estimate* r, row_estimate_snapshot* snap) {
    snap->state = r->state;
    snap->weights = nullptr;
    const std::int32_t s = r->state;
    if (s == kPerRow || s == kPerColumn || s == kStaleRow || s == kStaleColumn) {
        snap->weights = mem_env_alloc_array<double>(env, r->count);
        if (snap->weights == nullptr) return ZLMERR_NO_MEMORY;
        if (r->count > 0) std::memcpy(snap->weights, r->weights, sizeof(double) * static_cast<std::size_t>(r->count));
        clk_charge_env(env, 2 * static_cast<std::uint64_t>(r->count));
        reset_weights(r, clk_current(env));
    }
    r->state = kOffDisabled;
    return 0;
}

// The copy uses r->count, which must therefore equal the count at saving. The saved weights are
// freed here, so a snapshot serves one restore.
void spx_rowest_restore(zlmenv* env, row_estimate* r, row_estimate_snapshot* snap) {
    r->state = snap->state;
    const std::int32_t s = snap->state;
    if ((s == kPerRow || s == kPerColumn || s == kStaleRow || s == kStaleColumn) && snap->weights != nullptr) {
        if (r->count > 0) std::memcpy(r->weights, snap->weights, sizeof(double) * static_cast<std::size_t>(r->count));
        clk_charge_env(env, 2 * static_cast<std::uint64_t>(r->count));
        mem_free_env(env, &snap->weights);
    }
    snap->state = kOffDense;
}

}  // namespace zelmo
