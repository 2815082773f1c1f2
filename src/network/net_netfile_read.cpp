// The NET format reader: a free-form keyword text naming every node and
// arc. A lexer over whole lines turns the text into tokens; the reader
// walks the header, then sections until ENDNETWORK, creating nodes and arcs
// by name as they are met.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "network/net_file.hpp"
#include "network/network.hpp"
#include "problem/names.hpp"
#include "runtime/memory.hpp"
#include "runtime/text.hpp"

namespace zelmo {

namespace {

// Control runs from net_read_netfile through read_body to one reader per section, and the readers
// pull tokens from the shared net_lexer. The current token lives in the lexer, so a section reader
// hands control back by returning 0 with the token it could not use still current, and read_body
// then decides whether that token may follow. A nonzero return is an error code and ends the read.
// The readers write straight into the network, so what was stored before an error stays in it.
// Arcs are created only in ARCS, while both SUPPLY or DEMAND entries and arc ends create nodes.
constexpr int kParamNodeGrowth = 1046;
constexpr int kParamArcGrowth = 1047;
constexpr int kMaxExponent = 308;
constexpr int kMinExponent = -307;

// The kinds carry no text: "<" and "<=" both give kTokLess, ">" and ">=" both give kTokGreater.
// kTokIllegal is returned with status 0, so it is up to the readers to refuse it by its kind.
enum tok_kind {
    kTokEnd,
    kTokIllegal,
    kTokColon,
    kTokEquals,
    kTokLess,
    kTokGreater,
    kTokArrow,
    kTokNumber,
    kTokName,
    // Keywords.
    kTokArcs,
    kTokBounds,
    kTokDemand,
    kTokSupply,
    kTokObjective,
    kTokEndNetwork,
    kTokNetwork,
    kTokFree,
    kTokMax,
    kTokMin,
};

struct keyword {
    const char* text;
    tok_kind kind;
};

// Matched without regard to case and only against whole tokens. A node or arc therefore cannot be
// called "free" or "Min", since next_token tries this table before it settles for a name.
constexpr keyword kKeywords[] = {
    {"ARCS", kTokArcs},         {"BOUNDS", kTokBounds},     {"DEMAND", kTokDemand},
    {"SUPPLY", kTokSupply},     {"OBJECTIVE", kTokObjective}, {"ENDNETWORK", kTokEndNetwork},
    {"NETWORK", kTokNetwork},   {"FREE", kTokFree},         {"MAX", kTokMax},
    {"MAXIMIZE", kTokMax},      {"MIN", kTokMin},           {"MINIMIZE", kTokMin},
};

// ENDNETWORK is left out because it ends the file instead of opening a section; read_body tests
// for it separately.
bool is_section(tok_kind k) {
    return k == kTokArcs || k == kTokBounds || k == kTokDemand || k == kTokSupply || k == kTokObjective;
}

bool is_blank(unsigned char c) { return c < 128 && ZLMisspacelookup[c] != 0; }
bool is_control(unsigned char c) { return c < 32 || c == 127; }
// The backslash is not in the set, so it opens a comment only where a token could start: "a\b" is
// one name. As "-" ends a name, "n1->n2" splits into name, arrow and name without blanks.
bool ends_name(unsigned char c) {
    return is_blank(c) || is_control(c) || std::strchr("*+-:<=>[]^", c) != nullptr;
}

// Compares n bytes that need no terminator with an upper-case word. The final test refuses mere
// prefixes, so "MA" does not match "MAX", and the test inside the loop keeps a longer token from
// running past the word's end.
bool equal_nocase(const char* a, std::size_t n, const char* upper) {
    for (std::size_t k = 0; k < n; ++k, ++upper)
        if (*upper == '\0' || (a[k] >= 'a' && a[k] <= 'z' ? a[k] - 32 : a[k]) != *upper) return false;
    return *upper == '\0';
}

struct net_lexer {
    zlmenv* env;
    net_line_in in;
    std::size_t pos;  // in the current line
    // The caller's counter, advanced in place by peek; its starting value is the caller's choice.
    std::int64_t* line;
    bool started;
    // peek can only answer -1 for both end of input and failure, so next_token looks here first to
    // tell them apart.
    int status;  // a stream or memory error met while reading on
    // The last token.
    tok_kind kind;
    double value;
    // One buffer reused by names and numbers alike: scanning a number overwrites the last name,
    // while punctuation and keywords leave it alone.
    char* text;  // the name, NUL-terminated
    std::size_t text_cap;
};

// The character under the position, reading the next line when the current
// one is used up; -1 at the end of input. Each line feed passed counts one
// line.
int peek(net_lexer& lx) {
    // A loop, not a single test, so that a line of length zero is passed over as well.
    while (!lx.started || lx.pos >= lx.in.length) {
        if (lx.started && lx.in.length > 0 && lx.in.text[lx.in.length - 1] == '\n') ++*lx.line;
        lx.started = true;
        lx.pos = 0;
        if (net_line_next(&lx.in, &lx.status) == 0) {
            // With the length at zero, a further call at the end of input cannot count the last
            // line twice.
            lx.in.length = 0;
            return -1;
        }
    }
    return static_cast<unsigned char>(lx.in.text[lx.pos]);
}

// Skips blanks and comments (a backslash to the end of its line).
int skip_blanks(net_lexer& lx) {
    for (;;) {
        const int c = peek(lx);
        if (c < 0) return c;
        if (c == '\\') {
            // This also jumps over the line feed, which peek still counts because it looks at the
            // end of the line's text and not at the position.
            lx.pos = lx.in.length;
            continue;
        }
        // A NUL byte is not skipped, whatever the lookup table says of it; next_token then reports
        // it as illegal, being a control character.
        if (c == '\n' || (is_blank(static_cast<unsigned char>(c)) && c != '\0')) {
            ++lx.pos;
            continue;
        }
        return c;
    }
}

// Copies n bytes as the token's text, with room for extra bytes more.
int keep_text(net_lexer& lx, const char* from, std::size_t n, std::size_t extra = 0) {
    // The one extra byte is for the terminator. A first name of 10 bytes allocates 74, which then
    // serves any text of up to 73 bytes without growing again.
    if (n + 1 + extra > lx.text_cap) {
        const std::size_t cap = n + extra + 64;
        auto* grown = static_cast<char*>(lx.text == nullptr ? mem_env_alloc(lx.env, cap)
                                                            : mem_env_realloc(lx.env, lx.text, cap));
        if (grown == nullptr) return ZLMERR_NO_MEMORY;
        lx.text = grown;
        lx.text_cap = cap;
    }
    std::memcpy(lx.text, from, n);
    lx.text[n] = '\0';
    return 0;
}

// A number at the position (a digit or '.'): digits, an optional fraction
// and an optional exponent. An exponent above 308 is refused with the line
// printed from the number on; one below -307 makes the value 0.
int scan_number(net_lexer& lx, double sign) {
    const char* t = lx.in.text;
    const std::size_t start = lx.pos;
    std::size_t p = start;
    auto digit = [&](std::size_t q) { return q < lx.in.length && t[q] >= '0' && t[q] <= '9'; };
    while (digit(p)) ++p;
    if (p < lx.in.length && t[p] == '.') {
        ++p;
        while (digit(p)) ++p;
    }
    const std::size_t mantissa_end = p;
    long exponent = 0;
    // strchr also finds the terminator of its own string, hence the separate test that keeps a NUL
    // byte from counting as an exponent letter.
    if (p < lx.in.length && std::strchr("eEdD", t[p]) != nullptr && t[p] != '\0') {
        std::size_t q = p + 1;
        bool negative = false;
        if (q < lx.in.length && (t[q] == '+' || t[q] == '-')) negative = t[q++] == '-';
        // Without a digit after the letter and sign there is no exponent, and p stays at the end
        // of the mantissa: "5e" is the number 5 followed by the name "e".
        if (digit(q)) {
            while (digit(q)) {
                // Digits stop accumulating once the value reaches 100000, so it stays below a
                // million and cannot overflow however long the exponent is, yet remains far
                // outside the accepted range.
                if (exponent < 100000) exponent = exponent * 10 + (t[q] - '0');
                ++q;
            }
            if (negative) exponent = -exponent;
            p = q;
        }
    }
    if (exponent > kMaxExponent) {
        // The text from the number on, without its line feed.
        std::size_t end = lx.in.length;
        if (end > start && t[end - 1] == '\n') --end;
        if (int rc = keep_text(lx, t + start, end - start); rc != 0) return rc;
        return err_print(lx.env, ZLMERR_BAD_EXPO_RANGE, static_cast<long long>(*lx.line), lx.text);
    }
    // The mantissa and its exponent are converted as one text, so the value
    // is the correctly rounded one.
    double v = 0.0;
    if (exponent >= kMinExponent) {
        // Rewriting the exponent with "e" lets strtod take the D forms too: "1.5d+3" becomes
        // "1.5e3" and gives 1500. The range checks above limit the tail to five characters, such
        // as "e-307".
        char tail[16];
        const int tn = std::snprintf(tail, sizeof tail, "e%ld", exponent);
        if (int rc = keep_text(lx, t + start, mantissa_end - start, static_cast<std::size_t>(tn)); rc != 0)
            return rc;
        std::memcpy(lx.text + (mantissa_end - start), tail, static_cast<std::size_t>(tn) + 1);
        v = std::strtod(lx.text, nullptr);
    }
    lx.value = sign * v;
    lx.kind = kTokNumber;
    lx.pos = p;
    return 0;
}

// INF or INFINITY at the position, as a whole token; 1e20.
bool scan_infinity(net_lexer& lx, double sign) {
    std::size_t p = lx.pos;
    while (p < lx.in.length && !ends_name(static_cast<unsigned char>(lx.in.text[p]))) ++p;
    const std::size_t n = p - lx.pos;
    if (!equal_nocase(lx.in.text + lx.pos, n, "INF") && !equal_nocase(lx.in.text + lx.pos, n, "INFINITY"))
        return false;
    lx.pos = p;
    lx.kind = kTokNumber;
    lx.value = sign * kNetInfBound;
    return true;
}

// On a zero return, kind is set and the position is past the token, except for illegal tokens,
// which are not stepped over. Callers must check the return code before looking at kind.
int next_token(net_lexer& lx) {
    int c = skip_blanks(lx);
    if (lx.status != 0) return lx.status;
    if (c < 0) {
        lx.kind = kTokEnd;
        return 0;
    }
    const char* t = lx.in.text;
    auto at = [&](std::size_t q) { return q < lx.in.length ? static_cast<unsigned char>(t[q]) : 0; };
    switch (c) {
        case ':': lx.kind = kTokColon; ++lx.pos; return 0;
        case '=': lx.kind = kTokEquals; ++lx.pos; return 0;
        case '<':
        case '>':
            lx.kind = c == '<' ? kTokLess : kTokGreater;
            lx.pos += at(lx.pos + 1) == '=' ? 2 : 1;
            return 0;
        default: break;
    }
    // Tested before the sign, or the "-" of an arrow would be taken as the start of a number. The
    // two characters must touch: "- >" is illegal.
    if (c == '-' && at(lx.pos + 1) == '>') {
        lx.kind = kTokArrow;
        lx.pos += 2;
        return 0;
    }
    double sign = 1.0;
    if (c == '+' || c == '-') {
        sign = c == '-' ? -1.0 : 1.0;
        ++lx.pos;
        // Blanks, comments and even line ends may separate a sign from its number. This can load
        // another line, so t may no longer match the current one; every path in this branch
        // returns without using it.
        c = skip_blanks(lx);
        if (lx.status != 0) return lx.status;
        if (c < 0) {
            lx.kind = kTokIllegal;
            return 0;
        }
        if ((c >= '0' && c <= '9') || c == '.') return scan_number(lx, sign);
        if (!scan_infinity(lx, sign)) lx.kind = kTokIllegal;
        return 0;
    }
    if ((c >= '0' && c <= '9') || c == '.') return scan_number(lx, 1.0);
    const auto uc = static_cast<unsigned char>(c);
    if (is_control(uc) || std::strchr("*^[]", c) != nullptr) {
        lx.kind = kTokIllegal;
        return 0;
    }
    std::size_t p = lx.pos;
    while (p < lx.in.length && !ends_name(static_cast<unsigned char>(t[p]))) ++p;
    const std::size_t n = p - lx.pos;
    // Comes before names are considered, so "inf" in any case is always a number and never a node
    // or arc.
    if (scan_infinity(lx, 1.0)) return 0;
    for (const keyword& k : kKeywords)
        if (equal_nocase(t + lx.pos, n, k.text)) {
            lx.kind = k.kind;
            lx.pos = p;
            return 0;
        }
    if (int rc = keep_text(lx, t + lx.pos, n); rc != 0) return rc;
    lx.kind = kTokName;
    lx.pos = p;
    return 0;
}

// ---------------------------------------------------------------- the reader

struct net_reader {
    zlmenv* env;
    zlmnet* net;
    net_lexer lx;
    zlmchannel* warn;
};

int bad_token(net_reader& r) { return err_print(r.env, ZLMERR_BAD_CHAR); }

// Nodes get their indices in order of first mention, whichever section mentions them, and a new
// one is always the last.
int find_or_add_node(net_reader& r, const char* name, std::int32_t* index) {
    *index = names_find(r.net->node_names, name);
    if (*index >= 0) return 0;
    const char* names[1] = {name};
    if (int rc = net_add_nodes(r.env, r.net, 1, nullptr, names); rc != 0) return rc;
    *index = r.net->nnodes - 1;
    return 0;
}

int find_node(net_reader& r, std::int32_t* index) {
    return find_or_add_node(r, r.lx.text, index);
}

// SUPPLY (sign +1) and DEMAND (-1) entries.
int read_supplies(net_reader& r, double sign) {
    for (;;) {
        if (int rc = next_token(r.lx); rc != 0) return rc;
        if (r.lx.kind != kTokName) return 0;
        std::int32_t i = -1;
        if (int rc = find_node(r, &i); rc != 0) return rc;
        // Has to come before the next tokens are read, because the number replaces the name in the
        // lexer's text. Only a nonzero earlier supply is reported, and the new value replaces the
        // old one instead of adding to it.
        if (r.net->nodes[i].supply != 0.0)
            chan_print(r.env, r.warn, "Supply value for node %.255s overridden near line %lld.\n", r.lx.text,
                       static_cast<long long>(*r.lx.line));
        if (int rc = next_token(r.lx); rc != 0 || r.lx.kind != kTokColon) return rc;
        if (int rc = next_token(r.lx); rc != 0 || r.lx.kind != kTokNumber) return rc;
        // The sign turns demand into negative supply: "n : 5" under DEMAND stores -5.
        r.net->nodes[i].supply = sign * r.lx.value;
    }
}

int read_arcs(net_reader& r) {
    zlmnet* net = r.net;
    // A section met without nodes names its first from-node node 0, which
    // stands in as "tmp" until then.
    bool first_from = net->nnodes == 0;
    for (;;) {
        if (int rc = next_token(r.lx); rc != 0) return rc;
        if (r.lx.kind != kTokName) return 0;
        std::int32_t j = names_find(net->arc_names, r.lx.text);
        if (j >= 0) {
            chan_print(r.env, r.warn, "Nodes for arc %.255s overridden near line %lld.\n", r.lx.text,
                       static_cast<long long>(*r.lx.line));
        } else {
            // The arc is created before its ends are read, with both set to node 0, so that node
            // must exist first. For "a1 : n1 -> n2" in an empty network, "tmp" becomes node 0, is
            // renamed n1, n2 is added as node 1, and a1 ends up running from 0 to 1.
            if (first_from && names_find(net->node_names, "tmp") < 0) {
                const char* tmp[1] = {"tmp"};
                if (int rc = net_add_nodes(r.env, net, 1, nullptr, tmp); rc != 0) return rc;
            }
            const std::int32_t zero = 0;
            const char* names[1] = {r.lx.text};
            if (int rc = net_add_arcs(r.env, net, 1, &zero, &zero, nullptr, nullptr, nullptr, names); rc != 0)
                return rc;
            j = net->narcs - 1;
        }
        if (int rc = next_token(r.lx); rc != 0 || r.lx.kind != kTokColon) return rc;
        if (int rc = next_token(r.lx); rc != 0 || r.lx.kind != kTokName) return rc;
        std::int32_t tail = 0;
        if (first_from) {
            const std::int32_t zero = 0;
            const char* names[1] = {r.lx.text};
            if (int rc = net_chg_names(r.env, net, true, 1, &zero, names); rc != 0) return rc;
            first_from = false;
        } else if (int rc = find_node(r, &tail); rc != 0) {
            return rc;
        }
        if (int rc = next_token(r.lx); rc != 0 || r.lx.kind != kTokArrow) return rc;
        if (int rc = next_token(r.lx); rc != 0 || r.lx.kind != kTokName) return rc;
        std::int32_t head = 0;
        if (int rc = find_node(r, &head); rc != 0) return rc;
        // The ends are kept as indices until both nodes exist, so these pointers are formed from
        // the node array as it stands after any additions.
        net->arcs[j].tail = net->nodes + tail;
        net->arcs[j].head = net->nodes + head;
    }
}

// Entries for unknown arcs are still parsed in full and then dropped, so an OBJECTIVE section
// placed before the ARCS section that creates its arcs has no effect on them.
int read_objective(net_reader& r) {
    zlmnet* net = r.net;
    for (;;) {
        if (int rc = next_token(r.lx); rc != 0) return rc;
        if (r.lx.kind != kTokName) return 0;
        const std::int32_t j = names_find(net->arc_names, r.lx.text);
        if (j < 0)
            chan_print(r.env, r.warn, "Ignoring objective for unknown arc %.255s near line %lld.\n", r.lx.text,
                       static_cast<long long>(*r.lx.line));
        else if (net->arcs[j].cost != 0.0)
            chan_print(r.env, r.warn, "Objective value for arc %.255s overridden near line %lld.\n", r.lx.text,
                       static_cast<long long>(*r.lx.line));
        if (int rc = next_token(r.lx); rc != 0 || r.lx.kind != kTokColon) return rc;
        if (int rc = next_token(r.lx); rc != 0 || r.lx.kind != kTokNumber) return rc;
        // Costs are held in minimizing form: under MAX, objsen is -1 and an entry of 3 is stored
        // as -3. read_body must have set objsen by now.
        if (j >= 0) net->arcs[j].cost = r.lx.value * net->objsen;
    }
}

// BOUNDS entries: [number <] arc [FREE | = v | < v | > v]. The token after
// the arc that is none of these starts the next entry.
int read_bounds(net_reader& r) {
    zlmnet* net = r.net;
    if (int rc = next_token(r.lx); rc != 0) return rc;
    for (;;) {
        double lo = 0.0;
        if (r.lx.kind == kTokNumber) {
            lo = r.lx.value;
            if (int rc = next_token(r.lx); rc != 0 || r.lx.kind != kTokLess) return rc;
            if (int rc = next_token(r.lx); rc != 0) return rc;
        }
        if (r.lx.kind != kTokName) return 0;
        const std::int32_t j = names_find(net->arc_names, r.lx.text);
        if (j < 0)
            chan_print(r.env, r.warn, "Ignoring bounds for unknown arc %.255s near line %lld.\n", r.lx.text,
                       static_cast<long long>(*r.lx.line));
        // The name is kept for the warning below; the next token overwrites
        // the lexer's text.
        char* arc_name = nullptr;
        if (j >= 0) {
            const std::size_t n = std::strlen(r.lx.text) + 1;
            arc_name = static_cast<char*>(mem_env_alloc(r.env, n));
            if (arc_name == nullptr) return ZLMERR_NO_MEMORY;
            std::memcpy(arc_name, r.lx.text, n);
        }
        // Each entry sets both bounds afresh from the defaults 0 and infinity. After "x < 10", a
        // later "2 < x" gives 2 to infinity, not 2 to 10, and triggers the warning.
        double lb = lo, ub = kNetInfBound;
        // From here to the release of arc_name, errors are carried in rc instead of returned, so
        // that the copy is freed on every path.
        int rc = next_token(r.lx);
        bool consumed = true;
        if (rc == 0) {
            const tok_kind op = r.lx.kind;
            if (op == kTokFree) {
                lb = -kNetInfBound;
            } else if (op == kTokEquals || op == kTokLess || op == kTokGreater) {
                rc = next_token(r.lx);
                if (rc == 0 && r.lx.kind != kTokNumber) rc = bad_token(r);
                if (rc == 0) {
                    if (op == kTokEquals) lb = ub = r.lx.value;
                    else if (op == kTokLess) ub = r.lx.value;
                    else lb = r.lx.value;
                }
            } else {
                // The token already belongs to what follows and must not be read past: in "x y <
                // 3", x gets 0 to infinity and y starts its own entry with upper bound 3.
                consumed = false;
            }
        }
        if (rc == 0 && j >= 0) {
            net_arc& arc = net->arcs[j];
            // Silent when the old bound is still the default or the new one equals it.
            if ((arc.lb != 0.0 && arc.lb != lb) || (arc.ub != kNetInfBound && arc.ub != ub))
                chan_print(r.env, r.warn, "Bounds for arc %.255s overridden near line %lld.\n", arc_name,
                           static_cast<long long>(*r.lx.line));
            arc.lb = lb;
            arc.ub = ub;
        }
        mem_free_env(r.env, &arc_name);
        if (rc != 0) return rc;
        if (consumed)
            if (int st = next_token(r.lx); st != 0) return st;
    }
}

int read_body(net_reader& r) {
    zlmnet* net = r.net;
    if (int rc = next_token(r.lx); rc != 0) return rc;
    if (r.lx.kind != kTokMax && r.lx.kind != kTokMin) return bad_token(r);
    net->objsen = r.lx.kind == kTokMax ? -1 : 1;
    if (int rc = next_token(r.lx); rc != 0) return rc;
    if (r.lx.kind != kTokNetwork) return bad_token(r);
    if (int rc = next_token(r.lx); rc != 0) return rc;
    if (r.lx.kind == kTokName) {
        if (int rc = net_set_name(r.env, net, r.lx.text); rc != 0) return rc;
        if (int rc = next_token(r.lx); rc != 0) return rc;
    }
    // Sections may come in any order and repeat. End of input before ENDNETWORK is refused as a
    // bad token, and nothing after ENDNETWORK is turned into tokens.
    for (;;) {
        int rc = 0;
        switch (r.lx.kind) {
            case kTokEndNetwork: return 0;
            case kTokSupply: rc = read_supplies(r, 1.0); break;
            case kTokDemand: rc = read_supplies(r, -1.0); break;
            case kTokArcs: rc = read_arcs(r); break;
            case kTokObjective: rc = read_objective(r); break;
            case kTokBounds: rc = read_bounds(r); break;
            default: return bad_token(r);
        }
        if (rc != 0) return rc;
        // This catches entries broken off midway, where a section reader returned 0 on an
        // unexpected token such as a number in place of a colon.
        if (!is_section(r.lx.kind) && r.lx.kind != kTokEndNetwork) return bad_token(r);
    }
}

}  // namespace

int net_read_netfile(zlmenv* env, zlmnet* net, io_stream* s, std::int64_t* line) {
    const int node_step = param_int(env, kParamNodeGrowth);
    const int arc_step = param_int(env, kParamArcGrowth);
    // Both growth settings are -1 while the network is being filled, and their saved values are
    // put back below whether or not the read succeeded.
    param_set_int(env, kParamNodeGrowth, -1);
    param_set_int(env, kParamArcGrowth, -1);
    // The empty braces matter: the lexer relies on starting with no text buffer, zero capacity and
    // status, and started false.
    net_reader r{env, net, {}, env->channel[kChanWarning]};
    r.lx.env = env;
    r.lx.line = line;
    net_line_open(env, s, &r.lx.in);
    const std::int64_t rows = param_int(env, ZLM_PARAM_ROWREADLIM);
    const std::int64_t cols = param_int(env, ZLM_PARAM_COLREADLIM);
    mem_allocator* a = env_allocator(env);
    int rc = names_reserve(a, net->node_names, static_cast<std::int32_t>(rows), 8 * rows);
    if (rc == 0) rc = names_reserve(a, net->arc_names, static_cast<std::int32_t>(cols), 8 * cols);
    if (rc == 0) rc = net_reserve(env, net, rows, cols);
    if (rc == 0) rc = read_body(r);
    net_line_close(&r.lx.in);
    mem_free_env(env, &r.lx.text);
    param_set_int(env, kParamNodeGrowth, node_step);
    param_set_int(env, kParamArcGrowth, arc_step);
    // Spare room is added only after a successful read. With 100 nodes, 300 arcs, a node step of
    // 20 and an arc step of -1, the request is for 120 nodes and 300 arcs.
    if (rc == 0 && (node_step >= 0 || arc_step >= 0))
        rc = net_reserve(env, net, net->nnodes + static_cast<std::int64_t>(node_step > 0 ? node_step : 0),
                         net->narcs + static_cast<std::int64_t>(arc_step > 0 ? arc_step : 0));
    return rc;
}

}  // namespace zelmo
