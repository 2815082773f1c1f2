// The cut-generation workspace: creation over given columns, the scratch
// groups the generators share, row growth of own-rows workspaces, and
// release.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/cuts/generators/cutgen.hpp"
#include "mip/cuts/generators/cutgen_internal.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Builds, grows and frees the workspace that holds rows, column bounds and LP values for cut
// generation. Slack columns sit behind the structural ones, so row i has column ncols + i in the
// column arrays. A caller creates the workspace, makes room with cutgen_ws_reserve() before
// cutgen_ws_append_row() writes without capacity checks, then asks cutgen_scratch_reserve() for
// the scratch groups it needs. Reserving rows releases the scratch, whose arrays are mostly sized
// by columns plus rows, so it has to be reserved again afterwards.
template <typename T>
int grow(zlmenv* env, T** p, std::int64_t count) {
    return cutgen_grow(env, p, count);
}

// Leaves an existing array alone without looking at its length. That holds only while dim has not
// grown since the allocation, which is why cutgen_ws_reserve() releases the scratch first.
template <typename T>
int ensure(zlmenv* env, T** p, std::int64_t count) {
    if (*p != nullptr) return 0;
    return grow(env, p, count);
}

}  // namespace

// Builds an own-rows workspace with n columns and no rows. lb and ub must hold n values; ctype, x
// and vub may be null and then default to 'C', 0.0 and -1. On failure *out stays null and the
// partly built workspace is freed here.
int cutgen_ws_create_columns(zlmenv* env, cutgen_workspace** out, std::int32_t n, const char* ctype,
                             const double* lb, const double* ub, const double* x, const std::int32_t* vub) {
    *out = nullptr;
    // Zeroed memory matters: counters start at 0 and arrays not yet allocated are null, so
    // cutgen_ws_free() can take a half-built workspace at the error exit.
    auto* ws = static_cast<cutgen_workspace*>(mem_env_calloc(env, 1, sizeof(cutgen_workspace)));
    if (ws == nullptr) return 1001;
    ws->own_rows = 1;
    ws->all_rows = 1;
    ws->ncols = n;
    ws->dim = n;
    const std::int64_t cols = std::max<std::int64_t>(n, 1);
    int st = 0;
    // st keeps the first error; once it is nonzero the remaining allocations are skipped.
    st = st ? st : grow(env, &ws->ctype, cols);
    st = st ? st : grow(env, &ws->lb_glob, cols);
    st = st ? st : grow(env, &ws->ub_glob, cols);
    st = st ? st : grow(env, &ws->vub_link, cols);
    st = st ? st : grow(env, &ws->xlp, cols);
    // The row arrays start with one entry while rows_cap stays 0, so the first cutgen_ws_reserve()
    // for a positive number of rows enlarges them before a row is written.
    st = st ? st : grow(env, &ws->row_beg, 1);
    st = st ? st : grow(env, &ws->row_end, 1);
    st = st ? st : grow(env, &ws->rhs, 1);
    st = st ? st : grow(env, &ws->sense, 1);
    st = st ? st : grow(env, &ws->row_cut_status, 1);
    st = st ? st : grow(env, &ws->row_ind, 1);
    st = st ? st : grow(env, &ws->row_val, 1);
    if (st != 0) {
        cutgen_ws_free(env, &ws);
        return st;
    }
    for (std::int32_t j = 0; j < n; ++j) {
        ws->ctype[j] = ctype != nullptr ? ctype[j] : 'C';
        ws->lb_glob[j] = lb[j];
        ws->ub_glob[j] = ub[j];
        ws->xlp[j] = x != nullptr ? x[j] : 0.0;
        ws->vub_link[j] = vub != nullptr ? vub[j] : -1;
    }
    // With own rows these two are aliases of the row arrays: they must be set again whenever those
    // move, and must not be freed separately.
    ws->priv_ind = ws->row_ind;
    ws->priv_val = ws->row_val;
    *out = ws;
    return 0;
}

// Frees the scratch and resets capacities and ready flags with it. A capacity left behind would
// make the next reserve believe that twon or the gub and path arrays still have room. Rows, global
// bounds and LP values stay.
void cutgen_scratch_release(zlmenv* env, cutgen_workspace* ws) {
    if (ws == nullptr) return;
    for (auto*& p : ws->iscr) mem_free_env(env, &p);
    for (auto*& p : ws->dscr) mem_free_env(env, &p);
    for (auto*& p : ws->path_i) mem_free_env(env, &p);
    for (auto*& p : ws->path_d) mem_free_env(env, &p);
    mem_free_env(env, &ws->cscr0);
    mem_free_env(env, &ws->dzero);
    mem_free_env(env, &ws->twon);
    mem_free_env(env, &ws->gub_a);
    mem_free_env(env, &ws->gub_b);
    mem_free_env(env, &ws->changed_cols);
    cutgen_row_free(env, &ws->work_row_a);
    cutgen_row_free(env, &ws->work_row_b);
    ws->dim = 0;
    ws->twon_cap = 0;
    ws->path_cap = 0;
    ws->gub_cap = 0;
    ws->scratch_groups = 0;
    ws->gub_ready = 0;
    ws->path_ready = 0;
}

void cutgen_ws_free(zlmenv* env, cutgen_workspace** pws) {
    if (pws == nullptr || *pws == nullptr) return;
    cutgen_workspace* ws = *pws;
    cutgen_scratch_release(env, ws);
    if (ws->own_rows) {
        mem_free_env(env, &ws->row_beg);
        mem_free_env(env, &ws->row_end);
        mem_free_env(env, &ws->row_ind);
        mem_free_env(env, &ws->row_val);
        mem_free_env(env, &ws->rhs);
        mem_free_env(env, &ws->sense);
        mem_free_env(env, &ws->ctype);
        // Aliases of row_ind and row_val, which were just freed, so they are cleared and not freed
        // a second time.
        ws->priv_ind = nullptr;
        ws->priv_val = nullptr;
    } else {
        // Borrowed rows: the pointers are dropped and the arrays stay with their owner. Here
        // priv_ind and priv_val are the workspace's own allocations and are freed.
        ws->row_beg = ws->row_end = nullptr;
        ws->row_ind = nullptr;
        ws->row_val = nullptr;
        ws->rhs = nullptr;
        ws->sense = nullptr;
        ws->ctype = nullptr;
        mem_free_env(env, &ws->priv_ind);
        mem_free_env(env, &ws->priv_val);
    }
    mem_free_env(env, &ws->row_cut_status);
    mem_free_env(env, &ws->lb_glob);
    mem_free_env(env, &ws->ub_glob);
    mem_free_env(env, &ws->lb_loc);
    mem_free_env(env, &ws->ub_loc);
    mem_free_env(env, &ws->vub_link);
    mem_free_env(env, &ws->xlp);
    mem_free_env(env, &ws->xinc);
    mem_free_env(env, &ws->redcost);
    mem_free_env(env, &ws->bstat);
    mem_free_env(env, pws);
}

// groups is a bit mask, and groups overlap in the arrays they use: the first one allocates a
// common array and the next finds it there. On an error the arrays obtained so far stay in the
// workspace, but scratch_groups does not record the request.
int cutgen_scratch_reserve(zlmenv* env, cutgen_workspace* ws, std::int32_t gub_capacity,
                           std::int32_t path_capacity, int groups) {
    if (ws == nullptr) return 1004;
    // The scratch area follows the current column count; a release (row
    // growth) clears dim, so it is recomputed here.
    ws->dim = ws->ncols + ws->nrows;
    const std::int64_t dim = std::max<std::int64_t>(ws->dim, 1);
    int st = 0;
    auto ints = [&](std::initializer_list<int> which) {
        for (int i : which) st = st ? st : ensure(env, &ws->iscr[i], dim);
    };
    auto dbls = [&](int from, int to) {
        for (int i = from; i <= to; ++i) st = st ? st : ensure(env, &ws->dscr[i], dim);
    };
    // dzero comes zeroed from calloc; one that already exists is not cleared again here.
    auto zero = [&]() {
        if (st == 0 && ws->dzero == nullptr) {
            ws->dzero = static_cast<double*>(mem_env_calloc(env, static_cast<std::uint64_t>(dim), sizeof(double)));
            if (ws->dzero == nullptr) st = 1001;
        }
    };
    if (groups & kCutgenScratchCover) {
        // twon has its own capacity because it is sized by structural columns alone: 300 columns
        // and 50 rows need 600 entries, while dim is 350.
        const std::int64_t need = 2 * static_cast<std::int64_t>(ws->ncols);
        if (ws->twon_cap < need) {
            st = st ? st : grow(env, &ws->twon, need);
            if (st == 0) ws->twon_cap = static_cast<std::int32_t>(need);
        }
        ints({0, 4, 5, 6, 7, 8});
        dbls(1, 5);
        zero();
    }
    if (groups & kCutgenScratchGub) {
        if (ws->gub_cap < gub_capacity) {
            st = st ? st : grow(env, &ws->gub_a, gub_capacity);
            st = st ? st : grow(env, &ws->gub_b, gub_capacity);
            if (st == 0) {
                ws->gub_cap = gub_capacity;
                ws->gub_ready = 0;  // the new room is not initialised
            }
        }
        ints({0, 1, 2, 3, 4, 5, 6, 7, 9});
        dbls(0, 6);
        zero();
    }
    if (groups & kCutgenScratchFlowCover) {
        ints({0, 4, 5, 6});
        dbls(1, 8);
    }
    if (groups & kCutgenScratchRounding) {
        ints({0, 1, 4, 5, 6, 7, 8});
        dbls(1, 7);
        if (st == 0 && ws->cscr0 == nullptr) st = grow(env, &ws->cscr0, dim);
    }
    if (groups & kCutgenScratchPath) {
        // The null test covers a first call with path_capacity 0, where the capacity comparison
        // alone would allocate nothing.
        if (ws->path_cap < path_capacity || ws->path_i[0] == nullptr) {
            const std::int64_t cap = std::max<std::int64_t>(path_capacity, 1);
            for (auto*& p : ws->path_i) st = st ? st : grow(env, &p, cap);
            // path_d holds the larger of path length and dim: a path capacity of 40 with dim 350
            // gives path_i arrays of 40 entries and path_d arrays of 350.
            const std::int64_t dcap = std::max<std::int64_t>(cap, dim);
            for (auto*& p : ws->path_d) st = st ? st : grow(env, &p, dcap);
            if (st == 0) {
                ws->path_cap = static_cast<std::int32_t>(cap);
                ws->path_ready = 0;
            }
        }
        ints({4, 5, 10, 11});
    }
    if (st != 0) return st;
    ws->scratch_groups |= groups;
    return 0;
}

// Derives the slack bounds from the other columns' bounds. lb and ub need ncols + nrows entries,
// the first ncols already filled. In 2 x0 - x1 + s = 4 with x0 >= 0 and x1 <= 3, c starts at 4,
// stays 4 after x0 and becomes 7 after x1, so s gets the upper bound 7.
void cutgen_slack_bounds(cutgen_workspace* ws, double* lb, double* ub) {
    const std::int32_t n = ws->ncols;
    for (std::int32_t i = 0; i < ws->nrows; ++i) {
        const std::int32_t k = n + i;
        lb[k] = 0.0;
        ub[k] = 1e20;
        if (ws->sense[i] == 'E') {
            ub[k] = 0.0;
            continue;
        }
        // The row reads a x + s x_k = rhs with s the slack's coefficient, so
        // x_k = s rhs - sum (a s) x_j is largest with every column at the
        // bound that makes its term smallest.
        const std::int64_t last = ws->row_end[i] - 1;
        const double sign = ws->row_val[last];
        double c = ws->rhs[i] * sign;
        bool bounded = true;
        for (std::int64_t p = ws->row_beg[i]; p < last && bounded; ++p) {
            const std::int32_t j = ws->row_ind[p];
            const double a = ws->row_val[p] * sign;
            const double b = a > 0.0 ? lb[j] : ub[j];
            // A bound of magnitude 1e20 or more counts as infinite; one such term ends the loop
            // and the slack keeps 1e20.
            bounded = a > 0.0 ? b > -1e20 : b < 1e20;
            if (bounded) c -= a * b;
        }
        if (!bounded || c >= 1e20) continue;
        // A slack of another type than 'C' is rounded down; the 1e-10 lets 6.99999999995 give 7
        // instead of 6.
        ub[k] = ws->ctype[k] != 'C' ? std::floor(c + 1e-10) : c;
    }
}

// Makes room for further rows and entries. Appending adds a slack entry to each row that is not
// 'E', so nonzeros has to include those. Pointers into the row, column or scratch arrays must be
// fetched again after the call.
int cutgen_ws_reserve(zlmenv* env, cutgen_workspace* ws, std::int32_t rows, std::int64_t nonzeros) {
    if (rows <= 0) return 0;
    // Borrowed rows belong to the solve state and cannot grow.
    if (!ws->own_rows) return 1001;
    cutgen_scratch_release(env, ws);
    mem_free_env(env, &ws->lb_loc);
    mem_free_env(env, &ws->ub_loc);
    const std::int32_t n = ws->ncols;
    const std::int32_t m = ws->nrows;
    if (ws->rows_cap < m + rows) {
        // Summed in double so that the test itself cannot overflow; passing it keeps cap and dim
        // within 32 bits.
        if (3.0 * rows + n + m >= 2.1e9) return 1001;
        // Room for three times the request: with m = 10 and rows = 5, cap is 25, so two more
        // requests of 5 rows need no growth.
        const std::int64_t cap = static_cast<std::int64_t>(m) + 3 * static_cast<std::int64_t>(rows);
        const std::int64_t dim = n + cap;
        int st = 0;
        st = st ? st : grow(env, &ws->row_beg, cap);
        st = st ? st : grow(env, &ws->row_end, cap);
        st = st ? st : grow(env, &ws->rhs, cap);
        st = st ? st : grow(env, &ws->sense, cap);
        st = st ? st : grow(env, &ws->row_cut_status, cap);
        st = st ? st : grow(env, &ws->ctype, dim);
        st = st ? st : grow(env, &ws->lb_glob, dim);
        st = st ? st : grow(env, &ws->ub_glob, dim);
        st = st ? st : grow(env, &ws->vub_link, dim);
        st = st ? st : grow(env, &ws->xlp, dim);
        if (ws->xinc != nullptr) st = st ? st : grow(env, &ws->xinc, dim);
        if (ws->redcost != nullptr) st = st ? st : grow(env, &ws->redcost, dim);
        if (ws->bstat != nullptr) st = st ? st : grow(env, &ws->bstat, dim);
        if (st != 0) return st;
        ws->rows_cap = static_cast<std::int32_t>(cap);
    }
    if (ws->nnz_cap < ws->nnz + nonzeros) {
        if (3.0 * static_cast<double>(nonzeros) + static_cast<double>(ws->nnz) >= 9.2233720368e18) return 1001;
        const std::int64_t cap = ws->nnz + 3 * nonzeros;
        int st = grow(env, &ws->row_ind, cap);
        st = st ? st : grow(env, &ws->row_val, cap);
        if (st != 0) return st;
        ws->nnz_cap = cap;
    }
    ws->priv_ind = ws->row_ind;
    ws->priv_val = ws->row_val;
    ws->dim = n + m;
    return 0;
}

// Writes the row at index nrows and its slack at column ncols + nrows, then advances the counts.
// The indices must be valid columns, since the activity is computed from xlp as the entries are
// copied.
void cutgen_ws_append_row(cutgen_workspace* ws, std::int32_t count, const std::int32_t* ind,
                          const double* val, char sense, std::int32_t row_status, double rhs,
                          detclock* ticks) {
    if (count <= 0 || !ws->own_rows) return;
    const std::int32_t n = ws->ncols;
    const std::int32_t r = ws->nrows;
    const std::int32_t s = n + r;
    std::int64_t p = ws->nnz;
    ws->row_beg[r] = p;
    double act = 0.0;
    double act_inc = 0.0;
    for (std::int32_t k = 0; k < count; ++k) {
        ws->row_ind[p] = ind[k];
        ws->row_val[p] = val[k];
        act += val[k] * ws->xlp[ind[k]];
        if (ws->xinc != nullptr) act_inc += val[k] * ws->xinc[ind[k]];
        ++p;
    }
    double slack = 0.0;
    double slack_inc = 0.0;
    if (sense != 'E') {
        // From a x + sign s = rhs follows s = sign (rhs - a x). A 'G' row with rhs 3 and activity
        // 5 gets slack 2; a row the LP point violates gets a negative slack.
        const double sign = sense == 'L' ? 1.0 : -1.0;
        ws->row_ind[p] = s;
        ws->row_val[p] = sign;
        ++p;
        slack = sign * (rhs - act);
        slack_inc = sign * (rhs - act_inc);
    }
    ws->row_end[r] = p;
    ws->ctype[s] = 'C';
    ws->lb_glob[s] = 0.0;
    ws->ub_glob[s] = sense == 'E' ? 0.0 : 1e20;
    ws->vub_link[s] = -1;
    ws->xlp[s] = slack;
    if (ws->xinc != nullptr) ws->xinc[s] = slack_inc;
    if (ws->redcost != nullptr) ws->redcost[s] = 0.0;
    if (ws->bstat != nullptr) ws->bstat[s] = 1;
    ws->sense[r] = sense;
    ws->rhs[r] = rhs;
    ws->row_cut_status[r] = row_status;
    ws->nnz = p;
    ws->nrows = r + 1;
    ws->dim = n + ws->nrows;
    cutgen_charge(ticks, 6u * static_cast<std::uint64_t>(count));
}

// Goes back to the first nrows_built rows by resetting counts; the row arrays keep their capacity
// for the next appends.
void cutgen_ws_drop_added_rows(zlmenv* env, cutgen_workspace* ws) {
    if (ws->nrows > ws->nrows_built) cutgen_scratch_release(env, ws);
    ws->nrows = ws->nrows_built;
    ws->nnz = ws->nnz_built;
    // Must follow the release, which sets dim to 0.
    ws->dim = ws->ncols + ws->nrows;
}

// Takes the largest of the stored bound, value and the copy's entry, so a bound is never loosened
// and both places end up equal. Slack columns, at ncols and above, change in the workspace alone.
void cutgen_ws_raise_lb(cutgen_workspace* ws, double* lb_copy, std::int32_t j, double value) {
    double v = std::max(ws->lb_glob[j], value);
    if (j < ws->ncols && lb_copy != nullptr) {
        v = std::max(v, lb_copy[j]);
        lb_copy[j] = v;
    }
    ws->lb_glob[j] = v;
}

// Takes the smallest of the stored bound, value and the copy's entry: stored 5, copy 4 and value 6
// leave 4 in both.
void cutgen_ws_lower_ub(cutgen_workspace* ws, double* ub_copy, std::int32_t j, double value) {
    double v = std::min(ws->ub_glob[j], value);
    if (ub_copy != nullptr) {
        v = std::min(v, ub_copy[j]);
        ub_copy[j] = v;
    }
    ws->ub_glob[j] = v;
}

}  // namespace zelmo
