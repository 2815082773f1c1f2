// Finding the clique rows: rows a_1 x_1 + ... + a_n x_n + c y (sense) b
// whose n >= 5 binaries all lie, as literals, in one clique of the root
// table, so that at most one of those literals is 1 and y takes one of a
// few values. Each binary's cliques are walked largest first, and a clique
// that has already missed too many of the row's binaries is passed over,
// so the search never compares cliques with rows pairwise.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/mip_solve_state.hpp"
#include "mip/presolve/cliques/root_cliques.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/propagation/propagate.hpp"
#include "mip/probing/clique_table.hpp"
#include "mip/search/search.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// A row needs more than this many entries, as its last entry is the y term: six entries give the
// smallest accepted row, with five binaries.
constexpr std::int32_t kMinBinaries = 5;

// One hit of the search, kept until all rows are seen, because the set's arrays can be sized only
// from the final totals. The clique is an index into the table that was searched, the parent where
// there is one.
struct recorded_row {
    std::int32_t row;
    std::int32_t clique;
    std::uint8_t flags;
};

// Per column the cliques holding one of its literals, largest first.
struct column_cliques {
    zlmenv* env;
    std::int64_t* begin = nullptr;
    std::int32_t* list = nullptr;
    // These two cover the whole table, not one column: each turns true once some clique holds a
    // literal of that kind. While one stays false, a row's literals are known to be of one kind
    // without reading its clique.
    bool any_plain = false;
    bool any_complemented = false;

    explicit column_cliques(zlmenv* e) : env(e) {}
    ~column_cliques() {
        mem_free_env(env, &begin);
        mem_free_env(env, &list);
    }
    column_cliques(const column_cliques&) = delete;
    column_cliques& operator=(const column_cliques&) = delete;

    // Fills list in column order, with begin[j] to begin[j + 1] bounding column j, so begin needs
    // one entry more than there are columns. On a failed allocation the arrays obtained so far
    // stay with the object and its destructor frees them.
    int build(const clique_table* t, detclock* ticks) {
        const std::int32_t n = t->columns;
        begin = mem_env_alloc_array<std::int64_t>(env, n + 1);
        list = mem_env_alloc_array<std::int32_t>(env, std::max<std::int64_t>(t->literal_total, 1));
        env_array<std::int32_t> key(env, std::max<std::int64_t>(t->literal_total, 1));
        if (begin == nullptr || list == nullptr || key.p == nullptr) return ZLMERR_NO_MEMORY;
        begin[0] = 0;
        for (std::int32_t j = 0; j < n; ++j) {
            std::int64_t at = begin[j];
            for (int s : {1, 0}) {
                const std::int32_t occ = t->occ_count[s][j];
                const std::int32_t* l = t->occ_list[s][j];
                if (occ > 0) (s == 1 ? any_plain : any_complemented) = true;
                for (std::int32_t q = 0; q < occ; ++q) list[at++] = l[q];
            }
            begin[j + 1] = at;
            // The sort is ascending, so negated sizes bring the largest clique first: sizes 4, 9,
            // 6 give keys -4, -9, -6 and the order 9, 6, 4. The search in mpre_clqrow_detect stops
            // at the first clique that is too small and depends on this order.
            for (std::int64_t q = begin[j]; q < at; ++q) key[q] = -t->sizes[list[q]];
            sort_int_asc_int(static_cast<std::int64_t>(at - begin[j]), key.p + begin[j], list + begin[j], ticks);
        }
        clk_charge(ticks, static_cast<std::uint64_t>(n) + 2 * static_cast<std::uint64_t>(begin[n]));
        return 0;
    }
};

}  // namespace

// Writes only the entries that index names and clears nothing. Callers keep the map at -1 between
// rows and must put these entries back afterwards, or a column of an earlier row would seem to
// belong to the next one.
void mpre_position_map(std::int32_t n, const std::int32_t* index, std::int32_t* position, detclock* ticks) {
    for (std::int32_t k = 0; k < n; ++k) position[index[k]] = k;
    clk_charge(ticks, static_cast<std::uint64_t>(n > 0 ? n : 0));
}

// Works in two passes: the first finds a clique for each candidate row and adds up the sign
// storage, the second fills the set and the marked ranges. Having nothing to find is not an error
// and returns 0; other returns are ZLMERR_NO_MEMORY or the code of the fixing pass.
int mpre_clqrow_detect(zlmenv* env, zlmlp* lp, mip_solve_state* state) {
    // Both results are emptied before the first early return, so a call that finds nothing cannot
    // leave the rows of an earlier call in place.
    bc_slot_set(env, &state->clique_rows, nullptr);
    bc_part_set_row_work(env, state, nullptr);
    const lp_data* d = lp->data;
    const std::int32_t ncols = d->ncols, nrows = d->nrows;
    clique_table* table = state->root_cliques;
    if (table == nullptr || d->ctype == nullptr || clq_get_count(table) == 0) return 0;
    std::int32_t binaries = 0;
    for (std::int32_t j = 0; j < ncols; ++j) binaries += d->ctype[j] == 'B';
    // With every column binary there is no column left to play y, so no row could qualify.
    if (binaries < kMinBinaries || binaries == ncols) return 0;
    const auto* rbeg = static_cast<const std::int64_t*>(state->row_begin.current);
    const auto* rend = static_cast<const std::int64_t*>(state->row_end.current);
    const auto* rcol = static_cast<const std::int32_t*>(state->row_col.current);
    const auto* rval = static_cast<const double*>(state->row_val.current);
    // The extended types of the row view, else the root's copy of them.
    const auto* ext = static_cast<const char*>(state->ext_types.current != nullptr
                                                   ? state->ext_types.current
                                                   : state->parts[kPartExtTypeCopy].current);
    // The row view must have the dimensions of the present problem; otherwise its indices could
    // not be used with ctype, ext and the arrays sized here.
    if (rbeg == nullptr || rend == nullptr || rcol == nullptr || rval == nullptr || ext == nullptr ||
        state->rv_nrows != nrows || state->rv_ncols != ncols)
        return 0;
    detclock* ticks = clk_current(env);
    const clique_table* t = table->parent != nullptr ? table->parent : table;

    column_cliques cols(env);
    env_array<std::int32_t> counters(env, 0), touched(env, 0), position(env, ncols);
    env_array<recorded_row> found(env, std::max(nrows, 1));
    if (position.p == nullptr || found.p == nullptr) return ZLMERR_NO_MEMORY;
    // Between rows the map holds -1 throughout, which the literal lookups below read as "not in
    // this row".
    std::fill(position.p, position.p + ncols, -1);
    bool prepared = false;
    std::int32_t nfound = 0;
    std::int64_t plain_n = 0, comp_n = 0, mixed_n = 0;
    std::uint64_t work = 0;
    for (std::int32_t i = 0; i < nrows; ++i) {
        const std::int64_t b = rbeg[i], e = rend[i];
        const std::int64_t len = e - b;
        work += 2;
        if (len <= kMinBinaries) continue;
        // Only the last two entries are tested, so the row view must list the binaries first and
        // the one other column last; the first len - 1 entries are then taken as the binaries.
        if (ext[rcol[e - 1]] == 'B' || d->ctype[rcol[e - 2]] != 'B') continue;
        // Compares the first and the last binary by magnitude and drops rows whose spread is 1 or
        // less: coefficients 9, 7, 5, 4, 3 give 6 and go on, five equal ones give 0 and are
        // skipped. Written as a negation, it also skips a NaN.
        if (!(std::fabs(rval[b]) - std::fabs(rval[e - 2]) > 1)) continue;
        const std::int32_t n = static_cast<std::int32_t>(len - 1);
        // The fixing pass and the occurrence lists are paid for only once a row has passed the
        // cheap tests, and then once for the whole call.
        if (!prepared) {
            prepared = true;
            if (int rc = clq_fix_from_cliques(env, state, table); rc != 0) return rc;
            // The fixing pass works on the table, so the pointer and the clique count are read
            // again before anything is built or sized from them.
            t = table->parent != nullptr ? table->parent : table;
            if (t->count == 0 || t->occ_list[0] == nullptr) return 0;
            if (cols.build(t, ticks) != 0) return ZLMERR_NO_MEMORY;
            // Sized now that the fixing pass has settled the clique count.
            mem_free_env(env, &counters.p);
            mem_free_env(env, &touched.p);
            counters.p = mem_env_alloc_array<std::int32_t>(env, t->count);
            touched.p = mem_env_alloc_array<std::int32_t>(env, t->count);
            if (counters.p == nullptr || touched.p == nullptr) return ZLMERR_NO_MEMORY;
            std::fill(counters.p, counters.p + t->count, 0);
        }
        // A clique holding all n binaries.
        std::int32_t answer = -1, ntouched = 0;
        // Counts, clique by clique, how many of the row's binaries it holds; the first clique to
        // reach n is the answer. Any clique that holds all of them will do, so the search does not
        // go on to look for a better one.
        for (std::int32_t k = 0; k < n && answer < 0; ++k) {
            const std::int32_t j = rcol[b + k];
            bool counted = false;
            for (std::int64_t q = cols.begin[j]; q < cols.begin[j + 1]; ++q) {
                const std::int32_t c = cols.list[q];
                ++work;
                // The list is sorted by falling size, so every later clique of this column is too
                // small as well.
                if (t->sizes[c] < n) break;
                // The clique has missed k - counters[c] of the first k binaries, and it is passed
                // over once its size less these misses is under n. With n = 6, a clique of 7
                // literals and a counter of 0 is dropped at k = 2, as 7 + 0 - 2 = 5. It then stays
                // dropped, because k grows while its counter does not.
                if (t->sizes[c] + counters[c] - k < n) continue;
                // A clique enters the list at its first count only, so clearing the listed
                // counters costs no more than the search did.
                if (counters[c] == 0) touched[ntouched++] = c;
                counted = true;
                if (++counters[c] == n) {
                    answer = c;
                    break;
                }
            }
            // No clique still in play holds this binary, so none can hold all n.
            if (!counted) break;
        }
        // The counters must be back at 0 for the next row, whether or not this one found its
        // clique.
        for (std::int32_t q = 0; q < ntouched; ++q) counters[touched[q]] = 0;
        if (answer < 0) continue;
        std::uint8_t flags = 0;
        // Sense 'L' sets only the first flag and 'G' only the second; an equality gets both.
        if (d->sense[i] != 'G') flags |= kClqRowLess;
        if (d->sense[i] != 'L') flags |= kClqRowGreater;
        // The size must be n as well: a larger clique has literals outside the row, and the one at
        // 1 could be among those, leaving all of the row's literals at 0.
        if (t->sources[answer] == kCliqueFromEquality && t->sizes[answer] == n) flags |= kClqRowExactlyOne;
        if (!cols.any_complemented) {
            flags |= kClqRowAllPlain;
        } else if (!cols.any_plain) {
            flags |= kClqRowAllComplemented;
        } else {
            // Both kinds occur in the table, so the clique is read to see which ones this row
            // meets. Literals on columns outside the row are skipped, and the scan ends once all n
            // are matched.
            mpre_position_map(n, rcol + b, position.p, ticks);
            bool plain = false, comp = false;
            std::int32_t matched = 0;
            for (std::int32_t q = 0; q < t->sizes[answer] && matched < n; ++q) {
                const std::int32_t l = t->literals[answer][q];
                if (position[clq_column(l)] < 0) continue;
                ++matched;
                (l > 0 ? plain : comp) = true;
            }
            for (std::int32_t k = 0; k < n; ++k) position[rcol[b + k]] = -1;
            if (!comp) flags |= kClqRowAllPlain;
            else if (!plain) flags |= kClqRowAllComplemented;
        }
        // Rows of one kind share a single block of signs as long as the longest such row, while
        // each mixed row gets n signs of its own. Plain rows of 6 and 9, a complemented one of 5
        // and a mixed one of 7 need 9 + 5 + 7 = 21 signs, starting at 0, 9 and 14.
        if (flags & kClqRowAllPlain) plain_n = std::max<std::int64_t>(plain_n, n);
        else if (flags & kClqRowAllComplemented) comp_n = std::max<std::int64_t>(comp_n, n);
        else mixed_n += n;
        found[nfound++] = recorded_row{i, answer, flags};
    }
    clk_charge(ticks, work);
    if (nfound == 0) {
        // The slot stays null when no row passed the cheap tests; when a row was searched in vain,
        // an empty set is stored instead.
        if (!prepared) return 0;
        clique_row_set* none = nullptr;
        if (mpre_clqrow_create(env, &none, ncols, 0, 0, 0) != 0) return ZLMERR_NO_MEMORY;
        bc_slot_set(env, &state->clique_rows, none);
        return 0;
    }

    // The marked copy of the row ranges and the set itself.
    const double* ranges = static_cast<const double*>(state->parts[kPartLongRowsA].current);
    auto* marked = mem_env_alloc_array<double>(env, nrows);
    clique_row_set* set = nullptr;
    if (marked == nullptr || mpre_clqrow_create(env, &set, ncols, nrows, nfound, plain_n + comp_n + mixed_n) != 0) {
        mem_free_env(env, &marked);
        return ZLMERR_NO_MEMORY;
    }
    for (std::int32_t i = 0; i < nrows; ++i) marked[i] = ranges != nullptr ? ranges[i] : 1e20;
    // row_pos is the inverse of rows: -1 for an ordinary row, else the row's place k in the set.
    std::fill(set->row_pos, set->row_pos + nrows, -1);
    std::memset(set->signs, 0, static_cast<std::size_t>(plain_n));
    std::memset(set->signs + plain_n, 1, static_cast<std::size_t>(comp_n));
    std::int64_t next_private = plain_n + comp_n;
    const std::int32_t* col_branch = static_cast<const std::int32_t*>(state->col_branch_row.current);
    std::int32_t* branch_rows = const_cast<std::int32_t*>(col_branch);
    for (std::int32_t k = 0; k < nfound; ++k) {
        const recorded_row& r = found[k];
        const std::int64_t b = rbeg[r.row];
        const std::int32_t n = static_cast<std::int32_t>(rend[r.row] - b - 1);
        std::uint8_t flags = r.flags;
        set->rows[k] = r.row;
        set->row_pos[r.row] = k;
        marked[r.row] = kCliqueRowRange;
        // The constant left when complemented binaries are written as literals: 3x = 3 - 3(1 - x),
        // so a complemented x with coefficient 3 adds 3 here, and its literal carries -3.
        // All-plain rows keep 0.
        double offset = 0;
        if (flags & kClqRowAllPlain) {
            set->sign_start[k] = 0;
        } else if (flags & kClqRowAllComplemented) {
            set->sign_start[k] = plain_n;
            for (std::int32_t q = 0; q < n; ++q) offset += rval[b + q];
        } else {
            set->sign_start[k] = next_private;
            std::uint8_t* sg = set->signs + next_private;
            std::memset(sg, 0, static_cast<std::size_t>(n));
            mpre_position_map(n, rcol + b, position.p, ticks);
            const std::int32_t* lits = t->literals[r.clique];
            for (std::int32_t q = 0; q < t->sizes[r.clique]; ++q) {
                const std::int32_t p = position[clq_column(lits[q])];
                if (p < 0) continue;
                sg[p] = lits[q] < 0 ? 1 : 0;
                // Cleared at the match, so a second literal on the same column would not change
                // the sign just set.
                position[clq_column(lits[q])] = -1;
            }
            for (std::int32_t q = 0; q < n; ++q) {
                position[rcol[b + q]] = -1;
                if (sg[q]) offset += rval[b + q];
            }
            next_private += n;
        }
        set->offset[k] = offset;
        const std::uint8_t* sg = set->signs + set->sign_start[k];
        // A literal's coefficient is that of its binary, negated if complemented, so it is
        // positive exactly when pos and the sign differ. Each flag holds only if all n literals
        // agree; a row with mixed signs gets neither.
        bool positive = true, negative = true;
        for (std::int32_t q = 0; q < n; ++q) {
            const std::uint8_t pos = rval[b + q] > 0 ? 1 : 0;
            positive &= pos != sg[q];
            negative &= pos == sg[q];
        }
        if (positive) flags |= kClqRowPositive;
        if (negative) flags |= kClqRowNegative;
        set->flags[k] = flags;
        // Graded equalities steer branching to the row.
        if ((flags & kClqRowLess) && (flags & kClqRowGreater) && ext[rcol[rend[r.row] - 1]] == 'I') {
            // Counts the levels among the coefficients, positive literals first, then negative
            // ones. A magnitude opens a new level when it lies more than 0.5 below the last one
            // counted, so 9, 9, 7, 4, 4, 4 of one sign give 3, which passes 0.3 * 6 = 1.8.
            std::int32_t v = 0;
            for (int want : {1, 0}) {
                double reference = 1e75;
                for (std::int32_t q = 0; q < n; ++q) {
                    const bool literal_positive = (rval[b + q] > 0) != (sg[q] != 0);
                    if (literal_positive != (want == 1)) continue;
                    const double a = std::fabs(rval[b + q]);
                    if (reference - a > 0.5) {
                        ++v;
                        reference = a;
                    }
                }
            }
            if (v >= 0.3 * n) {
                if (branch_rows == nullptr) {
                    branch_rows = mem_env_alloc_array<std::int32_t>(env, ncols);
                    if (branch_rows == nullptr) {
                        mem_free_env(env, &marked);
                        mpre_clqrow_free(env, &set);
                        return ZLMERR_NO_MEMORY;
                    }
                    std::fill(branch_rows, branch_rows + ncols, -1);
                    // Handed to the state before it is filled in, so a later failure in this loop
                    // does not have to free it.
                    bc_slot_set(env, &state->col_branch_row, branch_rows);
                }
                // The first row to claim a column keeps it, and so do entries that were set before
                // this call.
                for (std::int32_t q = 0; q < n; ++q)
                    if (branch_rows[rcol[b + q]] == -1) branch_rows[rcol[b + q]] = r.row;
            }
        }
    }
    // Both results are stored only after the last step that can fail, so the state never holds a
    // half-filled set.
    bc_slot_set(env, &state->clique_rows, set);
    bc_part_set_row_work(env, state, marked);
    return 0;
}

}  // namespace zelmo
