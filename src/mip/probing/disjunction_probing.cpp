// Probing a disjunction of bound literals: when at least one of several
// literals holds, every bound that each of them implies on its own (the
// literal itself, its cliques, its implications) holds in its weakest form
// whichever literal is true. The same argument as probing a binary, for
// any number of literals.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/probing/clique_table.hpp"
#include "mip/probing/implication_passes.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/search.hpp"
#include "mip/value_lattice.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Candidates of one kind (lower or upper bounds): a column joins at the
// first literal and stays while every later literal implies it too.
struct candidates {
    // Columns in the order they joined. A column joins only while its counter is 0, so n entries
    // are enough.
    std::int32_t* list;
    // How many literals in a row, from the first on, have implied a bound on the column. It must
    // be 0 for all columns before the first offer.
    std::int32_t* counter;
    double* value;
    std::int32_t size = 0;
    bool lower;

    // Literal p implies the bound b on column c; true when c is still a
    // candidate after it.
    bool offer(std::int32_t c, std::int32_t p, double b) {
        // A smaller counter means that an earlier literal did not imply the bound, and the column
        // is out for good. A counter of p + 1 means that this literal has already offered it; the
        // first bound is then kept and the repeat returns false.
        if (counter[c] != p) return false;
        if (p == 0) {
            list[size++] = c;
            value[c] = b;
        } else {
            // Only the weakest bound holds whichever literal is true: lower bounds 4, 2 and 5 from
            // three literals leave 2.
            value[c] = lower ? std::min(value[c], b) : std::max(value[c], b);
        }
        counter[c] = p + 1;
        return true;
    }
};

}  // namespace

// Tightens the global bounds in place. The list, count and value arrays may each be null, in which
// case the call allocates its own. Count arrays passed in must be zero on entry and are zero again
// after a completed run, so a caller can reuse them without clearing.
int probe_literal_disjunction(zlmenv* env, zlmlp* lp, mip_solve_state* state, std::int32_t count,
                              const std::int32_t* cols, const char* kinds, const double* values, int check_satisfied,
                              std::int32_t* lower_list, std::int32_t* upper_list, std::int32_t* lower_count,
                              std::int32_t* upper_count, double* lower_value, double* upper_value,
                              std::int32_t* fixings, std::int32_t* tightenings) {
    if (fixings != nullptr) *fixings = 0;
    if (tightenings != nullptr) *tightenings = 0;
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols;
    double* lb = state->global_lb;
    double* ub = state->global_ub;
    if (count <= 0 || lb == nullptr || ub == nullptr || d->ctype == nullptr) return 0;
    const double t = param_dbl(env, ZLM_PARAM_EPRHS);
    auto is_binary = [&](std::int32_t c) { return d->ctype[c] == 'B'; };
    if (check_satisfied != 0)
        for (std::int32_t p = 0; p < count; ++p) {
            const std::int32_t c = cols[p];
            const char k = kinds[p];
            // In kinds, '0' and 'L' say that the column is at most the value (0 for a binary), '1'
            // and 'G' at least. The kind read from the implication table further down is the other
            // way round: there 'L' is a lower bound on the target. A literal that already holds
            // globally makes the disjunction true at no cost, and nothing follows from it.
            const bool holds = is_binary(c) ? ((k == '0' || k == 'L') ? ub[c] <= 0.5 : lb[c] >= 0.5)
                                            : ((k == '0' || k == 'L') ? ub[c] <= values[p] + t : lb[c] >= values[p] - t);
            if (holds) return 0;
        }
    env_array<std::int32_t> own_ll(env, lower_list == nullptr ? n : 0), own_ul(env, upper_list == nullptr ? n : 0);
    env_array<std::int32_t> own_lc(env, lower_count == nullptr ? n : 0), own_uc(env, upper_count == nullptr ? n : 0);
    env_array<double> own_lv(env, lower_value == nullptr ? n : 0), own_uv(env, upper_value == nullptr ? n : 0);
    if (own_ll.p == nullptr || own_ul.p == nullptr || own_lc.p == nullptr || own_uc.p == nullptr ||
        own_lv.p == nullptr || own_uv.p == nullptr)
        return ZLMERR_NO_MEMORY;
    // Only the call's own counters are filled; clearing the caller's would cost n steps for each
    // disjunction.
    if (lower_count == nullptr) std::fill(own_lc.p, own_lc.p + n, 0);
    if (upper_count == nullptr) std::fill(own_uc.p, own_uc.p + n, 0);
    candidates lo{lower_list != nullptr ? lower_list : own_ll.p, lower_count != nullptr ? lower_count : own_lc.p,
                  lower_value != nullptr ? lower_value : own_lv.p, 0, true};
    candidates up{upper_list != nullptr ? upper_list : own_ul.p, upper_count != nullptr ? upper_count : own_uc.p,
                  upper_value != nullptr ? upper_value : own_uv.p, 0, false};
    const clique_table* cliques = state->root_cliques;
    const auto* table = static_cast<const implication_table*>(state->parts[kPartImplTable].current);
    const bool has_cliques = cliques != nullptr && clq_get_count(cliques) > 0;
    const bool has_impl = table != nullptr && impl_count(table) > 0;
    std::uint64_t units = 0;
    // Whether the previous literal left any candidate from cliques or contradictions (binaries) or
    // from bounds (bounds). Once a group is empty no later literal can refill it, so its scan is
    // skipped from then on.
    bool binaries_survived = true, bounds_survived = true;
    std::int32_t used = 0;
    for (std::int32_t p = 0; p < count; ++p) {
        used = p + 1;
        const std::int32_t x = cols[p];
        const char k = kinds[p];
        bool binaries = false, bounds = false;
        std::int32_t b = 0, v = 0, tg = 0;
        char kind = 0;
        double beta = 0;
        if (is_binary(x)) {
            const std::int32_t val = (k == '1' || k == 'G') ? 1 : 0;
            // The literal counts as its own consequence: x >= 1 can still survive if each of the
            // other literals implies it as well.
            if (val == 1 && lb[x] < 0.5) binaries = lo.offer(x, p, 1.0) || binaries;
            if (val == 0 && ub[x] > 0.5) binaries = up.offer(x, p, 0.0) || binaries;
            if (binaries_survived && has_cliques) {
                // Occurrence sign 0 is the positive literal.
                const std::int32_t occ = clq_get_occurrence_count(cliques, x, 1 - val);
                const std::int32_t* list = clq_get_occurrence_list(cliques, x, 1 - val);
                for (std::int32_t q = 0; list != nullptr && q < occ; ++q) {
                    const std::int32_t* lits = clq_get_literals(cliques, list[q]);
                    const std::int32_t size = clq_get_size(cliques, list[q]);
                    units += static_cast<std::uint64_t>(size);
                    for (std::int32_t e = 0; e < size; ++e) {
                        const std::int32_t kcol = clq_column(lits[e]);
                        if (kcol >= n || kcol == x) continue;
                        // With this literal true, the others of the clique are false: a positive
                        // one puts its column at 0, a negated one at 1. Columns already there are
                        // not offered, as nothing could be gained on them.
                        if (lits[e] > 0 && ub[kcol] > 0.5) binaries = up.offer(kcol, p, 0.0) || binaries;
                        else if (lits[e] < 0 && lb[kcol] < 0.5) binaries = lo.offer(kcol, p, 1.0) || binaries;
                    }
                }
            }
            if (bounds_survived && has_impl) {
                for (std::int64_t pos = impl_first_for_literal(table, x, val, &b, &v, &tg, &kind, &beta); pos >= 0;
                     pos = impl_next_for_literal(table, pos, &b, &v, &tg, &kind, &beta)) {
                    ++units;
                    if (b != x || v != val) break;  // not a literal list
                    if (tg >= n || std::fabs(beta) >= 1e75) continue;
                    // An implied bound no better than the global one is not offered, which drops
                    // the column. That loses nothing, since the weakest bound over the literals
                    // would then be no better than the global one either.
                    if (kind == 'L' && lb[tg] < beta - t) bounds = lo.offer(tg, p, beta) || bounds;
                    else if (kind == 'U' && ub[tg] > beta + t) bounds = up.offer(tg, p, beta) || bounds;
                }
            }
        } else {
            const bool at_least = k == '1' || k == 'G';
            const double w = values[p];
            if (at_least && lb[x] < w - t) bounds = lo.offer(x, p, w) || bounds;
            if (!at_least && ub[x] > w + t) bounds = up.offer(x, p, w) || bounds;
            if (binaries_survived && has_impl) {
                // Implications on x that contradict the literal: their
                // binary takes the other value whenever the literal holds.
                for (std::int64_t pos = impl_first_for_literal(table, x, at_least ? 0 : 1, &b, &v, &tg, &kind, &beta);
                     pos >= 0; pos = impl_next_for_target(table, pos, &b, &v, &tg, &kind, &beta)) {
                    ++units;
                    if (tg != x) break;  // not a target list
                    if (b >= n || std::fabs(beta) >= 1e75) continue;
                    // Example: the literal is x >= 5 and the table says that b = 1 gives x <= 3.
                    // Both cannot hold, so the literal implies b = 0. The tolerance keeps bounds
                    // that merely touch from counting as a contradiction.
                    const bool contradicts = at_least ? (kind == 'U' && beta < w - t) : (kind == 'L' && beta > w + t);
                    if (!contradicts) continue;
                    if (v == 1 && ub[b] > 0.5) binaries = up.offer(b, p, 0.0) || binaries;
                    else if (v == 0 && lb[b] < 0.5) binaries = lo.offer(b, p, 1.0) || binaries;
                }
            }
        }
        units += 4;
        binaries_survived = binaries;
        bounds_survived = bounds;
        // With no candidate left the remaining literals cannot change the result, so they are not
        // scanned.
        if (!binaries && !bounds) break;
    }
    const auto* lattice_record = static_cast<const value_lattice*>(state->parts[kPartValueLattice].current);
    const double* lattice = lattice_record != nullptr && lattice_record->n >= n ? lattice_record->entries : nullptr;
    std::int32_t fixed = 0, tightened = 0;
    // After an early end the counters stop short of count, and the loops below serve only to zero
    // them.
    const bool complete = used == count;
    for (std::int32_t q = 0; q < lo.size; ++q) {
        const std::int32_t c = lo.list[q];
        // Only a column implied by each of the count literals gets the bound; the others on the
        // list fell out on the way.
        if (complete && lo.counter[c] == count) {
            double nb = is_binary(c) ? 1.0 : lo.value[c];
            // Rounded after the weakest bound is taken. On a lattice of step 1 and offset 0, x >=
            // 2.3 or x >= 3.1 gives 2.3 and then x >= 3.
            if (!is_binary(c) && lattice != nullptr) nb = mpre_lattice_round_up(lattice, c, nb, 1e-5);
            if (nb > lb[c] + 1e-10) {
                lb[c] = nb;
                // A binary whose bound moves is fixed by that alone; any other column counts as
                // fixed when its bounds meet within 1e-10.
                if (is_binary(c) || nb >= ub[c] - 1e-10) ++fixed;
                else ++tightened;
            }
        }
        // Done for each listed column, improved or not, because the next disjunction may use the
        // same counters.
        lo.counter[c] = 0;
    }
    for (std::int32_t q = 0; q < up.size; ++q) {
        const std::int32_t c = up.list[q];
        if (complete && up.counter[c] == count) {
            double nb = is_binary(c) ? 0.0 : up.value[c];
            if (!is_binary(c) && lattice != nullptr) nb = mpre_lattice_round_down(lattice, c, nb, 1e-5);
            if (nb < ub[c] - 1e-10) {
                ub[c] = nb;
                if (is_binary(c) || nb <= lb[c] + 1e-10) ++fixed;
                else ++tightened;
            }
        }
        up.counter[c] = 0;
    }
    units += 2 * static_cast<std::uint64_t>(lo.size + up.size);
    clk_charge_env(env, units);
    if (fixings != nullptr) *fixings = fixed;
    if (tightenings != nullptr) *tightenings = tightened;
    return 0;
}

}  // namespace zelmo
