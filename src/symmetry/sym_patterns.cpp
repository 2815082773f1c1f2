// Symmetric patterns of a (reduced) MIP for presolve: classes of columns
// that every symmetry of the problem may map onto each other, with the
// columns' types respected. A pattern is a class of two or more columns
// of one type; presolve only needs to know whether any exists and how many.
#include <algorithm>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "symmetry/sym_search.hpp"
#include "symmetry/symmetry.hpp"

namespace zelmo {

int symmetry_patterns(zlmenv* env, zlmlp* lp, std::int32_t* count) {
    if (count == nullptr) return ZLMERR_NULL_POINTER;
    *count = 0;
    if (lp == nullptr || lp->data == nullptr) return ZLMERR_NO_PROBLEM;
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols;
    if (n < 2) return 0;
    int rc = 0;
    sym_orbit_part* cols = sym_orbit_part_new(env, n, &rc);
    if (cols == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    rc = sym_detect_column_orbits(env, lp, cols, d->lb, d->ub);
    if (rc == 0 && cols->merges > 0) {
        // Walk each class once from its start; a class counts when all its
        // members share the type of the first.
        std::int32_t found = 0;
        for (std::int32_t e = 0; e < n; ++e) {
            if (cols->start[e] == 0 || cols->succ[e] < 0) continue;
            const char t = d->ctype != nullptr ? d->ctype[e] : 'C';
            bool same = true;
            std::int32_t size = 1;
            for (std::int32_t f = cols->succ[e]; f != e && f >= 0; f = cols->succ[f], ++size)
                if (d->ctype != nullptr && d->ctype[f] != t) same = false;
            if (same && size >= 2) ++found;
        }
        clk_charge_env(env, 2 * static_cast<std::uint64_t>(n));
        *count = found;
    }
    sym_orbit_part_free(env, &cols);
    return rc;
}

}  // namespace zelmo
