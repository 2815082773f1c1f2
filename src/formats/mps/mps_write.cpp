// The MPS writer: number forms, padded name fields, and the sections of a
// model from NAME to ENDATA.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "formats/formats.hpp"
#include "formats/mps/mps_scan.hpp"
#include "formats/mps/mps_writer.hpp"
#include "io/io.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

constexpr int kParamMpsLongNum = 1081;
constexpr int kParamDataCheck = 1056;
constexpr int kErrInvalidNumber = 1650;
// A lower bound at or below -1e20 and an upper bound at or above 1e20 count as infinite and are
// written as record types or left out, not as numbers.
constexpr double kInf = 1e20;

// The significant digits of av > 0 rounded correctly to prec digits,
// trailing zeros dropped; *k is the position of the decimal point
// (av = 0.d1d2... x 10^k).
int significant_digits(double av, int prec, char* digits, int* k) {
    // The work is left to to_chars in scientific form, which rounds correctly and ignores the
    // locale. For av = 1234.5 and prec = 15 the buffer holds "1.23450000000000e+03", which ends as
    // digits "12345" with *k = 4, since 1234.5 = 0.12345 x 10^4.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, av, std::chars_format::scientific, prec - 1);
    *res.ptr = '\0';
    int nd = 0;
    const char* p = buf;
    while (*p != 'e') {
        // Dropping the point turns d.ddd into a plain digit string; the exponent plus one at the
        // end makes up for moving the point in front of the first digit.
        if (*p != '.') digits[nd++] = *p;
        ++p;
    }
    int e = 0;
    // from_chars does not accept a leading plus sign, so it is stepped over here; a minus is left
    // in place and parsed.
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), res.ptr, e);
    while (nd > 1 && digits[nd - 1] == '0') --nd;
    // The caller's buffer needs room for prec digits and the NUL, at most 18 bytes with the 17
    // digits of the full form.
    digits[nd] = '\0';
    *k = e + 1;
    return nd;
}

// Rebuilds 0.digits x 10^k as text and parses it with correct rounding. Only exact equality with
// av counts, so a difference in the last bit already asks for another digit.
bool reads_back(const char* digits, int nd, int k, double av) {
    char buf[64];
    std::memcpy(buf, "0.", 2);
    std::memcpy(buf + 2, digits, static_cast<std::size_t>(nd));
    int n = 2 + nd;
    n += std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), "e%d", k);
    double back = 0.0;
    auto r = std::from_chars(buf, buf + n, back);
    // A parse error, for instance a value rounded up beyond the range of double, also counts as
    // not reading back.
    return r.ec == std::errc{} && back == av;
}

// Lays out 0.d1d2... x 10^k in plain notation while lo <= k <= hi, else with an exponent. With
// digits "12345", k = -2 gives 0.0012345, k = 4 gives 1234.5, k = 7 gives 1234500 and k = 21,
// outside both ranges in use, gives 1.2345e+20. Returns the length without the NUL.
int place_digits(char* out, bool negative, const char* d, int nd, int k, int lo, int hi, char letter) {
    int n = 0;
    if (negative) out[n++] = '-';
    if (k >= lo && k <= hi) {
        if (k <= 0) {
            out[n++] = '0';
            out[n++] = '.';
            for (int z = 0; z < -k; ++z) out[n++] = '0';
            for (int i = 0; i < nd; ++i) out[n++] = d[i];
        } else if (k >= nd) {
            for (int i = 0; i < nd; ++i) out[n++] = d[i];
            for (int z = 0; z < k - nd; ++z) out[n++] = '0';
        } else {
            for (int i = 0; i < k; ++i) out[n++] = d[i];
            out[n++] = '.';
            for (int i = k; i < nd; ++i) out[n++] = d[i];
        }
    } else {
        out[n++] = d[0];
        if (nd > 1) {
            out[n++] = '.';
            for (int i = 1; i < nd; ++i) out[n++] = d[i];
        }
        // Scientific form has one digit before the point while k assumes none, hence the exponent
        // k - 1. It is written with a sign but without leading zeros, which the digit counts of
        // short_digits rely on.
        const int e = k - 1;
        n += std::snprintf(out + n, 16, "%c%c%d", letter, e < 0 ? '-' : '+', e < 0 ? -e : e);
    }
    out[n] = '\0';
    return n;
}

// Picks the most digits that keep the short form within 12 characters, counting sign, point,
// leading zeros and exponent. 0.05 gets 9 ("0.0" and 9 digits), 2e11 gets 7 ("d.ddddddE+11"), -5
// gets 10 (sign, point and 10 digits). The tests overlap and the first match wins, so their order
// matters: -1e-100 must meet the first line, not the second.
int short_digits(double x) {
    if ((-1e-99 < x && x < 0) || x <= -1e100) return 5;
    if (x >= 1e100 || (-1e-9 < x && x < 1e-99) || x <= -1e10) return 6;
    if (x >= 1e11 || (-0.01 < x && x < 1e-9)) return 7;
    if (-0.1 < x && x < 0.01) return 8;
    if (-1 < x && x < 0.1) return 9;
    if ((0.1 <= x && x < 1) || (-1e10 < x && x <= -1)) return 10;
    return 11;
}

}  // namespace

// The full form keeps 15 significant digits where they identify the value;
// a value that 15 digits do not give back is written with 16 or 17, so that
// every written file reads back to the same numbers.
int mps_format_number(char* buf, int datacheck, int longnum, int* status, double value) {
    // Infinities and NaN have no digits to format. They are written as a word, or as "?" in the
    // full form, and with data checking on they also set 1650, unless an earlier error is already
    // recorded.
    if (!std::isfinite(value)) {
        if (datacheck != 0 && status != nullptr && *status == 0) *status = kErrInvalidNumber;
        const char* t = longnum ? "?" : std::isnan(value) ? "NaN" : value < 0 ? "-Infinity" : "Infinity";
        std::strcpy(buf, t);
        return static_cast<int>(std::strlen(t));
    }
    // Zero leaves early because significant_digits needs a positive value. Negative zero compares
    // equal to 0.0 too and so loses its sign.
    if (value == 0.0) {
        std::strcpy(buf, "0");
        return 1;
    }
    const bool negative = value < 0;
    const double av = std::fabs(value);
    char d[32];
    int k = 0;
    if (longnum) {
        int nd = significant_digits(av, 15, d, &k);
        // Adds precision only when needed. 0.1 passes at 15 digits, while 0.1 + 0.2 gives 0.3 at
        // 15 and 16 digits, which is a different double, and ends as 0.30000000000000004 with 17.
        for (int prec = 16; prec <= 17 && !reads_back(d, nd, k, av); ++prec)
            nd = significant_digits(av, prec, d, &k);
        return place_digits(buf, negative, d, nd, k, -5, 15, 'e');
    }
    // The short form is not tested for reading back, so digits beyond the field width are lost.
    // The plain range ends at k = 10 for negative values because the sign takes the place of one
    // digit.
    const int nd = significant_digits(av, short_digits(value), d, &k);
    return place_digits(buf, negative, d, nd, k, -2, negative ? 10 : 11, 'E');
}

// Indexes are zero-based but generated names count from 1, so index 0 with letter 'x' gives "x1".
// A generated name lives in scratch, which needs 24 bytes, and lasts only until that buffer is
// used again. Two names in use together therefore need two buffers.
const char* mps_name_list::get(std::int64_t i, char* scratch) const {
    if (names != nullptr) return names[i] != nullptr ? names[i] : "";
    std::snprintf(scratch, 24, "%c%lld", letter, static_cast<long long>(i + 1));
    return scratch;
}

// ---------------------------------------------------------------- line output

void mps_writer::put_n(const char* t, int n) {
    // Flushes first when the new text would not fit together with a closing NUL. The pending bytes
    // must go out before the oversized text below, or the output would change order.
    if (len + n >= static_cast<int>(sizeof line) - 1) {
        line[len] = '\0';
        if (io_stream_write_text(a, line, static_cast<std::size_t>(len), s) != 0 && status == 0)
            status = 1426;
        // The buffer is emptied even after a failed write, so output goes on and the section code
        // need not test each call. The first error stays in status for the end of the run.
        len = 0;
    }
    // Text longer than the whole buffer goes straight to the stream; copying it would overrun
    // line.
    if (n >= static_cast<int>(sizeof line) - 1) {
        if (io_stream_write_text(a, t, static_cast<std::size_t>(n), s) != 0 && status == 0) status = 1426;
        return;
    }
    std::memcpy(line + len, t, static_cast<std::size_t>(n));
    len += n;
}

void mps_writer::put(const char* t) {
    put_n(t, static_cast<int>(std::strlen(t)));
}

// pad1 is overwritten by each call, but put_n has copied or written the bytes before it returns,
// so several names can be put one after another on the same line.
void mps_writer::put_padded(const char* name) {
    mps_pad_name(name, width, pad1, counter);
    put_n(pad1, width);
}

// Right-aligns the number in its field. A number longer than the field is written whole, as
// cutting it would change its value. The 48 bytes cover the longest full form, 25 characters for a
// negative number with 17 digits behind "0.00000".
void mps_writer::put_number(double v) {
    char num[48];
    const int n = mps_format_number(num, datacheck, longnum, &status, v);
    const int field = longnum ? kMpsLongWidth : kMpsShortWidth;
    for (int i = n; i < field; ++i) put_n(" ", 1);
    put_n(num, n);
}

// Ends the line and hands it to the stream. Text put before this call only gathers in the buffer,
// so a record that is not closed by emit would run into the next one.
void mps_writer::emit() {
    put_n("\n", 1);
    line[len] = '\0';
    if (io_stream_write_text(a, line, static_cast<std::size_t>(len), s) != 0 && status == 0) status = 1426;
    len = 0;
}

// The caller sets w.width beforehand, since the pad buffers and the pairing depend on it. On 1001
// one of the two buffers may already exist, so mps_writer_finish has to run after a failure as
// well.
int mps_writer_start(mps_writer& w, zlmenv* env, io_stream* s) {
    w.env = env;
    w.a = env_alloc_of(env);
    w.s = s;
    w.counter = clk_current(env);
    w.longnum = param_int(env, kParamMpsLongNum) != 0;
    w.datacheck = param_int(env, kParamDataCheck);
    // A name field of the reader holds at most 255 bytes, so wider padding would serve nothing.
    if (w.width > 255) w.width = 255;
    // Two entries share a line only while the line stays short. Width 8 with short numbers gives
    // 72 and pairs; width 9 gives 75 and does not; the full number form adds 44 and never pairs at
    // width 8.
    w.pair = 3 * w.width + 48 + (w.longnum ? 44 : 0) <= 74;
    w.pad1 = static_cast<char*>(mem_alloc(w.a, static_cast<std::uint64_t>(w.width) + 1));
    w.pad2 = static_cast<char*>(mem_alloc(w.a, static_cast<std::uint64_t>(w.width) + 1));
    return w.pad1 != nullptr && w.pad2 != nullptr ? 0 : 1001;
}

void mps_writer_finish(mps_writer& w) {
    mem_free_and_null(w.a, &w.pad1);
    mem_free_and_null(w.a, &w.pad2);
}

void mps_write_row_record(mps_writer& w, char sense, const char* name) {
    // Puts the sense in column 2 and the start of the name in column 5, where the fixed MPS layout
    // expects them.
    char head[5] = {' ', sense, ' ', ' ', '\0'};
    w.put(head);
    w.put_padded(name);
    w.emit();
}

// With pairing on, the first entry leaves its line open and the second completes it. The second
// half carries no first name of its own, so a group must serve a single column or set; the
// argument first is ignored then. At width 8 the names start in columns 5 and 15 and the number
// field in column 25, as in fixed MPS.
void mps_entry_group::add(const char* first, const char* second, double value) {
    if (open) {
        w.put("   ");
        w.put_padded(second);
        w.put("  ");
        w.put_number(value);
        w.emit();
        open = false;
        return;
    }
    w.put("    ");
    w.put_padded(first);
    w.put("  ");
    w.put_padded(second);
    w.put("  ");
    w.put_number(value);
    if (w.pair)
        open = true;
    else
        w.emit();
}

// Ends the line left open by an odd number of entries. Without this call the next section header
// or marker would be appended to that line. Calling it twice does no harm.
void mps_entry_group::close() {
    if (open) w.emit();
    open = false;
}

namespace {

// FR and MI take no number and pass a null value; the record then ends after the column name.
void bound_record(mps_writer& w, const char* type, const char* setname, const char* col,
                  const double* value) {
    w.put(" ");
    w.put(type);
    w.put(" ");
    w.put_padded(setname);
    w.put("  ");
    w.put_padded(col);
    if (value != nullptr) {
        w.put("  ");
        w.put_number(*value);
    }
    w.emit();
}

}  // namespace

// A lower bound of 0 with a negative upper bound is written with both
// records: the upper bound alone would read back with lower bound minus
// infinity.
void mps_write_bound_pair(mps_writer& w, const char* setname, const char* col, double lb, double ub) {
    // Chooses the fewest records that give both bounds back. (-inf, inf) becomes FR, (-inf, 5]
    // becomes MI and UP 5, [2, inf) becomes LO 2, [3, 3] becomes FX 3, [2, 5] becomes LO 2 and UP
    // 5, and [0, 5] only UP 5.
    if (lb <= -kInf) {
        if (ub >= kInf) {
            bound_record(w, "FR", setname, col, nullptr);
        } else {
            bound_record(w, "MI", setname, col, nullptr);
            bound_record(w, "UP", setname, col, &ub);
        }
    } else if (ub >= kInf) {
        bound_record(w, "LO", setname, col, &lb);
    } else if (lb == ub) {
        bound_record(w, "FX", setname, col, &lb);
    } else if (lb != 0.0 || ub < 0.0) {
        bound_record(w, "LO", setname, col, &lb);
        bound_record(w, "UP", setname, col, &ub);
    } else {
        // Here lb is 0 and ub is positive, as 0 = 0 went out as FX above. The default lower bound
        // of 0 makes a LO record needless.
        bound_record(w, "UP", setname, col, &ub);
    }
}

// ---------------------------------------------------------------- model writer

namespace {

// Column-wise copy of a row-wise list (user cuts, lazy constraints,
// indicator rows, linear parts of quadratic constraints).
struct by_column {
    // The entries of column j lie at beg[j] up to, but not including, beg[j + 1]. A null beg means
    // that the list has no rows, and columns_section skips it.
    std::int64_t* beg = nullptr;  // ncols + 1
    int* row = nullptr;
    double* val = nullptr;
    void release(mem_allocator* a) {
        mem_free_and_null(a, &beg);
        mem_free_and_null(a, &row);
        mem_free_and_null(a, &val);
    }
};

// Counting sort by column in two passes over the rows. Row numbers ascend within a column because
// the rows are visited in order. On 1001 some arrays may be allocated already; they stay in out,
// and the caller releases them.
int transpose_rows(mem_allocator* a, int ncols, int nrows, const std::int64_t* rbeg, const int* rind,
                   const double* rval, by_column* out) {
    const std::int64_t nnz = nrows > 0 ? rbeg[nrows] - rbeg[0] : 0;
    // One element more than the ncols + 1 offsets is needed, because the counts go in two places
    // to the right of their column. The array must start zeroed, as it is counted into directly.
    out->beg = static_cast<std::int64_t*>(
        mem_calloc(a, static_cast<std::uint64_t>(ncols) + 2, sizeof(std::int64_t)));
    out->row = static_cast<int*>(mem_alloc(a, static_cast<std::uint64_t>(nnz > 0 ? nnz : 1) * sizeof(int)));
    out->val =
        static_cast<double*>(mem_alloc(a, static_cast<std::uint64_t>(nnz > 0 ? nnz : 1) * sizeof(double)));
    if (!out->beg || !out->row || !out->val) return 1001;
    for (int i = 0; i < nrows; ++i)
        for (std::int64_t k = rbeg[i]; k < rbeg[i + 1]; ++k)
            if (rind[k] >= 0 && rind[k] < ncols) ++out->beg[rind[k] + 2];
    // Turns counts into start positions, shifted by one. With two columns holding 2 and 1 entries,
    // beg goes from {0,0,2,1} to {0,0,2,3}, so beg[j + 1] is where column j starts.
    for (int j = 0; j < ncols; ++j) out->beg[j + 2] += out->beg[j + 1];
    for (int i = 0; i < nrows; ++i)
        for (std::int64_t k = rbeg[i]; k < rbeg[i + 1]; ++k) {
            const int j = rind[k];
            // Must skip exactly the entries that the counting pass skipped, or the positions would
            // run into the neighbouring column.
            if (j < 0 || j >= ncols) continue;
            // Moving beg[j + 1] forward as column j fills leaves it at the end of that column,
            // which is the start of the next. The example ends as {0,2,3,3}, ordinary offsets
            // without a second shift.
            const std::int64_t at = out->beg[j + 1]++;
            out->row[at] = i;
            out->val[at] = rval[k];
        }
    return 0;
}

int transpose_collector(mem_allocator* a, int ncols, const row_collector* rc, by_column* out) {
    // Returning 0 with out untouched keeps its beg null, which marks the kind as having nothing to
    // write.
    if (rc == nullptr || rc->count <= 0) return 0;
    return transpose_rows(a, ncols, rc->count, rc->begin, rc->index, rc->value, out);
}

// The linear parts are stored per constraint, so they are first joined into one temporary row-wise
// list in which constraint k is row k. The temporaries are freed on success and failure alike.
int transpose_qc(mem_allocator* a, const mps_model& m, by_column* out) {
    if (m.nqc <= 0) return 0;
    std::int64_t total = 0;
    for (int k = 0; k < m.nqc; ++k) total += m.qc[k].linnz;
    std::int64_t* rbeg =
        static_cast<std::int64_t*>(mem_alloc(a, (static_cast<std::uint64_t>(m.nqc) + 1) * 8));
    int* rind =
        static_cast<int*>(mem_alloc(a, static_cast<std::uint64_t>(total > 0 ? total : 1) * sizeof(int)));
    double* rval = static_cast<double*>(
        mem_alloc(a, static_cast<std::uint64_t>(total > 0 ? total : 1) * sizeof(double)));
    int st = (rbeg && rind && rval) ? 0 : 1001;
    if (st == 0) {
        std::int64_t at = 0;
        for (int k = 0; k < m.nqc; ++k) {
            rbeg[k] = at;
            for (int t = 0; t < m.qc[k].linnz; ++t) {
                rind[at] = m.qc[k].linind[t];
                rval[at++] = m.qc[k].linval[t];
            }
        }
        rbeg[m.nqc] = at;
        st = transpose_rows(a, m.ncols, m.nqc, rbeg, rind, rval, out);
    }
    mem_free_and_null(a, &rbeg);
    mem_free_and_null(a, &rind);
    mem_free_and_null(a, &rval);
    return st;
}

struct kind_names {
    mps_name_list cols, rows, sos, qc, ind, pwl, cuts, lazy;
};

void announce(zlmenv* env, const char* kind, char letter) {
    mps_warn(env, "Default %-6s names %c1, %c2 ... being created.\n", kind, letter, letter);
}

// How a name can stand in the file. Free: at least one character, and only
// characters the reader takes into a name. Fixed: a name of at most eight
// characters with blanks inside it (they come from fixed-column files),
// which reads back only when the whole file keeps the fixed columns and its
// ROWS section shows the reader a name with a blank. Anything else (an
// empty name, a control character, a blank at either end, a "$" first,
// which makes the reader take the field and the rest of the line for a
// comment) cannot be written: the reader would split, end, trim or drop
// it. A missing or empty name
// is absent: the kind takes generated names as one without names does.
constexpr int kNameFree = 0;
// The numeric order matters: names_form keeps the largest value it meets as the verdict for the
// whole list.
constexpr int kNameFixed = 1;
constexpr int kNameAbsent = 2;
constexpr int kNameUnwritable = 3;

bool name_char(unsigned char c) {
    return c > 0x20 && c != 0x7F;
}

// "R1" is free and "A B" is fixed, while "ROW NUMBER" (ten bytes, one blank), " AB" and "$x" are
// unwritable. A "$" further inside, as in "a$b", is an ordinary character. Length is counted in
// bytes, not in characters.
int name_form(const char* name) {
    if (name == nullptr || name[0] == '\0') return kNameAbsent;
    if (name[0] == '$') return kNameUnwritable;
    const auto* p = reinterpret_cast<const unsigned char*>(name);
    int form = kNameFree;
    std::size_t n = 0;
    for (; p[n] != 0; ++n) {
        if (name_char(p[n])) continue;
        if (p[n] != ' ') return kNameUnwritable;
        form = kNameFixed;
    }
    if (form == kNameFixed && (n > 8 || !name_char(p[0]) || !name_char(p[n - 1]))) return kNameUnwritable;
    return form;
}

// The least writable form among a list of names (an unwritable name
// outranks an absent one).
int names_form(std::int64_t count, const char* const* names, detclock* counter) {
    // The loop stops at the first unwritable name, since no worse form exists. Only the bytes
    // looked at are charged to the clock.
    std::uint64_t bytes = 0;
    int form = kNameFree;
    for (std::int64_t i = 0; i < count && form != kNameUnwritable; ++i) {
        const int f = name_form(names[i]);
        if (f > form) form = f;
        bytes += names[i] != nullptr ? std::strlen(names[i]) + 1 : 1;
    }
    if (counter != nullptr) clk_charge(counter, bytes);
    return form;
}

// An empty kind asks for 8, the width of a fixed MPS name field, so it never pushes the common
// width beyond the fixed layout.
int width_of(std::int64_t count, const char* const* names, detclock* counter) {
    return count > 0 ? mps_list_name_width(count, names, counter) : 8;
}

// Holds the state shared by the sections of one model. The names, the transposed lists and scaled
// must be set before a section runs. The model, the writer and the name arrays behind nm are
// borrowed and must outlive it.
struct model_writer {
    const mps_model& m;
    mps_writer& w;
    kind_names nm;
    const char* objname;
    char scratch1[32], scratch2[32];
    by_column qc, ind, cuts, lazy;
    bool scaled;

    model_writer(const mps_model& model, mps_writer& writer) : m(model), w(writer) {}

    // Uses scratch1, so a generated column name lasts until the next use of that buffer. Code that
    // needs a second name on the same line takes it from scratch2.
    const char* col(int j) { return nm.cols.get(j, scratch1); }
    // Costs and matrix entries are multiplied by the column scale and bounds divided by it, which
    // keeps cost times value unchanged. With scale 2, cost 3 and bound 5 become 6 and 2.5, and the
    // product stays 15.
    double objval(int j) const { return m.obj[j] * (scaled ? m.colscale[j] : 1.0); }

    void rows_section();
    void columns_section();
    void rhs_section();
    void ranges_section();
    void bounds_section();
    void sos_section();
    void quad_sections();
    void indicator_section();
    void pwl_sections();
    int qc_columns(const mps_qconstr& q);
};

// A ranged row has no sense letter of its own in MPS; it is a G or L row with a RANGES entry.
// Right-hand side 4 with range -3 covers 1 to 4 and becomes L, with range 3 it covers 4 to 7 and
// becomes G.
char row_sense_out(const mps_model& m, int i) {
    const char s = m.sense[i];
    if (s == 'R' && m.rngval != nullptr) return m.rngval[i] < 0 ? 'L' : 'G';
    return s;
}

void model_writer::rows_section() {
    w.text("ROWS");
    // The objective comes first because MPS readers take the first N row as the objective.
    mps_write_row_record(w, 'N', objname);
    for (int i = 0; i < m.nrows; ++i) mps_write_row_record(w, row_sense_out(m, i), nm.rows.get(i, scratch1));
    for (int k = 0; k < m.nqc; ++k) mps_write_row_record(w, m.qc[k].sense, nm.qc.get(k, scratch1));
    if (m.indicators != nullptr)
        for (int k = 0; k < m.indicators->count; ++k)
            mps_write_row_record(w, m.indicators->sense[k], nm.ind.get(k, scratch1));
    const struct {
        const row_collector* rc;
        const mps_name_list* names;
        const char* header;
    } blocks[] = {{m.usercuts, &nm.cuts, "USERCUTS"}, {m.lazycons, &nm.lazy, "LAZYCONS"}};
    // Cuts and lazy constraints get ROWS-like blocks under their own headers. They must stand
    // before COLUMNS, where the entries refer to these names.
    for (const auto& b : blocks) {
        if (b.rc == nullptr || b.rc->count <= 0) continue;
        w.text(b.header);
        for (int k = 0; k < b.rc->count; ++k)
            mps_write_row_record(w, b.rc->sense[k], b.names->get(k, scratch1));
    }
}

void model_writer::columns_section() {
    w.text("COLUMNS");
    bool in_int = false;
    long long marker = 0;
    auto put_marker = [&](const char* keyword) {
        char text[80];
        // Marker names count from MARK0000 and start again after MARK9998, which keeps the number
        // at four digits and the fields of the line in place.
        std::snprintf(text, sizeof text, "    MARK%04lld  'MARKER'                 %s",
                      marker < 9999 ? marker : 0LL, keyword);
        if (marker >= 9999) marker = 0;
        ++marker;
        w.text(text);
    };
    for (int j = 0; j < m.ncols; ++j) {
        if (m.ctype != nullptr) {
            // Types other than 'C' and 'S' go between integer markers. A semi-integer 'N' is
            // therefore marked here and gets its SC record in BOUNDS, while 'S' has the SC record
            // alone.
            const bool integral = m.ctype[j] != 'C' && m.ctype[j] != 'S';
            if (integral && !in_int) {
                put_marker("'INTORG'");
                in_int = true;
            } else if (!integral && in_int) {
                put_marker("'INTEND'");
                in_int = false;
            }
        }
        // cname may point into scratch1 and is used until the column is finished, so the row names
        // below are built in scratch2.
        const char* cname = col(j);
        mps_entry_group g(w);
        const std::int64_t b = m.matbeg[j];
        const std::int64_t e = b + m.matcnt[j];
        // A column without matrix entries gets an objective entry even when its cost is 0;
        // otherwise COLUMNS might not mention it, and the sections behind would name an unknown
        // column.
        if (m.obj[j] != 0.0 || e == b) g.add(cname, objname, objval(j) * m.objsense);
        for (std::int64_t k = b; k < e; ++k) {
            const int i = m.matind[k];
            const double v = m.matval[k] * (scaled ? m.rowscale[i] * m.colscale[j] : 1.0);
            g.add(cname, nm.rows.get(i, scratch2), v);
        }
        g.close();
        const struct {
            const by_column* bc;
            const mps_name_list* names;
        } extra[] = {{&qc, &nm.qc}, {&ind, &nm.ind}, {&cuts, &nm.cuts}, {&lazy, &nm.lazy}};
        for (const auto& x : extra) {
            // Null offsets mean that no row of this kind exists. The remaining lists start a fresh
            // group each, so a line does not mix two kinds.
            if (x.bc->beg == nullptr) continue;
            mps_entry_group gx(w);
            for (std::int64_t k = x.bc->beg[j]; k < x.bc->beg[j + 1]; ++k)
                gx.add(cname, x.names->get(x.bc->row[k], scratch2), x.bc->val[k]);
            gx.close();
        }
    }
    // Integer columns at the end of the model leave the block open, as no continuous column
    // follows to close it.
    if (in_int) put_marker("'INTEND'");
}

// The objective constant is written as the negated value of the objective
// row's right-hand side; since a maximization is written as the
// minimization of the negated objective, the constant is negated with it.
void model_writer::rhs_section() {
    w.text("RHS");
    const char* set = "rhs ";
    mps_entry_group g(w);
    // A constant of 5 is written as -5 when objsense is 1 and as 5 when it is -1.
    if (m.objoffset != 0.0) g.add(set, objname, -m.objoffset * m.objsense);
    for (int i = 0; i < m.nrows; ++i) {
        const double v = m.rhs[i] * (scaled ? m.rowscale[i] : 1.0);
        // A row missing from RHS reads as 0, so zeros are left out.
        if (v != 0.0) g.add(set, nm.rows.get(i, scratch2), v);
    }
    for (int k = 0; k < m.nqc; ++k)
        if (m.qc[k].rhs != 0.0) g.add(set, nm.qc.get(k, scratch2), m.qc[k].rhs);
    const struct {
        const row_collector* rc;
        const mps_name_list* names;
    } lists[] = {{m.indicators, &nm.ind}, {m.usercuts, &nm.cuts}, {m.lazycons, &nm.lazy}};
    for (const auto& l : lists) {
        if (l.rc == nullptr) continue;
        for (int k = 0; k < l.rc->count; ++k)
            if (l.rc->rhs[k] != 0.0) g.add(set, l.names->get(k, scratch2), l.rc->rhs[k]);
    }
    g.close();
}

void model_writer::ranges_section() {
    if (m.rngval == nullptr) return;
    w.text("RANGES");
    mps_entry_group g(w);
    for (int i = 0; i < m.nrows; ++i)
        if (m.sense[i] == 'R') g.add("rng ", nm.rows.get(i, scratch2), std::fabs(m.rngval[i]));
    g.close();
}

void model_writer::bounds_section() {
    // The section is left out when the defaults, 0 to infinity, describe all columns. Types 'I',
    // 'S' and 'N' force it, as they need a record even with default bounds.
    bool needed = false;
    for (int j = 0; j < m.ncols && !needed; ++j) {
        if (m.lb[j] != 0.0 || m.ub[j] < kInf) needed = true;
        if (m.ctype != nullptr && (m.ctype[j] == 'I' || m.ctype[j] == 'S' || m.ctype[j] == 'N'))
            needed = true;
    }
    if (!needed) return;
    w.text("BOUNDS");
    const char* set = "bnd ";
    for (int j = 0; j < m.ncols; ++j) {
        const char t = m.ctype != nullptr ? m.ctype[j] : 'C';
        double lb = m.lb[j], ub = m.ub[j];
        if (lb == 0.0 && ub >= kInf) {
            // MPS readers may take an integer column without a bound record as binary. The
            // explicit lower bound of 0 shows that the column has bounds of its own and no upper
            // limit.
            if (t == 'I') {
                w.put(" LI ");
                w.put_padded(set);
                w.put("  ");
                w.put_padded(col(j));
                w.put("  0");
                w.emit();
                continue;
            }
            // Semi-continuous and semi-integer columns go on even with default bounds, because the
            // SC record is what states their type.
            if (t != 'S' && t != 'N') continue;
        }
        if (scaled) {
            // Infinite bounds are not divided, or the scale could turn 1e20 into a finite-looking
            // number.
            if (lb > -kInf) lb /= m.colscale[j];
            if (ub < kInf) ub /= m.colscale[j];
        }
        if (t == 'S' || t == 'N') {
            bound_record(w, "SC", set, col(j), &ub);
            // SC has already carried the upper bound, so it is set to infinity and the pair writer
            // adds just the lower one. A type 'S' column in [2, 10] gives SC 10 and LO 2.
            ub = kInf;
        }
        mps_write_bound_pair(w, set, col(j), lb, ub);
    }
}

void model_writer::sos_section() {
    if (m.nsos <= 0) return;
    w.text("SOS");
    for (int k = 0; k < m.nsos; ++k) {
        char head[300];
        std::snprintf(head, sizeof head, " S%c %.255s", m.sostype[k], nm.sos.get(k, scratch1));
        w.text(head);
        // sosbeg holds only the starts of the sets, so the last set ends at the total count.
        const std::int64_t e = k + 1 < m.nsos ? m.sosbeg[k + 1] : m.nsosnz;
        for (std::int64_t t = m.sosbeg[k]; t < e; ++t) {
            w.put("    ");
            w.put_padded(col(m.sosind[t]));
            w.put("  ");
            w.put_number(m.soswt[t]);
            w.emit();
        }
    }
}

void model_writer::quad_sections() {
    if (m.qmatbeg != nullptr) {
        bool any = false;
        // The header is written only when some column has a quadratic entry; an allocated but
        // empty matrix leaves no section behind.
        for (int j = 0; j < m.ncols && !any; ++j) any = m.qmatcnt[j] > 0;
        if (any) {
            w.text("QMATRIX");
            for (int j = 0; j < m.ncols; ++j)
                for (std::int64_t k = m.qmatbeg[j]; k < m.qmatbeg[j] + m.qmatcnt[j]; ++k) {
                    const int i = m.qmatind[k];
                    double v = m.qmatval[k] * m.objsense;
                    // A quadratic entry multiplies two columns and takes both of their scales,
                    // where a linear cost takes one.
                    if (scaled) v *= m.colscale[i] * m.colscale[j];
                    w.put("    ");
                    w.put_padded(col(j));
                    w.put("  ");
                    // The first name is already in the line, so the second can be built now; it
                    // goes through scratch2 and pad2 and leaves the buffers of the first alone.
                    mps_pad_name(nm.cols.get(i, scratch2), w.width, w.pad2, w.counter);
                    w.put_n(w.pad2, w.width);
                    w.put("  ");
                    w.put_number(v);
                    w.emit();
                }
        }
    }
    for (int k = 0; k < m.nqc && w.status == 0; ++k) {
        char head[300];
        std::snprintf(head, sizeof head, "QCMATRIX   %.255s", nm.qc.get(k, scratch1));
        w.text(head);
        // The loop runs only while status is 0, and qc_columns returns the writer's status or
        // 1001, so this assignment cannot hide an earlier error.
        w.status = qc_columns(m.qc[k]);
    }
}

// The quadratic part of a constraint as a full symmetric matrix, column by
// column: a term v x_r x_c (r != c) gives v/2 at (r, c) and at (c, r).
int model_writer::qc_columns(const mps_qconstr& q) {
    struct entry {
        int col, row;
        double v;
    };
    // An off-diagonal term makes two entries and a diagonal term one, so twice the number of terms
    // is an upper bound.
    const std::int64_t n = 2 * q.quadnz;
    entry* e = static_cast<entry*>(mem_alloc(w.a, static_cast<std::uint64_t>(n > 0 ? n : 1) * sizeof(entry)));
    if (e == nullptr) return 1001;
    std::int64_t cnt = 0;
    for (std::int64_t t = 0; t < q.quadnz; ++t) {
        const int r = q.quadrow[t], c = q.quadcol[t];
        if (r == c) {
            // A diagonal term occurs once in the matrix and keeps its whole coefficient, while 3
            // x1 x2 becomes 1.5 in both places.
            e[cnt++] = {c, r, q.quadval[t]};
        } else {
            e[cnt++] = {c, r, q.quadval[t] / 2};
            e[cnt++] = {r, c, q.quadval[t] / 2};
        }
    }
    // Insertion into column order; sums of repeated pairs.
    for (std::int64_t gap = cnt / 2; gap > 0; gap /= 2)
        for (std::int64_t i = gap; i < cnt; ++i) {
            // A Shell sort by column, then row. The last round, with gap 1, leaves the order
            // complete, which the merging below needs because it compares only neighbours.
            const entry x = e[i];
            std::int64_t j = i;
            while (j >= gap &&
                   (e[j - gap].col > x.col || (e[j - gap].col == x.col && e[j - gap].row > x.row))) {
                e[j] = e[j - gap];
                j -= gap;
            }
            e[j] = x;
        }
    for (std::int64_t t = 0; t < cnt;) {
        // Adds up a run of equal pairs. Terms 3 x1 x2 and 1 x2 x1 leave 1.5 and 0.5 at each of the
        // two positions, written as one entry of 2 each.
        std::int64_t u = t + 1;
        double v = e[t].v;
        while (u < cnt && e[u].col == e[t].col && e[u].row == e[t].row) v += e[u++].v;
        w.put("    ");
        w.put_padded(col(e[t].col));
        w.put("  ");
        mps_pad_name(nm.cols.get(e[t].row, scratch2), w.width, w.pad2, w.counter);
        w.put_n(w.pad2, w.width);
        w.put("  ");
        w.put_number(v);
        w.emit();
        t = u;
    }
    mem_free(w.a, e);
    return w.status;
}

void model_writer::indicator_section() {
    const bool any = m.indicators != nullptr && m.indicators->count > 0;
    // General constraints alone still produce the bare header, without records.
    if (!any && !m.has_gencons) return;
    w.text("INDICATORS");
    if (!any) return;
    const row_collector* rc = m.indicators;
    for (int k = 0; k < rc->count; ++k) {
        // The sign of ind_type carries the indicator value and its size the kind of implication.
        // Type -1 is written as IF with the number 0, type 1 as IF with 1.
        const int t = rc->ind_type[k] < 0 ? -rc->ind_type[k] : rc->ind_type[k];
        w.put(" ");
        w.put(t == 1 ? "IF" : t == 2 ? "OI" : t == 3 ? "FF" : "??");
        w.put(" ");
        w.put_padded(nm.ind.get(k, scratch2));
        w.put("  ");
        w.put_padded(rc->ind_column[k] >= 0 ? col(rc->ind_column[k]) : "");
        w.put("  ");
        w.put_number(rc->ind_type[k] < 0 ? 0.0 : 1.0);
        w.emit();
    }
}

void model_writer::pwl_sections() {
    if (m.npwl <= 0) return;
    // Both ways out of the function below must restore this, or numbers written later would change
    // their form.
    const int saved = w.longnum;
    w.longnum = 1;  // breakpoints always in the full form
    const pwl_read_record* rec = m.pwl_records;
    // Records from a reader name their columns; when the columns are written
    // with generated names, those names are found by the columns' own.
    std::int32_t* perm = nullptr;
    // The index is needed only when the records' column names no longer match the file. When the
    // columns keep their names, the record's text is written as it is.
    if (rec != nullptr && nm.cols.names == nullptr && m.colname != nullptr && m.ncols > 0) {
        perm = mps_sorted_index(w.a, m.ncols, m.colname, w.counter);
        if (perm == nullptr) {
            if (w.status == 0) w.status = 1001;
            w.longnum = saved;
            return;
        }
    }
    auto rec_col = [&](const char* name, char* scratch) -> const char* {
        // Goes from the recorded name to the column index and then to the generated name: a name
        // found at index 4 becomes "x5". A name that is not found is written unchanged.
        const std::int32_t j = perm != nullptr ? mps_find_name(w.env, m.colname, name, perm, m.ncols) : -1;
        return j >= 0 ? nm.cols.get(j, scratch) : name;
    };
    // The record's own name is kept only when it can stand in free form. PWLCON repeats this
    // choice, so both sections refer to a constraint by the same name.
    auto rec_name = [&](int k) { return name_form(rec[k].name) == kNameFree ? rec[k].name : nm.pwl.get(k, scratch1); };
    w.text("PWLNAM");
    for (int k = 0; k < m.npwl; ++k) {
        w.put(" ");
        w.put_padded(rec != nullptr ? rec_name(k) : nm.pwl.get(k, scratch1));
        w.put(" ");
        w.put_padded(rec != nullptr ? rec_col(rec[k].y_name, scratch2) : m.pwl_y[k] >= 0 ? col(m.pwl_y[k]) : "");
        w.put(" ");
        w.put_padded(rec != nullptr ? rec_col(rec[k].x_name, scratch2) : m.pwl_x[k] >= 0 ? col(m.pwl_x[k]) : "");
        w.put(" ");
        w.put_number(rec != nullptr ? rec[k].slope_before : m.pwl_preslope[k]);
        w.put(" ");
        w.put_number(rec != nullptr ? rec[k].slope_after : m.pwl_postslope[k]);
        w.emit();
    }
    w.text("PWLCON");
    for (int k = 0; k < m.npwl; ++k) {
        // A record owns its points, counted from 0, while the model arrays hold the points of all
        // constraints together and are cut up by pwl_beg.
        const std::int64_t b = rec != nullptr ? 0 : m.pwl_beg[k];
        const std::int64_t e = rec != nullptr ? rec[k].count : m.pwl_beg[k + 1];
        for (std::int64_t t = b; t < e; ++t) {
            w.put(" ");
            w.put_padded(rec != nullptr ? rec_name(k) : nm.pwl.get(k, scratch1));
            w.put(" ");
            w.put_number(rec != nullptr ? rec[k].x[t] : m.pwl_bx[t]);
            w.put(" ");
            w.put_number(rec != nullptr ? rec[k].y[t] : m.pwl_by[t]);
            w.emit();
        }
    }
    if (perm != nullptr) mem_free(w.a, perm);
    w.longnum = saved;
}

}  // namespace

// Settles the names first, then the field width, then transposes the row-wise lists and writes the
// sections. A nonzero generic replaces the model's names by generated ones. Returns 0, 1001 when
// memory runs out, or the first error the writer recorded.
int mps_write_model(zlmenv* env, io_stream* s, const mps_model& m, int generic) {
    mps_writer w;
    model_writer mw(m, w);
    detclock* counter = clk_current(env);
    kind_names& nm = mw.nm;
    const struct {
        mps_name_list* list;
        const char* const* names;
        std::int64_t count;
        const char* kind;
        char letter;
    } kinds[] = {
        {&nm.cols, m.colname, m.ncols, "column", 'x'},
        {&nm.rows, m.rowname, m.nrows, "row", 'c'},
        {&nm.sos, m.sosname, m.nsos, "SOS", 's'},
        {&nm.qc, nullptr, m.nqc, "quadratic constraint", 'q'},
        {&nm.ind, m.indicators != nullptr ? m.indicators->names : nullptr,
         m.indicators != nullptr ? m.indicators->count : 0, "indicator constraint", 'i'},
        {&nm.pwl, m.pwlname, m.npwl, "piecewise linear constraint", 'p'},
        {&nm.cuts, m.usercuts != nullptr ? m.usercuts->names : nullptr,
         m.usercuts != nullptr ? m.usercuts->count : 0, "user cut", 'u'},
        {&nm.lazy, m.lazycons != nullptr ? m.lazycons->names : nullptr,
         m.lazycons != nullptr ? m.lazycons->count : 0, "lazy constraints", 'l'},
    };
    // Names of the quadratic constraints live in their records.
    const char** qcnames = nullptr;
    mem_allocator* a = env_alloc_of(env);
    if (m.nqc > 0) {
        // Only pointers are gathered; the text stays with the model. The array must live until the
        // last section is written, because nm.qc may point at it, and the early returns have to
        // free it.
        qcnames = static_cast<const char**>(mem_alloc(a, static_cast<std::uint64_t>(m.nqc) * sizeof(char*)));
        if (qcnames == nullptr) return 1001;
        for (int k = 0; k < m.nqc; ++k) qcnames[k] = m.qc[k].name;
    }
    // A kind with a name the file cannot carry is written with generated
    // names: the file then reads back to the same model, only renamed.
    // Names with blanks stay where the fixed columns carry them: columns
    // and rows, when every name fits the fixed fields.
    const int objform = generic ? kNameUnwritable : name_form(m.objname);
    // Runs parallel to kinds, so forms[1] is the form of the row names, which the width loop
    // relies on.
    int forms[std::size(kinds)];
    bool fixed = objform == kNameFixed;
    // Only ROWS, COLUMNS, the rim sets and BOUNDS are read by the fixed
    // columns; the sections behind them name columns and rows in free form.
    bool free_sections = m.nsos > 0 || m.nqc > 0 || m.npwl > 0 ||
                         (m.indicators != nullptr && m.indicators->count > 0);
    // A quadratic objective is written as QMATRIX, another section that names columns in free
    // form.
    for (int j = 0; m.qmatbeg != nullptr && j < m.ncols && !free_sections; ++j) free_sections = m.qmatcnt[j] > 0;
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        const auto& k = kinds[i];
        const char* const* names = k.list == &nm.qc ? qcnames : k.names;
        forms[i] = generic || names == nullptr ? kNameAbsent : names_form(k.count, names, counter);
        // Blanks are carried by column and row names only, so a blank in another kind's name has
        // the same effect as an unwritable one.
        if (forms[i] == kNameFixed && k.list != &nm.cols && k.list != &nm.rows) forms[i] = kNameUnwritable;
        if (forms[i] == kNameFixed) fixed = true;
    }
    // The objective, the rows, quadratic and indicator constraints, cuts and
    // lazy constraints share one name space in the file: when the names of
    // one of them are replaced, all of them are, or a generated name could
    // meet a kept one.
    auto row_space = [&](const mps_name_list* l) {
        return l == &nm.rows || l == &nm.qc || l == &nm.ind || l == &nm.cuts || l == &nm.lazy;
    };
    // Two objects of a name space under one name would read back as one
    // object, or not at all (a repeated row or bound is refused): a kind
    // whose names repeat takes generated names, and when names meet across
    // the row space (the objective's among them, and the generated names of
    // a kind without names), every kind of it does.
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        // Kinds that will take generated names anyway are skipped; numbered names of one letter
        // cannot repeat.
        if (forms[i] != kNameFree && forms[i] != kNameFixed) continue;
        const char* const* names = kinds[i].list == &nm.qc ? qcnames : kinds[i].names;
        const int r = mps_names_repeat(a, kinds[i].count, names, counter);
        if (r < 0) {
            if (qcnames != nullptr) mem_free(a, qcnames);
            return 1001;
        }
        if (r > 0) forms[i] = kNameUnwritable;
    }
    {
        // The count starts at 1 for the objective, which shares the space with the rows.
        std::int64_t total = 1;
        for (const auto& k : kinds)
            if (row_space(k.list)) total += k.count;
        // One block holds the pointers and, behind them, 24 bytes of text per name, enough for a
        // letter, 19 digits and the NUL. A single free releases both.
        auto** all = static_cast<const char**>(mem_alloc(a, static_cast<std::uint64_t>(total) * (sizeof(char*) + 24)));
        if (all == nullptr) {
            if (qcnames != nullptr) mem_free(a, qcnames);
            return 1001;
        }
        char* text = reinterpret_cast<char*>(all + total);
        std::int64_t n = 0;
        all[n++] = objform == kNameFree || objform == kNameFixed ? m.objname : "obj";
        for (std::size_t i = 0; i < std::size(kinds); ++i) {
            if (!row_space(kinds[i].list)) continue;
            const char* const* names = kinds[i].list == &nm.qc ? qcnames : kinds[i].names;
            const bool own = forms[i] == kNameFree || forms[i] == kNameFixed;
            for (std::int64_t t = 0; t < kinds[i].count; ++t) {
                if (own) {
                    all[n++] = names[t];
                } else {
                    std::snprintf(text, 24, "%c%lld", kinds[i].letter, static_cast<long long>(t + 1));
                    all[n++] = text;
                    text += 24;
                }
            }
        }
        const int r = mps_names_repeat(a, n, all, counter);
        mem_free(a, all);
        if (r < 0) {
            if (qcnames != nullptr) mem_free(a, qcnames);
            return 1001;
        }
        // Example: unnamed rows would become c1, c2, and a quadratic constraint called "c1" would
        // meet the first. All kinds of the space then take generated names, which differ by
        // letter.
        for (std::size_t i = 0; r > 0 && i < std::size(kinds); ++i)
            if (row_space(kinds[i].list) && kinds[i].count > 0) forms[i] = kNameUnwritable;
    }
    int width = 0;
    // The first pass tries to keep names with blanks. If the layout cannot carry them, fixed is
    // cleared and the second pass replaces them and measures again, so the width fits the names
    // finally chosen.
    for (int pass = 0; pass < 2; ++pass) {
        bool keep_rows = true;
        for (std::size_t i = 0; i < std::size(kinds); ++i) {
            const bool replaced = forms[i] == kNameUnwritable || (forms[i] == kNameFixed && !fixed);
            if (row_space(kinds[i].list) && kinds[i].count > 0 && replaced) keep_rows = false;
        }
        if (objform == kNameFixed && !fixed) keep_rows = false;
        const bool own_obj = keep_rows && (objform == kNameFree || (objform == kNameFixed && fixed));
        // A replaced row name takes the objective's name with it, so a kept objective name cannot
        // meet a generated row name.
        mw.objname = own_obj ? m.objname : "obj ";
        width = mps_list_name_width(1, &mw.objname, counter);
        for (std::size_t i = 0; i < std::size(kinds); ++i) {
            const auto& k = kinds[i];
            const bool own = (forms[i] == kNameFree || (forms[i] == kNameFixed && fixed)) &&
                             (keep_rows || !row_space(k.list));
            k.list->names = own ? (k.list == &nm.qc ? qcnames : k.names) : nullptr;
            k.list->letter = k.letter;
            const int kw = width_of(k.count, k.list->names, counter);
            if (kw > width) width = kw;
        }
        for (int k = 0; m.pwl_records != nullptr && k < m.npwl; ++k) {
            // Names from the records may be written as they stand, so they count for the width
            // too.
            const char* pn[] = {m.pwl_records[k].name, m.pwl_records[k].x_name, m.pwl_records[k].y_name};
            const int kw = mps_list_name_width(3, pn, counter);
            if (kw > width) width = kw;
        }
        // The reader finds the fixed columns from a row name with a blank.
        const bool rows_show_it = objform == kNameFixed || forms[1] == kNameFixed;
        // Fixed columns need a width of exactly 8, a row or objective name with a blank, and no
        // free-form section. If only a column is called "A B", rows_show_it is false and the
        // second pass names the columns x1, x2 and so on.
        if (!fixed || (width == 8 && rows_show_it && !free_sections && keep_rows)) break;
        fixed = false;
    }
    for (const auto& k : kinds)
        if (k.count > 0 && k.list->names == nullptr) announce(env, k.kind, k.letter);
    // Must come before mps_writer_start, which sizes its buffers from it.
    w.width = width;
    // Scaling is applied only when both scale arrays exist, as matrix entries use the two
    // together.
    mw.scaled = m.rowscale != nullptr && m.colscale != nullptr;
    int st = mps_writer_start(w, env, s);
    // The transposed lists have to be ready before COLUMNS, which is written column by column. The
    // first failure skips the remaining steps and all output, but not the clean-up below.
    if (st == 0) st = transpose_qc(a, m, &mw.qc);
    if (st == 0 && m.indicators != nullptr) st = transpose_collector(a, m.ncols, m.indicators, &mw.ind);
    if (st == 0) st = transpose_collector(a, m.ncols, m.usercuts, &mw.cuts);
    if (st == 0) st = transpose_collector(a, m.ncols, m.lazycons, &mw.lazy);
    if (st == 0) {
        const char* enc = io_stream_encoding(s);
        if (enc != nullptr) {
            // The encoding stands on a line starting with "*", which MPS readers treat as a
            // comment.
            w.put("* ENCODING=");
            w.text(enc);
        }
        w.put("NAME          ");
        char name[256];
        std::snprintf(name, sizeof name, "%.255s", m.probname != nullptr ? m.probname : "");
        w.text(name);
        // The order is fixed by the format: names are declared in ROWS and COLUMNS before later
        // sections refer to them.
        mw.rows_section();
        mw.columns_section();
        mw.rhs_section();
        mw.ranges_section();
        mw.bounds_section();
        mw.sos_section();
        mw.quad_sections();
        mw.indicator_section();
        mw.pwl_sections();
        w.text("ENDATA");
        // The sections return nothing; write and memory errors met on the way are collected in
        // w.status and picked up here.
        st = w.status;
    }
    mw.qc.release(a);
    mw.ind.release(a);
    mw.cuts.release(a);
    mw.lazy.release(a);
    // Freed only now, after the last section that could fetch a quadratic constraint's name
    // through nm.qc.
    if (qcnames != nullptr) mem_free(a, qcnames);
    mps_writer_finish(w);
    return st;
}

}  // namespace zelmo
