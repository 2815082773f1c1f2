// The cone record: the quadratic constraints of the node QCP sub-problem,
// written by the cone reformulation as x_1^2 + ... - y^2 <= 0, rewritten in
// a separable form propagation can bound. Two rewritings sharpen it. A
// member that only stands for a multiple of another column (its one row is
// a x_j + b x_k = 0) is replaced by that column with the squared ratio as
// its weight. And the pattern the reformulation leaves for a convex
// constraint with linear terms, a head h linked to a member b by h - b = W
// and defined by G h + sum c_j x_j = r, is undone: w (b^2 - h^2) = w (W^2 -
// 2 W h), and substituting h gives square, mixed and linear terms again.
#include "mip/quadratic/miqcp_counts.hpp"
#include "mip/presolve/propagation/cone_record.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/mip_solve_state.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Builds, copies and frees a record of quadratic constraints split into square, mixed and linear
// terms, with a map from columns to constraints. mpre_cone_build puts the head of each constraint
// first, replaces members tied to another column, looks for the parabolic pattern, rewrites the
// constraints that have it and fills the map last. Without a pattern the linear part stays null
// and sq_begin is the same array as orig_begin, which cloning and freeing must respect. The
// finished record goes into a slot of the solve state, together with its free function.
constexpr double kTiny = 1e-10;

// Copies an optional array: a null source gives a null copy and counts as success, so false means
// only that memory ran out.
template <class T>
bool copy_of(zlmenv* env, T** dst, const T* src, std::int64_t n) {
    if (src == nullptr) {
        *dst = nullptr;
        return true;
    }
    if (!mem_env_take(env, dst, n)) return false;
    if (n > 0) std::memcpy(*dst, src, static_cast<std::size_t>(n) * sizeof(T));
    return true;
}

// The optional linear part: begin arrays for mixed and linear terms, their
// arrays and the right-hand sides.
bool take_linear_part(zlmenv* env, cone_record* c, std::int64_t nmixed, std::int64_t nlinear) {
    // sq_begin comes last on purpose. Until then it shares orig_begin, so if the chain fails there
    // is no separate array that a caller would lose by pointing it back.
    return mem_env_take(env, &c->mx_begin, c->ncons + 1) && mem_env_take(env, &c->mx_lcoef, nmixed) &&
           mem_env_take(env, &c->lin_begin, c->ncons + 1) && mem_env_take(env, &c->lin_col, nlinear) &&
           mem_env_take(env, &c->lin_coef, nlinear) && mem_env_take(env, &c->con_rhs, c->ncons) &&
           mem_env_take(env, &c->sq_begin, c->ncons + 1);
}

}  // namespace

// Makes a record with room for nterms terms and no linear part. The contents of the arrays are
// left to the caller, who also has to write the begins.
int mpre_cone_create(zlmenv* env, cone_record** out, std::int32_t ncols, std::int32_t ncons, std::int64_t nterms) {
    *out = nullptr;
    // Zeroed memory makes each pointer null, so mpre_cone_free can be called on a record that is
    // only partly built.
    auto* c = static_cast<cone_record*>(mem_env_calloc(env, 1, sizeof(cone_record)));
    if (c == nullptr) return ZLMERR_NO_MEMORY;
    double feastol = 1e-6;
    param_get_dbl(env, ZLM_PARAM_EPRHS, &feastol);
    c->feastol = feastol;
    c->zerotol = 1e-10;
    c->ncons = ncons;
    c->ncols = ncols;
    c->nterms = nterms;
    if (!mem_env_take(env, &c->orig_begin, static_cast<std::int64_t>(ncons) + 1) ||
        !mem_env_take(env, &c->orig_col, nterms) || !mem_env_take(env, &c->sq_col, nterms) ||
        !mem_env_take(env, &c->sq_coef, nterms)) {
        mpre_cone_free(env, &c);
        return ZLMERR_NO_MEMORY;
    }
    // Square terms start out in the same places as the original terms; only the linear part gives
    // them begins of their own.
    c->sq_begin = c->orig_begin;
    *out = c;
    return 0;
}

void mpre_cone_free(zlmenv* env, cone_record** record) {
    if (record == nullptr || *record == nullptr) return;
    cone_record* c = *record;
    // Frees a separate sq_begin only, as the shared one goes with orig_begin. mx_col and mx_qcoef
    // aren't freed either: they point into sq_col and sq_coef.
    if (c->sq_begin != c->orig_begin) mem_free_env(env, &c->sq_begin);
    c->sq_begin = nullptr;
    mem_free_env(env, &c->orig_begin);
    mem_free_env(env, &c->orig_col);
    mem_free_env(env, &c->sq_col);
    mem_free_env(env, &c->sq_coef);
    mem_free_env(env, &c->mx_begin);
    mem_free_env(env, &c->mx_lcoef);
    mem_free_env(env, &c->lin_begin);
    mem_free_env(env, &c->lin_col);
    mem_free_env(env, &c->lin_coef);
    mem_free_env(env, &c->con_rhs);
    mem_free_env(env, &c->col_con_begin);
    mem_free_env(env, &c->col_con);
    mem_free_env(env, record);
}

// Lets a slot free its content through a void pointer. Only the local copy of the pointer is reset
// by the call.
void mpre_cone_free_content(zlmenv* env, void* record) {
    auto* c = static_cast<cone_record*>(record);
    mpre_cone_free(env, &c);
}

// Deep copy; *out stays null unless the whole copy succeeds.
int mpre_cone_clone(zlmenv* env, cone_record** out, const cone_record* src) {
    *out = nullptr;
    cone_record* c = nullptr;
    if (int rc = mpre_cone_create(env, &c, src->ncols, src->ncons, src->nterms); rc != 0) return rc;
    const std::int64_t m1 = static_cast<std::int64_t>(src->ncons) + 1;
    std::memcpy(c->orig_begin, src->orig_begin, static_cast<std::size_t>(m1) * sizeof(std::int64_t));
    std::memcpy(c->orig_col, src->orig_col, static_cast<std::size_t>(src->nterms) * sizeof(std::int32_t));
    std::memcpy(c->sq_col, src->sq_col, static_cast<std::size_t>(src->nterms) * sizeof(std::int32_t));
    std::memcpy(c->sq_coef, src->sq_coef, static_cast<std::size_t>(src->nterms) * sizeof(double));
    c->cut_status = src->cut_status;
    c->aux_word = src->aux_word;
    c->cutloop_relaxed = src->cutloop_relaxed;
    c->feastol = src->feastol;
    c->zerotol = src->zerotol;
    bool ok = true;
    // lin_begin tells whether the source has the linear part. Its array lengths aren't stored and
    // are read from the last entry of each begin array.
    if (src->lin_begin != nullptr) {
        const std::int64_t nmixed = src->mx_begin[src->ncons], nlinear = src->lin_begin[src->ncons];
        // Here the copy gives up the begins shared with orig_begin for its own, as the source's
        // squares were compacted and no longer start where the original terms do.
        ok = copy_of(env, &c->sq_begin, src->sq_begin, m1) && copy_of(env, &c->mx_begin, src->mx_begin, m1) &&
             copy_of(env, &c->mx_lcoef, src->mx_lcoef, nmixed) && copy_of(env, &c->lin_begin, src->lin_begin, m1) &&
             copy_of(env, &c->lin_col, src->lin_col, nlinear) && copy_of(env, &c->lin_coef, src->lin_coef, nlinear) &&
             copy_of(env, &c->con_rhs, src->con_rhs, src->ncons);
        // When the copy of sq_begin itself failed, the shared array is put back before the record
        // is freed.
        if (!ok && c->sq_begin == nullptr) c->sq_begin = c->orig_begin;
        if (ok) {
            // The mixed terms again follow the square terms.
            const std::int64_t nsq = src->sq_begin[src->ncons];
            // These have to be derived from the copy's own arrays; the source's pointers would
            // lead into the source's memory.
            c->mx_col = c->sq_col + nsq;
            c->mx_qcoef = c->sq_coef + nsq;
        }
    }
    // The map is optional: a record built for no constraints has none.
    if (ok && src->col_con_begin != nullptr) {
        const std::int64_t nmap = src->col_con_begin[src->ncols];
        ok = copy_of(env, &c->col_con_begin, src->col_con_begin, static_cast<std::int64_t>(src->ncols) + 1) &&
             copy_of(env, &c->col_con, src->col_con, nmap);
    }
    if (!ok) {
        mpre_cone_free(env, &c);
        return ZLMERR_NO_MEMORY;
    }
    *out = c;
    return 0;
}

const cone_record* mpre_cone_of(const mip_solve_state* state) {
    return static_cast<const cone_record*>(state->cone_record_slot.current);
}

namespace {

// The sub-problem's matrix by rows, for the two-entry rows the rewritings
// look at.
struct row_copy {
    std::vector<std::int64_t> begin;
    std::vector<std::int32_t> col;
    std::vector<double> val;
};

// Counting transpose of the column matrix. Entries per row are counted one place ahead and summed,
// so row lengths 2, 0, 3 give begins 0, 2, 2, 5. Columns are visited in rising order, so each
// row's entries are sorted by column.
void transpose(const lp_data* d, row_copy* r) {
    const std::int32_t m = d->nrows, n = d->ncols;
    r->begin.assign(static_cast<std::size_t>(m) + 1, 0);
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) ++r->begin[d->matind[p] + 1];
    for (std::int32_t i = 0; i < m; ++i) r->begin[i + 1] += r->begin[i];
    r->col.resize(static_cast<std::size_t>(r->begin[m]));
    r->val.resize(static_cast<std::size_t>(r->begin[m]));
    // A moving copy of the row starts, so that begin itself is still correct after the filling.
    std::vector<std::int64_t> at(r->begin.begin(), r->begin.end() - 1);
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
            const std::int64_t q = at[d->matind[p]]++;
            r->col[q] = j;
            r->val[q] = d->matval[p];
        }
}

struct pattern {
    std::int32_t link_row = -1;
    // Stays -1 when the constraint has no usable pattern; the rewriting step tests this field
    // alone.
    std::int32_t def_row = -1;
    std::int32_t head = -1;
    std::int32_t member = -1;  // b
    double G = 0;
    double weight = 0;  // the weight of b (minus the head's)
    // Entries of the defining row, besides h and b, that are members of the constraint too. They
    // will become mixed terms.
    std::int64_t count = 0;
};

}  // namespace

// Empties the slot first, so a failure on the way leaves no record rather than an outdated one.
// Returns 0 or a memory error.
int mpre_cone_build(zlmenv* env, const zlmlp* qcp, mip_solve_state* state) {
    bc_slot_set_with(env, &state->cone_record_slot, nullptr, mpre_cone_free_content);
    const lp_data* d = qcp->data;
    const qconstr_set* set = qcp->qconstrs;
    const std::int32_t ncons = set != nullptr ? set->count : 0;
    std::int64_t nterms = 0;
    for (std::int32_t q = 0; q < ncons; ++q) nterms += set->items[q]->quad_count;
    cone_record* c = nullptr;
    if (int rc = mpre_cone_create(env, &c, d->ncols, ncons, nterms); rc != 0) return rc;
    if (ncons > 0) miqcp_count(miqcp_test_branches.cone_records);
    detclock* ticks = clk_current(env);
    std::uint64_t units = 0;
    // The term columns, the head swapped to the front.
    std::int64_t at = 0;
    for (std::int32_t q = 0; q < ncons; ++q) {
        const qconstr* k = set->items[q];
        c->orig_begin[q] = at;
        // Brings a constraint written with the opposite sense to the <= form, in which the head is
        // the term with coefficient -1.
        const double s = k->sense == 'L' ? 1.0 : -1.0;
        std::int64_t head = -1;
        for (std::int64_t t = 0; t < k->quad_count; ++t) {
            c->orig_col[at + t] = k->quad_col[t];
            if (head < 0 && k->quad_val[t] * s == -1.0) head = t;
        }
        // Keeps the head at orig_begin[q], where the later steps look for it; at position 0 it is
        // already in place.
        if (head > 0) std::swap(c->orig_col[at], c->orig_col[at + head]);
        at += k->quad_count;
        units += 2 * static_cast<std::uint64_t>(k->quad_count);
    }
    c->orig_begin[ncons] = at;
    if (ncons == 0) {
        clk_charge(ticks, units);
        // Without constraints an empty record is still stored, with neither a linear part nor a
        // column map.
        bc_slot_set_with(env, &state->cone_record_slot, c, mpre_cone_free_content);
        return 0;
    }
    row_copy rows;
    transpose(d, &rows);
    units += 2 * static_cast<std::uint64_t>(rows.begin.back());
    auto row_len = [&](std::int32_t i) { return rows.begin[i + 1] - rows.begin[i]; };
    // Members standing for a multiple of another column: a member whose one
    // entry lies in an equality a_j x_j + a_k x_k = 0. Only an equality
    // ties the two; a two-entry inequality (a binary beside an integer after
    // coefficient strengthening, x + y >= 0) leaves the member free of k.
    for (std::int32_t q = 0; q < ncons; ++q) {
        for (std::int64_t t = c->orig_begin[q]; t < c->orig_begin[q + 1]; ++t) {
            std::int32_t j = c->orig_col[t];
            double w = 1.0;
            // The column has no other row, so this one row says all that the linear constraints
            // know of it besides its bounds.
            if (d->matcnt[j] == 1) {
                const std::int64_t p = d->matbeg[j];
                const std::int32_t i = d->matind[p];
                if (d->sense[i] == 'E' && row_len(i) == 2 && std::fabs(d->rhs[i]) < kTiny) {
                    const std::int64_t e = rows.begin[i];
                    const std::int64_t other = rows.col[e] == j ? e + 1 : e;
                    const std::int32_t k = rows.col[other];
                    const double ak = rows.val[other], aj = d->matval[p];
                    // If both columns occur in this row only, just the one with the higher index
                    // is replaced: of 3 and 7, 7 becomes 3 and 3 stays. Without the test the two
                    // would trade places.
                    if (k != j && (k < j || d->matcnt[k] > 1) && std::fabs(ak) > kTiny) {
                        j = k;
                        // For 2 x_j - 6 x_k = 0, x_j = 3 x_k and the weight is 9. The sign of the
                        // ratio vanishes in the square.
                        w = (ak / aj) * (ak / aj);
                    }
                }
            }
            c->sq_col[t] = j;
            // Weights come from w alone and not from quad_val, so this relies on squares with
            // coefficient 1 and a head with -1. After the swap above the head is the first term,
            // hence the minus sign there.
            c->sq_coef[t] = t == c->orig_begin[q] ? -w : w;
            units += 4;
        }
    }
    // The parabolic pattern.
    std::vector<pattern> found(static_cast<std::size_t>(ncons));
    // Place of a column among the terms of the constraint at hand, -1 for the rest. Shared by the
    // constraints, so each must reset its own entries when done, or the next would see false
    // members.
    std::vector<std::int64_t> pos(static_cast<std::size_t>(d->ncols), -1);
    std::int64_t nmixed = 0, nlinear = 0, nsquare = 0;
    bool any = false;
    for (std::int32_t q = 0; q < ncons; ++q) {
        const std::int64_t b0 = c->orig_begin[q], b1 = c->orig_begin[q + 1];
        const std::int32_t h = c->sq_col[b0];
        pattern& f = found[q];
        // The pattern needs a head and at least one member, and h has to lie in two rows: the link
        // and the one that defines it.
        if (b1 - b0 >= 2 && d->matcnt[h] > 1) {
            for (std::int64_t t = b0; t < b1; ++t) pos[c->sq_col[t]] = t;
            const double wh = c->sq_coef[b0];
            // The link row h - b = W.
            for (std::int64_t p = d->matbeg[h]; p < d->matbeg[h] + d->matcnt[h] && f.link_row < 0; ++p) {
                const std::int32_t i = d->matind[p];
                units += 3;
                if (d->sense[i] != 'E' || row_len(i) != 2) continue;
                const std::int64_t e = rows.begin[i];
                const std::int64_t other = rows.col[e] == h ? e + 1 : e;
                const std::int32_t b = rows.col[other];
                if (b == h || pos[b] < 0 || pos[b] == b0) continue;
                // The coefficients must cancel, so that the row fixes the difference h - b, and so
                // must the weights, so that the two squares reduce to w (b^2 - h^2). A scaled row
                // such as 2 h - 2 b = 6 passes as well.
                if (std::fabs(d->matval[p] + rows.val[other]) < kTiny && std::fabs(wh + c->sq_coef[pos[b]]) < kTiny) {
                    f.link_row = i;
                    f.member = b;
                    f.weight = c->sq_coef[pos[b]];
                }
            }
            // The row that defines h: the 'E' row with the most other terms.
            if (f.link_row >= 0) {
                for (std::int64_t p = d->matbeg[h]; p < d->matbeg[h] + d->matcnt[h]; ++p) {
                    const std::int32_t i = d->matind[p];
                    if (i == f.link_row || d->sense[i] != 'E') continue;
                    std::int64_t cnt = 0;
                    for (std::int64_t e = rows.begin[i]; e < rows.begin[i + 1]; ++e) {
                        const std::int32_t y = rows.col[e];
                        if (y != h && y != f.member && pos[y] >= 0) ++cnt;
                    }
                    units += 2 * static_cast<std::uint64_t>(row_len(i));
                    // Strictly greater, so the first of several equal rows wins, and a row that
                    // shares no further member with the constraint is never taken.
                    if (cnt > f.count) {
                        f.count = cnt;
                        f.def_row = i;
                        f.G = d->matval[p];
                    }
                    // With two entries in h's column the one other row decides.
                    if (d->matcnt[h] == 2) break;
                }
            }
            for (std::int64_t t = b0; t < b1; ++t) pos[c->sq_col[t]] = -1;
        }
        if (f.def_row >= 0 && std::fabs(f.G) > kTiny) {
            f.head = h;
            any = true;
            // Of the defining row, h drops out and the members become mixed; the rest is linear. A
            // row of 6 entries with h and 2 members gives 3 linear and 2 mixed terms. An entry of
            // b counts as linear, since its square disappears.
            nlinear += row_len(f.def_row) - f.count - 1;
            nmixed += f.count;
            nsquare += (b1 - b0) - f.count - 2;
        } else {
            // Also drops a row that was found but has a G too close to 0 to divide by.
            f.def_row = -1;
            nsquare += b1 - b0;
        }
    }
    if (any) {
        if (!take_linear_part(env, c, nmixed, nlinear)) {
            // The failed chain can't have left a separate sq_begin, so sharing orig_begin again is
            // what lets the free routine tell that there is only one array.
            c->sq_begin = c->orig_begin;
            mpre_cone_free(env, &c);
            return ZLMERR_NO_MEMORY;
        }
        // Squares first, compacted, then the mixed terms behind them.
        std::vector<std::int32_t> sq_col(c->sq_col, c->sq_col + nterms);
        std::vector<double> sq_coef(c->sq_coef, c->sq_coef + nterms);
        // Collected apart because their place behind the squares is known only once the squares of
        // the last constraint are counted.
        std::vector<std::int32_t> mx_col;
        std::vector<double> mx_q;
        std::int64_t s_at = 0, l_at = 0, m_at = 0;
        for (std::int32_t q = 0; q < ncons; ++q) {
            const std::int64_t b0 = c->orig_begin[q], b1 = c->orig_begin[q + 1];
            const pattern& f = found[q];
            // Begins are written before the terms. A constraint that adds no mixed or linear terms
            // gets an empty range, as the next begin is the same.
            c->sq_begin[q] = s_at;
            c->mx_begin[q] = m_at;
            c->lin_begin[q] = l_at;
            if (f.def_row < 0) {
                for (std::int64_t t = b0; t < b1; ++t) {
                    c->sq_col[s_at] = sq_col[t];
                    c->sq_coef[s_at++] = sq_coef[t];
                }
                continue;
            }
            for (std::int64_t t = b0; t < b1; ++t) pos[sq_col[t]] = t;
            // w (b^2 - h^2) = w W (W - 2 h) and h = (r - sum c_j x_j) / G.
            const double a_h = [&] {
                for (std::int64_t e = rows.begin[f.link_row]; e < rows.begin[f.link_row + 1]; ++e)
                    if (rows.col[e] == f.head) return rows.val[e];
                return 1.0;
            }();
            // Dividing by h's own coefficient allows for scaled or negated link rows: -2 h + 2 b =
            // -6 gives W = 3.
            const double W = d->rhs[f.link_row] / a_h;
            const double w = f.weight, G = f.G, r2 = d->rhs[f.def_row];
            // The constant part of w W (W - 2 h), moved to the right side. With w = 1, W = 2, G =
            // 1 and r = 5 it is (10 - 2) * 2 = 16. For h + 3 x = 5 the left side gets 12 x, and (3
            // - 3 x)^2 - (5 - 3 x)^2 <= 0 is indeed 12 x <= 16.
            c->con_rhs[q] = w * (2 * r2 / G - W) * W;
            // Marks the terms that no longer stand as plain squares: the head and b, used up by
            // the identity, and the members that turn into mixed terms.
            std::vector<std::uint8_t> gone(static_cast<std::size_t>(b1 - b0), 0);
            gone[0] = 1;
            gone[pos[f.member] - b0] = 1;
            for (std::int64_t e = rows.begin[f.def_row]; e < rows.begin[f.def_row + 1]; ++e) {
                const std::int32_t y = rows.col[e];
                if (y == f.head) continue;
                const double lin = 2 * w * W * rows.val[e] / G;
                // A column outside the constraint has no square to join, and b has lost its own,
                // so both are purely linear.
                if (pos[y] < 0 || y == f.member) {
                    c->lin_col[l_at] = y;
                    c->lin_coef[l_at++] = lin;
                } else {
                    mx_col.push_back(y);
                    // A mixed term keeps the weight of its square beside the new linear
                    // coefficient, so that q x^2 + l x can be bounded as one function of x instead
                    // of two separate parts.
                    mx_q.push_back(sq_coef[pos[y]]);
                    c->mx_lcoef[m_at++] = lin;
                    gone[pos[y] - b0] = 1;
                }
            }
            for (std::int64_t t = b0; t < b1; ++t) {
                // Has to come before the skip, or the places of removed terms would stay set for
                // the next constraint.
                pos[sq_col[t]] = -1;
                if (gone[t - b0]) continue;
                c->sq_col[s_at] = sq_col[t];
                c->sq_coef[s_at++] = sq_coef[t];
            }
            units += 6 * static_cast<std::uint64_t>(b1 - b0 + row_len(f.def_row));
        }
        c->sq_begin[ncons] = s_at;
        c->mx_begin[ncons] = m_at;
        c->lin_begin[ncons] = l_at;
        // The mixed terms fit behind the squares without more memory, since each takes the place
        // of a square that was removed. mx_begin counts from mx_col, not from sq_col.
        c->mx_col = c->sq_col + s_at;
        c->mx_qcoef = c->sq_coef + s_at;
        std::copy(mx_col.begin(), mx_col.end(), c->mx_col);
        std::copy(mx_q.begin(), mx_q.end(), c->mx_qcoef);
    }
    // The column map.
    const std::int32_t n = d->ncols;
    if (!mem_env_take(env, &c->col_con_begin, static_cast<std::int64_t>(n) + 1)) {
        mpre_cone_free(env, &c);
        return ZLMERR_NO_MEMORY;
    }
    std::fill(c->col_con_begin, c->col_con_begin + n + 1, 0);
    // Visits each constraint's square, linear and mixed terms with their columns. It runs twice,
    // to count and to fill, and both runs must see the same terms or the map would overflow its
    // ranges.
    auto each_term = [&](auto f) {
        for (std::int32_t q = 0; q < ncons; ++q) {
            for (std::int64_t t = c->sq_begin[q]; t < c->sq_begin[q + 1]; ++t) f(q, c->sq_col[t]);
            if (c->lin_begin != nullptr) {
                for (std::int64_t t = c->lin_begin[q]; t < c->lin_begin[q + 1]; ++t) f(q, c->lin_col[t]);
                for (std::int64_t t = c->mx_begin[q]; t < c->mx_begin[q + 1]; ++t) f(q, c->mx_col[t]);
            }
        }
    };
    // Counts one place ahead, so that the sums in the next step turn the counts into starts.
    each_term([&](std::int32_t, std::int32_t j) { ++c->col_con_begin[j + 1]; });
    for (std::int32_t j = 0; j < n; ++j) c->col_con_begin[j + 1] += c->col_con_begin[j];
    if (!mem_env_take(env, &c->col_con, c->col_con_begin[n])) {
        mpre_cone_free(env, &c);
        return ZLMERR_NO_MEMORY;
    }
    std::vector<std::int64_t> fill(c->col_con_begin, c->col_con_begin + n);
    // Constraints are listed in rising order for each column. One that holds a column in two
    // terms, as when two members were replaced by the same column, is listed twice.
    each_term([&](std::int32_t q, std::int32_t j) { c->col_con[fill[j]++] = q; });
    units += 3 * static_cast<std::uint64_t>(c->col_con_begin[n]) + static_cast<std::uint64_t>(n);
    clk_charge(ticks, units);
    // The record is stored only now that it is complete; the failure paths before this free it
    // themselves.
    bc_slot_set_with(env, &state->cone_record_slot, c, mpre_cone_free_content);
    return 0;
}

}  // namespace zelmo
