// The LP reader's sections after the constraints: bounds, the four type
// sections, special ordered sets and piecewise-linear constraints, and the
// default and repeated names of every kind.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <strings.h>

#include "env/errors.hpp"
#include "formats/lp/lp_reader.hpp"
#include "formats/mps/mps_scan.hpp"

namespace zelmo {

namespace {

// Stored as the bound for a written infinity and for both sides of a free column, so an infinite
// bound is an ordinary number in bval.
constexpr double kInf = 1e20;
constexpr int kErrIllDefinedPwl = 1213;

// The cast matters where char is signed: a byte of 0x80 or more, as in UTF-8 names, would
// otherwise give a negative index into the table.
inline unsigned cls(char c) {
    return lp_char_class[static_cast<unsigned char>(c)];
}

inline bool is_sign(char c) { return c == '+' || c == '-'; }

// The column of a name cut out of the text (cut like the column names).
int find_column(lp_reader& r, const char* text, std::size_t len, char* name) {
    lp_cut_name(text, len, name);
    return r.cols.find(name);
}

// A bound value: a number, or INF / INFINITY with an optional sign.
int bound_value(lp_reader& r, char* text, std::size_t len, double* v) {
    // Callers pass a non-empty text, so text[0] can be read. For "-inf", i is 1 and rest is 3,
    // which gives -1e20; "+infinity" gives rest 8 and 1e20.
    std::size_t i = is_sign(text[0]) ? 1 : 0;
    const std::size_t rest = len - i;
    // The length is compared as well as the letters, so a longer text that merely begins with
    // "inf" goes on to the number conversion, which reports it if it is malformed.
    if ((rest == 3 && strncasecmp(text + i, "inf", 3) == 0) ||
        (rest == 8 && strncasecmp(text + i, "infinity", 8) == 0)) {
        *v = text[0] == '-' ? -kInf : kInf;
        return 0;
    }
    return lp_parse_number(r, text, len, v);
}

// A sense at p: 'L', 'G' or 'E' and its length.
char read_sense(const char* p, std::size_t* len) {
    // The comma operator sets *len first and then returns the letter. "<" and "<=" both give 'L',
    // with lengths 1 and 2, so strict and non-strict senses are not told apart.
    if (p[0] == '<') return *len = p[1] == '=' ? 2 : 1, 'L';
    if (p[0] == '>') return *len = p[1] == '=' ? 2 : 1, 'G';
    // Here p[0] is the equals sign of a reversed spelling: "=<" is 'L' and "=>" is 'G', both of
    // length 2.
    if (p[1] == '<') return *len = 2, 'L';
    if (p[1] == '>') return *len = 2, 'G';
    return *len = 1, 'E';
}

// Returns the index of the first sense byte at or after from, or that of the terminator if there
// is none. Callers therefore test line[result] for '\0' to learn whether a sense was found.
std::size_t find_sense(const char* p, std::size_t from) {
    while (p[from] != '\0' && !(cls(p[from]) & kLpSense)) ++from;
    return from;
}

// Entries with the same index in bcol, bkind and bval form one statement, so the three stores must
// grow together. The first push that fails ends the sequence and its code is returned.
int push_bound(lp_reader& r, int col, char kind, double v) {
    int st = lp_push(r.a, r.bcol, col);
    if (st == 0) st = lp_push(r.a, r.bkind, kind);
    if (st == 0) st = lp_push(r.a, r.bval, v);
    return st;
}

// One bound line (blanks removed): 1 stored, 0 skipped or failed (status).
int parse_bound(lp_reader& r, char* line) {
    char name[kLpNameMax + 1];
    const std::size_t len = std::strlen(line);
    r.status = 0;
    if (cls(line[0]) & kLpNameStart) {
        const std::size_t s = find_sense(line, 0);
        // Without a sense the only valid form is a free column. Since blanks are gone, "x free"
        // arrives as "xfree", and cutting the last four bytes leaves the name x.
        if (line[s] == '\0') {
            if (len < 4 || strncasecmp(line + len - 4, "free", 4) != 0) {
                r.status = err_print(r.env, 1621, r.ln());
                return 0;
            }
            const int j = find_column(r, line, len - 4, name);
            // An unknown column is only warned about: status stays 0, so for file input the caller
            // moves on to the next line instead of failing.
            if (j < 0) return lp_name_warning(r, name, lp_exponent_like(name)), 0;
            // A free column takes two statements, one for each side, because a statement carries a
            // single value.
            int st = push_bound(r, j, 'L', -kInf);
            if (st == 0) st = push_bound(r, j, 'U', kInf);
            r.status = st;
            return st == 0;
        }
        const int j = find_column(r, line, s, name);
        if (j < 0) return lp_name_warning(r, name, lp_exponent_like(name)), 0;
        std::size_t sl = 0;
        const char sense = read_sense(line + s, &sl);
        char* value = line + s + sl;
        if (value[0] == '\0') {
            r.status = err_print(r.env, 1623, r.ln());
            return 0;
        }
        double v = 0.0;
        if ((r.status = bound_value(r, value, std::strlen(value), &v)) != 0) return 0;
        // With the column on the left the sense names the opposite side: "x<=4" stores an upper
        // bound 'U' of 4, "x>=1" a lower bound 'L' of 1, and "x=3" stores 'B' for both.
        r.status = push_bound(r, j, sense == 'L' ? 'U' : sense == 'G' ? 'L' : 'B', v);
        return r.status == 0;
    }
    if (cls(line[0]) & kLpNumber) {
        // A line that opens with a number has one or two senses. For "1<=x<=4", s1 is 1, nb is 3
        // and s2 is 4, so the name is the single byte at 3 and the second value starts at 6.
        const std::size_t s1 = find_sense(line, 0);
        if (line[s1] == '\0') {
            r.status = err_print(r.env, 1622, r.ln());
            return 0;
        }
        double v1 = 0.0;
        if ((r.status = bound_value(r, line, s1, &v1)) != 0) return 0;
        std::size_t sl1 = 0;
        const char sense1 = read_sense(line + s1, &sl1);
        const std::size_t nb = s1 + sl1;
        const std::size_t s2 = find_sense(line, nb);
        const int j = find_column(r, line + nb, s2 - nb, name);
        if (j < 0) return lp_name_warning(r, name, lp_exponent_like(name)), 0;
        // With the value on the left the sides are swapped compared with the form above: "1<=x" is
        // a lower bound and "4>=x" an upper one.
        const char first = sense1 == 'L' ? 'L' : sense1 == 'G' ? 'U' : 'B';
        if (line[s2] == '\0') {
            r.status = push_bound(r, j, first, v1);
            return r.status == 0;
        }
        std::size_t sl2 = 0;
        const char sense2 = read_sense(line + s2, &sl2);
        // Differing senses do not reject the line. "1<=x>=4" is warned about and then stored as
        // two lower bounds, 1 and 4, in that order.
        if (sense2 != sense1) mps_warn(r.env, "Warning, line %lld: Possible sense conflict.\n", r.ln());
        char* value = line + s2 + sl2;
        if (value[0] == '\0') {
            r.status = err_print(r.env, 1623, r.ln());
            return 0;
        }
        double v2 = 0.0;
        if ((r.status = bound_value(r, value, std::strlen(value), &v2)) != 0) return 0;
        // Both values are converted before either is stored. A bad second number thus leaves no
        // half of the line behind, and a line typed again does not store its first bound twice.
        int st = push_bound(r, j, first, v1);
        if (st == 0) st = push_bound(r, j, sense2 == 'L' ? 'U' : sense2 == 'G' ? 'L' : 'B', v2);
        r.status = st;
        return st == 0;
    }
    r.status = err_print(r.env, 1623, r.ln());
    return 0;
}

// Turns a type keyword's code into the letter kept in tkind. The '?' is for codes outside the four
// type sections.
char type_kind(int code) {
    switch (code) {
        case kLpInts: return 'I';
        case kLpBins: return 'B';
        case kLpGens: return 'G';
        case kLpSemis: return 'S';
        default: return '?';
    }
}

// The type keywords are left out on purpose: lp_read_types answers them by changing the current
// kind and reading on, so all type sections in a row are handled by one call.
bool ends_types(int code) {
    return code == kLpSos || code == kLpPwl || code == kLpEnd || code == kLpEof || code == kLpFail;
}

// Tokens of the SOS section.
enum sos_token_kind { kSosEnd = 1, kSosColon = 2, kSosDouble = 3, kSosType = 4, kSosWord = 5 };

// Returns the kind of the next token, its place in start and len, and moves the cursor behind it.
// At the end of the line start and len are left untouched. The line itself may be changed, but
// scanning it again from 0 gives the same tokens.
int sos_token(char* line, std::size_t* cursor, std::size_t* start, std::size_t* len) {
    std::size_t p = *cursor;
    while (line[p] == ' ') ++p;
    if (line[p] == '\0') {
        *cursor = p;
        return kSosEnd;
    }
    // In "- 5" the minus is moved to the byte before the 5 and its old place becomes a blank, so
    // the token is "-5" and the number conversion sees one piece of text.
    if (is_sign(line[p]) && line[p + 1] == ' ') {
        // A sign followed by blanks joins the number after them.
        std::size_t q = p + 1;
        while (line[q] == ' ') ++q;
        line[q - 1] = line[p];
        line[p] = ' ';
        p = q - 1;
    }
    *start = p;
    // Colons are taken before words: "::" is one token that marks a set header, while ":" follows
    // a set name or comes between a member and its weight.
    if (line[p] == ':') {
        const bool two = line[p + 1] == ':';
        *len = two ? 2 : 1;
        *cursor = p + *len;
        return two ? kSosDouble : kSosColon;
    }
    // Starting at p + 1 takes at least one byte even when that byte is a delimiter, so the cursor
    // advances with each token and the callers' loops come to an end.
    std::size_t q = p + 1;
    while (line[q] != '\0' && !(cls(line[q]) & (kLpSpace | kLpDelim))) ++q;
    // If the delimiter that stopped the scan is also a number byte, the token continues over the
    // whole run of number bytes, so a number is not split there.
    if (cls(line[q]) & kLpNumber)
        while (cls(line[q]) & kLpNumber) ++q;
    *len = q - p;
    *cursor = q;
    // A column or set may itself be called s1. That does no harm: the header test accepts this
    // kind as a set name too, and the member loop looks only for colons and the end.
    if (*len == 2 && (line[p] == 'S' || line[p] == 's') && (line[p + 1] == '1' || line[p + 1] == '2'))
        return kSosType;
    return kSosWord;
}

}  // namespace

int lp_read_bounds(lp_reader& r) {
    int code = kLpContent;
    // Text already in the buffer is taken as the first bound; a new line is read only if it is
    // empty. Lines are asked for with blanks removed, which parse_bound depends on.
    if (r.buf[0] == '\0') code = lp_keyword(r, kLpInts, false);
    while (code == kLpContent) {
        // Typed input asks again for a line that was not stored.
        if (!parse_bound(r, r.buf) && (r.status != 0 || r.interactive) && !lp_reprompt(r)) return r.fail(r.status);
        code = lp_keyword(r, kLpInts, false);
    }
    return code;
}

int lp_read_types(lp_reader& r, int code) {
    char kind = type_kind(code);
    // Blanks are kept here, unlike in the bounds, because they are what separates the names on a
    // line.
    int next = lp_keyword(r, kLpInts, true);
    for (;;) {
        if (ends_types(next)) return next;
        // The codes 65 to 68 of the four type keywords share the bit 0x40, which the other result
        // codes lack. From here on names are stored with the new kind.
        if (next & 0x40) {
            kind = type_kind(next);
        } else {
            char* line = r.buf;
            std::size_t p = 0;
            while (line[p] != '\0') {
                while (line[p] == ' ') ++p;
                // Trailing blanks lead to the terminator here; without this test an empty name
                // would be looked up.
                if (line[p] == '\0') break;
                std::size_t q = p;
                while (line[q] != '\0' && line[q] != ' ') ++q;
                char name[kLpNameMax + 1];
                const int j = find_column(r, line + p, q - p, name);
                // An unknown name costs a warning and is passed over; the other names on the line
                // are still stored.
                if (j < 0) {
                    lp_name_warning(r, name, (cls(name[0]) & kLpNumber) != 0);
                } else {
                    int st = lp_push(r.a, r.tcol, j);
                    if (st == 0) st = lp_push(r.a, r.tkind, kind);
                    if (st != 0) return r.fail(st);
                    r.any_types = true;
                }
                p = q;
            }
        }
        next = lp_keyword(r, kLpInts, true);
    }
}

// Reads set headers such as "set1: S1::" and members such as "x:3". Members go into the shared
// stores sosind and soswt, and sosbeg holds where each set's members start. A line that fails is
// undone by putting the fill counts back to their values at its start.
int lp_read_sos(lp_reader& r) {
    int code = kLpContent;
    if (r.buf[0] == '\0') code = lp_keyword(r, kLpEnd, true);
    // The state says what may come next: 4 a member or a header, 2 the same or a colon for the
    // member just read, 5 that member's weight. It outlives the line, so a weight may stand on the
    // line after its name.
    int state = 4;
    bool skipped = false;
    bool warned_orphans = false;
    while (code == kLpContent) {
        // The fill of the set stores at the start of the line, for the
        // roll-back of typed input.
        const std::int64_t mark_sets = r.sostype.n, mark_members = r.sosind.n;
        const int mark_names = r.sosnames.count(), mark_state = state;
        char* line = r.buf;
        std::size_t cur = 0, s1 = 0, l1 = 0, s2 = 0, l2 = 0, s3 = 0, l3 = 0, s4 = 0, l4 = 0;
        // A header is looked for only at the start of a line, and not while a weight is due.
        // "set1: S1::" gives word, colon, type and double colon; a bare "S1::" is an unnamed set
        // that keeps the placeholder until lp_finish_names numbers it.
        if (state == 4 || state == 2) {
            const int k1 = sos_token(line, &cur, &s1, &l1);
            const int k2 = (k1 == kSosType || k1 == kSosWord) ? sos_token(line, &cur, &s2, &l2) : 0;
            int type = 0;
            char name[kLpNameMax + 1];
            std::strcpy(name, kLpPlaceholder);
            if (k2 == kSosColon) {
                const int k3 = sos_token(line, &cur, &s3, &l3);
                const int k4 = k3 == kSosType ? sos_token(line, &cur, &s4, &l4) : 0;
                if (k4 == kSosDouble) {
                    // The type is kept as the character '1' or '2', not as a number; being
                    // non-zero, it also tells that a header was found.
                    type = line[s3 + 1];
                    if (lp_cut_name(line + s1, l1, name))
                        mps_warn(r.env, "Warning, line %lld: '%s' truncated.\n", r.ln(), name);
                }
            } else if (k1 == kSosType && k2 == kSosDouble) {
                type = line[s1 + 1];
            }
            if (type != 0) {
                int st = lp_push(r.a, r.sostype, static_cast<char>(type));
                // The set starts at the current fill of the member store. An end is not recorded
                // here, so during this loop sosbeg has exactly one entry per set, which the
                // roll-back relies on.
                if (st == 0) st = lp_push(r.a, r.sosbeg, static_cast<std::int64_t>(r.sosind.n));
                if (st == 0) st = r.sosnames.add(r.a, name, 100, 1700);
                if (st != 0) return r.fail(st);
                state = 4;
            } else {
                // The tokens looked at were not a header, so the line is read again from its start
                // as members.
                cur = 0;
            }
        }
        for (;;) {
            std::size_t ts = 0, tl = 0;
            const int kind = sos_token(line, &cur, &ts, &tl);
            if (kind == kSosEnd) break;
            if (state == 2 && kind == kSosColon) {
                state = 5;
                continue;
            }
            if (state == 5) {
                // Tested before the conversion because lp_parse_number accepts a lone sign as 1 or
                // -1, which would silently become the weight.
                if (tl == 1 && (is_sign(line[ts]) || (cls(line[ts]) & kLpSense))) {
                    const char text[2] = {line[ts], '\0'};
                    r.fail(err_print(r.env, 1434, r.ln(), text));
                    goto line_failed;
                }
                double w = 0.0;
                if (const int st = lp_parse_number(r, line + ts, tl, &w); st != 0) {
                    r.fail(st);
                    goto line_failed;
                }
                // The weight replaces the 0.0 stored with the latest member. If the name before
                // the colon was skipped, its weight is dropped: in "a:1 zz:2" with zz unknown, a
                // keeps 1 instead of receiving 2.
                if (!skipped && r.soswt.n > 0) r.soswt.p[r.soswt.n - 1] = w;
                state = 4;
                continue;
            }
            if (!(cls(line[ts]) & kLpNameStart)) {
                r.fail(err_print(r.env, 1616, r.ln(), line[ts]));
                goto line_failed;
            }
            char name[kLpNameMax + 1];
            const int j = find_column(r, line + ts, tl, name);
            if (j < 0) {
                lp_name_warning(r, name, (cls(name[0]) & kLpNumber) != 0);
                skipped = true;
            } else if (r.sostype.n == 0) {
                // No set to hold it: kept, it would sit in front of the
                // first set's members, owned by none.
                if (!warned_orphans) {
                    mps_warn(r.env, "Warning, line %lld: Members before the first set ignored.\n", r.ln());
                    warned_orphans = true;
                }
                skipped = true;
            } else {
                // Index and weight are pushed as a pair so that both stores keep the same length.
                // A member written without a weight stays at 0.0.
                int st = lp_push(r.a, r.sosind, j);
                if (st == 0) st = lp_push(r.a, r.soswt, 0.0);
                if (st != 0) return r.fail(st);
                skipped = false;
            }
            state = 2;
        }
        code = lp_keyword(r, kLpPwl, true);
        continue;
    line_failed:
        if (!lp_reprompt(r)) return kLpFail;
        // Only the fill counts go back; the memory stays for the line typed next. Sets and their
        // starts share one mark, as do members and weights.
        r.sostype.n = mark_sets;
        r.sosbeg.n = mark_sets;
        r.sosind.n = r.soswt.n = mark_members;
        // Names added by the failed line are cut off the end of the pool. An existing hash index
        // may still refer to them, so it is rebuilt.
        if (mark_names < r.sosnames.count()) {
            r.sosnames.store.n = r.sosnames.off.p[mark_names];
            r.sosnames.off.n = mark_names;
            if (r.sosnames.slots != nullptr && r.sosnames.build_index(r.a) != 0) return r.fail(kErrNoMemoryMps);
        }
        state = mark_state;
        code = lp_keyword(r, kLpPwl, true);
    }
    return code;
}

namespace {

// Skips blanks, reading lines as needed; the code of a keyword or of the
// end of input met on the way, kLpContent otherwise.
int pwl_skip(lp_reader& r, std::size_t* p) {
    // Lets a constraint run over several lines. Reading a line replaces the buffer and sets *p to
    // 0, so offsets into the old line are void after a call; callers copy what they need before
    // it.
    for (;;) {
        while (r.buf[*p] == ' ') ++*p;
        if (r.buf[*p] != '\0') return kLpContent;
        const int code = lp_keyword(r, kLpEnd, true);
        *p = 0;
        if (code != kLpContent) return code;
    }
}

// A name token at p (cut to 255 bytes); 0 or the negated printed code.
int pwl_name(lp_reader& r, std::size_t* p, char* name) {
    const char* line = r.buf;
    if (!(cls(line[*p]) & kLpNameStart)) return err_print(r.env, 1616, r.ln(), line[*p]);
    std::size_t q = *p;
    while (line[q] != '\0' && !(cls(line[q]) & kLpDelim)) ++q;
    if (lp_cut_name(line + *p, q - *p, name)) mps_warn(r.env, "Warning, line %lld: '%s' truncated.\n", r.ln(), name);
    *p = q;
    return 0;
}

int pwl_number(lp_reader& r, std::size_t* p, double* v) {
    char* line = r.buf;
    const std::size_t n = lp_number_run(line + *p);
    // With no number at p, the text up to the next blank is terminated for a moment so that the
    // message shows just that piece, and the saved byte is then put back.
    if (n == 0) {
        std::size_t q = *p;
        while (line[q] != '\0' && line[q] != ' ') ++q;
        const char saved = line[q];
        line[q] = '\0';
        const int st = err_print(r.env, 1434, r.ln(), line + *p);
        line[q] = saved;
        return st;
    }
    const int st = lp_parse_number(r, line + *p, n, v);
    *p += n;
    return st;
}

// One constraint; kLpContent after it was read, or the code that ended the
// section, or kLpFail.
int parse_pwl(lp_reader& r, std::size_t* p) {
    // Only here, before a constraint has begun, is a keyword or the end of input a normal end of
    // the section. Further on it means the constraint is incomplete, and ill() is returned.
    int code = pwl_skip(r, p);
    if (code != kLpContent) return code;
    char first[kLpNameMax + 1], name[kLpNameMax + 1];
    int st = pwl_name(r, p, first);
    if (st != 0) return r.fail(st);
    // The code is stored positive, meaning not printed yet, whereas r.fail stores printed codes
    // negated. lp_read_pwl uses the sign to decide whether a message is still owed.
    auto ill = [&]() {
        r.status = kErrIllDefinedPwl;
        return kLpFail;
    };
    if (pwl_skip(r, p) != kLpContent) return ill();
    const char* label = kLpPlaceholder;
    // The first name is a label only if a colon follows; otherwise it is already the column on the
    // left. "c1: y = x 0.5 (1,2) (3,4) 2" has label c1, y and x as columns, 0.5 and 2 as outer
    // numbers and two points.
    if (r.buf[*p] == ':') {
        ++*p;
        label = first;
        if (pwl_skip(r, p) != kLpContent) return ill();
        if ((st = pwl_name(r, p, name)) != 0) return r.fail(st);
    } else {
        std::strcpy(name, first);
    }
    // The label is stored before the columns are checked, so a constraint that fails later leaves
    // one name too many, which lp_read_pwl removes.
    if ((st = r.pwlnames.add(r.a, label, 100, 1700)) != 0) return r.fail(st);
    const int y = r.cols.find(name);
    if (y < 0) return r.fail(err_print(r.env, 1617, r.ln(), name));
    if (pwl_skip(r, p) != kLpContent || r.buf[*p] != '=') return ill();
    ++*p;
    if (pwl_skip(r, p) != kLpContent) return ill();
    if ((st = pwl_name(r, p, name)) != 0) return r.fail(st);
    const int x = r.cols.find(name);
    if (x < 0) return r.fail(err_print(r.env, 1617, r.ln(), name));
    double pre = 0.0, post = 0.0;
    if (pwl_skip(r, p) != kLpContent) return ill();
    if ((st = pwl_number(r, p, &pre)) != 0) return r.fail(st);
    std::int64_t count = 0;
    for (;;) {
        if (pwl_skip(r, p) != kLpContent) return ill();
        // Anything but an opening parenthesis ends the points and has to be the closing number.
        if (r.buf[*p] != '(') break;
        ++*p;
        double bx = 0.0, by = 0.0;
        if (pwl_skip(r, p) != kLpContent) return ill();
        if ((st = pwl_number(r, p, &bx)) != 0) return r.fail(st);
        if (pwl_skip(r, p) != kLpContent || r.buf[*p] != ',') return ill();
        ++*p;
        if (pwl_skip(r, p) != kLpContent) return ill();
        if ((st = pwl_number(r, p, &by)) != 0) return r.fail(st);
        if (pwl_skip(r, p) != kLpContent || r.buf[*p] != ')') return ill();
        ++*p;
        // Points go straight into the shared stores, ahead of the constraint's own record. Until
        // pwl_beg is extended below they belong to no constraint and can be cut off again.
        st = lp_push(r.a, r.pwl_bx, bx);
        if (st == 0) st = lp_push(r.a, r.pwl_by, by);
        if (st != 0) return r.fail(st);
        ++count;
    }
    if (count == 0) return ill();
    if ((st = pwl_number(r, p, &post)) != 0) return r.fail(st);
    st = lp_push(r.a, r.pwl_x, x);
    if (st == 0) st = lp_push(r.a, r.pwl_y, y);
    if (st == 0) st = lp_push(r.a, r.pwl_pre, pre);
    if (st == 0) st = lp_push(r.a, r.pwl_post, post);
    // The new entry closes this constraint's range and opens the next one's: after a first
    // constraint with two points pwl_beg holds 0 and 2.
    if (st == 0) st = lp_push(r.a, r.pwl_beg, static_cast<std::int64_t>(r.pwl_bx.n));
    if (st != 0) return r.fail(st);
    return kLpContent;
}

}  // namespace

int lp_read_pwl(lp_reader& r) {
    int st = lp_push(r.a, r.pwl_beg, std::int64_t{0});
    if (st != 0) return r.fail(st);
    // The position is kept from one constraint to the next, so a second one may begin on the line
    // where the first ended.
    std::size_t p = 0;
    for (;;) {
        const std::int64_t points = r.pwl_bx.n;
        const int code = parse_pwl(r, &p);
        if (code == kLpContent) continue;
        // Lack of memory is final even for typed input. It is tested with both signs because
        // r.fail negates the codes it stores.
        if (code != kLpFail || !r.interactive || r.status == kErrNoMemoryMps || r.status == -kErrNoMemoryMps)
            return code;
        // Typed input: the constraint being read is dropped with the rest
        // of the line, and the line is asked for again. A code not printed
        // yet is printed first.
        if (r.status > 0) err_print(r.env, r.status);
        r.status = 0;
        if (!lp_reprompt(r)) return r.fail(kErrNoMemoryMps);
        r.pwl_bx.n = r.pwl_by.n = points;
        // The column x is stored only after a constraint was read in full, so this count is the
        // number of complete constraints and of names to keep.
        const int kept = static_cast<int>(r.pwl_x.n);
        if (kept < r.pwlnames.count()) {
            r.pwlnames.store.n = r.pwlnames.off.p[kept];
            r.pwlnames.off.n = kept;
            if (r.pwlnames.slots != nullptr && r.pwlnames.build_index(r.a) != 0) return r.fail(kErrNoMemoryMps);
        }
        // Ending the buffer at p makes the next pwl_skip find no text and fetch a new line.
        r.buf[p] = '\0';
    }
}

// Works in two passes: placeholders are first replaced in a new pool, then repeats are sought in
// the finished one, so generated names are checked too. Repeats only cause warnings; the names
// stay as they are. An empty pool returns at once, without an index.
int lp_finish_names(lp_reader& r, mps_name_pool& names, char letter, const char* label, const char* extra,
                    const lp_known_names* known) {
    const int n = names.count();
    if (n == 0) return 0;
    // The largest number already used with the kind's letter.
    long long used = 0;
    // Only the letter followed by nothing but digits counts: with the letter c, "c12" notes 12,
    // while "c" and "c1x" are ignored.
    auto note = [&](const char* s) {
        if (s == nullptr || s[0] != letter || s[1] == '\0') return;
        long long v = 0;
        for (const char* q = s + 1; *q; ++q) {
            if (*q < '0' || *q > '9') return;
            // Checked before the multiplication, so v stays at or below 999999999999 and cannot
            // overflow. A number with more significant digits is ignored.
            if (v > 99999999999LL) return;
            v = 10 * v + (*q - '0');
        }
        if (v > used) used = v;
    };
    for (int i = 0; i < n; ++i) note(names.get(i));
    note(extra);
    const int nknown = known != nullptr && known->names != nullptr ? known->count : 0;
    for (int i = 0; i < nknown; ++i) note(known->names[i]);
    mps_name_pool named;
    char buf[32];
    for (int i = 0; i < n; ++i) {
        const char* s = names.get(i);
        // A leading asterisk alone marks a placeholder. The default is the position counted from 1
        // plus the largest number used: if c7 exists, an unnamed second row becomes c9. Adding the
        // position keeps the defaults distinct from each other.
        if (s[0] == '*') {
            std::snprintf(buf, sizeof buf, "%c%lld", letter, static_cast<long long>(i) + 1 + used);
            s = buf;
        }
        const int st = named.add(r.a, s, kLpStep, 17 * kLpStep);
        // On failure only the new pool is released; the caller's pool is still whole at this
        // point.
        if (st != 0) {
            named.release(r.a);
            return st;
        }
    }
    // The old pool is given up only once the new one is complete. After the assignment names
    // carries on with the contents of named, which is therefore not released.
    names.release(r.a);
    names = named;
    int st = names.build_index(r.a);
    if (st != 0) return st;
    // The problem's own names of the kind, looked up by hashing.
    std::unordered_set<std::string_view> held;
    // The set holds views of the caller's texts, not copies, so those texts must stay in place
    // until the loop below is done.
    if (nknown > 0) {
        held.reserve(static_cast<std::size_t>(nknown));
        for (int i = 0; i < nknown; ++i)
            if (known->names[i] != nullptr) held.insert(known->names[i]);
    }
    long long repeats = 0;
    for (int i = 0; i < n; ++i) {
        const char* s = names.get(i);
        // A lookup yields one index per text, and the entry at that index is not counted: a name
        // held three times in the pool gives two repeats.
        if (names.find(s) != i || (extra != nullptr && std::strcmp(s, extra) == 0) ||
            (!held.empty() && held.count(s) != 0)) {
            if (repeats < 5) mps_warn(r.env, "%s '%s' repeats.\n", label, s);
            ++repeats;
        }
    }
    // With eight repeats five are printed one by one and this line reports the other 3. The
    // label's first letter is made lower case because it stands inside the sentence here.
    if (repeats > 5)
        mps_warn(r.env, "%lld repeated %c%s warnings not printed.\n", repeats - 5,
                 static_cast<char>(std::tolower(static_cast<unsigned char>(label[0]))), label + 1);
    return 0;
}

}  // namespace zelmo
