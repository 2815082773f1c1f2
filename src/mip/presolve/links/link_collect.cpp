// Where column links come from besides probing: equal columns of symmetric
// independent blocks, and columns that the two values of one binary pin to
// their two bounds through the implication table of the MIP solve state.
#include <algorithm>
#include <cmath>
#include <utility>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/core_presolve.hpp"
#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/links/probe_links.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/search.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "symmetry/sym_group.hpp"

namespace zelmo {

namespace {

// Collects links of the form x_j = s x_p + o from two sources and records them through
// impl_merge_link. For symmetric patterns, pattern_valid first checks the whole pattern, then
// mpre_link_symmetric_blocks ties each position of the later blocks to the same position of block
// 0; mpre_count_symmetric_links runs this on copied bounds and a temporary forest just to get the
// number. mpre_link_implied_pairs reads the implication table instead and writes into the presolve
// state's own forest. The symmetric path shares two scratch arrays: row_block, which is zero
// between patterns, and link_cycle, a circular list through the columns already tied together.
constexpr double kSameBound = 1e-10;
// Marks that keep a column of a pattern from being linked.
constexpr std::int32_t kPatternMarks = 0x3ffff;
// The value of this parameter is read as a bit mask, of which the kMpreSkipSymmetricLinks bit is
// tested here.
constexpr int kParamSkipSecond = 2200;

// Visits every row of every column on the link cycle of column c.
template <class Visit>
std::uint64_t for_cycle_rows(const lp_data* d, const std::int32_t* link_cycle, std::int32_t c, Visit&& visit) {
    // The cycle must lead back to c, or the loop does not end. An unlinked column points to itself
    // and is visited once. A visitor that returns false ends the whole walk, not just the current
    // column.
    std::uint64_t units = 0;
    std::int32_t k = c;
    do {
        for (std::int64_t p = d->matbeg[k]; p < d->matbeg[k] + d->matcnt[k]; ++p) {
            if (!visit(d->matind[p])) return units;
            ++units;
        }
        k = link_cycle[k];
        ++units;
    } while (k != c);
    return units;
}

// A pattern's blocks can be linked when they have the same bounds position
// by position, carry no marks and share no row (through their cycles).
bool pattern_valid(const lp_data* d, const sym_group* g, std::int32_t k, const std::int32_t* marks, const double* lb,
                   const double* ub, std::int32_t* row_block, const std::int32_t* link_cycle, std::uint64_t* units) {
    // Columns are stored block after block, so position j of block b is s[b * L + j]: with L = 3,
    // position 1 of block 2 is s[7].
    const std::int32_t* s = g->cols + g->start[k];
    const std::int32_t B = g->blocks[k], L = g->block_len[k];
    bool valid = true;
    for (std::int32_t j = 0; j < L && valid; ++j) {
        for (std::int32_t b = 0; b < B && valid; ++b) {
            const std::int32_t c = s[b * L + j];
            // Block 0 is the reference for the bounds; for b = 0 the column is compared with
            // itself and only its marks can fail it.
            if (std::fabs(lb[c] - lb[s[j]]) > kSameBound || std::fabs(ub[c] - ub[s[j]]) > kSameBound ||
                (marks != nullptr && (marks[c] & kPatternMarks) != 0)) {
                valid = false;
                break;
            }
            *units += for_cycle_rows(d, link_cycle, c, [&](std::int32_t r) {
                // Rows are claimed as b + 1 so that 0 can mean unclaimed. A block may meet its own
                // row again, but a row claimed by another block means the blocks are not
                // independent.
                if (row_block[r] != 0 && row_block[r] != b + 1) {
                    valid = false;
                    return false;
                }
                row_block[r] = b + 1;
                return true;
            });
        }
    }
    // Runs after a failed check too, because the next pattern relies on row_block being zero.
    // Repeating the same walks clears what was claimed without touching all rows.
    for (std::int32_t q = 0; q < B * L; ++q)
        *units += for_cycle_rows(d, link_cycle, s[q], [&](std::int32_t r) {
            row_block[r] = 0;
            return true;
        });
    return valid;
}

}  // namespace

// The work units are charged to env here as well as returned; the number of links goes to *count.
std::uint64_t mpre_link_symmetric_blocks(zlmenv* env, const zlmlp* lp, const sym_group* group,
                                         const std::int32_t* col_filter, const std::int32_t* marks,
                                         const char* ctype, double* lb, double* ub, var_link_forest* forest,
                                         std::int32_t* row_block, std::int32_t* link_cycle, std::int32_t* count) {
    *count = 0;
    if (group == nullptr) return 0;
    const lp_data* d = lp->data;
    std::uint64_t units = 0;
    // The cycles of all patterns are reset before the first link is made. Resetting pattern by
    // pattern would cut cycles built earlier when a column occurs in two patterns. Entries of
    // columns outside the patterns stay unset and are not read.
    for (std::int32_t k = 0; k < group->npatterns; ++k) {
        const std::int32_t* s = group->cols + group->start[k];
        for (std::int32_t q = 0; q < group->blocks[k] * group->block_len[k]; ++q) link_cycle[s[q]] = s[q];
        units += static_cast<std::uint64_t>(group->blocks[k] * group->block_len[k]);
    }
    auto eligible = [&](std::int32_t c) { return col_filter == nullptr || col_filter[c] > 0; };
    for (std::int32_t k = 0; k < group->npatterns; ++k) {
        const std::int32_t B = group->blocks[k], L = group->block_len[k];
        if (B < 2 || L < 1) continue;
        // The check follows the cycles as they stand now, so links from an earlier pattern can
        // make the blocks of a later one share a row and rule it out.
        if (!pattern_valid(d, group, k, marks, lb, ub, row_block, link_cycle, &units)) continue;
        const std::int32_t* s = group->cols + group->start[k];
        for (std::int32_t m = 0; m < L; ++m) {
            const std::int32_t c = s[m];
            // Block 0's column is the one the others are linked to, so if it is filtered out the
            // position is skipped in all blocks.
            if (!eligible(c)) continue;
            for (std::int32_t e = 1; e < B; ++e) {
                const std::int32_t f = s[e * L + m];
                if (!eligible(f)) continue;
                // Looks for c on the cycle of f. This has to come before the swap: exchanging
                // successors joins two separate cycles but would split a common one.
                std::int32_t w = link_cycle[f];
                while (w != c && w != f) {
                    w = link_cycle[w];
                    ++units;
                }
                if (w == c) continue;
                impl_merge_link(env, forest, ctype, f, c, lb, 1.0, 0.0, ub, nullptr, nullptr);
                // From c -> c and f -> f this makes c -> f -> c; a third column g then gives c ->
                // g -> f -> c.
                std::swap(link_cycle[c], link_cycle[f]);
                ++*count;
            }
        }
    }
    clk_charge_env(env, units);
    return units;
}

// Counts columns with a nonempty col_begin range whose bounds are less than 1e-10 apart. A missing
// group or bound array gives 0 and charges nothing.
std::int64_t mpre_orbit_fixed_count(zlmenv* env, const sym_group* group, const double* lb, const double* ub) {
    if (group == nullptr || group->npatterns <= 0 || lb == nullptr || ub == nullptr) return 0;
    std::int64_t fixed = 0;
    for (std::int32_t c = 0; c < group->n_cols; ++c)
        if (group->col_begin[c] < group->col_begin[c + 1] && ub[c] - lb[c] < 1e-10) ++fixed;
    clk_charge_env(env, static_cast<std::uint64_t>(group->n_cols));
    return fixed;
}

// A dry run that leaves the problem's bounds and links as they are. A failed allocation also gives
// 0, so 0 does not prove that there is nothing to link.
int mpre_count_symmetric_links(zlmenv* env, zlmlp* lp, const sym_group* group) {
    // A Benders partition forbids these links (its masks set the bit).
    if (group == nullptr || bend_is_original_problem(lp) != 0) return 0;
    if ((static_cast<std::uint64_t>(param_long(env, kParamSkipSecond)) & kMpreSkipSymmetricLinks) != 0) return 0;
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    const mip_solve_state* ss = lp->mip != nullptr ? lp->mip->solve_state : nullptr;
    // Global bounds are used only as a pair; if either is missing, both arrays come from the
    // problem data.
    const bool global = ss != nullptr && ss->global_lb != nullptr && ss->global_ub != nullptr;
    env_array<double> lb(env, n), ub(env, n);
    env_array<std::int32_t> row_block(env, m), link_cycle(env, n);
    var_link_forest* forest = nullptr;
    // The forest is created last, so a missing scratch array returns before there is a forest to
    // free.
    if (lb.p == nullptr || ub.p == nullptr || row_block.p == nullptr || link_cycle.p == nullptr ||
        impl_link_forest_create(env, &forest, m, n, 0) != 0)
        return 0;
    std::copy_n(global ? ss->global_lb : d->lb, n, lb.p);
    std::copy_n(global ? ss->global_ub : d->ub, n, ub.p);
    // pattern_valid expects zeros here. link_cycle needs no fill, since the linking function sets
    // the entries it reads.
    std::fill_n(row_block.p, std::max(m, 1), 0);
    std::int32_t count = 0;
    mpre_link_symmetric_blocks(env, lp, group, nullptr, nullptr, d->ctype, lb.p, ub.p, forest, row_block.p,
                               link_cycle.p, &count);
    impl_link_forest_free(env, &forest);
    return count;
}

// The caller passes mark with a zero for each column of the table; it is zero again after each c.
void mpre_link_implied_pairs(zlmenv* env, zlmlp* lp, presolve_state* ps, std::int32_t* mark) {
    const mip_solve_state* ss = lp->mip != nullptr ? lp->mip->solve_state : nullptr;
    const implication_table* t =
        ss != nullptr ? static_cast<const implication_table*>(ss->parts[kPartImplTable].current) : nullptr;
    // The table must speak of the columns of this copy.
    if (t == nullptr || ps->ctype == nullptr || t->n_cols != ps->orig_cols) return;
    const std::int32_t g = t->n_cols;
    std::uint64_t units = 0;
    auto usable = [&](std::int32_t z) {
        return z >= 0 && z < g && ps->col_len[z] > 0 &&
               (ps->col_aux == nullptr || (ps->col_aux[z] & kMpreNoLinkMarks) == 0);
    };
    for (std::int32_t c = 0; c < g; ++c) {
        units += 3;
        // With equal bounds the scale u - l would be 0, and the substitution refuses such a link.
        if (ps->ctype[c] == 'B' || ps->col_len[c] <= 0 || ps->ub[c] - ps->lb[c] < 1e-10) continue;
        if (ps->col_aux != nullptr && (ps->col_aux[c] & kMpreNoLinkMarks) != 0) continue;
        std::int32_t z = 0, v = 0, tg = 0;
        char kind = 0;
        double w = 0.0;
        // Literals that pin c to its upper bound: mark +1 for z = 0, -1 for z = 1.
        for (std::int64_t p = impl_first_for_literal(t, c, 1, &z, &v, &tg, &kind, &w); p >= 0;
             p = impl_next_for_target(t, p, &z, &v, &tg, &kind, &w)) {
            units += 2;
            if (std::fabs(w - ps->ub[c]) < 1e-10 && usable(z) && mark[z] == 0) mark[z] = v == 0 ? 1 : -1;
        }
        // The first literal of the other value of a marked z pinning c to its lower bound.
        std::int32_t found = -1;
        for (std::int64_t p = impl_first_for_literal(t, c, 0, &z, &v, &tg, &kind, &w); p >= 0;
             p = impl_next_for_target(t, p, &z, &v, &tg, &kind, &w)) {
            units += 2;
            // There is no need to ask usable again: only usable columns were marked, so the range
            // test that protects mark[z] is enough.
            if (std::fabs(w - ps->lb[c]) >= 1e-10 || z < 0 || z >= g) continue;
            if ((v == 0 && mark[z] < 0) || (v != 0 && mark[z] > 0)) {
                found = z;
                break;
            }
        }
        if (found >= 0) {
            // Example with l = 2, u = 7: if z = 1 pins c to 7 and z = 0 to 2, then c = 5 z + 2. If
            // z = 0 pins it to 7 and z = 1 to 2, then c = -5 z + 7.
            const double l = ps->lb[c], u = ps->ub[c];
            if (mark[found] < 0) impl_merge_link(env, ps->link_forest, ps->ctype, c, found, ps->lb, u - l, l, ps->ub,
                                                 nullptr, nullptr);
            else impl_merge_link(env, ps->link_forest, ps->ctype, c, found, ps->lb, l - u, u, ps->ub, nullptr, nullptr);
        }
        // Walks the first enumeration again to clear the marks, so the cost follows the
        // implications of c and not the number of columns.
        for (std::int64_t p = impl_first_for_literal(t, c, 1, &z, &v, &tg, &kind, &w); p >= 0;
             p = impl_next_for_target(t, p, &z, &v, &tg, &kind, &w)) {
            ++units;
            if (z >= 0 && z < g) mark[z] = 0;
        }
    }
    clk_charge_env(env, units);
}

}  // namespace zelmo
