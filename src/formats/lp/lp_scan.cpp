// The LP reader's line scanner: character classes, line pieces, section
// keywords, number conversion and name helpers.
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <cstring>
#include <strings.h>

#include "env/errors.hpp"
#include "formats/lp/lp_reader.hpp"
#include "formats/mps/mps_scan.hpp"
#include "io/io.hpp"
#include "io/stream.hpp"

namespace zelmo {

namespace {

// Turns raw LP text into pieces the parser can work on, with decisions about characters made
// through one 256-entry table of class bits. lp_keyword reads a line into the lower half of r.buf,
// decides whether its first word opens a section that may follow the current state, and compacts
// the text in place. The upper half carries the tail of an over-long line into the next read, so
// both halves must stay untouched between calls, and the upper one must begin with a zero byte
// before the first. The run functions then measure how much of a piece belongs to a number, and
// lp_parse_number converts that stretch.
struct class_table {
    unsigned v[256];
    constexpr class_table() : v{} {
        for (int c = 1; c < 32; ++c) v[c] = 0x100;
        v[127] = 0x100;
        for (int c = 128; c < 256; ++c) v[c] = 0x011;
        for (int c = 'A'; c <= 'Z'; ++c) v[c] = 0x011;
        for (int c = 'a'; c <= 'z'; ++c) v[c] = 0x011;
        for (const char* p = "!\"#$%&'(),;?@_`{}~"; *p; ++p) v[static_cast<unsigned char>(*p)] = 0x011;
        // Must come after the two letter loops, which give e and E the plain letter class first.
        v['E'] = v['e'] = 0x01d;
        for (int c = '0'; c <= '9'; ++c) v[c] = 0x054;
        v['.'] = 0x014;
        v['+'] = 0x294;
        v['-'] = 0xa94;
        v['<'] = v['>'] = 0xa12;
        v['='] = 0x212;
        v[':'] = v['|'] = 0x210;
        for (const char* p = "*/[]^"; *p; ++p) v[static_cast<unsigned char>(*p)] = 0x610;
        v['\\'] = 0x220;
        v[' '] = 0x310;
        v['\t'] = 0x110;
        // Overrides the control range set at the top, as the tab line does; a later assignment
        // wins throughout this constructor.
        v[0] = v['\n'] = v['\f'] = v['\r'] = 0x320;
    }
};

constexpr class_table kTable;

inline unsigned cls(char c) {
    // The cast keeps bytes from 128 up from becoming negative indexes where char is signed.
    return lp_char_class[static_cast<unsigned char>(c)];
}

// Only reports; the caller has to step past the character itself.
void warn_control(lp_reader& r, unsigned char c) {
    mps_warn(r.env, "Warning, line %lld: Unexpected character code %d skipped.\n", r.ln(), static_cast<int>(c));
}

// w need not be terminated: the length test comes first, so exactly g bytes are compared, without
// regard to case.
bool word_is(const char* w, std::size_t g, const char* kw) {
    return std::strlen(kw) == g && strncasecmp(w, kw, g) == 0;
}

// Accepts abbreviations of at least min letters: with "minimize" and 3, "min" and "MINIM" match,
// while "mi" and "minimized" do not.
bool word_prefix(const char* w, std::size_t g, const char* kw, std::size_t min) {
    return g >= min && g <= std::strlen(kw) && strncasecmp(w, kw, g) == 0;
}

// The keyword of a single word in a state, 0 when none (two-word forms are
// found by the caller).
int single_keyword(const char* w, std::size_t g, int state) {
    // Each block that finds nothing moves state on to the next section, so a word is tested
    // against the current section and the later ones, never an earlier one. In state kLpSos, "pwl"
    // and "end" are still found, but "bounds" gives 0 and is read as content.
    if (state == 0) {
        if (word_prefix(w, g, "minimize", 3)) return kLpMin;
        if (word_prefix(w, g, "maximize", 3)) return kLpMax;
        state = kLpRows;
    }
    if (state >= kLpRows && state <= kLpLazy) {
        for (const char* kw : {"st", "st.", "s.t", "s.t."})
            if (word_is(w, g, kw)) return kLpRows;
        state = kLpBounds;
    }
    if (state == kLpBounds) {
        if (word_prefix(w, g, "bounds", 4)) return kLpBounds;
        state = kLpInts;
    }
    if (state >= kLpInts && state <= kLpSemis) {
        for (const char* kw : {"int", "ints", "integer", "integers"})
            if (word_is(w, g, kw)) return kLpInts;
        for (const char* kw : {"bin", "bins", "binary", "binaries"})
            if (word_is(w, g, kw)) return kLpBins;
        for (const char* kw : {"gen", "gens", "general", "generals"})
            if (word_is(w, g, kw)) return kLpGens;
        for (const char* kw : {"semi", "semis", "semi-continuous"})
            if (word_is(w, g, kw)) return kLpSemis;
        state = kLpSos;
    }
    if (state == kLpSos) {
        if (word_is(w, g, "sos")) return kLpSos;
        state = kLpPwl;
    }
    if (state == kLpPwl) {
        if (word_is(w, g, "pwl")) return kLpPwl;
        state = kLpEnd;
    }
    if (state == kLpEnd && word_is(w, g, "end")) return kLpEnd;
    return 0;
}

bool has_two_word_forms(int state) {
    return state == 0 || (state >= kLpRows && state <= kLpLazy);
}

}  // namespace

// An array cannot be initialised from another array, so the macro spells out the entries, 32 rows
// of 8. As kTable is constexpr, the values are there before any dynamic initialisation runs.
const unsigned lp_char_class[256] = {
#define ZLM_ROW(i) kTable.v[i], kTable.v[i + 1], kTable.v[i + 2], kTable.v[i + 3], kTable.v[i + 4], \
                   kTable.v[i + 5], kTable.v[i + 6], kTable.v[i + 7]
    ZLM_ROW(0),   ZLM_ROW(8),   ZLM_ROW(16),  ZLM_ROW(24),  ZLM_ROW(32),  ZLM_ROW(40),  ZLM_ROW(48),
    ZLM_ROW(56),  ZLM_ROW(64),  ZLM_ROW(72),  ZLM_ROW(80),  ZLM_ROW(88),  ZLM_ROW(96),  ZLM_ROW(104),
    ZLM_ROW(112), ZLM_ROW(120), ZLM_ROW(128), ZLM_ROW(136), ZLM_ROW(144), ZLM_ROW(152), ZLM_ROW(160),
    ZLM_ROW(168), ZLM_ROW(176), ZLM_ROW(184), ZLM_ROW(192), ZLM_ROW(200), ZLM_ROW(208), ZLM_ROW(216),
    ZLM_ROW(224), ZLM_ROW(232), ZLM_ROW(240), ZLM_ROW(248)
#undef ZLM_ROW
};

int lp_keyword(lp_reader& r, int state, bool keep_blanks) {
    char* cur = r.buf;
    char* carry = r.buf + kLpHalf;
    for (;;) {
        // Step 1-4: one line piece, with the carried tail in front.
        std::size_t k = 0;
        // The tail goes in front of the newly read text and is then marked as used; the room for
        // the read shrinks by its length.
        if (carry[0] != '\0') {
            k = std::strlen(carry);
            std::memmove(cur, carry, k);
            carry[0] = '\0';
        }
        const std::size_t room = kLpHalf - k;
        std::uint64_t nread = 0;
        const int st = io_read_line(cur + k, room, &nread, r.s);
        if (st == kErrFileIo || st == kErrEncoding || st == -kErrFileIo || st == -kErrEncoding) {
            const int code = st < 0 ? -st : st;
            err_print(r.env, code, r.ln());
            return r.fail(code);
        }
        r.status = 0;
        std::size_t len = k + static_cast<std::size_t>(nread);
        cur[len] = '\0';
        // Only an empty read with no carried tail is the end of the file; with a tail, the tail
        // still has to be handed out as the last piece.
        if (nread == 0 && k == 0) {
            cur[0] = '\0';
            ++r.lineno;
            return kLpEof;
        }
        // The line counts as complete when it ends in a newline or the read did not fill its room.
        // Only then does lineno advance, so the pieces of one long line count once.
        if (nread == 0 || cur[len - 1] == '\n' || nread < room - 1) {
            ++r.lineno;
        } else {
            // A piece of an over-long line: cut before its last sign.
            std::size_t cut = len - 1;
            // The sign of an exponent (2e+5) is no place to cut a number.
            auto exponent_sign = [&](std::size_t at) {
                // In "3 x + 2e+5" the last plus follows an e that follows a digit, so the search
                // goes on back to the plus before the 2. In "-e+5" a sign stands before the e, so
                // e is a name and the plus is a valid place to cut.
                return at >= 2 && (cls(cur[at - 1]) & kLpExponent) &&
                       (cls(cur[at - 2]) & kLpNumber) && !(cls(cur[at - 2]) & kLpSign);
            };
            while (cut >= 1 && ((cls(cur[cut]) & kLpSign) == 0 || exponent_sign(cut))) --cut;
            // A sign at position 0 does not count, since cutting there would leave an empty piece
            // and carry the same text forever. The line is not yet counted here, hence the + 1 in
            // the message.
            if (cut < 1) {
                err_print(r.env, 1464, r.ln() + 1);
                return r.fail(1464);
            }
            // The carried piece begins with a sign, so its first word cannot be mistaken for a
            // section keyword.
            std::memcpy(carry, cur + cut, len - cut);
            carry[len - cut] = '\0';
            cur[cut] = '\0';
            len = cut;
        }

        // Step 5: skip leading blanks; a blank line is read past.
        std::size_t i = 0;
        for (;;) {
            const unsigned f = cls(cur[i]);
            if (f & kLpEol) break;
            if (!(f & kLpSpace)) break;
            if (!(f & kLpVisible)) warn_control(r, static_cast<unsigned char>(cur[i]));
            ++i;
        }
        if (cls(cur[i]) & kLpEol) continue;

        // Step 6: the first word to the start of the buffer.
        std::size_t g = 0;
        while (!(cls(cur[i]) & (kLpSpace | kLpEol))) cur[g++] = cur[i++];
        bool ended = (cls(cur[i]) & kLpEol) != 0;
        if (!ended) {  // the blank that ended the word
            if (!(cls(cur[i]) & kLpVisible)) warn_control(r, static_cast<unsigned char>(cur[i]));
            ++i;
        }
        std::size_t w = g;  // end of the kept text
        int code = single_keyword(cur, g, state);
        bool colon_back = false;

        // Step 7: a two-word form reads its second word.
        if (code == 0 && has_two_word_forms(state) && !ended &&
            (word_is(cur, g, "subject") || word_is(cur, g, "such") || word_is(cur, g, "user") ||
             word_is(cur, g, "lazy"))) {
            // A colon ends the second word as well, so "subject to: x" is recognised and its colon
            // dropped.
            for (;;) {
                const unsigned f = cls(cur[i]);
                if ((f & kLpEol) || !(f & kLpSpace)) break;
                if (!(f & kLpVisible)) warn_control(r, static_cast<unsigned char>(cur[i]));
                ++i;
            }
            while (!(cls(cur[i]) & (kLpSpace | kLpEol)) && cur[i] != ':') cur[w++] = cur[i++];
            if (cur[i] == ':') {
                colon_back = true;
                ++i;
            } else if (!(cls(cur[i]) & kLpEol)) {
                ++i;
            }
            ended = (cls(cur[i]) & kLpEol) != 0;
            // The two words now stand together without their blank, which is why the comparisons
            // use forms such as "subjectto".
            const std::size_t joined = w;
            if (word_is(cur, joined, "subjectto") || word_is(cur, joined, "suchthat"))
                code = kLpRows;
            else if (word_is(cur, joined, "usercuts"))
                code = kLpUserCuts;
            else if (word_is(cur, joined, "lazyconstraints"))
                code = kLpLazy;
            // No keyword after all, so the colon belongs to the text: "user c1: x" goes on as
            // "userc1:" and the rest.
            if (code == 0 && colon_back) cur[w++] = ':';
        } else if (code == 0 && keep_blanks && !ended) {
            cur[w++] = ' ';
        }
        if (code == 0) code = kLpContent;

        // Step 8: nothing after the word.
        if (ended) {
            // A keyword alone on its line leaves an empty buffer; the return value says it all.
            if (code != kLpContent) {
                cur[0] = '\0';
            } else {
                cur[w] = '\0';
            }
            return code;
        }

        // Step 9: the rest of the line behind the kept text.
        const bool drops_keyword =
            code == kLpMin || code == kLpMax || code == kLpRows || code == kLpUserCuts || code == kLpLazy;
        // These keywords may share a line with content: "st x + y <= 1" returns kLpRows, with
        // "x+y<=1" left in the buffer when blanks are not kept.
        if (drops_keyword) {
            w = 0;
        } else if (code != kLpContent && keep_blanks) {
            cur[w++] = ' ';
        }
        bool only_blanks = true;
        for (;; ++i) {
            const char c = cur[i];
            const unsigned f = cls(c);
            if (f & kLpEol) break;
            // Here a control character vanishes without separating its neighbours, whereas in the
            // first word it ends the word.
            if (!(f & kLpVisible)) {
                warn_control(r, static_cast<unsigned char>(c));
                continue;
            }
            if (f & kLpSpace) {
                if (keep_blanks) cur[w++] = ' ';
                continue;
            }
            only_blanks = false;
            cur[w++] = c;
        }
        cur[w] = '\0';
        // Step 10.
        if (drops_keyword || code == kLpContent) return code;
        // The other keywords count only when alone on the line. "end" with trailing blanks is a
        // keyword, but "bounds x <= 4" is returned whole as content, the word included.
        if (only_blanks) {
            cur[0] = '\0';
            return code;
        }
        return kLpContent;
    }
}

// Signs and the exponent letter belong to the run too. A trailing e is given back when more text
// follows: "2ex" yields 1, leaving "ex" as a name, while "2e" at the end of the text yields 2 and
// lp_parse_number reports it.
std::size_t lp_number_run(const char* p) {
    std::size_t n = 0;
    while (cls(p[n]) & kLpNumber) ++n;
    if (n > 0 && (cls(p[n - 1]) & kLpExponent) && p[n] != '\0') --n;
    return n;
}

// Unlike lp_number_run, stops at a sign that neither opens the run nor follows an exponent letter:
// "5-3" yields 1, "1e+5-2" yields 4.
std::size_t lp_rhs_run(const char* p) {
    std::size_t n = 0;
    while (cls(p[n]) & kLpNumber) {
        if (n > 0 && (cls(p[n]) & kLpSign) && !(cls(p[n - 1]) & kLpExponent)) break;
        ++n;
    }
    return n;
}

// text must be writable up to and including text[len], which is zeroed for the conversion and the
// messages and restored at the single exit. Errors therefore set st rather than return early.
int lp_parse_number(lp_reader& r, char* text, std::size_t len, double* value) {
    *value = 0.0;
    const char saved = text[len];
    text[len] = '\0';
    int st = 0;
    std::size_t i = 0;
    bool negative = false;
    // The sign is taken off by hand because from_chars does not accept a leading plus.
    if (i < len && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t ms = i;
    std::size_t digits = 0;
    while (i < len && (cls(text[i]) & kLpDigit)) ++i, ++digits;
    if (i < len && text[i] == '.') {
        ++i;
        while (i < len && (cls(text[i]) & kLpDigit)) ++i, ++digits;
    }
    const std::size_t me = i;
    long long exponent = 0;
    bool has_exp = false, exp_digits = false;
    if (i < len && (text[i] == 'e' || text[i] == 'E')) {
        // "e5" has nothing before the letter and "2e" nothing after it; each gets its own wording.
        if (me == ms) {
            st = err_print(r.env, 1618, r.ln(), text, "started");
        } else if (i + 1 >= len || !(cls(text[i + 1]) & kLpNumber)) {
            st = err_print(r.env, 1618, r.ln(), text, "ended");
        } else {
            has_exp = true;
            ++i;
            bool eneg = false;
            if (text[i] == '+' || text[i] == '-') eneg = text[i++] == '-';
            while (i < len && (cls(text[i]) & kLpDigit)) {
                // Stops growing at six digits, so a long exponent cannot overflow yet still fails
                // the range test below.
                if (exponent < 100000) exponent = 10 * exponent + (text[i] - '0');
                exp_digits = true;
                ++i;
            }
            if (eneg) exponent = -exponent;
        }
    }
    // Anything left over, as in "1.2.3" or "2+3", makes the text no number.
    if (st == 0 && i < len) st = err_print(r.env, 1434, r.ln(), text);
    // Refuses "1e400" before conversion, and "0e400" with it. A value such as "10e308" passes here
    // and is caught by the infinity test after conversion.
    if (st == 0 && has_exp && exponent > 308) st = err_print(r.env, 1435, r.ln(), text);
    if (st == 0) {
        double v = 0.0;
        // A bare "+" or "-" stands for a coefficient of 1 or -1. Other text without mantissa
        // digits, such as ".", keeps the value 0.
        if (len == 1 && ms == 1) {
            v = 1.0;  // a lone sign
        } else if (digits > 0) {
            const char* end = has_exp ? text + len : text + me;
            auto res = std::from_chars(text + ms, end, v);
            if (res.ec == std::errc::result_out_of_range) {
                // Overflow is an error, not an infinite value; underflow
                // gives what the conversion gives (0 or subnormal).
                v = io_strtod(text + ms, nullptr);
                if (std::isinf(v)) {
                    v = 0.0;
                    st = err_print(r.env, 1435, r.ln(), text);
                }
            }
        }
        *value = negative ? -v : v;
        // "1.7e+" passes the letter's test (a sign follows it) but has no
        // exponent digits; it reads as exponent 0, most likely cut short.
        if (st == 0 && has_exp && !exp_digits)
            mps_warn(r.env, "Warning, line %lld:  '%s' has no exponent digits, read as %.15g.\n", r.ln(), text,
                     *value);
    }
    text[len] = saved;
    return st;
}

// dest needs kLpNameMax + 1 bytes. Returns 1 when the name was shortened; a multi-byte character
// that straddles the limit is dropped whole.
int lp_cut_name(const char* name, std::size_t len, char* dest) {
    std::size_t n = len;
    int cut = 0;
    if (n > kLpNameMax) {
        n = kLpNameMax;
        // Back up to the first byte of the sequence the limit falls in.
        if ((static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
            while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
        cut = 1;
    }
    std::memcpy(dest, name, n);
    dest[n] = '\0';
    return cut;
}

// True for "e", "E5" and "e1x" but not "ex": behind a coefficient such names would read as its
// exponent, 2 and e5 becoming 2e5 once blanks are dropped.
bool lp_exponent_like(const char* name) {
    return (name[0] == 'e' || name[0] == 'E') && (name[1] == '\0' || (cls(name[1]) & kLpDigit));
}

void lp_name_warning(lp_reader& r, const char* name, bool number_start) {
    if (r.namewarn < kMpsWarnLimit) {
        if (number_start)
            mps_warn(r.env, "Warning, line %lld: '%s' not valid identifier.\n", r.ln(), name);
        else
            mps_warn(r.env, "Warning, line %lld: Name '%s' does not exist.\n", r.ln(), name);
    }
    // Counts past the limit too, and both kinds of message share the one counter.
    ++r.namewarn;
}

}  // namespace zelmo
