// The pricing candidate list: every pricing rule ends by picking the entry
// with the most negative key after an iteration that changed only some keys.
// The list answers either by a scan of all entries or from a kept heap of the
// negative keys, updated incrementally, and switches between the two by the
// measured number of changed keys per use (with hysteresis: the heap is
// entered when n exceeds ten times the average, kept while it exceeds five).
//
// Equal keys are ordered by the lower index in both modes, so that the
// choice never depends on the mode the list happens to be in.
#include "simplex/spx_kernels.hpp"

namespace zelmo {

namespace {

constexpr std::int32_t kModeHeap = 0;
constexpr std::int32_t kModeScan = 1;
constexpr std::int32_t kModeRestart = 2;
constexpr std::int64_t kWarmupUses = 10;
constexpr std::int64_t kHalvingUses = 100;

double mult_of(const price_candlist* l, std::int32_t i) {
    const row_estimate* r = l->mult;
    return r != nullptr && r->weights != nullptr && i < r->count ? r->weights[i] : 1.0;
}

void heap_empty(price_candlist* l) {
    for (std::int32_t p = 0; p < l->heap.size; ++p) l->positions[l->heap.heap[p]] = -1;
    l->heap.size = 0;
}

// Mode bookkeeping shared by every update; false when the update ends here.
bool bookkeeping(price_candlist* l, std::int32_t count, bool bounded) {
    l->change_sum += count;
    if (l->mode == kModeRestart) {
        l->refresh = 1;
        heap_empty(l);
        l->mode = kModeScan;
        return false;
    }
    if (l->uses < kWarmupUses) {
        if (l->mode == kModeScan) {
            heap_empty(l);
            if (bounded) l->refresh = 1;
            return false;
        }
        return true;
    }
    if (l->uses >= kHalvingUses) {
        l->change_sum *= 0.5;
        l->uses /= 2;
    }
    // An empty heap would cost a rebuild of all n entries: counted in the
    // average, not kept in the sum.
    const double sum = l->change_sum + (l->heap.size == 0 ? static_cast<double>(l->n) : 0.0);
    const double avg = sum / static_cast<double>(l->uses);
    const double n = l->n;
    if (n > 10.0 * avg || (l->mode == kModeHeap && n > 5.0 * avg)) {
        if (bounded && l->mode != kModeHeap) l->refresh = 1;
        l->mode = kModeHeap;
        return true;
    }
    l->mode = kModeScan;
    heap_empty(l);
    if (bounded) l->refresh = 1;
    return false;
}

void heap_set(price_candlist* l, std::int32_t e, double key) {
    if (l->positions[e] >= 0) heap_update_dbl_byitem(&l->heap, e, key);
    else heap_insert_dbl_byitem(nullptr, &l->heap, e, key);
}

void heap_drop(price_candlist* l, std::int32_t e, double key) {
    if (l->positions[e] >= 0) heap_remove_dbl_byitem(&l->heap, e, key);
    l->keys[e] = key;
}

// Rebuilds the heap from keys computed by key_of (non-negative keys stay out).
template <class KeyOf>
void rebuild(price_candlist* l, KeyOf key_of) {
    l->heap.heap = l->items;
    l->heap.keys = l->keys;
    l->heap.positions = l->positions;
    l->heap.capacity = -1;
    l->heap.size = 0;
    for (std::int32_t i = 0; i < l->n; ++i) {
        l->positions[i] = -1;
        const double k = key_of(i);
        l->keys[i] = k;
        if (k < 0.0) heap_insert_dbl_byitem(nullptr, &l->heap, i, k);
    }
}

// The lowest key below zero over [from, to), the lower index on ties,
// carried on from best and bk. The keys go in blocks tested against the
// best so far all at once: the best rarely moves, so a block without a
// lower key costs no chain of dependent compares, and one with a lower
// key is gone through entry by entry as a plain scan would.
template <class KeyOf>
void scan_range(std::int32_t from, std::int32_t to, KeyOf key_of, std::int32_t* best, double* bk) {
    constexpr std::int32_t kBlock = 8;
    std::int32_t i = from;
    for (; i + kBlock <= to; i += kBlock) {
        double k[kBlock];
        int lower = 0;
        for (std::int32_t t = 0; t < kBlock; ++t) {
            k[t] = key_of(i + t);
            lower |= k[t] < *bk ? 1 : 0;
        }
        if (lower == 0) continue;
        for (std::int32_t t = 0; t < kBlock; ++t) {
            if (k[t] < *bk) {
                *bk = k[t];
                *best = i + t;
            }
        }
    }
    for (; i < to; ++i) {
        const double k = key_of(i);
        if (k < *bk) {
            *bk = k;
            *best = i;
        }
    }
}

// The lowest key below zero over the list, the lower index on ties: the
// entries before split keyed by key_lo, the rest by key_hi, each range
// without a test per entry.
template <class KeyLo, class KeyHi>
std::int32_t scan(const price_candlist* l, std::int32_t split, KeyLo key_lo, KeyHi key_hi) {
    std::int32_t best = -1;
    double bk = 0.0;
    scan_range(0, split, key_lo, &best, &bk);
    scan_range(split, l->n, key_hi, &best, &bk);
    return best;
}

// The statistics of a choice, before and after it is made.
void choice_begins(price_candlist* l) {
    if (l->refresh) {
        l->refresh = 0;
        l->change_sum += l->n;
    }
    ++l->uses;
}

void choice_ends(price_candlist* l, std::int32_t best) {
    if (best < 0) {
        l->uses = 0;
        l->change_sum = 0.0;
        l->mode = kModeScan;
        l->refresh = 1;
        heap_empty(l);
    }
}

// The choice with the keys as scan takes them, charged per_entry for each
// entry a scan goes through.
template <class KeyLo, class KeyHi>
std::int32_t select_any(zlmenv* env, price_candlist* l, std::int32_t split, KeyLo key_lo, KeyHi key_hi,
                        std::uint64_t per_entry) {
    choice_begins(l);
    std::int32_t best;
    if (l->mode != kModeHeap) {
        best = scan(l, split, key_lo, key_hi);
        clk_charge_env(env, per_entry * static_cast<std::uint64_t>(l->n));
    } else {
        if (l->heap.size == 0) {
            rebuild(l, [&](std::int32_t i) { return i < split ? key_lo(i) : key_hi(i); });
            clk_charge_env(env, 3 * static_cast<std::uint64_t>(l->n));
        }
        best = l->heap.size > 0 ? l->heap.heap[0] : -1;
    }
    choice_ends(l, best);
    return best;
}

template <class KeyOf>
void update_any(zlmenv* env, price_candlist* l, std::int32_t count, const std::int32_t* changed, KeyOf key_of) {
    if (!bookkeeping(l, count, false)) return;
    if (l->heap.size == 0) return;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t e = changed[k];
        if (e < 0 || e >= l->n) continue;
        const double key = key_of(e);
        if (key >= 0.0) heap_drop(l, e, key);
        else heap_set(l, e, key);
    }
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(count));
}

}  // namespace

std::int64_t spx_candlist_size(std::int64_t n) {
    auto r16 = [](std::int64_t b) { return (b + 15) / 16 * 16; };
    return r16(8 * n) + 2 * r16(4 * n);
}

void spx_candlist_init(price_candlist* list, void* memory, std::int32_t n, row_estimate* mult) {
    if (memory != nullptr) {
        auto* base = static_cast<char*>(memory);
        const std::int64_t part4 = (4 * static_cast<std::int64_t>(n) + 15) / 16 * 16;
        list->positions = reinterpret_cast<std::int32_t*>(base);
        list->items = reinterpret_cast<std::int32_t*>(base + part4);
        list->keys = reinterpret_cast<double*>(base + 2 * part4);
    }
    list->n = n;
    list->mult = mult;
    list->heap = heap_index{list->items, list->keys, list->positions, 0, -1};
    for (std::int32_t i = 0; i < n; ++i) list->positions[i] = -1;
    spx_candlist_restart(list);
}

void spx_candlist_restart(price_candlist* list) {
    list->change_sum = 0.0;
    list->uses = 0;
    list->refresh = 1;
    list->mode = kModeScan;
    heap_empty(list);
}

void spx_candlist_reset(price_candlist* list) {
    list->refresh = 1;
    heap_empty(list);
}

void spx_list_clear(heap_index* heap) { heap->size = 0; }

void spx_candlist_update(zlmenv* env, price_candlist* list, const double* values, std::int32_t count,
                         const std::int32_t* changed) {
    update_any(env, list, count, changed, [&](std::int32_t i) { return values[i] * mult_of(list, i); });
}

std::int32_t spx_candlist_select(zlmenv* env, price_candlist* list, const double* values) {
    // The scan of every entry is the hot path under full-scan mode: the
    // multipliers are looked up once, not per entry.
    const row_estimate* r = list->mult;
    const double* w = r != nullptr ? r->weights : nullptr;
    const std::int32_t weighted = w != nullptr ? (r->count < list->n ? r->count : list->n) : 0;
    // The multiplied entries, then the plain ones.
    return select_any(
        env, list, weighted, [&](std::int32_t i) { return values[i] * w[i]; },
        [&](std::int32_t i) { return values[i]; }, 1);
}

void spx_candlist_scanned(zlmenv* env, price_candlist* list, std::int32_t best, std::uint64_t per_entry) {
    choice_begins(list);
    clk_charge_env(env, per_entry * static_cast<std::uint64_t>(list->n));
    choice_ends(list, best);
}

bool spx_candlist_keeps(const price_candlist* list) { return list->mode == kModeHeap; }

bool spx_candlist_holds(const price_candlist* list, std::int32_t i, double key) {
    if (list->mode != kModeHeap) return true;
    return list->positions[i] >= 0 && list->keys[i] == key;
}

void spx_candlist_update_ratio(zlmenv* env, price_candlist* list, const double* values, const double* weights,
                               std::int32_t count, const std::int32_t* changed) {
    update_any(env, list, count, changed,
               [&](std::int32_t i) { return values[i] / weights[i] * mult_of(list, i); });
}

std::int32_t spx_candlist_select_ratio(zlmenv* env, price_candlist* list, const double* values,
                                       const double* weights) {
    // As the plain choice: the multipliers looked up once, not per entry.
    // Weights are positive, so an entry whose value is not negative is no
    // candidate whatever its weight, and costs no division.
    const row_estimate* r = list->mult;
    const double* w = r != nullptr ? r->weights : nullptr;
    const std::int32_t weighted = w != nullptr ? (r->count < list->n ? r->count : list->n) : 0;
    if (weighted == 0 && list->mode != kModeHeap) {
        // The scan without multipliers: most entries lose to the best key so
        // far by far, and the product of a bound just above that key and the
        // weight tells so without the division. The bound sits a relative
        // 1e-12 above the key, far more than the rounding of the two
        // products, so an entry it turns away keys no lower than the best
        // (a product too small to be a normal number decides nothing); every
        // other entry is keyed exactly, and the choice, ties to the lower
        // index included, is the keyed scan's.
        choice_begins(list);
        std::int32_t best = -1;
        double bk = 0.0;
        double bound = 0.0;
        // The two tests are one branch, taken for nearly every entry: as
        // two, the first would guess wrong wherever the infeasible rows
        // lie scattered among the feasible ones.
        for (std::int32_t i = 0; i < list->n; ++i) {
            const double v = values[i];
            const double t = bound * weights[i];
            const bool passed_over = (v >= t) & (t < -1e-290);
            if ((!(v < 0.0)) | passed_over) continue;
            const double k = v / weights[i];
            if (k < bk) {
                bk = k;
                best = i;
                bound = bk * (1.0 - 1e-12);
            }
        }
        clk_charge_env(env, 2 * static_cast<std::uint64_t>(list->n));
        choice_ends(list, best);
        return best;
    }
    return select_any(
        env, list, weighted,
        [&](std::int32_t i) {
            const double v = values[i];
            return !(v < 0.0) ? 0.0 : v / weights[i] * w[i];
        },
        [&](std::int32_t i) {
            const double v = values[i];
            return !(v < 0.0) ? 0.0 : v / weights[i];
        },
        2);
}

namespace {

bool eligible(std::int32_t i, const double* values, const std::int32_t* flags, double x, const double* lower,
              const double* upper) {
    return values[i] < -x && flags[i] != 0 && upper[i] < kInfBound && lower[i] > -kInfBound;
}

}  // namespace

void spx_candlist_update_bounded(zlmenv* env, price_candlist* list, const double* values, std::int32_t count,
                                 const std::int32_t* changed, const std::int32_t* flags, double x,
                                 const double* lower, const double* upper) {
    if (!bookkeeping(list, count, true)) return;
    if (list->refresh) return;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t e = changed[k];
        if (e < 0 || e >= list->n) continue;
        if (eligible(e, values, flags, x, lower, upper)) heap_set(list, e, values[e]);
        else heap_drop(list, e, values[e]);
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(count));
}

std::int32_t spx_candlist_select_bounded(zlmenv* env, price_candlist* list, const double* values,
                                         const std::int32_t* flags, const double* lower, const double* upper,
                                         double x) {
    ++list->uses;
    if (list->mode != kModeHeap) {
        std::int32_t best = -1;
        for (std::int32_t i = 0; i < list->n; ++i)
            if (eligible(i, values, flags, x, lower, upper) && (best < 0 || values[i] < values[best])) best = i;
        clk_charge_env(env, 2 * static_cast<std::uint64_t>(list->n));
        return best;
    }
    if (list->refresh) {
        list->heap = heap_index{list->items, list->keys, list->positions, 0, -1};
        for (std::int32_t i = 0; i < list->n; ++i) {
            list->positions[i] = -1;
            list->keys[i] = values[i];
            if (eligible(i, values, flags, x, lower, upper)) heap_insert_dbl_byitem(nullptr, &list->heap, i, values[i]);
        }
        clk_charge_env(env, 3 * static_cast<std::uint64_t>(list->n));
        list->refresh = 0;
    }
    return list->heap.size > 0 ? list->heap.heap[0] : -1;
}

}  // namespace zelmo
