// Internal to the LP reader: character classes, the line scanner's result
// codes, the row stores, the expression state and the context of one read.
#pragma once

#include <cstdint>

#include "formats/lp/lp.hpp"
#include "formats/mps/mps_reader.hpp"

namespace zelmo {

// Character classes of the LP format, one flag word per byte value.
inline constexpr unsigned kLpNameStart = 0x001;
inline constexpr unsigned kLpSense = 0x002;
inline constexpr unsigned kLpNumber = 0x004;
inline constexpr unsigned kLpExponent = 0x008;
inline constexpr unsigned kLpVisible = 0x010;
inline constexpr unsigned kLpEol = 0x020;
inline constexpr unsigned kLpDigit = 0x040;
inline constexpr unsigned kLpSign = 0x080;
inline constexpr unsigned kLpSpace = 0x100;
inline constexpr unsigned kLpDelim = 0x200;
inline constexpr unsigned kLpQuad = 0x400;
inline constexpr unsigned kLpArrow = 0x800;

extern const unsigned lp_char_class[256];

// Result codes of the line scanner. A section ends at bounds, a type
// keyword, sos, pwl, end or the end of input; the objective also at a
// constraint keyword.
inline constexpr int kLpMin = 1;
inline constexpr int kLpMax = 2;
inline constexpr int kLpBounds = 4;
inline constexpr int kLpSos = 5;
inline constexpr int kLpPwl = 6;
inline constexpr int kLpEnd = 16;
inline constexpr int kLpContent = 17;
inline constexpr int kLpEof = 18;
inline constexpr int kLpFail = 19;
inline constexpr int kLpRows = 32;
inline constexpr int kLpUserCuts = 33;
inline constexpr int kLpLazy = 34;
inline constexpr int kLpInts = 65;
inline constexpr int kLpBins = 66;
inline constexpr int kLpGens = 67;
inline constexpr int kLpSemis = 68;

inline bool lp_ends_section(int code) {
    return code == kLpBounds || (code & 0x40) != 0 || code == kLpSos || code == kLpPwl || code == kLpEnd ||
           code == kLpEof || code == kLpFail;
}

// Line pieces: a buffer of two halves, the current piece and the tail
// carried over from a line longer than one piece.
inline constexpr std::size_t kLpHalf = 40040;
// Names cut out of the text hold at most this many bytes.
inline constexpr std::size_t kLpNameMax = 255;
// A row written without a label until it receives its default name.
inline constexpr const char* kLpPlaceholder = "***********";

// Names a problem already holds for one kind of item, when text is added
// to it: default names continue past them and repeats of them are
// reported. The texts belong to the caller of the read.
struct lp_known_names {
    const char* const* names = nullptr;
    int count = 0;
};

// One store of rows (constraints, user cuts, lazy constraints, indicator
// constraints). The open row's entries lie after beg[nrows()].
struct lp_rowset {
    mps_vec<std::int64_t> beg;  // nrows + 1
    mps_vec<int> ind;
    mps_vec<double> val;
    mps_vec<char> sense;
    mps_vec<double> rhs;
    mps_vec<int> indcol;
    mps_vec<int> indtype;
    mps_name_pool names;
    char letter = 'c';
    lp_known_names known;

    int nrows() const { return static_cast<int>(sense.n); }
    void release(mem_allocator* a);
};

// Quadratic terms of a bracket: first column, second column, coefficient.
struct lp_qbuf {
    mps_vec<int> i, j;
    mps_vec<double> v;
    void release(mem_allocator* a) { i.release(a), j.release(a), v.release(a); }
};

// State of the expression machines, kept from line to line.
struct lp_expr {
    int lin = 0;        // linear state
    char sign = '+';    // pending sign
    double coef = 0.0;  // pending coefficient
    int br = 0;         // bracket state, 0 outside a bracket
    char brsign = '+';  // sign in front of the open bracket
    char tsign = '+';   // sign of the bracket term being read
    int qfirst = -1;    // first column of an open bracket term
    int indkind = 0;    // arrow read after a row: 1 "->", 2 "<-", 3 "<->"
    char rsense = 0;    // sense of the row being read
};

// The context of one read.
struct lp_reader {
    zlmenv* env = nullptr;
    mem_allocator* a = nullptr;
    io_stream* s = nullptr;
    char* buf = nullptr;  // 2 * kLpHalf bytes
    std::int64_t lineno = 0;
    int status = 0;
    int namewarn = 0;  // unknown names in bounds, types and sets

    mps_name_pool cols;  // with hash index
    char objname[kLpNameMax + 1] = "obj";
    int objsense = 1;
    double objconst = 0.0;
    mps_vec<double> obj;

    lp_rowset rows, cuts, lazy, inds;
    lp_qbuf qobj, qrow;
    // Quadratic constraints: linear and quadratic parts in shared stores.
    mps_vec<std::int64_t> qc_lbeg, qc_qbeg;  // count + 1
    mps_vec<int> qc_lind, qc_qi, qc_qj;
    mps_vec<double> qc_lval, qc_qv, qc_rhs;
    mps_vec<char> qc_sense;
    mps_vec<char*> qc_name;  // owned, NULL for no name

    // Bound and type statements in the order read.
    mps_vec<int> bcol;
    mps_vec<char> bkind;  // 'L', 'U', 'B'
    mps_vec<double> bval;
    mps_vec<int> tcol;
    mps_vec<char> tkind;  // 'I', 'B', 'G', 'S'
    bool any_types = false;
    // Types as declared, bounds untouched and no default set weights: the
    // stricter language of the grammar reader.
    bool plain_types = false;
    // Text added to a problem: the problem knows its own column types, so
    // indicator columns are not checked against the file's alone.
    bool adding = false;

    // Special ordered sets.
    mps_vec<char> sostype;
    mps_vec<std::int64_t> sosbeg;  // count + 1 once the section ends
    mps_vec<int> sosind;
    mps_vec<double> soswt;
    mps_name_pool sosnames;
    lp_known_names known_sos;

    // Piecewise-linear constraints.
    mps_vec<int> pwl_x, pwl_y;
    mps_vec<double> pwl_pre, pwl_post;
    mps_vec<std::int64_t> pwl_beg;  // count + 1
    mps_vec<double> pwl_bx, pwl_by;
    mps_name_pool pwlnames;
    lp_known_names known_pwl;

    // Typed input: a failed line is rolled back and asked for again on the
    // prompt channel (nothing is printed without one).
    bool interactive = false;
    zlmchannel* prompt = nullptr;

    long long ln() const { return static_cast<long long>(lineno); }
    int fail(int code) {  // an error already printed
        status = code < 0 ? code : -code;
        return kLpFail;
    }
};

// Every store doubles when full, so that reading stays linear in the size
// of the file however large it is.
inline constexpr std::int64_t kLpStepThreshold = std::int64_t{1} << 40, kLpStep = std::int64_t{1} << 40;
template <class T>
inline int lp_push(mem_allocator* a, mps_vec<T>& v, const T& x) {
    return v.push(a, x, kLpStepThreshold, kLpStep, INT64_MAX / 16);
}

// Line scanner: reads the next line and recognises a keyword by the state
// (0 before the objective, 32 objective and constraints, 65 bounds and
// types, 16 first SOS line and PWL, 6 the rest of SOS). The content is left
// in r.buf, blanks removed or (keep_blanks) each kept as one space.
int lp_keyword(lp_reader& r, int state, bool keep_blanks);

// Number conversion of text[0, len) by the format's rules: an empty text is
// 0, a lone sign 1 or -1. 0, or the negated, already printed code (1434,
// 1435, 1618). The text must be writable (it is terminated for a moment).
int lp_parse_number(lp_reader& r, char* text, std::size_t len, double* value);
// Length of the number run at p (longest run of number bytes, an exponent
// letter at its end given back when more text follows).
std::size_t lp_number_run(const char* p);
// Length of a right-hand-side run: number bytes cut before the first sign
// after the first byte that does not follow an exponent letter.
std::size_t lp_rhs_run(const char* p);
// Copies at most 255 bytes of name[0, len) to dest without splitting a UTF-8
// sequence; 1 when the name was cut.
int lp_cut_name(const char* name, std::size_t len, char* dest);
// The name is e or E alone, or e or E followed by a digit.
bool lp_exponent_like(const char* name);
// Warns about an unknown name in the bounds, type and set sections.
void lp_name_warning(lp_reader& r, const char* name, bool number_start);

// Expression machines: the linear machine and the bracket machine run on
// one line from *pos; *pos is -1 when the line is done.
void lp_parse_linear(lp_reader& r, char* line, int* pos, lp_expr& e, bool objective, bool special,
                     lp_rowset& rs);
void lp_parse_quadratic(lp_reader& r, char* line, int* pos, lp_expr& e, bool objective, lp_qbuf& q);

// Typed input after a failed line: unless the failure was a lack of
// memory, asks for the line again, clears the status and answers true.
bool lp_reprompt(lp_reader& r);

// Section readers; each returns the code that ended its section.
int lp_read_constraints(lp_reader& r, int code);
int lp_read_bounds(lp_reader& r);
int lp_read_types(lp_reader& r, int code);
int lp_read_sos(lp_reader& r);
int lp_read_pwl(lp_reader& r);

// Default names for the placeholders of a name pool and warnings about
// repeated names; extra is an additional name of the kind (the objective's
// for rows) or NULL; known the names of the kind a problem already holds
// (text added to a problem) or NULL.
int lp_finish_names(lp_reader& r, mps_name_pool& names, char letter, const char* label, const char* extra,
                    const lp_known_names* known = nullptr);

}  // namespace zelmo
