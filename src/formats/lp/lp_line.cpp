// LP line output: the line buffer with its 79-column rule, and the texts of
// numbers, labels, terms and senses every LP line is built from.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/channel.hpp"
#include "formats/lp/lp_writer.hpp"
#include "formats/mps/mps_writer.hpp"

namespace zelmo {

namespace {

// The largest piece a writer builds: sign, number, name (255 bytes) and
// the few fixed texts around them.
constexpr std::int64_t kMaxPiece = 640;

void write_text(lpw_line& l, const char* text) {
    if (l.comment) chan_msgstr(l.env, l.channel, "\\");
    chan_msgstr(l.env, l.channel, text);
}

}  // namespace

void lpw_line_init(lpw_line& l, zlmenv* env, zlmchannel* channel, std::int64_t indent, int comment) {
    l.env = env;
    l.channel = channel;
    // A continuation indent beyond half the buffer would leave no room for
    // the pieces; such lines start at the left margin instead.
    l.indent = indent < 0 ? 0 : indent > 512 ? 0 : indent;
    l.length = 0;
    l.comment = comment;
    l.line[0] = '\0';
}

char* lpw_line_end(lpw_line& l) {
    if (l.length + kMaxPiece >= static_cast<std::int64_t>(sizeof l.line)) {
        // Only a line of pieces that never reached the indent can grow this
        // far; it is broken here rather than overrun the buffer.
        const std::int64_t keep = l.length;
        l.line[keep] = '\n';
        l.line[keep + 1] = '\0';
        write_text(l, l.line);
        std::memset(l.line, ' ', static_cast<std::size_t>(l.indent));
        l.length = l.indent;
    }
    return l.line + l.length;
}

void lpw_line_commit(lpw_line& l, std::int64_t p) {
    if (l.length + p >= 80 && l.indent < l.length) {
        char piece[kMaxPiece + 1];
        std::memcpy(piece, l.line + l.length, static_cast<std::size_t>(p));
        l.line[l.length] = '\n';
        l.line[l.length + 1] = '\0';
        write_text(l, l.line);
        std::memset(l.line, ' ', static_cast<std::size_t>(l.indent));
        std::memcpy(l.line + l.indent, piece, static_cast<std::size_t>(p));
        l.length = l.indent + p;
    } else {
        l.length += p;
    }
    l.line[l.length] = '\0';
}

void lpw_line_flush(lpw_line& l) {
    if (l.length <= 0) return;
    l.line[l.length] = '\n';
    l.line[l.length + 1] = '\0';
    write_text(l, l.line);
    l.length = 0;
    l.line[0] = '\0';
}

int lpw_number_abs(char* buf, int datacheck, int* status, double value) {
    return mps_format_number(buf, datacheck, 1, status, std::isnan(value) ? value : std::fabs(value));
}

int lpw_copy_name(char* dest, const char* name) {
    std::size_t n = std::strlen(name);
    if (n > 255) {
        n = 255;
        while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(dest, name, n);
    dest[n] = '\0';
    return static_cast<int>(n);
}

std::int64_t lpw_utf8_chars(const char* s) {
    std::int64_t n = 0;
    for (; *s; ++s)
        if ((static_cast<unsigned char>(*s) & 0xC0) != 0x80) ++n;
    return n;
}

int lpw_put_label(char* dest, std::int64_t width, const char* name) {
    int n = 0;
    dest[n++] = ' ';
    n += lpw_copy_name(dest + n, name);
    dest[n++] = ':';
    while (n < width) dest[n++] = ' ';
    dest[n] = '\0';
    return n;
}

int lpw_term_text(char* buf, int datacheck, const char* name, bool* first, int* status, double coef) {
    int n = 0;
    const bool undefined = std::isnan(coef);
    if (coef < 0 || undefined) {
        buf[n++] = ' ';
        buf[n++] = '-';
    } else if (!*first) {
        buf[n++] = ' ';
        buf[n++] = '+';
    }
    if (undefined || std::fabs(std::fabs(coef) - 1.0) > 1e-13) {
        buf[n++] = ' ';
        n += lpw_number_abs(buf + n, datacheck, status, coef);
    }
    buf[n++] = ' ';
    n += lpw_copy_name(buf + n, name);
    *first = false;
    return n;
}

int lpw_put_sense_rhs(lpw_line& l, char sense, double rhs) {
    char* p = lpw_line_end(l);
    const char* text = sense == 'L' ? " <= " : sense == 'G' ? " >= " : (sense == 'E' || sense == 'R') ? "  = " : "  ? ";
    int n = static_cast<int>(std::strlen(text));
    std::memcpy(p, text, static_cast<std::size_t>(n));
    int status = 0;
    if (rhs == 0.0) {
        p[n++] = '0';
    } else {
        if (rhs < 0) p[n++] = '-';
        n += lpw_number_abs(p + n, l.datacheck, &status, rhs);
    }
    if (status != 0) return status;
    lpw_line_commit(l, n);
    return 0;
}

const char* lpw_name(const char* const* names, std::int64_t i, char letter, char* scratch) {
    if (names != nullptr && names[i] != nullptr) return names[i];
    std::snprintf(scratch, 32, "%c%lld", letter, static_cast<long long>(i + 1));
    return scratch;
}

}  // namespace zelmo
