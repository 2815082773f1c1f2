// The pattern finder's working copies, shared with the reductions that use
// its patterns in presolve: kept entries per column, the row-wise copy and
// the per-row labels.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct sym_pattern_node;

struct sym_pattern_work {
    std::int32_t n;
    std::int32_t m;
    // Kept entries (|value| > 1e-13): column j's are cbeg[j] .. cbeg[j] + ccnt[j] - 1.
    std::int64_t* cbeg;
    std::int32_t* ccnt;
    std::int32_t* crow;
    double* cval;
    // The row-wise copy of the kept entries.
    std::int64_t* rbeg;
    std::int32_t* rcnt;
    std::int32_t* rcol;
    double* rval;
    std::int32_t* label;  // per row
    std::int32_t* ibuf1;  // per row, free for the reductions
    std::int32_t* ibuf2;  // per row, free for the reductions
};

// Bound tightening and ordering rows from the patterns with skip 0 of the
// list on lp (the problem the finder ran on). *outcome ends as 0, 1 (bounds
// tightened) or 2 (ordering rows added). 0, 1001 (nothing changed), or the
// status of a row addition or of the final flush.
int sym_pattern_reduce(zlmenv* env, zlmlp* lp, sym_pattern_work* w, const sym_pattern_node* list, int* outcome);

}  // namespace zelmo
