// What the cover separators share inside the cuts folder: the terms of one
// knapsack row with their point values, the cut under construction, and
// the lifting steps both the lifted and the exact separator use. All of it
// lives in the workspace's cover scratch group.
#pragma once

#include <cstdint>

#include "mip/cuts/generators/cutgen.hpp"

namespace zelmo {

struct detclock;
struct zlmenv;
struct lp_data;

// The problem's rows row-wise, for the root passes over model rows.
struct cover_row_copy {
    zlmenv* env = nullptr;
    std::int64_t* beg = nullptr;
    std::int32_t* ind = nullptr;
    double* val = nullptr;
    ~cover_row_copy();
    int build(zlmenv* e, const lp_data* d);  // 0 or 1001
};
// The outputs of one knapsack build over n columns, with a zeroed
// accumulator.
struct cover_krow_arrays {
    zlmenv* env = nullptr;
    std::int32_t* ind = nullptr;
    std::int32_t* comp = nullptr;
    double* val = nullptr;
    double* acc = nullptr;
    ~cover_krow_arrays();
    int make(zlmenv* e, std::int32_t n);  // 0 or 1001
};

// Rows longer than this are not separated.
inline constexpr std::int32_t kCoverMaxTerms = 50000;
// The lifting table never holds more entries, nor a cut more coefficient.
inline constexpr std::int64_t kCoverTableLimit = 100000000;
inline constexpr double kCoverCoefLimit = 99999998.0;
// The status of a lifting step that met those limits.
inline constexpr int kCoverTableFull = 1;

// The knapsack row's terms, their point values y* (dscr[1]) and a sort key
// area (dscr[4]), with a spare list (iscr[5]).
struct cover_terms {
    std::int32_t n;
    const std::int32_t* cols;
    const double* w;
    const std::int32_t* comp;
    double* y;
    double* key;
    std::int32_t* spare;
    cover_terms(cutgen_workspace* ws, std::int32_t count, const std::int32_t* c, const double* weights,
                const std::int32_t* flags, const double* x)
        : n(count), cols(c), w(weights), comp(flags), y(ws->dscr[1]), key(ws->dscr[4]), spare(ws->iscr[5]) {
        for (std::int32_t q = 0; q < n; ++q) y[q] = comp[q] ? 1.0 - x[cols[q]] : x[cols[q]];
    }
    // Sorts the term list by a per-term value.
    void sort_by(std::int32_t* list, std::int32_t len, const double* by, bool desc, detclock* ticks);
    // The order of the fixed terms: without a key by decreasing weight;
    // with one (by column) key exactly 0 first by decreasing weight, then
    // by increasing key.
    void order_fixed(std::int32_t* list, std::int32_t len, const double* colkey, detclock* ticks);
};

// The cut: terms (positions in the knapsack row, iscr[6]) with integral
// coefficients (dscr[2]) and an integral rhs.
struct cover_cut {
    std::int32_t* term;
    double* coef;
    std::int32_t n = 0;
    double rhs = 0.0;
    explicit cover_cut(cutgen_workspace* ws) : term(ws->iscr[6]), coef(ws->dscr[2]) {}
    void add(std::int32_t q, double a) {
        term[n] = q;
        coef[n++] = a;
    }
    void clear() {
        n = 0;
        rhs = 0.0;
    }
    // On the columns, complemented terms mapped back.
    void write(const cover_terms& t, std::int32_t* out_count, double* out_rhs, std::int32_t* out_cols,
               double* out_coef) const;
};

// Sorts cut slots [from, from + len) by decreasing weight (coefficients
// move with their terms).
void cover_sort_slots(cover_terms& t, cover_cut& cut, std::int32_t from, std::int32_t len, detclock* ticks);

// Lifts the terms fixed at one (in list order) into the cut exactly with
// the lifting table; c grows by their weights. 0, or 1 at the table's
// limits. Terms are recorded by their position in the knapsack row, which
// serves both the lifted and the exact separator.
int cover_downlift(zlmenv* env, cutgen_workspace* ws, cover_terms& t, cover_cut& cut, double* c, double tol,
                   const std::int32_t* one, std::int32_t none, detclock* ticks);
// Lifts the terms fixed at zero with the LP bound of the cut's left-hand
// side (order: scratch of room for every term).
void cover_uplift_lp(cover_terms& t, cover_cut& cut, double c, double tol, std::int32_t* zero, std::int32_t nzero,
                     const double* colkey, std::int32_t* order, detclock* ticks);

}  // namespace zelmo
