// Loading the presolve copy: the arrays of a fresh presolve_state filled
// from the problem presolve works on (right-hand sides, senses, bounds,
// types, objective, the matrix by columns and by rows, names, flag words,
// the quadratic objective and the value lattice), and the internal entry
// that sizes and allocates a state for it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/env.hpp"
#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "mip/core_presolve.hpp"
#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "mip/value_lattice.hpp"
#include "presolve/presolve.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "presolve/propagation/prop_engine.hpp"
#include "presolve/setup_hooks.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "qp/qp.hpp"
#include "runtime/threads_count.hpp"
#include "runtime/locks.hpp"

namespace zelmo {

// What loading asks of the quadratic-constraint store besides loading and
// freeing its record: the entries its constraints add to column j, its
// objective terms (added to obj over n columns, the constant returned),
// and of the per-column table it hangs on the state: clearing its counts
// and values over n columns, and the count of column j.
std::int32_t qc_presolve_record_room(const void* record, std::int32_t j);
double qc_presolve_record_objective(const void* record, double* obj, std::int32_t n);
void qc_presolve_info_reset(qc_presolve_info* info, std::int32_t n);
std::int32_t qc_presolve_info_count(const qc_presolve_info* info, std::int32_t j);

namespace {

// Longest slot count of one column (entries plus reserved room).
constexpr std::int64_t kMaxColumnSlots = 2100000000;
// Bit of the third pass-skip word that keeps the column links out.
constexpr std::uint64_t kSkipLinkForest = 0x40;
// Bytes of a generated name ("Rg", "QU", ... with up to 14 digits and NUL).
constexpr std::int64_t kGeneratedNameBytes = 17;

// Bytes the names take, terminators included (a missing name counts 1).
std::int64_t name_bytes(char* const* names, std::int32_t count) {
    std::int64_t total = 0;
    for (std::int32_t k = 0; k < count; ++k)
        total += (names[k] != nullptr ? static_cast<std::int64_t>(std::strlen(names[k])) : 0) + 1;
    return total;
}

// Copies the names one behind the other, in index order: for a compact
// store each name lands at its offset in the problem's store. Returns the
// offset behind the last name's terminator.
std::int64_t copy_names(char** names, char* buf, char* const* src_names, std::int32_t count) {
    std::int64_t at = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        const char* src = src_names[k] != nullptr ? src_names[k] : "";
        const std::size_t len = std::strlen(src);
        std::memcpy(buf + at, src, len + 1);
        names[k] = buf + at;
        at += static_cast<std::int64_t>(len) + 1;
    }
    return at;
}

void load_q_matrix(presolve_state* ps, const q_matrix* q, std::int32_t s, std::int32_t n) {
    std::int64_t p = 0;
    for (std::int32_t j = 0; j < s; ++j) {
        ps->q_beg[j] = p;
        const std::int32_t cnt = q != nullptr && j < q->ncols ? q->cnt[j] : 0;
        ps->q_cnt[j] = cnt;
        for (std::int32_t k = 0; k < cnt; ++k) {
            ps->q_ind[p] = q->ind[q->beg[j] + k];
            ps->q_val[p] = q->val[q->beg[j] + k];
            ++p;
        }
        if (cnt > 0 && ps->col_aux != nullptr) ps->col_aux[j] |= kAuxQuadObj;
    }
    if (s == 0) {
        ps->q_beg[0] = 0;
        ps->q_cnt[0] = 0;
    }
    for (std::int32_t j = s; j < n; ++j) {
        ps->q_beg[j] = j > 0 ? ps->q_beg[j - 1] : 0;
        ps->q_cnt[j] = 0;
    }
}

// The quadratic constraints into the copy: from the set-up's record when
// there is one (taken over and freed), else an empty per-column table; then
// every column that occurs in a constraint is flagged.
int load_qconstrs(zlmenv* env, presolve_state* ps, void** record, std::int32_t n) {
    if (record == nullptr || *record == nullptr) {
        qc_presolve_info_reset(ps->qc_info, n);
    } else {
        if (int rc = qc_presolve_load(env, ps, *record); rc != 0) return rc;
        ps->obj_offset += qc_presolve_record_objective(*record, ps->obj, n);
        qc_presolve_record_free(env, record);
    }
    if (ps->col_aux != nullptr)
        for (std::int32_t j = 0; j < ps->orig_cols; ++j)
            if (qc_presolve_info_count(ps->qc_info, j) > 0) ps->col_aux[j] |= kAuxQuadCon;
    clk_charge(pre_counter(env), 2 * static_cast<std::uint64_t>(ps->orig_cols));
    return 0;
}

// Bound propagation over the problem before it is loaded: tightened bounds
// into the state's bound arrays, redundant rows marked in the row map. The
// nonzeros then count only the entries of the rows that stay.
int basic_presolve_at_setup(zlmenv* env, zlmlp* lp, presolve_state* ps, std::int32_t m) {
    mem_allocator* a = env_allocator(env);
    int* rstat = blk_calloc<int>(a, std::max(m, 1));
    if (rstat == nullptr) return ZLMERR_NO_MEMORY;
    const int rc = pre_basic_presolve(env, lp, ps->lb, ps->ub, rstat);
    if (rc == 0) {
        for (std::int32_t i = 0; i < m; ++i) ps->row_map[i] = rstat[i] == 1 ? -1 : 0;
        const lp_data* d = lp->data;
        std::int64_t nnz = 0;
        const std::int32_t n = std::max(d->ncols_rng, d->ncols);
        for (std::int32_t j = 0; j < n; ++j)
            for (std::int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) nnz += rstat[d->matind[q]] != 1;
        ps->orig_nnz = nnz;
        clk_charge(pre_counter(env), 2 * static_cast<std::uint64_t>(m) + static_cast<std::uint64_t>(nnz));
    }
    mem_free(a, rstat);
    return rc;
}

}  // namespace

int pre_load_copy(zlmenv* env, zlmlp* lp, presolve_state* ps, lp_data* d, std::int32_t m,
                  std::int32_t n, std::int32_t presolved_at_setup, const double* lb_copy,
                  const double* ub_copy, void** qc_record) {
    detclock* counter = pre_counter(env);
    const std::int32_t s = d->ncols;
    // Rows: a ranged row is an equality with its range column.
    for (std::int32_t i = 0; i < m; ++i) {
        ps->rhs[i] = d->rhs[i];
        ps->sense[i] = d->sense[i] == 'R' ? 'E' : d->sense[i];
        ps->row_len[i] = 0;
        if (!presolved_at_setup) ps->row_map[i] = 0;
    }
    // Bounds.
    if (lb_copy != nullptr && ub_copy != nullptr) {
        std::copy(lb_copy, lb_copy + s, ps->lb);
        std::copy(ub_copy, ub_copy + s, ps->ub);
        for (std::int32_t j = 0; j < s; ++j) {
            if (ps->lb[j] > d->lb[j] + 1e-10) ++ps->bound_changes;
            if (ps->ub[j] < d->ub[j] - 1e-10) ++ps->bound_changes;
        }
    } else if (presolved_at_setup && ps->is_mip) {
        for (std::int32_t j = 0; j < s; ++j) {
            if (ps->lb[j] > d->lb[j] + 1e-10) ++ps->bound_changes;
            if (ps->ub[j] < d->ub[j] - 1e-10) ++ps->bound_changes;
        }
    } else {
        std::copy(d->lb, d->lb + s, ps->lb);
        std::copy(d->ub, d->ub + s, ps->ub);
    }
    std::copy(d->lb + s, d->lb + n, ps->lb + s);
    std::copy(d->ub + s, d->ub + n, ps->ub + s);
    // Column types: integer bounds rounded, binaries clipped to [0, 1].
    if (ps->ctype != nullptr) {
        for (std::int32_t j = 0; j < n; ++j) ps->ctype[j] = j < s && d->ctype != nullptr ? d->ctype[j] : 'C';
        mip_round_type_bounds(env, ps->lb, ps->ub, ps->ctype, s);
        for (std::int32_t j = 0; j < s; ++j) {
            if (ps->ctype[j] != 'B') continue;
            ps->lb[j] = std::max(ps->lb[j], 0.0);
            ps->ub[j] = std::min(ps->ub[j], 1.0);
        }
    }
    clk_charge(counter, 4 * static_cast<std::uint64_t>(m) + 6 * static_cast<std::uint64_t>(n));
    // Benders partition: the range columns belong to the master.
    if (ps->benders_part != nullptr && n > s) {
        if (int rc = blk_resize(env_allocator(env), &ps->benders_part, n); rc != 0) return rc;
        std::fill(ps->benders_part + s, ps->benders_part + n, 0);
        ps->benders_count = n;
    }
    // Flag words.
    if (ps->col_aux != nullptr) {
        std::fill(ps->col_aux, ps->col_aux + ps->col_cap, 0);
        if (const protected_cols_record* pc = lp->protected_cols; pc != nullptr && pc->cols != nullptr)
            for (std::int32_t k = 0; k < pc->count; ++k)
                if (pc->cols[k] >= 0 && pc->cols[k] < n) ps->col_aux[pc->cols[k]] = 1;
        if (int rc = pre_load_ties(env, lp, ps, s, counter); rc != 0) return rc;
    }
    // Room reserved behind each column for the entries a later rewriting
    // puts there: of Q through its factor, or of the quadratic constraints.
    const bool has_q = ps->q_diag != nullptr || ps->q_beg != nullptr;
    const std::int32_t* col_factor = nullptr;
    const std::int32_t* factor_extra = nullptr;
    if (has_q && (ps->qp_use_factor || ps->qp_use_ldl)) {
        auto* layout = ps->qp_use_factor ? qp_factor_layout : qpbar_ldl_layout;
        if (layout == nullptr) return ZLMERR_UNSUPPORTED_OPERATION;
        layout(lp, &col_factor, &factor_extra);
    }
    const void* qc_rec = !has_q && qc_record != nullptr ? *qc_record : nullptr;
    // Columns, in one pass over the matrix: tiny values and entries of
    // rows the set-up found redundant are dropped.
    std::int64_t p = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        ps->col_beg[j] = p;
        ps->obj[j] = d->obj[j];
        ps->col_map[j] = 0;
        const std::int64_t end = d->matbeg[j] + d->matcnt[j];
        for (std::int64_t q = d->matbeg[j]; q < end; ++q) {
            const double a = d->matval[q];
            const std::int32_t i = d->matind[q];
            if (!(std::fabs(a) > kPreZero) || ps->row_map[i] < 0) continue;
            ps->row_ind[p] = i;
            ps->mat_val[p] = a;
            ++p;
            ++ps->row_len[i];
        }
        // The entries end here; the room a rewriting fills later lies
        // between this end and the next column's begin, so nothing reads it
        // before it is written.
        const std::int64_t filled = p;
        if (qc_rec != nullptr) p += qc_presolve_record_room(qc_rec, j);
        else if (col_factor != nullptr && factor_extra != nullptr && col_factor[j] >= 0)
            p += factor_extra[col_factor[j]];
        if (p - ps->col_beg[j] > kMaxColumnSlots) return ZLMERR_LIMITS_TOO_BIG;
        ps->col_len[j] = static_cast<std::int32_t>(p - ps->col_beg[j]);
        ps->col_cnt[j] = static_cast<std::int32_t>(filled - ps->col_beg[j]);
        ps->col_end[j] = filled;
    }
    ps->col_beg[n] = p;
    clk_charge(counter, 3 * static_cast<std::uint64_t>(p) + 4 * static_cast<std::uint64_t>(n));
    // Names copied; range columns named after their row.
    if (ps->col_name_buf != nullptr && d->colname != nullptr) {
        // The charges count the bytes written, not the size of the store,
        // which follows the problems the object held before.
        std::int64_t at = copy_names(ps->col_names, ps->col_name_buf, d->colname, s);
        for (std::int32_t j = s; j < n; ++j) {
            const long long row = d->matcnt[j] > 0 ? d->matind[d->matbeg[j]] : j - s;
            ps->col_names[j] = ps->col_name_buf + at;
            at += std::snprintf(ps->col_names[j], kGeneratedNameBytes, "Rg%lld", row) + 1;
        }
        clk_charge(counter, static_cast<std::uint64_t>(at / 8 + n));
    }
    if (ps->row_name_buf != nullptr && d->rowname != nullptr) {
        const std::int64_t at = copy_names(ps->row_names, ps->row_name_buf, d->rowname, m);
        clk_charge(counter, static_cast<std::uint64_t>(at / 8 + m));
    }
    // Quadratic part: the quadratic constraints, or Q by columns, or its
    // diagonal when separable.
    if (!has_q && ps->qc_info != nullptr) {
        if (int rc = load_qconstrs(env, ps, qc_record, n); rc != 0) return rc;
    } else if (ps->q_beg != nullptr) {
        load_q_matrix(ps, lp->q_obj != nullptr ? lp->q_obj->q : nullptr, s, n);
        clk_charge(counter, 3 * static_cast<std::uint64_t>(ps->q_nnz) + static_cast<std::uint64_t>(n));
    } else if (ps->q_diag != nullptr) {
        if (int rc = qp_presolve_load_q(env, lp, ps, counter); rc != 0) return rc;
    }
    // Row-wise copy; then, unless the link substitution rebuilt both copies,
    // the columns rebuilt from it so that each column's entries lie in
    // increasing row order, with its reserved room behind them.
    pre_transpose_active(ps->orig_rows, ps->orig_cols, ps->row_len, ps->col_beg, ps->col_end, ps->row_ind,
                         kPreZero, ps->mat_val, ps->row_beg, ps->row_end, ps->rw_col_ind, ps->rw_val, counter);
    std::int32_t linked = 0;
    if ((ps->skip_word[2] & kSkipLinkForest) == 0) {
        if (int rc = mpre_link_forest_setup(env, lp, ps, 1, 0, &linked); rc != 0) return rc;
    } else {
        impl_link_forest_free(env, &ps->link_forest);
    }
    if (linked == 0)
        pre_transpose_active(ps->orig_cols, ps->orig_rows, ps->col_len, ps->row_beg, ps->row_end, ps->rw_col_ind,
                             -1.0, ps->rw_val, ps->col_beg, ps->col_end, ps->row_ind, ps->mat_val, counter);
    if (presolved_at_setup) {
        for (std::int32_t i = 0; i < ps->orig_rows; ++i) {
            if (ps->row_map[i] >= 0) continue;
            ps->row_len[i] = -1;
            ++ps->rows_removed;
        }
    }
    // A state loaded before has a lattice of the old copy.
    mpre_lattice_free(env, &ps->col_lattice);
    return mpre_lattice_create(env, ps->orig_cols, ps->ctype, &ps->col_lattice);
}

int pre_prepare_copy(zlmenv* env, zlmlp* lp, std::int32_t extra_rows, std::int32_t extra_cols,
                     std::int64_t extra_nz) {
    return pre_prepare_copy_basic(env, lp, extra_rows, extra_cols, extra_nz, 0);
}

int pre_prepare_copy_basic(zlmenv* env, zlmlp* lp, std::int32_t extra_rows, std::int32_t extra_cols,
                           std::int64_t extra_nz, int basic, int q_rewrite, void** qc_record,
                           const double* lb_copy, const double* ub_copy) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    pre_free_state(env, lp);
    mem_allocator* a = env_allocator(env);
    lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    const std::int32_t s = d->ncols;
    const std::int32_t n = std::max(d->ncols_rng, s);
    if (extra_rows < 0 || extra_cols < 0 || extra_nz < 0 || extra_rows > INT32_MAX - m ||
        extra_cols > INT32_MAX - n)
        return ZLMERR_LIMITS_TOO_BIG;
    auto* ps = blk_calloc<presolve_state>(a, 1);
    if (ps == nullptr) return ZLMERR_NO_MEMORY;
    {
        // Published under the registry lock: a look from another thread
        // follows lp->presolve to the reduced problem's search state.
        thr_state_registry_hold hold;
        lp->presolve = ps;
    }
    // The loader below reads these to reserve the rewriting's room.
    ps->qp_use_factor = q_rewrite == 1 ? 1 : 0;
    ps->qp_use_ldl = q_rewrite == 2 ? 1 : 0;
    // From here on every failure frees the state with whatever it holds.
    int rc = 0;
    clk_timer_start(env, &ps->timer);
    ps->method = kAlgDual;
    ps->p_preind = param_int(env, 1030);
    ps->p_prepass = param_int(env, 1052);
    ps->p_reduce = param_int(env, 1057);
    ps->p_prelinear = param_int(env, 1058);
    ps->p_aggind = param_int(env, 1003);
    ps->p_depind = param_int(env, 1008);
    ps->p_predual = param_int(env, 1044);
    ps->p_aggfill = param_long(env, 1002);
    ps->keep_mode = kInStepOff;
    ps->node_kind = lp->base == nullptr ? 0 : 1;
    ps->pass_limit = 2100000000;
    ps->obj_offset = d->objoffset;
    ps->obj_sense = d->objsense < 0 ? -1.0 : 1.0;
    ps->orig_rows = m;
    ps->orig_cols_total = s;
    ps->orig_cols = n;
    ps->user_cols = n;
    ps->setup_cols = n;
    ps->is_mip = lp_is_mip(lp);
    ps->feas_tol = param_dbl(env, 1016);
    ps->opt_tol = param_dbl(env, 1014);
    ps->int_tol = ps->is_mip ? std::max(param_dbl(env, 2010), 1e-10) : 0.0;
    ps->crush_rows = ps->crush_cols = -1;
    ps->benders_count = -1;
    ps->duals_unavailable = 1;
    ps->row_cap = std::max(m + extra_rows, 1);
    ps->col_cap = std::max(n + extra_cols, 1);
    std::int64_t nnz = 0;
    for (std::int32_t j = 0; j < n; ++j) nnz += d->matcnt[j];
    ps->orig_nnz = nnz;
    ps->nz_cap = std::max<std::int64_t>(nnz + extra_nz, 1);
    ps->orig_lb = d->lb;
    ps->orig_ub = d->ub;
    const q_matrix* q = lp->q_obj != nullptr ? lp->q_obj->q : nullptr;
    // With quadratic constraints the objective's Q is an entry of their
    // record and becomes a cone; the copy holds no Q of its own.
    const bool qc = qc_record != nullptr && *qc_record != nullptr;
    if (q != nullptr && q->nnz > 0 && !qc) ps->q_nnz = q->nnz;
    const std::int64_t rc_ = ps->row_cap;
    const std::int64_t cc = ps->col_cap;
    ps->col_beg = blk_alloc<std::int64_t>(a, cc + 1);
    ps->col_cnt = blk_alloc<std::int32_t>(a, cc);
    ps->rhs = blk_alloc<double>(a, rc_);
    ps->obj = blk_alloc<double>(a, cc);
    ps->obj_err = blk_calloc<double>(a, cc);
    ps->sense = blk_alloc<char>(a, rc_);
    ps->col_map = blk_alloc<std::int32_t>(a, cc);
    ps->lb = blk_alloc<double>(a, cc);
    ps->ub = blk_alloc<double>(a, cc);
    ps->row_map = blk_alloc<std::int32_t>(a, rc_);
    ps->col_end = blk_alloc<std::int64_t>(a, cc);
    ps->row_beg = blk_alloc<std::int64_t>(a, rc_ + 1);
    ps->row_end = blk_alloc<std::int64_t>(a, rc_);
    ps->row_len = blk_alloc<std::int32_t>(a, rc_);
    ps->col_len = blk_alloc<std::int32_t>(a, cc);
    ps->act_max = blk_alloc<double>(a, rc_);
    ps->act_max_inf = blk_alloc<std::int32_t>(a, rc_);
    ps->act_min = blk_alloc<double>(a, rc_);
    ps->act_min_inf = blk_alloc<std::int32_t>(a, rc_);
    ps->rw_col_ind = blk_alloc<std::int32_t>(a, ps->nz_cap);
    ps->rw_val = blk_alloc<double>(a, ps->nz_cap);
    ps->row_ind = blk_alloc<std::int32_t>(a, ps->nz_cap);
    ps->mat_val = blk_alloc<double>(a, ps->nz_cap);
    bool missing = ps->col_beg == nullptr || ps->col_cnt == nullptr || ps->rhs == nullptr || ps->obj == nullptr ||
                   ps->sense == nullptr || ps->col_map == nullptr || ps->lb == nullptr || ps->ub == nullptr ||
                   ps->row_map == nullptr || ps->col_end == nullptr || ps->row_beg == nullptr ||
                   ps->row_end == nullptr || ps->row_len == nullptr || ps->col_len == nullptr ||
                   ps->act_max == nullptr || ps->act_max_inf == nullptr || ps->act_min == nullptr ||
                   ps->act_min_inf == nullptr || ps->rw_col_ind == nullptr || ps->rw_val == nullptr ||
                   ps->row_ind == nullptr || ps->mat_val == nullptr || ps->obj_err == nullptr;
    if (!missing && ps->is_mip) {
        ps->ctype = blk_alloc<char>(a, cc);
        ps->row_int_cnt = blk_calloc<std::int32_t>(a, rc_);
        missing = ps->ctype == nullptr || ps->row_int_cnt == nullptr;
    }
    // Q rewritten through its Cholesky or LDL factor is separable in the
    // copy.
    if (!missing && ps->q_nnz > 0 && (q->diagonal || ps->qp_use_factor || ps->qp_use_ldl)) {
        ps->q_diag = blk_alloc<double>(a, cc);
        missing = ps->q_diag == nullptr;
    } else if (!missing && ps->q_nnz > 0) {
        ps->q_beg = blk_alloc<std::int64_t>(a, cc + 1);
        ps->q_cnt = blk_alloc<std::int32_t>(a, cc);
        ps->q_ind = blk_alloc<std::int32_t>(a, ps->q_nnz);
        ps->q_val = blk_alloc<double>(a, ps->q_nnz);
        missing = ps->q_beg == nullptr || ps->q_cnt == nullptr || ps->q_ind == nullptr || ps->q_val == nullptr;
    }
    const bool has_sos = lp->data->sos != nullptr && lp->data->sos->count > 0;
    const bool has_ind = lp->data->indicators != nullptr && lp->data->indicators->count > 0;
    if (!missing && (lp->protected_cols != nullptr || ps->q_nnz > 0 || has_sos || has_ind || qc)) {
        ps->col_aux = blk_calloc<std::int32_t>(a, cc);
        missing = ps->col_aux == nullptr;
    }
    if (!missing) {
        ps->n_threads = std::max(thr_threads_for_task(env, 0, nullptr), 1);
        ps->thread_buf_a = blk_calloc<void*>(a, ps->n_threads);
        ps->thread_buf_b = blk_calloc<void*>(a, ps->n_threads);
        missing = ps->thread_buf_a == nullptr || ps->thread_buf_b == nullptr;
        if (missing) ps->n_threads = 0;
    }
    // Name tables with room for a generated name per column that may be
    // appended.
    if (!missing && d->colname != nullptr) {
        ps->col_name_buf_size = std::max(d->colnamesz, name_bytes(d->colname, s)) + kGeneratedNameBytes * (cc - s);
        ps->col_names = blk_alloc<char*>(a, cc);
        ps->col_name_buf = blk_alloc<char>(a, ps->col_name_buf_size);
        missing = ps->col_names == nullptr || ps->col_name_buf == nullptr;
    }
    if (!missing && d->rowname != nullptr) {
        ps->row_name_buf_size = std::max(d->rownamesz, name_bytes(d->rowname, m)) + kGeneratedNameBytes * (rc_ - m);
        ps->row_names = blk_alloc<char*>(a, rc_);
        ps->row_name_buf = blk_alloc<char>(a, ps->row_name_buf_size);
        missing = ps->row_names == nullptr || ps->row_name_buf == nullptr;
    }
    if (missing) rc = ZLMERR_NO_MEMORY;
    // The cone record, its per-column arrays over every column the copy
    // may hold, and what the load reads of the set-up's decisions.
    if (rc == 0 && qc) {
        rc = qc_presolve_info_create(env, *qc_record, ps->col_cap, &ps->qc_info, &ps->qc_map);
        std::int32_t duals = 0, lost = 0, q_flag = 0;
        qc_presolve_plan_outcome(*qc_record, &duals, &lost, &q_flag);
        ps->qcp_duals = ps->is_mip ? 0 : duals;
        ps->duals_unavailable = ps->is_mip ? 1 : lost;
        ps->has_q_cols = q_flag;
        ps->sw_1100 = param_int(env, 1100);
        ps->n_qconstr = qcp_get_num_qconstrs(env, lp);
    }
    if (rc == 0) rc = pre_threads_create(env, ps, 0);
    if (rc == 0) rc = pre_pool_start(env, ps, static_cast<std::int64_t>(m) + n, nnz);
    if (rc == 0 && basic) rc = basic_presolve_at_setup(env, lp, ps, m);
    if (rc == 0) rc = pre_load_copy(env, lp, ps, d, m, n, basic, lb_copy, ub_copy, qc ? qc_record : nullptr);
    if (rc == 0) pre_compute_activity_bounds(ps, pre_counter(env));
    if (rc == 0 && ps->row_int_cnt != nullptr) {
        // Non-continuous entries per row, which fixings count down.
        for (std::int32_t j = 0; j < ps->orig_cols; ++j)
            if (ps->ctype[j] != 'C' && ps->ctype[j] != 'c')
                for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p) ++ps->row_int_cnt[ps->row_ind[p]];
        clk_charge(pre_counter(env), static_cast<std::uint64_t>(ps->orig_nnz + ps->orig_cols));
    }
    if (rc != 0) {
        ps->keep_mode = kInStepOff;
        pre_free_state(env, lp);
    }
    return rc;
}

}  // namespace zelmo
