// Internal to the grammar-based LP reader: the tracking allocator, the token
// kinds and values of the scanner, the scanner record and the state of one
// read that the parser's actions work on.
#pragma once

#include <cstdint>

#include "formats/lp/lp_reader.hpp"

namespace zelmo {

// ---------------------------------------------------------------- tracking allocator

// Every token text, term record, input buffer and parser stack of one read
// is a block of this allocator. It keeps the live blocks in a list, so that a
// parse abandoned anywhere frees everything it left behind in one pass.
struct lpg_block;
struct lpg_tracker {
    mem_allocator* a = nullptr;
    lpg_block* head = nullptr;
};

void* lpg_alloc(lpg_tracker* t, std::uint64_t size);
void* lpg_realloc(lpg_tracker* t, void* p, std::uint64_t size);
void lpg_free(lpg_tracker* t, void* p);
char* lpg_strndup(lpg_tracker* t, const char* s, std::uint64_t len);
void lpg_free_all(lpg_tracker* t);

// ---------------------------------------------------------------- tokens

inline constexpr int kTokEnd = 258;
inline constexpr int kTokSubjectTo = 259;
inline constexpr int kTokLazy = 260;
inline constexpr int kTokUserCuts = 261;
inline constexpr int kTokBounds = 262;
inline constexpr int kTokGenerals = 263;
inline constexpr int kTokBinaries = 264;
inline constexpr int kTokSemis = 265;
inline constexpr int kTokSos = 266;
inline constexpr int kTokSos1 = 267;
inline constexpr int kTokSos2 = 268;
inline constexpr int kTokPwl = 269;
inline constexpr int kTokNewline = 270;
inline constexpr int kTokLe = 271;
inline constexpr int kTokGe = 272;
inline constexpr int kTokPlusInf = 273;
inline constexpr int kTokMinusInf = 274;
inline constexpr int kTokFree = 275;
inline constexpr int kTokEq = 276;
inline constexpr int kTokMinus = 277;
inline constexpr int kTokPlus = 278;
inline constexpr int kTokTimes = 279;
inline constexpr int kTokLBracket = 280;
inline constexpr int kTokRBracketHalf = 281;
inline constexpr int kTokRBracket = 282;
inline constexpr int kTokSquare = 283;
inline constexpr int kTokOther = 284;
inline constexpr int kTokObjSense = 285;
inline constexpr int kTokNumber = 286;
inline constexpr int kTokName = 287;
inline constexpr int kTokLabel = 288;
inline constexpr int kTokTerm = 289;
inline constexpr int kTokSosMember = 290;
inline constexpr int kTokIndicatorHead = 291;
inline constexpr int kTokBreakpoint = 292;

// A coefficient and a name: a TERM, a set member (the weight) or a term of
// an expression.
struct lpg_term {
    double coef;
    char* name;
    std::int64_t len;
};
// The two factors of a quadratic term; both the same record for a square.
struct lpg_pair {
    lpg_term* a;
    lpg_term* b;
};
// "name = 0 ->": the indicator column, complemented (1 for 0 or no digit),
// type (1 "->", 2 "<-", 3 "<->").
struct lpg_head {
    char* name;
    std::int64_t len;
    int complemented;
    int type;
};
struct lpg_rhs {
    char sense;
    double value;
};

// One 16-byte value per token and per parser stack entry.
union lpg_value {
    int i;
    char c;
    double d;
    double xy[2];
    char* text;
    lpg_term* term;
    lpg_pair* pair;
    lpg_head* head;
    lpg_rhs rhs;
};
static_assert(sizeof(lpg_value) == 16);

struct lpg_state;

// The scanner of one read: input buffer (filled from the stream 8192 bytes
// at a time), start condition and line counter. The current token's text
// lies NUL-terminated at buf + start while the parser handles it.
struct lpg_scanner {
    lpg_state* st = nullptr;
    io_stream* s = nullptr;
    char* buf = nullptr;
    std::int64_t cap = 0;    // bytes, two end marks excluded
    std::int64_t start = 0;  // the token being matched (or just matched)
    std::int64_t end = 0;    // bytes read into buf
    std::int64_t toklen = 0;
    char held = 0;  // the byte the token's terminating NUL replaced
    bool eof = false;
    int cond = 0;  // 0 INITIAL, 1 SOSPWL
    int lineno = 1;
};

// 0, or 1 with errno ENOMEM or EINVAL.
int lpg_scanner_create(lpg_state* st, io_stream* s, lpg_scanner** out);
void lpg_scanner_free(lpg_state* st, lpg_scanner** sc);
// The next token kind (0 at the end of input, -1 after a fatal error).
int lpr_scan(lpg_value* value, lpg_scanner* sc);
const char* lpg_token_text(const lpg_scanner* sc);

// ---------------------------------------------------------------- reader state

struct lpg_state {
    zlmenv* env = nullptr;
    lpg_tracker alloc;
    lpg_scanner* scanner = nullptr;
    int section = -1;  // -1 before the first constraint section, 0, 1, 2
    int status = 0;
    bool reported = false;
    int fatal = 0;
    char fatalmsg[128] = "";

    // The hand-written reader's stores serve as the columns, rows, sets and
    // the rest: the same assembly hands both readers' problems over.
    lp_reader r;
    char* curname = nullptr;  // tracked
    bool objective_named = false;

    // Items being read.
    mps_vec<int> tcol;
    mps_vec<double> tcoef;
    mps_vec<int> qi, qj;
    mps_vec<double> qv;
    mps_vec<double> bx, by;
    int sostype = 0;
    int pending_indcol = -1;
    int pending_indtype = 0;
};

// The parser: 0 when the file was read to its END, 1 on an error (reported,
// or recorded in the status), 2 when its stack would pass 10000 entries.
int lpr_parse(lpg_scanner* sc, lpg_state* st);
void lpg_report(lpg_state* st);

// Operations of the parser's actions; each returns 0 or an error code.
int lpg_set_objsense(lpg_state* st, int sense);
int lpg_set_objoffset(lpg_state* st, double value);
int lpg_set_name(lpg_state* st, const char* text);
int lpg_set_section(lpg_state* st, int section);
int lpg_add_term(lpg_state* st, const lpg_term* term);
int lpg_add_listed(lpg_state* st, const char* name);
int lpg_add_quad_term(lpg_state* st, const lpg_pair* pair);
int lpg_negate_quad(lpg_state* st, char sign);
int lpg_end_objective(lpg_state* st);
int lpg_add_row(lpg_state* st, lpg_rhs rhs);
int lpg_indicator_head(lpg_state* st, const lpg_head* head);
int lpg_add_indicator(lpg_state* st, lpg_rhs rhs);
int lpg_add_qconstr(lpg_state* st, char sign, lpg_rhs rhs);
int lpg_bound_range(lpg_state* st, char sense1, const char* name, char sense2, double v1, double v2);
int lpg_bound_before(lpg_state* st, char sense, const char* name, double value);
int lpg_bound_after(lpg_state* st, const char* name, char sense, double value);
int lpg_set_types(lpg_state* st, char type);
int lpg_set_sostype(lpg_state* st, char type);
int lpg_add_sos(lpg_state* st);
int lpg_add_breakpoint(lpg_state* st, double x, double y);
int lpg_add_pwl(lpg_state* st, const char* yname, const char* xname, double before, double after);
int lpg_end_file(lpg_state* st);

// Reads an LP file with the grammar reader into the result (set to zero by
// the call). 0, or an error code (negative when printed); on failure the
// result holds nothing.
int lpfile_read_grammar_full(zlmenv* env, const char* filename, io_stream* s, lp_read_result* out);

}  // namespace zelmo
