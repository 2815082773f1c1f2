// The quadratic section [6] of SAV files: the quadratic objective [21],
// unscaled, in the separable form when Q holds nothing off its diagonal and
// in column form otherwise, then the quadratic constraints [17]
// (sav_qc_sections.cpp).
//
// The reader stages the objective in column form whatever form the file
// used, after checking every begin, count and row index against the staged
// columns; nothing reaches a problem before the whole file has been read.
#include <algorithm>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "formats/sav/sav_file.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qp.hpp"
#include "runtime/memory.hpp"

namespace zelmo {


namespace {

std::int64_t section_bytes_left(const sav_reader* r) {
    if (r->depth <= 0) return -1;
    const std::int64_t end = r->open[r->depth - 1].end;
    if (end < 0) return -1;
    const std::int64_t left = end - sav_position(r->decoder);
    return left < 0 ? 0 : left;
}

// [21] of a separable Q: k = c, FALSE, c, three empty SEQUENCEs and the
// unscaled diagonal; columns the matrix does not cover yet hold 0.
int write_separable(sav_writer* w, const zlmlp* lp) {
    const q_matrix* q = lp->q_obj->q;
    const lp_data* d = lp->data;
    const std::int32_t c = d->ncols;
    const std::int32_t covered = std::min(q->ncols, c);
    const bool scaled = lp_is_scaled(lp) != 0 && d->colscale != nullptr;
    double* diag = mem_env_alloc_array<double>(w->env, c);
    if (c > 0 && diag == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t j = 0; j < c; ++j) {
        const double v = j < covered ? q->diag[j] : 0.0;
        diag[j] = scaled ? v * (d->colscale[j] * d->colscale[j]) : v;
    }
    int st = sav_open_section(w, kSavTagQpObjective);
    if (st == 0) st = sav_put_long(w, c);
    if (st == 0) st = sav_put_bool(w, 0);
    if (st == 0) st = sav_put_int(w, c);
    if (st == 0) st = sav_put_long_array(w, 0, nullptr);
    if (st == 0) st = sav_put_int_array(w, 0, nullptr);
    if (st == 0) st = sav_put_int_array(w, 0, nullptr);
    if (st == 0) st = sav_put_double_array(w, c, diag, -1);
    if (st == 0) st = sav_close_section(w, kSavTagQpObjective);
    mem_free_env(w->env, &diag);
    return st;
}

// [21]: k, the form flag, c, begins, counts, rows and values. Columns the
// matrix does not cover yet are empty, placed at k; values of a scaled
// problem are written as the caller set them.
int write_objective(sav_writer* w, zlmlp* lp) {
    const q_matrix* q = lp->q_obj->q;
    const lp_data* d = lp->data;
    if (q->diagonal != 0 && q->diag != nullptr) return write_separable(w, lp);
    const std::int32_t c = d->ncols;
    const std::int32_t covered = std::min(q->ncols, c);
    std::int64_t k = 0;
    for (std::int32_t j = 0; j < covered; ++j) k = std::max(k, q->beg[j] + q->cnt[j]);
    std::int64_t* beg = mem_env_alloc_array<std::int64_t>(w->env, c);
    std::int32_t* cnt = mem_env_alloc_array<std::int32_t>(w->env, c);
    const bool scaled = lp_is_scaled(lp) != 0 && d->colscale != nullptr;
    double* unscaled = scaled ? mem_env_alloc_array<double>(w->env, k) : nullptr;
    int st = 0;
    if ((c > 0 && (beg == nullptr || cnt == nullptr)) || (scaled && k > 0 && unscaled == nullptr))
        st = ZLMERR_NO_MEMORY;
    if (st == 0) {
        for (std::int32_t j = 0; j < c; ++j) {
            beg[j] = j < covered ? q->beg[j] : k;
            cnt[j] = j < covered ? q->cnt[j] : 0;
        }
        if (scaled) {
            // Slots between columns are written as they lie.
            std::memcpy(unscaled, q->val, sizeof(double) * static_cast<std::size_t>(k));
            for (std::int32_t j = 0; j < covered; ++j)
                for (std::int64_t p = q->beg[j]; p < q->beg[j] + q->cnt[j]; ++p)
                    unscaled[p] = q->val[p] * (d->colscale[q->ind[p]] * d->colscale[j]);
        }
    }
    if (st == 0) st = sav_open_section(w, kSavTagQpObjective);
    if (st == 0) st = sav_put_long(w, k);
    if (st == 0) st = sav_put_bool(w, 1);
    if (st == 0) st = sav_put_int(w, c);
    if (st == 0) st = sav_put_long_array(w, c, beg);
    if (st == 0) st = sav_put_int_array(w, c, cnt);
    if (st == 0) st = sav_put_int_array(w, k, q->ind);
    if (st == 0) st = sav_put_double_array(w, k, scaled ? unscaled : q->val, -1);
    if (st == 0) st = sav_close_section(w, kSavTagQpObjective);
    mem_free_env(w->env, &beg);
    mem_free_env(w->env, &cnt);
    mem_free_env(w->env, &unscaled);
    return st;
}

// Every column's entries inside the k slots, rows inside the columns;
// columns beyond the problem's (range columns of the writer) must be empty.
bool column_form_sound(std::int32_t ncols, std::int32_t c, std::int64_t k, const std::int64_t* beg,
                       const std::int32_t* cnt, const std::int32_t* ind) {
    for (std::int32_t j = 0; j < c; ++j) {
        const std::int64_t b = beg[j], n = cnt[j];
        if (b < 0 || n < 0 || b > k || n > k - b) return false;
        if (j >= ncols && n != 0) return false;
        for (std::int64_t p = b; p < b + n; ++p)
            if (ind[p] < 0 || ind[p] >= ncols) return false;
    }
    return true;
}

int read_objective(sav_reader* r, sav_stage* s) {
    std::int64_t k = 0;
    int column = 0;
    std::int32_t c = 0;
    int st = sav_enter_section(r, kSavTagQpObjective);
    if (st == 0) st = sav_get_long(r, &k);
    if (st == 0) st = sav_get_bool(r, &column);
    if (st == 0) st = sav_get_int(r, &c);
    if (st != 0) return st;
    if (k < 0 || c < 0) return sav_leave_section(r, kSavTagQpObjective);
    const std::int64_t left = section_bytes_left(r);
    if (c < s->ncols || (left >= 0 && (k > left || c > left))) return ZLMERR_SAV_FILE_DATA;
    std::int64_t* beg = nullptr;
    std::int32_t* cnt = nullptr;
    std::int32_t* ind = nullptr;
    double* val = nullptr;
    st = sav_get_new_longs(r, column ? c : 0, &beg);
    if (st == 0) st = sav_get_new_ints(r, column ? c : 0, &cnt);
    if (st == 0) st = sav_get_new_ints(r, column ? k : 0, &ind);
    if (st == 0) st = sav_get_new_doubles(r, k, &val, -1);
    if (st == 0) st = sav_leave_section(r, kSavTagQpObjective);
    if (st == 0) {
        if (column) {
            if (!column_form_sound(s->ncols, c, k, beg, cnt, ind)) st = ZLMERR_SAV_FILE_DATA;
        } else if (k != c) {
            st = ZLMERR_SAV_FILE_DATA;  // one diagonal value per column
        } else {
            // The diagonal as a column-form matrix over the problem's columns.
            mem_free_env(r->env, &beg);
            mem_free_env(r->env, &cnt);
            mem_free_env(r->env, &ind);
            beg = mem_env_alloc_array<std::int64_t>(r->env, s->ncols);
            cnt = mem_env_alloc_array<std::int32_t>(r->env, s->ncols);
            ind = mem_env_alloc_array<std::int32_t>(r->env, s->ncols);
            if (s->ncols > 0 && (beg == nullptr || cnt == nullptr || ind == nullptr)) st = ZLMERR_NO_MEMORY;
            for (std::int32_t j = 0; st == 0 && j < s->ncols; ++j) {
                beg[j] = j;
                cnt[j] = val[j] != 0.0 ? 1 : 0;
                ind[j] = j;
            }
        }
    }
    if (st == 0) {
        s->have_q = 1;
        s->qbeg = beg;
        s->qcnt = cnt;
        s->qind = ind;
        s->qval = val;
        return 0;
    }
    mem_free_env(r->env, &beg);
    mem_free_env(r->env, &cnt);
    mem_free_env(r->env, &ind);
    mem_free_env(r->env, &val);
    return st;
}

}  // namespace

int sav_write_qp(sav_writer* w, zlmlp* lp) {
    if (lp == nullptr) return 0;
    const bool objective = lp->q_obj != nullptr && lp->q_obj->q != nullptr;
    if (!objective && lp->qconstrs == nullptr) return 0;
    int st = sav_open_section(w, kSavTagQp);
    if (st == 0 && objective) st = write_objective(w, lp);
    if (st == 0) st = sav_write_qconstrs(w, lp);
    if (st == 0) st = sav_close_section(w, kSavTagQp);
    return st;
}

int sav_read_qp(sav_reader* r, sav_stage* s) {
    int yes = 0;
    int st = sav_next_is_tag(r, kSavTagQp, &yes);
    if (st != 0 || !yes) return st;
    st = sav_enter_section(r, kSavTagQp);
    if (st == 0) st = sav_next_is_tag(r, kSavTagQpObjective, &yes);
    if (st == 0 && yes) st = read_objective(r, s);
    if (st == 0) st = sav_next_is_tag(r, kSavTagQconstrs, &yes);
    if (st == 0 && yes) st = sav_read_qconstrs(r, s);
    if (st == 0) st = sav_leave_section(r, kSavTagQp);
    return st;
}

int sav_stage_apply_q(zlmenv* env, zlmlp* lp, sav_stage* s) {
    const int st = s->have_q ? qp_copy_quad(env, lp, s->qbeg, s->qcnt, s->qind, s->qval) : 0;
    return st != 0 ? st : sav_stage_apply_qconstrs(env, lp, s);
}

}  // namespace zelmo
