// Propagation over bound-literal rows with two watched literals per row: a
// row whose literals are all false but one imposes that literal's bound, a
// row whose literals are all false proves the bounds infeasible. Rows of
// the learned store age: one that keeps costing work without propagating
// is deleted, and the store is compacted once enough deletions pend.
#include <algorithm>

#include "mip/cuts/bound_rows/bound_row_store.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr std::int32_t kPurgeThreshold = 10000;
// Units per row visit, per literal read and per visit to a row whose two
// watches both stay open. Set from the measured cost of these visits (a
// literal read is a bound lookup and a compare that miss the cache more often
// than not) so that this propagation costs as many ticks per second as the
// rest of the search.
constexpr std::uint64_t kRowUnits = 78, kLiteralUnits = 13, kOpenPairUnits = 31;

// The literal's value is read only for the senses that have one: most
// literals are on binaries, and the value array is one more cache line per
// literal read.
inline int lit_state(const bound_row_store* s, std::int64_t p, const double* lb, const double* ub) {
    const std::int32_t j = s->columns[p];
    const char sense = s->senses[p];
    const double value = sense == '0' ? 0.0 : sense == '1' ? 1.0 : brow_store_value(s, p);
    return brow_literal_state(sense, value, lb[j], ub[j]);
}

void push_column(index_queue* cols, std::int32_t e) {
    if (cols != nullptr && cols->mark[e] == 0) probe_queue_push(cols, e);
}

// Imposes the literal at p; its notifications reach the other rows.
void apply_literal(bound_row_store* s, bound_row_set* set, index_queue* cols, std::int64_t p, double* lb,
                   double* ub, detclock* ticks) {
    const std::int32_t j = s->columns[p];
    const char sense = s->senses[p];
    const double v = brow_store_value(s, p);
    if (brow_side(sense) == 0) {
        ub[j] = sense == '0' ? 0.0 : v;
        brow_set_note_tightened(set, s, j, 'U', ticks);
        push_column(cols, j);
    } else {
        lb[j] = sense == '1' ? 1.0 : v;
        brow_set_note_tightened(set, s, j, 'L', ticks);
        push_column(cols, set->ncols + j);
    }
}

// New watches (m, o), keeping a literal that stays watched in its slot.
void rewatch(bound_row_store* s, bound_row_set* set, std::int32_t r, std::int64_t m, std::int64_t o) {
    std::int64_t first = o, second = m;
    if (m == set->watch[0][r] || o == set->watch[1][r]) first = m, second = o;
    const std::int64_t want[2] = {first, second};
    for (int w = 0; w < 2; ++w) {
        if (set->watch[w][r] == want[w]) continue;
        brow_set_unlink(set, s, r, w);
        if (want[w] >= 0) brow_set_link(set, s, r, w, want[w]);
        set->watch[w][r] = want[w];
    }
}

}  // namespace

void brow_propagate_row(bound_row_store* s, bound_row_set* set, index_queue* cols, std::int32_t r, double* lb,
                        double* ub, int* infeasible, int* changes, detclock* ticks) {
    const std::int64_t w1 = set->watch[0][r], w2 = set->watch[1][r];
    if (w1 == -2) return;
    const std::int64_t b = s->row_begin[r], e = s->row_end[r];
    std::uint64_t work = kRowUnits;
    bool examined = false, useful = false, firm = false;
    std::int64_t m = w1, o = w2;  // unchanged watches unless rewritten below
    const int st1 = w1 >= 0 ? lit_state(s, w1, lb, ub) : -1;
    const int st2 = w2 >= 0 ? lit_state(s, w2, lb, ub) : -1;
    if (st1 == 1 || st2 == 1) {
        // Satisfied: nothing to do but age.
        firm = st1 >= 0 && st2 >= 0;
    } else if (st1 == 0 && st2 == 0) {
        set->firm[r] = 1;
        brow_charge(ticks, kOpenPairUnits);
        return;
    } else {
        examined = true;
        o = st1 == 0 ? w1 : (st2 == 0 ? w2 : -1);
        m = -1;
        const std::int64_t top = std::max(w1, w2);
        std::int64_t p = top >= 0 ? top + 1 : b;
        if (p >= e) p = b;
        const std::int64_t len = e - b;
        std::int64_t visited = 0;
        bool satisfied = false;
        auto step = [&]() -> std::int64_t {
            while (visited < len) {
                const std::int64_t q = p;
                ++visited;
                if (++p >= e) p = b;
                if (q == w1 || q == w2 || q == o) continue;
                work += kLiteralUnits;
                return q;
            }
            return -1;
        };
        if (o == -1) {
            for (std::int64_t q = step(); q >= 0; q = step()) {
                const int t = lit_state(s, q, lb, ub);
                if (t == 1) {
                    o = q;
                    satisfied = true;
                    break;
                }
                if (t == 0) {
                    o = q;
                    break;
                }
            }
            if (!satisfied && o == -1) {
                set->conflict_row = r;
                *infeasible = 1;
                useful = true;
            }
        }
        if (!satisfied && o >= 0) {
            for (std::int64_t q = step(); q >= 0; q = step()) {
                const int t = lit_state(s, q, lb, ub);
                if (t == 1) {
                    m = o;
                    o = q;
                    satisfied = true;
                    firm = true;
                    break;
                }
                if (t == 0) {
                    m = q;
                    firm = true;
                    break;
                }
            }
            if (!satisfied && m == -1) {
                set->rows.mark[r] = 1;
                apply_literal(s, set, cols, o, lb, ub, ticks);
                ++*changes;
                set->rows.mark[r] = 0;
                useful = true;
            }
        }
    }
    if (set->activity != nullptr) {
        double& a = set->activity[r];
        if (useful) {
            set->mean_useful = 0.001 * a + 0.999 * set->mean_useful;
            a = 0;
        } else {
            const double t = 0.1 * static_cast<double>(e - b) + 1;
            a += examined ? t : 0.01 * t;
            double threshold = std::min(1000.0, std::max(100.0, 4 * set->mean_useful));
            const std::int32_t live = set->watched_rows - set->pending_deletions;
            if (live > 1000) threshold *= 1000.0 / live;
            if (a > threshold) {
                ++set->pending_deletions;
                m = o = -2;
            }
        }
    }
    if (m == -2) firm = false;
    set->firm[r] = firm ? 1 : 0;
    if (examined || m == -2) rewatch(s, set, r, m, o);
    brow_charge(ticks, work);
}

int brow_propagate(zlmenv* env, bound_row_store* s, bound_row_set* set, index_queue* cols, double* lb, double* ub,
                   int* infeasible, int* changes) {
    *infeasible = 0;
    *changes = 0;
    detclock* ticks = clk_current(env);
    brow_store_read_lock(env, s);
    if (brow_set_matches(set, s) == 0) brow_set_reset(env, set, s, ticks);
    if (brow_set_extend(env, set, s) != 0) {
        brow_store_read_unlock(s);
        return 0;
    }
    if (set->conflict_row >= 0) {
        if (set->rows.mark[set->conflict_row] == 0) probe_queue_push(&set->rows, set->conflict_row);
        set->conflict_row = -1;
    }
    int found = 0;
    while (set->rows.queued > 0 && found == 0) {
        const std::int32_t r = probe_queue_pop(&set->rows);
        if (r >= set->watched_rows) continue;
        brow_propagate_row(s, set, cols, r, lb, ub, &found, changes, ticks);
    }
    brow_store_read_unlock(s);
    *infeasible = found;
    return found;
}

int brow_purge(zlmenv* env, bound_row_store* s, bound_row_set* set, int force) {
    if (set->pending_deletions < (force != 0 ? 1 : kPurgeThreshold)) return 0;
    brow_store_write_lock(env, s);
    int rc = 0;
    if (brow_set_matches(set, s) != 0) {
        rc = brow_set_extend(env, set, s);
        if (rc == 0) brow_store_compact(s, set, clk_current(env));
    }
    brow_store_write_unlock(s);
    return rc;
}

}  // namespace zelmo
