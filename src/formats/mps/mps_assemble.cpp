// The MPS reader's assembly: from the working data of the sections to the
// hand-over arrays. Repeated rows in a column and repeated column names are
// found here, the rows of quadratic constraints, user cuts, lazy
// constraints and indicator constraints leave the linear rows, free rows
// are dropped and every array is cut to its final size.
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "formats/mps/mps_reader.hpp"
#include "formats/reader_arrays.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

// Copies s with its terminator into a block taken from a, which the caller then owns. An empty
// string still takes one byte, so NULL means that the allocation failed.
char* dup_text(mem_allocator* a, const char* s) {
    const std::size_t n = std::strlen(s) + 1;
    char* out = static_cast<char*>(mem_alloc(a, n));
    if (out != nullptr) std::memcpy(out, s, n);
    return out;
}

// Room for n elements, not initialized. A count of zero or less is raised to one, so callers can
// read NULL as out of memory even for an empty array.
template <class T>
T* alloc_n(mem_allocator* a, std::int64_t n) {
    return static_cast<T*>(mem_alloc(a, static_cast<std::uint64_t>(n > 0 ? n : 1) * sizeof(T)));
}

// Rows [first, last) of the table (or the rows an indicator selects, for
// the indicator kind) into a row store with their entries in column order.
int extract_rows(mps_reader& r, int kind, int first, int last, row_collector** out) {
    *out = nullptr;
    const int m = r.nrows();
    const int n = r.ncols();
    // Taken rows get positions in table order: taking rows 1 and 3 of four gives -1, 0, -1, 1. The
    // counting, filling and naming passes below all go through this map.
    int* local = alloc_n<int>(r.a, m);  // row -> position in the store, or -1
    if (local == nullptr) return kErrNoMemoryMps;
    int count = 0;
    for (int i = 0; i < m; ++i) {
        const bool take = kind == kRowsIndicator ? r.indcol[i] != kNoIndicator : (i >= first && i < last);
        local[i] = take ? count++ : -1;
    }
    // The entries are counted first because the store is created with its final size.
    std::int64_t nnz = 0;
    for (std::int64_t k = 0; k < r.ind.n; ++k)
        if (local[r.ind.p[k]] >= 0) ++nnz;
    int st = 0;
    row_collector* rc = rowcoll_create(r.env, count, nnz, kind, &st);
    if (rc == nullptr) {
        mem_free(r.a, local);
        return st;
    }
    // Row begins from the counts, then the entries column by column.
    for (int q = 0; q <= count; ++q) rc->begin[q] = 0;
    // Each count goes one slot beyond its row, so the running sum turns counts into begins: rows
    // of 2, 0 and 3 entries give 0 2 0 3 and then 0 2 2 5.
    for (std::int64_t k = 0; k < r.ind.n; ++k)
        if (local[r.ind.p[k]] >= 0) ++rc->begin[local[r.ind.p[k]] + 1];
    for (int q = 0; q < count; ++q) rc->begin[q + 1] += rc->begin[q];
    std::int64_t* fill = alloc_n<std::int64_t>(r.a, count);
    const char** names = alloc_n<const char*>(r.a, count);
    if (fill == nullptr || names == nullptr) {
        if (fill != nullptr) mem_free(r.a, fill);
        if (names != nullptr) mem_free(r.a, names);
        mem_free(r.a, local);
        rowcoll_free(r.env, &rc);
        return kErrNoMemoryMps;
    }
    // fill holds the next write position of each row. begin itself must stay as it is, since it
    // describes the finished store.
    for (int q = 0; q < count; ++q) fill[q] = rc->begin[q];
    // Walking the columns in order leaves the entries of each row in ascending column order
    // without a sort.
    for (int j = 0; j < n; ++j)
        for (std::int64_t k = r.beg.p[j]; k < r.beg.p[j + 1]; ++k) {
            const int q = local[r.ind.p[k]];
            if (q < 0) continue;
            rc->index[fill[q]] = j;
            rc->value[fill[q]++] = r.val.p[k];
        }
    for (int i = 0; i < m; ++i) {
        const int q = local[i];
        if (q < 0) continue;
        rc->sense[q] = r.sense.p[i];
        rc->rhs[q] = r.rhs.p[i];
        names[q] = r.rows.get(i);
        if (kind == kRowsIndicator) {
            rc->ind_column[q] = r.indcol[i];
            rc->ind_type[q] = r.indtype[i];
        }
        // The -1 takes the row out of the linear problem: assemble skips its matrix entries and
        // does not carry over its name, sense and right-hand side.
        r.rowmap.p[i] = -1;
    }
    rc->count = count;
    st = rowcoll_set_names(r.env, rc, names, count);
    mem_free(r.a, fill);
    mem_free(r.a, names);
    mem_free(r.a, local);
    clk_charge_env(r.env, static_cast<std::uint64_t>(r.ind.n + m));
    // *out is still NULL from the entry of the function here, so the caller's record never points
    // at the store being freed.
    if (st != 0) {
        rowcoll_free(r.env, &rc);
        return st;
    }
    *out = rc;
    return 0;
}

// Quadratic constraints take the sense, right-hand side and linear part of
// their row, which then leaves the linear rows.
int build_qconstrs(mps_reader& r, mps_read_result* out) {
    const int nqc = static_cast<int>(r.qc_row.n);
    if (nqc == 0) return 0;
    const int m = r.nrows();
    out->qc =
        static_cast<mps_qconstr*>(mem_calloc(r.a, static_cast<std::uint64_t>(nqc), sizeof(mps_qconstr)));
    if (out->qc == nullptr) return kErrNoMemoryMps;
    // Set as soon as the zeroed array exists, so that mps_read_result_free can walk it after a
    // failure further down. Pointers not filled by then are still NULL.
    out->nqc = nqc;
    int* owner = alloc_n<int>(r.a, m);
    if (owner == nullptr) return kErrNoMemoryMps;
    // owner[i] is the number of the quadratic constraint that takes over row i, or -1.
    for (int i = 0; i < m; ++i) owner[i] = -1;
    for (int k = 0; k < nqc; ++k) {
        mps_qconstr& q = out->qc[k];
        const int i = r.qc_row.p[k];
        q.name = dup_text(r.a, r.rows.get(i));
        const char s = r.sense.p[i];
        // A row with another sense, such as 'R' or 'N', keeps '?', a zero right-hand side and no
        // linear part. Its owner stays -1, so it is not removed from the linear rows here.
        q.sense = '?';
        if (s == 'E' || s == 'G' || s == 'L') {
            q.sense = s;
            q.rhs = r.rhs.p[i];
            owner[i] = k;
        }
        // qc_beg has one entry more than there are constraints, so the triples of constraint k are
        // those in [b, e), also for the last one.
        const std::int64_t b = r.qc_beg.p[k], e = r.qc_beg.p[k + 1];
        q.quadnz = e - b;
        q.quadrow = alloc_n<int>(r.a, e - b);
        q.quadcol = alloc_n<int>(r.a, e - b);
        q.quadval = alloc_n<double>(r.a, e - b);
        if (!q.name || !q.quadrow || !q.quadcol || !q.quadval) {
            mem_free(r.a, owner);
            return kErrNoMemoryMps;
        }
        for (std::int64_t t = b; t < e; ++t) {
            q.quadrow[t - b] = r.qc_i.p[t];
            q.quadcol[t - b] = r.qc_j.p[t];
            q.quadval[t - b] = r.qc_v.p[t];
        }
    }
    // The first pass only counts the linear entries, to size linind and linval exactly.
    for (std::int64_t k = 0; k < r.ind.n; ++k)
        if (owner[r.ind.p[k]] >= 0) ++out->qc[owner[r.ind.p[k]]].linnz;
    int st = 0;
    for (int k = 0; k < nqc && st == 0; ++k) {
        mps_qconstr& q = out->qc[k];
        q.linind = alloc_n<int>(r.a, q.linnz);
        q.linval = alloc_n<double>(r.a, q.linnz);
        if (q.linind == nullptr || q.linval == nullptr) st = kErrNoMemoryMps;
        // The count has served as a size and now restarts as the write position. The fill below
        // brings it back to the same value.
        q.linnz = 0;
    }
    for (int j = 0; j < r.ncols() && st == 0; ++j)
        for (std::int64_t k = r.beg.p[j]; k < r.beg.p[j + 1]; ++k) {
            const int o = owner[r.ind.p[k]];
            if (o < 0) continue;
            mps_qconstr& q = out->qc[o];
            q.linind[q.linnz] = j;
            q.linval[q.linnz++] = r.val.p[k];
        }
    for (int i = 0; i < m; ++i)
        if (owner[i] >= 0) r.rowmap.p[i] = -1;
    mem_free(r.a, owner);
    return st;
}

// Every column's entries in ascending row order; a row twice in one column
// is an error, all of them printed.
int sort_columns(mps_reader& r) {
    int st = 0;
    detclock* counter = clk_current(r.env);
    for (int j = 0; j < r.ncols(); ++j) {
        const std::int64_t b = r.beg.p[j], e = r.beg.p[j + 1];
        bool sorted = true;
        // The comparison is strict, so a repeated row also counts as unsorted, which at worst
        // costs a needless sort. Afterwards equal rows lie side by side, where the next loop finds
        // them.
        for (std::int64_t k = b + 1; k < e && sorted; ++k) sorted = r.ind.p[k - 1] < r.ind.p[k];
        if (!sorted) mps_sort_int_double(e - b, r.ind.p + b, r.val.p + b, counter);
        for (std::int64_t k = b + 1; k < e; ++k)
            if (r.ind.p[k] == r.ind.p[k - 1])
                st = err_print(r.env, 1443, r.cols.get(j), r.rows.get(r.ind.p[k]));
    }
    return st;
}

// find gives the first column of a name, so a later one with the same name gets an index other
// than its own. This also catches a column whose lines were not adjacent in COLUMNS, since a
// second column was opened there. Repeats up to kMpsWarnLimit are printed singly and the rest as a
// number; the code is negative because the messages are out already.
int check_column_names(mps_reader& r) {
    std::int64_t repeats = 0;
    for (int j = 0; j < r.ncols(); ++j)
        if (r.cols.find(r.cols.get(j)) != j) {
            if (repeats < kMpsWarnLimit) err_print(r.env, 1446, r.cols.get(j));
            ++repeats;
        }
    if (repeats > kMpsWarnLimit) err_print(r.env, 1478, static_cast<long long>(repeats - kMpsWarnLimit));
    return repeats > 0 ? -1446 : 0;
}

// Moves the reader's tables into the hand-over arrays. An array belongs to the reader until its
// take and to out after it, so a step that fails can simply return: mps_assemble then frees both
// sides.
int assemble(mps_reader& r, mps_read_result* out) {
    problem_file_data& d = out->data;
    int st = sort_columns(r);
    // Both checks run before either status is acted on, so one read prints repeated rows and
    // repeated column names together.
    const int st_names = check_column_names(r);
    if (st == 0) st = st_names;
    if (st != 0) return st;
    if (r.ncols() > 2100000000) return err_print(r.env, 1432);
    if (r.ind.n > 9223372036800000000LL - r.nranged) return err_print(r.env, 1433);

    // The special rows are pulled out while r.ind still holds positions in the full row table. The
    // compaction below renumbers it and drops their entries, so it has to come later.
    if ((st = build_qconstrs(r, out)) != 0) return st;
    // User cuts are the rows in [n_ord, uc_end), lazy constraints those from uc_end on. With 4
    // ordinary rows, 2 cuts and 1 lazy constraint these are rows 4 and 5, and row 6.
    if (r.uc_end > r.n_ord && (st = extract_rows(r, kRowsPlain, r.n_ord, r.uc_end, &d.usercuts)) != 0)
        return st;
    if (r.nrows() > r.uc_end && (st = extract_rows(r, kRowsPlain, r.uc_end, r.nrows(), &d.lazy)) != 0)
        return st;
    // The range 0, 0 is not looked at for this kind; the rows are chosen by their indcol entry.
    if (r.nind > 0 && (st = extract_rows(r, kRowsIndicator, 0, 0, &d.indicators)) != 0) return st;

    // This needs the column names to be searchable, so it has to come before r.cols is handed
    // over.
    if (r.rhsname[0] == '\0') {
        if (r.cols.find("rhs") < 0) {
            std::strcpy(r.rhsname, "rhs");
            mps_warn(r.env, "Warning:  Blank RHS name changed to 'rhs'.\n");
        } else {
            mps_warn(r.env, "Warning:  Blank RHS name unchanged.  Column with name 'rhs' already exists.\n");
        }
    }

    // The matrix over the kept rows, renumbered (the row map is monotone, so
    // each column stays in ascending row order).
    const int n = r.ncols();
    const int m = r.nrows();
    // The rows that remain are numbered without gaps. If the third row of a map 0, -1, 1, 2 has
    // left as a cut, 0, -1, -1, 2 becomes 0, -1, -1, 1.
    int position = 0;
    for (int i = 0; i < m; ++i)
        if (r.rowmap.p[i] >= 0) r.rowmap.p[i] = position++;
    std::int64_t at = 0;
    for (int j = 0; j < n; ++j) {
        // Both bounds are read before beg[j] is overwritten. The matrix shrinks in place: at never
        // runs ahead of k, so no entry is lost before it has been read.
        const std::int64_t b = r.beg.p[j], e = r.beg.p[j + 1];
        r.beg.p[j] = at;
        for (std::int64_t k = b; k < e; ++k) {
            const int i = r.rowmap.p[r.ind.p[k]];
            if (i < 0) continue;
            r.ind.p[at] = i;
            r.val.p[at++] = r.val.p[k];
        }
    }
    r.beg.p[n] = at;
    r.ind.n = r.val.n = at;
    int* cnt = alloc_n<int>(r.a, n);
    if (cnt == nullptr) return kErrNoMemoryMps;
    for (int j = 0; j < n; ++j) cnt[j] = static_cast<int>(r.beg.p[j + 1] - r.beg.p[j]);
    // Stored at once, so that out owns the array and a later failure frees it with the rest.
    d.matcnt = cnt;

    // Kept rows move to their positions.
    int kept = 0;
    bool ranged = false;
    mps_name_pool kept_names;
    for (int i = 0; i < m && st == 0; ++i) {
        const int q = r.rowmap.p[i];
        if (q < 0) continue;
        // q is never greater than i, so the values move down in place without touching a row still
        // to come.
        r.sense.p[q] = r.sense.p[i];
        r.rhs.p[q] = r.rhs.p[i];
        r.rng.p[q] = r.rng.p[i];
        if (r.sense.p[q] == 'R') ranged = true;
        // The names are added in the order in which positions were given out, so name q belongs to
        // row q.
        st = kept_names.add(r.a, r.rows.get(i), kRowStep, 17 * kRowStep);
        ++kept;
    }
    if (st != 0) {
        kept_names.release(r.a);
        return st;
    }
    r.sense.n = r.rhs.n = r.rng.n = kept;
    r.rows.release(r.a);
    // A plain struct copy: r.rows now owns the memory, and kept_names must not be released after
    // this.
    r.rows = kept_names;

    mem_allocator* a = r.a;
    d.ncols = n;
    d.nrows = kept;
    d.objsense = r.objsense;
    d.objconst = r.objconst;
    d.obj = r.obj.take(a);
    d.lb = r.lb.take(a);
    d.ub = r.ub.take(a);
    d.matbeg = r.beg.take(a);
    d.matind = r.ind.take(a);
    d.matval = r.val.take(a);
    d.rhs = r.rhs.take(a);
    d.sense = r.sense.take(a);
    if (ranged)
        d.rngval = r.rng.take(a);
    else
        r.rng.release(a);
    // No type array is handed over when every column is continuous. The types stay with the reader
    // until the indicator check below has worked on them.
    bool all_continuous = true;
    for (int j = 0; j < n; ++j)
        if (r.ctype.p[j] != 'C') all_continuous = false;
    if ((st = r.rows.take(a, &d.rowname, &d.rowstore)) != 0) return st;
    if ((st = r.cols.take(a, &d.colname, &d.colstore)) != 0) return st;
    if (d.indicators != nullptr) {
        // Indicator columns become binary, which may make the problem a MIP.
        st = mps_check_indicator_columns(r.env, d.colname, d.indicators->ind_column, d.indicators->count,
                                         r.ctype.p, d.lb, d.ub);
        if (st != 0) return st;
        all_continuous = false;
    }
    if (all_continuous)
        r.ctype.release(a);
    else
        d.ctype = r.ctype.take(a);

    if (r.sostype.n > 0) {
        d.nsos = static_cast<int>(r.sostype.n);
        d.nsos_members = r.sosind.n;
        d.sos_type = r.sostype.take(a);
        d.sos_beg = r.sosbeg.take(a);
        d.sos_ind = r.sosind.take(a);
        d.sos_wt = r.soswt.take(a);
        if ((st = r.sosnames.take(a, &d.sos_name, &d.sos_store)) != 0) return st;
    }
    if (r.qnz > 0) {
        d.qnz = r.qnz;
        // The reader's pointers are cleared after the move, or mps_reader_free would free arrays
        // that out now owns. Without quadratic entries, anything allocated stays with the reader
        // and is freed there.
        d.qmatbeg = r.qmatbeg;
        d.qmatcnt = r.qmatcnt;
        d.qmatind = r.qmatind;
        d.qmatval = r.qmatval;
        r.qmatbeg = nullptr;
        r.qmatcnt = nullptr;
        r.qmatind = nullptr;
        r.qmatval = nullptr;
    } else {
        d.qnz = 0;
    }
    d.npwl = r.npwl;
    d.pwl = r.pwl;
    r.pwl = nullptr;
    r.npwl = 0;
    // All copies are stored before any is tested, so those that succeeded are freed with out when
    // another one failed.
    d.objname = dup_text(a, r.objname);
    out->probname = dup_text(a, r.probname);
    out->rhsname = dup_text(a, r.rhsname);
    out->rngname = dup_text(a, r.rngname);
    out->bndname = dup_text(a, r.bndname);
    if (!d.objname || !out->probname || !out->rhsname || !out->rngname || !out->bndname)
        return kErrNoMemoryMps;
    if (r.empty_field) mps_warn(r.env, "Warning:  Empty numeric fields read as zeros.\n");
    return 0;
}

}  // namespace

// Frees whatever the reader still owns: after a successful assembly only what was not moved out,
// such as rowmap and the line buffer, after an error possibly everything.
void mps_reader_free(mps_reader& r) {
    mem_allocator* a = r.a;
    r.rows.release(a);
    r.cols.release(a);
    r.sosnames.release(a);
    r.sense.release(a);
    r.rhs.release(a);
    r.rng.release(a);
    r.rowmap.release(a);
    r.obj.release(a);
    r.lb.release(a);
    r.ub.release(a);
    r.beg.release(a);
    r.ctype.release(a);
    r.ind.release(a);
    r.val.release(a);
    r.sostype.release(a);
    r.sosbeg.release(a);
    r.sosind.release(a);
    r.soswt.release(a);
    r.qc_row.release(a);
    r.qc_beg.release(a);
    r.qc_i.release(a);
    r.qc_j.release(a);
    r.qc_v.release(a);
    for (void** p : {reinterpret_cast<void**>(&r.qmatbeg), reinterpret_cast<void**>(&r.qmatcnt),
                     reinterpret_cast<void**>(&r.qmatind), reinterpret_cast<void**>(&r.qmatval),
                     reinterpret_cast<void**>(&r.indcol), reinterpret_cast<void**>(&r.indtype),
                     reinterpret_cast<void**>(&r.line)}) {
        if (*p != nullptr) mem_free(a, *p);
        *p = nullptr;
    }
    reader_free_pwl(r.env, r.npwl, &r.pwl);
    r.npwl = 0;
}

// The common end of a read, called with the status of the sections. Assembly runs only on 0, while
// the truncation count and the release of the reader happen either way. The reader goes after
// assemble, which takes its arrays from it. On an error out is emptied, so the caller has nothing
// to free.
int mps_assemble(mps_reader& r, int status, mps_read_result* out) {
    if (status == 0) status = assemble(r, out);
    if (r.trunc > kMpsWarnLimit)
        mps_warn(r.env, "%lld truncation warning messages not printed.\n",
                 static_cast<long long>(r.trunc - kMpsWarnLimit));
    mps_reader_free(r);
    if (status != 0) mps_read_result_free(r.env, out);
    return status;
}

// A NULL result is accepted. After the hand-over in mps_read the data part is all zero, and only
// the names and the quadratic constraints are left to free here.
void mps_read_result_free(zlmenv* env, mps_read_result* r) {
    if (r == nullptr) return;
    mem_allocator* a = env_alloc_of(env);
    io_free_problem_data(env, &r->data);
    for (char** p : {&r->probname, &r->rhsname, &r->rngname, &r->bndname}) mem_free_and_null(a, p);
    for (int k = 0; k < r->nqc && r->qc != nullptr; ++k) {
        mps_qconstr& q = r->qc[k];
        mem_free_and_null(a, &q.name);
        mem_free_and_null(a, &q.linind);
        mem_free_and_null(a, &q.linval);
        mem_free_and_null(a, &q.quadrow);
        mem_free_and_null(a, &q.quadcol);
        mem_free_and_null(a, &q.quadval);
    }
    mem_free_and_null(a, &r->qc);
    r->nqc = 0;
}

}  // namespace zelmo
