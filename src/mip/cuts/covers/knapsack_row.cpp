// Binary knapsack rows from model rows, and the root marks that tell the
// cover separators which row directions are worth their time: knapsack
// rows of two or more terms, short ones for the packings, and GUB
// candidates whose terms meet a clique that the row alone does not imply.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/cuts/generators/cut_tighten.hpp"
#include "mip/cuts/covers/cover.hpp"
#include "mip/cuts/covers/cover_internal.hpp"
#include "mip/cuts/covers/row_pairs.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/probing/clique_table.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr double kTiny = 1e-10;
constexpr int kModeUntried = 3;
constexpr int kMaxGubTerms = 500;

// A binary whose bounds have been tightened does not count; with no type array nothing does.
bool is_free_binary(const char* types, const double* lb, const double* ub, std::int32_t j) {
    return types != nullptr && types[j] == 'B' && lb[j] == 0.0 && ub[j] == 1.0;
}

// The flag words are rewritten by several search threads (mode bits), so
// they are read and changed as atomic words.
std::uint32_t word_load(const mip_solve_state* s, std::int32_t row) {
    // Relaxed order is enough for one word taken on its own; no other data may be assumed visible
    // because a bit was seen.
    return std::atomic_ref<std::uint32_t>(s->row_cut_flags[row]).load(std::memory_order_relaxed);
}
void word_set_bits(mip_solve_state* s, std::int32_t row, std::uint32_t bits) {
    std::atomic_ref<std::uint32_t>(s->row_cut_flags[row]).fetch_or(bits, std::memory_order_relaxed);
}
void word_store_mode(mip_solve_state* s, std::int32_t row, int shift, int mode) {
    std::atomic_ref<std::uint32_t> w(s->row_cut_flags[row]);
    std::uint32_t old = w.load(std::memory_order_relaxed);
    std::uint32_t want;
    // Replaces three bits and keeps the rest. When another thread changes the word in between, the
    // failed exchange reloads old, so its new bits enter the next want instead of being lost.
    do {
        want = (old & ~(7u << shift)) | (static_cast<std::uint32_t>(mode & 7) << shift);
    } while (!w.compare_exchange_weak(old, want, std::memory_order_relaxed));
}
// Guards the word accessors, which index without a check of their own.
bool has_word(const mip_solve_state* s, std::int32_t row) {
    return s != nullptr && s->row_cut_flags != nullptr && row >= 0 && row < s->row_cut_flags_count;
}

// One direction of model row i from the row copy: -1 when it has none.
struct direction {
    // negate turns a 'G' row into the <= form that krow_build works on; the three marks are the
    // flag bits for this direction.
    char dir;
    int negate;
    std::uint32_t mark;
    std::uint32_t short_mark;
    std::uint32_t gub_mark;
};
constexpr direction kDirections[2] = {{'L', 0, kRowKnapsackLe, kRowShortLe, kRowGubLe},
                                      {'G', 1, kRowKnapsackGe, kRowShortGe, kRowGubGe}};
// An equality row has both directions and is therefore built and counted up to twice.
bool has_direction(char sense, int d) { return d == 0 ? (sense == 'L' || sense == 'E') : (sense == 'G' || sense == 'E'); }

// Follows one parent link at most; a null table stays null.
const clique_table* table_of(const clique_table* t) { return t != nullptr && t->parent != nullptr ? t->parent : t; }

}  // namespace

cover_row_copy::~cover_row_copy() {
    mem_free_env(env, &beg);
    mem_free_env(env, &ind);
    mem_free_env(env, &val);
}

// Transposes the column-wise matrix into rows by counting. Within a row the columns come out in
// increasing order. Arrays obtained before a failure are left to the destructor.
int cover_row_copy::build(zlmenv* e, const lp_data* d) {
    env = e;
    const std::int32_t m = d->nrows, n = d->ncols;
    std::int64_t nnz = 0;
    for (std::int32_t j = 0; j < n; ++j) nnz += d->matcnt[j];
    beg = mem_env_alloc_array<std::int64_t>(env, m + 1);
    ind = mem_env_alloc_array<std::int32_t>(env, std::max<std::int64_t>(nnz, 1));
    val = mem_env_alloc_array<double>(env, std::max<std::int64_t>(nnz, 1));
    if (beg == nullptr || ind == nullptr || val == nullptr) return ZLMERR_NO_MEMORY;
    std::fill(beg, beg + m + 1, 0);
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) ++beg[d->matind[p] + 1];
    for (std::int32_t i = 0; i < m; ++i) beg[i + 1] += beg[i];
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
            // beg[i] doubles as the write cursor of row i and ends at the start of row i + 1.
            // Starts 0, 2, 3 become 2, 3, 3 after filling, and the shift below brings back 0, 2,
            // 3.
            const std::int64_t q = beg[d->matind[p]]++;
            ind[q] = j;
            val[q] = d->matval[p];
        }
    for (std::int32_t i = m; i > 0; --i) beg[i] = beg[i - 1];
    beg[0] = 0;
    clk_charge_env(env, static_cast<std::uint64_t>(3 * nnz + m + n));
    return 0;
}

cover_krow_arrays::~cover_krow_arrays() {
    mem_free_env(env, &ind);
    mem_free_env(env, &comp);
    mem_free_env(env, &val);
    mem_free_env(env, &acc);
}

// acc must start at zero, since krow_build takes a zero entry to mean that the column has not been
// seen; hence the calloc.
int cover_krow_arrays::make(zlmenv* e, std::int32_t n) {
    env = e;
    const std::int64_t k = std::max(n, 1);
    ind = mem_env_alloc_array<std::int32_t>(env, k);
    comp = mem_env_alloc_array<std::int32_t>(env, k);
    val = mem_env_alloc_array<double>(env, k);
    acc = static_cast<double*>(mem_env_calloc(env, static_cast<std::uint64_t>(k), sizeof(double)));
    return ind != nullptr && comp != nullptr && val != nullptr && acc != nullptr ? 0 : ZLMERR_NO_MEMORY;
}

// Turns a linear row into a knapsack over free binaries with positive weights, complementing where
// needed. *out_n is -1 when the row is of no use. acc needs one zero entry per column on entry and
// is zero again on return, so one array can serve many rows. Output arrays need room for the
// distinct columns gathered before tightening.
void krow_build(zlmenv* env, const std::int32_t* sw, const char* types, const double* lb, const double* ub,
                std::int32_t ncols, double rhs, std::int32_t nterms, const std::int32_t* ind, const double* val,
                int negate, int equal_test, int mode, double* acc, std::int32_t* out_n, std::int32_t* out_ind,
                double* out_val, std::int32_t* out_comp, double* out_rhs, int* out_status) {
    const double s = negate ? -1.0 : 1.0;
    double b = s * rhs;
    bool pure = true;
    std::int32_t touched = 0;
    auto touch = [&](std::int32_t j, double c) {
        if (acc[j] == 0.0) out_ind[touched++] = j;
        acc[j] += c;
        // A contribution that cancels exactly leaves the column listed
        // once: the value is read back at the end.
        if (acc[j] == 0.0) acc[j] = 1e-300;
    };
    for (std::int32_t k = 0; k < nterms; ++k) {
        const std::int32_t j = ind[k];
        const double c = s * val[k];
        if (j < 0 || j >= ncols) continue;
        if (types != nullptr && types[j] == 'B' && !(lb[j] == 0.0 && ub[j] == 1.0)) {
            // A binary with other bounds than 0 and 1 is taken at its lower bound and moved into
            // the right-hand side.
            b -= lb[j] * c;
        } else if (is_free_binary(types, lb, ub, j)) {
            touch(j, c);
        } else if (c < 0 && sw != nullptr && sw[j] >= 0 && is_free_binary(types, lb, ub, sw[j])) {
            // Replaces c * x[j] by c * ub[j] * x[sw[j]]. With c negative this does not raise the
            // left side as long as x[j] <= ub[j] * x[sw[j]], so the row stays valid but becomes a
            // relaxation, which pure records.
            touch(sw[j], ub[j] * c);
            pure = false;
        } else {
            // Other columns are taken at the bound that makes their contribution least, giving the
            // weakest right-hand side: 2x with x in [1, 4] lowers b by 2, and -2x raises it by 8.
            b -= c > 0 ? c * lb[j] : c * ub[j];
        }
    }
    std::int32_t n = 0;
    // Compacts in place: n never passes q, so no unread entry is overwritten. Clearing acc here is
    // what restores it for the next row.
    for (std::int32_t q = 0; q < touched; ++q) {
        const std::int32_t j = out_ind[q];
        const double t = acc[j];
        acc[j] = 0.0;
        if (t > kTiny) {
            out_ind[n] = j;
            out_val[n] = t;
            out_comp[n++] = 0;
        } else if (t < -kTiny) {
            out_ind[n] = j;
            out_val[n] = -t;
            out_comp[n++] = 1;
            // Complementing adds the weight to the right side: 3x1 - 2x2 <= 2 becomes 3x1 + 2(1 -
            // x2) <= 4.
            b += -t;
        }
    }
    int status = 0;
    // An infinite bound can end up in b. This exit comes after the loop above, so acc is already
    // clean.
    if (!std::isfinite(b)) {
        *out_n = -1;
        *out_rhs = b;
        if (out_status != nullptr) *out_status = 0;
        clk_charge_env(env, static_cast<std::uint64_t>(2 * nterms + touched));
        return;
    }
    // Works on the finished row and may change its length, weights and right-hand side, so the
    // tests below must follow it.
    cut_tighten_row(env, types, lb, ub, mode, &n, &b, out_ind, out_val, out_comp, &status);
    double sum = 0.0;
    for (std::int32_t k = 0; k < n; ++k) sum += out_val[k];
    // If all weights together barely exceed b or stay within it, the row cuts off nothing. In the
    // example above 3 + 2 = 5 > 4, so that row is kept.
    if (sum - b < 10 * param_dbl(env, ZLM_PARAM_EPRHS)) {
        // With equal weights the row merely limits how many terms are one, as 2x1 + 2x2 + 2x3 <= 3
        // does. Rows that were relaxed or reported a nonzero tightening status skip this test.
        n = -1;
    } else if (equal_test && pure && status == 0) {
        bool equal = true;
        for (std::int32_t k = 1; k < n && equal; ++k) equal = std::fabs(out_val[k] - out_val[0]) <= kTiny;
        if (n == 1 || equal) n = -1;
    }
    *out_n = n;
    *out_rhs = b;
    if (out_status != nullptr) *out_status = status;
    clk_charge_env(env, static_cast<std::uint64_t>(2 * nterms + touched));
}

void krow_build_for_row(zlmenv* env, mip_solve_state* state, const std::int32_t* sw, const char* types,
                        const double* lb, const double* ub, double rhs, std::int32_t ncols, std::int32_t row,
                        char dir, std::int32_t nterms, const std::int32_t* ind, const double* val, int negate,
                        int equal_test, double* acc, std::int32_t* out_n, std::int32_t* out_ind, double* out_val,
                        std::int32_t* out_comp, double* out_rhs) {
    // Each direction owns three mode bits, starting at 6 for 'L' and at 9 otherwise, so the two
    // directions of an equality row do not disturb each other.
    const int shift = dir == 'L' ? 6 : 9;
    const bool word = has_word(state, row);
    int mode = kModeUntried;
    if (word) mode = static_cast<int>((word_load(state, row) >> shift) & 7u);
    int status = 0;
    krow_build(env, sw, types, lb, ub, ncols, rhs, nterms, ind, val, negate, equal_test, mode, acc, out_n, out_ind,
               out_val, out_comp, out_rhs, &status);
    // The status becomes the mode of the next build of this direction, so tightening can depend on
    // how it went before. A row without a flag word is built with kModeUntried each time.
    if (word) word_store_mode(state, row, shift, status);
}

// Builds each row direction under the global bounds and marks those with at least two terms. The
// short totals count directions and their terms; cover_root_setup hands them to cover_enum_build.
// *strengthened counts the marked directions, whether or not tightening changed them.
int krow_root_pass(zlmenv* env, const zlmlp* problem, mip_solve_state* state, std::int32_t* strengthened,
                   std::int32_t* short_count, std::int64_t* short_nonzeros) {
    *strengthened = 0;
    *short_count = 0;
    *short_nonzeros = 0;
    const lp_data* d = problem->data;
    cover_krow_arrays w;
    cover_row_copy rows;
    if (w.make(env, d->ncols) != 0 || rows.build(env, d) != 0) return ZLMERR_NO_MEMORY;
    const int limit = param_int(env, kParamCoverShortRows);
    for (std::int32_t r = 0; r < d->nrows; ++r) {
        for (int k = 0; k < 2; ++k) {
            const direction& dir = kDirections[k];
            if (!has_direction(d->sense[r], k)) continue;
            std::int32_t n = 0;
            double b = 0.0;
            krow_build_for_row(env, state, nullptr, d->ctype, state->global_lb, state->global_ub, d->rhs[r], d->ncols,
                               r, dir.dir, static_cast<std::int32_t>(rows.beg[r + 1] - rows.beg[r]),
                               rows.ind + rows.beg[r], rows.val + rows.beg[r], dir.negate, 1, w.acc, &n, w.ind, w.val,
                               w.comp, &b);
            // Also catches the -1 of a rejected row.
            if (n <= 1 || !has_word(state, r)) continue;
            ++*strengthened;
            std::uint32_t bits = dir.mark;
            if (n <= limit) {
                bits |= dir.short_mark;
                ++*short_count;
                *short_nonzeros += n;
            }
            word_set_bits(state, r, bits);
        }
    }
    return 0;
}

// Asks whether two terms that share a clique fit into the row together; if so the clique says more
// than the row does. minimum must hold 1e75 for each clique on entry and does so again on return.
void gub_pair_fits(std::int32_t n, const std::int32_t* cols, const double* w, double* minimum,
                   std::int32_t* touched, const clique_table* table, double b, int* flag, detclock* ticks) {
    *flag = 0;
    // Longer rows are left unflagged, which bounds the work.
    if (n > kMaxGubTerms) return;
    const clique_table* t = table_of(table);
    std::int32_t nt = 0;
    std::uint64_t work = 0;
    for (std::int32_t k = 0; k < n && *flag == 0; ++k) {
        const std::int32_t j = cols[k];
        if (j < 0 || j >= t->columns || t->occ_list[0] == nullptr) continue;
        const double a = w[k];
        for (int side = 1; side >= 0 && *flag == 0; --side) {
            for (std::int32_t q = 0; q < t->occ_count[side][j]; ++q) {
                const std::int32_t c = t->occ_list[side][j][q];
                ++work;
                const double m = minimum[c];
                // minimum[c] is the least weight met so far in clique c. With b = 8 and weights 6,
                // 3, 4 in one clique, 3 + 6 does not fit and the minimum drops to 3; then 4 + 3
                // fits and the flag is set.
                if (b + kTiny >= a + m) {
                    *flag = 1;
                    break;
                }
                if (a < m) {
                    // The clique is recorded at its first weight alone, so touched never needs
                    // more than one slot per clique.
                    if (m == 1e75) touched[nt++] = c;
                    minimum[c] = a;
                }
            }
        }
    }
    // Restores just the entries used, which is cheaper than refilling the table for each row;
    // leaving the loops early still comes through here.
    for (std::int32_t q = 0; q < nt; ++q) minimum[touched[q]] = 1e75;
    if (ticks != nullptr) clk_charge(ticks, work + static_cast<std::uint64_t>(n + nt));
}

// Rebuilds the rows and marks the directions that gub_pair_fits flags. Called after
// krow_root_pass, it starts from the modes that pass stored.
int gub_mark_rows(zlmenv* env, const zlmlp* problem, mip_solve_state* state, std::int32_t* count) {
    *count = 0;
    const clique_table* t = table_of(state->root_cliques);
    if (t == nullptr || t->count == 0) return 0;
    const lp_data* d = problem->data;
    cover_krow_arrays w;
    cover_row_copy rows;
    double* minimum = mem_env_alloc_array<double>(env, std::max(t->count, 1));
    std::int32_t* touched = mem_env_alloc_array<std::int32_t>(env, std::max(t->count, 1));
    // Errors are carried in status instead of returned, so that both scratch arrays are freed at
    // the end.
    int status = minimum != nullptr && touched != nullptr ? 0 : ZLMERR_NO_MEMORY;
    if (status == 0 && (w.make(env, d->ncols) != 0 || rows.build(env, d) != 0)) status = ZLMERR_NO_MEMORY;
    if (status == 0) {
        std::fill(minimum, minimum + t->count, 1e75);
        detclock* ticks = clk_current(env);
        for (std::int32_t r = 0; r < d->nrows; ++r) {
            for (int k = 0; k < 2; ++k) {
                if (!has_direction(d->sense[r], k) || !has_word(state, r)) continue;
                std::int32_t n = 0;
                double b = 0.0;
                krow_build_for_row(env, state, nullptr, d->ctype, state->global_lb, state->global_ub, d->rhs[r],
                                   d->ncols, r, kDirections[k].dir,
                                   static_cast<std::int32_t>(rows.beg[r + 1] - rows.beg[r]), rows.ind + rows.beg[r],
                                   rows.val + rows.beg[r], kDirections[k].negate, 1, w.acc, &n, w.ind, w.val, w.comp,
                                   &b);
                if (n <= 1) continue;
                int flag = 0;
                gub_pair_fits(n, w.ind, w.val, minimum, touched, t, b, &flag, ticks);
                if (flag) {
                    ++*count;
                    word_set_bits(state, r, kDirections[k].gub_mark);
                }
            }
        }
    }
    mem_free_env(env, &minimum);
    mem_free_env(env, &touched);
    return status;
}

// Prepares the root data for the cover separators. The order matters: flag words are allocated and
// reset, krow_root_pass sets marks and modes in them, and then the enumeration and the clique
// marks use the results.
int cover_root_setup(zlmenv* env, zlmlp* problem, mip_solve_state* state) {
    const lp_data* d = problem->data;
    if (state->global_lb == nullptr || d->nrows < 1) return 0;
    if (param_long(env, ZLM_PARAM_CUTPASS) < 0) return 0;
    bc_cut_settings& cuts = state->cuts;
    // The row pairs the cover separators read as further knapsack rows.
    if (param_int(env, kParamRowPairs) != 0 && (cuts.covers != -1 || cuts.cliques != -1))
        if (int st = rowpair_build(env, problem, state); st != 0) return st;
    // Local covers alone are reason enough to build the marks, even with the global cover cuts
    // turned off.
    const bool covers = cuts.covers >= 0 || param_int(env, kParamLocalCovers) >= 0;
    const bool gub = cuts.gub_covers >= 0;
    if (!covers && !gub) return 0;
    // Fresh flag words: every direction untried, no marks.
    if (state->row_cut_flags == nullptr || state->row_cut_flags_count != d->nrows) {
        // The words are reallocated when the row count has changed; on failure the count is set to
        // zero, so has_word turns down each row.
        mem_free_env(env, &state->row_cut_flags);
        state->row_cut_flags = mem_env_alloc_array<std::uint32_t>(env, std::max(d->nrows, 1));
        if (state->row_cut_flags == nullptr) {
            state->row_cut_flags_count = 0;
            return ZLMERR_NO_MEMORY;
        }
        state->row_cut_flags_count = d->nrows;
    }
    // This is a plain write that also wipes earlier marks, so it must happen while no other thread
    // uses the words.
    std::fill(state->row_cut_flags, state->row_cut_flags + d->nrows, 0xB40u);
    std::int32_t strengthened = 0, short_count = 0;
    std::int64_t short_nnz = 0;
    if (int st = krow_root_pass(env, problem, state, &strengthened, &short_count, &short_nnz); st != 0) return st;
    if (short_count > 0 && covers)
        if (int st = cover_enum_build(env, problem, state, short_count, short_nnz); st != 0) return st;
    if (gub) {
        // The marks read the root clique table as the clique and probing
        // work of the root left it.
        std::int32_t marked = 0;
        if (int st = gub_mark_rows(env, problem, state, &marked); st != 0) return st;
        // With no marked row there is nothing for these cuts to work on, so they are switched off
        // in the state's settings.
        if (marked == 0) cuts.gub_covers = -1;
    }
    return 0;
}

}  // namespace zelmo
