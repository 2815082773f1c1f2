// The quadratic objective over binaries: x * x = x for a binary x, so its
// square is a linear cost, and a product of a binary with a column of finite
// bounds is a new column w held at the product by two rows. The rows bound w
// only from the side the objective pushes it to: at an optimum w sits on the
// tighter of them, which equals the product at every integer value of the
// binary.
#include <algorithm>
#include <climits>
#include <cmath>

#include "env/env.hpp"
#include "mip/presolve/columns/column_passes.hpp"
#include "mip/value_lattice.hpp"
#include "presolve/lp_reductions.hpp"
#include "presolve/parallel/parallel_passes.hpp"
#include "presolve/presolve.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

bool present(const presolve_state* ps, std::int32_t j) { return ps->col_len[j] >= 0; }
bool finite_box(const presolve_state* ps, std::int32_t j) { return ps->lb[j] > -kPreInf && ps->ub[j] < kPreInf; }

void square_to_cost(presolve_state* ps, std::int32_t j, double q) {
    ps->obj[j] += 0.5 * q;
    if (ps->col_aux != nullptr) ps->col_aux[j] &= ~kAuxQuadObj;
    ++ps->coefs_changed;
}

// Binaries whose every present Q neighbour has finite bounds.
void flag_binaries(const presolve_state* ps, std::uint8_t* flag) {
    for (std::int32_t j = 0; j < ps->orig_cols; ++j) {
        flag[j] = ps->ctype[j] == 'B' && present(ps, j);
        for (std::int64_t p = ps->q_beg[j]; flag[j] && p < ps->q_beg[j] + ps->q_cnt[j]; ++p) {
            const std::int32_t i = ps->q_ind[p];
            if (i != j && present(ps, i) && !finite_box(ps, i)) flag[j] = 0;
        }
    }
}

bool makes_product(const presolve_state* ps, const std::uint8_t* flag, std::int32_t k, std::int32_t i) {
    return k < i && present(ps, k) && present(ps, i) && (flag[k] != 0 || flag[i] != 0);
}

// One bounding row of w = x_k x_i: ak x_k + ai x_i - w (sense) rhs, its
// entries behind *at (k < i < w).
void fill_row(presolve_state* ps, std::int32_t r, std::int64_t* at, std::int32_t k, double ak, std::int32_t i,
              double ai, std::int32_t w, char sense, double rhs) {
    const std::int32_t cols[3] = {k, i, w};
    const double vals[3] = {ak, ai, -1.0};
    ps->row_beg[r] = *at;
    for (int t = 0; t < 3; ++t) {
        // The rebuild keeps entries of columns with entries only: a factor
        // (or w) that had none gets its first here.
        if (ps->col_len[cols[t]] == 0) ps->col_len[cols[t]] = 1;
        ps->rw_col_ind[*at] = cols[t];
        ps->rw_val[*at] = vals[t];
        ++*at;
    }
    ps->row_end[r] = *at;
    ps->row_beg[r + 1] = *at;
    ps->row_len[r] = 3;
    ps->sense[r] = sense;
    ps->rhs[r] = rhs;
}

// The product column of entry (k, i, q) at index w with its rows r, r + 1.
int make_product(zlmenv* env, presolve_state* ps, std::int32_t k, std::int32_t i, double q, std::int32_t w,
                 std::int32_t r, std::int64_t* at) {
    const double lk = ps->lb[k], uk = ps->ub[k], li = ps->lb[i], ui = ps->ub[i];
    ps->obj[w] = q;
    if (ps->ctype[k] == 'B' && ps->ctype[i] == 'B') {
        ps->ctype[w] = 'B';
    } else {
        ps->ctype[w] = 'C';
        ps->ub[w] = uk > 0 && ui > 0 ? uk * ui : 0.0;
        ps->lb[w] = li < 0 ? li : lk < 0 ? lk : 0.0;
    }
    if (int rc = pre_push_link_record(env, ps, w, k, i, q); rc != 0) return rc;
    const double s = q * ps->obj_sense;
    if (s > 0) {
        // The objective pulls w down: the rows hold it from below.
        fill_row(ps, r, at, k, ui, i, uk, w, 'L', uk * ui);
        fill_row(ps, r + 1, at, k, li, i, lk, w, 'L', lk * li);
    } else if (s < 0) {
        fill_row(ps, r, at, k, li, i, uk, w, 'G', uk * li);
        fill_row(ps, r + 1, at, k, ui, i, lk, w, 'G', lk * ui);
    }
    return 0;
}

void free_sparse_q(zlmenv* env, presolve_state* ps) {
    mem_allocator* a = env_allocator(env);
    mem_free_and_null(a, &ps->q_beg);
    mem_free_and_null(a, &ps->q_cnt);
    mem_free_and_null(a, &ps->q_ind);
    mem_free_and_null(a, &ps->q_val);
    ps->q_nnz = 0;
}

}  // namespace

void mpre_binary_squares_to_linear(presolve_state* ps, detclock* ticks) {
    if (ps->ctype == nullptr || (ps->q_beg == nullptr && ps->q_diag == nullptr)) return;
    const std::int32_t n = ps->orig_cols;
    for (std::int32_t j = 0; j < n; ++j) {
        if (ps->ctype[j] != 'B' || !present(ps, j)) continue;
        if (ps->q_beg != nullptr) {
            const std::int64_t p = ps->q_beg[j];
            if (ps->q_cnt[j] != 1 || ps->q_ind[p] != j || ps->q_val[p] == 0.0) continue;
            square_to_cost(ps, j, ps->q_val[p]);
            ps->q_val[p] = 0.0;
            ps->q_cnt[j] = 0;
        } else {
            if (ps->q_diag[j] == 0.0) continue;
            square_to_cost(ps, j, ps->q_diag[j]);
            ps->q_diag[j] = 0.0;
        }
        pre_queue_col(ps, j);
    }
    clk_charge(ticks, 3 * static_cast<std::uint64_t>(n));
}

int mpre_linearize_qobj(zlmenv* env, presolve_state* ps) {
    if (ps->ctype == nullptr || (ps->q_beg == nullptr && ps->q_diag == nullptr)) return 0;
    if (ps->qp_use_factor != 0 || ps->qp_use_ldl != 0) return 0;
    const std::int32_t n = ps->orig_cols;
    detclock* ticks = pre_counter(env);
    if (ps->q_beg == nullptr) {
        for (std::int32_t l = 0; l < n; ++l)
            if (ps->ctype[l] == 'B' && present(ps, l) && ps->q_diag[l] != 0.0) {
                square_to_cost(ps, l, ps->q_diag[l]);
                ps->q_diag[l] = 0.0;
            }
        clk_charge(ticks, 2 * static_cast<std::uint64_t>(n));
        return 0;
    }
    env_array<std::uint8_t> flag(env, n);
    if (flag.p == nullptr) return ZLMERR_NO_MEMORY;
    flag_binaries(ps, flag.p);
    std::int64_t products = 0;
    for (std::int32_t k = 0; k < n; ++k)
        for (std::int64_t p = ps->q_beg[k]; p < ps->q_beg[k] + ps->q_cnt[k]; ++p)
            products += makes_product(ps, flag.p, k, ps->q_ind[p]);
    // Six entries per product must stay addressable by a 32-bit count.
    if (6 * products > INT32_MAX) return 0;
    const std::int32_t P = static_cast<std::int32_t>(products);
    const std::int32_t m = ps->orig_rows;
    if (int rc = pre_add_columns(env, ps, P, 'C', 0.0, 0.0, 1.0); rc != 0) return rc;
    if (int rc = pre_add_rows(env, ps, 2 * P, 'L', 0.0); rc != 0) return rc;
    if (int rc = pre_reserve_nonzeros(env, ps, 6 * products); rc != 0) return rc;
    std::int64_t at = 0;
    for (std::int32_t i = 0; i < m; ++i) at = std::max(at, ps->row_end[i]);
    std::int32_t w = n, r = m;
    std::int64_t kept = 0;
    std::uint64_t units = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int64_t beg = ps->q_beg[k], end = beg + ps->q_cnt[k];
        ps->q_beg[k] = kept;
        units += static_cast<std::uint64_t>(end - beg) + 1;
        if (!present(ps, k)) {
            ps->q_cnt[k] = 0;
            continue;
        }
        for (std::int64_t p = beg; p < end; ++p) {
            const std::int32_t i = ps->q_ind[p];
            const double q = ps->q_val[p];
            if (!(flag[k] != 0 && present(ps, i)) && flag[i] == 0) {
                if (present(ps, i)) ps->q_ind[kept] = i, ps->q_val[kept++] = q;
            } else if (i == k) {
                ps->obj[k] += 0.5 * q;
                ++ps->coefs_changed;
            } else if (k < i) {
                if (int rc = make_product(env, ps, k, i, q, w, r, &at); rc != 0) return rc;
                ++w;
                r += 2;
            }
        }
        ps->q_cnt[k] = static_cast<std::int32_t>(kept - ps->q_beg[k]);
        if (ps->q_cnt[k] == 0 && ps->col_aux != nullptr) ps->col_aux[k] &= ~kAuxQuadObj;
    }
    for (std::int32_t j = n; j < ps->orig_cols; ++j) {
        ps->q_beg[j] = kept;
        ps->q_cnt[j] = 0;
    }
    ps->q_beg[ps->orig_cols] = kept;
    ps->q_nnz = kept;
    mpre_lattice_normalize(env, ps->col_lattice, ps->ctype);
    if (kept == 0) free_sparse_q(env, ps);
    clk_charge(ticks, units);
    if (int rc = pre_rebuild_matrix(env, ps); rc != 0) return rc;
    pre_compute_activity_bounds(ps, ticks);
    return 0;
}

}  // namespace zelmo
