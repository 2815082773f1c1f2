// Common implications of the literals of a clause, through the implication
// table: for every target column that each literal bounds from the same
// side, the weakest of those bounds is a global bound.
#include "mip/probing/clause_implications.hpp"

#include <algorithm>

#include "mip/mip_solve_state.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/search.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

constexpr double kDeleted = 1e75;

// The per-side bookkeeping: seen[t] counts the literals so far that bound
// t from this side (only targets of the first literal can reach the clause
// length), acc[t] the weakest of their bounds, list the first literal's
// targets.
struct side_work {
    std::int32_t* list;
    std::int32_t listed;
    std::int32_t* seen;
    double* acc;
    bool upper;
};

void note(side_work& w, std::int32_t i, std::int32_t t, double beta) {
    if (w.seen[t] == i) {
        w.seen[t] = i + 1;
        if (i == 0) {
            w.list[w.listed++] = t;
            w.acc[t] = beta;
        } else {
            w.acc[t] = w.upper ? std::max(w.acc[t], beta) : std::min(w.acc[t], beta);
        }
    } else if (i == 0 && w.seen[t] == 1) {
        // Two implications of the first literal on one target: the tighter holds.
        w.acc[t] = w.upper ? std::min(w.acc[t], beta) : std::max(w.acc[t], beta);
    }
}

}  // namespace

int probe_clause_common_implications(zlmenv* env, const mip_solve_state* state, std::int32_t ncols,
                                     std::int32_t count, const std::int32_t* columns, const char* senses,
                                     double* global_lb, double* global_ub, std::int32_t* const work_int[4],
                                     double* const work_dbl[2]) {
    const auto* table =
        state != nullptr ? static_cast<const implication_table*>(state->parts[kPartImplTable].current) : nullptr;
    if (table == nullptr || count < 2) return 0;
    for (std::int32_t i = 0; i < count; ++i)
        if ((senses[i] != '0' && senses[i] != '1') || columns[i] < 0 || columns[i] >= ncols) return 0;
    side_work up{work_int[0], 0, work_int[2], work_dbl[0], true};
    side_work low{work_int[1], 0, work_int[3], work_dbl[1], false};
    std::uint64_t work = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t b = columns[i];
        const std::int32_t v = senses[i] == '1' ? 1 : 0;
        // The literal bounds its own column.
        if (v == 1)
            note(low, i, b, 1.0);
        else
            note(up, i, b, 0.0);
        std::int32_t src = -1, val = -1, t = -1;
        char kind = 0;
        double beta = 0;
        for (std::int64_t p = impl_first_for_literal(table, b, v, &src, &val, &t, &kind, &beta); p >= 0;
             p = impl_next_for_literal(table, p, &src, &val, &t, &kind, &beta)) {
            ++work;
            // Heads are shared with target lists: only entries of this literal count.
            if (src != b || val != v) break;
            if (t < 0 || t >= ncols || !(beta < kDeleted && beta > -kDeleted)) continue;
            if (kind == 'U')
                note(up, i, t, beta);
            else if (kind == 'L')
                note(low, i, t, beta);
        }
        if (up.listed == 0 && low.listed == 0) break;
    }
    int tightened = 0;
    for (side_work* w : {&up, &low}) {
        for (std::int32_t k = 0; k < w->listed; ++k) {
            const std::int32_t t = w->list[k];
            if (w->seen[t] == count) {
                if (w->upper && w->acc[t] < global_ub[t]) global_ub[t] = w->acc[t], ++tightened;
                if (!w->upper && w->acc[t] > global_lb[t]) global_lb[t] = w->acc[t], ++tightened;
            }
            w->seen[t] = 0;
        }
        work += static_cast<std::uint64_t>(w->listed);
    }
    clk_charge_env(env, 2 * work + 2);
    return tightened;
}

}  // namespace zelmo
