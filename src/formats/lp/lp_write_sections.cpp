// LP section writers: the objective with its quadratic part, the rows, the
// quadratic constraints, the indicator constraints, user cuts and lazy
// constraints, the bounds, the typed columns, the special ordered sets and
// the piecewise-linear constraints, each onto a channel.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "formats/formats.hpp"
#include "formats/lp/lp_writer.hpp"
#include "io/io.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// A bound at or beyond this magnitude counts as infinite. The bound tests use <= -kInf and >=
// kInf, so 1e20 itself is already infinite and 9e19 is still a finite number to print.
constexpr double kInf = 1e20;
constexpr int kErrNoMemory = 1001;
// When this parameter is nonzero, the objective also lists columns whose coefficient is 0.
constexpr int kParamZeroObjective = 1086;

// The columns as the text names them: the model's n columns and one range
// column per ranged row, written after them.
struct column_view {
    const mps_model& m;
    const lpw_names& names;
    // Column indices 0 to n-1 are the model's own; n to n+nrng-1 are range columns. The accessors
    // below take both kinds, so an index from rngcol can go straight to col, lb or ub.
    int n = 0;
    int nrng = 0;
    int* rngrow = nullptr;  // row of each range column
    int* rngcol = nullptr;  // range column of each row, -1 for none
    // Holds the last name that col built. The next call may overwrite it, so a caller that needs
    // two names at once must copy the first.
    char buf[300];

    // Keeps references to the model and the names, so both must outlive the view. The range arrays
    // stay null until init runs.
    column_view(const mps_model& model, const lpw_names& nm) : m(model), names(nm), n(model.ncols) {}

    // Counts the ranged rows first to size the arrays, then numbers them in row order. With 5
    // columns and rows 1 and 3 ranged, rngrow becomes {1, 3}, rngcol[1] is 5 and rngcol[3] is 6.
    // On failure one of the arrays may already be held, so the caller must call release whatever
    // the result.
    int init(mem_allocator* a) {
        for (int i = 0; i < m.nrows; ++i)
            if (m.sense[i] == 'R' && m.rngval != nullptr) ++nrng;
        // One spare element keeps the request above zero bytes when no row is ranged.
        rngrow = static_cast<int*>(mem_alloc(a, static_cast<std::uint64_t>(nrng + 1) * sizeof(int)));
        rngcol = static_cast<int*>(mem_alloc(a, static_cast<std::uint64_t>(m.nrows + 1) * sizeof(int)));
        if (rngrow == nullptr || rngcol == nullptr) return kErrNoMemory;
        int k = 0;
        for (int i = 0; i < m.nrows; ++i) {
            rngcol[i] = -1;
            if (m.sense[i] == 'R' && m.rngval != nullptr) {
                rngrow[k] = i;
                rngcol[i] = n + k++;
            }
        }
        return 0;
    }
    // Accepts a view whose init failed halfway, and clears the pointers so that a second call does
    // nothing.
    void release(mem_allocator* a) {
        if (rngrow != nullptr) mem_free(a, rngrow);
        if (rngcol != nullptr) mem_free(a, rngcol);
        rngrow = rngcol = nullptr;
    }
    const char* row(std::int64_t i, char* scratch) const { return lpw_name(names.row, i, 'c', scratch); }
    // The name of column j (a range column: "Rg" and its row's name).
    const char* col(std::int64_t j) {
        if (j < n) return lpw_name(names.col, j, 'x', buf);
        // With default column names the range columns carry on the numbering: with n = 5 the first
        // one is x6.
        if (names.col == nullptr) return lpw_name(nullptr, j, 'x', buf);
        char scratch[32];
        buf[0] = 'R';
        buf[1] = 'g';
        // A row name is at most 255 bytes here, so with the two-byte prefix and the terminator it
        // needs 258 of the 300 bytes. The generated row name goes through a separate scratch
        // because buf is being filled.
        lpw_copy_name(buf + 2, row(rngrow[j - n], scratch));
        return buf;
    }
    // A scaled problem's infinite bounds are stored as they are, not
    // scaled: only finite ones go back to the user's units.
    double lb(std::int64_t j) const {
        // With the row read as an equality after its range column is subtracted, the sign of
        // rngval picks the side. For rhs 10, rngval 4 gives the column 0 to 4 and the row 10 to
        // 14; rngval -4 gives -4 to 0 and 6 to 10.
        if (j >= n) return m.rngval[rngrow[j - n]] >= 0 ? 0.0 : m.rngval[rngrow[j - n]];
        // Dividing an infinite bound would make it look finite: -1e20 with scale 2 would become
        // -5e19 and fail the <= -kInf tests in write_bounds.
        return m.colscale != nullptr && m.lb[j] > -kInf ? m.lb[j] / m.colscale[j] : m.lb[j];
    }
    double ub(std::int64_t j) const {
        if (j >= n) return m.rngval[rngrow[j - n]] >= 0 ? m.rngval[rngrow[j - n]] : 0.0;
        return m.colscale != nullptr && m.ub[j] < kInf ? m.ub[j] / m.colscale[j] : m.ub[j];
    }
    // Range columns are continuous, and so is every column of a model without a type array.
    char type(std::int64_t j) const { return j < n && m.ctype != nullptr ? m.ctype[j] : 'C'; }
};

// Appends one term to the line under the 79-column rule.
int put_term(lpw_line& l, const char* name, bool* first, double coef) {
    int status = 0;
    char* p = lpw_line_end(l);
    const int n = lpw_term_text(p, l.datacheck, name, first, &status, coef);
    if (status != 0) return status;
    lpw_line_commit(l, n);
    return 0;
}

// Adds fixed text as one piece, so it moves whole to a continuation line if it does not fit. The
// terminator is copied too.
int put_text(lpw_line& l, const char* text) {
    char* p = lpw_line_end(l);
    const int n = static_cast<int>(std::strlen(text));
    std::memcpy(p, text, static_cast<std::size_t>(n) + 1);
    lpw_line_commit(l, n);
    return 0;
}

// Finds the common label width of a section: the longest name in characters plus 2 for the leading
// blank and the colon, at most 32. A longest name of 10 characters gives 12, and one of 40 gives
// 32.
std::int64_t label_width(std::int64_t count, const char* const* names, char letter) {
    std::int64_t w = 0;
    char scratch[32];
    for (std::int64_t i = 0; i < count; ++i) {
        std::int64_t c = lpw_utf8_chars(lpw_name(names, i, letter, scratch));
        if (c > 255) c = 255;
        if (c > w) w = c;
        // The cap is reached, so longer names further on cannot change the result.
        if (w + 2 >= 32) break;
    }
    w += 2;
    return w > 32 ? 32 : w;
}

// Adds to the length directly instead of committing, so the label itself does not trigger a
// continuation line. It is meant for the start of an empty line.
void put_label(lpw_line& l, std::int64_t width, const char* name) {
    char* p = lpw_line_end(l);
    l.length += lpw_put_label(p, width, name);
}

// Writes the sense, the linear terms, the quadratic part in brackets and the constant as one
// logical line. The first failure stops further pieces, but what was committed before it is still
// flushed.
int write_objective(zlmenv* env, zlmchannel* ch, const mps_model& m, column_view& cv) {
    chan_msgstr(env, ch, m.objsense == -1 ? "Maximize\n" : "Minimize\n");
    const char* objname = cv.names.obj != nullptr && cv.names.obj[0] != '\0' ? cv.names.obj : nullptr;
    lpw_line l;
    // Continuation lines are indented by the label's width, so they start under the first term;
    // the default label " obj:" takes 5 characters.
    lpw_line_init(l, env, ch, objname != nullptr ? lpw_utf8_chars(objname) + 2 : 5, 0);
    l.datacheck = io_param_data_check(env);
    put_label(l, 0, objname != nullptr ? objname : "obj");
    const bool all = io_param_int(env, kParamZeroObjective, 0) != 0;
    bool first = true;
    int st = 0;
    for (int j = 0; j < m.ncols && st == 0; ++j) {
        // A zero coefficient is dropped only if the column also has matrix entries. A column
        // without them is written with its 0, so that the text still names it.
        if (m.obj[j] == 0.0 && m.matcnt[j] > 0 && !all) continue;
        // Scaled coefficients return to the user's units by multiplication, the inverse of what lb
        // and ub do with the bounds.
        const double c = m.colscale != nullptr ? m.obj[j] * m.colscale[j] : m.obj[j];
        st = put_term(l, cv.col(j), &first, c);
    }
    bool quad = false;
    if (st == 0 && m.qmatbeg != nullptr) {
        bool qfirst = true;
        for (int j = 0; j < m.ncols && st == 0; ++j)
            for (std::int64_t k = m.qmatbeg[j]; k < m.qmatbeg[j] + m.qmatcnt[j] && st == 0; ++k) {
                const int h = m.qmatind[k];
                // The matrix holds both triangles, so only the diagonal and the entries with h > j
                // are used, and the latter are doubled to stand for their mirror entry. Entries 2
                // and 4 on the diagonal with 1 off it give [ 2 x1 ^2 + 2 x1 * x2 + 4 x2 ^2 ] / 2.
                if (h < j) continue;
                double q = h == j ? m.qmatval[k] : 2 * m.qmatval[k];
                if (m.colscale != nullptr) q *= m.colscale[j] * m.colscale[h];
                char* p = lpw_line_end(l);
                int len = 0;
                // The bracket opens together with the first term that is really written. A matrix
                // without usable entries therefore leaves no empty brackets, and the bracket is
                // never separated from its term by a line break.
                if (!quad) {
                    if (!first) len += std::sprintf(p, " +");
                    len += std::sprintf(p + len, " [");
                    quad = true;
                }
                int status = 0;
                // Inside the bracket qfirst takes the place of first, because the sign rule for a
                // leading term starts afresh there.
                len += lpw_term_text(p + len, l.datacheck, cv.col(j), &qfirst, &status, q);
                if (status != 0) {
                    st = status;
                    break;
                }
                if (h == j) {
                    len += std::sprintf(p + len, " ^2");
                } else {
                    len += std::sprintf(p + len, " * ");
                    char name[300];
                    // The name of column j is already in the line by now, so col may reuse its
                    // buffer for column h.
                    lpw_copy_name(name, cv.col(h));
                    len += lpw_copy_name(p + len, name);
                }
                lpw_line_commit(l, len);
            }
        if (quad && st == 0) put_text(l, " ] / 2");
    }
    if (st == 0 && (m.objoffset != 0.0 || std::isnan(m.objoffset))) {
        char* p = lpw_line_end(l);
        int len = 0;
        // lpw_number_abs writes a magnitude, so the sign is placed here. A NaN takes the minus
        // branch, and a positive constant gets a plus only if something stands before it.
        if (m.objoffset < 0 || std::isnan(m.objoffset))
            len += std::sprintf(p, " -");
        else if (!first || quad)
            len += std::sprintf(p, " +");
        p[len++] = ' ';
        int status = 0;
        len += lpw_number_abs(p + len, l.datacheck, &status, m.objoffset);
        if (status != 0)
            st = status;
        else
            lpw_line_commit(l, len);
    }
    lpw_line_flush(l);
    return st;
}

// The rows by rows: entries in column order, a range column last.
int write_rows(zlmenv* env, zlmchannel* ch, const mps_model& m, column_view& cv, int first_row, int last_row,
               int comment) {
    mem_allocator* a = env_alloc_of(env);
    const int nr = m.nrows;
    // The matrix is stored by columns while the text needs rows, so the whole matrix is transposed
    // first, even when the caller asks for a single row.
    std::int64_t nnz = 0;
    for (int j = 0; j < m.ncols; ++j) nnz += m.matcnt[j];
    auto* beg = static_cast<std::int64_t*>(mem_alloc(a, static_cast<std::uint64_t>(nr + 1) * sizeof(std::int64_t)));
    auto* ind = static_cast<int*>(mem_alloc(a, static_cast<std::uint64_t>(nnz + 1) * sizeof(int)));
    auto* val = static_cast<double*>(mem_alloc(a, static_cast<std::uint64_t>(nnz + 1) * sizeof(double)));
    if (beg == nullptr || ind == nullptr || val == nullptr) {
        for (void* p : {static_cast<void*>(beg), static_cast<void*>(ind), static_cast<void*>(val)})
            if (p != nullptr) mem_free(a, p);
        return kErrNoMemory;
    }
    for (int i = 0; i <= nr; ++i) beg[i] = 0;
    // Counts go one slot ahead, so that the running sum below turns them into row starts. Row
    // counts 2, 1, 3 give beg = 0, 2, 3, 6.
    for (int j = 0; j < m.ncols; ++j)
        for (std::int64_t k = m.matbeg[j]; k < m.matbeg[j] + m.matcnt[j]; ++k) ++beg[m.matind[k] + 1];
    for (int i = 0; i < nr; ++i) beg[i + 1] += beg[i];
    for (int j = 0; j < m.ncols; ++j)
        for (std::int64_t k = m.matbeg[j]; k < m.matbeg[j] + m.matcnt[j]; ++k) {
            const int i = m.matind[k];
            double v = m.matval[k];
            // The test on rowscale also covers colscale, so a scaled model must carry both arrays.
            if (m.rowscale != nullptr) v *= m.rowscale[i] * m.colscale[j];
            // beg[i] serves as the fill position of row i and ends at the start of the next row.
            // Going through the columns in ascending order leaves each row's entries in column
            // order.
            ind[beg[i]] = j;
            val[beg[i]++] = v;
        }
    // Filling has moved each start to its row's end, so the starts are shifted back by one. In the
    // example 2, 3, 6, 6 becomes 0, 2, 3, 6. The loop must run downwards, or beg[0] would be
    // copied into every slot.
    for (int i = nr; i > 0; --i) beg[i] = beg[i - 1];
    beg[0] = 0;
    // The work charged to the deterministic clock follows the size of the transposition, not the
    // number of rows printed.
    clk_charge_env(env, static_cast<std::uint64_t>(2 * nnz + m.ncols + nr));

    char scratch[32];
    std::int64_t width = 2;
    {
        std::int64_t w = 0;
        // Only the rows about to be printed set the width. The scan stops at 30 characters, since
        // 30 + 2 already meets the cap of 32.
        for (int i = first_row; i <= last_row && w < 30; ++i) {
            std::int64_t c = lpw_utf8_chars(cv.row(i, scratch));
            if (c > w) w = c;
        }
        width = w + 2 > 32 ? 32 : w + 2;
    }
    lpw_line l;
    lpw_line_init(l, env, ch, width, comment);
    l.datacheck = io_param_data_check(env);
    int st = 0;
    for (int i = first_row; i <= last_row && st == 0; ++i) {
        put_label(l, width, cv.row(i, scratch));
        bool first = true;
        for (std::int64_t k = beg[i]; k < beg[i + 1] && st == 0; ++k) st = put_term(l, cv.col(ind[k]), &first, val[k]);
        // The range column enters with -1, which leaves the row's activity equal to the right-hand
        // side plus that column.
        if (st == 0 && cv.rngcol[i] >= 0) st = put_term(l, cv.col(cv.rngcol[i]), &first, -1.0);
        const double rhs = m.rowscale != nullptr ? m.rhs[i] * m.rowscale[i] : m.rhs[i];
        if (st == 0) st = lpw_put_sense_rhs(l, m.sense[i], rhs);
        lpw_line_flush(l);
    }
    mem_free(a, beg);
    mem_free(a, ind);
    mem_free(a, val);
    return st;
}

// Writes the linear terms, then the quadratic ones in brackets. Unlike the objective, the values
// are written as stored: no mirror entries are merged, and the bracket closes without a division
// by 2.
int write_qconstrs(zlmenv* env, zlmchannel* ch, const mps_model& m, column_view& cv) {
    std::int64_t width = label_width(m.nqc, cv.names.qc, 'q');
    lpw_line l;
    lpw_line_init(l, env, ch, width, 0);
    l.datacheck = io_param_data_check(env);
    char scratch[32];
    int st = 0;
    for (int k = 0; k < m.nqc && st == 0; ++k) {
        const mps_qconstr& q = m.qc[k];
        put_label(l, width, lpw_name(cv.names.qc, k, 'q', scratch));
        bool first = true;
        for (int t = 0; t < q.linnz && st == 0; ++t) st = put_term(l, cv.col(q.linind[t]), &first, q.linval[t]);
        bool qfirst = true;
        for (std::int64_t t = 0; t < q.quadnz && st == 0; ++t) {
            char* p = lpw_line_end(l);
            int len = 0;
            // The bracket shares a piece with the first quadratic term, and the plus is needed
            // only after a linear part. A constraint with quadnz 0 gets neither bracket.
            if (t == 0) len += std::sprintf(p, q.linnz > 0 ? " + [" : " [");
            int status = 0;
            len += lpw_term_text(p + len, l.datacheck, cv.col(q.quadrow[t]), &qfirst, &status, q.quadval[t]);
            if (status != 0) {
                st = status;
                break;
            }
            if (q.quadrow[t] == q.quadcol[t]) {
                len += std::sprintf(p + len, " ^2");
            } else {
                len += std::sprintf(p + len, " * ");
                char name[300];
                lpw_copy_name(name, cv.col(q.quadcol[t]));
                len += lpw_copy_name(p + len, name);
            }
            lpw_line_commit(l, len);
        }
        if (st == 0 && q.quadnz > 0) put_text(l, " ]");
        if (st == 0) st = lpw_put_sense_rhs(l, q.sense, q.rhs);
        lpw_line_flush(l);
    }
    return st;
}

// Rows of a row record: user cuts, lazy constraints, or indicator
// constraints (indicator: the head "b = 1 ->" before the terms).
int write_row_record(zlmenv* env, zlmchannel* ch, const row_collector* rc, const char* const* names, char letter,
                     bool indicator, column_view& cv) {
    std::int64_t width = label_width(rc->count, names, letter);
    lpw_line l;
    lpw_line_init(l, env, ch, width, 0);
    l.datacheck = io_param_data_check(env);
    char scratch[32];
    int st = 0;
    for (int i = 0; i < rc->count && st == 0; ++i) {
        put_label(l, width, lpw_name(names, i, letter, scratch));
        if (indicator) {
            // The sign of the type gives the value the binary is compared with, and its magnitude
            // gives the arrow. Type 1 writes "= 1 ->", type -1 writes "= 0 ->" and type -3 writes
            // "= 0 <->".
            const int type = rc->ind_type[i];
            const int kind = type < 0 ? -type : type;
            char* p = lpw_line_end(l);
            int len = 0;
            p[len++] = ' ';
            if (rc->ind_column[i] >= 0) len += lpw_copy_name(p + len, cv.col(rc->ind_column[i]));
            len += std::sprintf(p + len, "%s%s", type > 0 ? " = 1 " : " = 0 ",
                                kind == 1 ? "->" : kind == 2 ? "<-" : kind == 3 ? "<->" : "?");
            lpw_line_commit(l, len);
        }
        bool first = true;
        // The end of row i is read from begin[i + 1], so begin must hold count + 1 entries.
        for (std::int64_t k = rc->begin[i]; k < rc->begin[i + 1] && st == 0; ++k)
            st = put_term(l, cv.col(rc->index[k]), &first, rc->value[k]);
        if (st == 0) st = lpw_put_sense_rhs(l, rc->sense[i], rc->rhs[i]);
        lpw_line_flush(l);
    }
    return st;
}

// Decides whether the Bounds header is worth writing. It must return true whenever write_bounds
// would write a line, so a change to the skip rule there has to be matched here. A range column
// has a finite bound on at least one side and settles the matter at once.
bool bounds_needed(const mps_model& m, const column_view& cv) {
    if (cv.nrng > 0) return true;
    for (int j = 0; j < m.ncols; ++j)
        if (cv.type(j) != 'C' || cv.lb(j) != 0.0 || cv.ub(j) < kInf) return true;
    return false;
}

// One bound line per column that differs from 0 <= x < inf (integer and
// binary columns always).
int write_bounds(zlmenv* env, zlmchannel* ch, column_view& cv, int display) {
    const std::int64_t total = static_cast<std::int64_t>(cv.n) + cv.nrng;
    lpw_line l;
    lpw_line_init(l, env, ch, 0, 0);
    l.datacheck = io_param_data_check(env);
    std::int64_t written = 0;
    int st = 0;
    for (std::int64_t j = 0; j < total && st == 0; ++j) {
        const double lo = cv.lb(j), up = cv.ub(j);
        const char t = cv.type(j);
        if (lo == 0.0 && up >= kInf && t != 'I' && t != 'B') continue;
        char name[300];
        // The name is copied because the formatting below uses it after more text has been built.
        lpw_copy_name(name, cv.col(j));
        char* p = lpw_line_end(l);
        int n = 0;
        int status = 0;
        // Writes a value with its sign directly in front. Zero is written as a plain 0 without
        // going through the number form.
        auto number = [&](double v) {
            if (v == 0.0) {
                p[n++] = '0';
                return;
            }
            if (v < 0) p[n++] = '-';
            n += lpw_number_abs(p + n, l.datacheck, &status, v);
        };
        // Writes the lower bound at the start of the line, with the first character kept for a
        // minus or a blank so that the digits line up.
        auto lower = [&]() {
            p[n++] = lo < 0 ? '-' : ' ';
            if (lo == 0.0)
                p[n++] = '0';
            else
                n += lpw_number_abs(p + n, l.datacheck, &status, lo);
        };
        // The form depends on which sides are finite. Bounds -5 and 3 give "-5 <= x <= 3", 4 and 4
        // give "x = 4", minus infinity and 8 give "-Inf <= x <= 8", and both infinite give "x
        // Free". A B column with a finite lower and an infinite upper bound has its Inf spelled
        // out.
        if (up >= kInf) {
            if (lo <= -kInf) {
                n += std::sprintf(p, "      %s Free", name);
            } else if (t != 'B') {
                n += std::sprintf(p, "      %s >= ", name);
                number(lo);
            } else {
                lower();
                n += std::sprintf(p + n, " <= %s <= Inf", name);
            }
        } else if (lo <= -kInf) {
            n += std::sprintf(p, " -Inf <= %s <= ", name);
            number(up);
        } else if (lo == up) {
            n += std::sprintf(p, "      %s = ", name);
            number(up);
        } else {
            lower();
            n += std::sprintf(p + n, " <= %s <= ", name);
            number(up);
        }
        if (status != 0) {
            st = status;
            break;
        }
        lpw_line_commit(l, n);
        // Flushing after each column gives every bound its own line instead of letting the pieces
        // run together.
        lpw_line_flush(l);
        ++written;
    }
    // The results channel also reports on the columns that were skipped; written and total both
    // include the range columns.
    if (display && st == 0) {
        if (written == 0)
            chan_msgstr(env, ch, total == 1 ? " The variable is >= 0.\n" : " All variables are >= 0.\n");
        else if (written < total)
            chan_msgstr(env, ch, " All other variables are >= 0.\n");
    }
    return st;
}

// Lists the columns whose type is one of the letters, as many to a line as fit. Type N is in both
// "IN" and "SN", so such a column appears under Generals and under Semi-Continuous.
void write_typed(zlmenv* env, zlmchannel* ch, column_view& cv, const char* letters, const char* header) {
    lpw_line l;
    lpw_line_init(l, env, ch, 0, 0);
    bool any = false;
    for (int j = 0; j < cv.n; ++j) {
        if (std::strchr(letters, cv.type(j)) == nullptr) continue;
        // The header waits for the first match, so a section without columns leaves no trace. It
        // goes straight to the channel, which keeps the order right because the line buffer is
        // still empty at that point.
        if (!any) {
            chan_msgstr(env, ch, header);
            chan_msgstr(env, ch, "\n");
            any = true;
        }
        char* p = lpw_line_end(l);
        p[0] = ' ';
        const int n = 1 + lpw_copy_name(p + 1, cv.col(j));
        lpw_line_commit(l, n);
    }
    lpw_line_flush(l);
}

int write_sos(zlmenv* env, zlmchannel* ch, const mps_model& m, column_view& cv) {
    std::int64_t width = label_width(m.nsos, cv.names.sos, 's');
    chan_msgstr(env, ch, "SOS\n");
    lpw_line l;
    lpw_line_init(l, env, ch, width, 0);
    l.datacheck = io_param_data_check(env);
    char scratch[32];
    int st = 0;
    for (int s = 0; s < m.nsos && st == 0; ++s) {
        char* p = lpw_line_end(l);
        int n = lpw_put_label(p, width, lpw_name(cv.names.sos, s, 's', scratch));
        n += std::sprintf(p + n, " S%c ::", m.sostype[s]);
        lpw_line_commit(l, n);
        // sosbeg has no entry past the last set, whose end comes from nsosnz. With starts {0, 3}
        // and nsosnz 5, the sets cover entries 0 to 2 and 3 to 4.
        const std::int64_t e = s + 1 < m.nsos ? m.sosbeg[s + 1] : m.nsosnz;
        for (std::int64_t k = m.sosbeg[s]; k < e && st == 0; ++k) {
            p = lpw_line_end(l);
            // Name and weight form one piece, so a line break cannot part them.
            n = std::sprintf(p, "  ");
            n += lpw_copy_name(p + n, cv.col(m.sosind[k]));
            n += std::sprintf(p + n, " : ");
            if (m.soswt[k] < 0) p[n++] = '-';
            int status = 0;
            n += lpw_number_abs(p + n, l.datacheck, &status, m.soswt[k]);
            if (status != 0) st = status;
            else lpw_line_commit(l, n);
        }
        lpw_line_flush(l);
    }
    return st;
}

// Writes each function as y = x, the slope before the first point, the breakpoints and the slope
// after the last one, for example " p1: y = x 1 (2, 2) 3". The data come from the reader's records
// when there are any, otherwise from the pwl arrays.
int write_pwl(zlmenv* env, zlmchannel* ch, const mps_model& m, column_view& cv) {
    chan_msgstr(env, ch, "Pwl\n");
    std::int64_t width = label_width(m.npwl, cv.names.pwl, 'p');
    lpw_line l;
    lpw_line_init(l, env, ch, width, 0);
    l.datacheck = io_param_data_check(env);
    char scratch[32];
    int st = 0;
    // Records from a reader name their columns; when the columns are written
    // under other names (generated, annotated or repaired), each is found by
    // its own name and written under the name the file gives it.
    std::int32_t* perm = nullptr;
    mem_allocator* a = env_alloc_of(env);
    // The pointers are compared, not the strings: if the output uses the model's own name array,
    // the names in the records can be written unchanged and no index is needed.
    if (m.pwl_records != nullptr && m.colname != nullptr && cv.names.col != m.colname && m.ncols > 0) {
        perm = mps_sorted_index(a, m.ncols, m.colname, clk_current(env));
        if (perm == nullptr) return kErrNoMemory;
    }
    // Falls back to the record's own name when there is no index or the name is not found. The
    // result may point into the view's buffer, so yname is copied before xname is looked up.
    auto rec_col = [&](const char* name) {
        const std::int32_t j = perm != nullptr ? mps_find_name(env, m.colname, name, perm, m.ncols) : -1;
        return j >= 0 ? cv.col(j) : name;
    };
    for (int k = 0; k < m.npwl && st == 0; ++k) {
        const pwl_read_record* rec = m.pwl_records != nullptr ? &m.pwl_records[k] : nullptr;
        char yname[300], xname[300];
        lpw_copy_name(yname, rec != nullptr ? rec_col(rec->y_name) : cv.col(m.pwl_y[k]));
        lpw_copy_name(xname, rec != nullptr ? rec_col(rec->x_name) : cv.col(m.pwl_x[k]));
        const double pre = rec != nullptr ? rec->slope_before : m.pwl_preslope[k];
        const double post = rec != nullptr ? rec->slope_after : m.pwl_postslope[k];
        // Without records the count is the difference of neighbouring starts, so pwl_beg must have
        // npwl + 1 entries.
        const std::int64_t count = rec != nullptr ? rec->count : m.pwl_beg[k + 1] - m.pwl_beg[k];
        int status = 0;
        // The lambda shares one status across all numbers of the function; a failure ends the
        // breakpoint loop and is passed to st after the last slope.
        auto signed_number = [&](char* p, double v) {
            int n = 0;
            if (v < 0) p[n++] = '-';
            return n + lpw_number_abs(p + n, l.datacheck, &status, v);
        };
        char* p = lpw_line_end(l);
        int n = lpw_put_label(p, width, lpw_name(cv.names.pwl, k, 'p', scratch));
        n += std::sprintf(p + n, " %s = %s ", yname, xname);
        n += signed_number(p + n, pre);
        lpw_line_commit(l, n);
        for (std::int64_t t = 0; t < count && status == 0; ++t) {
            const double x = rec != nullptr ? rec->x[t] : m.pwl_bx[m.pwl_beg[k] + t];
            const double y = rec != nullptr ? rec->y[t] : m.pwl_by[m.pwl_beg[k] + t];
            p = lpw_line_end(l);
            n = std::sprintf(p, " (");
            n += signed_number(p + n, x);
            n += std::sprintf(p + n, ", ");
            n += signed_number(p + n, y);
            p[n++] = ')';
            lpw_line_commit(l, n);
        }
        p = lpw_line_end(l);
        p[0] = ' ';
        n = 1 + signed_number(p + 1, post);
        if (status != 0) st = status;
        else lpw_line_commit(l, n);
        lpw_line_flush(l);
    }
    // The index belongs to this function, and the loop above leaves through st rather than by
    // returning, so this free is reached after a failure too.
    if (perm != nullptr) mem_free(a, perm);
    return st;
}

}  // namespace

// Writes the sections in a fixed order, each one only while st is still 0. The helpers return
// plain error codes without printing them; the message is issued once, at the end.
int lpw_write_sections(zlmenv* env, zlmchannel* ch, const mps_model& m, const lpw_names& names, int sumrow,
                       int display) {
    mem_allocator* a = env_alloc_of(env);
    column_view cv(m, names);
    int st = cv.init(a);
    if (st == 0) st = write_objective(env, ch, m, cv);
    const bool has_ind = m.indicators != nullptr && m.indicators->count > 0;
    // Rows, quadratic constraints and indicator constraints share this one header, so any of the
    // three calls for it.
    if (st == 0 && (m.nrows > 0 || m.nqc > 0 || has_ind)) chan_msgstr(env, ch, "Subject To\n");
    if (st == 0 && m.nrows > 0) {
        if (sumrow && m.nrows > 0) {
            // With sumrow set, the last row is the sum row and is left out here. A model with that
            // row alone has nothing else to print.
            if (m.nrows > 1) st = write_rows(env, ch, m, cv, 0, m.nrows - 2, 0);
            if (st == 0) {
                chan_msgstr(env, ch, "\\Sum of equality rows in the conflict:\n");
                // The comment flag puts a backslash before each line of this row, so a reader of
                // the text skips it and does not take it for a constraint.
                st = write_rows(env, ch, m, cv, m.nrows - 1, m.nrows - 1, 1);
            }
        } else {
            st = write_rows(env, ch, m, cv, 0, m.nrows - 1, 0);
        }
    }
    if (st == 0 && m.nqc > 0) st = write_qconstrs(env, ch, m, cv);
    if (st == 0 && has_ind) st = write_row_record(env, ch, m.indicators, names.ind, 'i', true, cv);
    if (st == 0 && m.usercuts != nullptr && m.usercuts->count > 0) {
        chan_msgstr(env, ch, "User Cuts\n");
        st = write_row_record(env, ch, m.usercuts, names.cut, 'u', false, cv);
    }
    if (st == 0 && m.lazycons != nullptr && m.lazycons->count > 0) {
        chan_msgstr(env, ch, "Lazy Constraints\n");
        st = write_row_record(env, ch, m.lazycons, names.lazy, 'l', false, cv);
    }
    const std::int64_t total = static_cast<std::int64_t>(m.ncols) + cv.nrng;
    // For display the section appears even if all bounds are the default ones, since write_bounds
    // then closes it with a sentence about the remaining variables.
    if (st == 0 && total > 0 && (display || bounds_needed(m, cv))) {
        chan_msgstr(env, ch, "Bounds\n");
        st = write_bounds(env, ch, cv, display);
    }
    // Without a type array all columns are continuous, and none of the three lists applies.
    if (st == 0 && m.ctype != nullptr) {
        write_typed(env, ch, cv, "B", "Binaries");
        write_typed(env, ch, cv, "IN", "Generals");
        write_typed(env, ch, cv, "SN", "Semi-Continuous");
    }
    if (st == 0 && m.nsos > 0) st = write_sos(env, ch, m, cv);
    if (st == 0 && m.npwl > 0) st = write_pwl(env, ch, m, cv);
    // Reached on every path, including a failed init, so the range arrays are released before the
    // error is reported.
    cv.release(a);
    if (st != 0) st = err_print(env, st);
    return st;
}

}  // namespace zelmo
