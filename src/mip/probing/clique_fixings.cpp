// Fixings and column links drawn from the clique table: cliques that
// contradict themselves, literals that conflict with both literals of a
// column, and pairs of columns whose literals conflict crosswise.
#include <cstring>

#include "mip/core_presolve.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/probing/clique_table.hpp"
#include "mip/probing/probing.hpp"
#include "runtime/arena.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

const clique_table* reader(const clique_table* t) { return t->parent != nullptr ? t->parent : t; }

// Fixing a literal to false: x_c = 0 for a positive literal, x_c = 1 for a
// complement. Bounds are not checked against each other here.
void fix_false(std::int32_t column, std::int32_t sign, double* lower, double* upper) {
    if (sign == 0)
        upper[column] = 0.0;
    else
        lower[column] = 1.0;
}

std::int32_t sign_of(std::int32_t literal) { return literal > 0 ? 0 : 1; }

}  // namespace

int clq_fix_from_cliques_on(zlmenv* env, clique_table* table, double* lower, double* upper,
                            clique_table* reduce_table, int* changed) {
    if (changed != nullptr) *changed = 0;
    const clique_table* r = reader(table);
    const std::int32_t n = r->columns;
    // last[c] / last[n + c]: the last clique that held x_c / 1 - x_c; clique
    // indices serve as marks so the array is never cleared between cliques.
    auto* last = static_cast<std::int32_t*>(mem_env_alloc(env, sizeof(std::int32_t) * (2 * static_cast<std::size_t>(n) + 1)));
    if (last == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t k = 0; k < 2 * n; ++k) last[k] = -1;
    bool any = false;
    std::uint64_t work = 0;
    for (std::int32_t i = 0; i < r->count; ++i) {
        const std::int32_t size = r->sizes[i];
        const std::int32_t* lits = r->literals[i];
        std::int32_t conflict = -1;
        for (std::int32_t k = 0; k < size; ++k) {
            const std::int32_t c = clq_column(lits[k]);
            const std::int32_t s = sign_of(lits[k]);
            const std::int32_t same = s == 0 ? c : n + c;
            const std::int32_t other = s == 0 ? n + c : c;
            if (last[other] == i) {
                conflict = c;
                break;
            }
            if (last[same] == i) {
                fix_false(c, s, lower, upper);
                any = true;
            }
            last[same] = i;
        }
        work += static_cast<std::uint64_t>(size);
        if (conflict < 0) continue;
        // Exactly one literal of the conflict column is 1, so every other
        // member is 0.
        for (std::int32_t k = 0; k < size; ++k) {
            const std::int32_t c = clq_column(lits[k]);
            if (c != conflict) fix_false(c, sign_of(lits[k]), lower, upper);
        }
        any = true;
        if (table->parent == nullptr) {
            // The clique itself says nothing more.
            void* p = table->literals[i];
            mem_pool_free(table->arena, &p, static_cast<std::uint64_t>(size > 0 ? size : 1) * sizeof(std::int32_t));
            table->literals[i] = nullptr;
            table->literal_total -= size;
            table->sizes[i] = 0;
        }
    }
    mem_free_env(env, &last);
    clk_charge(clk_current(env), work + 2 * static_cast<std::uint64_t>(n));
    if (!any) return 0;
    if (changed != nullptr) *changed = 1;
    return reduce_table != nullptr ? clq_reduce_by_bounds(env, reduce_table, lower, upper) : 0;
}

int clq_fix_from_cliques(zlmenv* env, mip_solve_state* state, clique_table* table) {
    return clq_fix_from_cliques_on(env, table, state->global_lb, state->global_ub, state->root_cliques, nullptr);
}

void clq_literal_neighbourhood(const clique_table* table, double* lower, double* upper, std::int32_t column,
                               std::int32_t sign, std::int32_t* marks, std::int32_t* list, std::int32_t* length,
                               int* conflict, std::int64_t* work, detclock* ticks) {
    const clique_table* r = reader(table);
    *conflict = 0;
    if (r->occ_list[0] == nullptr) return;  // no lists kept: nothing to scan
    const int side = sign == 0 ? 1 : 0;
    const std::int32_t occ = r->occ_count[side][column];
    const std::int32_t* cliques = r->occ_list[side][column];
    std::uint64_t scanned = 0;
    for (std::int32_t q = 0; q < occ; ++q) {
        const std::int32_t i = cliques[q];
        const std::int32_t size = r->sizes[i];
        *work += size;
        for (std::int32_t k = 0; k < size; ++k) {
            const std::int32_t c = clq_column(r->literals[i][k]);
            const std::int32_t s = sign_of(r->literals[i][k]);
            ++scanned;
            if (marks[c] == -1) {
                marks[c] = s;
                list[(*length)++] = c;
            } else if (marks[c] != s) {
                // The literal conflicts with both values of x_c: it is false.
                fix_false(column, sign, lower, upper);
                *conflict = 1;
                clk_charge(ticks, scanned);
                return;
            }
        }
    }
    // The literal's own column belongs to its neighbourhood with its sign.
    if (marks[column] == -1) {
        marks[column] = sign;
        list[(*length)++] = column;
    }
    clk_charge(ticks, scanned);
}

int clq_link_by_neighbourhoods(zlmenv* env, clique_table* table, var_link_forest* forest, const char* column_types,
                               double* lower, double* upper, std::int64_t budget, int* fixed) {
    while (table->parent != nullptr) table = table->parent;
    if (fixed != nullptr) *fixed = 0;
    const std::int32_t n = table->columns;
    if (table->occ_list[0] == nullptr) return 0;  // no lists, no neighbourhoods
    const std::size_t len = static_cast<std::size_t>(n > 0 ? n : 1);
    auto* scratch = static_cast<std::int32_t*>(mem_env_alloc(env, 4 * len * sizeof(std::int32_t)));
    if (scratch == nullptr) return ZLMERR_NO_MEMORY;
    std::int32_t* marks_pos = scratch;
    std::int32_t* marks_neg = scratch + len;
    std::int32_t* list_pos = scratch + 2 * len;
    std::int32_t* list_neg = scratch + 3 * len;
    for (std::int32_t k = 0; k < n; ++k) marks_pos[k] = marks_neg[k] = -1;
    detclock* ticks = clk_current(env);
    std::int64_t work = 0;
    bool any = false;
    for (std::int32_t i = 0; i < n && work <= budget; ++i) {
        if (!(upper[i] > lower[i]) || table->occ_count[1][i] == 0 || table->occ_count[0][i] == 0) continue;
        std::int32_t npos = 0;
        std::int32_t nneg = 0;
        int conflict = 0;
        clq_literal_neighbourhood(table, lower, upper, i, 0, marks_pos, list_pos, &npos, &conflict, &work, ticks);
        if (conflict) {
            any = true;
        } else {
            clq_literal_neighbourhood(table, lower, upper, i, 1, marks_neg, list_neg, &nneg, &conflict, &work, ticks);
            if (conflict) any = true;
        }
        if (!conflict) {
            for (std::int32_t q = 0; q < npos; ++q) {
                const std::int32_t g = list_pos[q];
                if (g == i) continue;
                const std::int32_t h = marks_pos[g];
                const std::int32_t k = marks_neg[g];
                if (h == -1 || k == -1 || !(upper[g] > lower[g])) continue;
                if (h == k) {
                    // That literal of g conflicts with both literals of i.
                    fix_false(g, h, lower, upper);
                    any = true;
                } else if (h == 0) {
                    // x_g conflicts with x_i and 1 - x_g with 1 - x_i.
                    if (forest != nullptr)
                        impl_merge_link(env, forest, column_types, i, g, lower, -1.0, 1.0, upper, nullptr, nullptr);
                } else if (forest != nullptr) {
                    impl_merge_link(env, forest, column_types, i, g, lower, 1.0, 0.0, upper, nullptr, nullptr);
                }
            }
        }
        for (std::int32_t q = 0; q < npos; ++q) marks_pos[list_pos[q]] = -1;
        for (std::int32_t q = 0; q < nneg; ++q) marks_neg[list_neg[q]] = -1;
        clk_charge(ticks, static_cast<std::uint64_t>(npos + nneg));
    }
    mem_free_env(env, &scratch);
    if (fixed != nullptr && any) *fixed = 1;
    return 0;
}

}  // namespace zelmo
