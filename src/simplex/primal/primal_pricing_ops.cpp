// Choosing the entering column with the devex, full and partial pricing
// records, keeping their keys in step with changed reduced costs, and the
// devex reference-weight update after a pivot. Free columns come first in
// every rule: a clearly improving one is taken at once.
#include <algorithm>
#include <bit>
#include <cmath>

#include "runtime/sort.hpp"
#include "simplex/basis_solves.hpp"
#include "simplex/spx_kernels.hpp"

namespace zelmo {

namespace {

constexpr double kFreeTakeAtOnce = 1e-5;
constexpr double kFreeOffset = -1e10;
constexpr unsigned char kDirIncrease = 73;
constexpr unsigned char kDirDecrease = 68;
constexpr unsigned char kReleased = 0;

bool priced_out(const zlmlp* lp, const std::int32_t* flags, std::int32_t j) {
    return lp->solution->vstat[j] == kBasic || (flags != nullptr && flags[j] != 0);
}

// Walks the free-column list: drops entries no longer free, returns a free
// candidate with |d| above 1e-5 at once, else remembers the largest |d|.
// Returns the chosen column or -1 and the remembered one through best.
std::int32_t scan_free(zlmenv* env, pricing_header* h, const zlmlp* lp, const std::int32_t* flags, std::int32_t* best) {
    const std::int32_t* st = lp->solution->vstat;
    const double* dj = lp->solution->dj;
    *best = -1;
    double bv = -1.0;
    std::int32_t k = 0;
    std::uint64_t ticks = 0;
    while (k < h->free_count) {
        const std::int32_t j = h->free_list[k];
        ticks += 3;
        if (st[j] != kFreeSuper) {
            h->free_list[k] = h->free_list[--h->free_count];
            continue;
        }
        if (flags == nullptr || flags[j] == 0) {
            const double a = std::fabs(dj[j]);
            if (a > kFreeTakeAtOnce) return j;
            if (a > bv) {
                bv = a;
                *best = j;
            }
        }
        ++k;
    }
    clk_charge_env(env, ticks);
    return -1;
}

void devex_quotients(pricing_devex* r, const zlmlp* lp, const std::int32_t* flags, detclock* clock) {
    const std::int32_t total = lp->data->ncols_slk;
    const double* dj = lp->solution->dj;
    for (std::int32_t j = 0; j < total; ++j)
        r->quotients[j] = priced_out(lp, flags, j) ? kSpxNoEntry : dj[j] / r->weights[j];
    spx_candlist_reset(&r->cand);
    spxk::charge(clock, 3 * static_cast<std::uint64_t>(total));
}

std::int32_t finish_choice(std::int32_t i, std::int32_t c, const double* dj, double t) {
    if ((i < 0 || dj[i] >= -t) && c >= 0 && std::fabs(dj[c]) > t) return c;
    return i;
}

}  // namespace

// ---------------------------------------------------------------- devex and full

void pspx_devex_select(zlmenv* env, pricing_devex* rec, zlmlp* lp, const std::int32_t* flags, std::int32_t* out,
                       double t) {
    if (rec->refresh == 1) {
        devex_quotients(rec, lp, flags, clk_current(env));
        rec->refresh = 0;
    }
    std::int32_t c = -1;
    if (std::int32_t j = scan_free(env, &rec->h, lp, flags, &c); j >= 0) {
        *out = j;
        return;
    }
    const std::int32_t i = spx_candlist_select(env, &rec->cand, rec->quotients);
    *out = finish_choice(i, c, lp->solution->dj, t);
}

void pspx_full_select(zlmenv* env, pricing_full* rec, zlmlp* lp, const std::int32_t* flags, std::int32_t* out,
                      double t) {
    std::int32_t c = -1;
    if (std::int32_t j = scan_free(env, &rec->h, lp, flags, &c); j >= 0) {
        *out = j;
        return;
    }
    const std::int32_t i = spx_candlist_select(env, &rec->cand, lp->solution->dj);
    *out = finish_choice(i, c, lp->solution->dj, t);
}

void pspx_devex_tell(zlmenv* env, pricing_devex* rec, zlmlp* lp, std::int32_t k, const std::int32_t* vars) {
    if (rec->refresh == 1) return;
    const std::int32_t total = lp->data->ncols_slk;
    const std::int32_t* flags = spxk::col_flags(lp);
    if (2 * static_cast<std::int64_t>(total) < 3 * static_cast<std::int64_t>(k)) {
        devex_quotients(rec, lp, flags, clk_current(env));
        return;
    }
    const double* dj = lp->solution->dj;
    for (std::int32_t t = 0; t < k; ++t) {
        const std::int32_t j = vars[t];
        if (j < 0 || j >= total) continue;
        rec->quotients[j] = priced_out(lp, flags, j) ? kSpxNoEntry : dj[j] / rec->weights[j];
    }
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(k));
    spx_candlist_update(env, &rec->cand, rec->quotients, k, vars);
}

void pspx_full_tell(zlmenv* env, pricing_full* rec, zlmlp* lp, std::int32_t k, const std::int32_t* vars) {
    spx_candlist_update(env, &rec->cand, lp->solution->dj, k, vars);
}

int pspx_devex_reprice(pricing_devex* rec, double* dj, zlmlp* lp, double* y, detclock* clock) {
    const int rc = spx_btran_price_row(lp, y, dj, rec->h.cost, clock);
    rec->refresh = 1;
    return rc;
}

int pspx_full_reprice(pricing_full* rec, double* dj, zlmlp* lp, double* y, detclock* clock) {
    const int rc = spx_btran_price_row(lp, y, dj, rec->h.cost, clock);
    spx_candlist_reset(&rec->cand);
    return rc;
}

void pspx_full_reset(pricing_full* rec) { spx_candlist_reset(&rec->cand); }

int pspx_devex_update(zlmenv* env, pricing_devex* rec, zlmlp* lp, std::int32_t r, std::int32_t f, std::int32_t q,
                      const spx_hvec* alpha, spx_svec** rho, spx_hvec** prow) {
    detclock* clock = clk_current(env);
    const std::int32_t total = lp->data->ncols_slk;
    const spx_hvec* row = prow != nullptr ? *prow : nullptr;
    if (row == nullptr) {
        const spx_svec* rv = rho != nullptr ? *rho : nullptr;
        if (rv == nullptr) {
            if (int rc = spx_solve_btran_unit(lp, r, &rec->rho, clock); rc != 0) return rc;
            rv = &rec->rho;
            if (rho != nullptr) *rho = &rec->rho;
        }
        spx_price_row_hybrid(&rec->prow, rv, lp->rowwise, lp->solution->vstat, nullptr, clock);
        row = &rec->prow;
        if (prow != nullptr) *prow = &rec->prow;
    }
    double c = std::sqrt(spxk::hv_sumsq(alpha, clock));
    if (q < total && ((c < 1.0 && rec->weights[q] > 3.0) || (c >= 1.0 && rec->weights[q] > 3.0 * c))) {
        for (std::int32_t j = 0; j < total; ++j) rec->weights[j] = 1.0;
        rec->refresh = 1;
        return 0;
    }
    c /= std::fmax(std::fabs(alpha->val[r]), 1e-10);
    // Only the weights: the row's columns are told next, which sets their
    // quotients from these weights (or refreshes them all).
    auto visit = [&](std::int32_t j) {
        const double h = std::fabs(row->val[j]) * c;
        if (rec->weights[j] < h) rec->weights[j] = h;
    };
    if (row->count >= 0) {
        for (std::int32_t k = 0; k < row->count; ++k) visit(row->ind[k]);
        spxk::charge(clock, 3 * static_cast<std::uint64_t>(row->count));
    } else {
        for (std::int32_t j = 0; j < row->dim; ++j)
            if (row->val[j] != 0.0) visit(j);
        spxk::charge(clock, 3 * static_cast<std::uint64_t>(row->dim));
    }
    if (f >= 0 && f < total) rec->weights[f] = std::fmax(1.0, c);
    return 0;
}

// ---------------------------------------------------------------- kept keys

// A least key that no other key ties is the first of every sorted order,
// whatever the sort's steps; equal keys (or NaN, which orders with none)
// leave the order to the sort.
std::int32_t pspx_kept_least(const double* key, std::int32_t n) {
    std::int32_t best = 0;
    bool tied = false;
    bool nan = key[0] != key[0];
    for (std::int32_t p = 1; p < n; ++p) {
        const double k = key[p];
        nan |= k != k;
        if (k < key[best]) {
            best = p;
            tied = false;
        } else if (k == key[best]) {
            tied = true;
        }
    }
    return tied || nan ? -1 : best;
}

namespace {

// Kept lists up to this long are sorted and split on a copy of their keys
// on the stack: compared in place rather than through the slots.
constexpr std::int32_t kKeptCopy = 256;

// Moves the k-th least of a[0..n) to a[k], lesser ones before it and the
// rest after: a quickselect whose partition stores every key whichever side
// it falls on, since the keys follow no pattern a branch could learn.
// False when many equal keys keep the range from closing in.
bool select_kth(double* a, std::int32_t n, std::int32_t k) {
    std::int32_t lo = 0, hi = n;
    const int rounds = 2 * std::bit_width(static_cast<std::uint32_t>(n)) + 8;
    for (int round = 0; hi - lo > 1; ++round) {
        if (round == rounds) return false;
        // The median of three at the end serves as the pivot.
        const std::int32_t mid = lo + (hi - lo) / 2;
        if (a[mid] < a[lo]) std::swap(a[mid], a[lo]);
        if (a[hi - 1] < a[lo]) std::swap(a[hi - 1], a[lo]);
        if (a[mid] < a[hi - 1]) std::swap(a[mid], a[hi - 1]);
        const double pivot = a[hi - 1];
        std::int32_t j = lo;
        for (std::int32_t i = lo; i < hi - 1; ++i) {
            const double x = a[i];
            a[i] = a[j];
            a[j] = x;
            j += x < pivot ? 1 : 0;
        }
        a[hi - 1] = a[j];
        a[j] = pivot;
        if (j == k) break;
        if (k < j) hi = j;
        else lo = j + 1;
    }
    return true;
}

}  // namespace

// The keys copied along with the slots take the steps the index sort takes
// (each comparison sees the same two keys), so they give its order.
void pspx_kept_sort(const double* key, std::int32_t n, std::int32_t* pos) {
    for (std::int32_t p = 0; p < n; ++p) pos[p] = p;
    if (n < 2) return;
    if (n > kKeptCopy) {
        sort_index_by_key<false>(n, key, pos, clk_dummy_counter());
        return;
    }
    double copy[kKeptCopy];
    std::copy(key, key + n, copy);
    sort_keys<false>(n, clk_dummy_counter(), copy, pos);
}

// When every key before the split is below every key after it, each sorted
// order holds the same slots on each side, so a partition at the f-th key
// gives them.
void pspx_kept_split(const double* key, std::int32_t n, std::int32_t f, std::int32_t* pos) {
    if (f <= 0 || f >= n) {
        for (std::int32_t p = 0; p < n; ++p) pos[p] = p;
        return;
    }
    if (n > kKeptCopy) {
        pspx_kept_sort(key, n, pos);
        return;
    }
    double copy[kKeptCopy];
    std::copy(key, key + n, copy);
    if (select_kth(copy, n, f) && *std::max_element(copy, copy + f) < copy[f]) {
        const double split = copy[f];
        std::int32_t low = 0, high = f;
        for (std::int32_t p = 0; p < n; ++p) {
            const bool below = key[p] < split;
            pos[below ? low : high] = p;
            low += below ? 1 : 0;
            high += below ? 0 : 1;
        }
        return;
    }
    pspx_kept_sort(key, n, pos);
}

// ---------------------------------------------------------------- partial pricing

namespace {

// What partial_dj charges for column j.
std::uint64_t partial_dj_ticks(const lp_data* d, std::int32_t j) {
    if (j >= d->ncols_rng) return 0;
    const std::int64_t len = d->colend[j] - d->matbeg[j];
    return len > 5 ? 3 * static_cast<std::uint64_t>(len) : 0;
}

// The reduced cost of column j as partial pricing forms it.
double partial_dj(const pricing_sections* rec, const zlmlp* lp, const double* y, std::int32_t j, std::uint64_t* ticks) {
    const lp_data* d = lp->data;
    if (j >= d->ncols_rng) {
        const std::int32_t k = j - d->ncols_rng;
        return -d->slack_sign[k] * y[d->slack_rows[k]];
    }
    double v = rec->costs[j];
    const std::int64_t b = d->matbeg[j];
    const std::int64_t e = d->colend[j];
    for (std::int64_t p = b; p < e; ++p) v -= y[d->matind[p]] * d->matval[p];
    *ticks += partial_dj_ticks(d, j);
    return v;
}

// The reduced costs of two columns as partial_dj forms them, without its
// charge: the two sums of structural columns run side by side, each in
// its column's order, so they give the bits of two single calls.
void partial_dj_pair(const pricing_sections* rec, const zlmlp* lp, const double* y, std::int32_t j1, std::int32_t j2,
                     double* v1, double* v2) {
    const lp_data* d = lp->data;
    std::uint64_t none = 0;
    if (j1 >= d->ncols_rng || j2 >= d->ncols_rng) {
        *v1 = partial_dj(rec, lp, y, j1, &none);
        *v2 = partial_dj(rec, lp, y, j2, &none);
        return;
    }
    *v1 = rec->costs[j1];
    *v2 = rec->costs[j2];
    spxk::col_pair_sums<true>(d->matbeg, d->colend, d->matind, d->matval, y, j1, j2, v1, v2);
}

// Key and direction of column j with reduced cost d; false when j is no
// candidate.
bool partial_key(const pricing_sections* rec, std::int32_t st, std::int32_t j, double d, double t, double* key,
                 unsigned char* dir) {
    const row_estimate* e = rec->mult;
    const double u = e != nullptr && e->weights != nullptr && j < e->count ? e->weights[j] : 1.0;
    if (st == kAtLower) {
        if (!(d < -t)) return false;
        *dir = kDirIncrease;
        *key = d * u;
        return true;
    }
    if (st == kAtUpper) {
        if (!(d > t)) return false;
        *dir = kDirDecrease;
        *key = -d * u;
        return true;
    }
    if (st == kFreeSuper) {
        if (!(std::fabs(d) > t)) return false;
        *dir = d > 0 ? kDirDecrease : kDirIncrease;
        *key = std::fabs(d) > kFreeTakeAtOnce ? kFreeOffset - std::fabs(d * u) : -std::fabs(d * u);
        return true;
    }
    return false;
}

}  // namespace

std::int32_t pspx_partial_select(pricing_sections* rec, zlmlp* lp, std::int32_t* flags, std::int32_t* out,
                                 detclock* clock, double t) {
    const std::int32_t total = lp->data->ncols_slk;
    const std::int32_t* st = lp->solution->vstat;
    const double* y = lp->solution->pi;
    std::uint64_t ticks = 0;
    // Release the kept candidates ranked beyond the section size.
    std::int32_t K = rec->kept;
    for (std::int32_t p = rec->size; p < K; ++p) {
        const std::int32_t slot = rec->kept_pos[p];
        flags[rec->kept_col[slot]] = 0;
        rec->kept_dir[slot] = kReleased;
    }
    ticks += 2 * static_cast<std::uint64_t>(rec->size > K ? rec->size : K);
    // Keep the rest, repriced when the duals moved: the reduced costs of
    // two kept columns formed together, each kept in its slot's order.
    const lp_data* d = lp->data;
    std::int32_t k2 = 0;
    auto keep = [&](std::int32_t slot) {
        rec->kept_col[k2] = rec->kept_col[slot];
        rec->kept_dir[k2] = rec->kept_dir[slot];
        rec->kept_key[k2] = rec->kept_key[slot];
        ++k2;
    };
    auto rekey = [&](std::int32_t slot, double dj) {
        const std::int32_t j = rec->kept_col[slot];
        ticks += partial_dj_ticks(d, j);
        double key;
        unsigned char dir;
        if (!partial_key(rec, st[j], j, dj, t, &key, &dir)) {
            flags[j] = 0;
            return;
        }
        rec->kept_key[slot] = key;
        rec->kept_dir[slot] = dir;
        keep(slot);
    };
    if (rec->refresh == 1) {
        std::int32_t held = -1;
        for (std::int32_t slot = 0; slot < K; ++slot) {
            if (rec->kept_dir[slot] == kReleased) continue;
            ticks += 10;
            if (flags[rec->kept_col[slot]] != kColKept) continue;
            if (held < 0) {
                held = slot;
                continue;
            }
            double d1, d2;
            partial_dj_pair(rec, lp, y, rec->kept_col[held], rec->kept_col[slot], &d1, &d2);
            rekey(held, d1);
            rekey(slot, d2);
            held = -1;
        }
        if (held >= 0) {
            std::uint64_t none = 0;
            rekey(held, partial_dj(rec, lp, y, rec->kept_col[held], &none));
        }
    } else {
        for (std::int32_t slot = 0; slot < K; ++slot) {
            if (rec->kept_dir[slot] == kReleased) continue;
            ++ticks;
            keep(slot);
        }
    }
    K = k2;
    rec->refresh = 1;
    // Scan sections until the kept list passes the threshold.
    const std::int32_t g = rec->count;
    std::int32_t s = rec->current;
    bool stopped = false;
    // A section's candidates in order, the reduced costs of two at a time
    // formed together; a candidate that finds the kept list full is passed
    // over uncharged, as when each was formed on its own.
    auto take = [&](std::int32_t j, double dj) {
        if (K >= rec->kept_capacity) return;
        ticks += partial_dj_ticks(d, j);
        double key;
        unsigned char dir;
        if (!partial_key(rec, st[j], j, dj, t, &key, &dir)) return;
        rec->kept_col[K] = j;
        rec->kept_dir[K] = dir;
        rec->kept_key[K] = key;
        flags[j] = kColKept;
        ++K;
    };
    for (std::int32_t scanned = 0; scanned < g; ++scanned) {
        std::int32_t held = -1;
        for (std::int32_t j = s; j < total; j += g) {
            ticks += 10;
            if (st[j] == kBasic || flags[j] != 0 || K >= rec->kept_capacity) continue;
            if (held < 0) {
                held = j;
                continue;
            }
            double d1, d2;
            partial_dj_pair(rec, lp, y, held, j, &d1, &d2);
            take(held, d1);
            take(j, d2);
            held = -1;
        }
        if (held >= 0) {
            std::uint64_t none = 0;
            take(held, partial_dj(rec, lp, y, held, &none));
        }
        s = (s + 1) % g;
        if (K > rec->threshold) {
            stopped = true;
            break;
        }
    }
    rec->current = s;
    if (!stopped && rec->threshold > 2) --rec->threshold;
    // Choose: the best key, verified exactly when keys carry column weights
    // or the column is free.
    std::int32_t result = -1;
    const row_estimate* e = rec->mult;
    const bool weighted = e != nullptr && (e->state == 2 || e->state == 7);
    // Each try is charged as a sort of the kept keys; a scan finds the
    // sort's first unless the least key is tied.
    bool sorted = false;
    while (K >= 1) {
        ticks += static_cast<std::uint64_t>(K) + 10 + sort_index_units(K);
        std::int32_t slot = pspx_kept_least(rec->kept_key, K);
        sorted = slot < 0;
        if (sorted) {
            pspx_kept_sort(rec->kept_key, K, rec->kept_pos);
            slot = rec->kept_pos[0];
        }
        const std::int32_t j = rec->kept_col[slot];
        if (st[j] != kFreeSuper && !weighted) {
            rec->chosen = rec->kept_key[slot];
            result = j;
            break;
        }
        const double d = partial_dj(rec, lp, y, j, &ticks);
        if (std::fabs(d) > t) {
            rec->chosen = st[j] == kAtUpper ? -d : d;
            result = j;
            break;
        }
        flags[j] = 0;
        --K;
        rec->kept_col[slot] = rec->kept_col[K];
        rec->kept_dir[slot] = rec->kept_dir[K];
        rec->kept_key[slot] = rec->kept_key[K];
    }
    rec->kept = K;
    // The next selection releases the slots kept_pos holds from the
    // section size on: only that split must be the sort's.
    if (!sorted && K > rec->size) pspx_kept_split(rec->kept_key, K, rec->size, rec->kept_pos);
    spxk::charge(clock, ticks);
    if (out != nullptr) *out = result;
    return result;
}

double pspx_partial_chosen_value(const pricing_sections* rec) { return rec->chosen; }

int pspx_partial_reprice(pricing_sections* rec, zlmlp* lp, double* y, detclock* clock) {
    const lp_data* d = lp->data;
    const bool phase1 = lp->pspx != nullptr && lp->pspx->phase == 1;
    for (std::int32_t j = 0; j < d->ncols_rng; ++j) rec->costs[j] = phase1 ? 0.0 : spxk::signed_cost(d, j);
    rec->refresh = 1;
    return spx_solve_btran(lp, y, lp->solution->row_work_a, clock);
}

int pspx_partial_update(pricing_sections* rec, std::int32_t q, std::int32_t r, std::int32_t f, spx_svec* cost_changes,
                        zlmlp* lp, double step, double dq, double* y, const spx_svec* rho, detclock* clock) {
    const bool empty = cost_changes == nullptr || cost_changes->count == 0;
    if (q >= 0 && f < 0 && empty) {
        // A bound move that needs no dual change keeps every kept key valid.
        if (lp->spx_work != nullptr) lp->spx_work->col_work[q] = 0;
        rec->refresh = 0;
        return 0;
    }
    if (q >= 0 && f >= 0) {
        if (rho != nullptr) {
            for (std::int32_t k = 0; k < rho->count; ++k) y[rho->ind[k]] += step * rho->val[k];
            spxk::charge(clock, 3 * static_cast<std::uint64_t>(rho->count));
        } else if (!empty) {
            cost_changes->ind[cost_changes->count] = r;
            cost_changes->val[cost_changes->count++] = dq;
        } else {
            spx_svec row;
            if (int rc = spxk::sv_alloc(lp->env, &row, lp->data->nrows); rc != 0) return rc;
            int rc = spx_solve_btran_unit(lp, r, &row, clock);
            if (rc == 0)
                for (std::int32_t k = 0; k < row.count; ++k) y[row.ind[k]] += dq * row.val[k];
            spx_svec_free(lp->env, &row);
            if (rc != 0) return rc;
        }
        rec->refresh = 1;
    }
    if (cost_changes != nullptr && cost_changes->count > 0) {
        if (int rc = spx_solve_btran_sparse(lp, cost_changes, clock); rc != 0) return rc;
        for (std::int32_t k = 0; k < cost_changes->count; ++k) y[cost_changes->ind[k]] += cost_changes->val[k];
        spxk::charge(clock, 3 * static_cast<std::uint64_t>(cost_changes->count));
        rec->refresh = 1;
    }
    return 0;
}

void pspx_partial_mark_stale(pricing_sections* rec) { rec->refresh = 1; }
void pspx_partial_mark_stale_b(pricing_sections* rec) { rec->refresh = 1; }

}  // namespace zelmo
