// The end of a presolve: the summary lines, the decision whether presolve
// achieved anything, and the reduced problem built in place from the
// presolve copy (rows and columns that survived packed to the front, the
// maps written, the arrays handed to the problem constructor).
#include <algorithm>
#include <cstring>
#include <vector>

#include "env/env.hpp"
#include "env/params.hpp"
#include "presolve/driver.hpp"
#include "presolve/ind_presolve.hpp"
#include "presolve/post_queries.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

constexpr int kParamMessages = 1043;

void say(zlmenv* env, const char* format, const char* word, long long a, long long b) {
    chan_print(env, env->channel[kChanResults], format, word, a, b);
}

// Names of the kept entries in one compact store, in their new order: the
// reduced problem's name table owns its store. Either both come back or
// neither (no names, or no memory: status 1001).
int compact_names(zlmenv* env, char* const* names, std::int32_t count, char*** out_names, char** out_store,
                  std::int64_t* out_size) {
    *out_names = nullptr;
    *out_store = nullptr;
    *out_size = 0;
    if (names == nullptr || count == 0) return 0;
    mem_allocator* a = env_allocator(env);
    std::int64_t bytes = 0;
    for (std::int32_t k = 0; k < count; ++k) bytes += static_cast<std::int64_t>(std::strlen(names[k])) + 1;
    char** table = blk_alloc<char*>(a, count);
    char* store = blk_alloc<char>(a, bytes);
    if (table == nullptr || store == nullptr) {
        mem_free_and_null(a, &table);
        mem_free_and_null(a, &store);
        return ZLMERR_NO_MEMORY;
    }
    std::int64_t at = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::size_t len = std::strlen(names[k]);
        std::memcpy(store + at, names[k], len + 1);
        table[k] = store + at;
        at += static_cast<std::int64_t>(len) + 1;
    }
    clk_charge_env(env, static_cast<std::uint64_t>(count) + static_cast<std::uint64_t>(bytes / 8));
    *out_names = table;
    *out_store = store;
    *out_size = bytes;
    return 0;
}

// The quadratic objective of the kept columns and the protected columns,
// both through the column map, installed on the reduced problem.
int install_reduced_extras(zlmenv* env, zlmlp* lp, presolve_state* ps, zlmlp* red, std::int32_t n,
                           std::int32_t cols, bool sos) {
    std::vector<std::int32_t> first, second;
    std::vector<double> vals;
    std::uint64_t units = 0;
    if (ps->q_diag != nullptr) {
        for (std::int32_t k = 0; k < cols; ++k)
            if (ps->q_diag[k] != 0.0) {
                first.push_back(k);
                second.push_back(k);
                vals.push_back(ps->q_diag[k]);
            }
        units += static_cast<std::uint64_t>(cols);
    } else if (ps->q_beg != nullptr) {
        for (std::int32_t j = 0; j < n; ++j) {
            if (!pre_keep_column(ps->col_len, ps->col_aux, sos, j) || ps->col_map[j] < 0) continue;
            for (std::int64_t p = ps->q_beg[j]; p < ps->q_beg[j] + ps->q_cnt[j]; ++p) {
                const std::int32_t i = ps->q_ind[p];
                if (i < 0 || i >= n || !pre_keep_column(ps->col_len, ps->col_aux, sos, i) || ps->col_map[i] < 0)
                    continue;
                first.push_back(ps->col_map[i]);
                second.push_back(ps->col_map[j]);
                vals.push_back(ps->q_val[p]);
            }
            units += 2 * static_cast<std::uint64_t>(std::max(ps->q_cnt[j], 0));
        }
    }
    if (!vals.empty()) {
        if (int rc = q_apply_pending(env, red, static_cast<std::int64_t>(vals.size()), first.data(), second.data(),
                                     vals.data());
            rc != 0)
            return rc;
        lp_set_type(red);
    }
    // Protected columns stay protected in the reduced problem.
    if (ps->col_aux != nullptr && lp->protected_cols != nullptr) {
        std::vector<std::int32_t> prot;
        for (std::int32_t j = 0; j < n; ++j)
            if ((ps->col_aux[j] & 0x40007) != 0 && pre_keep_column(ps->col_len, ps->col_aux, sos, j) &&
                ps->col_map[j] >= 0)
                prot.push_back(ps->col_map[j]);
        units += static_cast<std::uint64_t>(n);
        if (!prot.empty())
            if (int rc = post_copyprotected(env, red, static_cast<std::int32_t>(prot.size()), prot.data()); rc != 0)
                return rc;
    }
    clk_charge(pre_counter(env), units);
    return 0;
}

}  // namespace

const char* pre_kind_word(const zlmlp* lp, const presolve_state* ps) {
    const bool q = ps->q_beg != nullptr || ps->q_diag != nullptr;
    const bool qc = lp_has_qconstr_type(lp) != 0;
    if (ps->is_mip) return q ? "MIQP" : qc ? "MIQCP" : "MIP";
    return q ? "QP" : qc ? "QCP" : "LP";
}

int pre_keep_column(const std::int32_t* col_len, const std::int32_t* col_aux, int sos_present, std::int32_t j) {
    if (col_len[j] >= 0) return 1;
    // A removed member of a special ordered set stays in the reduced problem.
    return sos_present && col_aux != nullptr && (col_aux[j] & kAuxSos) != 0 ? 1 : 0;
}

int pre_resize_problem_arrays(zlmenv* env, presolve_state* ps, std::int32_t n, std::int32_t m, std::int64_t z) {
    mem_allocator* a = env_allocator(env);
    const std::int64_t nn = std::max(n, 1), mm = std::max(m, 1), zz = std::max<std::int64_t>(z, 1);
    int rc = 0;
    auto fit = [&](auto** p, std::int64_t count) {
        if (rc == 0 && *p != nullptr) rc = blk_resize(a, p, count);
    };
    fit(&ps->col_beg, nn + 1);
    fit(&ps->col_cnt, nn);
    fit(&ps->obj, nn);
    fit(&ps->q_diag, nn);
    fit(&ps->lb, nn);
    fit(&ps->ub, nn);
    fit(&ps->ctype, nn);
    fit(&ps->rhs, mm);
    fit(&ps->sense, mm);
    fit(&ps->row_ind, zz);
    fit(&ps->mat_val, zz);
    return rc;
}

void pre_free_work_arrays(zlmenv* env, presolve_state* ps, int keep) {
    mem_allocator* a = env_allocator(env);
    if (keep == 0) {
        mem_free_and_null(a, &ps->row_beg);
        mem_free_and_null(a, &ps->row_end);
        mem_free_and_null(a, &ps->rw_col_ind);
        mem_free_and_null(a, &ps->rw_val);
        mem_free_and_null(a, &ps->act_max);
    }
    mem_free_and_null(a, &ps->act_min);
    mem_free_and_null(a, &ps->act_max_inf);
    mem_free_and_null(a, &ps->act_min_inf);
    mem_free_and_null(a, &ps->row_int_cnt);
    pre_free_queues(env, ps);
    mem_free_and_null(a, &ps->ref_point);
}

void pre_free_side_arrays(zlmenv* env, presolve_state* ps) {
    mem_allocator* a = env_allocator(env);
    mem_free_and_null(a, &ps->row_beg);
    mem_free_and_null(a, &ps->row_end);
    mem_free_and_null(a, &ps->rw_col_ind);
    mem_free_and_null(a, &ps->rw_val);
    mem_free_and_null(a, &ps->act_max);
    mem_free_and_null(a, &ps->col_end);
    mem_free_and_null(a, &ps->row_len);
    mem_free_and_null(a, &ps->col_len);
    mem_free_and_null(a, &ps->dual_lb);
    mem_free_and_null(a, &ps->dual_ub);
    mem_free_and_null(a, &ps->growth_weight);
    mem_free_and_null(a, &ps->col_aux);
}

int pre_build_reduced_problem(zlmenv* env, zlmlp* lp) {
    presolve_state* ps = lp->presolve;
    mem_allocator* a = env_allocator(env);
    detclock* counter = pre_counter(env);
    const std::int32_t m = ps->orig_rows;
    const std::int32_t n = ps->orig_cols;
    const bool dual = ps->dual_mode == 1;
    const bool sos = ps->sos_copy != nullptr;
    // Rows, in index order; a row keeps its relative place.
    std::int32_t mr = 0;
    for (std::int32_t i = 0; i < m; ++i) {
        if (ps->row_len[i] < 0) {
            if (ps->row_map[i] >= 0) ps->row_map[i] = -1;
            continue;
        }
        ps->row_map[i] = mr;
        ps->rhs[mr] = ps->rhs[i];
        ps->sense[mr] = ps->sense[i];
        if (ps->row_names != nullptr) ps->row_names[mr] = ps->row_names[i];
        if (dual && ps->dual_lb != nullptr) {
            ps->dual_lb[mr] = ps->dual_lb[i];
            ps->dual_ub[mr] = ps->dual_ub[i];
        }
        ++mr;
    }
    // Columns packed behind each other. Packing in place needs the column
    // starts in increasing order; a copy rebuilt out of order is first
    // copied aside.
    bool ordered = true;
    for (std::int32_t j = 1; j < n && ordered; ++j) ordered = ps->col_beg[j] >= ps->col_end[j - 1];
    std::int32_t* src_ind = ps->row_ind;
    double* src_val = ps->mat_val;
    if (!ordered) {
        src_ind = blk_alloc<std::int32_t>(a, std::max<std::int64_t>(ps->nz_cap, 1));
        src_val = blk_alloc<double>(a, std::max<std::int64_t>(ps->nz_cap, 1));
        if (src_ind == nullptr || src_val == nullptr) {
            mem_free_and_null(a, &src_ind);
            mem_free_and_null(a, &src_val);
            return ZLMERR_NO_MEMORY;
        }
        std::memcpy(src_ind, ps->row_ind, sizeof(std::int32_t) * static_cast<std::size_t>(ps->nz_cap));
        std::memcpy(src_val, ps->mat_val, sizeof(double) * static_cast<std::size_t>(ps->nz_cap));
    }
    std::int32_t nr = 0;
    std::int64_t z = 0;
    std::uint64_t scanned = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        if (!pre_keep_column(ps->col_len, ps->col_aux, sos, j)) continue;
        const std::int32_t k = nr++;
        ps->col_map[j] = k;
        ps->lb[k] = ps->lb[j];
        ps->ub[k] = ps->ub[j];
        ps->obj[k] = ps->obj[j];
        if (ps->q_diag != nullptr) ps->q_diag[k] = ps->q_diag[j];
        if (ps->ctype != nullptr) ps->ctype[k] = ps->ctype[j];
        if (ps->col_names != nullptr) ps->col_names[k] = ps->col_names[j];
        const std::int64_t beg = ps->col_beg[j], end = ps->col_end[j];
        ps->col_beg[k] = z;
        if (ps->col_len[j] >= 1) {
            for (std::int64_t p = beg; p < end; ++p) {
                const std::int32_t i = src_ind[p];
                if (ps->row_len[i] <= 0) continue;
                ps->row_ind[z] = ps->row_map[i];
                ps->mat_val[z] = src_val[p];
                ++z;
            }
            scanned += static_cast<std::uint64_t>(end - beg);
        }
        ps->col_cnt[k] = static_cast<std::int32_t>(z - ps->col_beg[k]);
    }
    ps->col_beg[nr] = z;
    if (!ordered) {
        mem_free_and_null(a, &src_ind);
        mem_free_and_null(a, &src_val);
    }
    clk_charge(counter, 2 * static_cast<std::uint64_t>(m) + 3 * static_cast<std::uint64_t>(n) + 2 * scanned);
    // Types: an integer column of the user's with bounds exactly 0 and 1 is
    // a binary.
    if (ps->ctype != nullptr) {
        for (std::int32_t j = 0; j < n; ++j) {
            const std::int32_t k = ps->col_map[j];
            if (k < 0 || j >= ps->user_cols) continue;
            if (ps->ctype[k] == 'I' && ps->lb[k] == 0.0 && ps->ub[k] == 1.0) ps->ctype[k] = 'B';
        }
    }
    std::int32_t cols = nr, rows = mr;
    double sense = ps->obj_sense;
    int rc = 0;
    if (dual) rc = pre_build_dual(env, ps, &cols, &rows, &sense);
    else rc = pre_resize_problem_arrays(env, ps, cols, rows, z);
    if (rc != 0) return rc;
    const std::int64_t nz = ps->col_beg[cols];
    // The name of the problem and the name tables of the reduced problem.
    const char* pname = lp->data->name != nullptr ? lp->data->name : "";
    char* name = blk_alloc<char>(a, static_cast<std::int64_t>(std::strlen(pname)) + 1);
    if (name == nullptr) return ZLMERR_NO_MEMORY;
    std::memcpy(name, pname, std::strlen(pname) + 1);
    char** cnames = nullptr;
    char* cstore = nullptr;
    char** rnames = nullptr;
    char* rstore = nullptr;
    std::int64_t csize = 0, rsize = 0;
    rc = compact_names(env, ps->col_names, cols, &cnames, &cstore, &csize);
    if (rc == 0) rc = compact_names(env, ps->row_names, rows, &rnames, &rstore, &rsize);
    // Lengths of the constructor's arrays: the exact counts, at least one.
    std::int64_t* matbeg = ps->col_beg;
    ps->col_beg = nullptr;
    zlmlp* red = nullptr;
    if (rc == 0) {
        double* rng = nullptr;
        red = lp_create_from_arrays(env, &rc, &name, cols, rows, sense < 0 ? -1 : 1, &ps->obj, &ps->rhs, &ps->sense,
                                    &matbeg, &ps->col_cnt, &ps->row_ind, &ps->mat_val, &ps->lb, &ps->ub, &rng,
                                    &cnames, &cstore, &rnames, &rstore, std::max(cols, 1), std::max(rows, 1),
                                    std::max<std::int64_t>(nz, 1), csize, rsize, &ps->ctype);
    }
    mem_free_and_null(a, &name);
    mem_free_and_null(a, &matbeg);
    mem_free_and_null(a, &cnames);
    mem_free_and_null(a, &cstore);
    mem_free_and_null(a, &rnames);
    mem_free_and_null(a, &rstore);
    if (red == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    red->origin = lp;
    red->base = lp->base;
    red->data->objoffset = ps->obj_offset;
    red->data->pm1_class = dual ? 0 : lp->data->pm1_class;
    if (lp->probtype == kProbNodeLp && red->probtype == kProbLp) red->probtype = kProbNodeLp;
    ps->reduced_lp = red;
    // A dual has neither: it is only formed without Q, and its columns are
    // the rows.
    if (!dual)
        if (int rc2 = install_reduced_extras(env, lp, ps, red, n, cols, sos); rc2 != 0) return rc2;
    // Indicator table (general constraints): what is settled becomes rows,
    // the rest the reduced problem's own table.
    if (ps->ind_info != nullptr && !dual) return ind_table_to_rows(env, lp, red, ps->col_map, ps->row_map, -1);
    return 0;
}

int pre_print_summary(zlmenv* env, zlmlp* lp, presolve_state* ps) {
    clk_timer_stop(env, &ps->timer);
    // Indicator table (general constraints): the final check settles the
    // entries that the final bounds decide.
    if (ps->ind_info != nullptr && ps->caller_mode != 2)
        if (int rc = ind_table_reduce(env, ps); rc != 0) return rc;
    const bool dual_open = ps->dual_mode != -1;
    pre_free_work_arrays(env, ps, dual_open ? 1 : 0);
    const bool qc = lp_has_qconstr_type(lp) != 0;
    const bool q = ps->q_beg != nullptr || ps->q_diag != nullptr;
    bool changed = ps->rows_removed >= 1 || ps->rows_added >= 1 || ps->cols_removed >= 1 || ps->cols_added >= 1 ||
                   ps->coefs_changed >= 1 || ps->ind_removed >= 1 || ps->sos_removed >= 1 || ps->qc_removed >= 1 ||
                   ps->cols_to_binary >= 1 || ps->substitutions >= 1 || (ps->is_mip && ps->bound_changes != 0) ||
                   (ps->dual_mode == 1 && !q) || qc || ps->qp_use_factor != 0 || ps->qp_use_ldl != 0 ||
                   ps->qp_lin_binary != 0;
    if (!changed && ps->bndstr_marks != nullptr && ps->p_bndstrenind != 1) {
        std::int32_t loosened = 0;
        for (std::int32_t j = 0; j < ps->user_cols; ++j) {
            if (ps->orig_lb[j] <= -kPreInf && ps->lb[j] > -kPreInf) ++loosened;
            if (ps->orig_ub[j] >= kPreInf && ps->ub[j] < kPreInf) ++loosened;
        }
        if (static_cast<std::int64_t>(loosened) * 10 < ps->user_cols)
            mem_free_and_null(env_allocator(env), &ps->bndstr_marks);
    }
    const bool talk = param_int(env, kParamMessages) != 0;
    const char* word = pre_kind_word(lp, ps);
    bool eliminated_all = false;
    if (changed || ps->bndstr_marks != nullptr || ps->caller_mode != 0 || ps->p_symmetry > 0) {
        if (talk) {
            const char* elim = ps->p_preind != 0 ? "%s Presolve eliminated %lld rows and %lld columns.\n"
                                                 : "Reduced presolve eliminated %lld rows and %lld columns.\n";
            const char* add = ps->p_preind != 0 ? "%s Presolve added %lld rows and %lld columns.\n"
                                                : "Reduced presolve added %lld rows and %lld columns.\n";
            if (ps->rows_removed != 0 || ps->cols_removed != 0) {
                if (ps->p_preind != 0) say(env, elim, word, ps->rows_removed, ps->cols_removed);
                else chan_print(env, env->channel[kChanResults], elim, static_cast<long long>(ps->rows_removed),
                                static_cast<long long>(ps->cols_removed));
            }
            if (ps->rows_added != 0 || ps->cols_added != 0) {
                if (ps->p_preind != 0) say(env, add, word, ps->rows_added, ps->cols_added);
                else chan_print(env, env->channel[kChanResults], add, static_cast<long long>(ps->rows_added),
                                static_cast<long long>(ps->cols_added));
            }
            if (ps->p_preind != 0 && ps->is_mip && ps->coefs_changed != 0)
                chan_print(env, env->channel[kChanResults], "%s Presolve modified %lld coefficients.\n", word,
                           static_cast<long long>(ps->coefs_changed));
            if (ps->p_aggind != 0 && ps->substitutions != 0)
                chan_print(env, env->channel[kChanResults], "Aggregator did %lld substitutions.\n",
                           static_cast<long long>(ps->substitutions));
        }
        // Recount what is gone.
        const bool sos = ps->sos_copy != nullptr;
        std::int32_t rows_gone = 0, cols_gone = 0;
        for (std::int32_t i = 0; i < ps->orig_rows; ++i) rows_gone += ps->row_len[i] < 0;
        for (std::int32_t j = 0; j < ps->orig_cols; ++j)
            cols_gone += !pre_keep_column(ps->col_len, ps->col_aux, sos, j);
        clk_charge(pre_counter(env), static_cast<std::uint64_t>(ps->orig_rows) + ps->orig_cols);
        ps->rows_removed = rows_gone;
        ps->cols_removed = cols_gone;
        const bool forced = sos || ps->ind_info != nullptr || qc || lp->data->lazycons != nullptr;
        if (rows_gone == ps->orig_rows && cols_gone == ps->orig_cols && !forced) {
            if (talk) chan_print(env, env->channel[kChanResults], "All rows and columns eliminated.\n");
            ps->reduced_lp = nullptr;
            eliminated_all = true;
        } else {
            if (int rc = pre_build_reduced_problem(env, lp); rc != 0) return rc;
            if (talk) {
                const lp_data* r = ps->reduced_lp->data;
                std::int64_t nz = 0;
                for (std::int32_t j = 0; j < r->ncols; ++j) nz += r->matcnt[j];
                chan_print(env, env->channel[kChanResults], "Reduced %s has %lld rows, %lld columns, and %lld nonzeros.\n",
                           word, static_cast<long long>(r->nrows), static_cast<long long>(r->ncols),
                           static_cast<long long>(nz));
            }
        }
    }
    pre_free_side_arrays(env, ps);
    if (changed || eliminated_all || ps->bndstr_marks != nullptr) return 0;
    if (ps->caller_mode == 0) {
        if (talk && (ps->p_preind != 0 || ps->p_aggind != 0))
            chan_print(env, env->channel[kChanResults], "No %s presolve or aggregator reductions.\n", word);
        pre_free_state(env, lp);
    }
    return 0;
}

}  // namespace zelmo
