// The LP reader's expression machines: linear terms, labels, senses,
// right-hand sides and indicator arrows (the linear machine), and the
// quadratic terms between brackets (the bracket machine). Both work on one
// line with blanks removed and keep their state from line to line, so an
// expression may be broken almost anywhere.
#include <cmath>
#include <cstring>

#include "env/errors.hpp"
#include "formats/lp/lp_reader.hpp"
#include "formats/mps/mps_scan.hpp"

namespace zelmo {

namespace {

// Two resumable state machines read expressions line by line and append terms and rows to the
// caller's arrays. lp_parse_linear keeps its state in e.lin, lp_parse_quadratic in e.br; each call
// turns the saved state into a local step, runs until the line is used up and saves where it
// stopped. On return *pos is -1 when the line is finished, otherwise the offset where the caller
// must go on, such as after a "[" , a "]" or an indicator arrow. An error puts the machine into
// state 7, in which further calls do nothing.
inline unsigned cls(char c) {
    return lp_char_class[static_cast<unsigned char>(c)];
}

inline bool is_sign(char c) { return c == '+' || c == '-'; }

// Sets the error state after a printed error.
void fail(lp_reader& r, lp_expr& e, int printed, int* pos) {
    // State 7 has no case in either machine, so later lines are passed over. The bracket machine
    // is stopped only if a bracket is open, as e.br 0 means there is none.
    r.status = printed;
    e.lin = 7;
    if (e.br != 0) e.br = 7;
    *pos = -1;
}

// A name inside an expression at p: the column index (created when new).
// Bytes consumed, 0 after a printed error.
std::size_t scan_term_name(lp_reader& r, const char* p, int* col) {
    // A delimiter where a name must start is reported with the character itself. The result 0
    // means failure throughout, so callers take the code from r.status.
    if (cls(p[0]) & kLpDelim) {
        r.status = err_print(r.env, 1616, r.ln(), p[0]);
        return 0;
    }
    std::size_t n = 0;
    while (p[n] != '\0' && !(cls(p[n]) & kLpDelim)) ++n;
    if (n == 0) {
        r.status = err_print(r.env, 1616, r.ln(), p[0]);
        return 0;
    }
    char name[kLpNameMax + 1];
    // Only the stored name is shortened; the return value is the full length n, so the caller
    // still steps over the whole name. Two names that are alike after the cut become one column.
    const int cut = lp_cut_name(p, n, name);
    if (lp_exponent_like(name)) {
        r.status = err_print(r.env, 1617, r.ln(), name);
        return 0;
    }
    if (cut) mps_warn(r.env, "Warning, line %lld: '%s' truncated.\n", r.ln(), name);
    int j = r.cols.find(name);
    if (j < 0) {
        // The count before the add is the index of the new column.
        j = r.cols.count();
        const int st = r.cols.add(r.a, name, kLpStep, 17 * kLpStep);
        if (st != 0) {
            r.status = st;
            return 0;
        }
        // The objective is dense, with one value per column, so a column first seen anywhere, even
        // in a constraint, gets a 0.0 there to keep the two lengths equal.
        if (r.obj.n < r.cols.count()) {
            const int st2 = lp_push(r.a, r.obj, 0.0);
            if (st2 != 0) {
                r.status = st2;
                return 0;
            }
        }
    }
    *col = j;
    return n;
}

// The right-hand side, the row completed (step 9 of the format).
int complete_row(lp_reader& r, lp_expr& e, lp_rowset& rs, double rhs) {
    // The row's terms are already in rs.ind, so its length now is where this row ends and the next
    // one starts: 4 earlier entries and 3 terms of this row store 7.
    int st = lp_push(r.a, rs.sense, e.rsense);
    if (st == 0) st = lp_push(r.a, rs.rhs, rhs);
    if (st == 0) st = lp_push(r.a, rs.beg, static_cast<std::int64_t>(rs.ind.n));
    // A labelled row added its name when the label was read. An unlabelled one gets the
    // placeholder here, so names and rows stay in step by index.
    if (st == 0 && rs.names.count() < rs.nrows()) st = rs.names.add(r.a, kLpPlaceholder, kLpStep, 17 * kLpStep);
    e.lin = 6;
    return st;
}

int add_term(lp_reader& r, lp_rowset& rs, int col, double coef) {
    // A term with coefficient 0 leaves no entry, but its column exists already, because
    // scan_term_name created it.
    if (coef == 0.0) return 0;
    int st = lp_push(r.a, rs.ind, col);
    if (st == 0) st = lp_push(r.a, rs.val, coef);
    return st;
}

// An arrow at p: its kind and length, 0 when none.
int arrow_at(const char* p, int* len) {
    // The three-character arrow is tested first, since "<->" also begins with "<-". The kinds are
    // 1 for "->", 2 for "<-" and 3 for "<->"; len is set only when an arrow is found.
    if (p[0] == '<' && p[1] == '-' && p[2] == '>') return *len = 3, 3;
    if (p[0] == '<' && p[1] == '-') return *len = 2, 2;
    if (p[0] == '-' && p[1] == '>') return *len = 2, 1;
    return 0;
}

// Converts the whole rest of the line as a right-hand side.
bool whole_rhs(lp_reader& r, char* p, double* v) {
    // Everything up to the end of the line belongs to the number here, unlike in kSense, which
    // converts only the leading run and then looks at what follows.
    const int st = lp_parse_number(r, p, std::strlen(p), v);
    if (st != 0) r.status = st;
    return st == 0;
}

}  // namespace

// States of e.lin between lines: 0 a row may start, 2 a sign is waiting, 3 a coefficient is
// waiting, 4 a term is complete, 5 a sense is read, 6 a row is complete, 7 error, 9 a sign is
// waiting before the right-hand side, 10 a label is read, 11 an arrow is read. objective forbids
// senses; special allows brackets and arrows in constraints.
void lp_parse_linear(lp_reader& r, char* line, int* pos, lp_expr& e, bool objective, bool special,
                     lp_rowset& rs) {
    const bool brackets = objective || special;
    // A negative *pos means the start of the line; a positive one resumes behind the part another
    // call has handled.
    std::size_t p = *pos > 0 ? static_cast<std::size_t>(*pos) : 0;
    *pos = -1;
    int col = -1;
    double coef = 0.0;
    enum { kStartRow, kTermLoop, kName, kAfterTerm, kSense, kDone } step = kDone;
    auto error = [&](int printed) { fail(r, e, printed, pos); };
    auto open_bracket = [&](char sign, std::size_t after) {
        // Outside the objective and the special sections a bracket is an error. Otherwise the sign
        // before it is kept for all its terms, and *pos sends the caller to the bracket machine.
        if (!brackets) return error(err_print(r.env, 1605, r.ln()));
        e.br = 1;
        e.brsign = sign;
        *pos = static_cast<int>(after);
    };
    // Turns a failed append into the error state and tells the caller to return.
    auto growth = [&](int st) {
        if (st == 0) return false;
        fail(r, e, st, pos);
        return true;
    };

    switch (e.lin) {
        case 0:
            step = kStartRow;
            break;
        case 2: {
            const char c = line[p];
            const unsigned f = cls(c);
            // The first sign stands at the end of the previous line, hence the two line numbers in
            // the message.
            if (is_sign(c)) return error(err_print(r.env, 1602, r.ln() - 1, r.ln()));
            if (f & kLpSense) return error(err_print(r.env, objective ? 1603 : 1604, r.ln() - 1, r.ln()));
            if (c == '[') return open_bracket(e.sign, p + 1);
            if (f & kLpQuad) return error(err_print(r.env, 1606, r.ln() - 1, r.ln()));
            if (f & kLpNameStart) {
                coef = e.sign == '-' ? -1.0 : 1.0;
                step = kName;
            } else if (f & kLpNumber) {
                const std::size_t n = lp_number_run(line + p);
                double v = 0.0;
                const int st = lp_parse_number(r, line + p, n, &v);
                if (st != 0) return error(st);
                // The waiting sign goes into the value itself, so state 3 needs only e.coef: "-",
                // "3" and "x" on three lines give x the coefficient -3.
                if (e.sign == '-') v = -v;
                p += n;
                if (line[p] == '\0') {
                    e.coef = v;
                    e.lin = 3;
                    return;
                }
                if (!(cls(line[p]) & kLpNameStart)) return error(err_print(r.env, 1616, r.ln(), line[p]));
                coef = v;
                step = kName;
            } else {
                return error(err_print(r.env, 1615, r.ln(), c));
            }
            // The sign has been used for this term and must not carry over to a later one.
            e.sign = '+';
            break;
        }
        case 3:
            // Only a name can follow a coefficient that ended the previous line.
            if (!(cls(line[p]) & kLpNameStart)) return error(err_print(r.env, 1609, r.ln()));
            coef = e.coef;
            step = kName;
            break;
        case 4: {
            const char c = line[p];
            if (is_sign(c) && line[p + 1] == '\0') {
                e.sign = c;
                e.lin = 2;
                return;
            }
            // A sign with more text behind it is left unread, because the term loop takes it
            // together with its term.
            if (is_sign(c) || (cls(c) & kLpSense)) {
                step = kTermLoop;
                break;
            }
            return error(err_print(r.env, objective ? 1607 : 1608, r.ln(), c));
        }
        case 5: {
            const char c = line[p];
            if (is_sign(c) && line[p + 1] == '\0') {
                e.sign = c;
                e.lin = 9;
                return;
            }
            if (!(cls(c) & kLpNumber)) return error(err_print(r.env, 1610, r.ln()));
            double v = 0.0;
            // whole_rhs has already put its error code in r.status, which is handed on unchanged.
            if (!whole_rhs(r, line + p, &v)) return error(r.status);
            if (growth(complete_row(r, e, rs, v))) return;
            return;
        }
        case 6: {
            int len = 0;
            // A finished row can still turn out to be the condition of an indicator when the next
            // line begins with an arrow. Without one, the line starts a new row.
            const int kind = arrow_at(line + p, &len);
            if (kind != 0) {
                e.indkind = kind;
                e.lin = 11;
                *pos = static_cast<int>(p + len);
                return;
            }
            e.lin = 0;
            step = kStartRow;
            break;
        }
        case 9: {
            const char c = line[p];
            if (is_sign(c)) return error(err_print(r.env, 1602, r.ln() - 1, r.ln()));
            if (!(cls(c) & kLpNumber)) return error(err_print(r.env, 1611, r.ln()));
            double v = 0.0;
            if (!whole_rhs(r, line + p, &v)) return error(r.status);
            // The sign was split from its number by a line break: ">=", "-" and "5" on three lines
            // give the right-hand side -5.
            if (e.sign == '-') v = -v;
            e.sign = '+';
            if (growth(complete_row(r, e, rs, v))) return;
            return;
        }
        case 10: {
            const char c = line[p];
            if (is_sign(c) && line[p + 1] == '\0') {
                e.sign = c;
                e.lin = 2;
                return;
            }
            if (c == '[') return open_bracket('+', p + 1);
            // An empty line after a label keeps state 10, so the label still waits for its
            // expression.
            if (c == '\0') return;
            step = kTermLoop;
            break;
        }
        case 11:
            // What follows an arrow goes straight to the terms, past kStartRow, so no label is
            // recognised there.
            e.lin = 4;
            step = kTermLoop;
            break;
        default:
            return;
    }

    for (;;) {
        switch (step) {
            case kStartRow: {
                e.lin = 0;
                e.sign = '+';
                if (cls(line[p]) & kLpNameStart) {
                    // A label can be told from a variable only by the colon behind it, so the name
                    // is scanned ahead with q. Without a colon p has not moved, and the same text
                    // is read again as the first term.
                    std::size_t q = p + 1;
                    while (line[q] != '\0' && !(cls(line[q]) & kLpDelim)) ++q;
                    if (line[q] == ':') {
                        char name[kLpNameMax + 1];
                        if (lp_cut_name(line + p, q - p, name))
                            mps_warn(r.env, "Warning, line %lld: '%s' truncated.\n", r.ln(), name);
                        // The name is stored before the row exists; complete_row relies on that to
                        // see that no placeholder is needed.
                        if (growth(rs.names.add(r.a, name, kLpStep, 17 * kLpStep))) return;
                        e.lin = 10;
                        p = q + 1;
                        if (line[p] == '\0') return;
                        if (is_sign(line[p]) && line[p + 1] == '\0') {
                            e.sign = line[p];
                            e.lin = 2;
                            return;
                        }
                        if (line[p] == '[') return open_bracket('+', p + 1);
                    }
                }
                step = kTermLoop;
                break;
            }
            case kTermLoop: {
                const char c = line[p];
                const unsigned f = cls(c);
                // A sense is accepted before any term, so a row without entries can be completed.
                if (f & kLpSense) {
                    step = kSense;
                    break;
                }
                if (c == '\0') {
                    e.lin = 4;
                    return;
                }
                // The sign belongs to the whole bracket and not to a term, so both characters are
                // skipped at once.
                if (is_sign(c) && line[p + 1] == '[') return open_bracket(c, p + 2);
                if (f & kLpNameStart) {
                    coef = 1.0;
                    step = kName;
                    break;
                }
                if (f & kLpNumber) {
                    const std::size_t n = lp_number_run(line + p);
                    double v = 0.0;
                    const int st = lp_parse_number(r, line + p, n, &v);
                    if (st != 0) return error(st);
                    p += n;
                    // The number ends the line, so it is saved until the next line brings its
                    // name.
                    if (line[p] == '\0') {
                        e.coef = v;
                        e.lin = 3;
                        return;
                    }
                    if (!(cls(line[p]) & kLpNameStart)) return error(err_print(r.env, 1616, r.ln(), line[p]));
                    coef = v;
                    step = kName;
                    break;
                }
                return error(err_print(r.env, 1615, r.ln(), c));
            }
            case kName: {
                const std::size_t n = scan_term_name(r, line + p, &col);
                // scan_term_name has set r.status to its error, and error() stores it again along
                // with state 7.
                if (n == 0) return error(r.status);
                p += n;
                if (growth(add_term(r, rs, col, coef))) return;
                step = kAfterTerm;
                break;
            }
            case kAfterTerm: {
                const char c = line[p];
                if (is_sign(c) && line[p + 1] == '\0') {
                    e.sign = c;
                    e.lin = 2;
                    return;
                }
                // The sign stays at p for the term loop. Only a sign, a sense or the end of the
                // line may follow a term.
                if (is_sign(c)) {
                    step = kTermLoop;
                    break;
                }
                if (c == '\0') {
                    e.lin = 4;
                    return;
                }
                if (cls(c) & kLpSense) {
                    step = kSense;
                    break;
                }
                return error(err_print(r.env, objective ? 1607 : 1608, r.ln(), c));
            }
            case kSense: {
                // An objective has no right-hand side, so any sense in it is an error.
                if (objective) return error(err_print(r.env, 1603, r.ln()));
                const char c = line[p];
                const char d = line[p + 1];
                if (c == '<') {
                    e.rsense = 'L';
                    p += d == '=' ? 2 : 1;
                } else if (c == '>') {
                    e.rsense = 'G';
                    p += d == '=' ? 2 : 1;
                } else {
                    // The equals sign may come first: "=<" is read like "<=" and "=>" like ">=",
                    // using two characters, while a plain "=" uses one.
                    e.rsense = d == '<' ? 'L' : d == '>' ? 'G' : 'E';
                    p += (d == '<' || d == '>') ? 2 : 1;
                }
                if (line[p] == '\0') {
                    e.lin = 5;
                    return;
                }
                if (is_sign(line[p]) && line[p + 1] == '\0') {
                    e.sign = line[p];
                    e.lin = 9;
                    return;
                }
                if (!(cls(line[p]) & kLpNumber)) return error(err_print(r.env, 1615, r.ln(), line[p]));
                const std::size_t n = lp_rhs_run(line + p);
                // A sign without digits behind it is no number; the character after the sign is
                // the one reported.
                if (n == 1 && is_sign(line[p])) return error(err_print(r.env, 1615, r.ln(), line[p + 1]));
                double v = 0.0;
                const int st = lp_parse_number(r, line + p, n, &v);
                if (st != 0) return error(st);
                p += n;
                if (growth(complete_row(r, e, rs, v))) return;
                int len = 0;
                // The row is already complete, so in "y = 1 -> x <= 3" the condition y = 1 is
                // stored as a row before the arrow is noted. The caller goes on behind the arrow
                // in state 11.
                const int kind = special ? arrow_at(line + p, &len) : 0;
                if (kind != 0) {
                    e.indkind = kind;
                    e.lin = 11;
                    *pos = static_cast<int>(p + len);
                    return;
                }
                // Any other text behind the number is dropped with a warning, and the row stands
                // with the value read.
                if (line[p] != '\0')
                    mps_warn(r.env, "Warning, line %lld: Characters after RHS value are ignored.\n", r.ln());
                return;
            }
            case kDone:
                return;
        }
    }
}

// States of e.br between lines: 1 the bracket has just opened, 2 a sign is waiting, 3 a
// coefficient is waiting, 4 the first name is read, 5 a term is complete, 6 "^" is read, 7 error,
// 8 "*" is read, 9 "]" is read, 10 "/" is read. Products go to q as index pairs in the order
// written, without merging x*y with y*x.
void lp_parse_quadratic(lp_reader& r, char* line, int* pos, lp_expr& e, bool objective, lp_qbuf& q) {
    std::size_t p = *pos > 0 ? static_cast<std::size_t>(*pos) : 0;
    *pos = -1;
    auto error = [&](int printed) { fail(r, e, printed, pos); };
    enum { kTerm, kFirstName, kAfterName, kExponent, kSecond, kAfterTerm, kClosed, kDivisor } step;
    double coef = 1.0;
    int second = -1;

    switch (e.br) {
        case 1:
            if (is_sign(line[p]) && line[p + 1] == '\0') {
                e.tsign = line[p];
                e.br = 2;
                return;
            }
            // No sign is waiting at the start of a bracket, so one left from earlier use must be
            // cleared.
            e.tsign = '+';
            if (line[p] == '\0') return;
            step = kTerm;
            break;
        case 2: {
            const char c = line[p];
            const unsigned f = cls(c);
            if (is_sign(c)) return error(err_print(r.env, 1602, r.ln() - 1, r.ln()));
            if (f & kLpSense) return error(err_print(r.env, 1603, r.ln() - 1, r.ln()));
            if (f & kLpQuad) return error(err_print(r.env, 1606, r.ln() - 1, r.ln()));
            step = kTerm;
            break;
        }
        case 3:
            if (!(cls(line[p]) & kLpNameStart)) return error(err_print(r.env, 1609, r.ln()));
            coef = e.coef;
            step = kFirstName;
            break;
        case 4:
            // The first name's index waits in e.qfirst and its coefficient in e.coef, so a product
            // can be broken around its operator.
            coef = e.coef;
            step = kAfterName;
            break;
        case 5:
            step = kAfterTerm;
            break;
        case 6:
            coef = e.coef;
            step = kExponent;
            break;
        case 8:
            coef = e.coef;
            step = kSecond;
            break;
        case 9:
            step = kClosed;
            break;
        case 10:
            step = kDivisor;
            break;
        default:
            return;
    }

    auto store = [&](int i, int j, double c) {
        // Both signs apply: a term with coefficient 3 behind a waiting "-", in a bracket opened by
        // "-", is stored as 3. The term sign is reset even when a zero product is dropped, so it
        // cannot reach the next term.
        if (e.tsign == '-') c = -c;
        if (e.brsign == '-') c = -c;
        e.tsign = '+';
        if (c == 0.0) return 0;
        int st = lp_push(r.a, q.i, i);
        if (st == 0) st = lp_push(r.a, q.j, j);
        if (st == 0) st = lp_push(r.a, q.v, c);
        return st;
    };

    for (;;) {
        switch (step) {
            case kTerm: {
                const char c = line[p];
                const unsigned f = cls(c);
                if (f & kLpNameStart) {
                    coef = 1.0;
                    step = kFirstName;
                    break;
                }
                if (f & kLpNumber) {
                    const std::size_t n = lp_number_run(line + p);
                    const int st = lp_parse_number(r, line + p, n, &coef);
                    if (st != 0) return error(st);
                    p += n;
                    if (line[p] == '\0') {
                        e.coef = coef;
                        e.br = 3;
                        return;
                    }
                    if (!(cls(line[p]) & kLpNameStart)) return error(err_print(r.env, 1616, r.ln(), line[p]));
                    step = kFirstName;
                    break;
                }
                return error(err_print(r.env, 1615, r.ln(), c));
            }
            case kFirstName: {
                // The index is written straight into e.qfirst because it must outlast a line break
                // before the operator.
                const std::size_t n = scan_term_name(r, line + p, &e.qfirst);
                if (n == 0) return error(r.status);
                p += n;
                e.coef = coef;
                if (line[p] == '\0') {
                    e.br = 4;
                    return;
                }
                step = kAfterName;
                break;
            }
            case kAfterName: {
                const char c = line[p];
                // Every term in a bracket is a square or a product, so a name followed by anything
                // else, such as the plus in "x+y", is refused.
                if (c != '^' && c != '*') return error(err_print(r.env, 1614, r.ln()));
                ++p;
                e.coef = coef;
                if (line[p] == '\0') {
                    e.br = c == '^' ? 6 : 8;
                    return;
                }
                step = c == '^' ? kExponent : kSecond;
                break;
            }
            case kExponent: {
                if (line[p] == '+') ++p;
                std::size_t n = 0;
                long long v = 0;
                while (cls(line[p + n]) & kLpDigit) {
                    // Accumulation stops once the value reaches 1000, so a long run of digits
                    // cannot overflow; "20000" stops at 2000 and is still refused. All digits are
                    // counted in n, and "02" passes as 2.
                    if (v < 1000) v = 10 * v + (line[p + n] - '0');
                    ++n;
                }
                if (n == 0) return error(err_print(r.env, 1612, r.ln()));
                if (v != 2) return error(err_print(r.env, 1613, r.ln()));
                p += n;
                // A square is stored with the same index twice, just as x*x would be.
                if (const int st = store(e.qfirst, e.qfirst, coef); st != 0) return error(st);
                step = kAfterTerm;
                break;
            }
            case kSecond: {
                if (!(cls(line[p]) & kLpNameStart)) return error(err_print(r.env, 1609, r.ln()));
                const std::size_t n = scan_term_name(r, line + p, &second);
                if (n == 0) return error(r.status);
                p += n;
                if (const int st = store(e.qfirst, second, coef); st != 0) return error(st);
                step = kAfterTerm;
                break;
            }
            case kAfterTerm: {
                const char c = line[p];
                if (is_sign(c) && line[p + 1] == '\0') {
                    e.tsign = c;
                    e.br = 2;
                    return;
                }
                if (is_sign(c)) {
                    step = kTerm;
                    break;
                }
                if (c == ']') {
                    // State 9 is saved before going on, so a line that ends right after "]"
                    // resumes at the check for the divisor.
                    ++p;
                    e.br = 9;
                    step = kClosed;
                    break;
                }
                if (c == '\0') {
                    e.br = 5;
                    return;
                }
                return error(err_print(r.env, 1607, r.ln(), c));
            }
            case kClosed: {
                // Only the objective looks for a divisor; in a constraint the bracket is finished
                // at "]".
                if (objective) {
                    if (line[p] == '\0') return;  // the divisor may start the next line
                    if (line[p] == '/') {
                        ++p;
                        e.br = 10;
                        if (line[p] == '\0') return;
                        step = kDivisor;
                        break;
                    }
                    // Without "/" the bracket is closed all the same and the text at p goes back
                    // to the caller. If "]" ended the previous line, p is 0 and the whole line is
                    // handed back.
                    mps_warn(r.env, "Warning, line %lld: Deprecated format, expecting '] / 2'.\n", r.ln());
                }
                e.br = 0;
                if (line[p] != '\0') *pos = static_cast<int>(p);
                return;
            }
            case kDivisor: {
                if (!(cls(line[p]) & kLpNumber)) return error(err_print(r.env, 1615, r.ln(), line[p]));
                const std::size_t n = lp_rhs_run(line + p);
                double v = 0.0;
                const int st = lp_parse_number(r, line + p, n, &v);
                if (st != 0) return error(st);
                // The divisor is only checked, not applied: the values in q stay as written, not
                // halved. The negated comparison also refuses a NaN.
                if (!(std::fabs(v - 2.0) <= 1e-10)) return error(err_print(r.env, 1619, r.ln()));
                p += n;
                e.br = 0;
                // Text behind the divisor belongs to the linear part again, so its offset is
                // returned; -1 stays when the line is used up.
                if (line[p] != '\0') *pos = static_cast<int>(p);
                return;
            }
        }
    }
}

}  // namespace zelmo
