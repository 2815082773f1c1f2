// Crossover: from a start point that is not a basic solution (column
// values with reduced costs and duals, as ZLMcopystart stores
// them without statuses) to a basis the simplex can finish from. A
// superbasis is built first: the columns strictly inside their bounds are
// offered to the factorization, the rest stay nonbasic at a bound or, away
// from their bounds, superbasic at their start value. The primal push
// phase then moves every superbasic to a bound or exchanges it into the
// basis; the dual push phase drives the reduced cost of every basic column
// that the start point gives a nonzero one to zero, or takes the column out
// of the basis. Primal crossover runs the primal phase first, dual
// crossover the dual phase first.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;

// The moves of one crossover, in the order of the solution record's
// counters.
struct xover_counts {
    std::int32_t ran;
    std::int64_t primal_push;
    std::int64_t primal_exchange;
    std::int64_t dual_push;
    std::int64_t dual_exchange;
    // ZLM_STAT_ABORT_USER when the caller's callback stopped a phase; the
    // basis reached so far is the start basis all the same.
    int stop_status;
    // Of the basis reached, when both phases ran to their end (else
    // judged 0): the largest bound violation of its basic values, and the
    // largest sign violation of its reduced costs under the true costs.
    int judged;
    double primal_worst;
    double dual_worst;
};

// When the advance setting is on and the problem holds primal and dual
// start values but no basis statuses: runs crossover for the simplex method given (ZLM_ALG_PRIMAL
// or ZLM_ALG_DUAL) and stores the basis it reaches as the problem's start
// basis. counts->ran tells whether it ran. 0, 1001, or a factorization
// error; a start that holds a value that is not a number is refused (1225).
int xover_before_simplex(zlmenv* env, zlmlp* lp, int method, xover_counts* counts);
// Writes the counts into the solution record the simplex left.
void xover_store_counts(zlmlp* lp, const xover_counts* counts);

}  // namespace zelmo
