// The grammar reader's scanner and its tracking allocator. The scanner takes
// the longest text any rule matches at the current position (of two rules
// matching the same length, the earlier one) in the manner of a generated
// table scanner, reading the stream 8192 bytes at a time into a buffer that
// holds at least the token being matched.
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <locale.h>

#include "formats/lp/lpg_reader.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

// ---------------------------------------------------------------- tracking allocator

struct lpg_block {
    // Header in front of each payload and node of the tracker's doubly linked list. The pointer
    // handed out is the address just past the header, so one step back from a payload finds it
    // again.
    lpg_block* prev;
    lpg_block* next;
    std::uint64_t pad[2];  // keeps the payload 16-byte aligned
};

namespace {

void link(lpg_tracker* t, lpg_block* b) {
    b->prev = nullptr;
    b->next = t->head;
    if (t->head != nullptr) t->head->prev = b;
    t->head = b;
}

// A block without a predecessor is the head, so the head moves on to its successor. The block's
// own links are left as they were; link rewrites both when the block goes back on the list.
void unlink(lpg_tracker* t, lpg_block* b) {
    if (b->prev != nullptr) b->prev->next = b->next;
    else t->head = b->next;
    if (b->next != nullptr) b->next->prev = b->prev;
}

}  // namespace

void* lpg_alloc(lpg_tracker* t, std::uint64_t size) {
    // Keeps the sum of header and payload size from wrapping round to a small request.
    if (size > UINT64_MAX / 2) return nullptr;
    auto* b = static_cast<lpg_block*>(mem_alloc(t->a, sizeof(lpg_block) + size));
    if (b == nullptr) return nullptr;
    link(t, b);
    return b + 1;
}

// Resizes a payload and keeps the list whole. A null p acts as lpg_alloc; on failure the result is
// null and the old payload still belongs to the tracker.
void* lpg_realloc(lpg_tracker* t, void* p, std::uint64_t size) {
    if (p == nullptr) return lpg_alloc(t, size);
    if (size > UINT64_MAX / 2) return nullptr;
    lpg_block* b = static_cast<lpg_block*>(p) - 1;
    // Must come before the resize: if the block moves, its neighbours and the head would still
    // point at the old address, and the old header could no longer be read to correct them.
    unlink(t, b);
    auto* nb = static_cast<lpg_block*>(mem_realloc(t->a, b, sizeof(lpg_block) + size));
    if (nb == nullptr) {
        link(t, b);  // the old block stays valid and listed
        return nullptr;
    }
    link(t, nb);
    return nb + 1;
}

void lpg_free(lpg_tracker* t, void* p) {
    if (p == nullptr) return;
    // p must be a payload pointer from this tracker, since the header is found by stepping back
    // from it.
    lpg_block* b = static_cast<lpg_block*>(p) - 1;
    unlink(t, b);
    mem_free(t->a, b);
}

// Copies exactly len bytes and adds the terminator itself, so s needs no terminator of its own.
// The scanner uses it to cut names out of its buffer.
char* lpg_strndup(lpg_tracker* t, const char* s, std::uint64_t len) {
    char* out = static_cast<char*>(lpg_alloc(t, len + 1));
    if (out == nullptr) return nullptr;
    std::memcpy(out, s, len);
    out[len] = '\0';
    return out;
}

// Releases whatever is still listed, which lets a reader give up halfway without freeing its
// pieces one by one. Payload pointers obtained earlier are dead afterwards.
void lpg_free_all(lpg_tracker* t) {
    while (t->head != nullptr) {
        lpg_block* b = t->head;
        // The successor is read before the block that stores it is freed.
        t->head = b->next;
        mem_free(t->a, b);
    }
}

// ---------------------------------------------------------------- scanner

namespace {

constexpr std::int64_t kFirstBuffer = 16384;
constexpr std::size_t kReadChunk = 8192;

bool is_white(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\n'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_name_start(int c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    // The test c > 0 matters twice: strchr would find the terminator for a zero byte, and at()
    // reports the end of input as -1. Bytes from 128 up are not name characters.
    return c > 0 && c < 128 && std::strchr("!\"#$%&'(),;?@_`{}~", c) != nullptr;
}
// Digits and the period may continue a name but not start one, so "x1.2" is one name while "1x" is
// not.
bool is_name_char(int c) { return is_name_start(c) || is_digit(c) || c == '.'; }
int lower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

void fatal(lpg_scanner* sc, const char* msg) {
    // The first fatal message is kept; later ones, often consequences of it, are dropped.
    if (sc->st->fatal) return;
    sc->st->fatal = 1;
    std::strncpy(sc->st->fatalmsg, msg, sizeof sc->st->fatalmsg - 1);
    // strncpy writes no terminator when the message fills the space, so the last byte is set by
    // hand.
    sc->st->fatalmsg[sizeof sc->st->fatalmsg - 1] = '\0';
}

// Makes room and reads the next chunk; false at the end of the input or on
// a failure (fatal flag or the stream's status set).
bool refill(lpg_scanner* sc) {
    if (sc->eof || sc->st->fatal) return false;
    // Slides the current token to the front of the buffer. Offsets counted from sc->start stay
    // right, but a pointer into the buffer does not, which is why the matching helpers pass
    // offsets around.
    if (sc->start > 0) {
        std::memmove(sc->buf, sc->buf + sc->start, static_cast<std::size_t>(sc->end - sc->start));
        sc->end -= sc->start;
        sc->start = 0;
    }
    // Sliding comes first, so growth happens only when the token itself leaves less than a chunk
    // free. With cap 16384 and 10000 bytes held, 6384 remain and cap becomes 32768.
    if (sc->cap - sc->end < static_cast<std::int64_t>(kReadChunk) && sc->cap - sc->end < sc->cap / 2) {
        // A token longer than the buffer: double it, by an eighth when
        // doubling would pass the int range the buffer sizes keep to.
        std::int64_t next = sc->cap <= INT32_MAX / 2 ? 2 * sc->cap : sc->cap + sc->cap / 8;
        // Doubling from 16384 goes up to 1073741824; the step after that adds an eighth and gives
        // 1207959552.
        if (next > INT32_MAX - 2) {
            fatal(sc, "fatal error - scanner input buffer overflow");
            return false;
        }
        char* nb = static_cast<char*>(lpg_realloc(&sc->st->alloc, sc->buf, static_cast<std::uint64_t>(next) + 2));
        if (nb == nullptr) {
            fatal(sc, "out of dynamic memory in yy_get_next_buffer()");
            return false;
        }
        sc->buf = nb;
        sc->cap = next;
    }
    std::int64_t room = sc->cap - sc->end;
    if (room > static_cast<std::int64_t>(kReadChunk)) room = kReadChunk;
    const std::size_t got = io_stream_read(sc->buf + sc->end, 1, static_cast<std::size_t>(room), sc->s);
    if (got == 0) {
        int err = 0;
        io_stream_error(sc->s, &err);
        // A status set earlier is kept. The stream's sticky error is preferred, and 1426 stands in
        // when it has none.
        if (err != 0 && sc->st->status == 0) sc->st->status = io_stream_sticky_error(sc->s) != 0 ? io_stream_sticky_error(sc->s) : 1426;
        // Set after a failed read too, so later calls stop at the top of refill and do not read
        // the stream again.
        sc->eof = true;
        return false;
    }
    sc->end += static_cast<std::int64_t>(got);
    return true;
}

// The byte i after the token start, -1 past the end of the input.
inline int at(lpg_scanner* sc, std::int64_t i) {
    // A loop, because one read may deliver fewer bytes than the offset asks for.
    while (sc->start + i >= sc->end)
        if (!refill(sc)) return -1;
    // The cast keeps a byte of 0xFF at 255, distinct from the -1 that marks the end of input.
    return static_cast<unsigned char>(sc->buf[sc->start + i]);
}

// Passes over blanks only, so a rule using it stays on its line; whites also crosses tabs and line
// ends.
std::int64_t spaces(lpg_scanner* sc, std::int64_t i) {
    while (at(sc, i) == ' ') ++i;
    return i;
}
std::int64_t whites(lpg_scanner* sc, std::int64_t i) {
    while (is_white(at(sc, i))) ++i;
    return i;
}

// The end of a number starting at i, or -1.
std::int64_t number_at(lpg_scanner* sc, std::int64_t i) {
    // Accepts "12", "12." and ".5", but not a lone period. The result is the offset just past the
    // number, as in the other helpers that return an end.
    std::int64_t k = i;
    if (is_digit(at(sc, k))) {
        while (is_digit(at(sc, k))) ++k;
        if (at(sc, k) == '.') {
            ++k;
            while (is_digit(at(sc, k))) ++k;
        }
    } else if (at(sc, k) == '.' && is_digit(at(sc, k + 1))) {
        k += 1;
        while (is_digit(at(sc, k))) ++k;
    } else {
        return -1;
    }
    const int e = at(sc, k);
    if (e == 'e' || e == 'E') {
        // The exponent is tried on a separate offset and taken only if a digit follows. "2e3" ends
        // at 3, whereas "2e" ends at 1 and leaves the "e" to be read as a name.
        std::int64_t x = k + 1;
        if (at(sc, x) == '+' || at(sc, x) == '-') ++x;
        if (is_digit(at(sc, x))) {
            while (is_digit(at(sc, x))) ++x;
            k = x;
        }
    }
    return k;
}

std::int64_t name_at(lpg_scanner* sc, std::int64_t i) {
    if (!is_name_start(at(sc, i))) return -1;
    ++i;
    while (is_name_char(at(sc, i))) ++i;
    return i;
}

// The end of a word matched without regard to case, or -1.
std::int64_t word_at(lpg_scanner* sc, std::int64_t i, const char* w) {
    // The word w must be given in lower case, since only the input side is folded. A space in w
    // stands for exactly one space in the input.
    for (; *w; ++w, ++i) {
        if (*w == ' ') {
            if (at(sc, i) != ' ') return -1;
        } else if (lower(at(sc, i)) != *w) {
            return -1;
        }
    }
    return i;
}

// The longest of several spellings.
std::int64_t words_at(lpg_scanner* sc, std::initializer_list<const char*> ws) {
    // Tries each spelling from the token start. For "minimum" both "min" and "minimum" fit, and
    // the end 7 beats 3.
    std::int64_t best = -1;
    for (const char* w : ws) {
        const std::int64_t e = word_at(sc, 0, w);
        if (e > best) best = e;
    }
    return best;
}

locale_t c_locale() {
    // Created once and kept for the life of the process. It fixes the period as decimal point
    // whatever locale the host program has set; convert uses plain strtod if it could not be made.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

// Converts text[0, len) with the C library under the "C" locale; false when
// nothing converts or the value is out of range.
bool convert(const char* text, std::size_t len, double* v) {
    char tmp[128];
    char* big = nullptr;
    char* p = tmp;
    // 127 characters and the terminator still fit the local array; longer text goes to the heap.
    // The copy is needed because the text may go on after len, as with the coefficient in "3x".
    if (len >= sizeof tmp) {
        big = static_cast<char*>(std::malloc(len + 1));
        if (big == nullptr) return false;
        p = big;
    }
    std::memcpy(p, text, len);
    p[len] = '\0';
    char* endp = nullptr;
    errno = 0;
    locale_t loc = c_locale();
    *v = loc != static_cast<locale_t>(0) ? strtod_l(p, &endp, loc) : std::strtod(p, &endp);
    // Only some leading part has to convert, so callers may pass trailing white space or a closing
    // parenthesis.
    const bool ok = endp != p && errno != ERANGE;
    std::free(big);
    return ok;
}

void conversion_failed(lpg_scanner* sc) {
    // Recorded as a status, not as a fatal error: scanning goes on, and an earlier status is kept.
    if (sc->st->status == 0) sc->st->status = 1427;
}

lpg_term* make_term(lpg_scanner* sc, double coef, const char* name, std::int64_t len) {
    lpg_term* t = static_cast<lpg_term*>(lpg_alloc(&sc->st->alloc, sizeof(lpg_term)));
    if (t == nullptr) return nullptr;
    t->coef = coef;
    t->len = len;
    // The name gets its own copy because the next scan may move or overwrite the buffer. If the
    // copy fails the term is released too, so the caller gets a whole term or null.
    t->name = lpg_strndup(&sc->st->alloc, name, static_cast<std::uint64_t>(len));
    if (t->name == nullptr) {
        lpg_free(&sc->st->alloc, t);
        return nullptr;
    }
    return t;
}

// Rule lengths at the current position; the longest wins, then the earlier.
struct match {
    std::int64_t len = 0;
    int rule = 0;
    // The strict comparison makes the order of the calls the tie-break: "free" fits both R_FREE
    // and R_NAME at length 4 and stays R_FREE, while "freeze" goes to R_NAME with 6. A length of
    // -1 or 0 changes nothing.
    void offer(std::int64_t l, int r) {
        if (l > len) len = l, rule = r;
    }
};

// The values only identify rules; precedence comes from the order in which longest offers them.
enum : int {
    R_COMMENT = 1, R_BLANK, R_MIN, R_MAX, R_END, R_SUBJECT, R_ST, R_SUCH, R_LAZY, R_CUTS, R_BOUNDS, R_GEN,
    R_INT, R_BIN, R_SEMI, R_SOS, R_SOS1, R_SOS2, R_FREE, R_PINF, R_MINF, R_NUMBER, R_TERM, R_MEMBER, R_PWL,
    R_BREAK, R_LABEL, R_IND, R_NAME = 34, R_EQ, R_MINUS, R_PLUS, R_TIMES, R_LBR, R_RBR, R_RBR_HALF, R_SQUARE,
    R_LE, R_LE2, R_GE, R_GE2, R_NEWLINE, R_OTHER
};

// Takes the white space after the keyword, line ends included, into the token. No newline token
// follows "minimize" at the end of a line, and the added length also beats R_NAME.
std::int64_t keyword_white(lpg_scanner* sc, std::initializer_list<const char*> ws) {
    const std::int64_t e = words_at(sc, ws);
    return e < 0 ? -1 : whites(sc, e);
}

// Indicator heads: name, "=", an optional 0 or 1, an arrow.
std::int64_t head_at(lpg_scanner* sc, std::int64_t* name_end, int* digit, int* type) {
    // For "x1 = 1 -> " name_end is 2, digit 1 and type 1, and the result is 10. Without a 0 or 1
    // before the arrow digit stays -1.
    const std::int64_t n = name_at(sc, 0);
    if (n < 0) return -1;
    std::int64_t k = spaces(sc, n);
    if (at(sc, k) != '=') return -1;
    k = spaces(sc, k + 1);
    *digit = -1;
    if (at(sc, k) == '0' || at(sc, k) == '1') {
        *digit = at(sc, k) - '0';
        k = spaces(sc, k + 1);
    }
    if (at(sc, k) == '-' && at(sc, k + 1) == '>') {
        *type = 1, k += 2;
    } else if (at(sc, k) == '<' && at(sc, k + 1) == '-' && at(sc, k + 2) == '>') {
        *type = 3, k += 3;
    } else if (at(sc, k) == '<' && at(sc, k + 1) == '-') {
        *type = 2, k += 2;
    } else {
        return -1;
    }
    *name_end = n;
    return whites(sc, k);
}

// Measures the rules that can begin with the first byte and returns the best one without consuming
// anything. The helpers may refill and move the buffer, so no pointer into it may be held across
// this call.
match longest(lpg_scanner* sc) {
    match m;
    const int c = at(sc, 0);
    if (c == '\\') {
        // Stops before the line end, which then comes out as its own newline token.
        std::int64_t k = 1;
        while (at(sc, k) >= 0 && at(sc, k) != '\n') ++k;
        m.offer(k, R_COMMENT);
        return m;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f') {
        m.offer(1, R_BLANK);
        return m;
    }
    if (c == '\n') {
        m.offer(1, R_NEWLINE);
        return m;
    }
    // Set once an SOS or PWL section keyword has been scanned. It turns on the member and
    // breakpoint rules and turns off the coefficient-name rule.
    const bool sospwl = sc->cond == 1;
    if (is_name_start(c)) {
        // Keywords are offered ahead of labels and names, but length decides first: in "min: x"
        // the keyword takes 3 characters and the label 5, so "min" is a label there.
        m.offer(keyword_white(sc, {"min", "minimize", "minimum"}), R_MIN);
        m.offer(keyword_white(sc, {"max", "maximize", "maximum"}), R_MAX);
        m.offer(words_at(sc, {"end"}), R_END);
        m.offer(keyword_white(sc, {"subject to"}), R_SUBJECT);
        m.offer(keyword_white(sc, {"st", "s.t."}), R_ST);
        m.offer(keyword_white(sc, {"such that"}), R_SUCH);
        m.offer(keyword_white(sc, {"lazy constraints"}), R_LAZY);
        m.offer(keyword_white(sc, {"user cuts"}), R_CUTS);
        m.offer(words_at(sc, {"bound", "bounds"}), R_BOUNDS);
        m.offer(words_at(sc, {"gen", "general", "generals"}), R_GEN);
        m.offer(words_at(sc, {"int", "integer", "integers"}), R_INT);
        m.offer(words_at(sc, {"bin", "binary", "binaries"}), R_BIN);
        m.offer(words_at(sc, {"semi", "semis", "semi-continuous"}), R_SEMI);
        m.offer(words_at(sc, {"sos"}), R_SOS);
        // Unlike the keywords, this needs a capital S. "S1::" has length 4 and so beats the label
        // "S1:" with 3.
        if (c == 'S' && (at(sc, 1) == '1' || at(sc, 1) == '2')) {
            const std::int64_t k = spaces(sc, 2);
            if (at(sc, k) == ':' && at(sc, k + 1) == ':') m.offer(k + 2, at(sc, 1) == '1' ? R_SOS1 : R_SOS2);
        }
        m.offer(words_at(sc, {"free"}), R_FREE);
        m.offer(words_at(sc, {"inf", "infinity"}), R_PINF);
        const std::int64_t n = name_at(sc, 0);
        if (sospwl) {
            std::int64_t k = spaces(sc, n);
            if (at(sc, k) == ':') {
                k = spaces(sc, k + 1);
                if (at(sc, k) == '-') ++k;
                const std::int64_t e = number_at(sc, k);
                // Longer than the label for the same text: "x1: 3" gives 5 against 4. When no
                // number follows the colon, the label rule wins instead.
                if (e > 0) m.offer(whites(sc, e), R_MEMBER);
            }
        }
        m.offer(words_at(sc, {"pwl"}), R_PWL);
        // A parenthesis is a name character, so breakpoints are handled in this branch. "(1,2)" is
        // also a name of length 5, and R_BREAK wins only because it is offered before R_NAME.
        if (sospwl && c == '(') {
            std::int64_t k = spaces(sc, 1);
            const std::int64_t e1 = number_at(sc, k);
            if (e1 > 0) {
                k = spaces(sc, e1);
                if (at(sc, k) == ',') {
                    const std::int64_t e2 = number_at(sc, spaces(sc, k + 1));
                    if (e2 > 0) {
                        k = spaces(sc, e2);
                        if (at(sc, k) == ')') m.offer(whites(sc, k + 1), R_BREAK);
                    }
                }
            }
        }
        {
            const std::int64_t k = spaces(sc, n);
            // The white space after the colon, line ends included, belongs to the token; lpr_scan
            // cuts the name out again.
            if (at(sc, k) == ':') m.offer(whites(sc, k + 1), R_LABEL);
        }
        std::int64_t ne;
        int digit, type;
        // Only the length is used here; lpr_scan reads the name, digit and arrow again from the
        // matched text.
        m.offer(head_at(sc, &ne, &digit, &type), R_IND);
        m.offer(n, R_NAME);
        return m;
    }
    if (is_digit(c) || c == '.') {
        const std::int64_t e = number_at(sc, 0);
        if (e > 0) {
            m.offer(e, R_NUMBER);
            // "3 x1" becomes one term of length 4 instead of the number 3. Only blanks may stand
            // between the two, so a term does not cross a line end.
            if (!sospwl) m.offer(name_at(sc, spaces(sc, e)), R_TERM);
        }
        if (m.len > 0) return m;
        // Reached for a period with no digit after it.
        m.offer(1, R_OTHER);
        return m;
    }
    switch (c) {
        case '+':
            m.offer(word_at(sc, 1, "inf"), R_PINF);
            m.offer(word_at(sc, 1, "infinity"), R_PINF);
            m.offer(1, R_PLUS);
            break;
        case '-':
            m.offer(word_at(sc, 1, "inf"), R_MINF);
            m.offer(word_at(sc, 1, "infinity"), R_MINF);
            m.offer(1, R_MINUS);
            break;
        case '=': {
            m.offer(1, R_EQ);
            const std::int64_t k = spaces(sc, 1);
            // The reversed spellings "=<" and "=>" give the same tokens as "<=" and ">=", with
            // blanks allowed between the two characters.
            if (at(sc, k) == '<') m.offer(k + 1, R_LE2);
            if (at(sc, k) == '>') m.offer(k + 1, R_GE2);
            break;
        }
        case '*': m.offer(1, R_TIMES); break;
        case '[': m.offer(whites(sc, 1), R_LBR); break;
        case ']': {
            m.offer(whites(sc, 1), R_RBR);
            std::int64_t k = spaces(sc, 1);
            if (at(sc, k) == '/') {
                k = spaces(sc, k + 1);
                // "] / 2" is taken whole, ahead of the plain bracket, so the parser sees the
                // halving as part of the closing bracket.
                if (at(sc, k) == '2') m.offer(whites(sc, k + 1), R_RBR_HALF);
            }
            break;
        }
        case '^': {
            const std::int64_t k = spaces(sc, 1);
            // Only the exponent 2 is known. For "^3" the offer of 0 is ignored, and the caret goes
            // out alone as R_OTHER.
            m.offer(at(sc, k) == '2' ? k + 1 : 0, R_SQUARE);
            if (m.len == 0) m.offer(1, R_OTHER);
            break;
        }
        case '<': {
            m.offer(1, R_LE);
            const std::int64_t k = spaces(sc, 1);
            if (at(sc, k) == '=') m.offer(k + 1, R_LE);
            break;
        }
        case '>': {
            m.offer(1, R_GE);
            const std::int64_t k = spaces(sc, 1);
            if (at(sc, k) == '=') m.offer(k + 1, R_GE);
            break;
        }
        default: m.offer(1, R_OTHER); break;
    }
    return m;
}

}  // namespace

// Returns 0 with the scanner in *out, or 1 with errno set. Scanner and buffer both come from the
// state's tracker, so lpg_free_all releases them as well.
int lpg_scanner_create(lpg_state* st, io_stream* s, lpg_scanner** out) {
    if (out == nullptr) {
        errno = EINVAL;
        return 1;
    }
    *out = nullptr;
    auto* sc = static_cast<lpg_scanner*>(lpg_alloc(&st->alloc, sizeof(lpg_scanner)));
    if (sc == nullptr) {
        errno = ENOMEM;
        return 1;
    }
    *sc = lpg_scanner{};
    sc->st = st;
    sc->s = s;
    // The two extra bytes are not counted in cap. They leave room for the end mark when a token
    // reaches the last byte of a full buffer.
    sc->buf = static_cast<char*>(lpg_alloc(&st->alloc, kFirstBuffer + 2));
    if (sc->buf == nullptr) {
        lpg_free(&st->alloc, sc);
        errno = ENOMEM;
        return 1;
    }
    sc->cap = kFirstBuffer;
    *out = sc;
    return 0;
}

// The buffer goes first, as its address is held in the scanner. Clearing *sc makes a second call
// do nothing.
void lpg_scanner_free(lpg_state* st, lpg_scanner** sc) {
    if (*sc == nullptr) return;
    lpg_free(&st->alloc, (*sc)->buf);
    lpg_free(&st->alloc, *sc);
    *sc = nullptr;
}

// The text ends at the current token only while its end mark is in place, that is until the next
// lpr_scan.
const char* lpg_token_text(const lpg_scanner* sc) { return sc->buf != nullptr ? sc->buf + sc->start : ""; }

// Returns the next token code, 0 at the end of input, or -1 after a fatal error. Names, terms and
// heads placed in value are tracker allocations apart from the buffer, so they outlive the token.
int lpr_scan(lpg_value* value, lpg_scanner* sc) {
    lpg_state* st = sc->st;
    value->xy[0] = value->xy[1] = 0.0;
    // Put back the byte the previous token's end mark replaced.
    if (sc->toklen > 0) {
        sc->buf[sc->start + sc->toklen] = sc->held;
        // The token is consumed here and not when it was returned, so its text stays readable
        // between the calls.
        sc->start += sc->toklen;
        sc->toklen = 0;
    }
    for (;;) {
        if (st->fatal) return -1;
        if (at(sc, 0) < 0) {
            if (st->fatal) return -1;
            // Makes the token text empty at the end. A read error also arrives here and returns 0;
            // only st->status tells it from a normal end.
            sc->buf[sc->start] = '\0';
            return 0;
        }
        const match m = longest(sc);
        // A failed refill looks like the end of input to the rules and may have cut the match
        // short, so the result is dropped.
        if (st->fatal) return -1;
        if (m.len <= 0) {
            fatal(sc, "fatal flex scanner internal error--no action found");
            return -1;
        }
        if (m.rule == R_COMMENT || m.rule == R_BLANK) {
            sc->start += m.len;
            continue;
        }
        // Taken only now, because longest may have moved or reallocated the buffer. From here to
        // the return nothing refills it.
        char* text = sc->buf + sc->start;
        const std::int64_t len = m.len;
        // Keywords, labels and other tokens that take in white space can span several lines, so
        // every byte is looked at.
        for (std::int64_t k = 0; k < len; ++k)
            if (text[k] == '\n') ++sc->lineno;
        sc->toklen = len;
        // The byte after the token may be the first of the next one; it is kept here and put back
        // at the start of the next call.
        sc->held = text[len];
        text[len] = '\0';
        lpg_tracker* t = &st->alloc;
        switch (m.rule) {
            case R_MIN: value->i = 1; return kTokObjSense;
            case R_MAX: value->i = -1; return kTokObjSense;
            case R_END: return kTokEnd;
            case R_SUBJECT: case R_ST: case R_SUCH: return kTokSubjectTo;
            case R_LAZY: return kTokLazy;
            case R_CUTS: return kTokUserCuts;
            case R_BOUNDS: return kTokBounds;
            case R_GEN: case R_INT: return kTokGenerals;
            case R_BIN: return kTokBinaries;
            case R_SEMI: return kTokSemis;
            // From here on "x1: 3" is a member and not a label with a number. Nothing in the
            // scanner sets the condition back.
            case R_SOS: sc->cond = 1; return kTokSos;
            case R_SOS1: return kTokSos1;
            case R_SOS2: return kTokSos2;
            case R_FREE: return kTokFree;
            case R_PINF: return kTokPlusInf;
            case R_MINF: return kTokMinusInf;
            case R_NUMBER:
                if (!convert(text, static_cast<std::size_t>(len), &value->d)) {
                    conversion_failed(sc);
                    value->d = 0.0;
                }
                return kTokNumber;
            case R_TERM: {
                double coef = 0.0;
                std::int64_t k = 0;
                if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
                    // Never read as hexadecimal: zero times the name from x.
                    k = 1;
                } else {
                    const char* p = text;
                    while (is_digit(*p) || *p == '.' ) ++p;
                    // Splits the coefficient from the name by the same exponent test as number_at.
                    // "2.5e3 x" splits after 5 characters, and "2e" gives the coefficient 2 and
                    // the name "e".
                    if ((*p == 'e' || *p == 'E') && (is_digit(p[1]) || ((p[1] == '+' || p[1] == '-') && is_digit(p[2])))) {
                        p += (p[1] == '+' || p[1] == '-') ? 2 : 1;
                        while (is_digit(*p)) ++p;
                    }
                    if (!convert(text, static_cast<std::size_t>(p - text), &coef)) {
                        conversion_failed(sc);
                        // The token is still returned. A null term stands for a failed conversion
                        // or for lack of memory.
                        value->term = nullptr;
                        return kTokTerm;
                    }
                    k = p - text;
                    while (text[k] == ' ') ++k;
                }
                value->term = make_term(sc, coef, text + k, len - k);
                return kTokTerm;
            }
            case R_MEMBER: {
                std::int64_t n = 0;
                while (text[n] != ' ' && text[n] != ':') ++n;
                // A colon cannot be part of a name, so the first one is the separator. For "x1 :
                // 3" the name is "x1" and the weight 3.
                const char* colon = std::strchr(text, ':');
                double w = 0.0;
                if (!convert(colon + 1, std::strlen(colon + 1), &w)) {
                    conversion_failed(sc);
                    value->term = nullptr;
                    return kTokSosMember;
                }
                value->term = make_term(sc, w, text, n);
                return kTokSosMember;
            }
            case R_PWL: sc->cond = 1; return kTokPwl;
            case R_BREAK: {
                const char* comma = std::strchr(text, ',');
                // Skips the opening parenthesis and stops at the comma. The second conversion
                // starts after the comma and ends by itself at the closing parenthesis.
                if (!convert(text + 1, static_cast<std::size_t>(comma - text - 1), &value->xy[0]) ||
                    !convert(comma + 1, std::strlen(comma + 1), &value->xy[1]))
                    conversion_failed(sc);
                return kTokBreakpoint;
            }
            case R_LABEL: {
                std::int64_t n = 0;
                while (text[n] != ' ' && text[n] != ':') ++n;
                value->text = lpg_strndup(t, text, static_cast<std::uint64_t>(n));
                return kTokLabel;
            }
            case R_IND: {
                lpg_head* h = static_cast<lpg_head*>(lpg_alloc(t, sizeof(lpg_head)));
                value->head = h;
                if (h == nullptr) return kTokIndicatorHead;
                std::int64_t n = 0;
                while (text[n] != ' ' && text[n] != '=') ++n;
                h->len = n;
                h->name = lpg_strndup(t, text, static_cast<std::uint64_t>(n));
                const char* p = text + n;
                while (*p == ' ' || *p == '=') ++p;
                h->complemented = *p == '1' ? 0 : 1;
                // "<->" also contains "<-", so the longer arrow has to be tested first.
                h->type = std::strstr(p, "<->") != nullptr ? 3 : std::strstr(p, "<-") != nullptr ? 2 : 1;
                // A head without its name is not passed on; value->head is null for either failed
                // allocation.
                if (h->name == nullptr) {
                    lpg_free(t, h);
                    value->head = nullptr;
                }
                return kTokIndicatorHead;
            }
            case R_NAME: value->text = lpg_strndup(t, text, static_cast<std::uint64_t>(len)); return kTokName;
            case R_EQ: return kTokEq;
            case R_MINUS: return kTokMinus;
            case R_PLUS: return kTokPlus;
            case R_TIMES: return kTokTimes;
            case R_LBR: return kTokLBracket;
            case R_RBR: return kTokRBracket;
            case R_RBR_HALF: return kTokRBracketHalf;
            case R_SQUARE: return kTokSquare;
            case R_LE: case R_LE2: return kTokLe;
            case R_GE: case R_GE2: return kTokGe;
            case R_NEWLINE: return kTokNewline;
            default: return kTokOther;
        }
    }
}

}  // namespace zelmo
