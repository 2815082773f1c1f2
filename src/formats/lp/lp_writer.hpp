// Internal to the LP writer: the line buffer with its 79-column rule, the
// texts of numbers, labels, terms and senses, the names each section uses
// and the section writers.
#pragma once

#include <cstdint>

#include "formats/lp/lp.hpp"

namespace zelmo {

// One line of LP text being built; finished lines go to the channel.
struct lpw_line {
    zlmenv* env = nullptr;
    zlmchannel* channel = nullptr;
    std::int64_t indent = 0;  // blanks that begin a continuation line
    std::int64_t length = 0;
    int comment = 0;  // every line is written after a "\"
    int datacheck = 0;
    char line[2048];
    char scratch[1024];
};

void lpw_line_init(lpw_line& l, zlmenv* env, zlmchannel* channel, std::int64_t indent, int comment);
// Accounts a piece of p bytes already written at the end of the line: a
// piece that would reach column 80 starts a continuation line (unless the
// line holds no more than its indent). A piece is never split.
void lpw_line_commit(lpw_line& l, std::int64_t p);
// Writes the line (with its newline) when it holds anything.
void lpw_line_flush(lpw_line& l);
// The free end of the line, with room for one piece of any size the
// writers build (names are cut to 255 bytes).
char* lpw_line_end(lpw_line& l);

// The magnitude of a value in the number form (15 significant digits, 16
// or 17 when 15 do not give the value back; exponent form outside 1e-6 to
// 1e15; "?" for non-finite values, which set *status to 1650 with the
// data check on). Returns the length.
int lpw_number_abs(char* buf, int datacheck, int* status, double value);
// One term: sign part, coefficient (left out within 1e-13 of 1) and name.
int lpw_term_text(char* buf, int datacheck, const char* name, bool* first, int* status, double coef);
// " <= ", " >= " or "  = " and the right-hand side as one piece.
int lpw_put_sense_rhs(lpw_line& l, char sense, double rhs);
// " name:" padded with blanks to width; returns the length written.
int lpw_put_label(char* dest, std::int64_t width, const char* name);
// Copies at most 255 bytes of a name (UTF-8 safe); returns the length.
int lpw_copy_name(char* dest, const char* name);
std::int64_t lpw_utf8_chars(const char* s);

// The names the sections write: an array per kind (NULL for default names
// made of the kind's letter and the 1-based position).
struct lpw_names {
    const char* obj = nullptr;
    const char* const* col = nullptr;
    const char* const* row = nullptr;
    const char* const* sos = nullptr;
    const char* const* qc = nullptr;
    const char* const* ind = nullptr;
    const char* const* pwl = nullptr;
    const char* const* cut = nullptr;
    const char* const* lazy = nullptr;
};

// The name of item i of a kind: the array's entry or letter + (i + 1)
// (written into scratch, 32 bytes).
const char* lpw_name(const char* const* names, std::int64_t i, char letter, char* scratch);

// The body of a model, section by section, with the given names; display:
// the bounds in the form of the results channel. 0 or the first failure
// (printed, negated).
int lpw_write_sections(zlmenv* env, zlmchannel* ch, const mps_model& m, const lpw_names& names, int sumrow,
                       int display);

}  // namespace zelmo
