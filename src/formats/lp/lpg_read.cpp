// The grammar-based LP reader: the operations the parser's actions call, the
// error reporter and the driver. The reader collects into the same stores
// as the hand-written reader and hands the problem over through the same
// assembly, so both readers give one record for one file.
#include <cerrno>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "formats/lp/lpg_reader.hpp"
#include "formats/mps/mps_scan.hpp"
#include "io/problem_file.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

// Collects the parts of an LP problem into the stores of lp_reader and turns them into a read
// result. Terms, quadratic terms and breakpoints first gather in scratch vectors of lpg_state; the
// operation that completes an item copies them to the item's store and empties the vectors for the
// next one. Labels and the current section are likewise set in the state before the item that uses
// them. The driver sizes the stores, runs scanner and parser, assembles the result when the status
// is 0, and releases the working state on success and failure alike.
int lp_assemble(lp_reader& r, lp_read_result* out);
void lp_reader_free(lp_reader& r);

namespace {

constexpr int kErrNoMemory = 1001;
constexpr int kErrTooBig = 1012;
constexpr int kErrSyntax = 1427;
constexpr int kErrBadIndicator = 1439;
constexpr int kErrQuadInRow = 1605;
constexpr int kErrSyscall = 1813;
constexpr int kParamRowReadLim = 1021;
constexpr int kParamColReadLim = 1023;
constexpr int kParamNzReadLim = 1024;
constexpr double kInf = 1e20;

// The column of a name, added (objective coefficient 0) when it is new.
int column_of(lpg_state* st, const char* name, int* col) {
    lp_reader& r = st->r;
    int j = r.cols.find(name);
    if (j < 0) {
        // The new index is the count before the add, so columns are numbered by first appearance.
        // The objective store grows with the names, one entry per column, which lets
        // lpg_end_objective index it without a check.
        j = r.cols.count();
        int s = r.cols.add(r.a, name, kLpStep, 17 * kLpStep);
        if (s == 0) s = lp_push(r.a, r.obj, 0.0);
        if (s != 0) return s;
    }
    *col = j;
    return 0;
}

// The two vectors stay parallel. Repeated columns are not merged here: x + x gives two entries.
int push_term(lpg_state* st, int col, double coef) {
    int s = lp_push(st->r.a, st->tcol, col);
    if (s == 0) s = lp_push(st->r.a, st->tcoef, coef);
    return s;
}

// Resets the counts and keeps the storage for the next item.
void clear_terms(lpg_state* st) { st->tcol.n = st->tcoef.n = 0; }
void clear_qterms(lpg_state* st) { st->qi.n = st->qj.n = st->qv.n = 0; }

// Nulling the pointer keeps the next unlabelled item from inheriting a freed name.
void clear_name(lpg_state* st) {
    lpg_free(&st->alloc, st->curname);
    st->curname = nullptr;
}

// The label of the item, or the placeholder that receives a default name.
const char* item_name(const lpg_state* st) { return st->curname != nullptr ? st->curname : kLpPlaceholder; }

// Appends the row of the collected terms to a store.
int append_row(lpg_state* st, lp_rowset& rs, lpg_rhs rhs) {
    mem_allocator* a = st->r.a;
    int s = 0;
    for (std::int64_t k = 0; k < st->tcol.n && s == 0; ++k) {
        s = lp_push(a, rs.ind, st->tcol.p[k]);
        if (s == 0) s = lp_push(a, rs.val, st->tcoef.p[k]);
    }
    if (s == 0) s = lp_push(a, rs.sense, rhs.sense);
    if (s == 0) s = lp_push(a, rs.rhs, rhs.value);
    // beg starts with the 0 pushed by init_rowset and gains the end of each row, so row k spans
    // beg[k] to beg[k + 1]. Rows of 2 and 3 terms give 0, 2, 5. The push must follow the loop that
    // adds the terms.
    if (s == 0) s = lp_push(a, rs.beg, static_cast<std::int64_t>(rs.ind.n));
    if (s == 0) s = rs.names.add(a, item_name(st), kLpStep, 17 * kLpStep);
    clear_terms(st);
    clear_name(st);
    return s;
}

// Bounds are appended in reading order to three parallel vectors, without looking for an earlier
// bound on the same column.
int push_bound(lpg_state* st, int col, char kind, double v) {
    mem_allocator* a = st->r.a;
    int s = lp_push(a, st->r.bcol, col);
    if (s == 0) s = lp_push(a, st->r.bkind, kind);
    if (s == 0) s = lp_push(a, st->r.bval, v);
    return s;
}

char other_side(char kind) { return kind == 'L' ? 'U' : 'L'; }

// value sense column: 'L' is a lower bound, 'G' an upper one, 'E' both.
int bound_before(lpg_state* st, char sense, int col, double v) {
    return push_bound(st, col, sense == 'E' ? 'B' : sense == 'L' ? 'L' : 'U', v);
}
int bound_after(lpg_state* st, int col, char sense, double v) {
    // With the column on the left the sides swap: x <= 5 has sense 'L' and becomes 'U', an upper
    // bound of 5, while 'G' becomes 'L'.
    return push_bound(st, col, sense == 'E' ? 'B' : other_side(sense == 'L' ? 'L' : 'U'), v);
}

}  // namespace

// ---------------------------------------------------------------- operations

int lpg_set_objsense(lpg_state* st, int sense) {
    st->r.objsense = sense;
    return 0;
}

int lpg_set_objoffset(lpg_state* st, double value) {
    // Assigns rather than adds, so a later constant replaces an earlier one.
    st->r.objconst = value;
    return 0;
}

int lpg_set_name(lpg_state* st, const char* text) {
    // The old name is freed before the copy is made, so text must not be st->curname itself. The
    // caller keeps ownership of text; null leaves the item unnamed, and item_name then supplies
    // the placeholder.
    clear_name(st);
    if (text == nullptr) return 0;
    st->curname = lpg_strndup(&st->alloc, text, std::strlen(text));
    return st->curname == nullptr ? kErrNoMemory : 0;
}

int lpg_set_section(lpg_state* st, int section) {
    st->section = section;
    return 0;
}

// Stores the column index and coefficient, not the name, so the caller may free the term
// afterwards. Objective terms, row terms and set members all pass through here.
int lpg_add_term(lpg_state* st, const lpg_term* term) {
    int col = 0;
    const int s = column_of(st, term->name, &col);
    return s != 0 ? s : push_term(st, col, term->coef);
}

int lpg_add_listed(lpg_state* st, const char* name) {
    int col = 0;
    const int s = column_of(st, name, &col);
    // The 1.0 just keeps the two vectors parallel; lpg_set_types reads the columns alone.
    return s != 0 ? s : push_term(st, col, 1.0);
}

int lpg_add_quad_term(lpg_state* st, const lpg_pair* pair) {
    int c1 = 0, c2 = 0;
    int s = column_of(st, pair->a->name, &c1);
    if (s != 0) return s;
    // A coefficient may stand on either factor (2 x * y, x * 2 y): the
    // term's coefficient is their product.
    double coef = pair->a->coef;
    // The test compares records, not names. A square uses its coefficient once, so 3 x ^ 2 stores
    // 3, while a product of two records naming the same column still multiplies: 2 x * 3 x stores
    // 6.
    if (pair->b != pair->a) {
        if ((s = column_of(st, pair->b->name, &c2)) != 0) return s;
        coef *= pair->b->coef;
    } else {
        c2 = c1;
    }
    mem_allocator* a = st->r.a;
    s = lp_push(a, st->qi, c1);
    if (s == 0) s = lp_push(a, st->qj, c2);
    if (s == 0) s = lp_push(a, st->qv, coef);
    return s;
}

int lpg_negate_quad(lpg_state* st, char sign) {
    // Flips the terms collected so far, so it must run after the whole bracket is read and before
    // the terms are copied out.
    if (sign == '-')
        for (std::int64_t k = 0; k < st->qv.n; ++k) st->qv.p[k] = -st->qv.p[k];
    return 0;
}

int lpg_end_objective(lpg_state* st) {
    lp_reader& r = st->r;
    if (st->curname != nullptr) {
        lp_cut_name(st->curname, std::strlen(st->curname), r.objname);
        clear_name(st);
    }
    // Repeated columns add up: x + 2 x leaves 0 + 1 + 2 = 3. The indices are in range because
    // column_of has pushed an objective entry for each column.
    for (std::int64_t k = 0; k < st->tcol.n; ++k) r.obj.p[st->tcol.p[k]] += st->tcoef.p[k];
    clear_terms(st);
    int s = 0;
    for (std::int64_t k = 0; k < st->qv.n && s == 0; ++k) {
        s = lp_push(r.a, r.qobj.i, st->qi.p[k]);
        if (s == 0) s = lp_push(r.a, r.qobj.j, st->qj.p[k]);
        if (s == 0) s = lp_push(r.a, r.qobj.v, st->qv.p[k]);
    }
    // Leftovers here would be taken by lpg_add_qconstr as part of the first constraint that
    // reaches it.
    clear_qterms(st);
    return s;
}

int lpg_add_row(lpg_state* st, lpg_rhs rhs) {
    // Section 1 selects the lazy rows and 2 the cuts; other values, including the initial -1, go
    // to the ordinary rows.
    lp_rowset& rs = st->section == 1 ? st->r.lazy : st->section == 2 ? st->r.cuts : st->r.rows;
    return append_row(st, rs, rhs);
}

int lpg_indicator_head(lpg_state* st, const lpg_head* head) {
    int col = 0;
    const int s = column_of(st, head->name, &col);
    if (s != 0) return s;
    st->pending_indcol = col;
    // The sign carries the complement: type 1 becomes -1 when complemented. Column and type wait
    // here until the row that follows is complete and lpg_add_indicator stores them.
    st->pending_indtype = head->complemented ? -head->type : head->type;
    return 0;
}

int lpg_add_indicator(lpg_state* st, lpg_rhs rhs) {
    if (st->section != 0) return kErrBadIndicator;
    lp_rowset& rs = st->r.inds;
    // One column and one type go in per indicator row, keeping these vectors in step with the row
    // appended below.
    int s = lp_push(st->r.a, rs.indcol, st->pending_indcol);
    if (s == 0) s = lp_push(st->r.a, rs.indtype, st->pending_indtype);
    if (s != 0) return s;
    return append_row(st, rs, rhs);
}

int lpg_add_qconstr(lpg_state* st, char sign, lpg_rhs rhs) {
    if (st->section != 0) {
        clear_name(st);
        return kErrQuadInRow;
    }
    // Without quadratic terms the item is stored as an ordinary linear row.
    if (st->qv.n == 0) return append_row(st, st->r.rows, rhs);
    lpg_negate_quad(st, sign);
    lp_reader& r = st->r;
    mem_allocator* a = r.a;
    char* copy = nullptr;
    if (st->curname != nullptr) {
        const std::size_t n = std::strlen(st->curname) + 1;
        // The label is a tracker block that clear_name frees, while the store needs a name that
        // outlives it, hence a copy from the reader's own allocator. An unlabelled constraint
        // stores null.
        copy = static_cast<char*>(mem_alloc(a, n));
        if (copy == nullptr) {
            clear_name(st);
            return kErrNoMemory;
        }
        std::memcpy(copy, st->curname, n);
    }
    clear_name(st);
    int s = lp_push(a, r.qc_name, copy);
    if (s != 0) {
        // After a failed push the store does not hold the copy, so it is freed here; after a
        // successful one the store has it.
        if (copy != nullptr) mem_free(a, copy);
        return s;
    }
    // The leading 0 of both offset vectors is added with the first quadratic constraint. With 2
    // linear and 1 quadratic term, that constraint leaves 0, 2 in qc_lbeg and 0, 1 in qc_qbeg.
    if (r.qc_lbeg.n == 0 && (s = lp_push(a, r.qc_lbeg, std::int64_t{0})) != 0) return s;
    if (r.qc_qbeg.n == 0 && (s = lp_push(a, r.qc_qbeg, std::int64_t{0})) != 0) return s;
    for (std::int64_t k = 0; k < st->tcol.n && s == 0; ++k) {
        s = lp_push(a, r.qc_lind, st->tcol.p[k]);
        if (s == 0) s = lp_push(a, r.qc_lval, st->tcoef.p[k]);
    }
    for (std::int64_t k = 0; k < st->qv.n && s == 0; ++k) {
        s = lp_push(a, r.qc_qi, st->qi.p[k]);
        if (s == 0) s = lp_push(a, r.qc_qj, st->qj.p[k]);
        if (s == 0) s = lp_push(a, r.qc_qv, st->qv.p[k]);
    }
    if (s == 0) s = lp_push(a, r.qc_lbeg, static_cast<std::int64_t>(r.qc_lind.n));
    if (s == 0) s = lp_push(a, r.qc_qbeg, static_cast<std::int64_t>(r.qc_qv.n));
    if (s == 0) s = lp_push(a, r.qc_sense, rhs.sense);
    if (s == 0) s = lp_push(a, r.qc_rhs, rhs.value);
    if (s == 0) {
        clear_terms(st);
        clear_qterms(st);
    }
    return s;
}

int lpg_bound_before(lpg_state* st, char sense, const char* name, double value) {
    int col = 0;
    const int s = column_of(st, name, &col);
    return s != 0 ? s : bound_before(st, sense, col, value);
}

int lpg_bound_after(lpg_state* st, const char* name, char sense, double value) {
    int col = 0;
    const int s = column_of(st, name, &col);
    return s != 0 ? s : bound_after(st, col, sense, value);
}

int lpg_bound_range(lpg_state* st, char sense1, const char* name, char sense2, double v1, double v2) {
    int col = 0;
    int s = column_of(st, name, &col);
    // The first value is read as standing before the column and the second as after it, so 2 <= x
    // <= 8 appends 'L' 2 and then 'U' 8.
    if (s == 0) s = bound_before(st, sense1, col, v1);
    if (s == 0) s = bound_after(st, col, sense2, v2);
    return s;
}

int lpg_set_types(lpg_state* st, char type) {
    lp_reader& r = st->r;
    int s = 0;
    for (std::int64_t k = 0; k < st->tcol.n && s == 0; ++k) {
        s = lp_push(r.a, r.tcol, st->tcol.p[k]);
        if (s == 0) s = lp_push(r.a, r.tkind, type);
    }
    // Set even when the list is empty.
    r.any_types = true;
    clear_terms(st);
    return s;
}

int lpg_set_sostype(lpg_state* st, char type) {
    st->sostype = type;
    return 0;
}

int lpg_add_sos(lpg_state* st) {
    lp_reader& r = st->r;
    mem_allocator* a = r.a;
    int s = lp_push(a, r.sostype, static_cast<char>(st->sostype));
    // The start is pushed before the members, unlike the row stores, which append an end. Sets of
    // 2 and 3 members give 0, 2.
    if (s == 0) s = lp_push(a, r.sosbeg, static_cast<std::int64_t>(r.sosind.n));
    if (s == 0) s = r.sosnames.add(a, item_name(st), 100, 1700);
    for (std::int64_t k = 0; k < st->tcol.n && s == 0; ++k) {
        s = lp_push(a, r.sosind, st->tcol.p[k]);
        // The collected coefficients serve as the weights of the members.
        if (s == 0) s = lp_push(a, r.soswt, st->tcoef.p[k]);
    }
    clear_terms(st);
    clear_name(st);
    return s;
}

int lpg_add_breakpoint(lpg_state* st, double x, double y) {
    int s = lp_push(st->r.a, st->bx, x);
    if (s == 0) s = lp_push(st->r.a, st->by, y);
    return s;
}

int lpg_add_pwl(lpg_state* st, const char* yname, const char* xname, double before, double after) {
    lp_reader& r = st->r;
    mem_allocator* a = r.a;
    int s = r.pwlnames.add(a, item_name(st), 100, 1700);
    clear_name(st);
    int x = 0, y = 0;
    // x is looked up before y although y comes first in the text. When both are new, x gets the
    // lower index, so swapping these lines would renumber columns.
    if (s == 0) s = column_of(st, xname, &x);
    if (s == 0) s = column_of(st, yname, &y);
    if (s == 0 && r.pwl_beg.n == 0) s = lp_push(a, r.pwl_beg, std::int64_t{0});
    if (s == 0) s = lp_push(a, r.pwl_x, x);
    if (s == 0) s = lp_push(a, r.pwl_y, y);
    if (s == 0) s = lp_push(a, r.pwl_pre, before);
    if (s == 0) s = lp_push(a, r.pwl_post, after);
    for (std::int64_t k = 0; k < st->bx.n && s == 0; ++k) {
        s = lp_push(a, r.pwl_bx, st->bx.p[k]);
        if (s == 0) s = lp_push(a, r.pwl_by, st->by.p[k]);
    }
    // Closes the range of this function's points: functions with 3 and 2 breakpoints leave 0, 3,
    // 5.
    if (s == 0) s = lp_push(a, r.pwl_beg, static_cast<std::int64_t>(r.pwl_bx.n));
    st->bx.n = st->by.n = 0;
    return s;
}

int lpg_end_file(lpg_state*) {
    // Every section adds its columns as it meets them: nothing is pending.
    return 0;
}

// ---------------------------------------------------------------- errors

void lpg_report(lpg_state* st) {
    // One message at most per read. A fatal scanner error is left to the driver, which prints its
    // own text.
    if (st->fatal || st->reported) return;
    const int lineno = st->scanner != nullptr ? st->scanner->lineno : 1;
    // Status 0 means the tables had no action for the token, which is reported as a syntax error
    // with the token's text. The value returned by err_print replaces the status and so becomes
    // the driver's result.
    if (st->status == 0 || st->status == kErrSyntax) {
        st->reported = true;
        const char* text = st->scanner != nullptr ? lpg_token_text(st->scanner) : "";
        st->status = err_print(st->env, kErrSyntax, lineno, text);
    } else if (st->status == kErrBadIndicator || st->status == kErrQuadInRow) {
        st->reported = true;
        st->status = err_print(st->env, st->status, static_cast<long long>(lineno) - 1);
    }
}

// ---------------------------------------------------------------- driver

namespace {

int init_rowset(lp_reader& r, lp_rowset& rs, char letter, std::int64_t rows, std::int64_t nz) {
    rs.letter = letter;
    // One entry more than the rows, for the leading 0 pushed below.
    int s = rs.beg.reserve(r.a, rows + 1);
    if (s == 0) s = rs.ind.reserve(r.a, nz);
    if (s == 0) s = rs.val.reserve(r.a, nz);
    if (s == 0) s = lp_push(r.a, rs.beg, std::int64_t{0});
    return s;
}

// Every objective coefficient, linear and quadratic, exactly 0 (a NaN is
// not): the sense is that of a minimisation, whatever the file says.
bool objective_empty(const lp_reader& r) {
    // Looks at the summed linear coefficients, so x - x counts as empty. Quadratic entries are not
    // summed: x ^ 2 - x ^ 2 keeps 1 and -1 and does not.
    for (std::int64_t k = 0; k < r.obj.n; ++k)
        if (!(r.obj.p[k] == 0.0)) return false;
    for (std::int64_t k = 0; k < r.qobj.v.n; ++k)
        if (!(r.qobj.v.p[k] == 0.0)) return false;
    return true;
}

void release_state(lpg_state& st) {
    // Taken before lp_reader_free, so the later releases do not depend on the reader's fields.
    mem_allocator* a = st.r.a;
    lp_reader_free(st.r);
    st.tcol.release(a);
    st.tcoef.release(a);
    st.qi.release(a);
    st.qj.release(a);
    st.qv.release(a);
    st.bx.release(a);
    st.by.release(a);
    lpg_scanner_free(&st, &st.scanner);
    // Frees whatever the parse left in the tracker, including the parser stack and a pending
    // label, which is why curname is nulled next.
    lpg_free_all(&st.alloc);
    st.curname = nullptr;
}

}  // namespace

int lpfile_read_grammar_full(zlmenv* env, const char* filename, io_stream* s, lp_read_result* out) {
    // Zeroed before the checks, so the early returns also leave an empty result.
    if (out != nullptr) std::memset(out, 0, sizeof *out);
    if (env_is_valid(env) == 0) return 1002;
    if (s == nullptr || out == nullptr) return 1004;
    (void)filename;
    std::int64_t rows = param_int(env, kParamRowReadLim);
    std::int64_t cols = param_int(env, kParamColReadLim);
    std::int64_t nz = param_long(env, kParamNzReadLim);
    if (rows < 1) rows = 1;
    if (cols < 1) cols = 1;
    if (nz < 1) nz = 1;
    // Tested before the sizes are capped below, so an oversized limit is refused rather than
    // quietly reduced. Nothing has been reserved yet, so these returns need no cleanup.
    if (nz > 1152921504599999999LL || cols >= (1 << 30)) return kErrTooBig;
    lpg_state st;
    st.env = env;
    st.alloc.a = env_alloc_of(env);
    lp_reader& r = st.r;
    r.env = env;
    r.a = env_alloc_of(env);
    r.s = s;
    // The read limits size the first stores only; everything grows.
    if (rows > 100000) rows = 100000;
    if (cols > 100000) cols = 100000;
    if (nz > 1000000) nz = 1000000;
    int status = r.cols.build_index(r.a);
    if (status == 0) status = r.obj.reserve(r.a, cols);
    if (status == 0) status = init_rowset(r, r.rows, 'c', rows, nz);
    if (status == 0) status = init_rowset(r, r.cuts, 'u', 100, 1000);
    if (status == 0) status = init_rowset(r, r.lazy, 'l', 100, 1000);
    if (status == 0) status = init_rowset(r, r.inds, 'i', 100, 1000);
    if (status == 0) status = st.tcol.reserve(r.a, 100);
    if (status == 0) status = st.tcoef.reserve(r.a, 100);
    // errno is read directly after the failed call, before another call can change it. Codes other
    // than ENOMEM and EINVAL are returned unchanged.
    if (status == 0 && lpg_scanner_create(&st, s, &st.scanner) != 0)
        status = errno == ENOMEM ? kErrNoMemory : errno == EINVAL ? kErrSyscall : errno;
    if (status == 0) {
        const int res = lpr_parse(st.scanner, &st);
        // Checked ahead of the parser's result, because a fatal scanner error reaches the parser
        // as end of input and may look like a syntax error.
        if (st.fatal) {
            mps_errline(env, "Fatal error in LP reader: '%s'\n", st.fatalmsg);
            status = kErrNoMemory;
        } else if (res == 2) {
            status = kErrNoMemory;
        } else if (res == 1) {
            // A recorded status wins; the negative syntax code covers a failure that left none.
            status = st.status != 0 ? st.status : -kErrSyntax;
        } else {
            status = st.status;
        }
    }
    if (status == 0) {
        if (objective_empty(r)) r.objsense = 1;
        r.plain_types = true;
        status = lp_assemble(r, out);
    }
    release_state(st);
    // The partly filled result is released here, so callers have nothing to free after an error.
    if (status != 0) lp_read_result_free(env, out);
    return status;
}

int lpfile_read_grammar(zlmenv* env, zlmchannel* prompt, const char* filename, io_stream* s,
                        problem_file_data* out) {
    (void)prompt;
    lp_read_result res;
    const int st = lpfile_read_grammar_full(env, filename, s, &res);
    // Returns without touching out; the full reader has already released res.
    if (st != 0) return st;
    // The data moves to out first, and then what remains in res is freed.
    problem_file_data_hand_over(&res.data, out);
    lp_read_result_free(env, &res);
    return 0;
}

}  // namespace zelmo
