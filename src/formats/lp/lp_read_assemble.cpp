// The LP reader's assembly: from the stores filled while reading to the
// hand-over arrays. Repeated columns within a row are summed, the matrix is
// turned into columns, bound and type statements are applied in the order
// read, and unnamed items receive their default names.
#include <cmath>
#include <initializer_list>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "formats/lp/lp_reader.hpp"
#include "formats/mps/mps_scan.hpp"
#include "formats/reader_arrays.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Upper bound given to each column before the statements are applied.
constexpr double kInf = 1e20;

template <class T>
T* alloc_n(mem_allocator* a, std::int64_t n) {
    return static_cast<T*>(mem_alloc(a, static_cast<std::uint64_t>(n > 0 ? n : 1) * sizeof(T)));
}

// Sums repeated columns of each row into the column's first entry.
int merge_dups(lp_reader& r, lp_rowset& rs, int ncols) {
    if (rs.nrows() == 0 || rs.ind.n == 0) return 0;
    std::int64_t* where = alloc_n<std::int64_t>(r.a, ncols);
    if (where == nullptr) return kErrNoMemoryMps;
    for (int j = 0; j < ncols; ++j) where[j] = -1;
    std::int64_t out = 0;
    for (int i = 0; i < rs.nrows(); ++i) {
        // Both limits are read before beg[i] is overwritten below; beg[i + 1] still holds its old
        // value at this point.
        const std::int64_t b = rs.beg.p[i], e = rs.beg.p[i + 1];
        const std::int64_t start = out;
        for (std::int64_t k = b; k < e; ++k) {
            const int j = rs.ind.p[k];
            if (where[j] >= 0) {
                rs.val.p[where[j]] += rs.val.p[k];
            } else {
                where[j] = out;
                // The write position never passes the read position k, so no unread entry is lost.
                rs.ind.p[out] = j;
                rs.val.p[out++] = rs.val.p[k];
            }
        }
        // Only the columns this row touched are reset, which keeps the work in proportion to the
        // entries rather than to rows times columns.
        for (std::int64_t k = start; k < out; ++k) where[rs.ind.p[k]] = -1;
        rs.beg.p[i] = start;
    }
    rs.beg.p[rs.nrows()] = out;
    rs.ind.n = rs.val.n = out;
    clk_charge_env(r.env, 2 * static_cast<std::uint64_t>(rs.nrows()));
    mem_free(r.a, where);
    return 0;
}

// A store of rows as the row record of the hand-over.
int to_collector(lp_reader& r, lp_rowset& rs, int kind, const char* label, row_collector** out) {
    *out = nullptr;
    const int count = rs.nrows();
    if (count == 0) return 0;
    // Merging comes before the record is created, so that the record is sized with the entry count
    // left after summing.
    int st = merge_dups(r, rs, r.cols.count());
    if (st == 0) st = lp_finish_names(r, rs.names, rs.letter, label, nullptr, &rs.known);
    if (st != 0) return st;
    row_collector* rc = rowcoll_create(r.env, count, rs.ind.n, kind, &st);
    if (rc == nullptr) return st;
    std::memcpy(rc->begin, rs.beg.p, static_cast<std::size_t>(count + 1) * sizeof(std::int64_t));
    // Rows may have no terms at all, in which case there is nothing to copy and the source arrays
    // need not exist.
    if (rs.ind.n > 0) {
        std::memcpy(rc->index, rs.ind.p, static_cast<std::size_t>(rs.ind.n) * sizeof(int));
        std::memcpy(rc->value, rs.val.p, static_cast<std::size_t>(rs.ind.n) * sizeof(double));
    }
    std::memcpy(rc->sense, rs.sense.p, static_cast<std::size_t>(count));
    std::memcpy(rc->rhs, rs.rhs.p, static_cast<std::size_t>(count) * sizeof(double));
    // The controlling column and the type exist for indicator rows alone.
    if (kind == kRowsIndicator) {
        std::memcpy(rc->ind_column, rs.indcol.p, static_cast<std::size_t>(count) * sizeof(int));
        std::memcpy(rc->ind_type, rs.indtype.p, static_cast<std::size_t>(count) * sizeof(int));
    }
    rc->count = count;
    const char** names = alloc_n<const char*>(r.a, count);
    if (names == nullptr) {
        rowcoll_free(r.env, &rc);
        return kErrNoMemoryMps;
    }
    // The array only gathers pointers into the name pool for the next call, and it is released
    // whether or not that call succeeds.
    for (int i = 0; i < count; ++i) names[i] = rs.names.get(i);
    st = rowcoll_set_names(r.env, rc, names, count);
    mem_free(r.a, names);
    if (st != 0) {
        rowcoll_free(r.env, &rc);
        return st;
    }
    *out = rc;
    return 0;
}

// The matrix of the linear rows by columns, each column in row order.
int build_matrix(lp_reader& r, problem_file_data& d) {
    const int n = r.cols.count();
    lp_rowset& rs = r.rows;
    // Summing first guarantees at most one entry per row and column in the result.
    int st = merge_dups(r, rs, n);
    if (st != 0) return st;
    const std::int64_t nnz = rs.ind.n;
    // If an allocation fails, what was obtained stays in d, and the owner of the result record
    // releases it.
    d.matbeg = alloc_n<std::int64_t>(r.a, static_cast<std::int64_t>(n) + 1);
    d.matcnt = alloc_n<int>(r.a, n);
    d.matind = alloc_n<int>(r.a, nnz);
    d.matval = alloc_n<double>(r.a, nnz);
    if (!d.matbeg || !d.matcnt || !d.matind || !d.matval) return kErrNoMemoryMps;
    for (int j = 0; j < n; ++j) d.matcnt[j] = 0;
    // Counts per column, then starts by a running sum, then placement. For rows x + y and y, the
    // counts are 1 and 2, the starts 0, 1, 3, and column y receives rows 0 and 1.
    for (std::int64_t k = 0; k < nnz; ++k) ++d.matcnt[rs.ind.p[k]];
    std::int64_t at = 0;
    for (int j = 0; j < n; ++j) {
        d.matbeg[j] = at;
        at += d.matcnt[j];
    }
    d.matbeg[n] = at;
    // Next free position of each column, kept apart so that matbeg survives the placement. Walking
    // the rows in order is what leaves each column sorted by row.
    std::int64_t* fill = alloc_n<std::int64_t>(r.a, n);
    if (fill == nullptr) return kErrNoMemoryMps;
    for (int j = 0; j < n; ++j) fill[j] = d.matbeg[j];
    for (int i = 0; i < rs.nrows(); ++i)
        for (std::int64_t k = rs.beg.p[i]; k < rs.beg.p[i + 1]; ++k) {
            const int j = rs.ind.p[k];
            d.matind[fill[j]] = i;
            d.matval[fill[j]++] = rs.val.p[k];
        }
    mem_free(r.a, fill);
    clk_charge_env(r.env, static_cast<std::uint64_t>(nnz + n));
    return 0;
}

// Bounds and types in the order read.
int apply_bounds_and_types(lp_reader& r, problem_file_data& d) {
    const int n = r.cols.count();
    d.lb = alloc_n<double>(r.a, n);
    d.ub = alloc_n<double>(r.a, n);
    d.ctype = alloc_n<char>(r.a, n);
    char* bounded = alloc_n<char>(r.a, n);
    if (!d.lb || !d.ub || !d.ctype || !bounded) {
        if (bounded != nullptr) mem_free(r.a, bounded);
        return kErrNoMemoryMps;
    }
    for (int j = 0; j < n; ++j) {
        d.lb[j] = 0.0;
        d.ub[j] = kInf;
        d.ctype[j] = 'C';
        bounded[j] = 0;
    }
    for (std::int64_t k = 0; k < r.bcol.n; ++k) {
        const int j = r.bcol.p[k];
        const char kind = r.bkind.p[k];
        // 'B' sets both bounds to the same value. Statements overwrite one another, so x <= 5
        // followed by x <= 3 leaves 3.
        if (kind == 'L' || kind == 'B') d.lb[j] = r.bval.p[k];
        if (kind == 'U' || kind == 'B') d.ub[j] = r.bval.p[k];
        bounded[j] = 1;
        d.ctype[j] = 'O';  // bounded, not yet typed
    }
    bool bad_binary = false;
    for (std::int64_t k = 0; k < r.tcol.n; ++k) {
        const int j = r.tcol.p[k];
        char& t = d.ctype[j];
        // In this mode the letter is stored as it is, with no change to bounds and no combining of
        // types.
        if (r.plain_types) {
            t = r.tkind.p[k];
            continue;
        }
        switch (r.tkind.p[k]) {
            case 'G':
                // Integer and semi-continuous combine to 'N' whichever of the two comes first; the
                // 'S' case mirrors this one.
                t = (t == 'S' || t == 'N') ? 'N' : 'I';
                break;
            case 'S':
                t = (t == 'I' || t == 'N') ? 'N' : 'S';
                break;
            case 'B':
                t = 'B';
                // A column fixed at 0 or 1 is accepted as binary, and one fixed at 2 causes the
                // warning. Its bounds are kept in either case.
                if (d.ub[j] - d.lb[j] < 1e-10) {
                    if (d.lb[j] != 0.0 && d.lb[j] != 1.0) bad_binary = true;
                } else if (!bounded[j]) {
                    // Without a bound statement the default upper bound is replaced, giving the
                    // range 0 to 1. Stated bounds are never changed for a binary, so an earlier x
                    // <= 5 stays 5 and only raises the warning.
                    d.lb[j] = 0.0;
                    d.ub[j] = 1.0;
                } else if (d.lb[j] != 0.0 || d.ub[j] != 1.0) {
                    bad_binary = true;
                }
                break;
            case 'I':
                // Here the bounds decide the type. With x <= 10 the column becomes 'I' and keeps
                // 10; with x <= 1 it becomes 'B'. An untyped column with no bound statement
                // becomes 'B' with an upper bound of 1.
                if (t == 'O') {
                    t = (d.lb[j] == 0.0 && d.ub[j] == 1.0) ? 'B' : 'I';
                } else {
                    d.ub[j] = 1.0;
                    t = 'B';
                }
                break;
            default:
                break;
        }
    }
    // The temporary mark must not leave this method, so bounded columns that never got a type end
    // up continuous.
    for (int j = 0; j < n; ++j)
        if (d.ctype[j] == 'O') d.ctype[j] = 'C';
    // Given once for the whole read, however many columns are affected.
    if (bad_binary) mps_warn(r.env, "Warning:  Binary variables declared with bounds other than 0 and 1.\n");
    mem_free(r.a, bounded);
    return 0;
}

// Completes the sets, supplies missing weights and moves the arrays into the hand-over record.
// Without sets, nothing is allocated and the record is left alone.
int build_sos(lp_reader& r, problem_file_data& d) {
    const int nsets = static_cast<int>(r.sostype.n);
    if (nsets == 0) return 0;
    // Closes the last set, so that the range s to s + 1 read below is valid for it too. The same
    // entry gives the array the length take_parts needs.
    int st = lp_push(r.a, r.sosbeg, static_cast<std::int64_t>(r.sosind.n));
    if (st == 0) st = lp_finish_names(r, r.sosnames, 's', "SOS", nullptr, &r.known_sos);
    if (st != 0) return st;
    int defaults = 0;
    for (int s = 0; s < nsets; ++s) {
        const std::int64_t b = r.sosbeg.p[s], e = r.sosbeg.p[s + 1];
        bool zero = true;
        // Weights count as missing only if all of them are zero within 1e-13; a single nonzero
        // weight keeps the set as written.
        for (std::int64_t k = b; k < e && zero; ++k) zero = std::fabs(r.soswt.p[k]) <= 1e-13;
        // Empty sets have nothing to number, and plain_types turns the defaults off.
        if (!zero || e == b || r.plain_types) continue;
        // Numbers the members in the order read, so three members get 1, 2 and 3.
        for (std::int64_t k = b; k < e; ++k) r.soswt.p[k] = static_cast<double>(k - b + 1);
        if (defaults < 5)
            mps_warn(r.env, "Default weights 1, 2,... generated for set '%.255s'\n", r.sosnames.get(s));
        ++defaults;
    }
    if (defaults > 5) mps_warn(r.env, "Default weight warnings in excess of 5 not printed.\n");
    d.nsos = nsets;
    d.nsos_members = r.sosind.n;
    d.sos_type = r.sostype.take(r.a);
    d.sos_beg = r.sosbeg.take(r.a);
    d.sos_ind = r.sosind.take(r.a);
    d.sos_wt = r.soswt.take(r.a);
    return r.sosnames.take(r.a, &d.sos_name, &d.sos_store);
}

// The objective's bracket terms as a symmetric matrix by columns: x^2 terms
// on the diagonal, each product term halved into both places.
int build_qobj(lp_reader& r, problem_file_data& d) {
    const std::int64_t t = r.qobj.v.n;
    d.qnz = 0;
    if (t == 0) return 0;
    const int n = r.cols.count();
    std::int64_t entries = 0;
    // A square takes one entry and a product of two columns takes two. For 2x^2 + 6xy that is 3
    // entries: 2 on the diagonal and 3 at each of the two mirrored places.
    for (std::int64_t k = 0; k < t; ++k) entries += r.qobj.i.p[k] == r.qobj.j.p[k] ? 1 : 2;
    d.qmatbeg = alloc_n<std::int64_t>(r.a, static_cast<std::int64_t>(n) + 1);
    d.qmatcnt = alloc_n<int>(r.a, n);
    d.qmatind = alloc_n<int>(r.a, entries);
    d.qmatval = alloc_n<double>(r.a, entries);
    std::int64_t* fill = alloc_n<std::int64_t>(r.a, n);
    if (!d.qmatbeg || !d.qmatcnt || !d.qmatind || !d.qmatval || !fill) {
        if (fill != nullptr) mem_free(r.a, fill);
        return kErrNoMemoryMps;
    }
    for (int j = 0; j < n; ++j) d.qmatcnt[j] = 0;
    for (std::int64_t k = 0; k < t; ++k) {
        // Counts must match the placements below exactly: once for column j, and once more for
        // column i when the two differ.
        ++d.qmatcnt[r.qobj.j.p[k]];
        if (r.qobj.i.p[k] != r.qobj.j.p[k]) ++d.qmatcnt[r.qobj.i.p[k]];
    }
    std::int64_t at = 0;
    for (int j = 0; j < n; ++j) {
        d.qmatbeg[j] = fill[j] = at;
        at += d.qmatcnt[j];
    }
    d.qmatbeg[n] = at;
    auto put = [&](int row, int col, double v) {
        d.qmatind[fill[col]] = row;
        d.qmatval[fill[col]++] = v;
    };
    for (std::int64_t k = 0; k < t; ++k) {
        const int i = r.qobj.i.p[k], j = r.qobj.j.p[k];
        const double v = r.qobj.v.p[k];
        if (i == j) {
            put(i, i, v);
        } else {
            put(i, j, v / 2);
            put(j, i, v / 2);
        }
    }
    mem_free(r.a, fill);
    // Each column by row, repeated pairs summed.
    std::int64_t out = 0;
    detclock* counter = clk_current(r.env);
    for (int j = 0; j < n; ++j) {
        const std::int64_t b = d.qmatbeg[j], e = b + d.qmatcnt[j];
        // Sorting by row brings repeated pairs next to each other, which is all the summing below
        // needs to detect them.
        mps_sort_int_double(e - b, d.qmatind + b, d.qmatval + b, counter);
        // The old start is already in b, so it can be replaced with the compacted one. Starts of
        // later columns are still the old ones when their turn comes.
        d.qmatbeg[j] = out;
        for (std::int64_t k = b; k < e; ++k) {
            // Comparing with entry k - 1 stays valid during compaction: writes go to positions at
            // or before the entry being read, and a write at its own position leaves it unchanged.
            if (k > b && d.qmatind[k] == d.qmatind[k - 1]) {
                d.qmatval[out - 1] += d.qmatval[k];
            } else {
                d.qmatind[out] = d.qmatind[k];
                d.qmatval[out++] = d.qmatval[k];
            }
        }
        d.qmatcnt[j] = static_cast<int>(out - d.qmatbeg[j]);
    }
    // The closing start and qnz are the totals after summing, which can be smaller than the
    // allocated size.
    d.qmatbeg[n] = out;
    d.qnz = out;
    return 0;
}

// Repeated names among the labelled quadratic constraints are reported
// (and kept).
int warn_qconstr_repeats(lp_reader& r) {
    mps_name_pool names;
    long long repeats = 0;
    int st = names.build_index(r.a);
    for (std::int64_t k = 0; k < r.qc_name.n && st == 0; ++k) {
        const char* s = r.qc_name.p[k];
        if (s == nullptr) continue;
        if (names.find(s) >= 0) {
            if (repeats < 5) mps_warn(r.env, "Quadratic constraint '%s' repeats.\n", s);
            ++repeats;
        }
        st = names.add(r.a, s, kLpStep, 17 * kLpStep);
    }
    if (repeats > 5) mps_warn(r.env, "%lld repeated quadratic constraint warnings not printed.\n", repeats - 5);
    // Reached on failure as well, since errors end the loop instead of returning from it.
    names.release(r.a);
    return st;
}

// Copies each quadratic constraint into a record of its own. Terms keep the order read, and
// repeated ones are not summed here, unlike those of the linear rows.
int build_qconstrs(lp_reader& r, lp_read_result* out) {
    const int nqc = static_cast<int>(r.qc_sense.n);
    if (nqc == 0) return 0;
    if (const int st = warn_qconstr_repeats(r); st != 0) return st;
    // Zeroed memory and the count set right after it mean that, if a later allocation fails, the
    // records not yet filled hold only nulls and zeros when the result is freed.
    out->qc = static_cast<mps_qconstr*>(mem_calloc(r.a, static_cast<std::uint64_t>(nqc), sizeof(mps_qconstr)));
    if (out->qc == nullptr) return kErrNoMemoryMps;
    out->nqc = nqc;
    for (int k = 0; k < nqc; ++k) {
        mps_qconstr& q = out->qc[k];
        q.name = r.qc_name.p[k];
        // The name now belongs to the record. Clearing the store's pointer keeps lp_reader_free
        // from freeing it a second time.
        r.qc_name.p[k] = nullptr;
        q.sense = r.qc_sense.p[k];
        q.rhs = r.qc_rhs.p[k];
        // The starts run over the whole store, so each record's arrays are filled from 0 by
        // subtracting the start. The last constraint needs a closing start after it.
        const std::int64_t lb = r.qc_lbeg.p[k], le = r.qc_lbeg.p[k + 1];
        const std::int64_t qb = r.qc_qbeg.p[k], qe = r.qc_qbeg.p[k + 1];
        q.linnz = static_cast<int>(le - lb);
        q.quadnz = qe - qb;
        q.linind = alloc_n<int>(r.a, le - lb);
        q.linval = alloc_n<double>(r.a, le - lb);
        q.quadrow = alloc_n<int>(r.a, qe - qb);
        q.quadcol = alloc_n<int>(r.a, qe - qb);
        q.quadval = alloc_n<double>(r.a, qe - qb);
        if (!q.linind || !q.linval || !q.quadrow || !q.quadcol || !q.quadval) return kErrNoMemoryMps;
        for (std::int64_t t = lb; t < le; ++t) {
            q.linind[t - lb] = r.qc_lind.p[t];
            q.linval[t - lb] = r.qc_lval.p[t];
        }
        for (std::int64_t t = qb; t < qe; ++t) {
            q.quadrow[t - qb] = r.qc_qi.p[t];
            q.quadcol[t - qb] = r.qc_qj.p[t];
            q.quadval[t - qb] = r.qc_qv.p[t];
        }
    }
    return 0;
}

// Builds the records with column names in place of indices, so it has to run before lp_assemble
// takes the names out of r.cols.
int build_pwl(lp_reader& r, problem_file_data& d) {
    const int count = static_cast<int>(r.pwl_x.n);
    if (count == 0) return 0;
    int st = lp_finish_names(r, r.pwlnames, 'p', "PWL", nullptr, &r.known_pwl);
    if (st != 0) return st;
    d.pwl = static_cast<pwl_read_record*>(mem_calloc(r.a, static_cast<std::uint64_t>(count), sizeof(pwl_read_record)));
    if (d.pwl == nullptr) return kErrNoMemoryMps;
    d.npwl = count;
    for (int k = 0; k < count; ++k) {
        pwl_read_record& p = d.pwl[k];
        // Copies one character less than the field holds. The record was zeroed, so the name is
        // terminated even when it is cut to fit.
        std::strncpy(p.name, r.pwlnames.get(k), sizeof p.name - 1);
        std::strncpy(p.x_name, r.cols.get(r.pwl_x.p[k]), sizeof p.x_name - 1);
        std::strncpy(p.y_name, r.cols.get(r.pwl_y.p[k]), sizeof p.y_name - 1);
        p.slope_before = r.pwl_pre.p[k];
        p.slope_after = r.pwl_post.p[k];
        const std::int64_t b = r.pwl_beg.p[k], e = r.pwl_beg.p[k + 1];
        p.count = static_cast<int>(e - b);
        p.x = alloc_n<double>(r.a, e - b);
        p.y = alloc_n<double>(r.a, e - b);
        if (p.x == nullptr || p.y == nullptr) return kErrNoMemoryMps;
        std::memcpy(p.x, r.pwl_bx.p + b, static_cast<std::size_t>(e - b) * sizeof(double));
        std::memcpy(p.y, r.pwl_by.p + b, static_cast<std::size_t>(e - b) * sizeof(double));
    }
    return 0;
}

}  // namespace

// Moves the reader's stores into the result step by step. On an error it returns at once and
// leaves the finished parts in the result and the rest in the reader, so the caller must free
// both, as lpfile_read_add does.
int lp_assemble(lp_reader& r, lp_read_result* out) {
    problem_file_data& d = out->data;
    const int n = r.cols.count();
    const int m = r.rows.nrows();
    // The limits lie a little below the largest int and 64-bit values, leaving room for the extra
    // entry in arrays of count + 1.
    if (n > 2100000000) return 1432;
    if (m > 2100000000) return 1431;
    if (r.rows.ind.n > 9223372036800000000LL) return 1433;
    d.ncols = n;
    d.nrows = m;
    d.objsense = r.objsense;
    d.objconst = r.objconst;
    int st = build_matrix(r, d);
    if (st != 0) return st;
    // From here on the array belongs to the result. The linear rows' right-hand sides and senses
    // follow the same way, after the matrix has been built from their store.
    d.obj = r.obj.take(r.a);
    d.rhs = r.rows.rhs.take(r.a);
    d.sense = r.rows.sense.take(r.a);
    if (m > 0) {
        if ((st = lp_finish_names(r, r.rows.names, 'c', "Row", r.objname)) != 0) return st;
        if ((st = r.rows.names.take(r.a, &d.rowname, &d.rowstore)) != 0) return st;
    }
    if ((st = to_collector(r, r.cuts, kRowsPlain, "User Cut", &d.usercuts)) != 0) return st;
    if ((st = to_collector(r, r.lazy, kRowsPlain, "Lazy Constraint", &d.lazy)) != 0) return st;
    if ((st = to_collector(r, r.inds, kRowsIndicator, "Indicator", &d.indicators)) != 0) return st;
    if ((st = apply_bounds_and_types(r, d)) != 0) return st;
    if ((st = build_sos(r, d)) != 0) return st;
    if ((st = build_qobj(r, d)) != 0) return st;
    if ((st = build_qconstrs(r, out)) != 0) return st;
    if ((st = build_pwl(r, d)) != 0) return st;
    // Comes after all the builders, which still use the column count and names in r.cols.
    if ((st = r.cols.take(r.a, &d.colname, &d.colstore)) != 0) return st;
    // Needs the final column names, types and bounds, and runs before the type array may be
    // dropped below. It is skipped when adding to a problem.
    if (d.indicators != nullptr && !r.adding) {
        st = mps_check_indicator_columns(r.env, d.colname, d.indicators->ind_column, d.indicators->count, d.ctype,
                                         d.lb, d.ub);
        if (st != 0) return st;
    }
    bool continuous = true;
    for (int j = 0; j < n && continuous; ++j) continuous = d.ctype[j] == 'C';
    // A null type array tells the receiver that every column is continuous; this also applies when
    // there are no columns.
    if (continuous) mem_free_and_null(r.a, &d.ctype);
    const std::size_t len = std::strlen(r.objname) + 1;
    // The reader keeps its own objective name, so the result gets a separate copy that outlives
    // it.
    d.objname = alloc_n<char>(r.a, static_cast<std::int64_t>(len));
    if (d.objname == nullptr) return kErrNoMemoryMps;
    std::memcpy(d.objname, r.objname, len);
    return 0;
}

// Must be called after a successful assembly as well as after a failed one, and needs r.a to be
// set, because the allocator is taken from the reader.
void lp_reader_free(lp_reader& r) {
    mem_allocator* a = r.a;
    if (r.buf != nullptr) mem_free(a, r.buf);
    r.buf = nullptr;
    r.cols.release(a);
    r.obj.release(a);
    r.rows.release(a);
    r.cuts.release(a);
    r.lazy.release(a);
    r.inds.release(a);
    r.qobj.release(a);
    r.qrow.release(a);
    // Frees the names that were not handed to constraint records, which are those left when
    // reading or assembly stopped early. It has to come before the pointer array itself is
    // released.
    for (std::int64_t k = 0; k < r.qc_name.n; ++k)
        if (r.qc_name.p[k] != nullptr) mem_free(a, r.qc_name.p[k]);
    r.qc_name.release(a);
    // The stores are grouped by element type, since one such loop can only run over pointers of a
    // single type.
    for (auto* v : {&r.qc_lbeg, &r.qc_qbeg, &r.sosbeg, &r.pwl_beg}) v->release(a);
    for (auto* v : {&r.qc_lind, &r.qc_qi, &r.qc_qj, &r.bcol, &r.tcol, &r.sosind, &r.pwl_x, &r.pwl_y}) v->release(a);
    for (auto* v : {&r.qc_lval, &r.qc_qv, &r.qc_rhs, &r.bval, &r.soswt, &r.pwl_pre, &r.pwl_post, &r.pwl_bx, &r.pwl_by})
        v->release(a);
    for (auto* v : {&r.qc_sense, &r.bkind, &r.tkind, &r.sostype}) v->release(a);
    r.sosnames.release(a);
    r.pwlnames.release(a);
}

}  // namespace zelmo
