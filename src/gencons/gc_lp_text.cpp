// General constraints in LP text: column lists, expressions and rows written
// into the LP writer's line buffer, the line of an indicator constraint, and
// the listing of a problem's indicator constraints.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "formats/lp/lp_writer.hpp"
#include "gencons/gencons.hpp"
#include "gencons/indicators.hpp"
#include "gencons/pwl.hpp"
#include "io/io.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"
#include "runtime/text.hpp"

namespace zelmo {

namespace {

void put_text(lpw_line& l, const char* text) {
    // The terminating zero is copied too, but only n bytes are committed, so the text stays
    // terminated and the next piece overwrites that zero.
    char* p = lpw_line_end(l);
    const auto n = static_cast<std::int64_t>(std::strlen(text));
    std::memcpy(p, text, static_cast<std::size_t>(n) + 1);
    lpw_line_commit(l, n);
}

}  // namespace

void gc_col_list_write_names(const gc_col_list* list, lpw_line* line, char** colnames) {
    // lpw_name may build a default name such as x1 in scratch, so each name is copied into the
    // line before the next call reuses the buffer.
    char scratch[32];
    for (std::int32_t k = 0; k < list->count; ++k) {
        char* p = lpw_line_end(*line);
        p[0] = ' ';
        // n counts the leading blank, the name and the trailing blank, without the terminator: for
        // "a" it ends at 3. The columns a and b therefore give " a  b ", with two blanks between
        // the names.
        int n = 1 + lpw_copy_name(p + 1, lpw_name(colnames, list->indices[k], 'x', scratch));
        p[n++] = ' ';
        p[n] = '\0';
        lpw_line_commit(*line, n);
    }
}

int gc_lin_expr_write(const gc_lin_expr* expr, lpw_line* line, char** colnames) {
    char scratch[32];
    // Shared by all the calls through its address, so lpw_term_text can tell the leading term from
    // those after it.
    bool first = true;
    for (std::int32_t k = 0; k < expr->head.count; ++k) {
        int status = 0;
        char* p = lpw_line_end(*line);
        const int n = lpw_term_text(p, line->datacheck, lpw_name(colnames, expr->head.indices[k], 'x', scratch),
                                    &first, &status, expr->values[k]);
        // The failing term is not committed, but the terms before it stay in the line. An
        // expression without columns writes nothing and returns 0.
        if (status != 0) return status;
        lpw_line_commit(*line, n);
    }
    return 0;
}

int gc_lin_row_write(const gc_lin_row* row, lpw_line* line, char** colnames) {
    int rc = gc_lin_expr_write(&row->expr, line, colnames);
    if (rc == 0) rc = lpw_put_sense_rhs(*line, row->sense, row->rhs);
    // The flush also runs after an error, so whatever was committed leaves the buffer and does not
    // run into the next row.
    lpw_line_flush(*line);
    return rc;
}

// Slot 6 of the indicator kind: "z = 1 -> row" and its variants.
int ind_write_lp(const void* record, const char*, zlmenv*, zlmlp*, void* line, char** colnames) {
    const auto* r = static_cast<const ind_record*>(record);
    auto* l = static_cast<lpw_line*>(line);
    char scratch[32];
    // Only the first indicator column is written. With an empty list the text starts at the equals
    // sign.
    if (r->ind_cols.count > 0) {
        char* p = lpw_line_end(*l);
        p[0] = ' ';
        const int n = 1 + lpw_copy_name(p + 1, lpw_name(colnames, r->ind_cols.indices[0], 'x', scratch));
        lpw_line_commit(*l, n);
    }
    // A complemented indicator is active at 0. For a column z, complemented and of type 1, the
    // line reads " z = 0 ->" before the row is added.
    put_text(*l, ind_complemented(r) != 0 ? " = 0 " : " = 1 ");
    switch (ind_type_of(r)) {
        case 1: put_text(*l, "->"); break;
        case 2: put_text(*l, "<-"); break;
        case 3: put_text(*l, "<->"); break;
        default: put_text(*l, "?"); break;
    }
    // This call also ends the line, so nothing may be appended to it afterwards.
    return gc_lin_row_write(&r->row, l, colnames);
}

namespace {

// Writes the number with its sign in the LP writer's number form.
int put_number(lpw_line& l, double v) {
    int status = 0;
    char* p = lpw_line_end(l);
    int n = 0;
    p[n++] = ' ';
    // lpw_number_abs takes a magnitude, so the minus is placed by hand; zero and positive values
    // get only the blank.
    if (v < 0) p[n++] = '-';
    n += lpw_number_abs(p + n, l.datacheck, &status, std::fabs(v));
    if (status != 0) return status;
    lpw_line_commit(l, n);
    return 0;
}

int pwl_line(zlmenv* env, zlmlp* lp, int j, lpw_line& l, char** colnames) {
    int y = -1, x = -1, n = 0, surplus = 0;
    double pre = 0, post = 0;
    // A first query with no room for breakpoints, made to learn their number: it comes back as a
    // negative surplus, so a surplus of -3 means n = 3. Any other outcome returns here, before
    // anything is allocated.
    int rc = pwl_get(env, lp, j, &y, &x, &pre, &post, &n, nullptr, nullptr, 0, &surplus);
    if (rc == 0 && n > 0) rc = ZLMERR_NEGATIVE_SURPLUS;
    if (rc != ZLMERR_NEGATIVE_SURPLUS) return rc;
    n = -surplus;
    mem_allocator* a = env_allocator(env);
    // One block holds both coordinate arrays, with by starting n doubles in: for n = 3, bx has
    // entries 0 to 2 and by entries 3 to 5. Only bx is ever freed. The request covers at least one
    // pair, so its size is never zero.
    auto* bx = static_cast<double*>(mem_alloc(a, sizeof(double) * 2 * static_cast<std::uint64_t>(n > 0 ? n : 1)));
    if (bx == nullptr) return ZLMERR_NO_MEMORY;
    double* by = bx + n;
    rc = pwl_get(env, lp, j, &y, &x, &pre, &post, &n, bx, by, n, &surplus);
    char scratch[32];
    if (rc == 0) {
        // A negative index means there is no such column, and its name is left out.
        if (y >= 0) {
            char* p = lpw_line_end(l);
            p[0] = ' ';
            lpw_line_commit(l, 1 + lpw_copy_name(p + 1, lpw_name(colnames, y, 'x', scratch)));
        }
        put_text(l, " =");
        if (x >= 0) {
            char* p = lpw_line_end(l);
            p[0] = ' ';
            lpw_line_commit(l, 1 + lpw_copy_name(p + 1, lpw_name(colnames, x, 'x', scratch)));
        }
        rc = put_number(l, pre);
    }
    for (int k = 0; rc == 0 && k < n; ++k) {
        // One piece per breakpoint: " (x, y)".
        int status = 0;
        char* p = lpw_line_end(l);
        int len = 0;
        p[len++] = ' ';
        p[len++] = '(';
        if (bx[k] < 0) p[len++] = '-';
        len += lpw_number_abs(p + len, l.datacheck, &status, std::fabs(bx[k]));
        p[len++] = ',';
        p[len++] = ' ';
        if (by[k] < 0) p[len++] = '-';
        len += lpw_number_abs(p + len, l.datacheck, &status, std::fabs(by[k]));
        p[len++] = ')';
        p[len] = '\0';
        // Both numbers report into the same status, so a breakpoint is committed whole or not at
        // all, and the first failure ends the loop.
        if (status != 0) rc = status;
        else lpw_line_commit(l, len);
    }
    if (rc == 0) rc = put_number(l, post);
    // Failures after the allocation also come through here, so the line is flushed and the block
    // released whatever rc holds.
    lpw_line_flush(l);
    mem_free(a, bx);
    return rc;
}

// The listing of one kind: the messages for none, the selection by
// pattern, the label width and one line per selected record.
int list_kind(zlmenv* env, zlmlp* lp, zlmchannel* out, int first, int last, const char* pattern, int kind) {
    const bool ind = kind == kGcIndicator;
    const char letter = ind ? 'i' : 'p';
    const char* what = ind ? "indicator constraints" : "piecewise linear constraints";
    // Pending column renumbering has to be applied first, because the writers look names up by the
    // indices stored in the records. A problem without a store prints nothing at all, not even the
    // message for none.
    gc_store* s = gc_store_synced(env, lp);
    if (s == nullptr) return 0;
    const int count = gc_count_of_kind(env, lp, s, kind);
    char msg[320];
    if (count == 0) {
        std::snprintf(msg, sizeof msg, "There are no %s.\n", what);
        chan_msgstr(env, out, msg);
        return 0;
    }
    // An over-wide range is cut to the records that exist: -3..99 with 5 records becomes 0..4.
    if (first < 0) first = 0;
    if (last >= count) last = count - 1;
    char** colnames = lp->data->colname;
    char** names = gc_kind_name_array(s, kind);
    char scratch[32];
    mem_allocator* a = env_allocator(env);
    int* marks = nullptr;
    if (pattern != nullptr) {
        // Indexed by record number, not by offset from first, hence the room for count entries.
        marks = static_cast<int*>(mem_calloc(a, static_cast<std::uint64_t>(count), sizeof(int)));
        if (marks == nullptr) return ZLMERR_NO_MEMORY;
        int f = -1, l = -1;
        for (int j = first; j <= last; ++j)
            if (str_wildcard_match(lpw_name(names, j, letter, scratch), pattern) != 0) {
                marks[j] = 1;
                if (f < 0) f = j;
                l = j;
            }
        if (f < 0) {
            mem_free(a, marks);
            // Cutting the pattern at 255 bytes leaves enough of msg for the fixed words.
            std::snprintf(msg, sizeof msg, "No %s match '%.255s'.\n", what, pattern);
            chan_msgstr(env, out, msg);
            return 0;
        }
        // The range shrinks to the first and last match. If only 2 and 5 match in 0..9, the loops
        // below run over 2..5 and skip 3 and 4 by their marks.
        first = f;
        last = l;
    }
    std::int64_t width = 0;
    // The search can stop at 30 characters, since two more reach the cap of 32. A longest name of
    // 5 gives width 7, one of 40 gives 32. Characters are counted, not bytes, so labels with
    // accented letters line up too.
    for (int j = first; j <= last && width < 30; ++j) {
        if (marks != nullptr && marks[j] == 0) continue;
        std::int64_t c = lpw_utf8_chars(lpw_name(names, j, letter, scratch));
        if (c > width) width = c;
    }
    width = width + 2 > 32 ? 32 : width + 2;
    const gc_kind_ops* ops = gc_kind_table(env, kind);
    auto* line = static_cast<lpw_line*>(mem_alloc(a, sizeof(lpw_line)));
    // A failed allocation is carried in rc instead of returned, so that marks is still freed at
    // the end.
    int rc = line == nullptr ? ZLMERR_NO_MEMORY : 0;
    if (rc == 0) {
        // mem_alloc gives raw storage, so the object is constructed in place before lpw_line_init
        // uses it.
        new (line) lpw_line();
        lpw_line_init(*line, env, out, width, 0);
        line->datacheck = io_param_data_check(env);
        if (!ind) chan_msgstr(env, out, "Pwl\n");
    }
    for (int j = first; rc == 0 && j <= last; ++j) {
        if (marks != nullptr && marks[j] == 0) continue;
        // Without a write slot no indicator can be printed; the listing ends without an error.
        if (ind && (ops == nullptr || ops->write_lp == nullptr)) break;
        const char* name = lpw_name(names, j, letter, scratch);
        char* p = lpw_line_end(*line);
        // The label opens the line and the writer appends after it. Indicators go through the
        // kind's slot with their record, while pwl_line fetches its data by the index j.
        line->length += lpw_put_label(p, width, name);
        rc = ind ? ops->write_lp(s->lists[kind].holders[j]->record, name, env, lp, line, colnames)
                 : pwl_line(env, lp, j, *line, colnames);
    }
    mem_free(a, line);
    mem_free(a, marks);
    return rc;
}

}  // namespace

int gc_list_indicators(zlmenv* env, zlmlp* lp, zlmchannel* out, int first, int last, const char* pattern) {
    return list_kind(env, lp, out, first, last, pattern, kGcIndicator);
}

int gc_list_pwl(zlmenv* env, zlmlp* lp, zlmchannel* out, int first, int last, const char* pattern) {
    return list_kind(env, lp, out, first, last, pattern, kGcPwl);
}

}  // namespace zelmo
