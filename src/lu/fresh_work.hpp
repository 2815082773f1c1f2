// Working state of one fresh factorization (internal to the LU area).
#pragma once

#include <cstdint>

#include "lu/lu_cand.hpp"
#include "lu/lu_factor.hpp"
#include "problem/problem.hpp"

namespace zelmo {


// Positions of the entries of the long lines of the active submatrix
// (plain route only; line_index.cpp). A row of thousands of entries that
// short pivot rows update one step after another (a dense constraint row
// of a KKT basis, a row filled in by earlier steps) would otherwise be
// scanned whole at every step to find the few columns each update
// touches, and a long column block likewise to drop one row. A line of at
// least kLineIndexMin entries takes a slot while slots are free; the slot
// keeps, per key, the key's offset within the line. An offset counts only
// where the line holds that key there, so a slot is never cleared.
struct lu_line_index {
    std::int32_t* slot_of;   // per line: its slot, or -1
    std::int32_t* pos;       // slots x keys
    std::int32_t* free_list;
    std::uint8_t* dirty;     // per row slot: the front entry may no longer be the row's largest
    std::int32_t nfree;
};

template <class V, class P>
struct FreshWork {
    zlmenv* env;
    zlmlp* lp;
    LuFactor<V, P>* f;
    const lp_data* d;
    detclock* clk;
    const std::int32_t* head;
    const std::int32_t* row_mask;
    const double* row_prio;
    const double* col_prio;
    std::int32_t m, n, N;
    double tol, threshold, growth_limit;
    double* rfilemul;
    double* cfilemul;
    bool dense_enabled;
    bool dense_handover;

    // Row file with the L file on top (the factor's urow arrays).
    std::int32_t* rind;
    V* rval;
    std::int64_t rcap, rfend, lnext;
    P* rstart;              // per row during the build (f->urow_start)
    P* rfill;               // fill cursor, then saved counts (f->urow_end)
    std::int32_t* rcount;   // per row (f->urow_count)
    // Column pattern file.
    std::int32_t* pat;
    std::int64_t pcap, pend;
    std::int64_t* cstart;   // N + 1
    std::int32_t* ccount;   // N
    // Marks, lists and the dense pivot row.
    std::int32_t* row_done;  // m (outcome array)
    std::int32_t* pos_done;  // N (outcome array)
    std::int32_t* list;      // N
    std::int32_t* rowlist;   // N
    std::int32_t* mark;      // N
    std::int32_t* llen;      // m: L length per step (f->row_lpos)
    V* w;                    // N
    lu_cand_node* cnodes;    // N
    lu_cand_node* rnodes;    // N
    std::int32_t* cheads;    // m + 2
    std::int32_t* rheads;    // N + 2
    std::int32_t steps;
    std::int64_t nnz, active, netfill;
    // Refactorization route only (else NULL): per position, the pivoted
    // rows its pattern block still lists.
    std::int32_t* stale;
    // Columns taken from the sources when the search runs dry
    // (refactor_extend.cpp): the sources, and scratch opened at the first
    // dry search (dense column, row marks, pattern, row-to-step map, the
    // logical column per row) with the min-heap of steps.
    lu_refac_sources* src;
    std::int32_t* head_w;
    V* xs;
    std::int32_t* xmark;
    std::int32_t* xlist;
    std::int32_t* rstep;
    std::int32_t* cover;
    std::int32_t mapped;
    lu_ibuf xheap;
    // Plain route only: the line indexes and their scratch (all NULL when
    // not in use, and then every line is scanned).
    std::int32_t lix_min;     // the record's line_index_min
    lu_line_index rix;        // rows, keyed by position
    lu_line_index cix;        // position blocks of the pattern file, keyed by row
    std::int32_t* lix_buf;    // N
    void* lix_block;
    std::int32_t lix_slots;
    bool lix_tried;
    bool lix_on;              // the plain Markowitz loop is running
    // Updates per step of the Markowitz loop, averaged over the last
    // kStepWindow steps, for the hand-over to the dense kernel.
    static constexpr std::int32_t kStepWindow = 32;
    static constexpr std::int32_t kDenseTailMin = 64;
    static constexpr double kDenseMinDensity = 0.1;
    static constexpr double kSparseUpdateCost = 32.0;
    double step_updates;
    std::int64_t step_updates_seen;
    bool dense_pays(std::int32_t r) const;
    // Plain route only (else NULL): the structural basis columns as the
    // counting pass copied them, in position order, so that the later
    // passes read them in sequence rather than at the matrix positions the
    // head scatters them to. Positions [cb_beg[k], cb_beg[k + 1]).
    std::int64_t* cb_beg;
    std::int32_t* cb_ind;
    double* cb_val;

    [[gnu::always_inline]] void column(std::int32_t pos, const std::int32_t** rows, const double** vals,
                                       std::int32_t* count, double* slack) const;
    bool row_active(std::int32_t r) const;
    static constexpr std::int32_t kPrefetchNear = 16;
    static constexpr std::int32_t kPrefetchFar = 32;
    // Inlined into the loops, or the optimizer drops them (see prefetch).
    [[gnu::always_inline]] void prefetch_column(std::int32_t pos) const;
    [[gnu::always_inline]] void prefetch_position(std::int32_t pos) const;
    void rowfile_compact();
    int rowfile_grow(std::int64_t shortage);
    int rowfile_room(std::int64_t need);
    void pattern_compact();
    int pattern_room(std::int64_t need);
    void pattern_remove(std::int32_t q, std::int32_t r);
    int pattern_add(std::int32_t q, std::int32_t r);
    void record_pivot(std::int32_t i, std::int32_t c, V pivot);
    int l_room(std::int32_t cc);
    std::int32_t take_pivot_column(std::int32_t i, std::int32_t c);
    int count_and_size();
    void copy_columns_open();
    bool copy_columns_room(std::int64_t need, std::int32_t k);
    void copy_columns_close();
    void build_rowfile();
    void remove_from_row(std::int32_t i, std::int32_t t);
    void col_singleton_phase();
    void row_cleanup();
    int row_singleton_phase();
    int setup_pattern();
    std::int64_t find_in_row(std::int32_t i, std::int32_t q) const;
    bool search(std::int32_t* pi, std::int32_t* pc);
    int pivot_step(std::int32_t i, std::int32_t c);
    int eliminate_row(std::int32_t r, std::int32_t i, V mult);
    int append_fills(std::int32_t r, std::int32_t i, V mult, std::int64_t* s, std::int32_t* len, std::int32_t* positions);
    // Line indexes (line_index.cpp).
    bool lix_open();
    void lix_close();
    void lix_promote_row(std::int32_t r);
    void lix_promote_col(std::int32_t q);
    void lix_release_row(std::int32_t r);
    void lix_release_col(std::int32_t q);
    void lix_promote_long_lines();
    void lix_maybe_promote_row(std::int32_t r) {
        if (lix_on && rcount[r] >= lix_min && row_slot(r) < 0 && lix_open()) lix_promote_row(r);
    }
    // Row r has just joined the block of position q, at its end.
    void pattern_added(std::int32_t q, std::int32_t r) {
        if (const std::int32_t slot = col_slot(q); slot >= 0)
            cix.pos[static_cast<std::int64_t>(slot) * N + r] = ccount[q] - 1;
        else
            lix_maybe_promote_col(q);
    }
    void lix_maybe_promote_col(std::int32_t q) {
        if (lix_on && ccount[q] >= lix_min && col_slot(q) < 0 && lix_open()) lix_promote_col(q);
    }
    std::int32_t row_slot(std::int32_t r) const { return rix.slot_of != nullptr ? rix.slot_of[r] : -1; }
    std::int32_t col_slot(std::int32_t q) const { return cix.slot_of != nullptr ? cix.slot_of[q] : -1; }
    std::uint64_t find_units(std::int32_t i, std::int64_t at) const {
        return row_slot(i) >= 0 ? 1 : static_cast<std::uint64_t>(at - rstart[i]);
    }
    int eliminate_row_indexed(std::int32_t r, std::int32_t i, V mult, std::int32_t slot);
    int row_room(std::int32_t r, std::int32_t extra);
    int markowitz_loop();
    bool grow_array(std::int32_t** pp, std::int64_t n_new);
    int dense_kernel();
    bool dense_library_factor(V* D, std::int32_t R, const std::int32_t* rows, std::int32_t* cols, V* inv_of,
                              std::int32_t* step_of);
    // The refactorization route's pivot loop (refactor_loop.cpp).
    void colfile_purge(std::int32_t q, std::int32_t excl);
    void colfile_purge_all();
    bool refac_col_singleton(std::int32_t t, std::int32_t* pi, std::int32_t* pc);
    bool refac_row_singleton(std::int32_t i, std::int32_t* pi, std::int32_t* pc);
    void refac_drop_pivot_entry(std::int32_t r, std::int32_t c, V* a);
    int refac_step(std::int32_t i, std::int32_t c);
    int refac_loop();
    int refac_extend_open();
    void refac_extend_close();
    int refac_reopen_row(std::int32_t r);
    int refac_insert_column(std::int32_t j, bool* accepted);
    bool refac_transform(std::int32_t j, std::int32_t* np, std::int32_t* len);
    void refac_transform_clear(std::int32_t np);
    int refac_write_column(std::int32_t j, std::int32_t np, std::int32_t len, bool batched);
    int refac_relay_rows(const std::int32_t* fresh, std::int64_t total);
    int refac_insert_batch(std::int32_t* nlist, std::int32_t* list, std::int32_t want, std::int32_t* added);
    std::int32_t refac_drop_empty_columns();
    int refac_extend(bool* progressed);
    // Completes the elimination to a full basis (refactor_complete.cpp).
    int refac_complete(std::int32_t* out, std::int32_t* kept_out);
};

// The basis column at a position (a slack or unit column: one entry of
// value *slack, vals NULL).
template <class V, class P>
inline void FreshWork<V, P>::column(std::int32_t pos, const std::int32_t** rows, const double** vals,
                             std::int32_t* count, double* slack) const {
    const std::int32_t j = head[pos];
    if (j < d->ncols_rng) {
        if (cb_beg != nullptr && pos < n) {
            const std::int64_t b = cb_beg[pos];
            *rows = cb_ind + b;
            *vals = cb_val + b;
            *count = static_cast<std::int32_t>(cb_beg[pos + 1] - b);
            return;
        }
        const std::int64_t b = d->matbeg[j];
        *rows = d->matind + b;
        *vals = d->matval + b;
        *count = d->matcnt[j];
    } else {
        *rows = d->slack_rows + (j - d->ncols_rng);
        *vals = nullptr;
        *slack = d->slack_sign != nullptr ? d->slack_sign[j - d->ncols_rng] : 1.0;
        *count = 1;
    }
}

#define ZLM_FRESH_WORK_INSTANTIATE(V, P) template struct FreshWork<V, P>;

}  // namespace zelmo
