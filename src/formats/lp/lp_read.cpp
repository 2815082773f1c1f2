// The LP reader's driver: the objective and the constraint sections, the
// sections in their fixed order, and the hand-over to the problem-file
// driver.
#include <cmath>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "formats/lp/lp_reader.hpp"
#include "formats/mps/mps_scan.hpp"
#include "io/problem_file.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

// Assembly of the read data into the result (lp_read_assemble.cpp).
int lp_assemble(lp_reader& r, lp_read_result* out);
void lp_reader_free(lp_reader& r);

namespace {

constexpr int kParamNzReadLim = 1024;
constexpr int kParamColReadLim = 1023;

// Drops the names from position n on (rare: an unfinished constraint).
int pool_truncate(mem_allocator* a, mps_name_pool& pool, int n) {
    // Names 0 to n-1 stay. The text is cut at the start of name n, and a lookup index, if the pool
    // has one, is rebuilt because it would still refer to the dropped names.
    if (n >= pool.count()) return 0;
    pool.store.n = pool.off.p[n];
    pool.off.n = n;
    return pool.slots != nullptr ? pool.build_index(a) : 0;
}

bool near(double v, double target) { return std::fabs(v - target) <= 1e-10; }

// Removes the last completed row of a store (name, entries, count).
void drop_last_row(lp_rowset& rs) {
    // Needs at least one completed row. With beg {0, 3, 5} the last row is i = 1: the entries are
    // cut to 3 and beg becomes {0, 3}, so its final element is again the start of the next open
    // row.
    const int i = rs.nrows() - 1;
    rs.ind.n = rs.val.n = rs.beg.p[i];
    rs.sense.n = rs.rhs.n = i;
    rs.beg.n = i + 1;
    // The pool may hold fewer names than there are rows, so it is cut only when it has one for
    // this row.
    if (rs.names.count() > i) {
        rs.names.store.n = rs.names.off.p[i];
        rs.names.off.n = i;
    }
}

// Runs the two machines over one line of the objective or a constraint.
void run_line(lp_reader& r, lp_expr& e, bool objective, bool special, lp_rowset& rs, lp_qbuf& q, int* pos) {
    // The bracket state e.br picks the machine: 0 runs the linear one, any other value the
    // quadratic one. The loop lets them alternate within one line and ends on failure (7), on an
    // arrow (11), or at the end of the text.
    char* line = r.buf;
    for (;;) {
        if (e.br == 0) {
            lp_parse_linear(r, line, pos, e, objective, special, rs);
        } else {
            lp_parse_quadratic(r, line, pos, e, objective, q);
            // A closed bracket puts the linear machine in state 4, from where it continues after
            // the quadratic part. A failure recorded in e.lin must survive, hence the test for 7.
            if (e.br == 0 && e.lin != 7) e.lin = 4;
        }
        if (e.lin == 7 || e.br == 7) return;
        if (e.lin == 11 && e.br == 0) return;  // an arrow: the caller's turn
        // Position -1 tells the caller that the line is used up; after an arrow the position stays
        // inside the line instead.
        if (*pos < 0 || line[*pos] == '\0') {
            *pos = -1;
            return;
        }
    }
}

int read_objective(lp_reader& r, int* code_out) {
    int code;
    // Content ahead of the first section keyword is skipped. The first keyword found must then
    // open an objective, or the read ends with 1436.
    do {
        code = lp_keyword(r, 0, false);
    } while (code == kLpContent);
    if (code == kLpFail) return r.status;
    if (code != kLpMin && code != kLpMax) return 1436;
    r.objsense = code == kLpMin ? 1 : -1;
    lp_expr e;
    double constant = 0.0;
    // The objective may start on the keyword's own line, in which case the rest of that line is
    // already in the buffer.
    bool have_line = r.buf[0] != '\0';
    for (;;) {
        if (have_line) {
            int pos = 0;
            run_line(r, e, true, false, r.rows, r.qobj, &pos);
            if (e.lin == 7 || e.br == 7) return r.status != 0 ? r.status : -1;
            // Set anew after each line, so a number counts as the constant only if the last line
            // leaves the machine in state 3. If a later line moves on from that state, the earlier
            // value is replaced by 0.
            constant = e.lin == 3 ? e.coef : 0.0;
        }
        code = lp_keyword(r, kLpRows, false);
        if (code == kLpFail) return r.status;
        if (code != kLpContent) break;
        have_line = true;
    }
    // Both cases only warn; what was read of the objective is kept. State 3, a trailing constant,
    // is accepted as an ending.
    if (e.br == 9)
        mps_warn(r.env, "Warning, line %lld: Deprecated format, expecting '] / 2'.\n", r.ln());
    else if (e.lin != 3 && ((e.lin != 0 && e.lin != 4 && e.lin != 10) || e.br != 0))
        mps_warn(r.env, "Warning, line %lld: Objective ended unexpectedly.\n", r.ln());
    r.objconst = constant;
    // The objective was collected as an open row of the row store.
    for (std::int64_t k = 0; k < r.rows.ind.n; ++k) r.obj.p[r.rows.ind.p[k]] += r.rows.val.p[k];
    // The sum above adds up entries of the same column: coefficients 2 and 3 for one variable give
    // 5.
    if (r.rows.names.count() > 0) {
        std::strncpy(r.objname, r.rows.names.get(0), kLpNameMax);
        // strncpy writes no terminator when the name fills the whole length, so it is set here;
        // longer names are cut.
        r.objname[kLpNameMax] = '\0';
    }
    // The constraints use the same store next. Without this their first row would begin with the
    // objective's entries and name.
    r.rows.ind.n = r.rows.val.n = 0;
    r.rows.names.release(r.a);
    *code_out = code;
    return 0;
}

// The quadratic constraint that the last row of the constraints becomes.
int make_qconstr(lp_reader& r) {
    // Copies the last row's linear entries, sense and right-hand side, together with the terms in
    // qrow, to the end of the qc arrays, then removes the row from the linear store.
    lp_rowset& rs = r.rows;
    const int i = rs.nrows() - 1;
    const char* name = rs.names.get(i);
    char* copy = nullptr;
    // A name starting with '*' is not copied. A null pointer is pushed in its place, so that
    // qc_name keeps one entry per quadratic constraint.
    if (name[0] != '*') {
        const std::size_t n = std::strlen(name) + 1;
        copy = static_cast<char*>(mem_alloc(r.a, n));
        if (copy == nullptr) return kErrNoMemoryMps;
        std::memcpy(copy, name, n);
    }
    int st = lp_push(r.a, r.qc_name, copy);
    if (st != 0) {
        // Until the push succeeds nothing else holds the copy, so it must be freed here.
        if (copy != nullptr) mem_free(r.a, copy);
        return st;
    }
    // The leading 0 is pushed only for the first quadratic constraint; each constraint then
    // appends its end. Two linear entries and three quadratic terms give qc_lbeg {0, 2} and
    // qc_qbeg {0, 3}.
    if (r.qc_lbeg.n == 0 && (st = lp_push(r.a, r.qc_lbeg, std::int64_t{0})) != 0) return st;
    if (r.qc_qbeg.n == 0 && (st = lp_push(r.a, r.qc_qbeg, std::int64_t{0})) != 0) return st;
    for (std::int64_t k = rs.beg.p[i]; k < rs.ind.n && st == 0; ++k) {
        st = lp_push(r.a, r.qc_lind, rs.ind.p[k]);
        if (st == 0) st = lp_push(r.a, r.qc_lval, rs.val.p[k]);
    }
    for (std::int64_t k = 0; k < r.qrow.v.n && st == 0; ++k) {
        st = lp_push(r.a, r.qc_qi, r.qrow.i.p[k]);
        if (st == 0) st = lp_push(r.a, r.qc_qj, r.qrow.j.p[k]);
        if (st == 0) st = lp_push(r.a, r.qc_qv, r.qrow.v.p[k]);
    }
    if (st == 0) st = lp_push(r.a, r.qc_lbeg, static_cast<std::int64_t>(r.qc_lind.n));
    if (st == 0) st = lp_push(r.a, r.qc_qbeg, static_cast<std::int64_t>(r.qc_qv.n));
    if (st == 0) st = lp_push(r.a, r.qc_sense, rs.sense.p[i]);
    if (st == 0) st = lp_push(r.a, r.qc_rhs, rs.rhs.p[i]);
    // Terms left here would be taken for part of the next constraint, since a non-empty qrow is
    // what makes a row quadratic.
    r.qrow.i.n = r.qrow.j.n = r.qrow.v.n = 0;
    drop_last_row(rs);
    return st;
}

// The arrow after a completed row: that row is the indicator part.
int start_indicator(lp_reader& r, lp_expr& e, lp_rowset*& target, bool special) {
    lp_rowset& rs = *target;
    const int i = rs.nrows() - 1;
    const std::int64_t b = rs.beg.p[i];
    // The row before the arrow must be a single variable with coefficient 1, set equal to 0 or 1,
    // and without quadratic terms. "y = 1 ->" qualifies; "2 y = 1 ->" and "y >= 1 ->" end in error
    // 1439.
    const bool ok = special && target == &r.rows && r.qrow.v.n == 0 && rs.ind.n - b == 1 &&
                    near(rs.val.p[b], 1.0) && rs.sense.p[i] == 'E' && (near(rs.rhs.p[i], 0.0) || near(rs.rhs.p[i], 1.0));
    if (!ok) {
        r.status = err_print(r.env, 1439, r.ln());
        e.lin = 7;
        return r.status;
    }
    lp_rowset& ind = r.inds;
    // The sign carries the value that triggers the indicator: with indkind 1, "y = 1" is stored as
    // 1 and "y = 0" as -1.
    const int type = near(rs.rhs.p[i], 0.0) ? -e.indkind : e.indkind;
    int st = lp_push(r.a, ind.indcol, rs.ind.p[b]);
    if (st == 0) st = lp_push(r.a, ind.indtype, type);
    // Column and name are read from the row itself, so these pushes have to come before the row is
    // dropped.
    if (st == 0) st = ind.names.add(r.a, rs.names.get(i), kLpStep, 17 * kLpStep);
    if (st != 0) return st;
    drop_last_row(rs);
    // target is the caller's own variable, so the text after the arrow is collected in the
    // indicator store.
    target = &ind;
    e.lin = 10;
    return 0;
}

}  // namespace

void lp_rowset::release(mem_allocator* a) {
    beg.release(a);
    ind.release(a);
    val.release(a);
    sense.release(a);
    rhs.release(a);
    indcol.release(a);
    indtype.release(a);
    names.release(a);
}

namespace {

// The fill of one store at the start of a line, for the roll-back of
// typed input.
struct rowset_mark {
    std::int64_t beg, ind, sense, indcol, indtype;
    int names;
    explicit rowset_mark(const lp_rowset& rs)
        : beg(rs.beg.n), ind(rs.ind.n), sense(rs.sense.n), indcol(rs.indcol.n), indtype(rs.indtype.n),
          names(rs.names.count()) {}
    // Only the fill counts are set back; the arrays keep their memory, and later pushes overwrite
    // what lies beyond. ind and val share one count, as do sense and rhs.
    void restore(mem_allocator* a, lp_rowset& rs) const {
        rs.beg.n = beg;
        rs.ind.n = rs.val.n = ind;
        rs.sense.n = rs.rhs.n = sense;
        rs.indcol.n = indcol;
        rs.indtype.n = indtype;
        pool_truncate(a, rs.names, names);
    }
};

// Everything a line of constraints may change.
struct line_mark {
    // The whole parser state is copied because a constraint may span several lines: a rejected
    // line must resume in the middle of the expression, not at its start.
    lp_expr e;
    lp_rowset* target;
    bool arrow_ok;
    int cols;
    std::int64_t qrow;
    rowset_mark rows, cuts, lazy, inds;
    line_mark(const lp_reader& r, const lp_expr& ex, lp_rowset* t, bool ok)
        : e(ex), target(t), arrow_ok(ok), cols(r.cols.count()), qrow(r.qrow.v.n), rows(r.rows), cuts(r.cuts),
          lazy(r.lazy), inds(r.inds) {}
    void restore(lp_reader& r, lp_expr& ex, lp_rowset*& t, bool& ok) const {
        ex = e;
        t = target;
        ok = arrow_ok;
        rows.restore(r.a, r.rows);
        cuts.restore(r.a, r.cuts);
        lazy.restore(r.a, r.lazy);
        inds.restore(r.a, r.inds);
        r.qrow.i.n = r.qrow.j.n = r.qrow.v.n = qrow;
        pool_truncate(r.a, r.cols, cols);
        // obj has one element per column, so it is shortened together with the column names.
        r.obj.n = cols;
    }
};

}  // namespace

bool lp_reprompt(lp_reader& r) {
    // Running out of memory cannot be cured by typing the line again, so that status, in either
    // sign, ends the read even in interactive use.
    if (!r.interactive || r.status == kErrNoMemoryMps || r.status == -kErrNoMemoryMps) return false;
    if (r.prompt != nullptr) {
        chan_print(r.env, r.prompt, "Please reenter last line:\n");
        chan_flush(r.prompt);
    }
    r.status = 0;
    return true;
}

int lp_read_constraints(lp_reader& r, int code) {
    // section is the store the last keyword chose; target is where rows go at the moment. They
    // differ only while an indicator's constraint is being read.
    lp_rowset* section = code == kLpUserCuts ? &r.cuts : code == kLpLazy ? &r.lazy : &r.rows;
    lp_rowset* target = section;
    lp_expr e;
    // The number of columns when the last constraint was completed. Columns above it were first
    // named by the constraint in progress and are dropped if that one stays unfinished.
    int start_cols = r.cols.count();
    bool have_line = r.buf[0] != '\0';
    // An arrow that starts a line belongs to the row the previous line
    // completed, which must still be a linear row of the constraints.
    bool arrow_ok = false;
    for (;;) {
        if (have_line) {
            const line_mark mark(r, e, target, arrow_ok);
            bool failed = false;
            int pos = 0;
            // A new constraint after an indicator returns to the section's
            // store; an arrow there still belongs to the indicator part.
            if (e.lin == 6 && target != section) {
                const char* l = r.buf;
                const bool arrow = (l[0] == '-' && l[1] == '>') || (l[0] == '<' && l[1] == '-');
                if (!arrow) target = section;
            }
            // A line with an arrow takes two rounds: "y = 1 -> x <= 5" first completes the row for
            // y, then start_indicator switches the target and the second round reads the rest from
            // pos.
            for (;;) {
                const bool special = section == &r.rows && target == &r.rows;
                const int rows_before = target->nrows();
                run_line(r, e, false, special, *target, r.qrow, &pos);
                if (e.lin == 7 || e.br == 7) {
                    if (r.status == 0) r.status = -1;
                    failed = true;
                    break;
                }
                if (e.lin != 11) break;
                // The row before the arrow must have been completed on this line or, when the
                // arrow opens the line, by the line before.
                const bool head_ok = special && (target->nrows() > rows_before || arrow_ok);
                if (const int ist = start_indicator(r, e, target, head_ok); ist != 0) {
                    if (r.status == 0) r.status = ist;
                    failed = true;
                    break;
                }
                // With the arrow at the end of a line, the constraint itself follows on a later
                // one; target and e carry over to it.
                if (pos < 0 || r.buf[pos] == '\0') break;
            }
            if (failed) {
                if (!lp_reprompt(r)) return r.fail(r.status);
                mark.restore(r, e, target, arrow_ok);
                have_line = false;
            }
            if (!failed) arrow_ok = false;
            if (!failed && e.lin == 6) {
                arrow_ok = target == &r.rows;
                if (r.qrow.v.n > 0 && target == &r.rows) {
                    const int st = make_qconstr(r);
                    if (st != 0) return r.fail(st);
                    arrow_ok = false;
                }
                // The constraint is complete, so its columns are now permanent.
                start_cols = r.cols.count();
            }
        }
        const int next = lp_keyword(r, kLpRows, false);
        if (next == kLpFail) return next;
        if (next == kLpContent) {
            have_line = true;
            continue;
        }
        // The section (or the store) changes: an unfinished constraint is
        // dropped with the columns it named first.
        if (e.lin != 6 && e.lin != 0) {
            // State 6 is a completed constraint and state 0 one that has not begun; in any other
            // state something half read has to be removed.
            mps_warn(r.env, "Warning, line %lld: Unfinished constraint is discarded.\n", r.ln());
            const int n = target->nrows();
            // beg.p[n] is the start of the open row. With beg {0, 3} and five entries, n is 1 and
            // the two entries after the third go.
            target->ind.n = target->val.n = target->beg.p[n];
            pool_truncate(r.a, target->names, n);
            // An indicator's column and type are pushed at the arrow, before its constraint is
            // complete, so they can be one ahead of the rows. The other stores hold none.
            target->indcol.n = target->indtype.n = target == &r.inds ? n : 0;
            r.qrow.i.n = r.qrow.j.n = r.qrow.v.n = 0;
            pool_truncate(r.a, r.cols, start_cols);
            r.obj.n = start_cols;
        }
        // Changes between the constraint sections are handled in this loop; any other keyword goes
        // back to the caller as the next section.
        if (next < kLpRows || next > kLpLazy) return next;
        section = next == kLpUserCuts ? &r.cuts : next == kLpLazy ? &r.lazy : &r.rows;
        target = section;
        e = lp_expr{};
        arrow_ok = false;
        start_cols = r.cols.count();
        have_line = r.buf[0] != '\0';
    }
}

namespace {

int init_rowset(lp_reader& r, lp_rowset& rs, char letter) {
    rs.letter = letter;
    // With the leading 0, row i spans beg[i] to beg[i + 1], and the start of the open row can be
    // read even before the first row is complete.
    return lp_push(r.a, rs.beg, std::int64_t{0});
}

}  // namespace

int lpfile_read_full(zlmenv* env, const char* filename, io_stream* s, lp_read_result* out) {
    // Cleared before any check, so that a caller sees an empty result on the early returns too.
    if (out != nullptr) std::memset(out, 0, sizeof *out);
    if (env_is_valid(env) == 0) return 1002;
    if (s == nullptr || out == nullptr) return 1004;
    (void)filename;
    if (param_int(env, kParamColReadLim) >= (1 << 30) || param_long(env, kParamNzReadLim) > 1152921504599999999LL)
        return 1012;
    lp_reader r;
    r.env = env;
    r.a = env_alloc_of(env);
    r.s = s;
    // Zero-filled, so the buffer is an empty string before the first line is read.
    r.buf = static_cast<char*>(mem_calloc(r.a, 2 * kLpHalf, 1));
    if (r.buf == nullptr) return 1001;
    int st = r.cols.build_index(r.a);
    if (st == 0) st = init_rowset(r, r.rows, 'c');
    if (st == 0) st = init_rowset(r, r.cuts, 'u');
    if (st == 0) st = init_rowset(r, r.lazy, 'l');
    if (st == 0) st = init_rowset(r, r.inds, 'i');
    int code = 0;
    if (st == 0) st = read_objective(r, &code);
    while (st == 0 && code >= kLpRows && code <= kLpLazy) {
        code = lp_read_constraints(r, code);
        if (code == kLpFail) st = r.status != 0 ? r.status : -1;
    }
    r.qrow.release(r.a);
    // Each section reader returns the code of the section that follows it, so an absent section is
    // passed over by the tests below.
    if (st == 0 && code == kLpBounds && (code = lp_read_bounds(r)) == kLpFail) st = r.status;
    if (st == 0 && (code & 0x40) != 0 && code != kLpFail && (code = lp_read_types(r, code)) == kLpFail)
        st = r.status;
    if (st == 0 && code == kLpSos && (code = lp_read_sos(r)) == kLpFail) st = r.status;
    if (st == 0 && code == kLpPwl && (code = lp_read_pwl(r)) == kLpFail) st = r.status;
    // Turns a failure code without a status into -1, so that it cannot reach the assembly as
    // success.
    if (st == 0 && code == kLpFail) st = r.status != 0 ? r.status : -1;
    if (st == 0 && code != kLpEnd) mps_warn(env, "Warning: 'End' missing.\n");
    if (st == 0) st = lp_assemble(r, out);
    if (r.namewarn > kMpsWarnLimit) mps_warn(env, "%d name warnings not printed.\n", r.namewarn - kMpsWarnLimit);
    lp_reader_free(r);
    // A failed read leaves the caller nothing to free.
    if (st != 0) lp_read_result_free(env, out);
    return st;
}

int lpfile_read(zlmenv* env, zlmchannel* prompt, const char* filename, io_stream* s, problem_file_data* out) {
    (void)prompt;
    lp_read_result res;
    int st = lpfile_read_full(env, filename, s, &res);
    if (st != 0) return st;
    // Quadratic constraints are converted to the set form the problem data uses; without any, this
    // step is skipped.
    if (res.nqc > 0 &&
        (st = fmt_qconstrs_to_set(env, res.qc, res.nqc, 0, res.data.ncols, &res.data.qconstrs)) != 0) {
        lp_read_result_free(env, &res);
        return st;
    }
    // The free that follows covers res.data too, so the hand-over must leave nothing in it that
    // out still uses.
    problem_file_data_hand_over(&res.data, out);
    lp_read_result_free(env, &res);
    return 0;
}

void lp_read_result_free(zlmenv* env, lp_read_result* r) {
    if (r == nullptr) return;
    mem_allocator* a = env_alloc_of(env);
    io_free_problem_data(env, &r->data);
    // The test of qc covers a result whose count is set but whose array does not exist.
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

void lp_model_from_result(const lp_read_result& r, mps_model* m) {
    // The view borrows the pointers of r and frees nothing; r keeps ownership of its arrays.
    mps_read_result view{};
    view.data = r.data;
    view.nqc = r.nqc;
    view.qc = r.qc;
    mps_model_from_result(view, m);
    // Must follow the conversion, which fills m.
    m->probname = nullptr;
}

}  // namespace zelmo
