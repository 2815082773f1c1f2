// The quadratic objective loaded into a presolve copy in separable form:
// Q's diagonal copied when Q is separable already, or Q rewritten through
// its factor. For the factor L·D·L' of P(sQ)P' each factor column k adds a
// free column y_k with quadratic coefficient s and an equality row
// sqrt(d_k)·(x_p + sum of l·x) - y_k = 0, so that ½x'Qx = ½·s·sum y_k²
// and the barrier's normal equations stay as sparse as an LP's.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cholesky/cholesky.hpp"
#include "cholesky/ldl/ldl.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "presolve/presolve.hpp"
#include "presolve/setup_hooks.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "qp/qp_factor.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

using u64 = std::uint64_t;

// Coefficients at or below this are not written: the factor's own
// counting (rowcnt) skips the same entries, so the room reserved fits.
constexpr double kDropTol = 1e-13;

// Columns past the end of Q get 0. The value is stored without the objective sense, which
// column_value multiplies in later.
void copy_diagonal(zlmlp* lp, presolve_state* ps, detclock* counter) {
    const q_matrix* q = lp->q_obj != nullptr ? lp->q_obj->q : nullptr;
    const std::int32_t s = ps->orig_cols_total;
    for (std::int32_t j = 0; j < ps->orig_cols; ++j) {
        const double d = q != nullptr && j < s && j < q->ncols ? q->diag[j] : 0.0;
        ps->q_diag[j] = d;
        if (d != 0.0 && ps->col_aux != nullptr) ps->col_aux[j] |= kAuxQuadObj;
    }
    clk_charge(counter, 2 * static_cast<u64>(ps->orig_cols));
}

// One bounded name write behind the last one; 1012 when the buffer the
// loader sized cannot take it.
int put_name(char** names, char* buf, std::int64_t size, std::int64_t* at, std::int32_t slot, const char* format,
             long long number) {
    if (*at >= size) return ZLMERR_LIMITS_TOO_BIG;
    const int len = std::snprintf(buf + *at, static_cast<std::size_t>(size - *at), format, number);
    // len leaves out the terminator. With size 8 and 4 bytes used, "QY0" needs 4 more and fits,
    // while "QY10" needs 5 and is refused; the slot and the position then stay as they were.
    if (len < 0 || *at + len + 1 > size) return ZLMERR_LIMITS_TOO_BIG;
    names[slot] = buf + *at;
    *at += len + 1;
    return 0;
}

// Names need not lie in the buffer in slot order, so the largest end is taken, not the last one.
// "ab" at 0 and "c" at 3 give 5; no names give 0.
std::int64_t name_end(char* const* names, const char* buf, std::int32_t used) {
    std::int64_t end = 0;
    for (std::int32_t k = 0; k < used; ++k)
        if (names[k] != nullptr) {
            const std::int64_t e = names[k] - buf + static_cast<std::int64_t>(std::strlen(names[k])) + 1;
            if (e > end) end = e;
        }
    return end;
}

}  // namespace

// The numbers start at 0 for the added block. Columns and rows are handled apart, and a missing
// buffer or pointer array skips that side. The names before first_col and first_row must be in
// place already, as the new ones go behind them.
int qp_presolve_name_new(char** col_names, char* col_buf, std::int64_t col_size, std::int32_t first_col,
                         char** row_names, char* row_buf, std::int64_t row_size, std::int32_t first_row,
                         std::int32_t count) {
    if (col_buf != nullptr && col_names != nullptr) {
        std::int64_t at = name_end(col_names, col_buf, first_col);
        for (std::int32_t k = 0; k < count; ++k)
            if (int rc = put_name(col_names, col_buf, col_size, &at, first_col + k, "QY%lld", k); rc != 0) return rc;
    }
    if (row_buf != nullptr && row_names != nullptr) {
        std::int64_t at = name_end(row_names, row_buf, first_row);
        for (std::int32_t k = 0; k < count; ++k)
            if (int rc = put_name(row_names, row_buf, row_size, &at, first_row + k, "QR%lld", k); rc != 0) return rc;
    }
    return 0;
}

// Gives what is needed to size the extra room of an existing column: rowcnt is indexed by Q-column
// position, reached from the column through col_to_position. Both pointers refer to arrays held by
// lp's Q and its factor, so they must not outlive them. Both stay null when no factor matches the
// current sense.
void qp_factor_layout(zlmlp* lp, const std::int32_t** col_to_position, const std::int32_t** rowcnt) {
    *col_to_position = nullptr;
    *rowcnt = nullptr;
    const qp_q_factor* f = qp_current_factor(lp);
    if (f == nullptr || lp->q_obj->q == nullptr) return;
    *col_to_position = lp->q_obj->q->col_pos;
    *rowcnt = f->rowcnt;
}

// For sQ = [[4, 2], [2, 5]] in natural order the pivots are 4 and 4 and the multiplier is 0.5. The
// rows become 2x1 + x2 - y0 = 0 and 2x2 - y1 = 0, and y0² + y1² is 4x1² + 4x1x2 + 5x2², which is
// x'(sQ)x. orig_cols, orig_rows and orig_nnz change after the last column, so a failure while
// entries are being written leaves these counts at their old values.
int qp_presolve_cholesky_form(zlmenv* env, zlmlp* lp, presolve_state* ps, detclock* counter) {
    const qp_q_factor* f = qp_current_factor(lp);
    const q_matrix* q = lp->q_obj != nullptr ? lp->q_obj->q : nullptr;
    if (f == nullptr || q == nullptr) return ZLMERR_UNSUPPORTED_OPERATION;
    const std::int32_t n = f->dim;
    const std::int32_t n0 = ps->orig_cols, m0 = ps->orig_rows;
    // The sums are formed in 64 bits, so they cannot wrap before the comparison.
    if (n0 + static_cast<std::int64_t>(n) > ps->col_cap || m0 + static_cast<std::int64_t>(n) > ps->row_cap)
        return ZLMERR_LIMITS_TOO_BIG;
    const double s = ps->obj_sense;
    // The Q columns' entries start at their current ends, inside the room
    // the loader reserved from rowcnt.
    for (std::int32_t j = 0; j < n0; ++j) ps->q_diag[j] = 0.0;
    std::int64_t p = ps->col_beg[n0];
    env_array<std::int32_t> rows(env, n);
    env_array<double> vals(env, n);
    if (rows.p == nullptr || vals.p == nullptr) return ZLMERR_NO_MEMORY;
    u64 visited = 0, written = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t y = n0 + k, r = m0 + k;
        ps->obj[y] = 0.0;
        ps->col_map[y] = 0;
        if (ps->ctype != nullptr) ps->ctype[y] = 'C';
        if (ps->col_aux != nullptr) ps->col_aux[y] = kAuxQuadObj;
        ps->sense[r] = 'E';
        ps->rhs[r] = 0.0;
        ps->row_map[r] = 0;
        ps->row_len[r] = 0;
        int count = 0;
        qp_factor_get_column(f, k, &count, rows.p, vals.p, counter);
        visited += static_cast<u64>(count > 0 ? count : 0);
        const double d = count > 0 ? vals.p[0] : 0.0;
        // A negative or NaN pivot gives 0 here and takes the branch that fixes y. The count in
        // build skips the same pivots, which keeps rowcnt in step with the entries written below.
        const double a = d >= 0.0 ? std::sqrt(d) : 0.0;
        if (a > kDropTol) {
            ps->q_diag[y] = s;
            ps->lb[y] = -kPreInf;
            ps->ub[y] = kPreInf;
            for (int t = 0; t < count; ++t) {
                // Slot 0 holds the pivot itself, where L has a 1 on its diagonal.
                const double v = a * (t == 0 ? 1.0 : vals.p[t]);
                if (!(std::fabs(v) > kDropTol)) continue;
                // From factor position through perm to Q-column position, then through col_list to
                // the column.
                const std::int32_t j = q->col_list[f->perm[rows.p[t]]];
                // For an existing column col_len is the reserved room, while col_end and col_cnt
                // follow the entries present.
                if (ps->col_end[j] >= ps->col_beg[j] + ps->col_len[j]) return ZLMERR_LIMITS_TOO_BIG;
                const std::int64_t at = ps->col_end[j]++;
                ps->row_ind[at] = r;
                ps->mat_val[at] = v;
                ++ps->col_cnt[j];
                ++ps->row_len[r];
                ++written;
                if (ps->col_aux != nullptr) ps->col_aux[j] |= kAuxQuadObj;
            }
        } else {
            // A pivot too small to carry a square leaves y fixed at 0.
            ps->q_diag[y] = 0.0;
            ps->lb[y] = ps->ub[y] = 0.0;
        }
        if (p >= ps->nz_cap) return ZLMERR_LIMITS_TOO_BIG;
        ps->col_beg[y] = p;
        // The -1 goes in for a dropped pivot too: its row then reads -y = 0, which the fixed y
        // satisfies, and the block keeps n columns and n rows.
        ps->row_ind[p] = r;
        ps->mat_val[p] = -1.0;
        ++p;
        ps->col_end[y] = p;
        ps->col_cnt[y] = ps->col_len[y] = 1;
        ++ps->row_len[r];
        ++written;
    }
    ps->col_beg[n0 + n] = p;
    ps->orig_cols = n0 + n;
    ps->orig_rows = m0 + n;
    ps->cols_added += n;
    ps->rows_added += n;
    ps->orig_nnz += static_cast<std::int64_t>(written);
    clk_charge(counter, 5 * visited + 3 * written + 15 * static_cast<u64>(n));
    return qp_presolve_name_new(ps->col_names, ps->col_name_buf, ps->col_name_buf_size, n0, ps->row_names,
                                ps->row_name_buf, ps->row_name_buf_size, m0, n);
}

namespace {

// Appends the columns and rows of the LDL form one at a time: a column's
// entries go behind the last appended one, an existing column's into the
// room behind its own entries.
struct ldl_writer {
    presolve_state* ps;
    const q_matrix* q;
    std::int32_t n0, m0;
    std::int32_t added = 0;
    // Next free entry slot for new columns. It has to be set to the old end of the entries before
    // the first new_entries call.
    std::int64_t p = 0;
    u64 written = 0;

    // The next new column (free, with its quadratic coefficient) and its
    // row (an equality to 0), returning the column.
    std::int32_t new_column(double qdiag) {
        // Column and row are made as a pair with the same offset, which row_of depends on. As
        // row_len is cleared here, a row has to be created before an entry goes into it, or the
        // entry would drop out of the count.
        const std::int32_t y = n0 + added, r = m0 + added;
        ++added;
        ps->obj[y] = 0.0;
        ps->col_map[y] = 0;
        ps->lb[y] = -kPreInf;
        ps->ub[y] = kPreInf;
        ps->q_diag[y] = qdiag;
        if (ps->ctype != nullptr) ps->ctype[y] = 'C';
        if (ps->col_aux != nullptr) ps->col_aux[y] = kAuxQuadObj;
        ps->sense[r] = 'E';
        ps->rhs[r] = 0.0;
        ps->row_map[r] = 0;
        ps->row_len[r] = 0;
        return y;
    }
    // An entry of an existing Q column (by its Q index) in row r.
    int old_entry(std::int32_t index, std::int32_t r, double v) {
        const std::int32_t j = q->col_list[index];
        if (ps->col_end[j] >= ps->col_beg[j] + ps->col_len[j]) return ZLMERR_LIMITS_TOO_BIG;
        const std::int64_t at = ps->col_end[j]++;
        ps->row_ind[at] = r;
        ps->mat_val[at] = v;
        ++ps->col_cnt[j];
        ++ps->row_len[r];
        if (ps->col_aux != nullptr) ps->col_aux[j] |= kAuxQuadObj;
        ++written;
        return 0;
    }
    // The entries of new column y, which go in one run.
    int new_entries(std::int32_t y, const std::int32_t* rows, const double* vals, int count) {
        // Columns must come here in the order new_column returned them: entries are packed behind
        // p, and another order would leave col_beg no longer ascending.
        ps->col_beg[y] = p;
        for (int t = 0; t < count; ++t) {
            if (p >= ps->nz_cap) return ZLMERR_LIMITS_TOO_BIG;
            ps->row_ind[p] = rows[t];
            ps->mat_val[p] = vals[t];
            ++ps->row_len[rows[t]];
            ++p;
            ++written;
        }
        ps->col_end[y] = p;
        ps->col_cnt[y] = ps->col_len[y] = count;
        return 0;
    }
    std::int32_t row_of(std::int32_t y) const { return m0 + (y - n0); }
    // Asked for a whole group before its first column is made, since new_column itself checks no
    // capacity.
    bool room(int need) const { return n0 + added + need <= ps->col_cap && m0 + added + need <= ps->row_cap; }
};

}  // namespace

// Unlike the Cholesky form, this one keeps the pivot out of the row: y = x_p + sum of l·x takes
// d·s as its quadratic coefficient, so a negative pivot needs no root and an indefinite Q can be
// written. A dropped pivot adds no column or row, so the number added can be smaller than the
// order of the factor.
int qp_presolve_ldl_form(zlmenv* env, zlmlp* lp, presolve_state* ps, detclock* counter) {
    (void)env;
    const q_matrix* q = lp->q_obj != nullptr ? lp->q_obj->q : nullptr;
    const auto* f = lp->q_obj != nullptr ? static_cast<const ldl_factor*>(lp->q_obj->ldl) : nullptr;
    if (f == nullptr || q == nullptr) return ZLMERR_UNSUPPORTED_OPERATION;
    const double s = ps->obj_sense;
    ldl_writer w{ps, q, ps->orig_cols, ps->orig_rows};
    w.p = ps->col_beg[w.n0];
    for (std::int32_t j = 0; j < w.n0; ++j) ps->q_diag[j] = 0.0;
    u64 visited = 0;
    for (std::int32_t sn = 0; sn < f->nsuper; ++sn) {
        // rl turns a row of the block into an index of Q's col_list. The block is stored by
        // columns of length R, and the loop walks its P pivot columns.
        const std::int32_t* pt = f->snode_pivtype[sn];
        const std::int32_t* rl = f->snode_rowlist[sn];
        const double* blk = f->snode_block[sn];
        const std::int32_t R = f->snode_rows[sn], P = f->snode_cols[sn];
        if (pt == nullptr) continue;
        for (std::int32_t j = 0; j < P;) {
            const double* col = blk + static_cast<std::int64_t>(j) * R;
            visited += static_cast<u64>(R - j);
            if (pt[j] == kLdlPivot1x1) {
                const double d = col[j];
                // The test is on the root, so a pivot of size up to about 1e-26 is dropped.
                if (std::sqrt(std::fabs(d)) > kDropTol) {
                    if (!w.room(1)) return ZLMERR_LIMITS_TOO_BIG;
                    // With d = -4, s = 1 and one multiplier 0.5, the row is x_p + 0.5·x_i - y = 0
                    // and y has the quadratic coefficient -4.
                    const std::int32_t y = w.new_column(d * s), r = w.row_of(y);
                    if (int rc = w.old_entry(rl[j], r, 1.0); rc != 0) return rc;
                    for (std::int32_t k = j + 1; k < R; ++k)
                        if (std::fabs(col[k]) > kDropTol)
                            if (int rc = w.old_entry(rl[k], r, col[k]); rc != 0) return rc;
                    const std::int32_t rows[1] = {r};
                    const double vals[1] = {-1.0};
                    if (int rc = w.new_entries(y, rows, vals, 1); rc != 0) return rc;
                }
                j += 1;
            } else if (pt[j] == kLdlPivot2x2First) {
                const double* col2 = col + R;
                // The pivot block is [[a, b], [b, c]]. b sits just below the first pivot and
                // belongs to D, so the rows of L start at j + 2.
                const double a = col[j], b = col[j + 1], c = col2[j + 1];
                const ldl_block_split split = qpbar_split_2x2(a, b, c);
                const double l1 = split.l1, l2 = split.l2, px = split.p, py = split.q, rx = split.r, ry = split.s;
                const double det = a * c - b * b;
                const bool big1 = split.big1, big2 = split.big2, first = split.first, second = split.second;
                // z1, z2, u1, u2 in that order; rows follow their columns.
                if (!w.room(int{first} + int{second} + int{big1} + int{big2})) return ZLMERR_LIMITS_TOO_BIG;
                // z1 and z2 are the block's two entries of L'x and have no quadratic term; u1 and
                // u2 combine them along the eigenvectors and carry l1·s and l2·s. For a = c = 0
                // and b = 1 the eigenvalues are 1 and -1, and 2·z1·z2 equals the square of (z1 +
                // z2)/√2 minus that of (z1 - z2)/√2. The u columns are made before the z entries
                // are written because those also go into the u rows.
                const std::int32_t z1 = first ? w.new_column(0.0) : -1;
                const std::int32_t z2 = second ? w.new_column(0.0) : -1;
                const std::int32_t u1 = big1 ? w.new_column(l1 * s) : -1;
                const std::int32_t u2 = big2 ? w.new_column(l2 * s) : -1;
                if (z1 >= 0) {
                    const std::int32_t r = w.row_of(z1);
                    if (int rc = w.old_entry(rl[j], r, 1.0); rc != 0) return rc;
                    for (std::int32_t k = j + 2; k < R; ++k) {
                        // Under a 2 x 2 pivot the stored rows are L times D, so the multipliers
                        // come from the inverse [[c, -b], [-b, a]] / det. With a = c = 0, b = 1,
                        // det = -1 and stored values 3 and 5, z1 gets 5 and z2 gets 3.
                        const double v = (col[k] * c - col2[k] * b) / det;
                        if (std::fabs(v) > kDropTol)
                            if (int rc = w.old_entry(rl[k], r, v); rc != 0) return rc;
                    }
                }
                if (z2 >= 0) {
                    const std::int32_t r = w.row_of(z2);
                    if (int rc = w.old_entry(rl[j + 1], r, 1.0); rc != 0) return rc;
                    for (std::int32_t k = j + 2; k < R; ++k) {
                        const double v = (col2[k] * a - col[k] * b) / det;
                        if (std::fabs(v) > kDropTol)
                            if (int rc = w.old_entry(rl[k], r, v); rc != 0) return rc;
                    }
                }
                // Each z enters its own row with -1 and the u rows with its
                // eigenvector component.
                const double zc[2][2] = {{px, rx}, {py, ry}};
                const std::int32_t zs[2] = {z1, z2};
                for (int t = 0; t < 2; ++t) {
                    if (zs[t] < 0) continue;
                    std::int32_t rows[3];
                    double vals[3];
                    int count = 0;
                    rows[count] = w.row_of(zs[t]), vals[count++] = -1.0;
                    // A tiny component, or a u that was not made, is left out, so a z column has
                    // one to three entries.
                    if (u1 >= 0 && std::fabs(zc[t][0]) > kDropTol) rows[count] = w.row_of(u1), vals[count++] = zc[t][0];
                    if (u2 >= 0 && std::fabs(zc[t][1]) > kDropTol) rows[count] = w.row_of(u2), vals[count++] = zc[t][1];
                    if (int rc = w.new_entries(zs[t], rows, vals, count); rc != 0) return rc;
                }
                // The u columns follow the z columns, as they did when they were created;
                // new_entries needs that order.
                for (std::int32_t u : {u1, u2}) {
                    if (u < 0) continue;
                    const std::int32_t rows[1] = {w.row_of(u)};
                    const double vals[1] = {-1.0};
                    if (int rc = w.new_entries(u, rows, vals, 1); rc != 0) return rc;
                }
                j += 2;
            } else {
                j += 1;
            }
        }
    }
    const std::int32_t n = w.added;
    ps->col_beg[w.n0 + n] = w.p;
    ps->orig_cols = w.n0 + n;
    ps->orig_rows = w.m0 + n;
    ps->cols_added += n;
    ps->rows_added += n;
    ps->orig_nnz += static_cast<std::int64_t>(w.written);
    clk_charge(counter, 5 * visited + 3 * w.written + 15 * static_cast<u64>(n));
    return qp_presolve_name_new(ps->col_names, ps->col_name_buf, ps->col_name_buf_size, w.n0, ps->row_names,
                                ps->row_name_buf, ps->row_name_buf_size, w.m0, n);
}

// Nothing is written without q_diag or with qp_lin_binary set. The Cholesky form goes first when
// both factor flags are set. With neither, the diagonal alone is copied, which represents Q just
// when it has no off-diagonal entries.
int qp_presolve_load_q(zlmenv* env, zlmlp* lp, presolve_state* ps, detclock* counter) {
    if (ps->q_diag == nullptr || ps->qp_lin_binary) return 0;
    if (ps->qp_use_factor) return qp_presolve_cholesky_form(env, lp, ps, counter);
    if (ps->qp_use_ldl) return qp_presolve_ldl_form(env, lp, ps, counter);
    copy_diagonal(lp, ps, counter);
    return 0;
}

}  // namespace zelmo
