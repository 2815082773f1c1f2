// The dual of a linear program written as an MPS file, with the constant
// by which its objective differs from the primal's.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/env.hpp"
#include "formats/mps/mps_scan.hpp"
#include "formats/mps/mps_writer.hpp"
#include "io/io.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Bounds at or beyond plus or minus 1e20 count as absent in every test below.
constexpr double kInf = 1e20;

// Owns the work arrays, so each early return after its construction releases whatever was already
// allocated. rowcol in the main function is not held here and is freed by hand.
struct dual_arrays {
    mem_allocator* a;
    unsigned char* fixed = nullptr;  // per primal column
    int* dualrow = nullptr;          // primal column -> dual row, -1 when fixed
    double* yobj = nullptr;          // per primal row
    std::int64_t* ybeg = nullptr;    // dual column y(i) entries, m + 1
    int* yrow = nullptr;
    double* yval = nullptr;
    explicit dual_arrays(mem_allocator* alloc) : a(alloc) {}
    ~dual_arrays() {
        mem_free_and_null(a, &fixed);
        mem_free_and_null(a, &dualrow);
        mem_free_and_null(a, &yobj);
        mem_free_and_null(a, &ybeg);
        mem_free_and_null(a, &yrow);
        mem_free_and_null(a, &yval);
    }
};

// Asks for at least one element, so an empty model still gets a block and a null result can be
// read as a failed allocation.
template <class T>
T* alloc_n(mem_allocator* a, std::int64_t n, bool zero = false) {
    const std::uint64_t cnt = static_cast<std::uint64_t>(n > 0 ? n : 1);
    return static_cast<T*>(zero ? mem_calloc(a, cnt, sizeof(T)) : mem_alloc(a, cnt * sizeof(T)));
}

int digits_of(std::int64_t n) {
    int d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

}  // namespace

// Writes min b'y subject to A'y >= sigma*c, with extra columns for nonzero bounds. On success the
// dual optimum plus the shift equals sigma times the primal optimum. The refusals come before any
// allocation or output.
int mps_write_dual_model(zlmenv* env, io_stream* s, const mps_model& m, double* objshift) {
    if (m.ctype != nullptr)
        for (int j = 0; j < m.ncols; ++j)
            if (m.ctype[j] != 'C') return 1017;
    if (m.nsos > 0) return 1017;
    if (m.qmatbeg != nullptr)
        for (int j = 0; j < m.ncols; ++j)
            if (m.qmatcnt[j] > 0) return 1018;
    if (m.nqc > 0) return 1031;

    mem_allocator* a = env_alloc_of(env);
    const int n = m.ncols, rows = m.nrows;
    const bool scaled = m.rowscale != nullptr && m.colscale != nullptr;
    // Scaling multiplies matrix entries and costs by the column factor but divides bounds by it,
    // which keeps cost times value unchanged: with factor 2, cost 3 and bound 10 become 6 and 5,
    // still 30.
    auto A = [&](std::int64_t k, int j) {
        return scaled ? m.matval[k] * m.rowscale[m.matind[k]] * m.colscale[j] : m.matval[k];
    };
    auto c = [&](int j) { return scaled ? m.obj[j] * m.colscale[j] : m.obj[j]; };
    // An infinite bound is passed on undivided; 1e20 / 2 would drop below kInf and be taken for a
    // real bound.
    auto lo = [&](int j) { return scaled && m.lb[j] > -kInf ? m.lb[j] / m.colscale[j] : m.lb[j]; };
    auto up = [&](int j) { return scaled && m.ub[j] < kInf ? m.ub[j] / m.colscale[j] : m.ub[j]; };
    const double sigma = m.objsense == 1 ? -1.0 : 1.0;

    dual_arrays d(a);
    d.fixed = alloc_n<unsigned char>(a, n);
    d.dualrow = alloc_n<int>(a, n);
    d.yobj = alloc_n<double>(a, rows);
    // Two slots more than rows: counts go in at i + 2, so that the fill pass can advance the
    // starts at i + 1 and leave finished offsets behind.
    d.ybeg = alloc_n<std::int64_t>(a, static_cast<std::int64_t>(rows) + 2, true);
    if (!d.fixed || !d.dualrow || !d.yobj || !d.ybeg) return 1001;
    int ndual_rows = 0;
    std::int64_t nlower = 0, nupper = 0, ynnz = 0;
    double shift = 0.0;
    for (int i = 0; i < rows; ++i) d.yobj[i] = scaled ? m.rhs[i] * m.rowscale[i] : m.rhs[i];
    for (int j = 0; j < n; ++j) {
        const double l = lo(j), u = up(j);
        // A column with equal finite bounds is a constant and gets no dual row. Fixed at 3 with
        // cost 2 and coefficient 4 in a row with right-hand side 20, it lowers that yobj to 8 and
        // adds 6 to the shift before sigma is applied.
        d.fixed[j] = l > -kInf && u < kInf && l == u;
        if (d.fixed[j]) {
            d.dualrow[j] = -1;
            for (std::int64_t k = m.matbeg[j]; k < m.matbeg[j] + m.matcnt[j]; ++k)
                d.yobj[m.matind[k]] -= A(k, j) * l;
            shift += c(j) * l;
            continue;
        }
        d.dualrow[j] = ndual_rows++;
        if (l > -kInf && l != 0.0) ++nlower;
        if (u < kInf) ++nupper;
        for (std::int64_t k = m.matbeg[j]; k < m.matbeg[j] + m.matcnt[j]; ++k) ++d.ybeg[m.matind[k] + 2];
        ynnz += m.matcnt[j];
    }
    shift *= n > 0 ? sigma : 0.0;
    // With no fixed column and sigma -1 the product is -0.0, which would otherwise reach the
    // caller through objshift.
    if (shift == 0.0) shift = 0.0;  // no negative zero
    const std::int64_t ndual_cols = rows + nlower + nupper;
    if (ndual_cols < 0 || ndual_cols > 2147483647) return 1012;
    d.yrow = alloc_n<int>(a, ynnz);
    d.yval = alloc_n<double>(a, ynnz);
    if (!d.yrow || !d.yval) return 1001;
    // Running sums turn counts into starts. For two rows with 2 and 3 entries, ybeg goes from
    // 0,0,2,3 to 0,0,2,5, and the fill below leaves 0,2,5,5.
    for (int i = 0; i < rows; ++i) d.ybeg[i + 2] += d.ybeg[i + 1];
    for (int j = 0; j < n; ++j) {
        if (d.fixed[j]) continue;
        for (std::int64_t k = m.matbeg[j]; k < m.matbeg[j] + m.matcnt[j]; ++k) {
            const std::int64_t at = d.ybeg[m.matind[k] + 1]++;
            d.yrow[at] = d.dualrow[j];
            d.yval[at] = A(k, j);
        }
    }
    // ybeg[i] .. ybeg[i+1] now delimit the entries of y(i).

    // Names and the field width.
    if (m.colname == nullptr && n > 0) mps_warn(env, "Default row names x1, x2 ... being created.\n");
    if (m.rowname == nullptr && rows > 0) mps_warn(env, "Default variable names c1, c2 ... being created.\n");
    const char* objset = m.objname != nullptr && m.objname[0] != '\0' ? m.objname : "obj";
    detclock* counter = clk_current(env);
    int width = 8;
    const char* fixed_names[] = {"rhs", objset};
    width = std::max(width, mps_list_name_width(2, fixed_names, counter));
    width = std::max(width, mps_list_name_width(n, m.colname, counter));
    width = std::max(width, mps_list_name_width(rows, m.rowname, counter));
    // Bound columns are named by one letter and the primal column number, so n = 250 needs 4
    // characters.
    if (nlower + nupper > 0) width = std::max(width, 1 + digits_of(n));
    mps_writer w;
    w.width = width;
    int st = mps_writer_start(w, env, s);
    if (st != 0) {
        mps_writer_finish(w);
        return st;
    }
    // Two buffers, because one add call may take two generated names and the column name in s1
    // must outlast the whole group.
    char s1[32], s2[32];
    auto colname = [&](int j, char* buf) -> const char* {
        if (m.colname != nullptr) return m.colname[j];
        std::snprintf(buf, 32, "x%d", j + 1);
        return buf;
    };
    auto rowname = [&](int i, char* buf) -> const char* {
        if (m.rowname != nullptr) return m.rowname[i];
        std::snprintf(buf, 32, "c%d", i + 1);
        return buf;
    };
    // Dual rows by position, for the names of the entries.
    int* rowcol = alloc_n<int>(a, ndual_rows);
    if (rowcol == nullptr) {
        mps_writer_finish(w);
        return 1001;
    }
    for (int j = 0; j < n; ++j)
        if (!d.fixed[j]) rowcol[d.dualrow[j]] = j;

    // NAME line with the shift.
    w.put("NAME          ");
    w.put(m.probname != nullptr ? m.probname : "");
    w.put(".dual");
    if (shift != 0.0) {
        char num[64];
        int len = 0;
        int nst = io_format_number(num, "18.10e", w.datacheck, &len, shift);
        // Keeps the first error; a later one does not overwrite it.
        if (nst > 0 && w.status == 0) w.status = nst;
        w.put(" (objshift = ");
        w.put_n(num, len);
        w.put(")");
    }
    w.emit();

    w.text("ROWS");
    // The primal right-hand side becomes the dual objective, hence the row name; in return the
    // primal objective name labels the RHS section.
    mps_write_row_record(w, 'N', "rhs");
    for (int r = 0; r < ndual_rows; ++r)
        mps_write_row_record(w, lo(rowcol[r]) == 0.0 ? 'G' : 'E', colname(rowcol[r], s1));

    w.text("COLUMNS");
    bool any_free = false;
    for (int i = 0; i < rows; ++i) {
        // A 'G' row is negated into 'L' form, so its y(i) can keep the default bound of zero or
        // more.
        const double sign = m.sense[i] == 'G' ? -1.0 : 1.0;
        if (m.sense[i] == 'E' || m.sense[i] == 'R') any_free = true;
        const char* yname = rowname(i, s1);
        mps_entry_group g(w);
        const double obj = sign * d.yobj[i];
        // A column without entries still gets its objective record, even a zero one, so that y(i)
        // appears in the file.
        if (obj != 0.0 || d.ybeg[i] == d.ybeg[i + 1]) g.add(yname, "rhs", obj);
        for (std::int64_t k = d.ybeg[i]; k < d.ybeg[i + 1]; ++k)
            g.add(yname, colname(rowcol[d.yrow[k]], s2), sign * d.yval[k]);
        g.close();
    }
    // The first pass writes lower bounds as -x <= -l, the second upper bounds as x <= u. A lower
    // bound of 2 on column 5 gives l5 with cost -2 and coefficient -1. A zero lower bound needs no
    // column, as its dual row is already 'G' instead of 'E'.
    for (int pass = 0; pass < 2; ++pass)
        for (int j = 0; j < n; ++j) {
            if (d.fixed[j]) continue;
            const double l = lo(j), u = up(j);
            const bool has = pass == 0 ? (l > -kInf && l != 0.0) : u < kInf;
            if (!has) continue;
            std::snprintf(s1, sizeof s1, "%c%d", pass == 0 ? 'l' : 'u', j + 1);
            mps_entry_group g(w);
            const double obj = pass == 0 ? -l : u;
            if (obj != 0.0) g.add(s1, "rhs", obj);
            g.add(s1, colname(j, s2), pass == 0 ? -1.0 : 1.0);
            g.close();
        }

    w.text("RHS");
    {
        mps_entry_group g(w);
        for (int r = 0; r < ndual_rows; ++r) {
            const double v = sigma * c(rowcol[r]);
            if (v != 0.0) g.add(objset, colname(rowcol[r], s2), v);
        }
        g.close();
    }
    if (any_free) {
        w.text("BOUNDS");
        for (int i = 0; i < rows; ++i) {
            if (m.sense[i] != 'E' && m.sense[i] != 'R') continue;
            // With no cost and no entries, y(i) affects neither objective nor rows, so its sign is
            // irrelevant and no bound is written.
            if (d.yobj[i] == 0.0 && d.ybeg[i] == d.ybeg[i + 1]) continue;
            // MPS variables default to zero or more, so the multiplier of an equality row must be
            // declared free explicitly.
            mps_write_bound_pair(w, "BOUND", rowname(i, s1), -kInf, kInf);
        }
    }
    w.text("ENDATA");
    st = w.status;
    mem_free(a, rowcol);
    mps_writer_finish(w);
    // The caller's value is left untouched on failure, and a null pointer is accepted.
    if (st == 0 && objshift != nullptr) *objshift = shift;
    return st;
}

}  // namespace zelmo
