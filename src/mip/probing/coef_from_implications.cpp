// Coefficient strengthening from implications: an entry "x_b = v implies
// slack_r >= beta" lets beta times the literal's truth value move into row
// r, which stays valid and cuts off fractional points; literals of one
// clique (at most one of them is true) move in together. The changes of
// all rows are buffered and merged into the column matrix in one pass.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/probing/clique_table.hpp"
#include "mip/probing/implication_passes.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/search.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// A block made or moved to the given size (NULL on failure, the old block kept).
void* grow(zlmenv* env, void* p, std::uint64_t bytes) {
    return p == nullptr ? mem_env_alloc(env, bytes) : mem_env_realloc(env, p, bytes);
}

// Pending additions to the matrix as (column, row, value) triples in no particular order. The same
// position may occur many times; merge_changes adds the values up. The buffer owns its three
// blocks and frees them through env, so env must be set before the first add.
struct change_buffer {
    zlmenv* env = nullptr;
    std::int32_t capacity = 0;
    std::int32_t count = 0;
    std::int32_t* col = nullptr;  // -1: a right-hand-side change
    std::int32_t* row = nullptr;
    double* val = nullptr;

    ~change_buffer() {
        mem_free_env(env, &col);
        mem_free_env(env, &row);
        mem_free_env(env, &val);
    }
    // The three blocks grow together, from 1024 to 2048 and so on. capacity moves last, so when
    // one of them cannot grow, count and the stored triples are still valid and the destructor
    // frees whatever blocks exist.
    int add(std::int32_t c, std::int32_t r, double v) {
        if (count == capacity) {
            const std::int32_t cap = capacity == 0 ? 1024 : 2 * capacity;
            // A moved block is stored back before the next one is tried, because the old address
            // is gone once the reallocation succeeds.
            for (void** p : {reinterpret_cast<void**>(&col), reinterpret_cast<void**>(&row)}) {
                void* q = grow(env, *p, 4 * static_cast<std::uint64_t>(cap));
                if (q == nullptr) return ZLMERR_NO_MEMORY;
                *p = q;
            }
            void* q = grow(env, val, 8 * static_cast<std::uint64_t>(cap));
            if (q == nullptr) return ZLMERR_NO_MEMORY;
            val = static_cast<double*>(q);
            capacity = cap;
        }
        col[count] = c;
        row[count] = r;
        val[count] = v;
        ++count;
        return 0;
    }
};

// Work arrays shared by all rows. A literal "source b has value v" has the key b + v * (n + m),
// where b below n is a column and b = n + p is the slack of row p. With n = 3 and m = 2, x_1 = 1
// is key 6 and "slack of row 0 is 1" is key 8. Between rows both weight arrays are all zero, since
// 0 means "not seen yet".
struct row_scratch {
    std::int32_t n;
    std::int32_t m;
    std::int32_t* processed;     // m
    double* key_weight;          // 2(n + m), 0 = none
    std::int64_t* key_entry;     // 2(n + m)
    std::int32_t* touched_keys;  // 2(n + m)
    double* clique_weight;       // per clique, 0 = none
    std::int32_t* touched_cliques;
};

// Collects the literals that imply a positive slack of row r, picks either the one with the
// largest weight or the clique with the largest weight sum, and buffers the changes that move it
// into the row. The matrix itself is not touched here. Returns 0 also when the row has no usable
// implication.
int strengthen_row(zlmenv* env, const lp_data* d, mip_solve_state* s, implication_table* table,
                   const clique_table* cliques, std::int32_t r, row_scratch* w, change_buffer* buf) {
    const std::int32_t n = w->n, m = w->m;
    const std::int32_t slack = n + r;
    const std::int32_t key_span = n + m;
    std::uint64_t units = 0;
    std::int32_t nkeys = 0, best_key = -1;
    double best = 0;
    std::int32_t b = 0, v = 0, t = 0;
    char kind = 0;
    double beta = 0;
    // Walks the entries whose target is row r's slack and keeps, for each source literal, the
    // strongest one.
    for (std::int64_t p = impl_first_for_literal(table, slack, 1, &b, &v, &t, &kind, &beta); p >= 0;
         p = impl_next_for_target(table, p, &b, &v, &t, &kind, &beta)) {
        ++units;
        // The heads double as a literal list when the slack is a source.
        if (t != slack) break;
        // Written as !(beta >= 1e-4) so that a NaN is refused too. The lower limit also keeps
        // weights above 0, which the "not seen" test on key_weight needs; values from 1e75 on are
        // not usable as coefficients.
        if (kind != 'L' || !(beta >= 1e-4) || beta >= 1e75) continue;
        // The slack of a row that was already rewritten in this pass cannot serve as a source: its
        // changes still sit in the buffer, while the row view, from which move_in would write the
        // slack out, has the old row.
        if (b >= n && (b - n >= m || w->processed[b - n] != 0)) continue;
        // The weight ranks candidates and never enters the row; the coefficient comes from beta. A
        // literal gains 10% for each clique holding its opposite: beta 2 with three such cliques
        // weighs 2 * 1.3 = 2.6.
        double weight = beta;
        // The cliques of the opposite literal x_b = 1 - v (occurrence sign 0
        // is the positive literal).
        if (b < n && cliques != nullptr) weight = beta * (1 + 0.1 * clq_get_occurrence_count(cliques, b, v));
        const std::int32_t key = b + v * key_span;
        if (w->key_weight[key] == 0) {
            w->touched_keys[nkeys++] = key;
            w->key_weight[key] = weight;
            w->key_entry[key] = p;
        } else if (weight > w->key_weight[key]) {
            // Entries with the same key share the same clique factor, so the larger weight is also
            // the larger beta. The entry index is kept so that move_in can read that beta back.
            w->key_weight[key] = weight;
            w->key_entry[key] = p;
        }
        if (weight > best) {
            best = weight;
            best_key = key;
        }
    }
    if (nkeys == 0) {
        clk_charge_env(env, units);
        return 0;
    }
    // Cliques: the weights of their candidate literals add up.
    std::int32_t ncl = 0, best_clique = -1;
    // best carries over from the single literals, so a clique wins only with a strictly larger
    // sum. Weights 3 and 2 in one clique give 5 and beat the single 3; a clique with one candidate
    // can at most tie with it.
    if (cliques != nullptr) {
        for (std::int32_t k = 0; k < nkeys; ++k) {
            const std::int32_t key = w->touched_keys[k];
            const std::int32_t src = key % key_span, val = key / key_span;
            // Slack sources are not columns and have no occurrence lists, so they compete as
            // single literals only.
            if (src >= n) continue;
            // The sign is 1 - val because sign 0 is the positive literal: for x_b = 1 these are
            // the cliques that contain x_b itself, unlike the opposite side counted for the weight
            // above.
            const std::int32_t occ = clq_get_occurrence_count(cliques, src, 1 - val);
            const std::int32_t* list = clq_get_occurrence_list(cliques, src, 1 - val);
            units += static_cast<std::uint64_t>(occ);
            for (std::int32_t q = 0; list != nullptr && q < occ; ++q) {
                const std::int32_t c = list[q];
                // Occurrence lists may still name a clique that was emptied, whose size is 0.
                if (clq_get_size(cliques, c) <= 0) continue;
                if (w->clique_weight[c] == 0) w->touched_cliques[ncl++] = c;
                w->clique_weight[c] += w->key_weight[key];
                if (w->clique_weight[c] > best) {
                    best = w->clique_weight[c];
                    best_clique = c;
                }
            }
        }
    }
    int status = 0;
    // Buffers beta times the truth value of one literal into row r. The truth value is x_b for val
    // 1 and 1 - x_b for val 0, whose constant part goes to the right-hand side.
    auto move_in = [&](std::int32_t key) {
        std::int32_t src = 0, val = 0, tg = 0;
        char kd = 0;
        double bt = 0;
        impl_entry_at(table, w->key_entry[key], &src, &val, &tg, &kd, &bt, nullptr);
        const bool less = d->sense[r] == 'L';
        // The term is added on the left of an 'L' row and subtracted in a 'G' row; val 0 flips the
        // sign of the coefficient again. Take 2 x_a <= 10 where x_b = 0 implies slack >= 3: u and
        // rhs_change are both -3, giving 2 x_a - 3 x_b <= 7. At x_b = 1 that is the old row, at
        // x_b = 0 it reads 2 x_a <= 7.
        const double u = (val == 0) == less ? -bt : bt;
        const double rhs_change = val == 0 ? u : 0.0;
        if (src < n) {
            if (int rc = buf->add(src, r, u); rc != 0) return rc;
            if (rhs_change != 0)
                if (int rc = buf->add(-1, r, rhs_change); rc != 0) return rc;
            return 0;
        }
        // A slack source: its truth value is row p's slack, written out in
        // the row's columns.
        const std::int32_t p = src - n;
        // The slack is rhs - row for 'L' and row - rhs otherwise, so the row's coefficients enter
        // with -u or with u.
        const double wp = d->sense[p] == 'L' ? -u : u;
        const auto* begin = static_cast<const std::int64_t*>(s->row_begin.current);
        const auto* end = static_cast<const std::int64_t*>(s->row_end.current);
        const auto* col = static_cast<const std::int32_t*>(s->row_col.current);
        const auto* rv = static_cast<const double*>(s->row_val.current);
        for (std::int64_t e = begin[p]; e < end[p]; ++e)
            if (int rc = buf->add(col[e], r, rv[e] * wp); rc != 0) return rc;
        units += static_cast<std::uint64_t>(end[p] - begin[p]);
        // The constant of the truth value and that of the slack can cancel. With val 0, u = -3 and
        // an 'L' source row of right-hand side 1, wp is 3 and the total is -3 + 1 * 3 = 0, so no
        // right-hand-side change is stored.
        const double total = rhs_change + d->rhs[p] * wp;
        if (std::fabs(total) > 1e-13)
            if (int rc = buf->add(-1, r, total); rc != 0) return rc;
        return 0;
    };
    // Moving several literals in at once is valid because at most one of them is true: if x_a = 1
    // implies slack >= 3 and x_c = 1 implies slack >= 2, then 3 x_a + 2 x_c never exceeds the
    // slack. Members without an implication for this row have key weight 0 and are skipped.
    if (best_clique >= 0) {
        const std::int32_t size = clq_get_size(cliques, best_clique);
        const std::int32_t* lits = clq_get_literals(cliques, best_clique);
        for (std::int32_t q = 0; q < size && status == 0; ++q) {
            const std::int32_t col = clq_column(lits[q]);
            const std::int32_t key = col + (lits[q] > 0 ? 1 : 0) * key_span;
            if (col < n && w->key_weight[key] != 0) status = move_in(key);
        }
    } else {
        status = move_in(best_key);
    }
    // From here on the row's slack is a different quantity, so later rows must not use it as a
    // source. The flag also selects the rows that are passed to the follower.
    if (status == 0) {
        w->processed[r] = 1;
        bc_row_slack_reset(env, s, n, r);
    }
    // Restores the all-zero state for the next row, after a failed move_in as well. Clearing just
    // the touched entries keeps the cost in line with the work done, not with 2(n + m) per row.
    for (std::int32_t k = 0; k < nkeys; ++k) w->key_weight[w->touched_keys[k]] = 0;
    for (std::int32_t k = 0; k < ncl; ++k) w->clique_weight[w->touched_cliques[k]] = 0;
    clk_charge_env(env, units + static_cast<std::uint64_t>(nkeys + ncl));
    return status;
}

// The rows' new right-hand sides and the new matrix built aside; the
// problem changes only in commit, which cannot fail.
struct merged_matrix {
    zlmenv* env = nullptr;
    double* rhs = nullptr;
    std::int64_t* beg = nullptr;
    std::int32_t* cnt = nullptr;
    std::int32_t* ind = nullptr;
    double* val = nullptr;
    std::int64_t nnz = 0;
    std::int64_t allocated = 0;

    // After exchange the members hold the problem's former values and blocks, so this frees
    // whichever side is not installed.
    ~merged_matrix() {
        mem_free_env(env, &rhs);
        mem_free_env(env, &beg);
        mem_free_env(env, &cnt);
        mem_free_env(env, &ind);
        mem_free_env(env, &val);
    }
};

// Builds the new matrix column by column from the old one plus the buffered changes. The problem
// is only read; the buffer is reordered.
int merge_changes(zlmenv* env, const lp_data* d, change_buffer* buf, merged_matrix* out) {
    const std::int32_t n = d->ncols, m = d->nrows;
    // Sorting by column brings the right-hand-side changes, stored under column -1, to the front,
    // and after them one contiguous run per column.
    sort_int_asc_int_dbl(buf->count, buf->col, buf->row, buf->val, clk_current(env));
    std::int64_t old_nnz = 0;
    for (std::int32_t j = 0; j < n; ++j) old_nnz += d->matcnt[j];
    std::int32_t rhs_changes = 0;
    while (rhs_changes < buf->count && buf->col[rhs_changes] < 0) ++rhs_changes;
    // Upper bound on the result, as if no change hit an existing entry: 10 old entries and 6
    // changes, 2 of them to right-hand sides, need room for at most 14.
    const std::int64_t cap = old_nnz + buf->count - rhs_changes;
    out->rhs = mem_env_alloc_array<double>(env, std::max(m, 1));
    out->beg = mem_env_alloc_array<std::int64_t>(env, static_cast<std::int64_t>(n) + 1);
    out->cnt = mem_env_alloc_array<std::int32_t>(env, std::max(n, 1));
    out->ind = mem_env_alloc_array<std::int32_t>(env, std::max<std::int64_t>(cap, 1));
    out->val = mem_env_alloc_array<double>(env, std::max<std::int64_t>(cap, 1));
    if (out->rhs == nullptr || out->beg == nullptr || out->cnt == nullptr || out->ind == nullptr ||
        out->val == nullptr)
        return ZLMERR_NO_MEMORY;
    if (m > 0) std::memcpy(out->rhs, d->rhs, sizeof(double) * static_cast<std::size_t>(m));
    for (std::int32_t k = 0; k < rhs_changes; ++k) out->rhs[buf->row[k]] += buf->val[k];
    std::int64_t pos = 0;
    std::int32_t k = rhs_changes;
    std::uint64_t units = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        out->beg[j] = pos;
        const std::int32_t first = k;
        while (k < buf->count && buf->col[k] == j) ++k;
        if (k - first > 1)
            sort_int_asc_int_dbl(k - first, buf->row + first, buf->col + first, buf->val + first, clk_current(env));
        // The column's own entries need not be in row order: each entry
        // looks for its changes in the (short) sorted change list.
        std::int64_t p = d->matbeg[j], e = d->matbeg[j] + d->matcnt[j];
        std::int32_t q = first;
        for (; p < e; ++p) {
            const std::int32_t row = d->matind[p];
            double value = d->matval[p];
            bool changed = false;
            // Several changes may belong to the same row, so the whole run is scanned. A used
            // change is marked by -1 - row, which is negative for row 0 too, and the insertion
            // loop below then passes over it.
            for (std::int32_t c = first; c < k; ++c)
                if (buf->row[c] == row) {
                    value += buf->val[c];
                    buf->row[c] = -1 - buf->row[c];  // consumed
                    changed = true;
                }
            // Drops an entry that its changes cancelled, such as 5 with changes -2 and -3. Entries
            // without a change are kept whatever their value.
            if (changed && std::fabs(value) <= 1e-13) continue;
            out->ind[pos] = row;
            out->val[pos] = value;
            ++pos;
        }
        units += static_cast<std::uint64_t>(d->matcnt[j]) * static_cast<std::uint64_t>(k - first + 1);
        // Changes to rows not in the column: inserted with their sum.
        for (; q < k; ++q) {
            if (buf->row[q] < 0) {
                // Undoes the mark, since applying -1 - row twice gives the row back.
                buf->row[q] = -1 - buf->row[q];
                continue;
            }
            double sum = buf->val[q];
            while (q + 1 < k && buf->row[q + 1] == buf->row[q]) sum += buf->val[++q];
            out->ind[pos] = buf->row[q];
            out->val[pos] = sum;
            ++pos;
        }
        out->cnt[j] = static_cast<std::int32_t>(pos - out->beg[j]);
    }
    out->beg[n] = pos;
    out->nnz = pos;
    out->allocated = std::max<std::int64_t>(cap, 1);
    clk_charge_env(env, units + 2 * static_cast<std::uint64_t>(n));
    // Shrinking cannot lose anything: a failure keeps the larger block.
    if (pos > 0 && pos < cap) {
        void* pi = mem_env_realloc(env, out->ind, 4 * static_cast<std::uint64_t>(pos));
        if (pi != nullptr) out->ind = static_cast<std::int32_t*>(pi);
        void* pv = mem_env_realloc(env, out->val, 8 * static_cast<std::uint64_t>(pos));
        if (pv != nullptr) out->val = static_cast<double*>(pv);
        // If just one block could be shrunk, the other is larger, so pos is the room that both are
        // sure to have.
        if (pi != nullptr || pv != nullptr) out->allocated = pos;
    }
    return 0;
}

// Exchanges the problem's right-hand sides and matrix with out's: the
// first call installs the new ones, a second puts the old ones back.
void exchange(lp_data* d, merged_matrix* out) {
    const std::int32_t n = d->ncols, m = d->nrows;
    // Right-hand sides, starts and counts are swapped by value, so the problem's own arrays stay
    // where they are; the index and value blocks change owner by pointer. colend is derived from
    // starts and counts and is recomputed after them.
    std::swap_ranges(d->rhs, d->rhs + m, out->rhs);
    std::swap_ranges(d->matbeg, d->matbeg + n, out->beg);
    std::swap_ranges(d->matcnt, d->matcnt + n, out->cnt);
    if (d->colend != nullptr)
        for (std::int32_t j = 0; j < n; ++j) d->colend[j] = d->matbeg[j] + d->matcnt[j];
    std::swap(d->matind, out->ind);
    std::swap(d->matval, out->val);
    std::swap(d->nzcap, out->allocated);
}

// The entries of the rewritten rows as the follower must take them: every
// entry of the new matrix in a processed row, and 0 for an entry of the old
// matrix that the merge cancelled. Rows in entry order of the columns.
struct row_updates {
    env_array<std::int32_t> row, col, mark;
    env_array<double> val;
    std::int64_t count = 0;
    row_updates(zlmenv* env, std::int64_t room, std::int32_t m) : row(env, room), col(env, room), mark(env, m), val(env, room) {}
    bool ready() const { return row.p != nullptr && col.p != nullptr && mark.p != nullptr && val.p != nullptr; }
};

// Counts the entries lying in rewritten rows. The sum over the old and the new matrix bounds what
// collect_updates can write.
std::int64_t processed_entries(const std::int64_t* beg, const std::int32_t* cnt, const std::int32_t* ind,
                               std::int32_t n, const std::int32_t* processed) {
    std::int64_t k = 0;
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int64_t p = beg[j]; p < beg[j] + cnt[j]; ++p) k += processed[ind[p]] != 0 ? 1 : 0;
    return k;
}

// mark[r] = j says that the new column j has an entry in row r. Column numbers differ, so the
// marks need no reset between columns. If old column 2 had rows 0 and 4, both rewritten, and the
// new one has only row 0, the update (4, 2, 0.0) is added.
void collect_updates(const lp_data* old, const merged_matrix& now, const std::int32_t* processed, row_updates* u) {
    const std::int32_t n = old->ncols, m = old->nrows;
    std::fill(u->mark.p, u->mark.p + m, -1);
    for (std::int32_t j = 0; j < n; ++j) {
        for (std::int64_t p = now.beg[j]; p < now.beg[j] + now.cnt[j]; ++p) {
            const std::int32_t r = now.ind[p];
            if (processed[r] == 0) continue;
            u->mark.p[r] = j;
            u->row.p[u->count] = r;
            u->col.p[u->count] = j;
            u->val.p[u->count++] = now.val[p];
        }
        for (std::int64_t p = old->matbeg[j]; p < old->matbeg[j] + old->matcnt[j]; ++p) {
            const std::int32_t r = old->matind[p];
            if (processed[r] == 0 || u->mark.p[r] == j) continue;
            u->row.p[u->count] = r;
            u->col.p[u->count] = j;
            u->val.p[u->count++] = 0.0;
        }
    }
}

}  // namespace

// Buffers the changes of all rows, merges them, installs the result together with a fresh row
// view, and then repeats the rewritten rows in follower when one is given. Returns 0 without doing
// anything when the data it needs is absent or does not fit the problem's size.
int impl_coef_strengthen(zlmenv* env, zlmlp* lp, mip_solve_state* state, int force_presolved, zlmlp* follower) {
    if (lp == nullptr || lp->data == nullptr) return 0;
    if (force_presolved == 0 && lp_has_presolve(lp) == 0) return 0;
    auto* table = static_cast<implication_table*>(state->parts[kPartImplTable].current);
    lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    // The row view must have this problem's dimensions, because slack sources are written out from
    // it by row index.
    if (table == nullptr || state->row_begin.current == nullptr || state->rv_nrows != m || state->rv_ncols != n ||
        state->global_lb == nullptr || m <= 0 || d->ncols_rng > n)
        return 0;
    // Updates are sent under the same row and column numbers, so the follower needs the same
    // columns and at least these m rows.
    if (follower != nullptr &&
        (follower->data == nullptr || follower->data->ncols != n || follower->data->nrows < m))
        return 0;
    const clique_table* cliques = state->root_cliques;
    const std::int32_t ncliques = cliques != nullptr ? std::max(clq_get_count(cliques), 1) : 1;
    // Two values for each column and each slack; widened to 64 bits before the sum is doubled.
    const std::int64_t keys = 2 * (static_cast<std::int64_t>(n) + m);
    env_array<std::int32_t> processed(env, m), touched_keys(env, keys), touched_cliques(env, ncliques);
    env_array<double> key_weight(env, keys), clique_weight(env, ncliques);
    env_array<std::int64_t> key_entry(env, keys);
    if (processed.p == nullptr || touched_keys.p == nullptr || touched_cliques.p == nullptr ||
        key_weight.p == nullptr || clique_weight.p == nullptr || key_entry.p == nullptr)
        return ZLMERR_NO_MEMORY;
    std::fill(processed.p, processed.p + m, 0);
    std::fill(key_weight.p, key_weight.p + keys, 0.0);
    std::fill(clique_weight.p, clique_weight.p + ncliques, 0.0);
    row_scratch w{n, m, processed.p, key_weight.p, key_entry.p, touched_keys.p, clique_weight.p, touched_cliques.p};
    change_buffer buf;
    buf.env = env;
    for (std::int32_t r = 0; r < m; ++r) {
        // The sign rules for moving a literal in cover these two senses only.
        if (d->sense[r] != 'L' && d->sense[r] != 'G') continue;
        if (int rc = strengthen_row(env, d, state, table, cliques, r, &w, &buf); rc != 0) return rc;
    }
    if (buf.count > 0) {
        // Counted before the exchange, after which matcnt describes the new matrix; the message at
        // the end needs the old total.
        std::int64_t old_nnz = 0;
        for (std::int32_t j = 0; j < n; ++j) old_nnz += d->matcnt[j];
        merged_matrix out;
        out.env = env;
        if (int rc = merge_changes(env, d, &buf, &out); rc != 0) return rc;
        // The follower's lists are made before anything changes, so that
        // running out of memory leaves both problems as they were.
        const std::int64_t room = follower == nullptr ? 0
                                                      : processed_entries(out.beg, out.cnt, out.ind, n, processed.p) +
                                                            processed_entries(d->matbeg, d->matcnt, d->matind, n,
                                                                              processed.p);
        row_updates updates(env, room, follower != nullptr ? m : 0);
        env_array<std::int32_t> rows(env, follower != nullptr ? m : 0);
        env_array<double> rhs(env, follower != nullptr ? m : 0);
        if (follower != nullptr) {
            if (!updates.ready() || rows.p == nullptr || rhs.p == nullptr) return ZLMERR_NO_MEMORY;
            // Must run before the exchange, while d still has the old matrix and out the new one;
            // otherwise the cancelled entries could not be told from the added ones.
            collect_updates(d, out, processed.p, &updates);
        }
        exchange(d, &out);
        // The row view follows the new rows; when it cannot be made the old
        // rows come back, so the problem and its view never disagree.
        if (int rc = mpre_rowview_build(env, lp, state); rc != 0) {
            exchange(d, &out);
            (void)mpre_rowview_build(env, lp, state);
            return rc;
        }
        bc_slot_set(env, &state->clique_rows, nullptr);
        if (follower != nullptr) {
            // The right-hand sides are read after the exchange and are therefore the new values. A
            // rewritten row is sent even if its right-hand side did not change.
            std::int32_t k = 0;
            for (std::int32_t r = 0; r < m; ++r)
                if (processed.p[r] != 0) {
                    rows.p[k] = r;
                    rhs.p[k++] = d->rhs[r];
                }
            int rc = lp_chg_coeflist(env, follower, updates.count, updates.row.p, updates.col.p, updates.val.p);
            if (rc == 0) rc = lp_chg_rhs(env, follower, k, rows.p, rhs.p);
            if (rc != 0) return rc;
        }
        if (param_int(env, ZLM_PARAM_MIPDISPLAY) != 0 && state->summary.repeat == 0) {
            zlmchannel* ch = env->channel[kChanResults];
            if (out.nnz > old_nnz)
                chan_print(env, ch, "Probing added %lld nonzeros.\n", static_cast<long long>(out.nnz - old_nnz));
            else if (out.nnz < old_nnz)
                chan_print(env, ch, "Probing removed %lld nonzeros.\n", static_cast<long long>(old_nnz - out.nnz));
        }
    }
    impl_compact(env, table);
    return 0;
}

}  // namespace zelmo
