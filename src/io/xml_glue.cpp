// expat over an io_stream: the document's encoding is sniffed from its
// first bytes, the prolog is fed one character at a time until the
// encoding is settled, and the rest is decoded to UTF-8 by the stream.
#include <expat.h>

// The switch for expat's reparse deferral came with 2.6.0 and as a patch to
// some older releases: a weak reference, NULL when the expat the program
// runs with lacks it.
extern "C" XML_Bool XML_SetReparseDeferralEnabled(XML_Parser parser, XML_Bool enabled) __attribute__((weak));

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "io/stream.hpp"
#include "io/xml.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Upper bound of one body read. The same number goes to XML_GetBuffer and to the stream read, so a
// read cannot outrun the buffer expat lent.
constexpr int kBodyBlock = 4096;

// The four ucs4 members must stay adjacent and in this order: next_prolog_char subtracts ucs4_1234
// from the value to pick a row of its byte-order table.
enum class prolog_decoder { utf8, utf16be, utf16le, ucs4_1234, ucs4_4321, ucs4_2143, ucs4_3412, ebcdic };

// Replays the four sniffed bytes before drawing on the stream. 0 <= pos <= fill <= 4 holds, and
// first[pos..fill) are the bytes read from the stream but not yet fed to expat.
struct sniff_reader {
    unsigned char first[4];
    int pos;
    int fill;
    io_stream* stream;
};

}  // namespace

// State shared by the expat callbacks and run_parse. It lives on xml_parse's stack, so a pointer
// that a handler keeps is dead once the parse returns.
struct xml_context {
    XML_Parser parser;
    // Set once settle has succeeded; this is what moves run_parse from the prolog loop to the body
    // loop.
    int settled;
    io_stream* stream;
    // First nonzero status raised by a callback; it takes precedence over whatever expat reports.
    int status;
    // Points at a string literal from choose_decoder, so nobody frees it.
    const char* detected;
    xml_handlers handlers;
    zlmenv* env;
    mem_allocator* allocator;
    sniff_reader sniff;
};

namespace {

// Returns 0..255, or -1 when the stream gives no byte, whether through its end or a failure.
int sniff_byte(sniff_reader* r) {
    if (r->pos < r->fill) return r->first[r->pos++];
    unsigned char b;
    return io_stream_read(&b, 1, 1, r->stream) == 1 ? b : -1;
}

// The code-page-037 bytes of the 7-bit characters, -1 elsewhere.
struct ebcdic_table {
    int map[256];
    // Inverts e2a, which is indexed by the 7-bit character and holds its code-page byte. Filling
    // the map with -1 first makes every byte that no wanted character claims read as "no
    // character".
    ebcdic_table() {
        static const unsigned char e2a[128] = {
            0x00, 0x01, 0x02, 0x03, 0x37, 0x2D, 0x2E, 0x2F, 0x16, 0x05, 0x25, 0x0B, 0x0C, 0x0D,
            0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x3C, 0x3D, 0x32, 0x26, 0x18, 0x19, 0x3F, 0x27,
            0x1C, 0x1D, 0x1E, 0x1F, 0x40, 0x5A, 0x7F, 0x7B, 0x5B, 0x6C, 0x50, 0x7D, 0x4D, 0x5D,
            0x5C, 0x4E, 0x6B, 0x60, 0x4B, 0x61, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7,
            0xF8, 0xF9, 0x7A, 0x5E, 0x4C, 0x7E, 0x6E, 0x6F, 0x7C, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5,
            0xC6, 0xC7, 0xC8, 0xC9, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xE2,
            0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xBA, 0xE0, 0xBB, 0xB0, 0x6D, 0x79, 0x81,
            0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96,
            0x97, 0x98, 0x99, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xC0, 0x4F, 0xD0,
            0xA1, 0x07};
        for (int& t : map) t = -1;
        // Only the characters XML text needs: printable ASCII, NUL, tab,
        // line feed, vertical tab, form feed, carriage return and DEL.
        for (int c = 0; c < 128; ++c) {
            const bool wanted = (c >= 0x20 && c < 0x7F) || c == 0 || c == '\t' || c == '\n' ||
                                c == '\v' || c == '\f' || c == '\r' || c == 0x7F;
            if (wanted) map[e2a[c]] = c;
        }
        // The inversion gives each character a single byte, so this second byte for '|' has to be
        // added by hand after the loop.
        map[0x6A] = '|';
    }
};

// The code-page-037 bytes of the 7-bit characters, -1 elsewhere.
int ebcdic_char(int b) {
    // Built once, on the first call; later calls only index it. b must be 0..255, which is why the
    // caller filters out -1 beforehand.
    static const ebcdic_table table;
    return table.map[b];
}

// Decodes one character from the sniffed bytes and then the stream. A result of -1 means end of
// input, a failed read or a character the decoder does not take; run_parse treats them alike and
// ends the document.
int next_prolog_char(sniff_reader* r, prolog_decoder d) {
    switch (d) {
        case prolog_decoder::utf8: {
            int b = sniff_byte(r);
            // Passes on ASCII, and also the -1 of an exhausted reader.
            if (b < 0xC0) return b;
            int more, payload;
            if (b < 0xE0) more = 1, payload = b & 0x1F;
            else if (b < 0xF0) more = 2, payload = b & 0x0F;
            else if (b < 0xF8) more = 3, payload = b & 0x07;
            else if (b < 0xFC) more = 4, payload = b & 0x03;
            else more = 5, payload = b & 0x01;
            // Each following byte adds its low six bits: C3 A9 starts with payload 3 and gives (3
            // << 6) | 0x29 = 0xE9.
            for (int k = 0; k < more; ++k) {
                int c = sniff_byte(r);
                if (c < 0) return -1;
                payload = (payload << 6) | (c & 0x3F);
            }
            return payload;
        }
        case prolog_decoder::utf16be:
        case prolog_decoder::utf16le: {
            auto unit = [&]() -> int {
                // The declarators are evaluated left to right, so b0 is the earlier byte in the
                // stream. The bytes 3C 00 make 0x3C for utf16le and 0x3C00 for utf16be.
                int b0 = sniff_byte(r), b1 = sniff_byte(r);
                if (b0 < 0 || b1 < 0) return -1;
                return d == prolog_decoder::utf16be ? (b0 << 8) | b1 : (b1 << 8) | b0;
            };
            int u = unit();
            if (u < 0 || u < 0xD800) return u;
            int v = unit();
            if (v < 0) return -1;
            // Joins a surrogate pair with one constant, 0xD800 * 1024 + 0xDC00 - 0x10000. For D83D
            // DE00 that is 55357 * 1024 + 56832 - 56613888 = 128512, or 0x1F600.
            return u * 1024 + v - 56613888;
        }
        case prolog_decoder::ebcdic: {
            int b = sniff_byte(r);
            return b < 0 ? -1 : ebcdic_char(b);
        }
        // Serves the four ucs4 members, which differ only in the order of their bytes.
        default: {
            int b[4];
            for (int& x : b)
                if ((x = sniff_byte(r)) < 0) return -1;
            static const int order[4][4] = {{0, 1, 2, 3}, {3, 2, 1, 0}, {1, 0, 3, 2}, {2, 3, 0, 1}};
            const int* o = order[static_cast<int>(d) - static_cast<int>(prolog_decoder::ucs4_1234)];
            // Byte k of the stream has significance o[k] (0 = most significant).
            std::uint32_t v = 0;
            // With ucs4_2143 the bytes 00 00 3C 00 put 3C at k = 2, where o[2] = 3 gives a shift
            // of 0, so v is 0x3C.
            for (int k = 0; k < 4; ++k) v |= static_cast<std::uint32_t>(b[k]) << (8 * (3 - o[k]));
            return v > 127 ? -1 : static_cast<int>(v);
        }
    }
}

// Needs four readable bytes at b. It sets the prolog decoder, the encoding name that settle falls
// back on, and how many byte-order-mark bytes to drop before feeding expat.
void choose_decoder(const unsigned char* b, prolog_decoder* d, const char** detected, int* skip) {
    // Packed with the first byte on top whatever the host's byte order, so the constants below
    // read in file order.
    const std::uint32_t w = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                            (std::uint32_t{b[2]} << 8) | b[3];
    const std::uint32_t h16 = w >> 16, h24 = w >> 8;
    struct row {
        bool hit;
        prolog_decoder dec;
        const char* name;
        int skip;
    };
    // Order matters: the first hit wins. The four-byte marks must precede the two-byte ones,
    // because FF FE 00 00 also passes the UTF-16LE test. Rows with skip 0 recognise the opening
    // characters of the markup itself, which still have to be fed.
    const row rows[] = {
        {w == 0x0000FEFFu, prolog_decoder::ucs4_1234, "UTF-32BE", 4},
        {w == 0xFFFE0000u, prolog_decoder::ucs4_4321, "UTF-32LE", 4},
        {w == 0x0000FFFEu, prolog_decoder::ucs4_2143, "UNKNON", 4},
        {w == 0xFEFF0000u, prolog_decoder::ucs4_3412, "UNKNON", 4},
        {(h16 & 0xFEFFu) == 0xFEFFu, prolog_decoder::utf16be, "UTF-16BE", 2},
        {(h16 & 0xFFFEu) == 0xFFFEu, prolog_decoder::utf16le, "UTF-16LE", 2},
        {(h24 & 0xEFBBBFu) == 0xEFBBBFu, prolog_decoder::utf8, "UTF-8", 3},
        {w == 0x0000003Cu, prolog_decoder::ucs4_1234, "UTF-32BE", 0},
        {w == 0x00003C00u, prolog_decoder::ucs4_2143, "UNKNON", 0},
        {w == 0x003C0000u, prolog_decoder::ucs4_3412, "UNKNON", 0},
        {w == 0x3C000000u, prolog_decoder::ucs4_4321, "UTF-32LE", 0},
        {w == 0x003C003Fu, prolog_decoder::utf16be, "UTF-16BE", 0},
        {w == 0x3C003F00u, prolog_decoder::utf16le, "UTF-16LE", 0},
        {w == 0x3C3F786Du, prolog_decoder::utf8, "UTF-8", 0},
        {w == 0x4C6FA794u, prolog_decoder::ebcdic, "UNKNON", 0},
    };
    for (const row& r : rows) {
        if (r.hit) {
            *d = r.dec;
            *detected = r.name;
            *skip = r.skip;
            return;
        }
    }
    *d = prolog_decoder::utf8;
    *detected = "UTF-8";
    *skip = 0;
}

// Folds ASCII letters only, independent of the locale.
bool same_text_nocase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    // The loop stops when either text ends, so equality needs both to have ended: "UTF-8" and
    // "UTF-80" differ here.
    return *a == *b;
}

// Gives the stream its encoding; the sniffed bytes not yet fed go back in
// front of the stream's unread bytes first.
int settle(xml_context* c, const char* encoding) {
    // An empty or absent declared name falls back to the sniffed one. The check below then turns a
    // declared "utf-16" into "UTF-16LE" if that was detected, but leaves it alone if the detected
    // name is outside the family.
    const char* enc = encoding != nullptr && encoding[0] != '\0' ? encoding : c->detected;
    // A declaration naming the UTF-16 or UTF-32 family without its byte
    // order means the order already found from the byte-order mark.
    if ((same_text_nocase(enc, "UTF-16") && std::strncmp(c->detected, "UTF-16", 6) == 0) ||
        (same_text_nocase(enc, "UTF-32") && std::strncmp(c->detected, "UTF-32", 6) == 0))
        enc = c->detected;
    // Must come after the fallback, since that is where choose_decoder's marker can get in.
    if (std::strcmp(enc, "UNKNON") == 0) enc = "UTF-8";
    sniff_reader* r = &c->sniff;
    if (r->pos < r->fill) {
        // For a document starting "<a>x", the start tag completes after three bytes, so the "x" is
        // returned to the stream. Without this the body would lose it.
        int st = io_stream_unread(c->stream, r->first + r->pos, static_cast<std::size_t>(r->fill - r->pos));
        if (st != 0) return st;
        // Marks the sniffed bytes as consumed, so that they cannot be handed back a second time.
        r->pos = r->fill;
    }
    int st = io_stream_set_encoding(c->stream, enc);
    if (st == 0) c->settled = 1;
    return st;
}

// Keeps the first status, because expat may still deliver a few callbacks after a stop, such as
// the end of an empty element. XML_FALSE makes the stop final rather than a suspension.
void stop_with(xml_context* c, int status) {
    if (c->status == 0) c->status = status;
    XML_StopParser(c->parser, XML_FALSE);
}

void XMLCALL on_decl(void* ud, const XML_Char* version, const XML_Char* encoding, int) {
    auto* c = static_cast<xml_context*>(ud);
    // expat passes a null version for the text declaration of an external entity, which says
    // nothing about the main document's encoding.
    if (version == nullptr || c->settled) return;
    int st = settle(c, encoding);
    if (st != 0) stop_with(c, st);
}

void XMLCALL on_start(void* ud, const XML_Char* name, const XML_Char** attrs) {
    auto* c = static_cast<xml_context*>(ud);
    // A document without an XML declaration gets here unsettled. The root element is the last
    // chance to settle, with the sniffed encoding.
    if (!c->settled) {
        int st = settle(c, nullptr);
        if (st != 0) {
            stop_with(c, st);
            return;
        }
    }
    if (c->handlers.start == nullptr) return;
    const char* n = std::strncmp(name, "zelmo:", 6) == 0 ? name + 6 : name;
    int r = c->handlers.start(c, c->handlers.user, n, attrs);
    if (r != 0) stop_with(c, r);
}

// Does not test handlers.end, because xml_parse registers this callback only when the client
// supplied one; the same goes for on_chars.
void XMLCALL on_end(void* ud, const XML_Char* name) {
    auto* c = static_cast<xml_context*>(ud);
    int r = c->handlers.end(c, c->handlers.user, name);
    if (r != 0) stop_with(c, r);
}

// text is not NUL-terminated, and expat may split one run of characters over several calls.
void XMLCALL on_chars(void* ud, const XML_Char* text, int len) {
    auto* c = static_cast<xml_context*>(ud);
    int r = c->handlers.chars(c, c->handlers.user, text, len);
    if (r != 0) stop_with(c, r);
}

// Turns one multi-byte sequence into its code point: E2 82 AC gives 2, then 0x82, then 0x20AC. The
// lead byte alone fixes how many bytes are read, in line with the lengths declared in the encoding
// map.
int XMLCALL utf8_shaped_convert(void*, const char* s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    int b = p[0];
    if (b < 0xC0) return b;
    int more = b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    int v = b & (b < 0xE0 ? 0x1F : b < 0xF0 ? 0x0F : 0x07);
    for (int k = 1; k <= more; ++k) v = (v << 6) | (p[k] & 0x3F);
    return v;
}

int XMLCALL on_unknown_encoding(void* ud, const XML_Char* name, XML_Encoding* info) {
    auto* c = static_cast<xml_context*>(ud);
    int st = settle(c, name);
    if (st != 0) {
        // Recorded directly, without XML_StopParser: the error return already makes expat fail,
        // and run_parse looks at status first.
        if (c->status == 0) c->status = st;
        return XML_STATUS_ERROR;
    }
    // In expat's map a value of zero or more is the character itself, -2 to -4 announce a sequence
    // of that many bytes for the converter, and -1 marks a byte that cannot start a character.
    for (int i = 0; i < 256; ++i) {
        if (i < 0x80) info->map[i] = i;
        else if (i >= 0xC0 && i <= 0xDF) info->map[i] = -2;
        else if (i >= 0xE0 && i <= 0xEF) info->map[i] = -3;
        else if (i >= 0xF0 && i <= 0xF7) info->map[i] = -4;
        else info->map[i] = -1;
    }
    info->data = nullptr;
    info->convert = utf8_shaped_convert;
    info->release = nullptr;
    return XML_STATUS_OK;
}

// Default when the client gives no error handler but there is an environment, which arrives
// through data. Codes of zero or less are returned without printing.
int print_error_handler(std::int64_t line, int code, const char* message, void* data) {
    if (code <= 0) return code;
    auto* env = static_cast<zlmenv*>(data);
    return err_print(env, code, static_cast<long long>(line), message);
}

int quiet_error_handler(std::int64_t, int code, const char*, void*) { return code; }

// expat's memory handlers receive no user data: the parse's allocator is
// the calling thread's for the duration of xml_parse. A thread_local of this
// file serves, so parsing needs no process-wide set-up first.
thread_local mem_allocator* t_parse_allocator = nullptr;

mem_allocator* parse_allocator() {
    return t_parse_allocator != nullptr ? t_parse_allocator : mem_global_allocator;
}
void* XMLCALL tls_malloc(size_t n) { return mem_alloc(parse_allocator(), n); }
// expat may call this with a null block, meaning a plain allocation, so that case goes to
// mem_alloc.
void* XMLCALL tls_realloc(void* p, size_t n) {
    return p == nullptr ? mem_alloc(parse_allocator(), n) : mem_realloc(parse_allocator(), p, n);
}
void XMLCALL tls_free(void* p) {
    if (p != nullptr) mem_free(parse_allocator(), p);
}

int parse_error(xml_context* c) {
    if (c->env != nullptr)
        return c->handlers.error(xml_current_line(c), kErrXmlParse, "parse error", c->handlers.error_data);
    return kErrXmlParse;
}

// Runs in two phases, and the switch between them happens inside expat callbacks: settle sets
// settled during an XML_Parse call, and the loop notices right after it.
int run_parse(xml_context* c) {
    unsigned char* first = c->sniff.first;
    // A short read fails here, before expat has seen anything.
    if (io_stream_read(first, 1, 4, c->stream) != 4) return kErrFileIo;
    c->sniff.fill = 4;
    prolog_decoder dec;
    int skip;
    choose_decoder(first, &dec, &c->detected, &skip);
    c->sniff.pos = skip;
    // Prolog: one character at a time until the encoding is settled.
    for (;;) {
        int ch = next_prolog_char(&c->sniff, dec);
        XML_Status r;
        if (ch < 0) {
            // A final call with no bytes tells expat the input is over, so a document that ends
            // without a root element comes out as a parse error.
            r = XML_Parse(c->parser, nullptr, 0, XML_TRUE);
        } else {
            char byte = static_cast<char>(ch & 0xFF);
            r = XML_Parse(c->parser, &byte, 1, XML_FALSE);
        }
        // Checked before r because a stopped parser also returns an error, and the handler's own
        // status must not be replaced by the general parse error.
        if (c->status != 0) return c->status;
        if (r != XML_STATUS_OK) return parse_error(c);
        if (ch < 0) return 0;
        if (c->settled) break;
    }
    // Body: the stream decodes, expat parses UTF-8 blocks.
    for (;;) {
        // Lends expat's own memory so the stream decodes straight into it. A buffer is good for
        // one XML_ParseBuffer call, hence a new request on each turn.
        void* buf = XML_GetBuffer(c->parser, kBodyBlock);
        if (buf == nullptr) return kErrNoMemory;
        std::uint64_t n = 0;
        int st = io_read_until(static_cast<char*>(buf), kBodyBlock, &n, c->stream, -1);
        if (st != 0) return st;
        // Only an empty read shows that the input has ended, so the final call carries zero bytes.
        XML_Status r = XML_ParseBuffer(c->parser, static_cast<int>(n), n == 0 ? XML_TRUE : XML_FALSE);
        if (c->status != 0) return c->status;
        if (r != XML_STATUS_OK) return parse_error(c);
        if (n == 0) return 0;
    }
}

// Expands $$ and $(VAR) in one left-to-right pass.
char* expand_vars(mem_allocator* a, const char* text) {
    std::size_t cap = std::strlen(text) + 1;
    std::size_t len = 0;
    char* out = static_cast<char*>(mem_alloc(a, cap));
    if (out == nullptr) return nullptr;
    auto append = [&](const char* s, std::size_t n) -> bool {
        // The extra 1 reserves room for the terminator written at the end. With cap 5, len 0 and a
        // value of 10 characters, 11 are needed and cap doubles to 10, then 20.
        if (len + n + 1 > cap) {
            std::size_t ncap = cap;
            while (len + n + 1 > ncap) ncap *= 2;
            char* p = static_cast<char*>(mem_realloc(a, out, ncap));
            // out still names the old block at this point, and the failure exit of expand_vars
            // frees it.
            if (p == nullptr) return false;
            out = p;
            cap = ncap;
        }
        std::memcpy(out + len, s, n);
        len += n;
        return true;
    };
    const char* p = text;
    bool ok = true;
    while (*p && ok) {
        if (p[0] == '$' && p[1] == '$') {
            ok = append("$", 1);
            p += 2;
        } else if (p[0] == '$' && p[1] == '(') {
            const char* close = std::strchr(p + 2, ')');
            if (close == nullptr) {
                ok = append(p, std::strlen(p));  // unterminated: kept literally
                break;
            }
            const std::size_t nlen = static_cast<std::size_t>(close - (p + 2));
            char* name = static_cast<char*>(mem_alloc(a, nlen + 1));
            if (name == nullptr) {
                ok = false;
                break;
            }
            std::memcpy(name, p + 2, nlen);
            name[nlen] = '\0';
            const char* value = std::getenv(name);
            mem_free(a, name);
            if (value != nullptr && value[0] != '\0') ok = append(value, std::strlen(value));
            p = close + 1;
        } else {
            ok = append(p, 1);
            ++p;
        }
    }
    if (!ok) {
        mem_free(a, out);
        return nullptr;
    }
    out[len] = '\0';
    return out;
}

}  // namespace

int xml_parse(mem_allocator* a, zlmenv* env, io_stream* s, xml_handlers* h) {
    if (a == nullptr) a = env_alloc_of(env);
    // h belongs to the caller. Its error fields are filled with defaults just for the copy into
    // the context and put back before returning.
    const xml_error_fn saved_error = h->error;
    void* const saved_data = h->error_data;
    if (h->error == nullptr) {
        if (env != nullptr) {
            h->error = print_error_handler;
            h->error_data = env;
        } else {
            h->error = quiet_error_handler;
        }
    }
    int status = 0;
    for (const XML_Feature* f = XML_GetFeatureList(); f != nullptr && f->feature != XML_FEATURE_END; ++f) {
        // Names and text go to the handlers as plain char, so an expat built with wider characters
        // is refused before a parser exists.
        if (f->feature == XML_FEATURE_SIZEOF_XML_CHAR && f->value != 1) status = kErrBadArgument;
    }
    if (status == 0) {
        // Saved and restored so that a handler may itself call xml_parse on this thread without
        // the outer parse losing its allocator.
        mem_allocator* prev = t_parse_allocator;
        t_parse_allocator = a;
        static const XML_Memory_Handling_Suite suite = {tls_malloc, tls_realloc, tls_free};
        XML_Parser p = XML_ParserCreate_MM("UTF-8", &suite, nullptr);
        if (p == nullptr) {
            status = kErrNoMemory;
        } else {
            // Value initialisation matters: status, settled and the sniff positions must all start
            // at zero.
            xml_context c{};
            c.parser = p;
            c.stream = s;
            c.handlers = *h;
            c.env = env;
            c.allocator = a;
            c.sniff.stream = s;
            // The prolog is fed one character at a time and each call must
            // be parsed at once, or the declaration would be seen too late.
            // An expat without the switch parses every call at once anyway.
            // Which one is linked shows only at run time (a release may
            // carry the switch as a patch under an older version number),
            // so every build type takes the same road.
            if (&XML_SetReparseDeferralEnabled != nullptr) XML_SetReparseDeferralEnabled(p, XML_FALSE);
            // This handler receives &c through its own argument; the other callbacks get it from
            // XML_SetUserData.
            XML_SetUnknownEncodingHandler(p, on_unknown_encoding, &c);
            XML_SetXmlDeclHandler(p, on_decl);
            // Registered even if the client has no start handler, because on_start also settles
            // the encoding.
            XML_SetStartElementHandler(p, on_start);
            if (h->end != nullptr) XML_SetEndElementHandler(p, on_end);
            if (h->chars != nullptr) XML_SetCharacterDataHandler(p, on_chars);
            XML_SetUserData(p, &c);
            status = run_parse(&c);
            if (c.status != 0) status = c.status;
            // Must run before t_parse_allocator is restored, since expat frees its memory through
            // tls_free and the blocks came from this parse's allocator.
            XML_ParserFree(p);
        }
        t_parse_allocator = prev;
    }
    h->error = saved_error;
    h->error_data = saved_data;
    return status;
}

// Asks the live parser, so it is usable only while xml_parse is running, as in a handler.
std::int64_t xml_current_line(xml_context* ctx) {
    return static_cast<std::int64_t>(XML_GetCurrentLineNumber(ctx->parser));
}

// Accepts names with or without the prefix, so one table serves both the start handler and the end
// handler. The search is linear and case-sensitive, and the first match wins.
int xml_tag_lookup(const char* name, const xml_tag* table) {
    const char* n = std::strncmp(name, "zelmo:", 6) == 0 ? name + 6 : name;
    const xml_tag* t = table;
    for (; t->name != nullptr; ++t)
        if (std::strcmp(t->name, n) == 0) return t->code;
    return t->code;
}

// attrs alternates names and values and ends with a null name. The value returned points into
// expat's data, so copy it if it must outlive the handler call.
const char* xml_attr_get(const char* name, const char* dflt, const char** attrs) {
    if (attrs == nullptr) return dflt;
    for (const char** p = attrs; p[0] != nullptr; p += 2)
        if (std::strcmp(p[0], name) == 0) return p[1];
    return dflt;
}

char* xml_attr_text(mem_allocator* a, const char* text, int) { return expand_vars(a, text); }

// The return value reports memory only; malformed text still returns 0, so callers must look at
// *valid. "12x" stores 12 with *valid 0.
int xml_attr_long(mem_allocator* a, const char* text, int base, int expand, int* valid,
                  std::int64_t* value) {
    char* t;
    if (expand) {
        t = expand_vars(a, text);
    } else {
        const std::size_t n = std::strlen(text);
        t = static_cast<char*>(mem_alloc(a, n + 1));
        if (t != nullptr) std::memcpy(t, text, n + 1);
    }
    if (t == nullptr) return kErrNoMemory;
    // strtoll reports overflow only through errno and never clears it, so a stale error would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    *value = std::strtoll(t, &end, base);
    *valid = errno == 0 && t[0] != '\0' && *end == '\0' ? 1 : 0;
    // Freed only after *valid is computed, because end points into this copy.
    mem_free(a, t);
    return 0;
}

// Same contract as xml_attr_long: 0 is returned for unreadable text too, and *valid requires
// nonempty text consumed to its end.
int xml_attr_double(mem_allocator* a, const char* text, int expand, int* valid, double* value) {
    char* t;
    if (expand) {
        t = expand_vars(a, text);
    } else {
        const std::size_t n = std::strlen(text);
        t = static_cast<char*>(mem_alloc(a, n + 1));
        if (t != nullptr) std::memcpy(t, text, n + 1);
    }
    if (t == nullptr) return kErrNoMemory;
    errno = 0;
    char* end = nullptr;
    *value = io_strtod(t, &end);
    *valid = errno == 0 && t[0] != '\0' && *end == '\0' ? 1 : 0;
    mem_free(a, t);
    return 0;
}

// Works in place and returns a pointer into the buffer: "  ab " gives a pointer to index 2,
// reading "ab". Memory must be freed through the original pointer. Text of blanks only yields the
// empty string at its end.
char* xml_trim(char* text) {
    auto blank = [](char c) {
        return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
    };
    while (blank(*text)) ++text;
    std::size_t n = std::strlen(text);
    while (n > 0 && blank(text[n - 1])) --n;
    text[n] = '\0';
    return text;
}

}  // namespace zelmo
