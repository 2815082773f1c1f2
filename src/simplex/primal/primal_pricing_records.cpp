// The primal pricing records: partial pricing by sections of columns, full
// pricing on reduced costs, and devex reference weights. At most one primal
// record exists at a time (steepest edge included): creating one frees the
// others. Each record lives in one block, vectors and candidate list
// attached at their offsets.
#include "env/params.hpp"
#include "problem/problem_params.hpp"
#include "simplex/spx_kernels.hpp"

namespace zelmo {

namespace {

// Number of the parameter that pricing_sections_create reads: a non-zero value sets the section
// size directly, zero leaves it to the tables there.
constexpr int kParamPriceLim = 1010;

// Clears the primal state's link to a candidate array that is going away.
void unlink_candidates(primal_simplex_state* s, const std::int32_t* cand) {
    // The link is cut only if it still points at this record's array, so freeing one record leaves
    // a link set to another array intact.
    if (s->batch_buffer == cand) {
        s->batch_buffer = nullptr;
        s->batch = 0;
    }
}

void link_candidates(zlmlp* lp, std::int32_t* cand) {
    primal_simplex_state* s = lp->pspx;
    s->batch_buffer = cand;
    // Without a simplex work the batch size is 0 although the buffer is linked.
    s->batch = lp->spx_work != nullptr ? lp->spx_work->batch_size : 0;
}

// Lists the free columns (status 3) in increasing order.
void rebuild_free_list(zlmlp* lp, pricing_header* h, detclock* clock) {
    const std::int32_t total = lp->data->ncols_slk;
    const std::int32_t* st = lp->solution != nullptr ? lp->solution->vstat : nullptr;
    // The count is zeroed before the status check, so a problem without a solution gets an empty
    // list rather than a stale one.
    h->free_count = 0;
    if (st != nullptr)
        for (std::int32_t j = 0; j < total; ++j)
            if (st[j] == kFreeSuper) h->free_list[h->free_count++] = j;
    spxk::charge(clock, 2 * static_cast<std::uint64_t>(total) + 2 * static_cast<std::uint64_t>(h->free_count));
}

// Carves the shared header arrays, the two vectors and the candidate list
// of a full or devex record; extra adds two double arrays (weights and
// quotients) after the costs.
struct record_layout {
    // Offsets from the start of the block, not pointers. The weights and quotients offsets stay 0
    // in an unweighted plan and must not be used there; ok has to be checked before total_bytes is
    // allocated.
    std::uint64_t rec, free_list, cost, weights, quotients, rho_ind, rho_val, prow_ind, prow_val, cand;
    std::uint64_t total_bytes;
    bool ok;
};

template <class Rec>
record_layout plan(std::int32_t total, std::int32_t m, bool weighted) {
    spxk::block_carver c;
    record_layout l{};
    l.rec = c.add<Rec>(1);
    // Widened to 64 bits before the addition, so total + 1 cannot overflow. The list has room even
    // when every column is free.
    l.free_list = c.add<std::int32_t>(static_cast<std::int64_t>(total) + 1);
    l.cost = c.add<double>(total);
    if (weighted) {
        l.weights = c.add<double>(total);
        l.quotients = c.add<double>(total);
    }
    l.rho_ind = c.add<std::int32_t>(m);
    l.rho_val = c.add<double>(m);
    l.prow_ind = c.add<std::int32_t>(total);
    l.prow_val = c.add<double>(total);
    // Reserved as plain bytes because the list computes its own size; carve must pass the same
    // total to spx_candlist_init.
    l.cand = c.add<char>(spx_candlist_size(total));
    l.total_bytes = c.total;
    l.ok = c.ok;
    return l;
}

// Turns the planned offsets into pointers inside the block. The record is reset first, since a
// reset after the pointers were set would wipe them. The weights and quotients are left to the
// devex creator.
template <class Rec>
Rec* carve(void* block, const record_layout& l, std::int32_t total, row_estimate* mult) {
    auto* r = spxk::at<Rec>(block, l.rec);
    *r = Rec{};
    r->block = block;
    r->h.free_list = spxk::at<std::int32_t>(block, l.free_list);
    r->h.cost = spxk::at<double>(block, l.cost);
    r->rho.ind = spxk::at<std::int32_t>(block, l.rho_ind);
    r->rho.val = spxk::at<double>(block, l.rho_val);
    r->prow.dim = total;
    r->prow.count = -1;
    r->prow.ind = spxk::at<std::int32_t>(block, l.prow_ind);
    r->prow.val = spxk::at<double>(block, l.prow_val);
    spx_candlist_init(&r->cand, spxk::at<char>(block, l.cand), total, mult);
    return r;
}

// Refresh common to full and devex records after creation or reuse.
template <class Rec>
void refresh_common(zlmenv* env, zlmlp* lp, Rec* r) {
    // With the advance parameter at 0 the candidate list starts over; otherwise a reused record
    // keeps the list it had.
    if (param_int(env, kParamAdvance) == 0) spx_candlist_restart(&r->cand);
    link_candidates(lp, r->h.candidates);
    r->h.word = 0;
    r->h.mark = -1;
    r->rho.count = 0;
    rebuild_free_list(lp, &r->h, clk_current(env));
}

}  // namespace

// Puts every devex weight back to 1, the value a new record starts with. pricing_devex_create
// leaves the weights of a reused record alone, so this is what resets them. Without a devex record
// nothing happens and nothing is charged.
void spx_reset_pse_weights(zlmlp* lp, detclock* clock) {
    if (lp->pspx == nullptr || lp->pspx->devex == nullptr) return;
    const std::int32_t total = lp->data->ncols_slk;
    for (std::int32_t j = 0; j < total; ++j) lp->pspx->devex->weights[j] = 1.0;
    spxk::charge(clock, static_cast<std::uint64_t>(total));
}

// Frees the competing records, chooses a section size f and count g, then reuses the present
// record if its kept list is large enough or allocates a new one. Position, counts and costs are
// reset in both cases. If allocation fails the competing records are already gone.
int pricing_sections_create(zlmenv* env, zlmlp* lp) {
    primal_simplex_state* s = lp->pspx;
    // Partial pricing builds no row matrix, unlike the full and devex creators, so it is dropped
    // here unless a dual state exists.
    if (lp->dspx == nullptr) spx_rowmat_free(env, lp);
    pricing_full_free(env, lp);
    pricing_devex_free(env, lp);
    pnorms_free(env, lp);
    const lp_data* d = lp->data;
    const std::int32_t total = d->ncols_slk;
    const std::int32_t n = d->ncols;
    const std::int32_t m = d->nrows;
    std::int32_t f;
    const std::int32_t lim = param_int(env, kParamPriceLim);
    if (lim != 0) {
        // The limit is clamped to 1..total: with 300 columns in total, 5000 gives 300 and -5 gives
        // 1. The lower bound also keeps the division n / f defined.
        f = lim < total ? lim : total;
        if (f < 1) f = 1;
    } else if (20.0 * m > n) {
        // With 100 rows and 1500 columns, 20 x 100 exceeds 1500 and f is 20. The factor is a
        // double, so the product cannot overflow an int.
        f = n < 100 ? 5 : n < 500 ? 10 : n < 1000 ? 15 : n < 2000 ? 20 : n < 5000 ? 30 : 60;
    } else {
        // With 500 rows and 15000 columns, 10000 does not exceed 15000, so this table applies and
        // f is 20.
        f = n < 1000 ? 5 : n < 10000 ? 10 : n < 20000 ? 20 : n < 30000 ? 25 : n < 40000 ? 30 : n < 60000 ? 35
          : n < 80000 ? 40 : n < 120000 ? 45 : n < 160000 ? 50 : n < 200000 ? 55 : 60;
    }
    // Fewer columns than f would give 0 sections, and the next line divides by g, hence the
    // minimum of 1. For n = 1500 and f = 20, g is 75; a total of 1600 then makes the kept capacity
    // 20 + 21 + 2 = 43.
    std::int32_t g = n / f;
    if (g == 0) g = 1;
    const std::int64_t h = static_cast<std::int64_t>(f) + total / g + 2;
    pricing_sections* r = s->partial;
    // A record sized for a smaller kept list is made again rather than
    // overrun by the next scan.
    if (r != nullptr && r->kept_capacity < h) pricing_sections_free(env, lp);
    // Read again because freeing a record that was too small sets s->partial to null, while r
    // would still hold the old address.
    r = s->partial;
    if (r == nullptr) {
        spxk::block_carver c;
        const std::uint64_t o_rec = c.add<pricing_sections>(1);
        const std::uint64_t o_cost = c.add<double>(d->ncols_rng);
        const std::uint64_t o_col = c.add<std::int32_t>(h);
        const std::uint64_t o_dir = c.add<unsigned char>(h);
        const std::uint64_t o_pos = c.add<std::int32_t>(h);
        const std::uint64_t o_key = c.add<double>(h);
        // A failed size computation takes the same path as a failed allocation.
        void* block = c.ok ? mem_alloc(spxk::alloc(env), c.total) : nullptr;
        if (block == nullptr) {
            s->partial = nullptr;
            return ZLMERR_NO_MEMORY;
        }
        r = spxk::at<pricing_sections>(block, o_rec);
        *r = pricing_sections{};
        r->block = block;
        r->costs = spxk::at<double>(block, o_cost);
        r->kept_col = spxk::at<std::int32_t>(block, o_col);
        r->kept_dir = spxk::at<unsigned char>(block, o_dir);
        r->kept_pos = spxk::at<std::int32_t>(block, o_pos);
        r->kept_key = spxk::at<double>(block, o_key);
        r->kept_capacity = static_cast<std::int32_t>(h);
        s->partial = r;
    }
    // New and reused records both pass through here, so nothing of an earlier scan's position or
    // kept count survives.
    link_candidates(lp, r->candidates);
    r->size = f;
    r->threshold = f;
    r->count = g;
    r->current = 0;
    r->kept = 0;
    r->word = 0;
    r->word2 = 0;
    r->refresh = 1;
    // Points into the primal state, so the record must not outlive it.
    r->mult = &s->estimate;
    // Costs of the phase in force: zero in phase 1, s x c_j otherwise.
    for (std::int32_t j = 0; j < d->ncols_rng; ++j) r->costs[j] = s->phase == 1 ? 0.0 : spxk::signed_cost(d, j);
    return 0;
}

// Reuses an existing full record or carves a new one, then refreshes it and builds the row matrix.
// On any error neither the record nor the row matrix is left behind.
int pricing_full_create(zlmenv* env, zlmlp* lp) {
    primal_simplex_state* s = lp->pspx;
    pricing_sections_free(env, lp);
    pricing_devex_free(env, lp);
    pnorms_free(env, lp);
    const std::int32_t total = lp->data->ncols_slk;
    const std::int32_t m = lp->data->nrows;
    if (s->full == nullptr) {
        const record_layout l = plan<pricing_full>(total, m, false);
        void* block = l.ok ? mem_alloc(spxk::alloc(env), l.total_bytes) : nullptr;
        if (block == nullptr) {
            spx_rowmat_free(env, lp);
            return ZLMERR_NO_MEMORY;
        }
        s->full = carve<pricing_full>(block, l, total, &s->estimate);
    }
    pricing_full* r = s->full;
    refresh_common(env, lp, r);
    spxk::hv_clear(&r->prow, clk_current(env));
    if (int rc = spx_rowmat_build(env, lp); rc != 0) {
        spx_rowmat_free(env, lp);
        pricing_full_free(env, lp);
        return rc;
    }
    return 0;
}

int pricing_devex_create(zlmenv* env, zlmlp* lp) {
    primal_simplex_state* s = lp->pspx;
    pricing_sections_free(env, lp);
    pricing_full_free(env, lp);
    pnorms_free(env, lp);
    const std::int32_t total = lp->data->ncols_slk;
    const std::int32_t m = lp->data->nrows;
    if (s->devex == nullptr) {
        const record_layout l = plan<pricing_devex>(total, m, true);
        void* block = l.ok ? mem_alloc(spxk::alloc(env), l.total_bytes) : nullptr;
        if (block == nullptr) {
            spx_rowmat_free(env, lp);
            return ZLMERR_NO_MEMORY;
        }
        pricing_devex* r = carve<pricing_devex>(block, l, total, &s->estimate);
        r->weights = spxk::at<double>(block, l.weights);
        r->quotients = spxk::at<double>(block, l.quotients);
        // Only a new record gets unit weights; a reused one keeps its weights across this call.
        for (std::int32_t j = 0; j < total; ++j) r->weights[j] = 1.0;
        s->devex = r;
    }
    pricing_devex* r = s->devex;
    refresh_common(env, lp, r);
    spxk::hv_make_dense(&r->prow);
    spxk::hv_clear(&r->prow, clk_current(env));
    r->refresh = 1;
    // The record is already attached to the state here, so a failed build has to free it as well
    // before the code is returned.
    if (int rc = spx_rowmat_build(env, lp); rc != 0) {
        spx_rowmat_free(env, lp);
        pricing_devex_free(env, lp);
        return rc;
    }
    return 0;
}

// Does nothing without a state or record, so the other creators call it unconditionally.
void pricing_sections_free(zlmenv* env, zlmlp* lp) {
    primal_simplex_state* s = lp->pspx;
    if (s == nullptr || s->partial == nullptr) return;
    // Must come before the release, because the candidate address is read through the record.
    unlink_candidates(s, s->partial->candidates);
    void* block = s->partial->block;
    mem_free_and_null(spxk::alloc(env), &block);
    s->partial = nullptr;
}

void pricing_full_free(zlmenv* env, zlmlp* lp) {
    primal_simplex_state* s = lp->pspx;
    if (s == nullptr || s->full == nullptr) return;
    unlink_candidates(s, s->full->h.candidates);
    // The address is copied out because the record lies inside the block: nulling its own field
    // would write to memory just released.
    void* block = s->full->block;
    mem_free_and_null(spxk::alloc(env), &block);
    s->full = nullptr;
}

// Releases the weights and quotients too, as they share the record's block; a later create starts
// from unit weights.
void pricing_devex_free(zlmenv* env, zlmlp* lp) {
    primal_simplex_state* s = lp->pspx;
    if (s == nullptr || s->devex == nullptr) return;
    unlink_candidates(s, s->devex->h.candidates);
    void* block = s->devex->block;
    mem_free_and_null(spxk::alloc(env), &block);
    s->devex = nullptr;
}

}  // namespace zelmo
