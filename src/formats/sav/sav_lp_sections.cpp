// The SAV sections that hold the linear problem itself: the objective name
// [APPLICATION 3], the LP data [APPLICATION 4] and the start information
// [APPLICATION 25]. The writers read the problem; the readers fill a
// staging record and check every size and index in it against the others
// before anything reaches the problem, because a file's counts are not to
// be trusted: an array sized by one count and indexed by another would be
// overrun.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "formats/sav/sav_file.hpp"
#include "io/io.hpp"
#include "mip/mip.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

constexpr int kParamAdvind = 1001;
constexpr double kScaleInf = 1e20;

// Bytes left in the innermost open section, or -1 when it has no definite
// end. Every element takes at least two bytes, so no count that the
// section is to hold may exceed this.
std::int64_t bytes_left(const sav_reader* r) {
    if (r->depth <= 0) return -1;
    const std::int64_t end = r->open[r->depth - 1].end;
    if (end < 0) return -1;
    const std::int64_t left = end - sav_position(r->decoder);
    return left < 0 ? 0 : left;
}

bool fits_section(const sav_reader* r, std::int64_t count) {
    const std::int64_t left = bytes_left(r);
    return left < 0 || count <= left;
}

// ---------------------------------------------------------------- name lists

// The room the reader needs: the writer's store length, but never less
// than the names laid one after another (the reader packs them).
std::int64_t name_room(char* const* names, const char* store, std::int64_t capacity, std::int32_t count) {
    std::int64_t largest = 0, packed = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const char* n = names[i] != nullptr ? names[i] : "";
        const std::int64_t len = static_cast<std::int64_t>(std::strlen(n)) + 1;
        packed += len;
        if (store != nullptr && n >= store && n < store + capacity) largest = std::max(largest, (n - store) + len);
    }
    return std::max(std::min(largest, capacity), packed);
}

int write_names(sav_writer* w, std::int32_t tag, std::int32_t count, char* const* names, const char* store,
                std::int64_t capacity) {
    int st = sav_open_section(w, tag);
    if (st == 0) st = sav_put_int(w, count);
    if (st == 0) st = sav_put_size(w, name_room(names, store, capacity, count));
    if (st == 0) {
        bool holes = false;
        for (std::int32_t i = 0; i < count && !holes; ++i) holes = names[i] == nullptr;
        if (!holes) {
            st = sav_put_string_array(w, count, names);
        } else {
            const char** filled = mem_env_alloc_array<const char*>(w->env, count);
            if (filled == nullptr) return ZLMERR_NO_MEMORY;
            for (std::int32_t i = 0; i < count; ++i) filled[i] = names[i] != nullptr ? names[i] : "";
            st = sav_put_string_array(w, count, filled);
            mem_free_env(w->env, &filled);
        }
    }
    if (st == 0) st = sav_close_section(w, tag);
    return st;
}

// A name list whose count must be the problem's; the store holds at most
// the file's store length and never more than the bytes the section holds.
int read_names(sav_reader* r, std::int32_t tag, std::int32_t expected, char*** names, char** store) {
    int st = sav_enter_section(r, tag);
    std::int32_t count = 0;
    std::int64_t room = 0;
    if (st == 0) st = sav_get_int(r, &count);
    if (st == 0) st = sav_get_size(r, &room);
    if (st != 0) return st;
    if (count != expected || room < 0) return ZLMERR_SAV_FILE_DATA;
    const std::int64_t left = bytes_left(r);
    if (left >= 0) room = std::min(room, left);
    if (!fits_section(r, count)) return ZLMERR_SAV_FILE_DATA;
    // The arrays grow with the names actually read: inside a section of
    // indefinite length nothing else bounds the store size the file gives.
    std::int64_t used = 0;
    st = sav_get_new_string_array(r, count, room, names, store, &used);
    if (st == 0) st = sav_leave_section(r, tag);
    return st;
}

// ---------------------------------------------------------------- matrix checks

// Every column's slot range inside the storage, every row index of those
// slots inside the rows.
bool matrix_sound(const sav_stage& s, std::int64_t nz) {
    for (std::int32_t j = 0; j < s.ncols; ++j) {
        const std::int64_t b = s.matbeg[j];
        const std::int64_t c = s.matcnt[j];
        if (b < 0 || c < 0 || b > nz || c > nz - b) return false;
        for (std::int64_t p = b; p < b + c; ++p)
            if (s.matind[p] < 0 || s.matind[p] >= s.nrows) return false;
    }
    return true;
}

}  // namespace

void sav_stage_free(zlmenv* env, sav_stage* s) {
    sav_stage_free_extra(env, s);
    mem_free_env(env, &s->objname);
    mem_free_env(env, &s->obj);
    mem_free_env(env, &s->rhs);
    mem_free_env(env, &s->lb);
    mem_free_env(env, &s->ub);
    mem_free_env(env, &s->matval);
    mem_free_env(env, &s->matind);
    mem_free_env(env, &s->matbeg);
    mem_free_env(env, &s->matcnt);
    mem_free_env(env, &s->sense);
    mem_free_env(env, &s->ctype);
    mem_free_env(env, &s->rngval);
    mem_free_env(env, &s->colname);
    mem_free_env(env, &s->colstore);
    mem_free_env(env, &s->rowname);
    mem_free_env(env, &s->rowstore);
    mem_free_env(env, &s->cstat);
    mem_free_env(env, &s->rstat);
    qcp_free_qconstrs(env, &s->qconstrs);
    std::memset(s, 0, sizeof *s);
}

// ---------------------------------------------------------------- objective name

int sav_write_objname(sav_writer* w, zlmlp* lp) {
    int st = sav_open_section(w, kSavTagObjname);
    const char* name = lp != nullptr && lp->data != nullptr ? lp->data->objname : nullptr;
    if (st == 0) st = sav_put_string(w, name);
    if (st == 0) st = sav_close_section(w, kSavTagObjname);
    return st;
}

int sav_read_objname(sav_reader* r, sav_stage* s) {
    int st = sav_enter_section(r, kSavTagObjname);
    if (st == 0) st = sav_get_string(r, &s->objname);
    if (st == 0) st = sav_leave_section(r, kSavTagObjname);
    return st;
}

// ---------------------------------------------------------------- LP data

int sav_write_lp(sav_writer* w, zlmlp* lp) {
    const lp_data* d = lp->data;
    const std::int32_t ncols = d->ncols, nrows = d->nrows;
    std::int64_t nz = 0;
    for (std::int32_t j = 0; j < ncols; ++j) nz = std::max(nz, d->matbeg[j] + d->matcnt[j]);

    int st = sav_open_section(w, kSavTagLp);
    if (st == 0) st = sav_put_int(w, ncols);
    if (st == 0) st = sav_put_int(w, nrows);
    if (st == 0) st = sav_put_int(w, d->objsense);
    if (st == 0) st = sav_put_int(w, ncols);
    if (st == 0) st = sav_put_int(w, nrows);
    if (st == 0) st = sav_put_size(w, nz);
    if (st != 0) return st;

    if (d->rowscale != nullptr && d->colscale != nullptr) {
        // The file holds the problem as the user gave it.
        const double* rs = d->rowscale;
        const double* cs = d->colscale;
        double* t = mem_env_alloc_array<double>(w->env, std::max<std::int64_t>({ncols, nrows, nz}));
        if (t == nullptr) return ZLMERR_NO_MEMORY;
        for (std::int32_t j = 0; j < ncols; ++j) t[j] = d->obj[j] * cs[j];
        st = sav_put_double_array(w, ncols, t, -1);
        if (st == 0) {
            for (std::int32_t i = 0; i < nrows; ++i) t[i] = d->rhs[i] * rs[i];
            st = sav_put_double_array(w, nrows, t, -1);
        }
        if (st == 0) {
            for (std::int32_t j = 0; j < ncols; ++j) t[j] = d->lb[j] > -kScaleInf ? d->lb[j] / cs[j] : d->lb[j];
            st = sav_put_double_array(w, ncols, t, -1);
        }
        if (st == 0) {
            for (std::int32_t j = 0; j < ncols; ++j) t[j] = d->ub[j] < kScaleInf ? d->ub[j] / cs[j] : d->ub[j];
            st = sav_put_double_array(w, ncols, t, -1);
        }
        if (st == 0) {
            // Slots of no column go out as stored.
            if (nz > 0) std::memcpy(t, d->matval, sizeof(double) * static_cast<std::size_t>(nz));
            for (std::int32_t j = 0; j < ncols; ++j)
                for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
                    t[p] = d->matval[p] * rs[d->matind[p]] * cs[j];
            st = sav_put_double_array(w, nz, t, -1);
        }
        mem_free_env(w->env, &t);
    } else {
        st = sav_put_double_array(w, ncols, d->obj, -1);
        if (st == 0) st = sav_put_double_array(w, nrows, d->rhs, -1);
        if (st == 0) st = sav_put_double_array(w, ncols, d->lb, -1);
        if (st == 0) st = sav_put_double_array(w, ncols, d->ub, -1);
        if (st == 0) st = sav_put_double_array(w, nz, d->matval, -1);
    }
    if (st == 0) st = sav_put_int_array(w, nz, d->matind);
    if (st == 0) st = sav_put_long_array(w, ncols, d->matbeg);
    if (st == 0) st = sav_put_int_array(w, ncols, d->matcnt);
    if (st == 0) st = sav_put_chars(w, nrows, d->sense, -1);
    if (st == 0 && d->ctype != nullptr) st = sav_put_chars(w, ncols, d->ctype, kSavTagColTypes);
    if (st == 0 && d->rngval != nullptr) st = sav_put_double_array(w, nrows, d->rngval, kSavTagRanges);
    if (st == 0 && lp_has_col_names(lp))
        st = write_names(w, kSavTagColNames, ncols, d->colname, d->colnamestore, d->colnamesz);
    if (st == 0 && lp_has_row_names(lp))
        st = write_names(w, kSavTagRowNames, nrows, d->rowname, d->rownamestore, d->rownamesz);
    if (st == 0 && (d->objoffset != 0.0 || std::isnan(d->objoffset))) st = sav_put_double(w, d->objoffset);
    if (st == 0) st = sav_close_section(w, kSavTagLp);
    return st;
}

int sav_read_lp(sav_reader* r, sav_stage* s) {
    int st = sav_enter_section(r, kSavTagLp);
    std::int32_t ncols = 0, nrows = 0, objsense = 0;
    std::int64_t ncols2 = 0, nrows2 = 0, nz = 0;
    if (st == 0) st = sav_get_int(r, &ncols);
    if (st == 0) st = sav_get_int(r, &nrows);
    if (st == 0) st = sav_get_int(r, &objsense);
    if (st == 0) st = sav_get_size(r, &ncols2);
    if (st == 0) st = sav_get_size(r, &nrows2);
    if (st == 0) st = sav_get_size(r, &nz);
    if (st != 0) return st;
    // The per-column and per-row arrays are sized by the second counts but
    // indexed by the first; the counts must also fit the section's bytes.
    if (ncols < 0 || nrows < 0 || ncols2 < ncols || nrows2 < nrows || ncols2 > INT32_MAX ||
        nrows2 > INT32_MAX || nz < 0 || !fits_section(r, ncols2) || !fits_section(r, nrows2) ||
        !fits_section(r, nz))
        return ZLMERR_SAV_FILE_DATA;
    s->ncols = ncols;
    s->nrows = nrows;
    s->objsense = objsense;
    // Every array grows with the items read; the per-column and per-row
    // values are used for the first counts only.
    st = sav_get_new_doubles(r, ncols, &s->obj, -1);
    if (st == 0) st = sav_get_new_doubles(r, nrows, &s->rhs, -1);
    if (st == 0) st = sav_get_new_doubles(r, ncols, &s->lb, -1);
    if (st == 0) st = sav_get_new_doubles(r, ncols, &s->ub, -1);
    if (st == 0) st = sav_get_new_doubles(r, nz, &s->matval, -1);
    if (st == 0) st = sav_get_new_ints(r, nz, &s->matind);
    if (st == 0) st = sav_get_new_longs(r, ncols2, &s->matbeg);
    if (st == 0) st = sav_get_new_ints(r, ncols2, &s->matcnt);
    if (st == 0) st = sav_get_new_chars(r, nrows2, &s->sense, -1);
    if (st != 0) return st;
    if (!matrix_sound(*s, nz)) return ZLMERR_SAV_FILE_DATA;

    int yes = 0;
    if ((st = sav_next_is_tag(r, kSavTagColTypes, &yes)) != 0) return st;
    if (yes) {
        if ((st = sav_get_new_chars(r, ncols2, &s->ctype, kSavTagColTypes)) != 0) return st;
    }
    if ((st = sav_next_is_tag(r, kSavTagRanges, &yes)) != 0) return st;
    if (yes) {
        if ((st = sav_get_new_doubles(r, nrows2, &s->rngval, kSavTagRanges)) != 0) return st;
    }
    if ((st = sav_next_is_tag(r, kSavTagColNames, &yes)) != 0) return st;
    if (yes && (st = read_names(r, kSavTagColNames, ncols, &s->colname, &s->colstore)) != 0) return st;
    if ((st = sav_next_is_tag(r, kSavTagRowNames, &yes)) != 0) return st;
    if (yes && (st = read_names(r, kSavTagRowNames, nrows, &s->rowname, &s->rowstore)) != 0) return st;
    s->objoffset = 0.0;
    if ((st = sav_next_is_tag(r, static_cast<std::int32_t>(kSavTagReal), &yes)) != 0) return st;
    if (yes && (st = sav_get_double(r, &s->objoffset)) != 0) return st;
    if ((st = sav_leave_section(r, kSavTagLp)) != 0) return st;
    s->have_lp = 1;
    return 0;
}

// ---------------------------------------------------------------- start information

int sav_write_start(sav_writer* w, zlmlp* lp) {
    int st = sav_open_section(w, kSavTagStart);
    if (st != 0) return st;
    if (lp_has_basis(lp) && io_param_int(w->env, kParamAdvind, 1) != 0) {
        const std::int32_t ncols = lp->data->ncols, nrows = lp->data->nrows;
        std::int32_t* cstat = mem_env_alloc_array<std::int32_t>(w->env, ncols);
        std::int32_t* rstat = mem_env_alloc_array<std::int32_t>(w->env, nrows);
        if (cstat == nullptr || rstat == nullptr) st = ZLMERR_NO_MEMORY;
        if (st == 0) st = lp_get_base(w->env, lp, cstat, rstat);
        if (st == 0) st = sav_put_basis(w, ncols, cstat, nrows, rstat);
        mem_free_env(w->env, &cstat);
        mem_free_env(w->env, &rstat);
        if (st != 0) return st;
    }
    return sav_close_section(w, kSavTagStart);
}

int sav_read_start(sav_reader* r, sav_stage* s) {
    int yes = 0;
    int st = sav_next_is_tag(r, kSavTagStart, &yes);
    if (st != 0 || !yes) return st;
    if ((st = sav_enter_section(r, kSavTagStart)) != 0) return st;
    if ((st = sav_next_is_tag(r, static_cast<std::int32_t>(kSavTagBasis), &yes)) != 0) return st;
    if (yes) {
        std::int32_t n1 = 0, n2 = 0;
        if ((st = sav_get_basis(r, &n1, &s->cstat, &n2, &s->rstat)) != 0) return st;
        if (n1 > 0 && n2 > 0) {
            // A basis of other dimensions would be read past its end.
            if (n1 != s->ncols || n2 != s->nrows) return ZLMERR_SAV_FILE_DATA;
        } else {
            mem_free_env(r->env, &s->cstat);
            mem_free_env(r->env, &s->rstat);
        }
    }
    return sav_leave_section(r, kSavTagStart);
}

// ---------------------------------------------------------------- into the problem

int sav_stage_apply_lp(zlmenv* env, zlmlp* lp, sav_stage* s) {
    int st = lp_copy_lp(env, lp, s->ncols, s->nrows, s->objsense, s->obj, s->rhs, s->sense, s->matbeg,
                        s->matcnt, s->matind, s->matval, s->lb, s->ub, s->rngval, s->colname, s->rowname);
    if (st == 0) st = lp_set_objoffset(env, lp, s->objoffset);
    if (st == 0) st = lp_copy_objname(env, lp, s->objname);
    if (st == 0 && s->ctype != nullptr) st = mip_copy_ctype(env, lp, s->ctype);
    if (st == 0) st = sav_stage_apply_q(env, lp, s);
    return st;
}

int sav_stage_apply(zlmenv* env, zlmlp* lp, sav_stage* s) {
    int st = sav_stage_apply_lp(env, lp, s);
    if (st != 0) return st;
    if (s->cstat != nullptr && s->rstat != nullptr) {
        zlmchannel* ch = env->channel[kChanWarning];
        if (lp_copy_base(env, lp, s->cstat, s->rstat) != 0) {
            chan_print(env, ch, "Warning:  File contains basis.  Basis not loaded.\n");
        } else {
            chan_print(env, ch, "Warning:  File contains basis.  Basis is loaded.\n");
            if (io_param_int(env, kParamAdvind, 1) == 0)
                chan_print(env, ch, "Warning:  Advanced indicator is not set.\n");
        }
    }
    return 0;
}

}  // namespace zelmo
