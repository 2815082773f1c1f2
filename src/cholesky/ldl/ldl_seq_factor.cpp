// The sequential numeric LDL' factorization: supernode after supernode,
// left-looking. A supernode first takes the updates of the factored
// supernodes below it in the tree, then the matrix entries of its columns,
// then its pivots are chosen inside its dense block (1x1 or 2x2 by a
// threshold test); a column that cannot be pivoted there moves to the
// parent supernode for good.
//
// While a column is not yet eliminated its block column holds the whole
// column of the current Schur complement, the rows above its diagonal
// included, so the pivot search reads a column from one block column.
#include <cmath>
#include <cstring>

#include "barrier/augmented/augmented.hpp"
#include "cholesky/ldl/ldl.hpp"
#include "cholesky/ldl/ldl_supernodal.hpp"
#include "env/params.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Builds the numeric factor in place, and also holds the diagonal shift that may precede it and
// the inertia count read from its pivots. For each supernode the driver marks pivot columns in
// iperm and rows in row_map, walks the tree for contributing descendants and applies their
// updates. It then has snode_factor add the matrix entries and alternate between choosing a pivot
// and eliminating it. Children must come before parents: updates read finished descendants, and a
// delayed column lengthens the parent's row list before the parent's block is allocated. Work is
// summed in the context and charged once after the loop.
constexpr int kParamPivotTol = 3028;
// A pivot candidate is negligible against the diagonal it was built from
// below this ratio: cancellation has eaten every significant digit.
constexpr double kNegligible = 1e-14;
// State marks kept in iperm during the factorization.
constexpr std::int32_t kUnvisited = -1;
// The index is a pivot column of the supernode in progress. The tree walk and the updates use this
// mark to find target columns.
constexpr std::int32_t kCurrentPivot = -2;
// The index was pivoted in a finished supernode, so later updates skip its row.
constexpr std::int32_t kEliminated = 1;

// State shared by the steps of one run. The pointers are borrowed; the driver holds row_map and
// colmax in its own arrays.
struct seq_ctx {
    zlmenv* env;
    const zlmlp* lp;
    const qpbar_newton* newton;
    ldl_factor* f;
    // Maps a problem index to its row in the current supernode, or kUnvisited if it has none
    // there. It is valid for updates and assembly; the interchanges made afterwards do not
    // maintain it.
    std::int32_t* row_map;
    // Column maxima kept by the search in a supernode that has no rows below its block, indexed by
    // block column.
    double* colmax;
    int kind;
    int include_q;
    double sigma;
    std::int32_t n_struct;
    // Pivot threshold. A larger value rejects more pivots, which delays more columns and makes
    // parent blocks bigger.
    double tau;
    detclock* ticks;
    std::uint64_t work;
};

// Blocks are stored by columns with the supernode's row count as stride, and the product is formed
// in 64 bits. With ld 10, row 2 of column 3 is element 32.
inline double& at(double* b, std::int32_t ld, std::int32_t row, std::int32_t col) {
    return b[static_cast<std::int64_t>(col) * ld + row];
}

// Symmetric interchange of pivot positions i and j, both below the current pivot count. Whole
// columns are swapped first, then the two rows across all p pivot columns. Columns already
// eliminated are included, so their L entries stay beside the row names in rl. Pivot types are not
// moved, so callers set them after swapping.
void seq_swap(ldl_factor* f, std::int32_t s, std::int32_t i, std::int32_t j, std::uint64_t* work) {
    if (i == j) return;
    const std::int32_t r = f->snode_rows[s], p = f->snode_cols[s];
    std::int32_t* rl = f->snode_rowlist[s];
    double* b = f->snode_block[s];
    std::swap(rl[i], rl[j]);
    for (std::int32_t x = 0; x < r; ++x) std::swap(at(b, r, x, i), at(b, r, x, j));
    for (std::int32_t c = 0; c < p; ++c) std::swap(at(b, r, i, c), at(b, r, j, c));
    *work += 2 * static_cast<std::uint64_t>(r) + 2 * static_cast<std::uint64_t>(p);
}

// Matrix column j added into block column g of supernode s.
void assemble_column(seq_ctx& c, std::int32_t s, std::int32_t g, std::int32_t j) {
    // Entries are added, not stored, because descendant updates are already in the block. Both
    // triangles are supplied: a structural column brings its matrix column, and a row index brings
    // its row copy, so the block column ends up complete above and below the diagonal.
    ldl_factor* f = c.f;
    const std::int32_t r = f->snode_rows[s];
    double* col = f->snode_block[s] + static_cast<std::int64_t>(g) * r;
    const std::int32_t* map = c.row_map;
    auto put = [&](std::int32_t idx, double v) {
        const std::int32_t row = map[idx];
        // An index without a row here is dropped. Its coupling to this column belongs to a
        // supernode where that index was eliminated, and it arrives through the updates.
        if (row >= 0) col[row] += v;
    };
    const q_objective* o = c.lp->q_obj;
    const q_matrix* q = o != nullptr ? o->q : nullptr;
    std::uint64_t entries = 0;
    if (c.kind == kLdlKindQ) {
        // For this kind j is a position in the list of Q's columns, so it is translated to a real
        // column here, and each row index is translated back through col_pos. Negative positions
        // are skipped.
        const std::int32_t qc = q->col_list[j];
        const std::int64_t end = q->beg[qc] + q->cnt[qc];
        for (std::int64_t k = q->beg[qc]; k < end; ++k) {
            const std::int32_t t = q->col_pos[q->ind[k]];
            if (t >= 0) put(t, c.sigma * q->val[k]);
        }
        entries = static_cast<std::uint64_t>(q->cnt[qc]);
    } else {
        const lp_data* d = c.lp->data;
        const std::int32_t n = d->ncols;
        // The Newton diagonal applies to both halves of the augmented system: structural columns
        // at 0 to n - 1 and rows from n on.
        put(j, c.newton->diag[j]);
        if (j < n) {
            if (c.include_q && q != nullptr) {
                if (q->diagonal) {
                    // In the augmented system Q enters with the opposite sign to the pure Q
                    // factorization above. Q may cover fewer columns than the problem, hence the
                    // bound on j.
                    if (j < q->ncols) put(j, -c.sigma * q->diag[j]);
                } else if (j < q->ncols) {
                    const std::int64_t end = q->beg[j] + q->cnt[j];
                    for (std::int64_t k = q->beg[j]; k < end; ++k) put(q->ind[k], -c.sigma * q->val[k]);
                    entries += static_cast<std::uint64_t>(q->cnt[j]);
                }
            }
            const std::int64_t end = d->matbeg[j] + d->matcnt[j];
            for (std::int64_t k = d->matbeg[j]; k < end; ++k) put(n + d->matind[k], d->matval[k]);
            entries += static_cast<std::uint64_t>(d->matcnt[j]);
        } else {
            const std::int32_t i = j - n;
            const std::int64_t end = c.newton->arow_beg[i + 1];
            for (std::int64_t k = c.newton->arow_beg[i]; k < end; ++k) put(c.newton->arow_col[k], c.newton->arow_val[k]);
            entries += static_cast<std::uint64_t>(end - c.newton->arow_beg[i]);
        }
    }
    c.work += 3 * (entries + 1);
}

// Left-looking update of supernode s by its factored descendant d.
void apply_update(seq_ctx& c, std::int32_t s, std::int32_t d) {
    // Each pivot of d contributes minus L D L' to the columns of s. Rows of d from pd on are
    // scanned twice: the outer loop picks those that are pivot columns of s, the inner one the
    // rows they change. Rows on both sides of the target's diagonal are written, which keeps the
    // full column valid for the pivot search.
    ldl_factor* f = c.f;
    const std::int32_t rd = f->snode_rows[d], pd = f->snode_cols[d], rs = f->snode_rows[s];
    const std::int32_t* rl = f->snode_rowlist[d];
    const std::int32_t* pt = f->snode_pivtype[d];
    const std::int32_t* state = f->iperm;
    const std::int32_t* map = c.row_map;
    double* bd = f->snode_block[d];
    double* bs = f->snode_block[s];
    std::uint64_t targets = 0;
    for (std::int32_t F = 0; F < pd;) {
        const std::int32_t type = pt[F];
        if (type == kLdlPivot2x2First) {
            // The two columns below a 2x2 pivot hold L times the block, so the update needs the
            // block's inverse between them. The off-diagonal is read from the lower triangle
            // because the factorization zeroes the upper one.
            const double a = at(bd, rd, F, F), b = at(bd, rd, F + 1, F), cc = at(bd, rd, F + 1, F + 1);
            const double det = a * cc - b * b;
            const double* cu = bd + static_cast<std::int64_t>(F) * rd;
            const double* cv = bd + static_cast<std::int64_t>(F + 1) * rd;
            for (std::int32_t G = pd; G < rd; ++G) {
                if (state[rl[G]] != kCurrentPivot) continue;
                const std::int32_t t = map[rl[G]];
                const double u = cu[G], v = cv[G];
                // Minus the inverse block times (u, v). With a = 1, b = 2, cc = 1 the determinant
                // is -3, and (u, v) = (3, 0) gives alpha = 1 and beta = -2.
                const double alpha = -(cc * u - b * v) / det, beta = -(a * v - b * u) / det;
                double* out = bs + static_cast<std::int64_t>(t) * rs;
                for (std::int32_t X = pd; X < rd; ++X) {
                    // A row of d may have been pivoted in a supernode between d and s. A column
                    // delayed out of such a supernode is not marked eliminated, so it still takes
                    // part.
                    if (state[rl[X]] == kEliminated) continue;
                    const std::int32_t row = map[rl[X]];
                    if (row >= 0) out[row] += cu[X] * alpha + cv[X] * beta;
                }
                targets += static_cast<std::uint64_t>(rd - pd);
            }
            F += 2;
        } else {
            // Zero pivots have an empty column and contribute nothing, so they only advance F.
            if (type == kLdlPivot1x1) {
                const double dd = at(bd, rd, F, F);
                const double* cl = bd + static_cast<std::int64_t>(F) * rd;
                for (std::int32_t G = pd; G < rd; ++G) {
                    if (state[rl[G]] != kCurrentPivot) continue;
                    const std::int32_t t = map[rl[G]];
                    // A 1x1 column is stored already divided by its pivot, so the pivot is
                    // multiplied back once. With dd = 2, cl[G] = 0.5 and cl[S] = 3, w is -1 and
                    // the entry changes by -3.
                    const double w = -dd * cl[G];
                    double* out = bs + static_cast<std::int64_t>(t) * rs;
                    for (std::int32_t S = pd; S < rd; ++S) {
                        if (state[rl[S]] == kEliminated) continue;
                        const std::int32_t row = map[rl[S]];
                        if (row >= 0) out[row] += cl[S] * w;
                    }
                    targets += static_cast<std::uint64_t>(rd - pd);
                }
            }
            F += 1;
        }
        c.work += 2 * static_cast<std::uint64_t>(rd - pd);
    }
    c.work += 3 * targets;
}

// diag_pos and diag_neg accumulate the positive and negative parts of the diagonal, so their size
// survives cancellation. Parts of 5 and -5 put the limit at 5e-14, and a remainder of 1e-15 counts
// as zero. The test is strict: with both sums at zero, a zero column does not pass it.
inline bool negligible(const ldl_factor* f, std::int32_t idx, double v) {
    return v < kNegligible * std::fmax(f->diag_pos[idx], -f->diag_neg[idx]);
}

// Moves column k of supernode s (p its pivot count) to the parent: the
// column becomes a row below the block here and a pivot column there.
int delay_column(seq_ctx& c, std::int32_t s, std::int32_t k) {
    // The values in the delayed column are abandoned here. The parent assembles the column afresh
    // from the matrix and receives the updates of s and its descendants again, so only row lists
    // and counts have to move.
    ldl_factor* f = c.f;
    const std::int32_t p = f->snode_cols[s];
    // The swap must precede the decrement, since seq_swap works on the current pivot count and
    // position p - 1 has to be inside it.
    seq_swap(f, s, k, p - 1, &c.work);
    // The row count of s stays the same: the index keeps its row, now just below the block, and
    // the L entries in that row later feed the parent's update.
    --f->snode_cols[s];
    const std::int32_t idx = f->snode_rowlist[s][p - 1];
    const std::int32_t parent = f->snode_parent[s];
    const std::int32_t pr = f->snode_rows[parent], pc = f->snode_cols[parent];
    auto* list = mem_env_alloc_array<std::int32_t>(c.env, static_cast<std::int64_t>(pr) + 1);
    if (list == nullptr) return ZLMERR_NO_MEMORY;
    const std::int32_t* old = f->snode_rowlist[parent];
    std::memcpy(list, old, sizeof(std::int32_t) * static_cast<std::size_t>(pc));
    // The index goes after the parent's pivot columns and before its other rows. With pr = 5 and
    // pc = 2 it takes slot 2, and old slots 2 to 4 move to 3 to 5.
    list[pc] = idx;
    std::memcpy(list + pc + 1, old + pc, sizeof(std::int32_t) * static_cast<std::size_t>(pr - pc));
    mem_free_env(c.env, &f->snode_rowlist[parent]);
    f->snode_rowlist[parent] = list;
    ++f->snode_rows[parent];
    ++f->snode_cols[parent];
    f->col_snode[idx] = parent;
    // The current-pivot mark must not outlive this supernode; the driver sets it again when it
    // reaches the parent.
    f->iperm[idx] = kUnvisited;
    c.work += 2 * static_cast<std::uint64_t>(pr) + 4;
    return 0;
}

// Settles position k of supernode s: its type (and that of k + 1 for a
// 2x2), after the interchanges the choice needs; type -2 is left when every
// remaining column was delayed.
int choose_pivot(seq_ctx& c, std::int32_t s, std::int32_t k) {
    // Each round either settles position k or delays one column and retries with the column
    // swapped into its place, so the loop ends after at most as many delays as there are columns
    // left.
    ldl_factor* f = c.f;
    std::int32_t* pt = f->snode_pivtype[s];
    const double tau = c.tau;
    pt[k] = kLdlPivotUndecided;
    for (;;) {
        // Reread in each round because a delay lowers the pivot count.
        const std::int32_t p = f->snode_cols[s], r = f->snode_rows[s];
        double* b = f->snode_block[s];
        const std::int32_t* rl = f->snode_rowlist[s];
        // With no rows below the block, every remaining candidate is visible, so the search covers
        // all columns from k on and can settle for the best one found instead of delaying.
        if (p == r) {
            double best = 0.0;
            std::int32_t rec_i = -1, rec_j = -1;
            double* cm = c.colmax;
            for (std::int32_t i = k; i < p; ++i) {
                double m = 0.0;
                for (std::int32_t x = k; x < p; ++x) m = std::fmax(m, std::fabs(at(b, r, x, i)));
                cm[i] = m;
                c.work += static_cast<std::uint64_t>(p - k);
                const double a = std::fabs(at(b, r, i, i));
                if (negligible(f, rl[i], m)) {
                    seq_swap(f, s, k, i, &c.work);
                    pt[k] = kLdlPivotZero;
                    return 0;
                }
                if (a > tau * m) {
                    seq_swap(f, s, k, i, &c.work);
                    pt[k] = kLdlPivot1x1;
                    return 0;
                }
                // Remembers how close the best rejected candidate came to the threshold, as a
                // ratio that can be compared between 1x1 and 2x2 pivots.
                if (a > best * m) {
                    best = a / m;
                    rec_i = i;
                    rec_j = -1;
                }
                const double bii = at(b, r, i, i);
                // Pairs column i with the earlier candidates, whose maxima are already in cm. Each
                // pair is thus tried once.
                for (std::int32_t j = k; j < i; ++j) {
                    const double e = at(b, r, i, j), bjj = at(b, r, j, j);
                    const double det = std::fabs(bjj * bii - e * e);
                    // The bound limits the growth caused by the inverse block. With zero
                    // diagonals, e = 3 and both maxima 3, det and bound are both 9, so the pair
                    // passes for any tau below 1 although neither column could pivot alone.
                    const double bound = std::fmax(std::fabs(m * bjj) + std::fabs(e * cm[j]),
                                                   std::fabs(m * e) + std::fabs(cm[j] * bii));
                    if (det > tau * bound) {
                        // The order is safe because k <= j < i: moving j to k leaves position i
                        // untouched for the second swap.
                        seq_swap(f, s, k, j, &c.work);
                        seq_swap(f, s, k + 1, i, &c.work);
                        pt[k] = kLdlPivot2x2First;
                        pt[k + 1] = kLdlPivot2x2Second;
                        return 0;
                    }
                    if (det > best * bound) {
                        best = det / bound;
                        rec_i = i;
                        rec_j = j;
                    }
                }
                c.work += 2 * static_cast<std::uint64_t>(i - k);
            }
            // No candidate had a nonzero ratio, so the position becomes a zero pivot. Otherwise
            // the best rejected candidate is used even though it failed the threshold.
            if (rec_i < 0) {
                pt[k] = kLdlPivotZero;
            } else if (rec_j < 0) {
                seq_swap(f, s, k, rec_i, &c.work);
                pt[k] = kLdlPivot1x1;
            } else {
                seq_swap(f, s, k, rec_j, &c.work);
                seq_swap(f, s, k + 1, rec_i, &c.work);
                pt[k] = kLdlPivot2x2First;
                pt[k + 1] = kLdlPivot2x2Second;
            }
            return 0;
        }
        // Rows below the block: the column's largest entry may sit there,
        // but only a partner among the pivot columns can form a 2x2.
        const double d = at(b, r, k, k), a = std::fabs(d);
        // q is set only if an entry among the remaining pivot columns exceeds the diagonal. If the
        // large entries all lie below the block, q stays -1 and a column failing the 1x1 test goes
        // on to be delayed.
        double cmax = a, e = 0.0;
        std::int32_t q = -1;
        for (std::int32_t x = k + 1; x < p; ++x) {
            const double v = std::fabs(at(b, r, x, k));
            if (v > cmax) {
                cmax = v;
                q = x;
                e = at(b, r, x, k);
            }
        }
        for (std::int32_t x = p; x < r; ++x) cmax = std::fmax(cmax, std::fabs(at(b, r, x, k)));
        c.work += static_cast<std::uint64_t>(r - k);
        if (negligible(f, rl[k], cmax)) {
            pt[k] = kLdlPivotZero;
            return 0;
        }
        // A column of the problem (a primal variable) takes the looser
        // test: its diagonal carries the barrier term and rarely vanishes.
        if (a > tau * cmax || (rl[k] < c.n_struct && a > tau * tau * cmax)) {
            // With tau = 0.1, a diagonal of 0.05 against a largest entry of 1 fails the normal
            // test but passes the looser limit of 0.01.
            pt[k] = kLdlPivot1x1;
            return 0;
        }
        if (q >= 0) {
            const double fq = at(b, r, q, q);
            double h = 0.0;
            // Column q can be measured over all rows from k on because the block holds its entries
            // above the diagonal too.
            for (std::int32_t x = k; x < r; ++x) h = std::fmax(h, std::fabs(at(b, r, x, q)));
            c.work += static_cast<std::uint64_t>(r - k);
            if (negligible(f, rl[q], h)) {
                seq_swap(f, s, q, k, &c.work);
                pt[k] = kLdlPivotZero;
                return 0;
            }
            if (std::fabs(fq) > tau * h) {
                seq_swap(f, s, q, k, &c.work);
                pt[k] = kLdlPivot1x1;
                return 0;
            }
            if (std::fabs(d * fq - e * e) >
                tau * std::fmax(std::fabs(cmax * e) + std::fabs(d * h), std::fabs(cmax * fq) + std::fabs(h * e))) {
                // Column k is already in place, so only the partner moves. Since q lies between k
                // + 1 and p - 1, the second type entry is within the array.
                seq_swap(f, s, q, k + 1, &c.work);
                pt[k] = kLdlPivot2x2First;
                pt[k + 1] = kLdlPivot2x2Second;
                return 0;
            }
        }
        if (f->snode_parent[s] >= f->nsuper) {
            // Rows below the block always lie in an ancestor; kept as a
            // guard so that a damaged tree gives a zero pivot, not a write
            // past the arrays.
            pt[k] = kLdlPivotZero;
            return 0;
        }
        if (int rc = delay_column(c, s, k); rc != 0) return rc;
        // Every remaining column has been delayed; the type stays undecided, which the caller
        // takes as the end of the supernode.
        if (k >= f->snode_cols[s]) return 0;
    }
}

// Keeps increases and decreases of a diagonal apart, so that negligible() can compare what is left
// with what went in.
void add_diag(ldl_factor* f, std::int32_t idx, double h) {
    if (h > 0.0) f->diag_pos[idx] += h;
    else f->diag_neg[idx] += h;
}

// Completes the block after the descendant updates: assembly, then right-looking elimination
// inside the block. The pivot count may shrink while this runs, but the row count and the block's
// stride r stay fixed.
int snode_factor(seq_ctx& c, std::int32_t s) {
    ldl_factor* f = c.f;
    const std::int32_t p0 = f->snode_cols[s], r = f->snode_rows[s];
    f->snode_pivtype[s] = mem_env_alloc_array<std::int32_t>(c.env, p0 > 0 ? p0 : 1);
    if (f->snode_pivtype[s] == nullptr) return ZLMERR_NO_MEMORY;
    std::int32_t* pt = f->snode_pivtype[s];
    for (std::int32_t g = 0; g < p0; ++g) pt[g] = kLdlPivotUndecided;
    double* b = f->snode_block[s];
    for (std::int32_t g = 0; g < p0; ++g) {
        const std::int32_t j = f->snode_rowlist[s][g];
        assemble_column(c, s, g, j);
        const double w = at(b, r, g, g);
        // The starting value already contains the descendant updates. A column that was delayed
        // into this supernode starts its sums anew here.
        f->diag_pos[j] = w > 0.0 ? w : 0.0;
        f->diag_neg[j] = w > 0.0 ? 0.0 : w;
    }
    std::int32_t k = 0;
    while (k < f->snode_cols[s]) {
        if (int rc = choose_pivot(c, s, k); rc != 0) return rc;
        if (pt[k] == kLdlPivotUndecided) break;
        const std::int32_t p = f->snode_cols[s];
        const std::int32_t* rl = f->snode_rowlist[s];
        double* ck = b + static_cast<std::int64_t>(k) * r;
        c.work += 4;
        if (pt[k] == kLdlPivot2x2First) {
            double* ck1 = ck + r;
            // Entries above the pivot are left over from the full-column form and are not part of
            // L. Clearing ck1[k] as well leaves the off-diagonal of the 2x2 block in the lower
            // triangle alone.
            for (std::int32_t x = 0; x < k; ++x) ck[x] = ck1[x] = 0.0;
            ck1[k] = 0.0;
            const double a = ck[k], bb = ck[k + 1], cc = ck1[k + 1];
            const double det = a * cc - bb * bb;
            for (std::int32_t l = k + 2; l < p; ++l) {
                const double u = ck[l], v = ck1[l];
                const double alpha = -(cc * u - bb * v) / det, beta = -(a * v - bb * u) / det;
                // The same terms that change the diagonal in the loop below are recorded by sign
                // for the negligibility test.
                add_diag(f, rl[l], u * alpha + v * beta);
                double* cl = b + static_cast<std::int64_t>(l) * r;
                // The pivot columns stay unscaled, as L times the block. Rows of column l at or
                // above the pivot also change, but the search reads from the next pivot row down
                // and the column's own step clears what is above.
                for (std::int32_t x = 0; x < r; ++x) cl[x] += ck[x] * alpha + ck1[x] * beta;
            }
            c.work += 3 * static_cast<std::uint64_t>(r) * static_cast<std::uint64_t>(p - k) + k;
            k += 2;
            continue;
        }
        const double d = ck[k];
        // A zero pivot is cleared completely, diagonal included, so it has no effect on later
        // columns. The test of d also guards the division below.
        if (pt[k] == kLdlPivotZero || d == 0.0) {
            pt[k] = kLdlPivotZero;
            for (std::int32_t x = 0; x < r; ++x) ck[x] = 0.0;
            c.work += static_cast<std::uint64_t>(r);
            k += 1;
            continue;
        }
        for (std::int32_t x = 0; x < k; ++x) ck[x] = 0.0;
        for (std::int32_t x = k + 1; x < r; ++x) ck[x] /= d;
        for (std::int32_t l = k + 1; l < p; ++l) {
            const double ll = ck[l];
            // With d = 2 and an original entry of 4, ll is 2 and g is -4, so the diagonal of
            // column l changes by -8, which is -(4 * 4) / 2.
            const double g = -d * ll;
            add_diag(f, rl[l], ll * g);
            double* cl = b + static_cast<std::int64_t>(l) * r;
            for (std::int32_t x = 0; x < r; ++x) cl[x] += ck[x] * g;
        }
        c.work += 2 * static_cast<std::uint64_t>(r) * static_cast<std::uint64_t>(p - k) + r;
        k += 1;
    }
    const std::int32_t p = f->snode_cols[s];
    // Only the columns still owned are marked; delayed ones lie beyond p and remain open for the
    // parent.
    for (std::int32_t g = 0; g < p; ++g) f->iperm[f->snode_rowlist[s][g]] = kEliminated;
    c.work += 2 * static_cast<std::uint64_t>(p);
    return 0;
}

}  // namespace

// Returns 0 or an error code. A Q factorization without a Q matrix succeeds with nothing to do.
// After a failure, supernodes not reached have no pivot types, which the solves and the inertia
// count check for.
int qpbar_ldl_factor(zlmenv* env, const zlmlp* lp, const qpbar_newton* newton, ldl_factor* f, int include_q,
                     int kind) {
    // An analysed supernodal part factors the augmented system itself.
    if (f->mode == 1 && f->supernodal != nullptr && kind == kLdlKindAugmented) return qpbar_sn_factor(env, newton, f);
    qpbar_free_numeric(env, f);
    if (kind == kLdlKindQ && (lp->q_obj == nullptr || lp->q_obj->q == nullptr)) return 0;
    const std::int32_t n = f->n, ns = f->nsuper;
    seq_ctx c{};
    c.env = env;
    c.lp = lp;
    c.newton = newton;
    c.f = f;
    c.kind = kind;
    c.include_q = include_q && lp->q_obj != nullptr && lp->q_obj->q != nullptr;
    c.sigma = static_cast<double>(lp->data->objsense);
    c.n_struct = lp->data->ncols;
    c.ticks = clk_current(env);
    env_array<std::int32_t> row_map(env, n), queue(env, ns);
    env_array<double> colmax(env, n);
    if (row_map.p == nullptr || queue.p == nullptr || colmax.p == nullptr) return ZLMERR_NO_MEMORY;
    c.row_map = row_map.p;
    c.colmax = colmax.p;
    // iperm serves as the state array during the run, so whatever it held before is overwritten.
    for (std::int32_t k = 0; k < n; ++k) row_map[k] = f->iperm[k] = kUnvisited;
    c.work = 4 * static_cast<std::uint64_t>(n);
    int status = 0;
    for (std::int32_t s = 0; s < ns && status == 0; ++s) {
        c.tau = param_dbl(env, kParamPivotTol);
        // Counts and list are read only now because the children may have added delayed columns to
        // this supernode.
        const std::int32_t p = f->snode_cols[s], r = f->snode_rows[s];
        const std::int32_t* rl = f->snode_rowlist[s];
        for (std::int32_t g = 0; g < p; ++g) f->iperm[rl[g]] = kCurrentPivot;
        for (std::int32_t x = 0; x < r; ++x) row_map[rl[x]] = x;
        c.work += 2 * static_cast<std::uint64_t>(p + r);
        const std::int64_t size = static_cast<std::int64_t>(p) * r;
        // The size is computed in 64 bits and limited to the 32-bit range. A block of 50000 by
        // 50000 has 2.5e9 entries, above 2147483647, and is reported as out of memory.
        if (size > INT32_MAX) {
            status = ZLMERR_NO_MEMORY;
            break;
        }
        // The block must start at zero since updates and matrix entries are added to it. At least
        // one element is requested, so a null result means failure.
        f->snode_block[s] = static_cast<double*>(mem_env_calloc(env, static_cast<std::uint64_t>(size > 0 ? size : 1),
                                                                sizeof(double)));
        if (f->snode_block[s] == nullptr) {
            status = ZLMERR_NO_MEMORY;
            break;
        }
        c.work += static_cast<std::uint64_t>(size);
        // Descendants that update s: a subtree none of whose rows is a
        // column of s is skipped whole.
        std::int32_t head = 0, tail = 0;
        // s itself seeds the breadth-first walk in slot 0 and is left out of the updates, which
        // start at slot 1. Each supernode has one place in the tree, so ns slots are enough.
        queue[tail++] = s;
        while (head < tail) {
            const std::int32_t x = queue[head++];
            for (std::int32_t ch = f->snode_child[x]; ch >= 0; ch = f->snode_sibling[ch]) {
                const std::int32_t* cl = f->snode_rowlist[ch];
                const std::int32_t cr = f->snode_rows[ch];
                std::int32_t y = 0;
                while (y < cr && f->iperm[cl[y]] != kCurrentPivot) ++y;
                c.work += 3 + 2 * static_cast<std::uint64_t>(y < cr ? y + 1 : cr);
                if (y < cr) queue[tail++] = ch;
            }
        }
        for (std::int32_t q = 1; q < tail; ++q) apply_update(c, s, queue[q]);
        status = snode_factor(c, s);
        // Interchanges may have reordered rl, but it still names the same r indices, so every
        // entry set for this supernode is cleared.
        for (std::int32_t x = 0; x < r; ++x) row_map[rl[x]] = kUnvisited;
    }
    clk_charge(c.ticks, c.work);
    return status;
}

// Makes the diagonal of flagged columns smaller by delta and that of equality rows larger by rho.
// It changes newton in place, so it has to run before the factorization, and a second call shifts
// again.
void qpbar_shift_diagonal(zlmenv* env, const zlmlp* lp, qpbar_newton* newton, double delta, double rho) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    for (std::int32_t j = 0; j < n; ++j)
        if (newton->qflag[j] != 0) newton->diag[j] -= delta;
    for (std::int32_t i = 0; i < m; ++i)
        if (d->sense[i] == 'E') newton->diag[n + i] += rho;
    clk_charge(clk_current(env), static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(m));
}

// Counts the signs of the eigenvalues of D, which by Sylvester's law are those of the factored
// matrix when no pivot was set to zero. Zero pivots are counted separately.
ldl_inertia qpbar_ldl_inertia(const ldl_factor* f) {
    if (f->mode == 1 && f->supernodal != nullptr) return qpbar_sn_inertia(f->supernodal);
    ldl_inertia in{0, 0, 0};
    for (std::int32_t s = 0; s < f->nsuper; ++s) {
        const std::int32_t* pt = f->snode_pivtype[s];
        const double* b = f->snode_block[s];
        const std::int32_t r = f->snode_rows[s], p = f->snode_cols[s];
        if (pt == nullptr) continue;
        for (std::int32_t k = 0; k < p; ++k) {
            const double dk = b[static_cast<std::int64_t>(k) * r + k];
            if (pt[k] == kLdlPivot1x1) {
                if (dk > 0) ++in.positive;
                else if (dk < 0) ++in.negative;
                else ++in.zero;
            } else if (pt[k] == kLdlPivot2x2First) {
                const double bb = b[static_cast<std::int64_t>(k) * r + k + 1];
                const double cc = b[static_cast<std::int64_t>(k + 1) * r + k + 1];
                const double det = dk * cc - bb * bb;
                // A negative determinant means one eigenvalue of each sign, as for the block 0, 1,
                // 0. Otherwise the trace gives the common sign: 2, 1, 3 has determinant 5 and
                // trace 5, so both are positive.
                if (det < 0) {
                    ++in.positive;
                    ++in.negative;
                } else if (dk + cc > 0) {
                    in.positive += 2;
                } else {
                    in.negative += 2;
                }
                // Steps over the second half of the pair, which would otherwise be counted as
                // zero.
                ++k;
            } else {
                ++in.zero;
            }
        }
    }
    return in;
}

}  // namespace zelmo
